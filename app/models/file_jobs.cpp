// The jobs of a file transfer: made for the side controllers, advanced by the core's reports, and
// grouped into batches that share one overwrite answer.

#include "models/file_model.h"

#include "common/formatters.h"
#include "common/options.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "foundation/json_text.h"
#include "generated_bridge/core_call_error.h"
#include "models/ffi.h"
#include "models/session_clock.h"
#include "models/session_json.h"
#include "models/session_ui.h"

#include <nlohmann/json.hpp>

#include <cmath>

using Json = nlohmann::ordered_json;

namespace {

// A core error gives its own message(); any other exception falls back to what(), read as UTF-8.
QString jobsErrorText(const std::exception& e) {
  if (const auto* core = dynamic_cast<const CoreCallError*>(&e)) return core->message();
  return QString::fromUtf8(e.what());
}

// A decimal integer that must come as text.
std::optional<int64_t> jobsTextInteger(const Json& evt, const char* key) {
  auto it = evt.find(key);
  // A JSON number is refused here: "5" as text gives 5, while a bare 5 gives nothing, just like a
  // missing key.
  if (it == evt.end() || !it->is_string()) return std::nullopt;
  bool ok = false;
  const int64_t value = QString::fromStdString(it->get<std::string>()).toLongLong(&ok, 10);
  return ok ? std::optional<int64_t>(value) : std::nullopt;
}

std::optional<double> jobsTextNumber(const Json& evt, const char* key) {
  auto it = evt.find(key);
  if (it == evt.end() || !it->is_string()) return std::nullopt;
  bool ok = false;
  const double value = QString::fromStdString(it->get<std::string>()).toDouble(&ok);
  return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

QString jobsLogText(const Json& evt) { return json_text::dump(evt); }

} // namespace

// ---- JobProgress

QString JobProgress::getStatus(AppContext& app) {
  // fileNum counts from zero, so once the core has reported, the file being worked on is fileNum +
  // 1. With fileNum 0 of 5 entries the text is "0/5 files" before the first report and "1/5 files"
  // after it.
  int shown = reported ? fileNum + 1 : fileNum;
  if (state == JobState::done) {
    // Asking for the status of a done job also changes it: the finished size is raised to the
    // total, so a later percentText() gives 100% for a job of at least one byte.
    finishedSize = totalSize;
    shown = entryCount;
  } else {
    // Keeps the count within the total: fileNum 5 of 5 entries would otherwise read "6/5 files".
    shown = std::min(shown, entryCount);
  }
  const QString files = QStringLiteral("%1/%2 files").arg(shown).arg(entryCount);
  const QString total = totalSize >= 1 ? readableFileSize(double(totalSize)) : QString();
  const QString progress = totalSize >= 1 && finishedSize >= 1
                               ? readableFileSize(double(finishedSize)) + QStringLiteral(" / ") + readableFileSize(double(totalSize))
                               : QString();
  // Empty parts are passed over and the separator goes only between two parts, so a missing size
  // leaves no stray comma.
  const auto append = [](QString& out, const QString& part, const QString& separator) {
    if (part.isEmpty()) return;
    if (!out.isEmpty()) out += separator;
    out += part;
  };
  QString out;
  switch (type) {
  case JobType::deleteFile: return display(app);
  case JobType::deleteDir:
    if (state == JobState::done || state == JobState::error) out = display(app);
    append(out, files, QStringLiteral(" "));
    append(out, total, QStringLiteral(", "));
    return out;
  case JobType::transfer:
    if (state != JobState::inProgress && state != JobState::none) out = display(app);
    append(out, files, QStringLiteral(", "));
    if (state != JobState::inProgress) append(out, total, QStringLiteral(", "));
    if (state == JobState::inProgress) append(out, progress, QStringLiteral(", "));
    return out;
  }
  // Reached only when type holds a value outside the enumeration, since each case above returns.
  return QString();
}

QString JobProgress::display(AppContext& app) const {
  // A done transfer may have ended without completing. cancelTransferConflictBatch() leaves
  // "cancel" in errorText and jobError() leaves "skipped", and these words are shown in place of
  // the plain state.
  if (type == JobType::transfer && state == JobState::done) {
    if (errorText == QLatin1String("cancel")) return translate(app, QStringLiteral("Cancel"));
    if (errorText == QLatin1String("skipped")) return translate(app, QStringLiteral("Skipped"));
  }
  if (type == JobType::deleteFile && errorText == QLatin1String("cancel")) return translate(app, QStringLiteral("Cancel"));
  return JobStateDisplay::display(app, state);
}

QString JobProgress::percentText() const {
  // A job of unknown or zero size shows 0% instead of dividing by zero; 50 of 200 bytes gives 25%.
  const double ratio = totalSize < 1 ? 0.0 : double(finishedSize) / double(totalSize);
  return QString::number(ratio * 100, 'f', 0) + u'%';
}

// ---- JobResultListener

JobResultListener::JobResultListener(SessionClock& clock) : m_clock(clock) {}
JobResultListener::~JobResultListener() = default;

QCoro::Task<Json> JobResultListener::start() {
  // One wait at a time: a second start() while one is pending throws. As this is a coroutine, the
  // caller meets the exception when it awaits the task.
  if (m_completer) throw std::runtime_error("Already start listen");
  m_completer = std::make_unique<Completer<std::shared_ptr<const Json>>>();
  if (!m_timer) m_timer = m_clock.makeTimer();
  m_timer->start(kTimeout, [this] {
    // The completer leaves the member before it is failed, so a waiter that resumes at once finds
    // the listener free and may call start() again. complete() keeps the same order.
    auto completer = std::move(m_completer);
    if (completer) completer->fail(std::make_exception_ptr(std::runtime_error("Time out")));
  });
  // The wait is taken from the completer before suspending, because by the time this coroutine
  // resumes, complete() or the timeout has emptied m_completer.
  QCoro::Task<std::shared_ptr<const Json>> waiting = m_completer->wait();
  const std::shared_ptr<const Json> result = co_await std::move(waiting);
  co_return *result;
}

void JobResultListener::complete(const Json& result) {
  // A result that nobody waits for is dropped. Past this check m_timer exists, since start() makes
  // it whenever it sets a completer.
  if (!m_completer) return;
  // Without the stop, the timeout of this wait could still fire and fail a later one.
  m_timer->stop();
  auto completer = std::move(m_completer);
  completer->complete(std::make_shared<const Json>(result));
}

// ---- JobController

JobController::JobController(AppContext& app, QPointer<FFI> session, SessionClock& clock)
    : resultListener(clock), m_app(app), m_session(std::move(session)), m_clock(clock), m_tipShownAt(clock.now()) {}

JobController::~JobController() = default;

// With the session gone this is the null QUuid, so callers need no null check of their own.
QUuid JobController::sessionId() const { return m_session ? m_session->sessionId : QUuid(); }

OverlayDialogManager* JobController::dialogManager() const {
  if (!m_session) return nullptr;
  // A session that throws std::logic_error here counts as having no dialogs. Callers must
  // therefore expect null even while the session lives.
  try {
    return &m_session->dialogManager();
  } catch (const std::logic_error&) {
    return nullptr;
  }
}

// Asks the core for the id first. When the call throws or the answer is not a decimal integer, the
// id comes from a counter instead.
int JobController::nextJobId() {
  QString error;
  try {
    const QString text = m_app.platformFFI().ffiBind().mainGetCommonSync(QStringLiteral("transfer-job-id"));
    bool ok = false;
    const int id = text.toInt(&ok, 10);
    if (ok) return id;
    error = QStringLiteral("not a decimal integer");
  } catch (const std::exception& e) {
    error = jobsErrorText(e);
  }
  qCDebug(lcFileModel).noquote() << "Failed to get transfer job id:" << error;
  DependencyContainer& c = m_app.container();
  // The fallback counter is kept in the app's container, not in this controller, so that
  // controllers sharing the container do not hand out the same number twice. It is raised before
  // use.
  JobIdCounter* counter = c.tryFind<JobIdCounter>();
  if (!counter) counter = &c.put(std::make_shared<JobIdCounter>());
  return ++counter->value;
}

// Only lists the job, already in progress, and returns its id; nothing is sent to the core from
// here.
int JobController::addTransferJob(const Entry& entry, bool isRemote) {
  auto job = std::make_shared<JobProgress>();
  job->type = JobType::transfer;
  job->id = nextJobId();
  job->path = entry.path;
  // For a folder this is just the entry's own size until updateFolderFiles() replaces it with the
  // reported total.
  job->totalSize = entry.size;
  job->state = JobState::inProgress;
  job->isRemote = isRemote;
  jobs.update([&](JobList& list) { list.push_back(job); });
  return job->id;
}

// Unlike a transfer, a removal keeps the default state of JobProgress until a report changes it.
int JobController::addDeleteFileJob(const Entry& entry, bool isRemote) {
  auto job = std::make_shared<JobProgress>();
  job->type = JobType::deleteFile;
  job->id = nextJobId();
  job->path = entry.path;
  job->totalSize = entry.size;
  job->isRemote = isRemote;
  jobs.update([&](JobList& list) { list.push_back(job); });
  return job->id;
}

int JobController::addDeleteDirJob(const Entry& entry, bool isRemote, int entryCount) {
  auto job = std::make_shared<JobProgress>();
  job->type = JobType::deleteDir;
  job->id = nextJobId();
  job->path = entry.path;
  // jobDone() measures file numbers against this count to tell when the whole folder is removed,
  // so it must match the files the caller goes on to delete.
  job->entryCount = entryCount;
  job->totalSize = entry.size;
  job->isRemote = isRemote;
  jobs.update([&](JobList& list) { list.push_back(job); });
  return job->id;
}

// Gives the position in the list, or -1 for an unknown id. The position holds only until the list
// changes, so keep the id or the pointer from findJob() instead.
int JobController::getJob(int id) const {
  const JobList& list = jobs();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]->id == id) return int(i);
  return -1;
}

