// The directory reads of a file transfer: local reads are one core call, remote ones a request
// whose answer comes later as a session event. Pending requests wait in three tables until their
// answer, their error, their time-out or a new connection.

#include "models/file_model.h"

#include "foundation/json_text.h"
#include "models/session_clock.h"
#include "models/session_json.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// One remote folder read, which several callers may share. Callers with the same showHidden wait
// on result; those with the other setting wait on done and then look at the table again.
struct FileFetcher::RemoteReadTask {
  bool showHidden = false;
  Completer<FileDirectory> result;
  DoneCompleter done; // whenever the task leaves the table
  std::unique_ptr<SessionTimer> timer;
};

// An empty-folder read, stored under its path. It has no second completer because a second read of
// the same path is refused instead of queued.
struct FileFetcher::PendingList {
  Completer<std::vector<FileDirectory>> result;
  std::unique_ptr<SessionTimer> timer;
};

// A recursive read made for a removal, stored under its job id.
struct FileFetcher::PendingListing {
  Completer<FileDirectory> result;
  std::unique_ptr<SessionTimer> timer;
};

namespace {

// The text is packed as UTF-8 into a runtime_error, the encoding in which the controller reads
// what() back.
std::exception_ptr fetchError(const QString& text) { return std::make_exception_ptr(std::runtime_error(text.toStdString())); }

// A step after a wait finds its fetcher gone: unwind as at the window's end.
void fetcherStillThere(const std::weak_ptr<char>& life) {
  if (life.expired()) throw WindowEndedSignal{};
}

// Android document paths get the time-out of remote folder reads, other paths the short one.
std::chrono::milliseconds shortOrDocumentTimeout(const QString& path) {
  return AndroidDocuments::isPath(path) ? FileFetcher::kRemoteReadTimeout : FileFetcher::kShortReadTimeout;
}

} // namespace

FileFetcher::FileFetcher(std::function<QUuid()> getSessionID, SessionClock& clock, FileFetcherCalls calls)
    : m_getSessionID(std::move(getSessionID)), m_clock(clock), m_calls(std::move(calls)) {}

FileFetcher::~FileFetcher() {
  // The waiting reads hold their entries themselves: each is failed here, or it would wait on
  // forever. None of them may come back in here.
  m_life.reset();
  const auto ended = std::make_exception_ptr(WindowEndedSignal{});
  // The table is emptied before any completer fires, so code resumed by a failure finds no entry
  // to work on. The local copy keeps the tasks alive through the loop.
  const auto reads = std::exchange(m_remoteReads, {});
  for (const auto& [path, task] : reads) {
    // The timer goes first because its callback holds a plain pointer to this fetcher.
    task->timer.reset();
    task->done.complete({});
    task->result.fail(ended);
  }
  const auto emptyReads = std::exchange(m_emptyDirReads, {});
  for (const auto& [path, pending] : emptyReads) {
    pending->timer.reset();
    pending->result.fail(ended);
  }
  const auto recursiveReads = std::exchange(m_recursiveReads, {});
  for (const auto& [id, pending] : recursiveReads) {
    pending->timer.reset();
    pending->result.fail(ended);
  }
}

// Reuses a timer from a finished read where there is one, so the number made follows the most
// reads pending at once, not the total.
std::unique_ptr<SessionTimer> FileFetcher::takeTimer() {
  if (m_idleTimers.empty()) return m_clock.makeTimer();
  auto timer = std::move(m_idleTimers.back());
  m_idleTimers.pop_back();
  return timer;
}

void FileFetcher::giveTimer(std::unique_ptr<SessionTimer> timer) {
  if (!timer) return;
  // Stopped before it is stored, or it could still fire for a read that is over. A time-out
  // returns its timer from inside that timer's callback, so the timer is parked here and not
  // destroyed.
  timer->stop();
  m_idleTimers.push_back(std::move(timer));
}

