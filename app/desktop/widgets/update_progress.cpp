/*
 * Carries an update from checking its URL to asking the core to install it. handleUpdate races the
 * core's verification against the closing of a waiting dialog, then opens the download dialog,
 * whose body UpdateProgress starts the core's downloader and polls it. A whole download leads to a
 * message box whose submit runs runUpdateMe; a failed one leads to an error dialog whose Retry
 * starts handleUpdate again. The Cancel button and the body meet in UpdateProgress::Shared. The
 * session, the window and the dialogs may go during a wait, so the coroutines hold QPointers and
 * test them before going on.
 */
#include "desktop/widgets/update_progress.h"

#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "common/url_launcher.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_manager.h"
#include "widgets/msgbox.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "foundation/coroutine_with.h"
#include "foundation/json_text.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/session_clock.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <nlohmann/json.hpp>

Q_LOGGING_CATEGORY(lcUpdate, "brisen.update")

namespace {

using Json = nlohmann::ordered_json;

// The same text is the key of the request that starts the download and the name its answering
// event is registered under.
const QString kDownloadEvent = QStringLiteral("download-new-version");
const QString kUpdateMeEvent = QStringLiteral("update-me");
constexpr int kCancelPolls = 10;
constexpr std::chrono::milliseconds kCancelPollInterval{300};
constexpr int kUpdateSubmitSeconds = 5;

// UpdateProgress keeps the returned pointer for as long as it lives, since both of its timers are
// made by this clock.
std::shared_ptr<SessionClock> flowClock(const UpdateFlowOptions& options) {
  return options.clock ? options.clock : std::make_shared<QtSessionClock>();
}

// A caller's openUrl replaces the launcher entirely; a failed launch is only logged, so the user
// sees no message.
void openFlowUrl(AppContext& app, const UpdateFlowOptions& options, const QUrl& url) {
  if (options.openUrl) options.openUrl(url);
  else if (!launchUrl(app, url)) qCDebug(lcUpdate) << "could not open the update URL";
}

// The first of two tasks to end; the other one's end is ignored.
class VerificationRace : public QObject {
  Q_OBJECT
public:
  bool settled = false;
  std::optional<QString> value;
  std::exception_ptr error;

  // The results are stored before done() is emitted, because the waiter reads value and error as
  // soon as it resumes. A second call returns at once and cannot overwrite the winner's result.
  void settle(std::optional<QString> answer, std::exception_ptr failure) {
    if (settled) return;
    settled = true;
    value = std::move(answer);
    error = failure;
    emit done();
  }

signals:
  void done();
};

// The task that loses may end long after the race was deleted, hence the QPointer. A failure is
// carried as an exception_ptr so that waitForUpdateVerification can throw it again in its own
// caller.
QCoro::Task<void> followVerification(QCoro::Task<QString> task, QPointer<VerificationRace> race) {
  std::optional<QString> answer;
  std::exception_ptr failure;
  try {
    answer = co_await task;
  } catch (...) {
    failure = std::current_exception();
  }
  if (race) race->settle(answer, failure);
}

// A closed dialog settles with neither a value nor an error, which is how handleUpdate tells it
// from an answer. A dialog task that throws counts as closed as well.
QCoro::Task<void> followDialogClosed(QCoro::Task<void> task, QPointer<VerificationRace> race) {
  try {
    co_await task;
  } catch (...) {
  }
  if (race) race->settle(std::nullopt, nullptr);
}

QString errorTextOf(const std::exception& e) {
  if (const auto* call = dynamic_cast<const CoreCallError*>(&e)) return call->message();
  return QString::fromUtf8(e.what());
}

// The dialogs are dismissed first, so the error takes the place of the verification or download
// dialog instead of stacking on it.
void showUpdateError(AppContext& app, FFI& session, const QString& updateUrl, const QString& message) {
  qCWarning(lcUpdate).noquote() << "Update error:" << message;
  OverlayDialogManager& manager = session.dialogManager();
  manager.dismissAll();
  msgBox(app, session.sessionId, QStringLiteral("custom-nocancel-nook-hasclose"), QStringLiteral("Error"), message,
         updateUrl, manager);
}

// Completes when the verification dialog is closed, for whatever reason.
QCoro::Task<void> showVerifyingUpdate(AppContext& app, OverlayDialogManager& manager) {
  manager.dismissAll();
  DialogBuilder<bool> builder = [&app](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto* title = new QLabel(translate(app, QStringLiteral("Preparing for installation ...")));
    title->setFont(sized(title->font(), 21));
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("verifyingProgress"));
    // An empty range puts QProgressBar in its busy state: the verification reports no progress to
    // show.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    auto* closeButton = dialogButton(app, QStringLiteral("Close"), [close] { close(std::nullopt); }, {.isOutline = true});
    closeButton->setObjectName(QStringLiteral("closeButton"));
    auto* frame = new CustomAlertDialog(
        app, {.title = title, .content = bar, .actions = QList<QWidget*>{closeButton}, .onCancel = [close] { close(std::nullopt); }});
    frame->setObjectName(QStringLiteral("verifyingUpdate"));
    return frame;
  };
  // A failure of the dialog ends this task normally, so the race sees it as a closed dialog. The
  // tag is what handleUpdate later looks up to learn whether the dialog is still there.
  try {
    co_await manager.show<bool>(std::move(builder), {.tag = QString::fromLatin1(kVerifyingUpdateTag)});
  } catch (const std::exception& e) {
    qCDebug(lcUpdate) << "the verification dialog ended:" << e.what();
  }
}