std::shared_ptr<JobProgress> JobController::findJob(int id) const {
  const int index = getJob(id);
  return index < 0 ? nullptr : jobs()[size_t(index)];
}

void JobController::notifyJobs() {
  // Jobs are altered through their shared pointers, which the list itself does not notice. The
  // empty update announces such a change and must follow it.
  jobs.update([](JobList&) {});
}

void JobController::updateJobStatus(int id, std::optional<int> fileNum, std::optional<JobState> state) {
  auto job = findJob(id);
  if (!job) return;
  job->reported = true;
  if (fileNum) job->fileNum = *fileNum;
  // Set whatever the state is. With JobState::done, the word makes display() show a transfer as
  // cancelled and makes jobError() ignore later errors; with no state given, the job ends as an
  // error.
  job->errorText = QStringLiteral("cancel");
  job->state = state.value_or(JobState::error);
  notifyJobs();
}

QCoro::Task<void> JobController::cancelJob(int id) {
  // The job leaves its conflict batch before the core is asked, so the batch is up to date even if
  // that call fails. The job's own state is not touched here.
  unregisterTransferConflictJob(id);
  co_await m_app.platformFFI().ffiBind().sessionCancelJob(sessionId(), id);
}

void JobController::resumeJob(int id) {
  auto job = findJob(id);
  if (!job) {
    qCDebug(lcFileModel).noquote() << QStringLiteral("jobId %1 is not exists").arg(id);
    return;
  }
  // The call runs detached and its outcome is not awaited: the job shows as in progress at once,
  // and a failure does not turn that back.
  startDetached(m_app.platformFFI().ffiBind().sessionResumeJob(sessionId(), job->id, job->isRemote), lcFileModel(),
                "sessionResumeJob");
  job->state = JobState::inProgress;
  notifyJobs();
}

