// One side of a file transfer: what its pane shows, its browsing, and the sends and removals that
// start jobs.

#include "models/file_model.h"

#include "common/options.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "foundation/coroutine_with.h"
#include "foundation/json_text.h"
#include "generated_bridge/core_call_error.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "models/session_clock.h"
#include "models/session_json.h"
#include "models/session_ui.h"
#include "utils/download_paths.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

using Json = nlohmann::ordered_json;

namespace {

// The two error types of the app carry their text as a QString, so that text is taken directly.
// Every other exception gives its what() read as UTF-8, which is also how the fetcher's own errors
// are packed.
QString controllerErrorText(const std::exception& e) {
  if (const auto* core = dynamic_cast<const CoreCallError*>(&e)) return core->message();
  if (const auto* path = dynamic_cast<const DownloadPathError*>(&e)) return path->message();
  return QString::fromUtf8(e.what());
}

// After a wait: the controller went with its page.
void controllerStillThere(const std::weak_ptr<char>& life) {
  if (life.expired()) throw WindowEndedSignal{};
}

// Null when the container holds no such dialogs, so callers test the result, and then the single
// dialog function, before using either.
FileTransferDialogs* fileDialogsOf(AppContext& app) { return app.container().tryFind<FileTransferDialogs>(); }

} // namespace

// What a send takes of its destination once, when it starts.
struct FileController::SendTarget {
  // Paths are joined to this folder in the destination's own style, which isWindows selects.
  QString path;
  bool isWindows = false;
  bool showHidden = false;
  // Entry paths are written in the style of the side they come from, so taking them apart needs
  // this flag and not the destination's.
  bool sourceIsWindows = false;
};

// The session is a QPointer and turns null when the FFI object is destroyed, so each use after a
// wait has to test it. The timer behind the pauses of onReady is made here from the session clock.
FileController::FileController(AppContext& app, FileFetcher& fetcher, std::function<DirectoryData()> otherSideData,
                               bool isLocal, JobController& jobController, QPointer<FFI> session, SessionClock& clock)
    : isLocal(isLocal), m_app(app), m_fetcher(fetcher), m_otherSideData(std::move(otherSideData)),
      m_jobs(jobController), m_session(std::move(session)), m_sleep(clock.makeTimer()) {}

// Coroutines hold weak copies of m_life. Resetting it in the body, before any member is destroyed,
// makes a step that resumes from then on see the controller as gone.
FileController::~FileController() { m_life.reset(); }

// Made at the first request with this side's isLocal, then kept, so later callers get a reference
// to the same selection.
SelectedItems& FileController::selectedItems() {
  if (!m_selectedItems) m_selectedItems = std::make_unique<SelectedItems>(isLocal);
  return *m_selectedItems;
}

// Asked of the job controller at each use and possibly null. Code that waits should ask again
// afterwards instead of keeping the earlier pointer.
OverlayDialogManager* FileController::dialogManager() const { return m_jobs.dialogManager(); }

// A null id once the session object is gone, so callers need no test of their own just to form a
// request.
QUuid FileController::sessionId() const { return m_session ? m_session->sessionId : QUuid(); }

// Both sides keep their options under the same session, so the key tells them apart: the local
// pane reads "local_dir" where the remote one reads "remote_dir".
QString FileController::peerOptionKey(const char* local, const char* remote) const {
  return QString::fromLatin1(isLocal ? local : remote);
}

// Options come first, because opening a folder reads showHidden and isWindows from them. Every
// wait on the core is followed by a check that the controller still exists before a member is
// touched again.
QCoro::Task<void> FileController::onReady() {
  const std::weak_ptr<char> life = m_life;
  TavrisolImpl& core = m_app.platformFFI().ffiBind();
  // The local home comes from the core. A remote home is not asked for here: it stays empty until
  // initDirAndHome learns it from a listing the peer sends.
  if (isLocal) {
    const QString home = co_await core.mainGetHomeDir();
    controllerStillThere(life);
    options.home = home;
  }
  const QString hidden = co_await core.sessionGetPeerOption(sessionId(), peerOptionKey("local_show_hidden", "remote_show_hidden"));
  controllerStillThere(life);
  // Any text counts as yes. It mirrors close(), which stores "Y" for shown and an empty text for
  // hidden.
  if (!hidden.isEmpty()) options.showHidden = true;
  options.isWindows = isLocal ? PathUtil::kLocalIsWindows
                              : m_session && m_session->ffiModel().peerInfo().platform == QLatin1String("Windows");
  if (!co_await m_sleep->sleep(std::chrono::milliseconds(100))) co_return;
  const QString saved = co_await core.sessionGetPeerOption(sessionId(), peerOptionKey("local_dir", "remote_dir"));
  controllerStillThere(life);
  const bool opened = co_await tryOpenReadyDirs(saved);
  controllerStillThere(life);
  // A first attempt that opened nothing gets one more after this pause, with the same saved
  // folder. By then options.home may have been filled in by a listing, which adds a candidate.
  if (!co_await m_sleep->sleep(std::chrono::milliseconds(1000))) co_return;
  if (!opened) co_await tryOpenReadyDirs(saved);
}

