/*
 * Builds two session dialogs: one for custom image quality and frame rate, one for trackpad speed.
 * The quality dialog reads the stored values with several awaited core calls, then sends each
 * change as it is made, and closing it sends whatever was never sent. The trackpad dialog collects
 * a text, checks it on submit and closes only once the save has succeeded. Each dialog keeps its
 * state in a shared object, because its handlers start detached coroutines that may finish after
 * the widgets or the app context are gone. App context and dialog manager are therefore tested
 * again after awaits in the quality dialog.
 */
#include "widgets/dialog_tuning.h"

#include "context/dependency_container.h"
#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "context/shared_state.h"
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_icons.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
#include "widgets/msgbox.h"
#include "widgets/setting_editors.h"
#include "widgets/toast.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/stack_trace.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>

#include <cmath>
#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcTuningDialogs, "brisen.dialogs.tuning")

namespace tuning_dialogs_impl {

// Both ends are allowed. The same two constants build the error text, so the message and the check
// cannot drift apart.
constexpr int kSpeedMin = 10;
constexpr int kSpeedMax = 1000;
// Named, not literal: GCC 12 rejects a string literal passed on inside a coroutine.
constexpr const char* kSendingQuality = "sending the custom image quality";

void showErrorToast(AppContext& app, const QString& text) {
  ToastOptions options;
  options.kind = ToastKind::error;
  showToast(app, text, options);
}

struct QualityState {
  QUuid sessionId;
  // The values the dialog opens with, sent by setCustomValues when the user has not chosen others.
  double initQuality = 50;
  double initFps = 30;
  // Tells that a quality has been handed to the core in this dialog, so the starting value is not
  // sent over it; fpsSet does the same for the frame rate.
  bool qualitySet = false;
  bool fpsSet = false;
  // Besides hiding the control, this keeps setCustomValues from sending the starting frame rate.
  bool hideFps = false;
  bool hideMoreQuality = false;
};

// Sends the given values, then the starting value of whichever setting has not been sent yet. If
// the first change is quality 80 with a starting rate of 30, it sends 80 and then 30; a second
// change to 90 sends 90 alone.
QCoro::Task<void> setCustomValues(QPointer<AppContext> appRef, std::shared_ptr<QualityState> state,
                                  std::optional<double> quality = std::nullopt, std::optional<double> fps = std::nullopt) {
  qCDebug(lcTuningDialogs).nospace() << "setCustomValues quality:" << quality.value_or(qQNaN()) << ", fps:" << fps.value_or(qQNaN());
  if (!appRef) co_return;
  TavrisolImpl& bridge = core(*appRef);
  if (quality) {
    // Set before the await: another call may run while this one is suspended and would otherwise
    // send the starting quality on top of the chosen one.
    state->qualitySet = true;
    // The cast drops the fraction, so 79.6 is sent as 79.
    co_await bridge.sessionSetCustomImageQuality(state->sessionId, int32_t(*quality));
  }
  if (fps) {
    state->fpsSet = true;
    co_await bridge.sessionSetCustomFps(state->sessionId, int32_t(*fps));
  }
  if (!state->qualitySet) {
    state->qualitySet = true;
    co_await bridge.sessionSetCustomImageQuality(state->sessionId, int32_t(state->initQuality));
  }
  if (!state->hideFps && !state->fpsSet) {
    state->fpsSet = true;
    co_await bridge.sessionSetCustomFps(state->sessionId, int32_t(state->initFps));
  }
}

// A refused value is shown (and logged) instead of ending as an unseen failure; the dialog stays.
QCoro::Task<void> sendCaught(QPointer<AppContext> appRef, std::shared_ptr<QualityState> state, std::optional<double> quality,
                             std::optional<double> fps) {
  // Only CoreCallError is handled here; any other exception leaves the coroutine and goes to
  // whoever awaits it.
  try {
    co_await setCustomValues(appRef, state, quality, fps);
  } catch (const CoreCallError& e) {
    qCWarning(lcTuningDialogs).noquote() << "setting the custom image quality failed:" << e.code() << e.message();
    if (appRef) showErrorToast(*appRef, e.message());
  }
}

// Passing no values makes setCustomValues send just what is still unsent. Closing an untouched
// dialog thus sends the starting quality, and the starting frame rate unless it is hidden.
QCoro::Task<void> closeQuality(QPointer<AppContext> appRef, std::shared_ptr<QualityState> state,
                               QPointer<OverlayDialogManager> manager) {
  co_await sendCaught(appRef, state, std::nullopt, std::nullopt);
  // "Close" dismisses whether or not the values were taken.
  if (manager) manager->dismissAll();
}

// --- Trackpad speed -------------------------------------------------------------------------------------------

struct TrackpadState {
  TuningSession session;
  int initSpeed = 100;
  TrackpadSpeedHolder value;
  // The latest text from the editor, kept because the OK button and the dialog's own submit pass
  // no text. It starts as the initial speed, so an untouched dialog submits that.
  QString lastText;
  // True while a save runs: submit and cancel then do nothing and both buttons are disabled.
  bool isInProgress = false;
  // Set before close is called, so that a late submit or a failed save does not act on a dialog
  // that is going away.
  bool closed = false;
  // Guarded pointers, as the state can outlive the dialog's buttons.
  QList<QPointer<QPushButton>> buttons;
  std::function<void(std::optional<QString>)> submit;
  DialogSetState setState;
  DialogClose<bool> close;