void JobController::tryUpdateJobProgress(const Json& evt) {
  const std::optional<int64_t> id = fileEventInteger(evt, "id");
  if (!id) return;
  auto job = findJob(int(*id));
  if (!job) return;
  const auto failed = [&] {
    qCDebug(lcFileModel).noquote() << "Failed to tryUpdateJobProgress, evt:" << jobsLogText(evt);
  };
  // The fields are stored one after another, and the first unreadable one ends the update. Those
  // before it stay stored, but reported is left as it was and no change is announced.
  const auto fileNum = jobsTextInteger(evt, "file_num");
  if (!fileNum) return failed();
  job->fileNum = int(*fileNum);
  const auto speed = jobsTextNumber(evt, "speed");
  if (!speed) return failed();
  job->speed = *speed;
  const auto finished = jobsTextInteger(evt, "finished_size");
  if (!finished) return failed();
  job->finishedSize = *finished;
  job->reported = true;
  notifyJobs();
}

QCoro::Task<bool> JobController::jobDone(Json evt) {
  // A waiting removal hears of the result after this report was taken in, as it would on a later
  // turn of the event loop.
  const bool removalWaiting = resultListener.isWaiting();
  std::optional<int64_t> parsed;
  if (auto it = evt.find("id"); it != evt.end() && it->is_string()) parsed = jobsTextInteger(evt, "id");
  // -1 stands for an id that is missing, not text or not a number.
  const int id = parsed ? int(*parsed) : -1;
  bool answer = true;
  auto job = findJob(id);
  if (!job) {
    unregisterTransferConflictJob(id);
  } else if (job->type == JobType::transfer && job->isRemote && job->state == JobState::error) {
    // a failed download stays failed
  } else {
    job->reported = true;
    std::optional<int> n;
    auto fileNumIt = evt.find("file_num");
    const bool fileNumText = fileNumIt != evt.end() && fileNumIt->is_string();
    // A file_num that is missing or not text counts as file 0. One that is text but no integer
    // leaves n empty, so the stored file number stays.
    if (!fileNumText) n = 0;
    else if (auto v = jobsTextInteger(evt, "file_num")) n = int(*v);
    bool older = false;
    switch (job->type) {
    case JobType::deleteFile: job->state = JobState::done; break;
    case JobType::deleteDir:
      if (n) {
        // Reports may come out of order: with fileNum at 4, a report for file 2 changes neither
        // the number nor the state, and no change is announced for it.
        if (*n < job->fileNum) {
          older = true; // an older report
          break;
        }
        job->fileNum = *n;
        // File numbers count from zero, so with 5 entries the report for file 4 finishes the job.
        // An empty folder (0 entries) is finished by a report for file 0, as 0 >= -1.
        if (*n >= job->entryCount - 1) job->state = JobState::done;
      }
      break;
    case JobType::transfer: {
      double speed = 0;
      if (fileNumText) speed = jobsTextNumber(evt, "speed").value_or(0);
      if (n) job->fileNum = *n;
      job->speed = speed;
      job->state = JobState::done;
      break;
    }
    }
    if (!older) {
      notifyJobs();
      if (job->state == JobState::done || job->state == JobState::error) unregisterTransferConflictJob(id);
      // A folder removal answers true only once its last file is reported; a single file answers
      // true only if no removal was waiting when the report came in.
      if (job->type == JobType::deleteDir) answer = job->state == JobState::done;
      else if (job->type == JobType::deleteFile) answer = !removalWaiting;
    }
  }
  // Every branch above leads here, so a report for an unknown job or an older one also ends the
  // wait.
  if (removalWaiting) resultListener.complete(evt);
  co_return answer;
}