// Tries the folder already shown, then the saved one, then home, and stops at the first that
// opens. The list is fixed before the first wait, so later changes to the options do not alter it.
QCoro::Task<bool> FileController::tryOpenReadyDirs(QString saved) {
  const std::weak_ptr<char> life = m_life;
  QStringList candidates;
  const auto offer = [&](const QString& path, bool evenEmpty) {
    // Duplicates are dropped, so a folder that failed is not read twice in one round. With nothing
    // shown, and both saved and home "/home/u", one candidate remains.
    if ((evenEmpty || !path.isEmpty()) && !candidates.contains(path)) candidates << path;
  };
  offer(directory().path, false);
  offer(saved, false);
  // Home is offered even when empty, because a remote peer answers the empty path with its home
  // folder.
  offer(options.home, true);
  bool opened = false;
  for (const QString& candidate : candidates) {
    // Passing true for isBack keeps these attempts out of the history. An open that was overtaken
    // by a newer one also reports true, which ends the loop and leaves the newer folder in place.
    opened = co_await openDirectoryPath(candidate, true);
    controllerStillThere(life);
    if (opened) break;
  }
  if (!opened) co_return false;
  if (isLocal) {
    // Below a document tree, home becomes the root of that tree: "/@tavrisol/tree/abc/def/ghi"
    // gives "/@tavrisol/tree/abc/def". Other local paths leave home as it was.
    static const QRegularExpression kDocumentRoot(QStringLiteral("^/@tavrisol/tree/[^/]+/[^/]+"));
    const QRegularExpressionMatch match = kDocumentRoot.match(directory().path);
    if (match.hasMatch()) options.home = match.captured(0);
  }
  co_return true;
}

// "." and ".." are commands here and not folder names, unless isBack is set. The other ways of
// opening a folder go to openDirectoryPath directly and skip this translation.
QCoro::Task<bool> FileController::openDirectory(QString path, bool isBack) {
  if (!isBack) {
    if (path == QLatin1String(".")) co_return co_await refresh();
    if (path == QLatin1String("..")) co_return co_await goToParent();
  }
  co_return co_await openDirectoryPath(path, isBack);
}

// Reads a folder and shows it if no newer open has begun meanwhile. False means that the read
// failed while still current; an overtaken read returns true whether it succeeded or failed.
QCoro::Task<bool> FileController::openDirectoryPath(QString path, bool isBack) {
  const std::weak_ptr<char> life = m_life;
  if (!isBack) pushHistory();
  // Both options are copied before the wait, so the listing is formatted with the same settings it
  // was requested with.
  const bool showHidden = options.showHidden;
  const bool isWindows = options.isWindows;
  // "/C:" names drive C: in a Windows listing of its drives.
  if (isWindows && path.size() > 1 && path.startsWith(u'/')) {
    // "/C:" becomes "C:" and then "C:\". A lone "/" is too short for the condition and goes out
    // unchanged, as the request for the list of drives.
    path = path.mid(1);
    if (!path.endsWith(u'\\')) path += u'\\';
  }
  // The number is taken before the wait. If open 4 is still waiting when open 5 starts, the count
  // is 5 when 4 resumes, and its listing is dropped.
  const int64_t request = ++openRequestCount;
  FileDirectory listing;
  try {
    listing = co_await m_fetcher.fetchDirectory(path, isLocal, showHidden);
  } catch (const WindowEndedSignal&) {
    throw;
  } catch (const std::exception& e) {
    controllerStillThere(life);
    if (request != openRequestCount) co_return true;
    qCDebug(lcFileModel).noquote() << QStringLiteral("Failed to openDirectory %1: %2").arg(path, controllerErrorText(e));
    co_return false;
  }
  controllerStillThere(life);
  if (request != openRequestCount) co_return true; // a newer open decides what is shown
  listing.format(isWindows);
  listing.changeSortStyle(sortBy(), sortAscending);
  // The selection is matched against the new entries before the listing is moved into the
  // observable value, since the move leaves nothing dependable to compare with.
  selectedItems().reconcile(listing.entries);
  directory.update([&](FileDirectory& shown) { shown = std::move(listing); });
  co_return true;
}

