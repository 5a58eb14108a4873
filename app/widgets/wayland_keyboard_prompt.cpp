/*
 * Asks for consent before typed input goes to a Wayland peer and remembers the answer. Showing the
 * warning turns the input model's flag off and starts waylandShowPrompt detached; its OK starts
 * waylandEnableAndContinue, which runs the caller's continuation and, once that succeeds, turns
 * the flag on, stores the choice if asked, suppresses further prompts for the session and closes
 * the dialog. The coroutines and buttons share one WaylandPromptState, whose `busy` and `closed`
 * keep a consent from running twice. resetWaylandKeyboardChoice takes back both the stored and the
 * in-memory consent.
 */
#include "widgets/wayland_keyboard_prompt.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "common/shell_utils.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
#include "widgets/msgbox.h"
#include "generated_bridge/stack_trace.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "models/session_ui.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <set>

Q_LOGGING_CATEGORY(lcWaylandPrompt, "brisen.session.wayland_keyboard")

namespace {

constexpr const char* kWaylandKeyboardOption = "allow-wayland-keyboard";
constexpr const char* kWaylandKeyboardIssueUrl = "https://brisendesk.org/docs/wayland-keyboard-input";

// The sessions of this window that are not to be asked again; in memory only.
struct WaylandPromptSuppression {
  std::set<QString> sessions;
};

// The set is made on first use and registered in the window's container, so later calls reach the
// same one and it needs no setup elsewhere.
WaylandPromptSuppression& waylandSuppression(AppContext& app) {
  DependencyContainer& container = app.container();
  if (!container.isRegistered<WaylandPromptSuppression>()) container.put(std::make_shared<WaylandPromptSuppression>());
  return container.find<WaylandPromptSuppression>();
}

// One open prompt, shared by its buttons and its rebuilds.
struct WaylandPromptState {
  // Kept here and not in the check box, since a rebuild makes a new check box and fills it from
  // this value.
  bool remember = false;
  bool busy = false; // the consent is being applied
  bool closed = false; // the dialog is gone or going
  // Both callbacks are replaced each time the builder runs.
  DialogSetState setState;
  DialogClose<bool> close;
  // Guarded pointers, because a widget of an earlier build may be deleted while the list still
  // names it.
  QList<QPointer<QWidget>> controls; // disabled while busy