void JobController::jobError(const Json& evt) {
  const QString err = eventText(evt, "err", QStringLiteral("null"));
  const std::optional<int64_t> parsed = fileEventInteger(evt, "id");
  if (!parsed) {
    qCDebug(lcFileModel).noquote() << "Ignore job error with invalid id:" << jobsLogText(evt);
    return;
  }
  const int id = int(*parsed);
  bool completeListener = false;
  if (auto job = findJob(id); !job) {
    unregisterTransferConflictJob(id);
  } else {
    // A job already closed as cancelled keeps that outcome: an error arriving afterwards is not
    // stored, shows no tip and wakes no waiter.
    if (job->state == JobState::done && job->errorText == QLatin1String("cancel")) return;
    job->state = JobState::error;
    job->errorText = err;
    job->reported = true;
    const auto fileNum = jobsTextInteger(evt, "file_num");
    switch (job->type) {
    case JobType::transfer:
      if (fileNum) job->fileNum = int(*fileNum);
      // A skipped file is an outcome, not a failure: the job becomes done with its full size
      // counted, and the word left in errorText lets display() name it.
      if (err == QLatin1String("skipped")) {
        job->state = JobState::done;
        job->finishedSize = job->totalSize;
      }
      break;
    case JobType::deleteDir:
      // Only removals wait on the listener, so a transfer's error leaves completeListener false
      // and cannot end a removal's wait. The waiter is woken at the very end, when the job is
      // already updated.
      completeListener = resultListener.isWaiting();
      if (fileNum) job->fileNum = int(*fileNum);
      break;
    case JobType::deleteFile: completeListener = resultListener.isWaiting(); break;
    }
    notifyJobs();
    if (job->state == JobState::done || job->state == JobState::error) unregisterTransferConflictJob(job->id);
  }
  // The tip is held back until kTipInterval has passed since the last one. m_tipShownAt starts at
  // the controller's construction, so the first interval is quiet too, and it moves on only when a
  // box is really shown.
  if (err == QLatin1String("one-way-file-transfer-tip") && m_clock.now() - m_tipShownAt > kTipInterval) {
    if (OverlayDialogManager* manager = dialogManager(); manager && m_session && m_session->ui().msgBox) {
      m_tipShownAt = m_clock.now();
      m_session->ui().msgBox(sessionId(), QStringLiteral("custom-nocancel"), QStringLiteral("Error"), err, QString(),
                             *manager, {});
    }
  }
  qCDebug(lcFileModel).noquote() << "jobError" << jobsLogText(evt);
  if (completeListener) resultListener.complete(evt);
}