// Records the folder being left, before the new one is known to open. A path equal to the newest
// entry is not added again.
void FileController::pushHistory() {
  const QString current = directory().path;
  if (!history().isEmpty() && history().back() == current) return;
  history.update([&](QStringList& list) { list << current; });
}

QCoro::Task<void> FileController::goBack() {
  while (!history().isEmpty()) {
    QString last;
    history.update([&](QStringList& list) { last = list.takeLast(); });
    if (last.isEmpty()) co_return;
    // A failed open leaves the folder still shown as the newest entry. With "/a" shown and history
    // "/x", "/a", going back drops "/a" and opens "/x", so one call has a visible effect.
    if (last == directory().path) continue;
    co_await openDirectoryPath(last, true);
    co_return;
  }
}

QCoro::Task<bool> FileController::goToParent() {
  const QString current = directory().path;
  if (AndroidDocuments::isRoot(current)) co_return false;
  const QString parent = PathUtil::dirname(current, options.isWindows);
  // Above a Windows drive is the list of drives.
  if (parent == current && options.isWindows) co_return co_await openDirectoryPath(QStringLiteral("/"), false);
  co_return co_await openDirectoryPath(parent, false);
}

QCoro::Task<void> FileController::goToParentDirectory() { co_await goToParent(); }

QCoro::Task<void> FileController::goToHomeDirectory() {
  if (isLocal) {
    co_await openDirectory(options.home);
    co_return;
  }
  // The peer answers an empty path with its home, which initDirAndHome learns again.
  options.home = QString();
  // With home emptied first, initDirAndHome will accept the path of the coming answer as the new
  // home; it leaves a home that is already set alone.
  co_await openDirectory(QString());
}

// Reads the shown path again as a back step, so a refresh adds nothing to the history.
QCoro::Task<bool> FileController::refresh() { co_return co_await openDirectoryPath(directory().path, true); }

QCoro::Task<void> FileController::toggleShowHidden() {
  // Flipped before the refresh, because openDirectoryPath takes the setting from the options when
  // it starts.
  options.showHidden = !options.showHidden;
  co_await refresh();
}

// The order is stored as well as applied, since each later listing is sorted by the stored pair
// before it is shown. No new read is needed.
void FileController::changeSortStyle(SortBy sort, bool ascending) {
  sortBy.set(sort);
  sortAscending = ascending;
  directory.update([&](FileDirectory& shown) { shown.changeSortStyle(sort, ascending); });
}

// Handles a listing event in one of two ways: a positive id fills in the totals of the job with
// that id, and any other listing may tell the remote home. Malformed events are logged and change
// nothing.
void FileController::initDirAndHome(const Json& evt) {
  try {
    auto value = evt.find("value");
    if (value == evt.end() || !value->is_string()) throw FileListingError("the listing is no text");
    FileDirectory listing = FileDirectory::fromJsonText(QString::fromStdString(value->get<std::string>()));
    // Asked now, while the read it answers is still pending.
    const bool likelyHome = m_fetcher.isLikelyRemoteHomeResponse(listing.path);
    listing.format(options.isWindows);
    listing.changeSortStyle(sortBy(), sortAscending);
    if (listing.id > 0) {
      if (auto job = m_jobs.findJob(int(listing.id))) {
        int64_t total = 0;
        // Entries of 100 and 50 bytes give the job a total of 150 and a count of 2. Listeners are
        // notified after both fields are set.
        for (const EntryPtr& e : listing.entries) total += e->size;
        job->totalSize = total;
        job->entryCount = int(listing.entries.size());
        qCDebug(lcFileModel).noquote() << "update receive details:" << listing.path;
        m_jobs.notifyJobs();
      }
      return;
    }
    if (options.home.isEmpty() && likelyHome) {
      options.home = listing.path;
      qCDebug(lcFileModel).noquote() << "init remote home:" << listing.path;
      // A count of zero means that no open has begun on this side, so this listing may fill the
      // pane. Once any open was requested, that open decides what is shown.
      if (openRequestCount == 0) directory.update([&](FileDirectory& shown) { shown = std::move(listing); });
    }
  } catch (const std::exception& e) {
    qCDebug(lcFileModel).noquote() << "initDirAndHome err=" << describeJsonError(e);
  }
}