  // Rebuilds after the change, unless the dialog is gone.
  void safeSetState(const std::function<void()>& f) {
    // Once closed, `f` is not run at all, so a change that must happen regardless can't be left to
    // it.
    if (closed) return;
    try {
      // The change runs first, so the controls follow the new value of `busy`.
      if (setState) setState([this, f] {
        if (f) f();
        for (const QPointer<QWidget>& w : controls)
          if (w) w->setEnabled(!busy);
      });
    } catch (const std::exception& e) {
      qCDebug(lcWaylandPrompt).noquote() << "Ignore setState after dialog disposal: " << e.what();
    }
  }
  void doClose() {
    if (closed) return;
    // Set before the callback, so a call that comes back here during closing ends at the check
    // above.
    closed = true;
    // The dialog yields no value: the consent's effects are applied by the coroutine, not by
    // whoever awaits the dialog.
    if (close) close(std::nullopt);
  }
};

void waylandToast(FFI& ffi, const QString& key) {
  const QString text = translate(ffi.app(), key);
  if (ffi.ui().toast) ffi.ui().toast(text, kToastDefaultAlignment);
}

// Parameters are taken by value because the coroutine runs detached and outlives the click that
// started it. The continuation goes first: if it throws, neither the input flag, the peer option
// nor the suppression has changed, and the user can press OK again or cancel.
QCoro::Task<void> waylandEnableAndContinue(std::shared_ptr<WaylandPromptState> state, QPointer<FFI> ffi,
                                           QString sessionId, QString peerId,
                                           WaylandKeyboardContinuation continuation) {
  if (state->busy || state->closed) co_return;
  state->safeSetState([state] { state->busy = true; });
  try {
    // `continuation` lives in this frame until the end, which a lambda coroutine needs: it reads
    // its captures from the function object while it runs.
    auto run = continuation();
    co_await run;
  } catch (const std::exception& e) {
    qCDebug(lcWaylandPrompt).noquote() << "Failed to enable Wayland keyboard input consent: " << e.what() << "\n"
                                       << currentStackTrace();
    // Cleared directly, since safeSetState skips its change when the dialog has closed; the empty
    // call after it only refreshes the controls.
    state->busy = false;
    state->safeSetState({});
    co_return;
  }
  // The session may end during a wait, so the pointer is checked after each one; `app` is likewise
  // used again only once `ffi` is known to live.
  if (!ffi) co_return;
  ffi->inputModel().keyboardInputAllowed = true;
  AppContext* app = &ffi->app();
  // A failed write doesn't take the consent back: this session stays allowed, the dialog closes,
  // and a toast reports that the choice wasn't stored.
  bool persistFailed = false;
  if (state->remember) {
    try {
      auto write = app->platformFFI().ffiBind().mainSetPeerOption(peerId, QString::fromLatin1(kWaylandKeyboardOption),
                                                                  QStringLiteral("Y"));
      co_await write;
    } catch (const std::exception& e) {
      qCDebug(lcWaylandPrompt).noquote() << "Failed to persist Wayland keyboard input consent: " << e.what();
      persistFailed = true;
    }
  }
  if (!ffi) co_return;
  // Done with or without "remember", so one OK covers the rest of the session.
  setWaylandKeyboardPromptSuppressedForConnection(*app, sessionId);
  state->doClose();
  if (state->remember && persistFailed) waylandToast(*ffi, QStringLiteral("Failed"));
}

QCoro::Task<void> waylandShowPrompt(QPointer<FFI> ffi, QString sessionId, QString peerId,
                                    WaylandKeyboardContinuation continuation) {
  if (!ffi) co_return;
  auto state = std::make_shared<WaylandPromptState>();
  AppContext* app = &ffi->app();
  // May run more than once for the same prompt; what has to survive a rebuild is in `state`.
  DialogBuilder<bool> builder = [state, ffi, app, sessionId, peerId, continuation](
                                    DialogSetState setState, DialogClose<bool> close, QWidget*) -> QWidget* {
    state->setState = std::move(setState);
    state->close = std::move(close);
    // Ignored while a consent is being applied, so the dialog can't be cancelled halfway through
    // it.
    auto cancel = [state] {
      if (!state->busy) state->doClose();
    };
    // Also the dialog's onSubmit, so a disabled OK button alone would not stop a second submit;
    // this check does.
    auto ok = [state, ffi, sessionId, peerId, continuation] {
      if (state->busy || state->closed) return;
      startDetached(waylandEnableAndContinue(state, ffi, sessionId, peerId, continuation), lcWaylandPrompt(),
                    "the Wayland keyboard consent");
    };
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(msgboxContent(*app, QString(), QStringLiteral("wayland-keyboard-input-disabled-tip"),
                                    QStringLiteral("wayland-keyboard-input-consent-tip")));
    column->addSpacing(6);
    auto* why = new QPushButton(translate(*app, QStringLiteral("Why this happens")));
    why->setObjectName(QStringLiteral("waylandWhyLink"));
    why->setFlat(true);
    why->setCursor(Qt::PointingHandCursor);
    QFont font = why->font();
    font.setUnderline(true);
    why->setFont(font);
    why->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    QObject::connect(why, &QPushButton::clicked, why, [app = QPointer<AppContext>(app)] {
      if (!app) return;
      // The pointer is passed as an argument, not captured: the lambda is a temporary that dies
      // with this statement, while the coroutine's frame keeps its own copy of the argument.
      startDetached(
          [](QPointer<AppContext> a) -> QCoro::Task<void> {
            try {
              auto open = openWaylandKeyboardIssueUrl(*a);
              const bool opened = co_await open;
              if (!opened) qCDebug(lcWaylandPrompt) << "Failed to open Wayland keyboard issue URL";
            } catch (const std::exception& e) {
              qCDebug(lcWaylandPrompt).noquote() << "Failed to open Wayland keyboard issue URL: " << e.what();
            }
          }(app),
          lcWaylandPrompt(), "the Wayland keyboard explanation");
    });
    column->addWidget(why, 0, Qt::AlignLeft);
    column->addSpacing(6);
    QCheckBox* remember = dialog_parts::checkboxRow(
        translate(*app, QStringLiteral("remember-wayland-keyboard-choice-tip")), state->remember,
        [state](bool on) { state->safeSetState([state, on] { state->remember = on; }); });
    remember->setObjectName(QStringLiteral("waylandRemember"));
    column->addWidget(remember);
    QPushButton* cancelButton = dialog_parts::button(*app, QStringLiteral("Cancel"), cancel, true);
    cancelButton->setObjectName(QStringLiteral("waylandCancel"));
    QPushButton* okButton = dialog_parts::button(*app, QStringLiteral("OK"), ok);
    okButton->setObjectName(QStringLiteral("waylandOk"));
    state->controls = {why, remember, cancelButton, okButton};
    return new CustomAlertDialog(*app, {.title = nullptr,
                                        .content = content,
                                        .actions = QList<QWidget*>{cancelButton, okButton},
                                        .contentMaxWidth = 500,
                                        .onSubmit = ok,
                                        .onCancel = cancel});
  };
  DialogShowOptions options;
  // Neither a click beside the dialog nor going back dismisses it, so the user has to answer.
  options.clickMaskDismiss = false;
  options.backDismiss = false;
  try {
    auto shown = ffi->dialogManager().show<bool>(std::move(builder), options);
    co_await shown;
  } catch (...) {
    state->closed = true;
    throw;
  }
  // The dialog can also end without doClose; marking it here, as in the handler above, stops a
  // consent still running from rebuilding or closing it.
  state->closed = true;
}

} // namespace