// A local read goes straight to the core. A remote one joins a pending read of the same path and
// setting, or registers its own and waits for the event that answers it.
QCoro::Task<FileDirectory> FileFetcher::fetchDirectory(QString path, bool isLocal, bool showHidden) {
  const std::weak_ptr<char> life = m_life;
  if (isLocal) {
    const QString text = co_await m_calls.readLocalDir(m_getSessionID(), path, showHidden);
    co_return FileDirectory::fromJsonText(text);
  }
  for (;;) {
    const int64_t generation = m_generation;
    auto it = m_remoteReads.find(path);
    if (it == m_remoteReads.end()) {
      std::shared_ptr<RemoteReadTask> task = registerRemoteReadTask(path, showHidden);
      // Waiting starts before the request: its answer may come before the request returns.
      QCoro::Task<FileDirectory> result = task->result.wait();
      try {
        co_await m_calls.readRemoteDir(m_getSessionID(), path, showHidden);
      } catch (const WindowEndedSignal&) {
        throw;
      } catch (...) {
        auto error = std::current_exception();
        fetcherStillThere(life);
        // The error is passed on if the task is still in the table. Otherwise an answer, a
        // time-out or a new connection has settled it already, and the wait below delivers that
        // outcome.
        if (removeRemoteReadTask(path, task)) task->result.fail(error);
      }
      co_return co_await std::move(result);
    }
    std::shared_ptr<RemoteReadTask> task = it->second;
    if (task->showHidden == showHidden) co_return co_await task->result.wait();
    // The same path is being read with the other hidden setting, and an answer names its path but
    // is not matched by setting, so the two must not overlap. When the first leaves the table, the
    // loop looks again and can register this one.
    co_await task->done.wait();
    fetcherStillThere(life);
    // The connection was replaced during the wait, so the call fails instead of sending its
    // request to a session it was not made for.
    if (m_generation != generation) throw FileSessionChangedError();
  }
}

std::shared_ptr<FileFetcher::RemoteReadTask> FileFetcher::registerRemoteReadTask(const QString& path, bool showHidden) {
  if (m_remoteReads.count(path)) throw std::runtime_error("Failed to registerReadTask, already have same read job");
  auto task = std::make_shared<RemoteReadTask>();
  task->showHidden = showHidden;
  task->timer = takeTimer();
  m_remoteReads[path] = task;
  // The task owns the timer and the timer owns the callback, so a strong pointer here would form a
  // cycle that keeps the task alive.
  std::weak_ptr<RemoteReadTask> weak = task;
  task->timer->start(kRemoteReadTimeout, [this, path, weak] {
    auto task = weak.lock();
    if (task && removeRemoteReadTask(path, task)) task->result.fail(fetchError(QStringLiteral("Failed to read dir, timeout")));
  });
  return task;
}

// Takes out this exact task and reports whether it was still there. A newer read may sit under the
// same path, hence the comparison of pointers. The caller that gets true settles the result.
bool FileFetcher::removeRemoteReadTask(const QString& path, const std::shared_ptr<RemoteReadTask>& task) {
  auto it = m_remoteReads.find(path);
  if (it == m_remoteReads.end() || it->second != task) return false;
  m_remoteReads.erase(it);
  giveTimer(std::move(task->timer));
  // Comes after the erase, because waiters on done search the table again and must not find the
  // finished task.
  task->done.complete({});
  return true;
}

// False tells the caller that no read waits under this path, which lets tryCompleteTask go on to
// consider the home read.
bool FileFetcher::completeRemoteReadTask(const QString& path, const FileDirectory& listing) {
  auto it = m_remoteReads.find(path);
  if (it == m_remoteReads.end()) return false;
  std::shared_ptr<RemoteReadTask> task = it->second;
  if (!removeRemoteReadTask(path, task)) return false;
  task->result.complete(listing);
  return true;
}

// Local reads parse an array from the core. Remote ones wait in the table under their path, and a
// second request for a path already waiting throws.
QCoro::Task<std::vector<FileDirectory>> FileFetcher::readEmptyDirs(QString path, bool isLocal, bool includeHidden) {
  const std::weak_ptr<char> life = m_life;
  if (isLocal) {
    const QString text = co_await m_calls.readLocalEmptyDirs(m_getSessionID(), path, includeHidden);
    const Json list = json_text::parse(text);
    if (!list.is_array()) throw FileListingError("the empty folders are no list");
    std::vector<FileDirectory> out;
    for (const Json& listing : list) out.push_back(FileDirectory::fromJson(listing));
    co_return out;
  }
  const int64_t generation = m_generation;
  // Registered before the request: an answer that comes first finds its entry. A failed request
  // takes the entry out again.
  std::shared_ptr<PendingList> pending = registerReadEmptyDirsTask(path);
  QCoro::Task<std::vector<FileDirectory>> result = pending->result.wait();
  try {
    co_await m_calls.readRemoteEmptyDirs(m_getSessionID(), path, includeHidden);
  } catch (const WindowEndedSignal&) {
    throw;
  } catch (...) {
    auto error = std::current_exception();
    fetcherStillThere(life);
    auto it = m_emptyDirReads.find(path);
    // The entry is compared with this call's own, since another read of the same path may have
    // been registered after this one left the table.
    if (it != m_emptyDirReads.end() && it->second == pending) {
      m_emptyDirReads.erase(it);
      giveTimer(std::move(pending->timer));
    }
    pending->result.fail(error);
  }
  fetcherStillThere(life);
  // A read of a document path does not outlive its connection, so a generation that changed during
  // the request fails it. Other paths go on waiting.
  if (AndroidDocuments::isPath(path) && m_generation != generation) {
    auto it = m_emptyDirReads.find(path);
    if (it != m_emptyDirReads.end() && it->second == pending) {
      m_emptyDirReads.erase(it);
      giveTimer(std::move(pending->timer));
    }
    pending->result.fail(std::make_exception_ptr(FileSessionChangedError()));
  }
  co_return co_await std::move(result);
}