// A host is required besides the scheme, so a file URL or an http URL without a host is turned
// down. QUrl lowercases the scheme, so "HTTPS" passes too.
bool isWebUrl(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// `app` must be alive on entry, which the message box's submit checks just before the call. An
// error can come back in two ways, as an event or as a failed request, and both paths remove the
// handler and show the same error box. verifiedUrl is what the core gets; updateUrl only goes into
// that box.
QCoro::Task<void> runUpdateMe(QPointer<AppContext> app, QPointer<FFI> session, QString updateUrl, QString verifiedUrl) {
  qCInfo(lcUpdate) << "Downloaded, update to new version now";
  app->platformFFI().registerEventHandler(
      kUpdateMeEvent, kUpdateMeEvent,
      coroutineWith([](auto app, auto session, auto updateUrl, const Json& event) -> QCoro::Task<void> {
        if (!app) co_return;
        // The first event removes the handler, whatever it says. The handler does so while it
        // runs, which works because app, session and updateUrl are copies in this coroutine's own
        // frame.
        app->platformFFI().unregisterEventHandler(kUpdateMeEvent, kUpdateMeEvent);
        const auto error = event.find("error");
        if (session && event.is_object() && error != event.end() && error->is_string())
          showUpdateError(*app, *session, updateUrl, QString::fromStdString(error->get<std::string>()));
        co_return;
      }, app, session, updateUrl),
      true);
  QString failure;
  try {
    co_await core(*app).mainSetCommon(QStringLiteral("update-me"), verifiedUrl);
  } catch (const std::exception& e) {
    failure = errorTextOf(e);
  }
  // After an accepted request the handler stays registered, since an error may still arrive as an
  // event.
  if (failure.isEmpty() || !app) co_return;
  app->platformFFI().unregisterEventHandler(kUpdateMeEvent, kUpdateMeEvent);
  if (session) showUpdateError(*app, *session, updateUrl, failure);
}

// The download dialog's Cancel: the poll stops, the core is told, and the dialog waits (ten times
// 300 ms at most) for the downloader to be gone before it closes.
QCoro::Task<void> cancelDownload(QPointer<AppContext> app, std::shared_ptr<UpdateProgress::Shared> shared,
                                 DialogClose<bool> close);

} // namespace