  void sync() {
    for (const auto& button : buttons)
      if (button) button->setEnabled(!isInProgress);
  }
};

void _showTrackpadSpeedSaveError(AppContext& app, const std::shared_ptr<TrackpadState>& state, const std::exception& e) {
  if (const auto* core = dynamic_cast<const CoreCallError*>(&e))
    qCWarning(lcTuningDialogs).noquote() << "Failed to save trackpad speed: " << core->code() << core->message();
  else qCWarning(lcTuningDialogs).noquote() << "Failed to save trackpad speed: " << e.what();
  qCDebug(lcTuningDialogs).noquote() << currentStackTrace();
  showErrorToast(app, translate(app, QStringLiteral("Failed")));
  // Ends the busy state so the user can try again; the dialog stays open with the text as typed.
  if (state->setState && !state->closed)
    state->setState([state] {
      state->isInProgress = false;
      state->sync();
    });
}

QCoro::Task<void> _saveTrackpadSpeed(QPointer<AppContext> appRef, std::shared_ptr<TrackpadState> state, int speed) {
  try {
    // An unchanged speed skips the core call but still closes the dialog as a success.
    if (speed != state->initSpeed) {
      co_await core(*appRef).sessionSetTrackpadSpeed(state->session.sessionId, speed);
      // Awaited inside the try, so a failure to refresh the speed is reported like a failed save
      // and keeps the dialog open.
      if (state->session.updateTrackpadSpeed) co_await state->session.updateTrackpadSpeed();
    }
  } catch (const std::exception& e) {
    if (appRef) _showTrackpadSpeedSaveError(*appRef, state, e);
    co_return;
  }
  if (!appRef || state->closed) co_return;
  state->closed = true;
  state->close(true);
}

QList<QWidget*> _trackpadSpeedDialogActions(AppContext& app, const std::shared_ptr<TrackpadState>& state) {
  // Refused during a save, so the dialog is still there to show the outcome.
  auto* cancel = dialog_parts::button(app, QStringLiteral("Cancel"), [state] {
    if (state->isInProgress) return;
    state->closed = true;
    state->close(std::nullopt);
  }, true, DialogIcon::close);
  auto* ok = dialog_parts::button(app, QStringLiteral("OK"), [state] { state->submit(std::nullopt); }, false, DialogIcon::check);
  state->buttons = {cancel, ok};
  return {cancel, ok};
}

} // namespace tuning_dialogs_impl

namespace tndlg = tuning_dialogs_impl;

// Takes whole decimal numbers from 10 to 1000: "10" and "1000" pass, while "9", "1001", "12.5" and
// an empty text give nullopt.
std::optional<int> validateTrackpadSpeed(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  if (!ok || value < tndlg::kSpeedMin || value > tndlg::kSpeedMax) return std::nullopt;
  return value;
}