// Suppressions are compared as text, so adding, testing and clearing must all use this form; an id
// with braces would not match.
QString waylandSessionText(const QUuid& sessionId) { return sessionId.toString(QUuid::WithoutBraces); }

bool isWaylandKeyboardPromptSuppressedForConnection(AppContext& app, const QString& sessionId) {
  return waylandSuppression(app).sessions.count(sessionId) > 0;
}

void setWaylandKeyboardPromptSuppressedForConnection(AppContext& app, const QString& sessionId) {
  waylandSuppression(app).sessions.insert(sessionId);
}

void clearWaylandKeyboardPromptSuppressedForConnection(AppContext& app, const QString& sessionId) {
  // Erasing an id that isn't in the set does nothing, so the reset needn't check first.
  waylandSuppression(app).sessions.erase(sessionId);
}

bool shouldShowWaylandKeyboardPrompt(AppContext& app, bool persistedConsent, const QString& sessionId,
                                     bool waylandPeer) {
  // The session is looked up last, only for a Wayland peer without stored consent.
  return waylandPeer && !persistedConsent && !isWaylandKeyboardPromptSuppressedForConnection(app, sessionId);
}

void showWaylandKeyboardInputWarningDialog(const QString& sessionId, FFI& ffi, const QString& peerId,
                                           WaylandKeyboardContinuation continuation) {
  // Turned off before the prompt opens, and cancelling leaves it off; only a completed consent
  // turns it on.
  ffi.inputModel().keyboardInputAllowed = false;
  startDetached(waylandShowPrompt(QPointer<FFI>(&ffi), sessionId, peerId, std::move(continuation)), lcWaylandPrompt(),
                "the Wayland keyboard prompt");
}

QCoro::Task<bool> openWaylandKeyboardIssueUrl(AppContext&) {
  co_return QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWaylandKeyboardIssueUrl)));
}

QCoro::Task<void> resetWaylandKeyboardChoice(FFI& ffi, const QString& peerId) {
  QPointer<FFI> weak(&ffi);
  QPointer<AppContext> app(&ffi.app());
  // Taken before the wait, since the session object may be gone when the suppression is cleared.
  const QString sessionId = waylandSessionText(ffi.sessionId);
  bool ok = true;
  try {
    const QString key = QString::fromLatin1(kWaylandKeyboardOption);
    auto write = app->platformFFI().ffiBind().mainSetPeerOption(peerId, key, app->buildFlags().bool2option(key, false));
    co_await write;
  } catch (const std::exception& e) {
    ok = false;
    // An exception escaping from the logging would skip the clearing below.
    try {
      qCDebug(lcWaylandPrompt).noquote() << "Failed to clear persisted Wayland keyboard permission: " << e.what();
    } catch (...) {
    }
  }
  // Checked apart from the session object, because the suppression lives in the window's container
  // and is cleared even when the session has gone or the write failed.
  if (app) clearWaylandKeyboardPromptSuppressedForConnection(*app, sessionId);
  if (!weak) co_return;
  weak->inputModel().keyboardInputAllowed = false;
  waylandToast(*weak, ok ? QStringLiteral("Successful") : QStringLiteral("Failed"));
}

bool offerWaylandKeyboardChoiceReset(FFI& ffi, const QString& peerId) {
  const PeerInfo& pi = ffi.ffiModel().peerInfo();
  if (pi.platform != QLatin1String("Linux") || !pi.isWayland()) return false;
  // Either memory is enough: after OK without "remember" the option is unset, but the session is
  // suppressed, so the reset is offered.
  return mainGetPeerBoolOptionSync(ffi.app(), peerId, QString::fromLatin1(kWaylandKeyboardOption)) ||
         isWaylandKeyboardPromptSuppressedForConnection(ffi.app(), waylandSessionText(ffi.sessionId));
}