struct UpdateProgress::Shared {
  QString downloaderId; // empty until the core named its downloader
  // Starts as a function that does nothing, so Cancel can call it without a test; the body puts
  // its own in.
  std::function<void()> cancelHook = [] {};
  // Read by the download event's handler and by end(): once set, a downloader that gets its name
  // afterwards is cancelled instead of polled.
  bool cancelled = false;
  bool cancelling = false; // Cancel was pressed: a second press does nothing
  // The body's timer for the wait after Cancel: it goes with the dialog, which ends that wait (the
  // window may end meanwhile, and a clock of the caller's may never tick again).
  SessionTimer* cancelTimer = nullptr;
};

namespace {

QCoro::Task<void> cancelDownload(QPointer<AppContext> app, std::shared_ptr<UpdateProgress::Shared> shared,
                                 DialogClose<bool> close) {
  if (shared->cancelling) co_return;
  shared->cancelling = true;
  // The poll stops and `cancelled` is set before the first co_await, so an event that arrives
  // during the wait already finds the download cancelled.
  shared->cancelHook();
  shared->cancelled = true;
  // May still be empty when Cancel came before the core named its downloader; the event handler
  // then sends the cancel request for the real id.
  const QString id = shared->downloaderId;
  try {
    co_await core(*app).mainSetCommon(QStringLiteral("cancel-downloader"), id);
    for (int i = 0; i < kCancelPolls; ++i) {
      // Read anew in each round, because the body's destructor sets it to null. A missing timer, a
      // sleep that returns false or a lost app ends the wait without calling close().
      SessionTimer* timer = shared->cancelTimer;
      if (!timer || !co_await timer->sleep(kCancelPollInterval) || !app) co_return;
      const QString answer = co_await core(*app).mainGetCommon(QStringLiteral("download-data-") + id);
      if (!app) co_return;
      // This one answer ends the wait early; after any other the loop goes on, so the sleeps add
      // up to 10 x 300 ms = 3 s at most.
      if (answer == QLatin1String("error:Downloader not found")) break;
    }
  } catch (const std::exception& e) {
    qCDebug(lcUpdate) << "cancelling the download:" << e.what();
  }
  // Reached when the downloader is gone, when the rounds are used up and when a request failed, so
  // a core error does not keep the dialog open.
  if (app) close(false);
}

} // namespace