std::shared_ptr<FileFetcher::PendingList> FileFetcher::registerReadEmptyDirsTask(const QString& path) {
  if (m_emptyDirReads.count(path))
    throw std::runtime_error("Failed to registerReadEmptyDirsTask, already have same read job");
  auto pending = std::make_shared<PendingList>();
  pending->timer = takeTimer();
  m_emptyDirReads[path] = pending;
  std::weak_ptr<PendingList> weak = pending;
  // The callback checks that its own entry is still the registered one. The entry is erased before
  // the failure is raised, so a caller that retries at once can register the path again.
  pending->timer->start(shortOrDocumentTimeout(path), [this, path, weak] {
    auto pending = weak.lock();
    auto it = m_emptyDirReads.find(path);
    if (!pending || it == m_emptyDirReads.end() || it->second != pending) return;
    m_emptyDirReads.erase(it);
    giveTimer(std::move(pending->timer));
    pending->result.fail(fetchError(QStringLiteral("Failed to read empty dirs, timeout")));
  });
  return pending;
}

// The job id is the key, because the answering event and the error event both carry it. Each call
// therefore needs an id that is not already waiting.
QCoro::Task<FileDirectory> FileFetcher::fetchDirectoryRecursiveToRemove(int jobId, QString path, bool isLocal) {
  const std::weak_ptr<char> life = m_life;
  // As for empty folders: registered before the request, taken out again when it fails.
  std::shared_ptr<PendingListing> pending = registerReadRecursiveTask(jobId, path);
  QCoro::Task<FileDirectory> result = pending->result.wait();
  try {
    co_await m_calls.readDirToRemoveRecursive(m_getSessionID(), jobId, path, !isLocal);
  } catch (const WindowEndedSignal&) {
    throw;
  } catch (...) {
    auto error = std::current_exception();
    fetcherStillThere(life);
    auto it = m_recursiveReads.find(jobId);
    if (it != m_recursiveReads.end() && it->second == pending) {
      m_recursiveReads.erase(it);
      giveTimer(std::move(pending->timer));
    }
    pending->result.fail(error);
  }
  co_return co_await std::move(result);
}

std::shared_ptr<FileFetcher::PendingListing> FileFetcher::registerReadRecursiveTask(int64_t jobId, const QString& path) {
  if (m_recursiveReads.count(jobId))
    throw std::runtime_error("Failed to registerRemoveTask, already have same ReadRecursive job");
  auto pending = std::make_shared<PendingListing>();
  pending->timer = takeTimer();
  m_recursiveReads[jobId] = pending;
  std::weak_ptr<PendingListing> weak = pending;
  pending->timer->start(shortOrDocumentTimeout(path), [this, jobId, weak] {
    auto pending = weak.lock();
    auto it = m_recursiveReads.find(jobId);
    if (!pending || it == m_recursiveReads.end() || it->second != pending) return;
    m_recursiveReads.erase(it);
    giveTimer(std::move(pending->timer));
    pending->result.fail(fetchError(QStringLiteral("Failed to read dir, timeout")));
  });
  return pending;
}

// Fails the reads that belong to the previous connection: all folder reads, and the empty-folder
// reads of document paths. Recursive reads are left to their answer or time-out.
void FileFetcher::beginRemoteSession() {
  // Raised before anything is failed, so a waiter resumed by the loops below already sees the new
  // number.
  ++m_generation;
  // The loops run over copies because failing a read can resume code that changes the tables. Each
  // entry is looked up again before it is removed for the same reason.
  const auto reads = m_remoteReads;
  for (const auto& [path, task] : reads)
    if (removeRemoteReadTask(path, task)) task->result.fail(std::make_exception_ptr(FileSessionChangedError()));
  const auto emptyReads = m_emptyDirReads;
  for (const auto& [path, pending] : emptyReads) {
    if (!AndroidDocuments::isPath(path)) continue;
    auto it = m_emptyDirReads.find(path);
    if (it == m_emptyDirReads.end() || it->second != pending) continue;
    m_emptyDirReads.erase(it);
    giveTimer(std::move(pending->timer));
    pending->result.fail(std::make_exception_ptr(FileSessionChangedError()));
  }
}

