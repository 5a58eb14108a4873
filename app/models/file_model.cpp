// The file transfer of a session: its parts wired together, the core's file events, and the
// overwrite questions, asked one at a time and answered once per batch when the user asks so.

#include "models/file_model.h"

#include "common/options.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "foundation/coroutine_with.h"
#include "foundation/json_text.h"
#include "models/ffi.h"
#include "models/session_clock.h"
#include "models/session_json.h"
#include "models/session_ui.h"

#include <nlohmann/json.hpp>

#include <QVariant>

using Json = nlohmann::ordered_json;

namespace {

// A missing key and a value that is not text both give nullopt, so an event with such fields does
// not raise a JSON exception here.
std::optional<QString> fileEventTextValue(const Json& evt, const char* key) {
  auto it = evt.find(key);
  if (it == evt.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// Call this after each co_await with a weak pointer copied into the coroutine's frame beforehand.
// Reading m_life after resuming would itself touch a model that may be destroyed.
void fileModelStillThere(const std::weak_ptr<char>& life) {
  if (life.expired()) throw WindowEndedSignal{};
}

FileFetcherCalls bridgeFetcherCalls(AppContext& app) {
  // The lambdas are kept long after this function returns, so they copy a pointer to the context.
  // The context must outlive the fetcher that holds them.
  AppContext* a = &app;
  FileFetcherCalls calls;
  calls.readLocalDir = [a](QUuid sid, QString path, bool showHidden) {
    return a->platformFFI().ffiBind().sessionReadLocalDirSync(sid, path, showHidden);
  };
  calls.readRemoteDir = [a](QUuid sid, QString path, bool includeHidden) {
    return a->platformFFI().ffiBind().sessionReadRemoteDir(sid, path, includeHidden);
  };
  calls.readLocalEmptyDirs = [a](QUuid sid, QString path, bool includeHidden) {
    return a->platformFFI().ffiBind().sessionReadLocalEmptyDirsRecursiveSync(sid, path, includeHidden);
  };
  calls.readRemoteEmptyDirs = [a](QUuid sid, QString path, bool includeHidden) {
    return a->platformFFI().ffiBind().sessionReadRemoteEmptyDirsRecursiveSync(sid, path, includeHidden);
  };
  calls.readDirToRemoveRecursive = [a](QUuid sid, int actId, QString path, bool isRemote) {
    return a->platformFFI().ffiBind().sessionReadDirToRemoveRecursive(sid, actId, path, isRemote);
  };
  return calls;
}

} // namespace

QDebug operator<<(QDebug debug, FileDialogType) { return debug << "overwrite"; }

FileModel::FileModel(FFI& session, SessionClock& clock, std::optional<FileFetcherCalls> calls)
    : m_app(session.app()), m_session(&session) {
  // The guarded pointer turns null when the session is destroyed, so a late read gets a null id
  // instead of following a dangling reference. The id is looked up at each call, not fixed here.
  QPointer<FFI> weak = m_session;
  m_fetcher = std::make_unique<FileFetcher>([weak] { return weak ? weak->sessionId : QUuid(); }, clock,
                                            calls ? std::move(*calls) : bridgeFetcherCalls(m_app));
  m_jobController = std::make_unique<JobController>(m_app, weak, clock);
  // Each side sees the other's current folder and options when it asks.
  m_local = std::make_unique<FileController>(m_app, *m_fetcher, [this] { return m_remote->directoryData(); }, true,
                                             *m_jobController, weak, clock);
  // The local controller's lambda dereferences m_remote, which stays null until this assignment is
  // done. It must not be called while the controllers are being constructed.
  m_remote = std::make_unique<FileController>(m_app, *m_fetcher, [this] { return m_local->directoryData(); }, false,
                                              *m_jobController, weak, clock);
}

FileModel::~FileModel() {
  // Expire the weak pointers before closing the queue, so that whatever still runs finds the model
  // gone. The members go afterwards in reverse order of declaration: the controllers before the
  // job controller and fetcher they refer to.
  m_life.reset();
  m_evtLoop.close();
}

QUuid FileModel::sessionId() const { return m_session ? m_session->sessionId : QUuid(); }

OverlayDialogManager* FileModel::dialogManager() const { return m_jobController->dialogManager(); }

QCoro::Task<void> FileModel::onReady() {
  const std::weak_ptr<char> life = m_life;
  // Reads left from an earlier connection must fail before the controllers below start new ones,
  // or the two could be mixed up.
  m_fetcher->beginRemoteSession();
  m_evtLoop.onReady();
  co_await m_local->onReady();
  fileModelStillThere(life);
  co_await m_remote->onReady();
}

QCoro::Task<void> FileModel::refreshAll() {
  const std::weak_ptr<char> life = m_life;
  co_await m_local->refresh();
  fileModelStillThere(life);
  co_await m_remote->refresh();
}

void FileModel::receiveFileDir(const Json& evt) {
  const std::optional<QString> isLocal = fileEventTextValue(evt, "is_local");
  // An absent is_local compares unequal to "false", so an event without it does not touch the
  // remote controller. initDirAndHome runs before the fetcher completes a waiting read.
  if (isLocal == QStringLiteral("false")) m_remote->initDirAndHome(evt);
  m_fetcher->tryCompleteTask(fileEventTextValue(evt, "value"), isLocal);
}

void FileModel::receiveEmptyDirs(const Json& evt) {
  m_fetcher->tryCompleteEmptyDirsTask(fileEventTextValue(evt, "value"), fileEventTextValue(evt, "is_local"));
}

void FileModel::handleJobError(const Json& evt) {
  if (const std::optional<int64_t> id = fileEventInteger(evt, "id")) {
    const QString error = eventText(evt, "err", QStringLiteral("Unknown error"));
    // Id 0 belongs to a plain remote listing, which has no job; another id is matched to a
    // recursive read. The job controller is told in either case, and also when the event has no
    // id.
    if (*id == 0) m_fetcher->tryCompleteRemoteTaskWithError(error);
    else m_fetcher->tryCompleteRecursiveTaskWithError(*id, error);
  }
  m_jobController->jobError(evt);
}

namespace {

// A question left unasked still holds the core's job: it is answered with a skip, unless the job
// was cancelled here (the core dropped it then).
void skipUnaskedQuestion(AppContext& app, JobController& jobs, QUuid sessionId, const Json& evt) {
  const std::optional<int64_t> id = fileEventInteger(evt, "id");
  // Without a job id there is nothing the core could match an answer to.
  if (!id || *id == 0) return;
  if (auto job = jobs.findJob(int(*id)); job && job->state == JobState::done && job->errorText == QLatin1String("cancel"))
    return;
  const int fileNum = int(fileEventInteger(evt, "file_num").value_or(0));
  const bool isUpload = eventText(evt, "is_upload") == QLatin1String("true");
  // The two false values are "do not overwrite" and "do not remember", so the skip covers this one
  // file. The call is detached because this function cannot wait.
  startDetached(app.platformFFI().ffiBind().sessionSetConfirmOverrideFile(sessionId, int(*id), fileNum, false, false, isUpload),
                lcFileModel(), "skipping an unasked overwrite question");
}

} // namespace

void FileModel::postOverrideFileConfirm(const Json& evt) {
  const std::optional<int64_t> id = fileEventInteger(evt, "id");
  if (id && m_jobController->hasTransferConflictJob(int(*id))) {
    // The event is copied because it may wait in the queue after the caller's reference has ended.
    m_evtLoop.pushEvent(std::make_unique<FileDialogEvent>(std::make_shared<const Json>(evt), *this, m_life));
    return;
  }
  qCDebug(lcFileModel).noquote() << "Ignore stale override confirm event:" << json_text::dump(evt);
  skipUnaskedQuestion(m_app, *m_jobController, sessionId(), evt);
}

// The answer has three values: true overwrites, false cancels the whole batch, and none skips the
// file. None with skip unset means the user has not been asked yet.
QCoro::Task<void> FileModel::overrideFileConfirm(std::shared_ptr<const Json> evt, std::optional<bool> answer, bool skip) {
  const std::weak_ptr<char> life = m_life;
  const int id = int(fileEventInteger(*evt, "id").value_or(0));
  if (id == 0 || !m_jobController->hasTransferConflictJob(id)) {
    qCDebug(lcFileModel).noquote() << "Ignore override confirm for inactive job:" << json_text::dump(*evt);
    skipUnaskedQuestion(m_app, *m_jobController, sessionId(), *evt);
    co_return;
  }
  if (!answer && !skip) {
    answer = co_await showFileConfirmDialog(translate(m_app, QStringLiteral("Overwrite")), eventText(*evt, "read_path"),
                                            true, eventText(*evt, "is_identical") == QLatin1String("true"));
    fileModelStillThere(life);
  }
  // Checked again because the job may have ended or been cancelled while the dialog was open.
  if (!m_jobController->hasTransferConflictJob(id)) {
    qCDebug(lcFileModel).noquote() << "Ignore override confirm result for inactive job:" << json_text::dump(*evt);
    skipUnaskedQuestion(m_app, *m_jobController, sessionId(), *evt);
    co_return;
  }
  // An empty answer is not equal to false, so a skip or a dismissed dialog takes the else branch
  // and sends needOverride as false.
  if (answer == false) {
    co_await m_jobController->cancelTransferConflictBatch(id);
    fileModelStillThere(life);
  } else {
    const bool needOverride = answer == true;
    if (rememberChoice) {
      m_jobController->rememberTransferConflictBatch(id, answer);
      // A remembered skip has an empty answer, which alone would look like "not asked". This flag
      // keeps the dialog from opening for the next file.
      m_evtLoop.skip = !needOverride;
    }
    const int fileNum = int(fileEventInteger(*evt, "file_num").value_or(0));
    co_await m_app.platformFFI().ffiBind().sessionSetConfirmOverrideFile(
        sessionId(), id, fileNum, needOverride, rememberChoice, eventText(*evt, "is_upload") == QLatin1String("true"));
    fileModelStillThere(life);
  }
  if (rememberChoice) m_evtLoop.overrideConfirm = answer;
}

QCoro::Task<std::optional<bool>> FileModel::showFileConfirmDialog(QString title, QString content, bool showCheckbox,
                                                                  bool identical) {
  // Clears the tick left by an earlier question. A question answered without a dialog does not
  // come through here, so it keeps the remembered choice.
  rememberChoice = false;
  OverlayDialogManager* manager = dialogManager();
  // With no way to ask, the empty result makes the caller skip the file rather than overwrite it.
  if (!manager) co_return std::nullopt;
  FileTransferDialogs* dialogs = m_app.container().tryFind<FileTransferDialogs>();
  if (!dialogs || !dialogs->fileConfirm) {
    qCDebug(lcFileModel) << "no overwrite dialog";
    co_return std::nullopt;
  }
  const std::weak_ptr<char> life = m_life;
  // The dialog may report a change after the model is gone, so the callback checks the life token
  // before writing through this.
  co_return co_await dialogs->fileConfirm(*manager, title, content, showCheckbox, identical, [this, life](bool remember) {
    if (!life.expired()) rememberChoice = remember;
  });
}

QCoro::Task<void> FileModel::close() {
  const std::weak_ptr<char> life = m_life;
  m_evtLoop.close();
  if (OverlayDialogManager* manager = dialogManager(); manager && m_session) dismissAllDialogs(*m_session, *manager);
  co_await m_local->close();
  fileModelStillThere(life);
  co_await m_remote->close();
}

// ---- The queue of questions

FileDialogEvent::FileDialogEvent(std::shared_ptr<const Json> data, FileModel& model, std::weak_ptr<char> modelLife)
    : BaseEvent(FileDialogType::overwrite, std::move(data)), modelLife(std::move(modelLife)), model(&model) {}

std::function<QCoro::Task<void>(const std::shared_ptr<const Json>&)> FileDialogEvent::findCallback(const FileDialogType&) {
  return coroutineWith([](FileDialogEvent* self, const std::shared_ptr<const Json>& data) -> QCoro::Task<void> {
    // The model is a raw pointer, valid while its life token is. The answer and skip passed on are
    // those onPreConsume stored in the event, so it must run first.
    if (self->modelLife.expired()) co_return;
    co_await self->model->overrideFileConfirm(data, self->overrideConfirm, self->skip);
  }, this);
}

QCoro::Task<void> FileDialogEventLoop::onPreConsume(FileDialogEvent& event) {
  FileModel* model = event.modelLife.expired() ? nullptr : event.model;
  const std::optional<int64_t> id = fileEventInteger(*event.data, "id");
  std::optional<int> batch;
  if (model && id) batch = model->jobController().transferConflictBatchId(int(*id));
  // Two empty optionals compare equal, so the batch must be tested first; otherwise a job without
  // a batch would count as remembered when nothing is.
  const bool remembered = model && batch && batch == model->jobController().rememberedBatchId();
  // Say batch 1 was answered "skip all". A question from batch 2 differs and is not remembered, so
  // the state is cleared and the user is asked. A later one from batch 1 is remembered, and its
  // skip is loaded again below.
  if (batch != batchId && !remembered) {
    overrideConfirm.reset();
    skip = false;
  }
  batchId = batch;
  if (remembered) {
    overrideConfirm = model->jobController().transferConflictRememberOverrideConfirm(batch);
    skip = !overrideConfirm.has_value();
  }
  event.overrideConfirm = overrideConfirm;
  event.skip = skip;
  const auto optionalText = [](const auto& value) { return value ? QVariant(*value).toString() : QStringLiteral("null"); };
  qCDebug(lcFileModel).noquote() << QStringLiteral("FileDialogEventLoop: consuming<jobId: %1 batchId: %2 overrideConfirm: %3, skip: %4>")
                                        .arg(eventText(*event.data, "id"), optionalText(batchId), optionalText(overrideConfirm),
                                             skip ? QStringLiteral("true") : QStringLiteral("false"));
  // Nothing here waits; this statement is what makes the function a coroutine.
  co_return;
}

QCoro::Task<void> FileDialogEventLoop::onEventsClear() {
  // This drops the loop's own copy. The answer held by the job controller stays, so a later
  // question of the same batch can still pick it up.
  batchId.reset();
  overrideConfirm.reset();
  skip = false;
  co_return;
}