// User name and password are cut as well. An invalid URL is replaced by a fixed text instead of
// being logged raw, as its parts cannot be told apart.
QString updateUrlForLog(const QString& url) {
  const QUrl parsed(url);
  if (!parsed.isValid()) return QStringLiteral("<an invalid URL>");
  return parsed.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

QCoro::Task<std::optional<QString>> waitForUpdateVerification(QCoro::Task<QString> verification,
                                                               QCoro::Task<void> dialogClosed) {
  // Has no parent: this coroutine owns the race, and the two followers only watch it through
  // QPointers.
  auto* race = new VerificationRace;
  const QPointer<VerificationRace> raceRef(race);
  startDetached(followVerification(std::move(verification), raceRef), lcUpdate(), "verifying the update URL");
  startDetached(followDialogClosed(std::move(dialogClosed), raceRef), lcUpdate(), "waiting for the verification dialog");
  // Either task may already have ended, in which case done() was emitted before anyone listened
  // and waiting for it would never finish.
  if (!race->settled) co_await qCoro(race, &VerificationRace::done);
  const std::optional<QString> value = race->value;
  const std::exception_ptr error = race->error;
  // Deleted later and not at once, because this coroutine may have been resumed from inside the
  // race's own done() signal.
  race->deleteLater();
  if (error) std::rethrow_exception(error);
  co_return value;
}

// The two references may be used only up to the first co_await; after it, context and sessionRef
// stand in for them.
QCoro::Task<void> handleUpdate(AppContext& app, FFI& session, QString updateUrl, UpdateFlowOptions options) {
  const QPointer<AppContext> context(&app);
  const QPointer<FFI> sessionRef(&session);
  // QCoro tasks start running when called, so the dialog is requested before the verification is.
  QCoro::Task<void> dialogClosed = showVerifyingUpdate(app, session.dialogManager());
  std::optional<QString> answer;
  QString failure;
  bool failed = false;
  try {
    answer = co_await waitForUpdateVerification(core(app).mainGetCommon(QStringLiteral("verified-download-url-") + updateUrl),
                                                std::move(dialogClosed));
  } catch (const std::exception& e) {
    failed = true;
    failure = errorTextOf(e);
  }
  if (!context || !sessionRef) co_return;
  // Closed before the core answered: the user gave up; a late answer changes nothing. The dialog's
  // end reaches the race a turn later, so an answer in between must find it gone too.
  if ((!failed && !answer) || !sessionRef->dialogManager().existing(QString::fromLatin1(kVerifyingUpdateTag))) co_return;
  if (failed) {
    showUpdateError(*context, *sessionRef, updateUrl, failure);
    co_return;
  }
  // The core reports a refusal in the answer itself: "error:no file" is shown as "no file", the
  // six characters of the prefix being cut. Without that prefix the answer is the verified URL.
  if (answer->startsWith(QLatin1String("error:"))) {
    showUpdateError(*context, *sessionRef, updateUrl, answer->mid(6));
    co_return;
  }
  const QString verifiedUrl = *answer;
  auto shared = std::make_shared<UpdateProgress::Shared>();
  OverlayDialogManager& manager = sessionRef->dialogManager();
  // This closes the verification dialog too; the race is settled by then, so that close is
  // ignored.
  manager.dismissAll();
  // The builder fills this holder when it makes the body, and the detached task below reads it
  // after the dialog ended. The inner QPointer is null if the widget is already destroyed.
  auto body = std::make_shared<QPointer<UpdateProgress>>();
  DialogBuilder<bool> builder = [context, sessionRef, updateUrl, verifiedUrl, shared, body, options](
                                    DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    AppContext& app = *context;
    auto* title = new QLabel(translate(app, QStringLiteral("Downloading {") + appName(app) + QStringLiteral("}")));
    title->setFont(sized(title->font(), 21));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 12, 8, 0);
    auto* progress = new UpdateProgress(app, *sessionRef, updateUrl, verifiedUrl, shared, options);
    *body = progress;
    column->addWidget(progress);
    // The button does not close the dialog itself: cancelDownload does that after its wait.
    auto* cancel = dialogButton(
        app, QStringLiteral("Cancel"),
        [context, shared, close] { startDetached(cancelDownload(context, shared, close), lcUpdate(), "cancelling the download"); },
        {.isOutline = true});
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Esc does nothing: only Cancel stops the download.
    auto* frame = new CustomAlertDialog(
        app, {.title = title, .content = content, .actions = QList<QWidget*>{cancel}, .onCancel = [] {}});
    frame->setObjectName(QStringLiteral("downloadDialog"));
    return frame;
  };
  // Detached so that handleUpdate returns while the dialog is open. The lambda is a temporary that
  // dies with this statement, so it captures nothing and takes what it needs as parameters. end()
  // runs however the dialog's task finishes, even by an exception.
  startDetached(
      [](QCoro::Task<std::optional<bool>> shown, std::shared_ptr<QPointer<UpdateProgress>> body) -> QCoro::Task<void> {
        try {
          co_await shown;
        } catch (...) {
        }
        if (*body) (*body)->end();
      }(manager.show<bool>(std::move(builder)), body),
      lcUpdate(), "showing the download");
}

// ---- the download dialog's body