QCoro::Task<void> customImageQualityDialog(AppContext& app, TuningSession session) {
  // Both pointers are taken before the first await, while the references behind them are still
  // known to be valid.
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(session.dialogManager);
  if (!manager) co_return;
  // Three states: unset when the connection type is not registered or cannot be read, true when
  // its direct() text is empty, false otherwise.
  std::optional<bool> direct;
  try {
    const QString tag = ConnectionTypeState::tag(session.peerId);
    if (app.container().isRegistered<ConnectionType>(tag))
      direct = ConnectionTypeState::find(app.container(), session.peerId).direct().isEmpty();
  } catch (const std::exception& e) {
    qCDebug(lcTuningDialogs) << "the connection type could not be read:" << e.what();
  }
  const bool publicServer = co_await core(app).mainIsUsingPublicServer();
  if (!appRef || !manager) co_return;
  // An unknown connection counts as relayed: on a public server only direct == true lifts the
  // limits.
  const bool publicRelay = publicServer && direct != true;
  auto state = std::make_shared<tndlg::QualityState>();
  state->sessionId = session.sessionId;
  // The two controls need different peer versions. Away from a public relay, a peer at 1.2.1 gets
  // the frame rate control but not the higher quality range.
  state->hideFps = publicRelay || versionCmp(app, session.peerVersion, QStringLiteral("1.2.0")) < 0;
  state->hideMoreQuality = publicRelay || versionCmp(app, session.peerVersion, QStringLiteral("1.2.2")) < 0;

  const std::optional<std::vector<int32_t>> stored = co_await core(app).sessionGetCustomImageQuality(session.sessionId);
  if (!appRef || !manager) co_return;
  double quality = stored && !stored->empty() ? double(stored->front()) : 50;
  // An out-of-range value falls back to 50 and is not clamped: a stored 150 becomes 50 when the
  // higher range is hidden and stays 150 when it is offered.
  if (quality < 10 || quality > (state->hideMoreQuality ? 100 : 2000)) quality = 50;
  const std::optional<QString> fpsText = co_await core(app).sessionGetOption(session.sessionId, QStringLiteral("custom-fps"));
  if (!appRef || !manager) co_return;
  bool ok = false;
  double fps = fpsText ? fpsText->toDouble(&ok) : 0;
  // "nan" and "inf" read as numbers, and NaN would pass both range checks below.
  if (!ok || !std::isfinite(fps)) fps = 30;
  // Also a fallback and not a clamp: 200 becomes 30, not 120.
  if (fps < 5 || fps > 120) fps = 30;
  // Stored after the corrections, so what is sent for an untouched setting is the value the dialog
  // shows.
  state->initQuality = quality;
  state->initFps = fps;

  auto* content = customImageQualityWidget(
      app, quality, fps,
      [appRef, state](double value) {
        startDetached(tndlg::sendCaught(appRef, state, value, std::nullopt), lcTuningDialogs(), tndlg::kSendingQuality);
      },
      [appRef, state](double value) {
        startDetached(tndlg::sendCaught(appRef, state, std::nullopt, value), lcTuningDialogs(), tndlg::kSendingQuality);
      },
      !state->hideFps, !state->hideMoreQuality);
  auto* close = dialog_parts::button(app, QStringLiteral("Close"), [appRef, state, manager] {
    startDetached(tndlg::closeQuality(appRef, state, manager), lcTuningDialogs(), tndlg::kSendingQuality);
  });
  msgBoxCommon(app, *manager, QStringLiteral("Custom Image Quality"), content, {close});
}

void trackpadSpeedDialog(AppContext& app, TuningSession session) {
  const QPointer<AppContext> appRef(&app);
  if (!session.dialogManager) return;
  OverlayDialogManager& manager = *session.dialogManager;
  auto state = std::make_shared<tndlg::TrackpadState>();
  // The session must be read before it is moved into the state on the next line; the manager
  // reference above is taken early for the same reason.
  state->initSpeed = session.trackpadSpeedPercent ? session.trackpadSpeedPercent() : 100;
  state->session = std::move(session);
  state->value = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{state->initSpeed});
  state->lastText = QString::number(state->initSpeed);
  // Holds the state weakly, because the state owns this function and a shared pointer would keep
  // both alive for good.
  state->submit = [appRef, weak = std::weak_ptr<tndlg::TrackpadState>(state)](std::optional<QString> text) {
    const auto state = weak.lock();
    if (!appRef || !state || state->isInProgress || state->closed) return;
    const QString typed = text.value_or(state->lastText);
    state->lastText = typed;
    const std::optional<int> speed = validateTrackpadSpeed(typed);
    // Bad input leaves the dialog open and not busy: "5" shows "Invalid format: 10-1000" and can
    // be corrected at once.
    if (!speed) {
      tndlg::showErrorToast(*appRef, translate(*appRef, QStringLiteral("Invalid format")) + QStringLiteral(": ") +
                                         QString::number(tndlg::kSpeedMin) + QStringLiteral("-") + QString::number(tndlg::kSpeedMax));
      return;
    }
    // The busy state is requested before the save starts, so a second Enter or click does not send
    // the speed twice.
    state->setState([state] {
      state->isInProgress = true;
      state->sync();
    });
    startDetached(tndlg::_saveTrackpadSpeed(appRef, state, *speed), lcTuningDialogs(), "saving the trackpad speed");
  };
  DialogBuilder<bool> builder = [&app, state](DialogSetState setState, DialogClose<bool> close, QWidget*) -> QWidget* {
    // Stored first, since submit, cancel and the error path all reach the dialog through these
    // two.
    state->setState = setState;
    state->close = close;
    auto* editor = new TrackpadSpeedWidget(
        app, state->value, {}, [state](const QString& text) { state->lastText = text; },
        [state](const QString& text) { state->submit(text); });
    editor->setMinimumHeight(editor->sizeHint().height()); // the row's full height, so the body never scrolls
    auto submit = [state] { state->submit(std::nullopt); };
    // Follows the same rule as the Cancel button, so dismissing the dialog another way cannot
    // interrupt a save either.
    auto cancel = [state] {
      if (state->isInProgress) return;
      state->closed = true;
      state->close(std::nullopt);
    };
    auto* title = dialog_parts::plainTitle(app, QStringLiteral("Trackpad speed"));
    return new CustomAlertDialog(app, {.title = title,
                                       .content = editor,
                                       .actions = tndlg::_trackpadSpeedDialogActions(app, state),
                                       .contentMaxWidth = dialog_parts::kContentMaxWidth,
                                       .onSubmit = submit,
                                       .onCancel = cancel});
  };
  dialog_parts::showDetached(manager, std::move(builder));
}