void FileController::createDir(const QString& path) { createDirWithRemote(path, !isLocal); }

// The side is a parameter of its own because transfers create folders on the other side: an upload
// from the local controller passes true, the empty folders of a download pass false.
void FileController::createDirWithRemote(const QString& path, bool isRemote) {
  startDetached(m_app.platformFFI().ffiBind().sessionCreateDir(sessionId(), m_jobs.nextJobId(), path, isRemote),
                lcFileModel(), "sessionCreateDir");
}

QCoro::Task<void> FileController::renameAction(EntryPtr entry, bool entryIsLocal) {
  OverlayDialogManager* manager = dialogManager();
  FileTransferDialogs* dialogs = fileDialogsOf(m_app);
  if (!manager || !entry) co_return;
  if (!dialogs || !dialogs->rename) {
    qCDebug(lcFileModel) << "no rename dialog";
    co_return;
  }
  const std::weak_ptr<char> life = m_life;
  // The lambda captures nothing and takes its state as parameters, which a coroutine copies into
  // its frame. Captures would stay in the closure object, which may be gone when the coroutine
  // resumes.
  auto submit = coroutineWith([](FileController* self, std::weak_ptr<char> life, EntryPtr entry, bool entryIsLocal,
                                  QString text) -> QCoro::Task<std::optional<QString>> {
    controllerStillThere(life);
    // An empty or unchanged name ends without a message and without a request to the core.
    if (text.isEmpty() || text == entry->name) co_return std::nullopt;
    for (const EntryPtr& e : self->directory().entries)
      if (e->name == text) co_return translate(self->m_app, QStringLiteral("Already exists"));
    // The name is checked by the rules of the side that holds the entry. Entry types from 3 up get
    // the wording for files, lower ones the wording for folders.
    if (!PathUtil::validName(text, self->options.isWindows))
      co_return translate(self->m_app, entry->entryType >= 3 ? QStringLiteral("Invalid file name") : QStringLiteral("Invalid folder name"));
    co_await self->m_app.platformFFI().ffiBind().sessionRenameFile(self->sessionId(), self->m_jobs.nextJobId(), entry->path,
                                                                   text, !entryIsLocal);
    co_return std::nullopt;
  }, this, life, entry, entryIsLocal);
  co_await dialogs->rename(*manager, translate(m_app, QStringLiteral("Rename")) + u' ' + entry->name, entry->name,
                           std::move(submit));
}

// Saves the folder and the hidden setting for the next onReady, then clears the pane. Clearing has
// to come last, because both saved values are read from the state it wipes.
QCoro::Task<void> FileController::close() {
  const std::weak_ptr<char> life = m_life;
  TavrisolImpl& core = m_app.platformFFI().ffiBind();
  const QUuid sid = sessionId();
  co_await core.sessionPeerOption(sid, peerOptionKey("local_dir", "remote_dir"), directory().path);
  controllerStillThere(life);
  co_await core.sessionPeerOption(sid, peerOptionKey("local_show_hidden", "remote_show_hidden"),
                                  options.showHidden ? QStringLiteral("Y") : QString());
  controllerStillThere(life);
  directory.update([](FileDirectory& shown) { shown.clear(); });
  options.clear();
}

// ---- Sending