UpdateProgress::UpdateProgress(AppContext& app, FFI& session, QString updateUrl, QString verifiedUrl,
                               std::shared_ptr<Shared> shared, UpdateFlowOptions options, QWidget* parent)
    : QWidget(parent), m_app(app), m_session(session), m_updateUrl(std::move(updateUrl)), m_verifiedUrl(std::move(verifiedUrl)),
      m_shared(std::move(shared)), m_options(std::move(options)), m_clock(flowClock(m_options)),
      m_pollTimer(m_clock->makeTimer()),
      m_cancelTimer(m_clock->makeTimer()) {
  // A borrowed pointer: the body owns the timer, and its destructor takes the pointer back.
  m_shared->cancelTimer = m_cancelTimer.get();
  setObjectName(QStringLiteral("updateProgress"));
  setFixedHeight(20);
  setMinimumWidth(300);
  // Shared can outlive the widget through the Cancel button's copy, so the hook checks that the
  // body still exists.
  m_shared->cancelHook = [self = QPointer<UpdateProgress>(this)] {
    if (self) self->cancelQueryTimer();
  };
  const QPointer<AppContext> context(&app);
  // Registered before the request at the end of the constructor, so that a quick answer is not
  // missed. An event with a string id names the downloader and starts the poll; while the download
  // is wanted, any other event counts as a failure.
  app.platformFFI().registerEventHandler(
      kDownloadEvent, kDownloadEvent,
      coroutineWith([](auto self, auto shared, auto context, const Json& event) -> QCoro::Task<void> {
        if (!context) co_return;
        const bool isObject = event.is_object();
        const auto id = isObject ? event.find("id") : event.end();
        const bool hasId = isObject && id != event.end() && id->is_string();
        if (shared->cancelled || !self || self->m_ended) {
          // Named after Cancel: that downloader is stopped too, and nothing else happens. Once it is
          // named the handler has no work left, even while the closed dialog waits for its deletion.
          if (hasId)
            startDetached(core(*context).mainSetCommon(QStringLiteral("cancel-downloader"), QString::fromStdString(id->get<std::string>())),
                          lcUpdate(), "cancelling a downloader named late");
          // An event without an id keeps the handler while a cancelled body is still up, since the
          // event that names the downloader may yet come.
          if (hasId || !self || self->m_ended) context->platformFFI().unregisterEventHandler(kDownloadEvent, kDownloadEvent);
          co_return;
        }
        if (hasId) {
          self->handleDownloadNewVersion(QString::fromStdString(id->get<std::string>()), QString());
          co_return;
        }
        const auto error = isObject ? event.find("error") : event.end();
        // An event without an error string is shown as its whole JSON text, so {"code":5} still
        // leaves something to read in the log.
        const QString text = isObject && error != event.end() && error->is_string() ? QString::fromStdString(error->get<std::string>())
                                                                                   : json_text::dump(event);
        self->handleDownloadNewVersion(QString(), text);
      }, QPointer<UpdateProgress>(this), m_shared, context),
      true);
  startDetached(core(app).mainSetCommon(kDownloadEvent, m_verifiedUrl), lcUpdate(), "starting the download");
}

UpdateProgress::~UpdateProgress() {
  end();
  // cancelDownload may still hold Shared while it waits; null keeps it from using a timer that is
  // destroyed with this body.
  m_shared->cancelTimer = nullptr;
}

// Runs when the dialog's task ends and again from the destructor; m_ended makes the second call do
// nothing and tells a late download event that this body is finished.
void UpdateProgress::end() {
  if (m_ended) return;
  m_ended = true;
  cancelQueryTimer();
  PlatformFFI& ffi = m_app.platformFFI();
  // Cancelled before the core named its downloader: the handler stays to stop that one too.
  if (!(m_shared->cancelled && m_shared->downloaderId.isEmpty())) ffi.unregisterEventHandler(kDownloadEvent, kDownloadEvent);
  // "update-me" is not this body's: the update box registers it once it is submitted, which may
  // come before this end runs (a quick OK), and it unregisters it itself.
}

bool UpdateProgress::polling() const { return m_pollOn; }

// An unknown total gives 0, and a total of 0 gives 1 without dividing. Otherwise 50 of 200 bytes
// gives 0.25, and a count above the total is held at 1.
double UpdateProgress::progress() const {
  if (!m_totalSize) return 0;
  if (*m_totalSize == 0) return 1;
  return std::clamp(double(m_downloaded) / double(*m_totalSize), 0.0, 1.0);
}

// A non-empty id wins and the error is then ignored. The first query follows one poll interval
// later, not at once.
void UpdateProgress::handleDownloadNewVersion(const QString& id, const QString& error) {
  if (!id.isEmpty()) {
    m_shared->downloaderId = id;
    schedulePoll();
    return;
  }
  onError(error);
}

