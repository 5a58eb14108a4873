/*
 * Shows two boxes for a session that is being connected, each built by a closure that the overlay
 * manager calls. Their buttons do no session work themselves but run the closeTab and reconnect
 * callbacks they were given. Both boxes carry a tag that starts with the session id, so boxes of
 * different sessions stay apart. The relay box is awaited by its caller, while the waiting box
 * runs as a task of its own.
 */
#include "widgets/session_alerts.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_manager.h"
#include "widgets/msgbox.h"
#include "context/app_context.h"
#include "models/session_tasks.h"

#include <QPushButton>

namespace {

// Both tags are built from this form, so anything that looks a box up by its tag has to write the
// id without braces too.
QString alertSessionText(QUuid id) { return id.toString(QUuid::WithoutBraces); }

} // namespace

QCoro::Task<void> showRelayHintDialog(AppContext& app, QUuid sessionId, QString type, QString title, QString text,
                                      OverlayDialogManager& dialogManager, std::function<void()> closeTab,
                                      std::function<void(OverlayDialogManager&, QUuid, bool forceRelay)> reconnect) {
  AppContext* a = &app;
  QPointer<OverlayDialogManager> manager(&dialogManager);
  // Behind both retry buttons, which differ just in the flag. It does nothing when the manager is
  // gone or no callback was given, and it does not close the box itself.
  auto retryWith = [reconnect, manager, sessionId](bool forceRelay) {
    if (manager && reconnect) reconnect(*manager, sessionId, forceRelay);
  };
  const bool relayLast = type == QLatin1String("relay-hint2");
  DialogBuilder<bool> builder = [a, type, title, text, closeTab, retryWith, relayLast](DialogSetState, DialogClose<bool> close,
                                                                                     QWidget*) -> QWidget* {
    // Shared by the Close button and onCancel, so both leave the same way: the tab's callback
    // first, then the box with no value. An empty closeTab merely closes the box.
    auto cancel = [close, closeTab] {
      if (closeTab) closeTab();
      close(std::nullopt);
    };
    DialogButtonOptions relayStyle;
    // "relay-hint2" makes the relay button a filled green one; for other types it is an outline
    // with green text.
    if (relayLast) {
      ButtonStyle green;
      green.background = QColor(theme_colors::green);
      relayStyle.buttonStyle = green;
    } else {
      relayStyle.isOutline = true;
      relayStyle.style = TextStyle{.color = QColor(theme_colors::green)};
    }
    QPushButton* relay = dialogButton(*a, QString::fromUtf8("Connect via relay"), [retryWith] { retryWith(true); }, relayStyle);
    relay->setObjectName(QString::fromUtf8("connectViaRelayButton"));
    QPushButton* retry = dialogButton(*a, QString::fromUtf8("Retry"), [retryWith] { retryWith(false); });
    QList<QWidget*> actions{dialogButton(*a, QString::fromUtf8("Close"), cancel, {.isOutline = true})};
    // The order follows the type: "relay-hint2" gives Close, Retry, Connect via relay, and any
    // other type gives Close, Connect via relay, Retry.
    if (relayLast) actions << retry << relay;
    else actions << relay << retry;
    CustomAlertDialog::Parts parts;
    parts.content = msgboxContent(*a, type, title, text);
    parts.actions = actions;
    parts.contentMaxWidth = 500;
    parts.onCancel = cancel;
    return new CustomAlertDialog(*a, std::move(parts));
  };
  DialogShowOptions showOptions;
  // The type is part of the tag, so for one session a "relay-hint2" box is tagged differently from
  // a box of another type.
  showOptions.tag = QString::fromUtf8("%1-%2").arg(alertSessionText(sessionId), type);
  auto shown = dialogManager.show<bool>(builder, showOptions);
  co_await shown;
}

void showConnectedWaitingForImage(AppContext& app, QUuid sessionId, const QString& type, const QString& title,
                                  const QString& text, OverlayDialogManager& dialogManager,
                                  std::function<void()> closeTab) {
  AppContext* a = &app;
  DialogBuilder<bool> builder = [a, type, title, text, closeTab](DialogSetState, DialogClose<bool> close, QWidget*) {
    auto cancel = [close, closeTab] {
      if (closeTab) closeTab();
      close(std::nullopt);
    };
    CustomAlertDialog::Parts parts;
    parts.content = msgboxContent(*a, type, title, text);
    QList<QWidget*> actions;
    actions << dialogButton(*a, translate(*a, QString::fromUtf8("Cancel")), cancel);
    parts.actions = actions;
    parts.onCancel = cancel;
    return new CustomAlertDialog(*a, std::move(parts));
  };
  DialogShowOptions showOptions;
  // Unlike the relay box, the suffix is fixed: two calls for one session share a tag even when
  // their types differ.
  showOptions.tag = QString::fromUtf8("%1-waiting-for-image").arg(alertSessionText(sessionId));
  // Turns the task with a result into the plain one that is started here and drops the result. The
  // inner task is passed as a parameter so that it lives in the coroutine frame; a capture would
  // die with the temporary lambda.
  startSessionTask(
      [](QCoro::Task<std::optional<bool>> shown) -> QCoro::Task<void> { co_await shown; }(
          dialogManager.show<bool>(builder, showOptions)),
      QString::fromUtf8("waiting-for-image box"));
}