QCoro::Task<void> FileController::sendFiles(const SelectedItems& items, DirectoryData to) {
  // A selection made on the other side is refused, since this controller's direction and path
  // style would not fit its entries.
  if (items.isLocal != isLocal) co_return;
  const std::weak_ptr<char> life = m_life;
  const bool isRemote = !isLocal;
  // The destination is fixed here for the whole send, so browsing in the other pane during the
  // waits below does not redirect files that are still to come.
  const SendTarget target{to.directory.path, to.options.isWindows, to.options.showHidden, options.isWindows};
  const EntryList selection = items.items();
  std::vector<std::pair<EntryPtr, int>> sent;
  for (const EntryPtr& entry : selection) {
    // The job is added before the name is checked, so that a refused name has a job id to which
    // its error can be attached.
    const int id = m_jobs.addTransferJob(*entry, isRemote);
    // For a download the names come from the peer and will be written to this machine, so each
    // must be valid under the destination's rules. A refused entry does not stop the others.
    if (isRemote && !DownloadPaths::validName(entry->name, target.isWindows)) {
      m_jobs.jobError(Json{{"id", std::to_string(id)}, {"file_num", "0"},
                           {"err", (QStringLiteral("Invalid file name: ") + entry->name).toStdString()}});
      continue;
    }
    sent.emplace_back(entry, id);
  }
  std::vector<int> ids;
  for (const auto& [entry, id] : sent) ids.push_back(id);
  // The ids that passed are registered together before the first send starts, so a conflict
  // reported early already finds its batch. Refused entries are left out.
  m_jobs.registerTransferConflictBatch(ids);
  TavrisolImpl& core = m_app.platformFFI().ffiBind();
  for (const auto& [entry, id] : sent) {
    const QString joined = PathUtil::join(target.path, entry->name, target.isWindows);
    startDetached(core.sessionSendFiles(sessionId(), id, entry->path, joined, target.showHidden, isRemote,
                                        entry->isDirectory()),
                  lcFileModel(), "sessionSendFiles");
    qCDebug(lcFileModel).noquote() << QStringLiteral("path: %1, toPath: %2, to: %3").arg(entry->path, target.path, joined);
  }
  if (isRemote) {
    // Peers older than 1.3.3 are not asked for their empty folders, and neither is a session that
    // has gone. The file sends above are already under way in both cases.
    if (!m_session || versionCmp(m_app, m_session->ffiModel().peerInfo().version, QStringLiteral("1.3.3")) < 0) co_return;
    for (const auto& [entry, id] : sent) {
      if (!entry->isDirectory()) continue;
      co_await downloadEmptyDirectories(*entry, id, target);
      controllerStillThere(life);
    }
    co_return;
  }
  // An upload lists the empty folders locally and has the peer create them. Entries that are not
  // folders have none to list.
  for (const EntryPtr& entry : selection) {
    if (!entry->isDirectory()) continue;
    const std::vector<FileDirectory> empties = co_await m_fetcher.readEmptyDirs(entry->path, true, target.showHidden);
    controllerStillThere(life);
    // Relative to the folder the entry is in: the listed one for a selection, any folder for
    // files dropped from the desktop.
    const QString entryParent = PathUtil::dirname(entry->path, target.sourceIsWindows);
    // With entry "/home/u/docs", its parent is "/home/u", so an empty "/home/u/docs/a" is carried
    // over as "docs/a" below the target folder.
    for (const FileDirectory& empty : empties)
      createDirWithRemote(PathUtil::getOtherSidePath(entryParent, empty.path, target.sourceIsWindows, target.path,
                                                     target.isWindows),
                          true);
  }
}

// The entry and the target are taken by value, so the coroutine keeps its own copies across the
// waits.
QCoro::Task<void> FileController::downloadEmptyDirectories(Entry entry, int jobId, SendTarget to) {
  const std::weak_ptr<char> life = m_life;
  const std::vector<FileDirectory> empties = co_await m_fetcher.readEmptyDirs(entry.path, false, to.showHidden);
  controllerStillThere(life);
  const QString localRoot = PathUtil::join(to.path, entry.name, to.isWindows);
  QStringList mapped;
  std::optional<QString> refused;
  // All paths are mapped and checked before the first folder is created, so a refusal of one
  // leaves none of this entry's empty folders behind.
  try {
    for (const FileDirectory& empty : empties)
      mapped << DownloadPaths::mapDirectory(entry.path, empty.path, localRoot, to.isWindows, to.sourceIsWindows);
    for (const QString& path : mapped) co_await DownloadPaths::ensureNoLinks(to.path, path);
  } catch (const DownloadPathError& e) {
    // The message is kept for after the handler because C++ allows no co_await inside a catch
    // block, and cancelling the job needs one.
    refused = e.message();
  }
  controllerStillThere(life);
  if (refused) {
    co_await m_app.platformFFI().ffiBind().sessionCancelJob(sessionId(), jobId);
    controllerStillThere(life);
    m_jobs.jobError(Json{{"id", std::to_string(jobId)}, {"file_num", "0"}, {"err", refused->toStdString()}});
    co_return;
  }
  for (const QString& path : mapped) createDirWithRemote(path, false);
}