// Each round starts the timer again only after its answer was handled, so rounds never overlap.
// updateDownloadData may have switched m_pollOn off by then, on an error or a whole download, and
// the chain ends there.
void UpdateProgress::schedulePoll() {
  m_pollOn = true;
  m_pollTimer->start(kPollInterval, [this] {
    updateDownloadData();
    if (m_pollOn) schedulePoll();
  });
}

// Both steps are needed: during the poll's own callback the timer has already fired, and only the
// flag keeps schedulePoll from being called again.
void UpdateProgress::cancelQueryTimer() {
  m_pollOn = false;
  m_pollTimer->stop();
}

// One poll round, with a call that blocks until the core answers. An error can come from the call
// failing, from an "error:" answer or from the JSON's "error" member, and all of them end in
// onError.
void UpdateProgress::updateDownloadData() {
  QString answer;
  QString errorText;
  try {
    answer = core(m_app).mainGetCommonSync(QStringLiteral("download-data-") + m_shared->downloaderId);
  } catch (const CoreCallError& e) {
    errorText = e.message();
  }
  if (errorText.isEmpty() && answer.startsWith(QLatin1String("error:"))) {
    errorText = answer.mid(6);
  } else if (errorText.isEmpty()) {
    QString bad;
    const Json data = json_text::parseOrDiscarded(answer);
    if (data.is_discarded() || !data.is_object()) {
      bad = QStringLiteral("not a JSON object");
    } else {
      // The fields are merged into the members, so one that is absent keeps its value from an
      // earlier round.
      for (const auto& [key, value] : data.items()) {
        if (key == "total_size") {
          // A total_size of another type, null for one, is passed over without counting as a bad
          // answer; the bar stays empty until a total is known.
          if (value.is_number_integer()) m_totalSize = value.get<qint64>();
        } else if (key == "downloaded_size") {
          if (value.is_number_integer()) m_downloaded = value.get<qint64>();
          else bad = QStringLiteral("downloaded_size is not an integer");
        } else if (key == "finished") {
          if (value.is_boolean()) m_finished = value.get<bool>();
          else bad = QStringLiteral("finished is not a boolean");
        } else if (key == "error" && !value.is_null()) {
          errorText = value.is_string() ? QString::fromStdString(value.get<std::string>()) : json_text::dump(value);
        }
      }
    }
    if (!bad.isEmpty()) {
      // A few stray answers are forgiven; the count runs over the whole download.
      ++m_badAnswers;
      qCWarning(lcUpdate).noquote() << "Failed to get download data" << updateUrlForLog(m_verifiedUrl) + QStringLiteral(", error")
                                    << bad;
      // With a limit of 3, the fourth bad answer becomes the error; up to the third the poll just
      // goes on. An answer with two bad fields counts once.
      if (m_badAnswers > kMaxBadAnswers) errorText = bad;
    }
  }
  if (!errorText.isEmpty()) {
    onError(errorText);
    return;
  }
  // All three conditions must hold: "finished" with 199 of 200 bytes, or with no total yet, keeps
  // the poll going.
  if (m_finished && m_totalSize && m_downloaded >= *m_totalSize) {
    // The poll stops before the downloader is removed, so no later round asks for one the core has
    // forgotten.
    cancelQueryTimer();
    startDetached(core(m_app).mainSetCommon(QStringLiteral("remove-downloader"), m_shared->downloaderId), lcUpdate(),
                  "forgetting the finished downloader");
    // An empty file passes the test above as 0 >= 0, so it is sorted out here and never offered
    // for installation.
    if (*m_totalSize != 0) {
      update();
      updateMsgBox();
    } else {
      onError(QStringLiteral("The download file size is 0."));
    }
    return;
  }
  update();
}