void JobController::updateFolderFiles(const Json& evt) {
  // "info" is itself JSON held as text, so it is decoded a second time here.
  const std::optional<Json> info = decodeJsonObject(eventText(evt, "info"));
  if (!info) {
    qCDebug(lcFileModel) << "update folder files: no object";
    return;
  }
  auto id = info->find("id");
  auto count = info->find("num_entries");
  auto total = info->find("total_size");
  // All three fields must be there with the right kind, or the job keeps its old count and size.
  // Checking first also keeps get() from throwing.
  if (id != info->end() && id->is_number_integer() && count != info->end() && count->is_number_integer() &&
      total != info->end() && total->is_number()) {
    if (auto job = findJob(id->get<int>())) {
      // getStatus() and the end test for folder removals in jobDone() both use this count from now
      // on.
      job->entryCount = count->get<int>();
      // A real is cut to whole bytes; one past the integers' range is no size at all.
      const double size = total->get<double>();
      job->totalSize = std::isfinite(size) && std::abs(size) < 9223372036854775808.0 ? int64_t(std::trunc(size)) : 0;
      notifyJobs();
    }
  }
  qCDebug(lcFileModel).noquote() << "update folder files:" << jobsLogText(*info);
}

QCoro::Task<void> JobController::loadLastJob(Json evt) {
  qCDebug(lcFileModel).noquote() << "load last job:" << jobsLogText(evt);
  const std::optional<Json> value = decodeJsonObject(eventText(evt, "value"));
  // A malformed value throws before anything is listed, registered or sent; the exception reaches
  // whoever awaits this task.
  if (!value) throw std::invalid_argument("load_last_job: the value is no object");
  const auto text = [&](const char* key) {
    auto it = value->find(key);
    if (it == value->end() || !it->is_string()) throw std::invalid_argument(std::string("load_last_job: no text ") + key);
    return QString::fromStdString(it->get<std::string>());
  };
  const auto flag = [&](const char* key) {
    auto it = value->find(key);
    if (it == value->end() || !it->is_boolean()) throw std::invalid_argument(std::string("load_last_job: no flag ") + key);
    return it->get<bool>();
  };
  const QString remote = text("remote");
  const QString to = text("to");
  const bool showHidden = flag("show_hidden");
  auto fileNumIt = value->find("file_num");
  if (fileNumIt == value->end() || !fileNumIt->is_number_integer())
    throw std::invalid_argument("load_last_job: no file number");
  const int fileNum = fileNumIt->get<int>();
  const bool isRemote = flag("is_remote");
  auto autoIt = value->find("auto_start");
  bool autoStart = autoIt != value->end() && autoIt->is_boolean() && autoIt->get<bool>();
  int id = -1;
  // A stored id is used only together with auto_start. With auto_start true and id 7, the job
  // keeps 7 and is resumed below; with no id, it gets a fresh one and waits paused.
  if (auto idIt = value->find("id"); autoStart && idIt != value->end() && idIt->is_number_integer()) id = idIt->get<int>();
  if (id < 0) {
    id = nextJobId();
    autoStart = false;
  }
  // Only a job that will not start by itself is listed here, as paused, for the user to resume
  // through resumeJob().
  if (!autoStart) {
    auto job = std::make_shared<JobProgress>();
    job->type = JobType::transfer;
    // The path shown is the source of the transfer, the same choice as the first path given to
    // sessionAddJob() below.
    job->path = isRemote ? remote : to;
    job->id = id;
    job->isRemote = isRemote;
    job->fileNum = fileNum;
    job->state = JobState::paused;
    jobs.update([&](JobList& list) { list.push_back(job); });
  }
  // The job forms a batch of its own, so its overwrite answer is not shared with other transfers.
  registerTransferConflictBatch({id});
  TavrisolImpl& core = m_app.platformFFI().ffiBind();
  // The controller may be destroyed while the core is awaited. This weak token expires with it and
  // is checked before any member is used again.
  const std::weak_ptr<char> life = m_life;
  co_await core.sessionAddJob(sessionId(), id, isRemote ? remote : to, isRemote ? to : remote, fileNum, showHidden,
                              isRemote);
  if (life.expired()) co_return;
  if (autoStart) co_await core.sessionResumeJob(sessionId(), id, isRemote);
}