// ---- Removing

QCoro::Task<void> FileController::removeAction(const SelectedItems& items) {
  // A "remember" from an earlier removal must not carry over. Within one removal it does persist
  // from entry to entry, where it presets the checkbox of the next dialog.
  removeRemember = false;
  if (items.isLocal != isLocal) {
    qCDebug(lcFileModel) << "Failed to removeFile, wrong files";
    co_return;
  }
  const std::weak_ptr<char> life = m_life;
  const bool isWindows = options.isWindows;
  const EntryList selection = items.items();
  for (const EntryPtr& entry : selection) {
    // Entries are handled one after another, so their questions do not overlap and results are not
    // mixed between entries.
    co_await removeOne(entry, isWindows, items.isLocal);
    controllerStillThere(life);
  }
  startDetached(refresh(), lcFileModel(), "refreshing after a removal");
}

// A file is confirmed and removed alone. A folder is first listed recursively, its files are
// confirmed one by one or together, and the folders themselves go last.
QCoro::Task<void> FileController::removeOne(EntryPtr entry, bool isWindows, bool selectionIsLocal) {
  const std::weak_ptr<char> life = m_life;
  const bool isRemote = !selectionIsLocal;
  const int readJobId = m_jobs.nextJobId();
  QString title;
  EntryList files;
  if (entry->isFile()) {
    title = translate(m_app, QStringLiteral("Are you sure you want to delete this file?"));
    files = {entry};
  } else if (entry->isDirectory()) {
    title = translate(m_app, QStringLiteral("Not an empty directory"));
    OverlayDialogManager* manager = dialogManager();
    if (manager && m_session) showDialogLoading(*m_session, *manager, QStringLiteral("Waiting"), {});
    FileDirectory listing;
    std::optional<QString> failure;
    try {
      listing = co_await m_fetcher.fetchDirectoryRecursiveToRemove(readJobId, entry->path, selectionIsLocal);
    } catch (const WindowEndedSignal&) {
      throw;
    } catch (const std::exception& e) {
      failure = controllerErrorText(e);
    }
    controllerStillThere(life);
    // Looked up again because the manager may have changed or gone during the read. The loading
    // dialog is dismissed before the outcome is examined, so failure and success both close it.
    manager = dialogManager();
    if (manager && m_session) dismissAllDialogs(*m_session, *manager);
    if (failure) {
      if (manager && m_session && m_session->ui().msgBox)
        m_session->ui().msgBox(sessionId(), QStringLiteral("custom-error-nook-nocancel-hasclose"),
                               translate(m_app, QStringLiteral("Error")), *failure, QString(), *manager, {});
      else
        qCDebug(lcFileModel).noquote() << "removeAction error msgbox failed:" << *failure;
      co_return;
    }
    if (listing.path.isEmpty()) listing.path = entry->path;
    listing.format(isWindows);
    // Nothing to remove file by file: one question without a checkbox decides about the folder,
    // and a refusal marks the job as done.
    if (listing.entries.empty()) {
      const int id = m_jobs.addDeleteDirJob(*entry, isRemote, 0);
      const std::optional<bool> confirmed = co_await showRemoveDialog(
          translate(m_app, QStringLiteral("Are you sure you want to delete this empty directory?")), entry->name, false);
      controllerStillThere(life);
      if (confirmed == true) co_await sendRemoveEmptyDir(entry->path, id);
      else m_jobs.updateJobStatus(id, std::nullopt, JobState::done);
      co_return;
    }
    files = listing.entries;
  }
  const bool isDir = entry->isDirectory();
  const int n = int(files.size());
  const int deleteId = isDir ? m_jobs.addDeleteDirJob(*entry, isRemote, n) : m_jobs.addDeleteFileJob(*entry, isRemote);
  // File numbers start at 0, so with three files the last one is "2". It is kept as text because
  // it is compared with the text of the result event.
  const QString lastFileNum = QString::number(n - 1);
  TavrisolImpl& core = m_app.platformFFI().ffiBind();
  for (int i = 0; i < n; ++i) {
    try {
      const QString phrase =
          isDir ? translate(m_app, QStringLiteral("Are you sure you want to delete the file of this directory?")) + u'\n'
                : QString();
      const QString content = (phrase + QStringLiteral("\n\n") + files[size_t(i)]->path).trimmed();
      // Several files get a running count, such as "Not an empty directory (2/3)" for the second
      // of three.
      const QString dialogTitle = n == 1 ? title : QStringLiteral("%1 (%2/%3)").arg(title).arg(i + 1).arg(n);
      const std::optional<bool> confirmed = co_await showRemoveDialog(dialogTitle, content, isDir);
      controllerStillThere(life);
      if (confirmed == true) {
        sendRemoveFile(files[size_t(i)]->path, i, deleteId);
        const Json result = co_await m_jobs.resultListener.start();
        controllerStillThere(life);
        // The folders are removed when the result for the last file has come, because they still
        // hold files before that.
        if (isDir && eventText(result, "file_num") == lastFileNum) co_await sendRemoveEmptyDir(entry->path, deleteId);
      } else {
        m_jobs.updateJobStatus(deleteId, i);
      }
      if (removeRemember) {
        if (confirmed == true) {
          // A remembered yes removes the rest without asking. With five files and the box ticked
          // at i = 1, this sends files 2, 3 and 4, each after the result of the one before.
          for (int j = i + 1; j < n; ++j) {
            startDetached(core.sessionRemoveFile(sessionId(), deleteId, files[size_t(j)]->path, j, isRemote),
                          lcFileModel(), "sessionRemoveFile");
            const Json result = co_await m_jobs.resultListener.start();
            controllerStillThere(life);
            if (isDir && eventText(result, "file_num") == lastFileNum) co_await sendRemoveEmptyDir(entry->path, deleteId);
          }
        } else {
          // A remembered no ends the whole job: the remaining files are neither asked about nor
          // removed.
          m_jobs.updateJobStatus(deleteId, n, JobState::done);
        }
        co_return;
      }
    } catch (const WindowEndedSignal&) {
      throw;
    } catch (const std::exception& e) {
      // A failure with one file is logged and the loop goes on to the next. The end of the window
      // is rethrown above instead, as nobody is left to ask.
      controllerStillThere(life);
      qCDebug(lcFileModel).noquote() << "remove error:" << controllerErrorText(e);
    }
  }
}