// The error text goes only to the log; the dialog shows a fixed tip. What the buttons need is
// copied into locals before dismissAll, which closes the dialog this body sits in.
void UpdateProgress::onError(const QString& error) {
  cancelQueryTimer();
  qCWarning(lcUpdate).noquote() << "Download new version error:" << error;
  AppContext& app = m_app;
  const QPointer<AppContext> context(&app);
  const QPointer<FFI> session(&m_session);
  const QString updateUrl = m_updateUrl;
  const UpdateFlowOptions options = m_options;
  OverlayDialogManager& manager = m_session.dialogManager();
  manager.dismissAll();
  const QString type = QStringLiteral("custom-nocancel-nook-hasclose");
  DialogBuilder<bool> builder = [context, session, updateUrl, options, type](DialogSetState, DialogClose<bool>,
                                                                              QWidget*) -> QWidget* {
    AppContext& app = *context;
    const auto dismiss = [context, session] {
      if (context && session) session->dialogManager().dismissAll();
    };
    // Opens the update URL the flow began with, not the verified download URL, for a download by
    // hand.
    auto* download = dialogButton(app, QStringLiteral("Download"), [context, updateUrl, options, dismiss] {
      if (!context) return;
      // Only a web address goes to the browser: the URL came from outside.
      const QUrl url(updateUrl);
      if (isWebUrl(url)) openFlowUrl(*context, options, url);
      else qCDebug(lcUpdate) << "not opening an update URL that is no web address";
      dismiss();
    });
    download->setObjectName(QStringLiteral("downloadButton"));
    auto* retry = dialogButton(app, QStringLiteral("Retry"), [context, session, updateUrl, options, dismiss] {
      // Dismissing comes first, so the session is tested after it. The retry repeats the whole
      // flow, verification included, with the same options.
      dismiss();
      if (context && session)
        startDetached(handleUpdate(*context, *session, updateUrl, options), lcUpdate(), "retrying the update");
    });
    retry->setObjectName(QStringLiteral("retryButton"));
    auto* close = dialogButton(app, QStringLiteral("Close"), dismiss);
    close->setObjectName(QStringLiteral("closeButton"));
    auto* frame = new CustomAlertDialog(app, {.content = msgboxContent(app, type, QStringLiteral("Error"),
                                                                       QStringLiteral("download-new-version-failed-tip")),
                                              .actions = QList<QWidget*>{download, retry, close}});
    frame->setObjectName(QStringLiteral("downloadError"));
    return frame;
  };
  startDetached(manager.show<bool>(std::move(builder), {.tag = QString::fromLatin1(kDownloadErrorTag)}), lcUpdate(),
                "showing the download error");
}

// Reached only for a whole, non-empty download. Nothing is installed here: the submit starts
// runUpdateMe.
void UpdateProgress::updateMsgBox() {
  AppContext& app = m_app;
  const QPointer<AppContext> context(&app);
  const QString name = appName(app);
  MsgBoxOptions options;
  options.submitTimeout = kUpdateSubmitSeconds;
  // The box outlives this body (showing it closes the download dialog): it keeps its own copies.
  options.onSubmit = [context, session = QPointer<FFI>(&m_session), updateUrl = m_updateUrl, verifiedUrl = m_verifiedUrl] {
    if (context) startDetached(runUpdateMe(context, session, updateUrl, verifiedUrl), lcUpdate(), "updating the program");
  };
  msgBox(app, m_session.sessionId, QStringLiteral("custom-nocancel"), QStringLiteral("{") + name + QStringLiteral("} Update"),
         QStringLiteral("{") + name + QStringLiteral("}-to-update-tip"), QString(), m_session.dialogManager(), options);
}

void UpdateProgress::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = rect();
  QPainterPath trackPath;
  trackPath.addRoundedRect(track, 5, 5);
  const ThemeData theme = MyTheme::of(m_app);
  painter.fillPath(trackPath, theme.colors.border3);
  const double value = progress();
  if (value <= 0) return;
  QPainterPath barPath;
  barPath.addRoundedRect(QRectF(track.left(), track.top(), track.width() * value, track.height()), 5, 5);
  // The bar is clipped to the track, so a very narrow one, 3 px at 1% of 300, does not stick out
  // past the track's rounded corners.
  painter.setClipPath(trackPath);
  painter.fillPath(barPath, theme.colorScheme.primary);
}

#include "update_progress.moc"
#include "moc_update_progress.cpp"