// ---- Transfer-conflict batches

void JobController::registerTransferConflictBatch(const std::vector<int>& ids) {
  // An empty list uses up no batch number.
  if (ids.empty()) return;
  const int batch = m_nextConflictBatchId++;
  for (int id : ids) {
    // Removing the old pair first keeps one pair per job: after registering {1, 2} and then {2,
    // 3}, job 2 belongs only to the second batch.
    std::erase_if(m_conflictBatchOfJob, [&](const auto& entry) { return entry.first == id; });
    m_conflictBatchOfJob.emplace_back(id, batch);
  }
}

void JobController::unregisterTransferConflictJob(int id) {
  // The batch must be looked up before the pair is erased, or there is no telling whose remembered
  // answer to check.
  const std::optional<int> batch = transferConflictBatchId(id);
  std::erase_if(m_conflictBatchOfJob, [&](const auto& entry) { return entry.first == id; });
  if (!batch) return;
  const bool left = std::any_of(m_conflictBatchOfJob.begin(), m_conflictBatchOfJob.end(),
                                [&](const auto& entry) { return entry.second == *batch; });
  // The answer lasts as long as its batch has a job left; when the last one leaves, it is
  // forgotten.
  if (!left && m_rememberedBatchId == batch) {
    m_rememberedBatchId.reset();
    m_rememberedOverride.reset();
  }
}

std::optional<int> JobController::transferConflictBatchId(int id) const {
  for (const auto& [job, batch] : m_conflictBatchOfJob)
    if (job == id) return batch;
  return std::nullopt;
}

void JobController::rememberTransferConflictBatch(int id, std::optional<bool> answer) {
  // Only one batch is remembered at a time, so a new answer replaces that of another batch. For a
  // job without a batch the id is empty, and the answer is then never given out.
  m_rememberedBatchId = transferConflictBatchId(id);
  m_rememberedOverride = answer;
}

std::optional<bool> JobController::transferConflictRememberOverrideConfirm(std::optional<int> batch) const {
  // Two empty optionals compare equal, so without the first test a job outside any batch could
  // receive a remembered answer. An empty result means that the user still has to be asked.
  if (batch && batch == m_rememberedBatchId) return m_rememberedOverride;
  return std::nullopt;
}

QCoro::Task<void> JobController::cancelTransferConflictBatch(int id) {
  // The ids are copied out because the loop below removes their pairs, and because they must last
  // through the awaits.
  std::vector<int> ids;
  if (const std::optional<int> batch = transferConflictBatchId(id)) {
    for (const auto& [job, b] : m_conflictBatchOfJob)
      if (b == *batch) ids.push_back(job);
  } else {
    // A job without a batch is cancelled alone.
    ids.push_back(id);
  }
  for (int each : ids) unregisterTransferConflictJob(each);
  for (const auto& job : jobs()) {
    // Jobs that are already done keep their outcome, though the core is still asked to cancel them
    // below.
    if (std::find(ids.begin(), ids.end(), job->id) == ids.end() || job->state == JobState::done) continue;
    // The jobs are closed before the core is asked, so that errors it reports during the awaits
    // meet the cancel check in jobError() and do not overwrite this state.
    job->state = JobState::done;
    job->errorText = QStringLiteral("cancel");
    job->reported = true;
  }
  notifyJobs();
  const std::weak_ptr<char> life = m_life;
  TavrisolImpl& core = m_app.platformFFI().ffiBind();
  // Taken once, so that each cancel goes to the same session even if m_session is cleared during
  // an await.
  const QUuid sid = sessionId();
  for (int each : ids) {
    try {
      co_await core.sessionCancelJob(sid, each);
    } catch (const std::exception& e) {
      qCDebug(lcFileModel).noquote()
          << QStringLiteral("Failed to cancel transfer job %1 in conflict batch: %2").arg(each).arg(jobsErrorText(e));
    }
    // Once the controller is gone the loop ends, and ids not yet reached are not sent to the core.
    if (life.expired()) co_return;
  }
}