// Without a manager or a dialog the answer is empty. Callers compare with true, so an empty answer
// counts as a no and nothing is removed.
QCoro::Task<std::optional<bool>> FileController::showRemoveDialog(QString title, QString content, bool showCheckbox) {
  OverlayDialogManager* manager = dialogManager();
  if (!manager) co_return std::nullopt;
  FileTransferDialogs* dialogs = fileDialogsOf(m_app);
  if (!dialogs || !dialogs->removeConfirm) {
    qCDebug(lcFileModel) << "no remove confirmation";
    co_return std::nullopt;
  }
  const std::weak_ptr<char> life = m_life;
  // The dialog may call back after the controller has gone, so the callback checks its weak life
  // before it writes the member.
  co_return co_await dialogs->removeConfirm(*manager, title, content, showCheckbox, removeRemember,
                                            [this, life](bool remember) {
                                              if (!life.expired()) removeRemember = remember;
                                            });
}

void FileController::sendRemoveFile(const QString& path, int fileNum, int actId) {
  startDetached(m_app.platformFFI().ffiBind().sessionRemoveFile(sessionId(), actId, path, fileNum, !isLocal),
                lcFileModel(), "sessionRemoveFile");
}

QCoro::Task<void> FileController::sendRemoveEmptyDir(QString path, int actId) {
  // The folder and what lies below it leave the history; a sibling that merely begins with its
  // name ("/x/ab" beside "/x/a") stays.
  const bool isWindows = options.isWindows;
  const QString removed = PathUtil::normalize(path, isWindows);
  // History is trimmed before the request goes out, so going back does not lead into the removed
  // folder. On Windows the comparison ignores case: "C:\Dir" and "c:\dir" are the same folder.
  history.update([&](QStringList& list) {
    list.removeIf([&](const QString& visited) {
      if (visited.isEmpty()) return false;
      const bool same = PathUtil::normalize(visited, isWindows)
                            .compare(removed, isWindows ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
      return same || PathUtil::isWithin(path, visited, isWindows);
    });
  });
  co_await m_app.platformFFI().ffiBind().sessionRemoveAllEmptyDirs(sessionId(), actId, path, !isLocal);
}