// The home is requested with an empty path but answered with its real one. With just the empty
// path waiting, "/home/u" is taken as home; with "/tmp" waiting as well, the answer is ambiguous
// and is not.
bool FileFetcher::isLikelyRemoteHomeResponse(const QString& path) const {
  if (m_remoteReads.empty()) return true;
  return m_remoteReads.size() == 1 && m_remoteReads.count(QString()) == 1 && !m_remoteReads.count(path);
}

// Routes a listing event: an id of 0 or less answers a folder read and is matched by path, while a
// positive id answers the recursive read with that number. Unreadable or unmatched events settle
// nothing.
void FileFetcher::tryCompleteTask(const std::optional<QString>& value, const std::optional<QString>& isLocal) {
  if (!value || !isLocal) return;
  FileDirectory listing;
  try {
    listing = FileDirectory::fromJsonText(*value);
  } catch (const std::exception& e) {
    qCDebug(lcFileModel).noquote() << "tryCompleteJob err:" << describeJsonError(e);
    return;
  }
  if (listing.id <= 0) {
    if (*isLocal != QLatin1String("false") || listing.path.isEmpty()) return;
    // An exact path match goes first. The fallback then completes the read registered under the
    // empty path, whose answer carries another path than the request did.
    if (completeRemoteReadTask(listing.path, listing)) return;
    if (isLikelyRemoteHomeResponse(listing.path)) completeRemoteReadTask(QString(), listing);
    return;
  }
  auto it = m_recursiveReads.find(listing.id);
  if (it == m_recursiveReads.end()) return;
  std::shared_ptr<PendingListing> pending = it->second;
  m_recursiveReads.erase(it);
  giveTimer(std::move(pending->timer));
  pending->result.complete(listing);
}

// The whole answer is parsed before the table is touched. A malformed one is logged and leaves its
// read waiting for a later answer or the time-out.
void FileFetcher::tryCompleteEmptyDirsTask(const std::optional<QString>& value, const std::optional<QString>& isLocal) {
  if (!value || !isLocal) return;
  QString path;
  std::vector<FileDirectory> list;
  try {
    const Json answer = json_text::parse(*value);
    if (!answer.is_object()) throw FileListingError("the empty folders' answer is no object");
    auto p = answer.find("path");
    auto dirs = answer.find("empty_dirs");
    if (p == answer.end() || !p->is_string() || dirs == answer.end() || !dirs->is_array())
      throw FileListingError("the empty folders' answer lacks its path or its folders");
    path = QString::fromStdString(p->get<std::string>());
    for (const Json& listing : *dirs) list.push_back(FileDirectory::fromJson(listing));
  } catch (const std::exception& e) {
    qCDebug(lcFileModel).noquote() << "tryCompleteJob err:" << describeJsonError(e);
    return;
  }
  auto it = m_emptyDirReads.find(path);
  if (it == m_emptyDirReads.end()) return;
  std::shared_ptr<PendingList> pending = it->second;
  m_emptyDirReads.erase(it);
  giveTimer(std::move(pending->timer));
  pending->result.complete(std::move(list));
}

bool FileFetcher::tryCompleteRemoteTaskWithError(const QString& error) {
  // This error names no path, so it can be assigned when exactly one read is waiting. With two
  // pending it returns false and both go on waiting.
  if (m_remoteReads.size() != 1) return false;
  // The pair is copied, not referenced, because removing the task erases the map entry these names
  // would otherwise point into.
  auto [path, task] = *m_remoteReads.begin();
  if (!removeRemoteReadTask(path, task)) return false;
  task->result.fail(fetchError(error));
  return true;
}

// The id picks out the read, so this works with any number of them pending. An id that is no
// longer waiting is ignored.
void FileFetcher::tryCompleteRecursiveTaskWithError(int64_t id, const QString& error) {
  auto it = m_recursiveReads.find(id);
  if (it == m_recursiveReads.end()) return;
  std::shared_ptr<PendingListing> pending = it->second;
  m_recursiveReads.erase(it);
  giveTimer(std::move(pending->timer));
  pending->result.fail(fetchError(error));
}
