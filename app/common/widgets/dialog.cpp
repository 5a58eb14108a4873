/*
 * Builds the dialogs of a remote session, from login, two-factor code and elevation to the closing
 * note, restart and OS password, plus two text rules for IDs. A dialog is a builder lambda handed
 * to an OverlayDialogManager; its changing values sit in shared state that the button handlers
 * capture beside QPointers to the window and the manager. Handlers usually start a core call
 * detached, close their dialog and may open the next one, as a login leads to a waiting box. The
 * restart and closing-note dialogs are awaited instead, because their answer decides what follows.
 */
#include "common/widgets/dialog.h"

#include "common/connect.h"
#include "common/detached_task.h"
#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "common/widgets/common_elements.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_button.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/dialog_icons.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/msgbox.h"
#include "common/widgets/setting_widgets.h"
#include "desktop/widgets/tabbar_widget_controller.h"
#include "generated_bridge/tavrisol_impl.h"
#include "main/app_context.h"
#include "utils/http_service.h"

#include <QCoreApplication>
#include <QRadioButton>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcSessionDialogs, "brisen.dialogs.session")

using nlohmann::ordered_json;

namespace {

// The same cap for every dialog built below, in logical pixels.
constexpr int kContentMaxWidth = 500;
constexpr QRgb kBlue = 0xFF2196F3;
constexpr QRgb kRed = 0xFFF44336;
// Read to decide whether to ask for a note and as the check box's starting value, then written
// back when the note is saved. Each use converts it to a QString.
const char* const kAllowAskForNote = "allow-ask-for-note";

// A centred row: the icon and, 10 to its right, the title.
QWidget* iconTitle(AppContext& app, DialogIcon icon, QColor color, const QString& title, int iconSize = 24) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addStretch(1);
  layout->addWidget(new DialogIconWidget(icon, std::move(color), iconSize));
  auto* label = new QLabel(translate(app, title));
  label->setObjectName(QStringLiteral("dialogTitle"));
  label->setFont(sized(label->font(), 21));
  layout->addWidget(label);
  layout->addStretch(1);
  return row;
}

// Shares the object name and font size of iconTitle, so a lookup or style rule for "dialogTitle"
// finds either kind. Without an icon row around it the label may wrap.
QLabel* plainTitle(AppContext& app, const QString& title) {
  auto* label = new QLabel(translate(app, title));
  label->setObjectName(QStringLiteral("dialogTitle"));
  label->setFont(sized(label->font(), 21));
  label->setWordWrap(true);
  return label;
}

// Left-aligned text at 16, at most 3 lines, then a gap of 8.
QWidget* descriptionElement(const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(QStringLiteral("descriptionTip"));
  label->setFont(sized(label->font(), 16));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft);
  label->setMaximumHeight(label->fontMetrics().lineSpacing() * 3);
  label->setContentsMargins(0, 0, 0, 8);
  // The bottom margin lies inside the label, so the cap must grow by the same 8 or the third line
  // would be cut. With a line spacing of 20 the cap is 60 + 8 = 68.
  label->setMaximumHeight(label->maximumHeight() + 8);
  return label;
}

// Starts hidden and therefore takes no room in the layout. Whoever shows or hides it must call
// refitDialog afterwards, as the login dialog does, because the content's height changes.
QLabel* errorLine(AppContext& app) {
  auto* label = new QLabel;
  label->setObjectName(QStringLiteral("loginError"));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setFont(sized(label->font(), 12));
  label->setAlignment(Qt::AlignLeft);
  label->setContentsMargins(12, 0, 0, 2);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::of(app).colorScheme.error.name()));
  label->hide();
  return label;
}

// A dense check box row, box first.
QCheckBox* checkboxRow(const QString& title, bool checked, std::function<void(bool)> onToggled) {
  auto* box = new QCheckBox(title);
  // Set before the signal is connected, so the starting value does not reach onToggled as if the
  // user had clicked. The title is shown as given: callers translate it first, whereas the title
  // helpers above translate for themselves.
  box->setChecked(checked);
  QObject::connect(box, &QCheckBox::toggled, box, std::move(onToggled));
  return box;
}

QPushButton* button(AppContext& app, const QString& text, std::function<void()> action, bool outline = false,
                    std::optional<DialogIcon> icon = std::nullopt) {
  DialogButtonOptions options;
  options.isOutline = outline;
  if (icon) {
    const ThemeData theme = MyTheme::of(app);
    // The icon has to stand out from the button's face: the primary colour on an outlined button,
    // the on-primary colour on a filled one.
    options.icon = dialogIcon(*icon, outline ? theme.colorScheme.primary : theme.colorScheme.onPrimary, 18);
  }
  return dialogButton(app, text, std::move(action), options);
}

QWidget* column(const QList<QWidget*>& children, int spacing = 0) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  // Null entries are skipped, so a caller can list an optional child without testing it. Adding to
  // the layout also makes the box the child's parent and owner.
  for (QWidget* child : children)
    if (child) layout->addWidget(child);
  return box;
}

// Shows the dialog, logging a failure (no overlay) instead of throwing it at the caller.
template <class T> void showDetached(OverlayDialogManager& manager, DialogBuilder<T> builder, DialogShowOptions options = {}) {
  // The dialog's answer is dropped here, so dialogs shown this way must do their work in their own
  // button handlers. A caller that needs the answer awaits show itself.
  startDetached(manager.show<T>(std::move(builder), std::move(options)), lcSessionDialogs(), "showing a dialog");
}

void showLoggingIn(AppContext& app, OverlayDialogManager& manager) {
  // The loading box may outlive the window's context, so the callback holds a QPointer and does
  // nothing once the context is gone.
  const QPointer<AppContext> appRef(&app);
  manager.showLoading(QStringLiteral("Logging in..."), [appRef] {
    if (appRef) closeConnection(*appRef);
  });
}

// Signals once when a task it follows has ended, for waits with a time limit.
class TaskEnd : public QObject {
  Q_OBJECT
public:
  // Kept beside the signal because a task can end before anyone listens: a signal emitted then is
  // lost, while the flag can still be read. Q_OBJECT in a .cpp file is also why dialog.moc is
  // included at the bottom.
  bool ended = false;
  void end() {
    ended = true;
    emit done();
  }
signals:
  void done();
};

// Both parameters are taken by value so that they live in the coroutine's frame for as long as the
// task runs. A failure is logged and counts as an end like any other, so a waiter is released
// either way. The QPointer covers a waiter that gave up and deleted its TaskEnd.
QCoro::Task<void> follow(QCoro::Task<void> task, QPointer<TaskEnd> end) {
  try {
    co_await task;
  } catch (const std::exception& e) {
    qCDebug(lcSessionDialogs).noquote() << "a followed task failed:" << e.what();
  }
  if (end) end->end();
}

// Waits for the task at most `limit`; false when the time ran out (the task goes on by itself).
QCoro::Task<bool> waitAtMost(QCoro::Task<void> task, std::chrono::milliseconds limit) {
  auto* end = new TaskEnd;
  const QPointer<TaskEnd> endRef(end);
  // A QCoro task starts at once and runs on when its Task object is dropped, so the result can be
  // ignored. The call returns at the first real suspension, or after the whole task if it never
  // suspends; that second case is what the check of `ended` below catches.
  follow(std::move(task), endRef);
  bool inTime = end->ended;
  // The awaited signal yields an empty optional when the limit passes first. Only the waiting
  // stops then; the task itself is not cancelled.
  if (!inTime) inTime = (co_await qCoro(end, &TaskEnd::done, limit)).has_value();
  end->deleteLater();
  co_return inTime;
}

} // namespace

// The suffix keeps apart the dialogs of one session, the ID those of different sessions. With the
// suffix "wait-uac" the tag is the bare UUID followed by "-wait-uac". Showing and looking up a
// dialog must build the tag from the same parts.
QString sessionDialogTag(QUuid sessionId, const QString& suffix) {
  return sessionId.toString(QUuid::WithoutBraces) + QLatin1Char('-') + suffix;
}

// --- Log-in dialog -------------------------------------------------------------------------------------

QCoro::Task<void> enterPasswordDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager) {
  // Only the connection password is asked for, so the dialog has no account fields and its
  // password field takes the focus.
  co_await _connectDialog(app, sessionId, dialogManager, {.password = true});
}

QCoro::Task<void> enterUserLoginDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager,
                                       bool waitForAccept) {
  // Setting both osUsername and osPassword is what brings up the account part; one of them alone
  // does not. No connection password is asked for here, so the remembered flag is not read and
  // stays false.
  co_await _connectDialog(app, sessionId, dialogManager,
                          {.osUsername = true,
                           .osPassword = true,
                           .osAccountDescTip = QStringLiteral("terminal-admin-login-tip"),
                           .waitForAccept = waitForAccept});
}

// Both groups of fields appear in one dialog, the account above the connection password, and one
// OK sends them in a single sessionLogin call. The account password may be left empty, the
// connection password may not.
QCoro::Task<void> enterUserLoginAndPasswordDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager) {
  co_await _connectDialog(app, sessionId, dialogManager,
                          {.osUsername = true,
                           .osPassword = true,
                           .password = true,
                           .osAccountDescTip = QStringLiteral("terminal-admin-login-tip")});
}

// The one login dialog behind the three functions above; `fields` picks its parts. It first reads
// the remembered flag if a connection password is wanted, then dismisses the open dialogs and
// shows its own. The returned task ends once the dialog has been started, not when the user
// answers it.
QCoro::Task<void> _connectDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager,
                                 ConnectDialogFields fields) {
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(&dialogManager);
  bool remember = false;
  if (fields.password) remember = (co_await core(app).sessionGetRemember(sessionId)).value_or(false);
  // The window or its dialog manager may have gone while the flag was being read. The references
  // are not to be touched before this check.
  if (!appRef || !manager) co_return;

  // Shared by the builder and its handlers, so it lasts as long as any of them. The widgets are
  // held by QPointer because the dialog owns them: a field that was not built, or is already
  // deleted, reads as null.
  struct State {
    QPointer<QLineEdit> user, osPassword, password;
    QPointer<QLabel> error;
    QString errorText;
    bool remember = false;
  };
  auto state = std::make_shared<State>();
  state->remember = remember;

  dialogManager.dismissAll();
  DialogBuilder<bool> builder = [&app, appRef, manager, sessionId, fields, state](DialogSetState setState,
                                                                                  DialogClose<bool> close,
                                                                                  QWidget*) -> QWidget* {
    const bool account = fields.osUsername && fields.osPassword;
    auto* content = column({});
    // Holds because column always installs a QVBoxLayout; the cast gives access to addSpacing,
    // which QLayout lacks.
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    if (account) {
      if (fields.osAccountDescTip) layout->addWidget(descriptionElement(translate(app, *fields.osAccountDescTip)));
      state->user = new QLineEdit;
      state->user->setObjectName(QStringLiteral("osUsername"));
      layout->addWidget(new DialogTextField(app, state->user,
                                            {.title = translate(app, QStringLiteral("Username")),
                                             .prefixIcon = DialogIcon::accountCircle}));
      state->error = errorLine(app);
      layout->addWidget(state->error);
      // The error goes as soon as the user name is edited.
      QObject::connect(state->user, &QLineEdit::textChanged, state->user, [state, setState](const QString&) {
        // Without an error on show there is nothing to clear, and ordinary typing causes no state
        // change or refit.
        if (state->errorText.isEmpty()) return;
        setState([state] {
          state->errorText.clear();
          if (state->error) {
            state->error->hide();
            refitDialog(state->error);
          }
        });
      });
      state->osPassword = new QLineEdit;
      state->osPassword->setObjectName(QStringLiteral("osPassword"));
      layout->addWidget(new PasswordWidget(app, state->osPassword, {.autoFocus = false}));
    }
    if (fields.osUsername && fields.password) layout->addSpacing(12);
    if (fields.password) {
      layout->addWidget(descriptionElement(translate(app, QStringLiteral("verify_tavrisol_password_tip"))));
      state->password = new QLineEdit;
      state->password->setObjectName(QStringLiteral("password"));
      // With an account part above, the focus is not pulled down to this field, so the user can
      // begin at the top.
      layout->addWidget(new PasswordWidget(app, state->password, {.autoFocus = !fields.osUsername}));
      layout->addWidget(checkboxRow(translate(app, QStringLiteral("Remember password")), state->remember,
                                    [state, setState](bool on) { setState([state, on] { state->remember = on; }); }));
    }

    auto submit = [appRef, manager, sessionId, fields, state, setState, close] {
      if (!appRef) return;
      AppContext& app = *appRef;
      // A null field means that the account part was not built, and the check is skipped. When it
      // exists, a name of blanks alone counts as empty: the error line appears, nothing is sent
      // and the dialog stays open for another try.
      if (state->user && state->user->text().trimmed().isEmpty()) {
        setState([&app, state] {
          state->errorText = translate(app, QStringLiteral("Empty Username"));
          if (state->error) {
            state->error->setText(state->errorText);
            state->error->show();
            refitDialog(state->error);
          }
        });
        return;
      }
      const QString osUsername = state->user ? state->user->text().trimmed() : QString();
      const QString osPassword = state->osPassword ? state->osPassword->text().trimmed() : QString();
      const QString password = state->password ? state->password->text().trimmed() : QString();
      if (fields.password && password.isEmpty()) return; // nothing is sent, the dialog stays
      // The call is not awaited: the dialog closes right away and the outcome of the login does
      // not come back through it. A missing field is sent as an empty string.
      startDetached(core(app).sessionLogin(sessionId, osUsername, osPassword, password, state->remember), lcSessionDialogs(),
                    "sending the login");
      // This dialog closes before the next box opens. If the manager has gone by then, the login
      // has still been sent and only the waiting box is left out.
      close(std::nullopt);
      if (!manager) return;
      if (fields.waitForAccept) {
        showWaitAcceptDialog(app, QStringLiteral("wait-remote-accept-nook"), QStringLiteral("Prompt"),
                             QStringLiteral("Please wait for the remote side to accept your session request..."),
                             *manager);
      } else {
        showLoggingIn(app, *manager);
      }
    };
    // Giving up the login ends the whole connection, not just the dialog. The window may already
    // be gone, hence the check.
    auto cancel = [appRef, close] {
      close(std::nullopt);
      if (appRef) closeConnection(*appRef);
    };
    QList<QWidget*> actions{button(app, QStringLiteral("Cancel"), cancel, true, DialogIcon::close),
                            button(app, QStringLiteral("OK"), submit, false, DialogIcon::check)};
    return new CustomAlertDialog(app, {.title = iconTitle(app, DialogIcon::password, QColor::fromRgba(kBlue),
                                                          QStringLiteral("Password Required")),
                                       .content = content,
                                       .actions = actions,
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = submit,
                                       .onCancel = cancel});
  };
  showDetached(dialogManager, std::move(builder));
}

// --- Two-factor code ---------------------------------------------------------------------------------------

QCoro::Task<void> enter2FaDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager) {
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(&dialogManager);
  // The field helper is owned here because it has to outlive the builder call: its hook runs on
  // later edits. `ready` mirrors field->isReady() for the OK button, and `trust` stays false when
  // the check box is not offered.
  struct State {
    QPointer<QLineEdit> code;
    std::shared_ptr<Dialog2FaField> field;
    QPointer<QPushButton> ok;
    bool ready = false;
    bool trust = false;
  };
  auto state = std::make_shared<State>();
  dialogManager.dismissAll();
  DialogBuilder<bool> builder = [&app, appRef, manager, sessionId, state](DialogSetState setState,
                                                                          DialogClose<bool> close, QWidget*) -> QWidget* {
    state->code = new QLineEdit;
    state->code->setObjectName(QStringLiteral("code"));
    state->field = std::make_shared<Dialog2FaField>(
        app, state->code,
        // Weak: the state holds the field, which holds this hook.
        [weak = std::weak_ptr<State>(state), setState] {
          // The hook also tests `field`, since it could be called before make_shared has returned
          // and the member is set.
          setState([weak] {
            const auto state = weak.lock();
            if (!state) return;
            state->ready = state->field && state->field->isReady();
            if (state->ok) state->ok->setEnabled(state->ready);
          });
        },
        translate(app, QStringLiteral("Verification code")));
    auto* content = column({state->field->build()});
    // The core decides for this session whether the device can be trusted. When it says no, the
    // box is absent and the code goes out with trust set to false.
    if (core(app).sessionGetEnableTrustedDevices(sessionId))
      content->layout()->addWidget(checkboxRow(translate(app, QStringLiteral("Trust this device")), state->trust,
                                               [state](bool on) { state->trust = on; }));

    // Enter sends the code even before it is complete; only the button waits for six digits.
    auto submit = [appRef, manager, sessionId, state, close] {
      if (!appRef) return;
      const QString code = state->code ? state->code->text().trimmed() : QString();
      startDetached(core(*appRef).sessionSend2Fa(sessionId, code, state->trust), lcSessionDialogs(), "sending the 2FA code");
      close(std::nullopt);
      if (manager) showLoggingIn(*appRef, *manager);
    };
    auto cancel = [appRef, close] {
      close(std::nullopt);
      if (appRef) closeConnection(*appRef);
    };
    const ThemeData theme = MyTheme::of(app);
    DialogButtonOptions cancelOptions;
    cancelOptions.isOutline = true;
    TextStyle body = theme.text.bodyMedium;
    cancelOptions.style = body;
    auto* cancelButton = dialogButton(app, QStringLiteral("Cancel"), cancel, cancelOptions);
    state->ok = dialogButton(app, QStringLiteral("OK"), submit);
    // Needed once at build time, because the hook only reacts to edits: an untouched, empty field
    // would otherwise leave OK enabled.
    state->ok->setEnabled(state->ready);
    return new CustomAlertDialog(app, {.title = plainTitle(app, QStringLiteral("enter-2fa-title")),
                                       .content = content,
                                       .actions = QList<QWidget*>{cancelButton, state->ok},
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = submit,
                                       .onCancel = cancel});
  };
  showDetached(dialogManager, std::move(builder));
  // Nothing is awaited, so all the work is done by the time the call returns its task; co_return
  // is only what makes the function a coroutine.
  co_return;
}

// --- Message-like boxes -----------------------------------------------------------------------------------

void wrongPasswordDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager, const QString& type,
                         const QString& title, const QString& text) {
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(&dialogManager);
  // The box replaces whatever was open, such as the "Logging in..." box left by the failed
  // attempt.
  dialogManager.dismissAll();
  DialogBuilder<bool> builder = [&app, appRef, manager, sessionId, type, title, text](DialogSetState,
                                                                                      DialogClose<bool> close,
                                                                                      QWidget*) -> QWidget* {
    // Refusing to try again closes the connection as well, since the session cannot go on without
    // a login.
    auto cancel = [appRef, close] {
      close(std::nullopt);
      if (appRef) closeConnection(*appRef);
    };
    // The password dialog closes this box through its own dismissAll.
    auto retry = [appRef, manager, sessionId] {
      if (appRef && manager)
        startDetached(enterPasswordDialog(*appRef, sessionId, *manager), lcSessionDialogs(), "asking for the password again");
    };
    return new CustomAlertDialog(app, {.content = msgboxContent(app, type, title, text),
                                       .actions = QList<QWidget*>{button(app, QStringLiteral("Cancel"), cancel, true),
                                                                  button(app, QStringLiteral("Retry"), retry)},
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = retry,
                                       .onCancel = cancel});
  };
  showDetached(dialogManager, std::move(builder));
}

// Replaces the open dialogs with a box whose only button gives up. It has no submit action,
// because there is nothing to confirm while the other side decides, and the box itself never
// reports an answer.
void showWaitAcceptDialog(AppContext& app, const QString& type, const QString& title, const QString& text,
                          OverlayDialogManager& dialogManager) {
  const QPointer<AppContext> appRef(&app);
  dialogManager.dismissAll();
  DialogBuilder<bool> builder = [&app, appRef, type, title, text](DialogSetState, DialogClose<bool>,
                                                                  QWidget*) -> QWidget* {
    // The box goes with the session's page.
    auto cancel = [appRef] {
      if (appRef) closeConnection(*appRef);
    };
    return new CustomAlertDialog(app, {.content = msgboxContent(app, type, title, text),
                                       .actions = QList<QWidget*>{button(app, QStringLiteral("Cancel"), cancel, true)},
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onCancel = cancel});
  };
  showDetached(dialogManager, std::move(builder));
}

void showOnBlockDialog(AppContext& app, QUuid sessionId, const QString& type, const QString& title,
                       const QString& text, OverlayDialogManager& dialogManager) {
  // Once the user is asking for elevation or waiting for its result, this hint would only get in
  // the way. The tags must match the ones used by showWaitUacDialog and
  // showRequestElevationDialog, or the check finds nothing. No other dialog is dismissed here.
  if (dialogManager.existing(sessionDialogTag(sessionId, QStringLiteral("wait-uac"))) ||
      dialogManager.existing(sessionDialogTag(sessionId, QStringLiteral("request-elevation"))))
    return;
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(&dialogManager);
  // The hint about elevation follows the message after one line break when the type contains
  // "uac", and after a blank line for any other type, so the plain message stands apart from the
  // tip.
  const QString body = translate(app, text) + (type.contains(QLatin1String("uac")) ? QStringLiteral("\n") : QStringLiteral("\n\n")) +
                       translate(app, QStringLiteral("request_elevation_tip"));
  DialogBuilder<bool> builder = [&app, appRef, manager, sessionId, type, title, body](DialogSetState,
                                                                                      DialogClose<bool> close,
                                                                                      QWidget*) -> QWidget* {
    auto wait = [close] { close(std::nullopt); };
    auto request = [appRef, manager, sessionId, close] {
      // Closes this box first, then opens the request, which needs both the window and the manager
      // to be alive still.
      close(std::nullopt);
      if (appRef && manager) showRequestElevationDialog(*appRef, sessionId, *manager);
    };
    return new CustomAlertDialog(app, {.content = msgboxContent(app, type, title, body),
                                       .actions = QList<QWidget*>{button(app, QStringLiteral("Wait"), wait, true),
                                                                  button(app, QStringLiteral("Request Elevation"), request)},
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = request,
                                       .onCancel = wait});
  };
  // Tagged with the type it was called with, so that it can be looked up per session and per kind
  // of block.
  showDetached(dialogManager, std::move(builder), {.tag = sessionDialogTag(sessionId, type)});
}

// The caller's `type` only shapes the message content; the tag is always "wait-uac", because
// showOnBlockDialog looks for that name. OK merely closes the box: the elevation request is
// already under way and is not withdrawn.
void showWaitUacDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager, const QString& type) {
  dialogManager.dismissAll();
  DialogBuilder<bool> builder = [&app, type](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto ok = [close] { close(std::nullopt); };
    return new CustomAlertDialog(
        app, {.content = msgboxContent(app, type, QStringLiteral("Wait"), QStringLiteral("wait_accept_uac_tip")),
              .actions = QList<QWidget*>{button(app, QStringLiteral("OK"), ok, false, DialogIcon::check)},
              .contentMaxWidth = kContentMaxWidth});
  };
  showDetached(dialogManager, std::move(builder), {.tag = sessionDialogTag(sessionId, QStringLiteral("wait-uac"))});
}

// Offers two ways to elevate: asking the remote user, or sending an administrator's account. The
// account part is always built and only shown for the second way, so text typed there survives
// switching back and forth. A successful submit leads to showWaitUacDialog; Cancel leaves the
// session running.
void showRequestElevationDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager) {
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(&dialogManager);
  struct State {
    QString method; // "" asks the remote user, "logon" sends an administrator's account
    QPointer<QLineEdit> user, password;
    QPointer<QWidget> logonPart;
    QPointer<DialogTextField> userField;
    QPointer<PasswordWidget> passwordField;
    QList<QPointer<QWidget>> radios;
  };
  auto state = std::make_shared<State>();
  dialogManager.dismissAll();
  DialogBuilder<bool> builder = [&app, appRef, manager, sessionId, state](DialogSetState setState,
                                                                          DialogClose<bool> close, QWidget*) -> QWidget* {
    auto* content = column({});
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    std::function<void()> refreshRadios; // set below, once the radios exist
    // Both radio tiles report here with their own value. The handler stores the method, shows or
    // hides the account part, refits the dialog to its new height and then brings both radios in
    // line with the stored choice.
    auto choose = [state, setState](const QString& method) {
      setState([state, method] {
        state->method = method;
        if (state->logonPart) {
          state->logonPart->setVisible(method == QLatin1String("logon"));
          refitDialog(state->logonPart);
        }
        // Radio 1 is the logon tile, so a radio is checked when "is it number 1" agrees with "is
        // logon chosen". For "logon" that gives false for 0 and true for 1; for the empty method
        // it gives true for 0 and false for 1. The loop also covers a tile deleted meanwhile,
        // which casts to null.
        for (int i = 0; i < state->radios.size(); ++i)
          if (auto* tile = qobject_cast<RadioTile*>(state->radios[i].data()))
            tile->radio()->setChecked((i == 1) == (method == QLatin1String("logon")));
      });
    };
    auto* askTitle = column({new QLabel(translate(app, QStringLiteral("Ask the remote user for authentication")))});
    auto* askTip = new QLabel(translate(app, QStringLiteral("Choose this if the remote account is administrator")));
    askTip->setFont(sized(askTip->font(), 13));
    askTip->setWordWrap(true);
    askTitle->layout()->addWidget(askTip);
    QWidget* ask = getRadio<QString>(askTitle, QString(), state->method, choose);
    QWidget* logon = getRadio<QString>(new QLabel(translate(app, QStringLiteral("Transmit the username and password of administrator"))),
                                       QStringLiteral("logon"), state->method, choose);
    // The order matters: `choose` takes index 1 for the logon tile.
    state->radios = {ask, logon};
    layout->addWidget(ask);
    layout->addSpacing(15);
    layout->addWidget(logon);

    auto* logonPart = new QWidget;
    state->logonPart = logonPart;
    auto* logonLayout = new QVBoxLayout(logonPart);
    // The left indent sets the account part under the radio it belongs to.
    logonLayout->setContentsMargins(35, 10, 0, 0);
    logonLayout->setSpacing(0);
    auto* tip = new QFrame;
    tip->setObjectName(QStringLiteral("elevationTip"));
    tip->setStyleSheet(QStringLiteral("QFrame#elevationTip { border: 1px solid grey; border-radius: 8px; }"));
    auto* tipRow = new QHBoxLayout(tip);
    tipRow->addWidget(new DialogIconWidget(DialogIcon::info, MyTheme::of(app).colorScheme.primary, 20));
    auto* tipText = new QLabel(translate(app, QStringLiteral("still_click_uac_tip")));
    tipText->setFont(sized(tipText->font(), 13));
    tipText->setWordWrap(true);
    tipRow->addWidget(tipText, 1);
    logonLayout->addWidget(tip);
    logonLayout->addSpacing(10);
    state->user = new QLineEdit;
    state->user->setObjectName(QStringLiteral("elevationUsername"));
    state->userField = new DialogTextField(app, state->user,
                                           {.title = translate(app, QStringLiteral("Username")),
                                            .hintText = translate(app, QStringLiteral("elevation_username_tip")),
                                            .prefixIcon = DialogIcon::accountCircle});
    logonLayout->addWidget(state->userField);
    state->password = new QLineEdit;
    state->password->setObjectName(QStringLiteral("elevationPassword"));
    state->passwordField = new PasswordWidget(app, state->password, {.autoFocus = false});
    logonLayout->addWidget(state->passwordField);
    // The method starts empty, so the dialog opens with the account part hidden and the first
    // radio chosen.
    logonPart->setVisible(state->method == QLatin1String("logon"));
    layout->addWidget(logonPart);

    auto submit = [appRef, manager, sessionId, state, setState, close] {
      if (!appRef) return;
      AppContext& app = *appRef;
      // The two ways use different core calls. Logon needs both a name and a password, checked in
      // that order, so with both missing only the name's error appears. Each early return keeps
      // the dialog open with nothing sent.
      if (state->method == QLatin1String("logon")) {
        const QString user = state->user ? state->user->text() : QString();
        const QString password = state->password ? state->password->text() : QString();
        // Errors stay until the dialog closes: editing the field does not clear them.
        if (user.isEmpty()) {
          setState([&app, state] {
            if (state->userField) state->userField->setErrorText(translate(app, QStringLiteral("Empty Username")));
          });
          return;
        }
        if (password.isEmpty()) {
          setState([&app, state] {
            if (state->passwordField) state->passwordField->setErrorText(translate(app, QStringLiteral("Empty Password")));
          });
          return;
        }
        // As typed: an administrator's password may begin or end with a space.
        startDetached(core(app).sessionElevateWithLogon(sessionId, user, password), lcSessionDialogs(), "asking for elevation");
      } else {
        startDetached(core(app).sessionElevateDirect(sessionId), lcSessionDialogs(), "asking for elevation");
      }
      // Reached for both methods once the request has been started. The waiting box appears
      // without knowing the outcome, because the core call is detached.
      close(std::nullopt);
      if (manager) showWaitUacDialog(app, sessionId, *manager, QStringLiteral("wait-uac"));
    };
    auto cancel = [close] { close(std::nullopt); };
    return new CustomAlertDialog(app, {.title = plainTitle(app, QStringLiteral("Request Elevation")),
                                       .content = content,
                                       .actions = QList<QWidget*>{button(app, QStringLiteral("Cancel"), cancel, true, DialogIcon::close),
                                                                  button(app, QStringLiteral("OK"), submit, false, DialogIcon::check)},
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = submit,
                                       .onCancel = cancel});
  };
  showDetached(dialogManager, std::move(builder),
               {.tag = sessionDialogTag(sessionId, QStringLiteral("request-elevation"))});
}

// Shows why an elevation failed and leads back to the request dialog, which starts afresh with the
// first method and empty fields. Cancel closes only this box. Unlike the login boxes, this one
// dismisses nothing that is already open.
void showElevationError(AppContext& app, QUuid sessionId, const QString& type, const QString& title,
                        const QString& text, OverlayDialogManager& dialogManager) {
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(&dialogManager);
  DialogBuilder<bool> builder = [&app, appRef, manager, sessionId, type, title, text](DialogSetState,
                                                                                      DialogClose<bool> close,
                                                                                      QWidget*) -> QWidget* {
    auto cancel = [close] { close(std::nullopt); };
    auto retry = [appRef, manager, sessionId, close] {
      close(std::nullopt);
      if (appRef && manager) showRequestElevationDialog(*appRef, sessionId, *manager);
    };
    QList<QWidget*> actions{button(app, QStringLiteral("Cancel"), cancel, true)};
    // The text is compared before translation, so it has to be this exact English string for the
    // button to be left out.
    if (text != QLatin1String("No permission")) actions << button(app, QStringLiteral("Retry"), retry);
    // Enter retries even when no Retry button is offered, as the frame table has it.
    return new CustomAlertDialog(app, {.content = msgboxContent(app, type, title, text),
                                       .actions = actions,
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = retry,
                                       .onCancel = cancel});
  };
  showDetached(dialogManager, std::move(builder), {.tag = sessionDialogTag(sessionId, type)});
}

// Lets the user pick one of the Windows sessions listed in a JSON array of objects with text "sid"
// and "name". The list is read in full before any dialog is touched. The two string lists stay in
// step, because an entry adds to both or throws before adding to either.
void showWindowsSessionsDialog(AppContext& app, const QString& title, const QString& text,
                               OverlayDialogManager& dialogManager, QUuid sessionId, const QString& sessions) {
  QStringList ids;
  QStringList names;
  try {
    const ordered_json list = ordered_json::parse(sessions.toStdString());
    if (!list.is_array()) throw std::invalid_argument("not a list");
    // One bad entry rejects the whole list. For [{"sid":"1","name":"a"},{"sid":2,"name":"b"}] the
    // first entry is taken, the second throws because its sid is a number, and the handler clears
    // the ids, so no dialog is shown.
    for (const auto& entry : list) {
      if (!entry.is_object() || !entry.contains("sid") || !entry["sid"].is_string() || !entry.contains("name") ||
          !entry["name"].is_string())
        throw std::invalid_argument("an entry without a text \"sid\" and \"name\"");
      ids << QString::fromStdString(entry["sid"].get<std::string>());
      names << QString::fromStdString(entry["name"].get<std::string>());
    }
  } catch (const std::exception& e) {
    qCDebug(lcSessionDialogs).noquote() << "Windows sessions:" << e.what();
    ids.clear();
  }
  // Nothing to choose from: no dialog, the open ones stay, nothing is sent (reading the first id
  // of an empty list would fail).
  if (ids.isEmpty()) {
    qCDebug(lcSessionDialogs) << "no Windows session to choose from";
    return;
  }
  // The first session is chosen from the start, so Connect works without touching the combo box.
  // The value is shared because the combo box writes it and the button reads it later.
  auto chosen = std::make_shared<QString>(ids.first());
  const QPointer<AppContext> appRef(&app);
  dialogManager.dismissAll();
  DialogBuilder<bool> builder = [&app, appRef, title, text, sessionId, ids, names, chosen](DialogSetState,
                                                                                          DialogClose<bool> close,
                                                                                          QWidget*) -> QWidget* {
    auto* body = msgboxContent(app, QString(), title, text);
    body->setContentsMargins(0, 0, 0, 12);
    auto* combo = new ComboBox(app, ids, names, *chosen, [chosen](const QString& key) { *chosen = key; });
    combo->setObjectName(QStringLiteral("windowsSessions"));
    // The only way offered to answer: the dialog has neither a Cancel button nor submit and cancel
    // actions of its own.
    auto connect = [appRef, sessionId, chosen, close] {
      if (appRef)
        startDetached(core(*appRef).sessionSendSelectedSessionId(sessionId, *chosen), lcSessionDialogs(),
                      "sending the chosen Windows session");
      close(std::nullopt);
    };
    return new CustomAlertDialog(app, {.content = column({body, combo}),
                                       .actions = QList<QWidget*>{button(app, QStringLiteral("Connect"), connect)},
                                       .contentMaxWidth = kContentMaxWidth});
  };
  showDetached(dialogManager, std::move(builder));
}

// --- The note field ----------------------------------------------------------------------------------------

NoteTextField::NoteTextField(AppContext& app, std::function<void()> escapeAction, QWidget* parent)
    : QWidget(parent), m_escape(std::move(escapeAction)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  m_edit = new QPlainTextEdit;
  m_edit->setObjectName(QStringLiteral("noteField"));
  m_edit->setPlaceholderText(translate(app, QStringLiteral("input note here")));
  m_edit->setTabChangesFocus(true);
  m_edit->document()->setDocumentMargin(12);
  m_edit->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; }")
                            .arg(MyTheme::of(app).hintColor.name()));
  // Room for five lines plus the document margin of 12 above and below, which makes the 24, and 4
  // more. With a line spacing of 17 this is 85 + 24 + 4 = 113.
  m_edit->setMinimumHeight(m_edit->fontMetrics().lineSpacing() * 5 + 24 + 4);
  layout->addWidget(m_edit, 1);
  m_counter = new QLabel(QStringLiteral("0/%1").arg(kNoteMaxLength));
  m_counter->setAlignment(Qt::AlignRight);
  m_counter->setFont(sized(m_counter->font(), 12));
  layout->addWidget(m_counter);
  connect(m_edit, &QPlainTextEdit::textChanged, this, &NoteTextField::enforceMaxLength);
  // Ahead of the dialog frame's own filter, which would take Enter for submit.
  QCoreApplication::instance()->installEventFilter(this);
  // Runs on the next turn of the event loop, when the builder has returned and the field can sit
  // in its dialog. With m_edit as the context object, the call is dropped if the editor is deleted
  // first.
  QTimer::singleShot(0, m_edit, [this] { m_edit->setFocus(Qt::OtherFocusReason); });
}

NoteTextField::~NoteTextField() { QCoreApplication::instance()->removeEventFilter(this); }

// Cuts the text before it is set, so a long note is not treated as an edit beyond the limit. The
// counter follows through the editor's textChanged signal.
void NoteTextField::setText(const QString& text) {
  m_edit->setPlainText(text.left(kNoteMaxLength));
  m_edit->moveCursor(QTextCursor::End);
}

// Installed on the application, so it sees the events of every object and must let all but the
// editor's key events pass. ShortcutOverride comes before KeyPress: accepting it keeps a window
// shortcut from claiming the key, which then arrives as a normal press.
bool NoteTextField::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (watched != m_edit || (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride))
    return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // The main Enter key only: the keypad's Enter goes on to the dialog, which submits.
  if (key->key() == Qt::Key_Return && !(key->modifiers() & Qt::KeypadModifier)) {
    // The action hangs on KeyPress alone, while the override and the release are swallowed too.
    // Acting on each of them would insert several breaks for one stroke, and letting them through
    // would show the key to the dialog.
    if (type == QEvent::KeyPress) insertLineBreak();
    event->accept();
    return true;
  }
  if (key->key() == Qt::Key_Escape) {
    event->accept();
    if (type == QEvent::KeyPress && m_escape) {
      // Runs a copy, because the action may delete this object and m_escape with it while the
      // function is still executing. Nothing after the call may touch a member.
      const auto escape = m_escape; // may end this field
      escape();
    }
    return true;
  }
  return false;
}

void NoteTextField::insertLineBreak() {
  QTextCursor cursor = m_edit->textCursor();
  // The selected characters are about to be replaced, so they do not count against the limit. A
  // full note with 3 characters selected ends up 2 below it and takes the break; a full note with
  // no selection would be one over and is left alone.
  const int selected = cursor.selectionEnd() - cursor.selectionStart();
  // The break takes the selection's place, and only while the note stays within its limit.
  if (m_edit->toPlainText().size() - selected + 1 > kNoteMaxLength) return;
  cursor.insertText(QStringLiteral("\n"));
  m_edit->setTextCursor(cursor);
}

// Runs after every change to the text, including changes made by setText and insertLineBreak, and
// so keeps the counter and m_lastText current. Lengths are those of QString, which counts UTF-16
// units.
void NoteTextField::enforceMaxLength() {
  if (m_limiting) return;
  QString text = m_edit->toPlainText();
  if (text.size() > kNoteMaxLength) {
    // setPlainText below emits textChanged again and would re-enter this slot. The flag makes the
    // inner call return at once, and the outer one finishes the bookkeeping.
    m_limiting = true;
    // A full note keeps what it had; otherwise the new text is cut at the limit.
    const QString kept = m_lastText.size() == kNoteMaxLength ? m_lastText : text.left(kNoteMaxLength);
    m_edit->setPlainText(kept);
    m_edit->moveCursor(QTextCursor::End);
    m_limiting = false;
    text = kept;
  }
  m_lastText = text;
  m_counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kNoteMaxLength));
}

NoteTextField* buildNoteTextField(AppContext& app, std::function<void()> escapeAction, QWidget* parent) {
  return new NoteTextField(app, std::move(escapeAction), parent);
}

// --- Session dialogs -----------------------------------------------------------------------------------------

bool allowAskForNoteAtEndOfConnection(AppContext& app, const SessionDialogTarget* session, bool closing) {
  if (!session) return false;
  TavrisolImpl& bridge = core(app);
  // The tests run from left to right and stop at the first that fails. A note is asked for only if
  // the option is on, the session has an audit server and an audit record, and no note was written
  // for it yet. That last test also stops a second question after a note has been stored.
  const bool ask = mainGetLocalBoolOptionSync(app, QString::fromLatin1(kAllowAskForNote)) &&
                   !bridge.sessionGetAuditServerSync(session->sessionId, QStringLiteral("conn")).isEmpty() &&
                   !bridge.sessionGetAuditGuid(session->sessionId).isEmpty() &&
                   bridge.sessionGetLastAuditNote(session->sessionId).isEmpty();
  if (!ask) return false;
  // Only a closing session puts this further question to the core, and only after the tests above
  // have passed. When the connection ended for another reason, passing them is enough.
  return closing ? bridge.willSessionCloseCloseSession(session->sessionId) : true;
}

// True means that closing was cancelled, false that it may go on. No answer, and no dialog because
// no note is wanted, both count as false. The type, title and text are those of the message that
// ended the connection; without a type the user is closing it. The inner function takes the three
// in reverse order.
QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(AppContext& app, SessionDialogTarget session,
                                                      std::optional<QString> type, std::optional<QString> title,
                                                      std::optional<QString> text) {
  const std::optional<bool> answer = co_await _showConnEndAuditDialogCloseCanceled(app, std::move(session), text, title, type);
  co_return answer.value_or(false);
}

QCoro::Task<std::optional<bool>> _showConnEndAuditDialogCloseCanceled(AppContext& app, SessionDialogTarget session,
                                                                      std::optional<QString> text,
                                                                      std::optional<QString> title,
                                                                      std::optional<QString> type) {
  // A missing type is what marks a close by the user. It chooses the message, the extra question
  // to the core and whether there is a Cancel button.
  const bool closing = !type.has_value();
  if (!allowAskForNoteAtEndOfConnection(app, &session, closing) || !session.dialogManager) co_return false;
  OverlayDialogManager& manager = *session.dialogManager;
  // Comes after the check, so the open dialogs are left alone when no note is to be asked for.
  manager.dismissAll();

  struct State {
    QPointer<NoteTextField> note;
    QPointer<QWidget> progress;
    QList<QPointer<QPushButton>> guarded; // OK and Cancel, disabled while saving
    bool askAgain = false;
    bool fixed = false;
    bool inProgress = false;
    bool open = true; // false once the dialog closed, whoever closed it
  };
  auto state = std::make_shared<State>();
  state->askAgain = mainGetLocalBoolOptionSync(app, QString::fromLatin1(kAllowAskForNote));
  state->fixed = isOptionFixed(app, QString::fromLatin1(kAllowAskForNote));
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> managerRef(&manager);

  DialogBuilder<bool> builder = [&app, appRef, managerRef, session, state, closing, type, title,
                                 text](DialogSetState setState, DialogClose<bool> close, QWidget*) -> QWidget* {
    // Submit, retry and cancel can overlap while a save is pending, so the first to get here
    // closes the dialog and the later ones do nothing.
    auto closeWith = [state, close](bool result) {
      if (!state->open) return;
      state->open = false;
      close(result);
    };
    // Answers false when the dialog closed meanwhile: the caller then stops.
    auto save = [appRef, session, state, setState]() -> QCoro::Task<bool> {
      // A second call during a save does not send the note again; it only reports whether the
      // dialog is still open. The waiting first call then finds `open` false and stops.
      if (state->inProgress) co_return state->open;
      setState([state] {
        state->inProgress = true;
        for (const auto& b : state->guarded)
          if (b) b->setEnabled(false);
        if (state->progress) {
          state->progress->show();
          refitDialog(state->progress);
        }
      });
      // The text is read before anything is awaited, since the editor may be gone afterwards. An
      // empty note is not sent, but the check box value below is still stored.
      const QString note = state->note ? state->note->text() : QString();
      if (!note.isEmpty() && appRef) {
        const QString guid = core(*appRef).sessionGetAuditGuid(session.sessionId);
        // The limit bounds only how long the dialog stays on screen. After a timeout the upload
        // carries on by itself and the dialog closes as if it had been in time.
        if (!co_await waitAtMost(updateAuditNoteByGuid(*appRef, guid, note), kAuditNoteWait))
          qCDebug(lcSessionDialogs) << "updateAuditNoteByGuid timeout after 6s";
      }
      // A fixed option had no check box to change it, so there is nothing to write. A failure to
      // store the preference is logged and does not keep the dialog open.
      if (!state->fixed && appRef) {
        try {
          co_await mainSetLocalBoolOption(*appRef, QString::fromLatin1(kAllowAskForNote), state->askAgain);
        } catch (const std::exception& e) {
          qCDebug(lcSessionDialogs).noquote() << "storing allow-ask-for-note failed:" << e.what();
        }
      }
      // Checked last, because Escape may have closed the dialog or the window may have gone during
      // either wait.
      co_return state->open && appRef;
    };
    auto submit = [save, closeWith] {
      // The lambda captures nothing and gets its values as parameters, which are kept in the
      // coroutine's frame. Captures would belong to the temporary lambda, which is destroyed at
      // the end of this statement while the coroutine may still be suspended.
      startDetached(
          [](auto save, auto closeWith) -> QCoro::Task<void> {
            if (co_await save()) closeWith(false);
          }(save, closeWith),
          lcSessionDialogs(), "saving the note");
    };
    // Skips the save: the text typed so far and the check box are dropped.
    auto cancel = [closeWith] { closeWith(true); };
    // Saves the note as OK does, then answers true, so that a caller does not take the dialog for
    // a finished close, and only then reconnects. Nothing is reconnected if the dialog was closed
    // during the save or the session gave no reconnect function.
    auto retryWith = [save, closeWith, managerRef, session](bool forceRelay) {
      startDetached(
          [](auto save, auto closeWith, QPointer<OverlayDialogManager> managerRef, SessionDialogTarget session,
             bool forceRelay) -> QCoro::Task<void> {
            if (!co_await save()) co_return;
            closeWith(true);
            if (managerRef && session.reconnect) session.reconnect(*managerRef, session.sessionId, forceRelay);
          }(save, closeWith, managerRef, session, forceRelay),
          lcSessionDialogs(), "saving the note before reconnecting");
    };

    auto* box = new QWidget;
    box->setFixedWidth(350);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(closing ? msgboxContent(app, QStringLiteral("info"), QStringLiteral("Close"),
                                              QStringLiteral("Are you sure to close the connection?"))
                              : msgboxContent(app, type.value_or(QString()), title.value_or(QString()),
                                              text.value_or(QString())));
    layout->addSpacing(16);
    state->note = buildNoteTextField(app, cancel);
    // The counter's height is added on top, so that it does not eat into the 120 meant for the
    // text.
    state->note->setFixedHeight(120 + state->note->counter()->sizeHint().height());
    layout->addWidget(state->note);
    if (!state->fixed) {
      layout->addSpacing(8);
      auto* ask = checkboxRow(translate(app, QStringLiteral("note-at-conn-end-tip")), state->askAgain,
                              [state, setState](bool on) { setState([state, on] { state->askAgain = on; }); });
      ask->setObjectName(QStringLiteral("askAgain"));
      ask->setFont(sized(ask->font(), 13));
      layout->addWidget(ask);
    }
    // A thin running bar 4 below, while the note is being saved.
    auto* progress = new QWidget;
    auto* progressLayout = new QVBoxLayout(progress);
    progressLayout->setContentsMargins(0, 4, 0, 0);
    auto* bar = new QProgressBar;
    // An equal minimum and maximum of 0 turns a QProgressBar into a busy indicator; the save has
    // no progress to measure.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    progressLayout->addWidget(bar);
    progress->hide();
    state->progress = progress;
    layout->addWidget(progress);

    QList<QWidget*> actions;
    auto* ok = button(app, QStringLiteral("OK"), submit);
    state->guarded << ok;
    actions << ok;
    // "relay-hint" offers Retry alone, "relay-hint2" both Retry and the relay button; they differ
    // in the forceRelay value passed to reconnect. A close by the user has no type, so `kind` is
    // empty and neither button appears.
    const QString kind = type.value_or(QString());
    if (kind == QLatin1String("relay-hint") || kind == QLatin1String("relay-hint2"))
      actions << button(app, QStringLiteral("Retry"), [retryWith] { retryWith(false); });
    if (kind == QLatin1String("relay-hint2"))
      actions << button(app, QStringLiteral("Connect via relay"), [retryWith] { retryWith(true); });
    if (closing) {
      auto* cancelButton = button(app, QStringLiteral("Cancel"), cancel, true);
      state->guarded << cancelButton;
      actions << cancelButton;
    }
    // Enter submits even while saving (a second submit closes at once); Escape cancels even
    // without a Cancel button.
    return new CustomAlertDialog(app, {.content = box,
                                       .actions = actions,
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = submit,
                                       .onCancel = cancel});
  };
  // Awaited rather than detached, so the dialog's answer goes back to the caller and a failure to
  // show it is thrown there.
  co_return co_await manager.show<bool>(std::move(builder));
}

// Sends the note as a JSON object with "guid" and "note" in a PUT to /api/audit on the API server.
// The caller learns only that the attempt has ended: an empty server address, a status other than
// 200 and an exception are all just logged.
QCoro::Task<void> updateAuditNoteByGuid(AppContext& app, QString guid, QString note) {
  // The note is the user's own text: its length goes to the log, never the text.
  qCDebug(lcSessionDialogs).noquote() << QStringLiteral("Updating audit note for GUID: %1, note length: %2").arg(guid).arg(note.size());
  try {
    const QString api = co_await core(app).mainGetApiServer();
    if (api.isEmpty()) {
      qCDebug(lcSessionDialogs) << "API server is empty, cannot update audit note";
      co_return;
    }
    // Starts from the app's common headers and sets the content type on top, since the body is
    // JSON.
    HttpHeaders headers(getHttpHeaders(app));
    headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    ordered_json body;
    body["guid"] = guid.toStdString();
    body["note"] = note.toStdString();
    const HttpResponse response = co_await http_service::put(app, api + QStringLiteral("/api/audit"),
                                                             QString::fromStdString(body.dump()), headers);
    if (response.statusCode == 200)
      qCDebug(lcSessionDialogs).noquote() << "Successfully updated audit note for GUID:" << guid;
    else
      qCDebug(lcSessionDialogs).noquote() << QStringLiteral("Failed to update audit note. Status: %1, Body: %2")
                                          .arg(response.statusCode)
                                          .arg(maskedExcerpt(response.body));
  } catch (const std::exception& e) {
    qCDebug(lcSessionDialogs).noquote() << "Error updating audit note:" << e.what();
  }
}

QCoro::Task<bool> desktopTryShowTabAuditDialogCloseCancelled(AppContext& app, QString peerId,
                                                             DesktopTabController& tabController,
                                                             SessionOfPage sessionOfPage) {
  // A missing tab and a page without a session are thrown so that they share one log line with any
  // failure of the lookup itself. The answer is then false, meaning not cancelled, so a failed
  // lookup does not count as the user's wish to stay.
  std::optional<SessionDialogTarget> session;
  try {
    QObject* page = tabController.widget(peerId);
    if (!page) throw std::runtime_error("no tab for the peer");
    if (sessionOfPage) session = sessionOfPage(page);
    if (!session) throw std::runtime_error("the page has no session object");
  } catch (const std::exception& e) {
    qCDebug(lcSessionDialogs).noquote() << "Failed to show audit dialog:" << e.what();
    co_return false;
  }
  // A second block of its own, because `session` is certain to hold a value from here on. A
  // failure of the dialog is also answered with false.
  try {
    co_return co_await showConnEndAuditDialogCloseCanceled(app, *session);
  } catch (const std::exception& e) {
    qCDebug(lcSessionDialogs).noquote() << "Failed to show audit dialog:" << e.what();
    co_return false;
  }
}

// Asks before the session is closed, in one of two ways. If a note is wanted, its dialog doubles
// as the confirmation and this function closes the connection unless the user cancelled. Otherwise
// a plain message box asks and takes care of its own buttons, so nothing more happens here.
QCoro::Task<void> clientClose(AppContext& app, SessionDialogTarget session) {
  const QPointer<AppContext> appRef(&app);
  if (allowAskForNoteAtEndOfConnection(app, &session, true)) {
    const bool cancelled = co_await showConnEndAuditDialogCloseCanceled(app, session);
    if (!cancelled && appRef) closeConnection(*appRef);
    co_return;
  }
  if (session.dialogManager)
    msgBox(app, session.sessionId, QStringLiteral("info"), QStringLiteral("Close"),
           QStringLiteral("Are you sure to close the connection?"), QString(), *session.dialogManager);
}

QCoro::Task<void> showRestartRemoteDevice(AppContext& app, PeerNames peerInfo, QString peerId, QUuid sessionId,
                                          OverlayDialogManager& dialogManager) {
  const QPointer<AppContext> appRef(&app);
  // For the user "admin" on host "pc" with ID 123 this reads "admin@pc(123) ?". It is put together
  // outside the translated sentence, which stands on the line above it.
  const QString target = peerInfo.username + QLatin1Char('@') + peerInfo.hostname + QLatin1Char('(') + peerId + QStringLiteral(") ?");
  DialogBuilder<bool> builder = [&app, target](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto* text = new QLabel(translate(app, QStringLiteral("Are you sure you want to restart")) + QStringLiteral(" \n") + target);
    text->setWordWrap(true);
    auto ok = [close] { close(true); };
    auto cancel = [close] { close(std::nullopt); };
    return new CustomAlertDialog(
        app, {.title = iconTitle(app, DialogIcon::warning, QColor::fromRgba(kRed), QStringLiteral("Restart remote device"), 28),
              .content = text,
              .actions = QList<QWidget*>{button(app, QStringLiteral("Cancel"), cancel, true, DialogIcon::close),
                                         button(app, QStringLiteral("OK"), ok, false, DialogIcon::check)},
              .contentMaxWidth = kContentMaxWidth,
              .onSubmit = ok,
              .onCancel = cancel});
  };
  // Only OK answers true. Cancel and a dialog that ends without an answer both give no value,
  // which reads as false, so the remote device is restarted on a clear yes alone.
  const std::optional<bool> result = co_await dialogManager.show<bool>(std::move(builder));
  if (result.value_or(false) && appRef) co_await core(*appRef).sessionRestartRemoteDevice(sessionId);
}

QCoro::Task<void> showConfirmSwitchSidesDialog(AppContext& app, QUuid sessionId, QString peerId,
                                               OverlayDialogManager& dialogManager) {
  const QPointer<AppContext> appRef(&app);
  DialogBuilder<bool> builder = [&app, appRef, sessionId, peerId](DialogSetState, DialogClose<bool> close,
                                                                  QWidget*) -> QWidget* {
    // Leaves the dialog open until the core has accepted the switch; closing the connection then
    // takes it away. If the call throws, closeConnection is not reached and the user still has the
    // dialog. The window is checked again after the wait, and the values are passed as parameters
    // to live in the coroutine's frame.
    auto ok = [appRef, sessionId, peerId] {
      startDetached(
          [](QPointer<AppContext> appRef, QUuid sessionId, QString peerId) -> QCoro::Task<void> {
            if (!appRef) co_return;
            co_await core(*appRef).sessionSwitchSides(sessionId);
            if (appRef) closeConnection(*appRef, peerId); // the dialog goes with the tab
          }(appRef, sessionId, peerId),
          lcSessionDialogs(), "switching sides");
    };
    auto cancel = [close] { close(std::nullopt); };
    return new CustomAlertDialog(app, {.content = msgboxContent(app, QStringLiteral("info"), QStringLiteral("Switch Sides"),
                                                                QStringLiteral("Please confirm if you want to share your desktop?")),
                                       .actions = QList<QWidget*>{button(app, QStringLiteral("Cancel"), cancel, true),
                                                                  button(app, QStringLiteral("OK"), ok)},
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = ok,
                                       .onCancel = cancel});
  };
  showDetached(dialogManager, std::move(builder));
  co_return;
}

QCoro::Task<void> showAuditDialog(AppContext& app, SessionDialogTarget session) {
  if (!session.dialogManager) co_return;
  // The last note is read once, before the dialog is built, and fills the editor, so the user
  // edits the former note instead of starting from nothing.
  const QString last = core(app).sessionGetLastAuditNote(session.sessionId);
  const QPointer<AppContext> appRef(&app);
  DialogBuilder<bool> builder = [&app, appRef, session, last](DialogSetState, DialogClose<bool> close,
                                                              QWidget*) -> QWidget* {
    auto cancel = [close] { close(std::nullopt); };
    auto* note = buildNoteTextField(app, cancel);
    note->setText(last);
    note->setFixedSize(250, 120 + note->counter()->sizeHint().height());
    const QPointer<NoteTextField> noteRef(note);
    // An emptied note is sent as well, unlike in the closing dialog. If the editor has gone,
    // nothing is sent and the dialog merely closes.
    auto ok = [appRef, session, noteRef, close] {
      if (appRef && noteRef)
        startDetached(core(*appRef).sessionSendNote(session.sessionId, noteRef->text()), lcSessionDialogs(), "sending the note");
      close(std::nullopt);
    };
    return new CustomAlertDialog(app, {.title = plainTitle(app, QStringLiteral("Note")),
                                       .content = note,
                                       .actions = QList<QWidget*>{button(app, QStringLiteral("Cancel"), cancel, true),
                                                                  button(app, QStringLiteral("OK"), ok)},
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = ok,
                                       .onCancel = cancel});
  };
  showDetached(*session.dialogManager, std::move(builder));
}

QCoro::Task<void> showSetOSPassword(AppContext& app, QUuid sessionId, bool loginNow, OverlayDialogManager& dialogManager,
                                    std::optional<QString> osPassword, std::function<void()> callback) {
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(&dialogManager);
  // Tells a password read from the session's options from one handed in by the caller. Only a
  // stored, non-empty one is kept from being revealed before it is edited; a given password may be
  // shown at once.
  const bool stored = !osPassword.has_value();
  QString prefill;
  if (osPassword) {
    prefill = *osPassword;
  } else {
    prefill = (co_await core(app).sessionGetOption(sessionId, QStringLiteral("os-password"))).value_or(QString());
  }
  const std::optional<QString> autoLoginValue = co_await core(app).sessionGetOption(sessionId, QStringLiteral("auto-login"));
  if (!appRef || !manager) co_return;
  // Any non-empty option value counts as on. When saved, on is written as "Y" and off as an empty
  // string, which reads back as off.
  auto autoLogin = std::make_shared<bool>(autoLoginValue.value_or(QString()) != QString());
  DialogBuilder<bool> builder = [&app, appRef, sessionId, loginNow, prefill, stored, autoLogin,
                                 callback](DialogSetState setState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto* edit = new QLineEdit(prefill);
    edit->setObjectName(QStringLiteral("osPassword"));
    // A password read back from the store may not be revealed: the eye waits for an edit.
    auto* field = new PasswordWidget(app, edit, {.autoFocus = true, .revealOnlyAfterEdit = stored && !prefill.isEmpty()});
    auto* content = column({field});
    content->layout()->addWidget(checkboxRow(translate(app, QStringLiteral("Auto Login")), *autoLogin,
                                             [autoLogin, setState](bool on) { setState([autoLogin, on] { *autoLogin = on; }); }));
    const QPointer<QLineEdit> editRef(edit);
    // Stores the password and the auto-login choice each time, even when the password is empty, so
    // clearing the field and pressing OK overwrites the stored one. The calls are started one
    // after the other and none is awaited before the dialog closes.
    auto ok = [appRef, sessionId, loginNow, autoLogin, editRef, close, callback] {
      const QString password = editRef ? editRef->text().trimmed() : QString();
      if (appRef) {
        TavrisolImpl& bridge = core(*appRef);
        startDetached(bridge.sessionPeerOption(sessionId, QStringLiteral("os-password"), password), lcSessionDialogs(),
                      "storing the OS password");
        startDetached(bridge.sessionPeerOption(sessionId, QStringLiteral("auto-login"),
                                               *autoLogin ? QStringLiteral("Y") : QString()),
                      lcSessionDialogs(), "storing auto-login");
        // An empty password is never typed into the remote login screen, even when the caller
        // asked for an immediate login.
        if (!password.isEmpty() && loginNow)
          startDetached(bridge.sessionInputOsPassword(sessionId, password), lcSessionDialogs(), "sending the OS password");
      }
      close(std::nullopt);
      // Runs after OK and after Cancel alike, with no sign of which it was: it tells the caller
      // that the dialog is done.
      if (callback) callback();
    };
    auto cancel = [close, callback] {
      close(std::nullopt);
      if (callback) callback();
    };
    return new CustomAlertDialog(app, {.title = iconTitle(app, DialogIcon::password, QColor::fromRgba(kBlue), QStringLiteral("OS Password")),
                                       .content = content,
                                       .actions = QList<QWidget*>{button(app, QStringLiteral("Cancel"), cancel, true),
                                                                  button(app, QStringLiteral("OK"), ok)},
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = ok,
                                       .onCancel = cancel});
  };
  showDetached(dialogManager, std::move(builder));
}

// --- ID rules ----------------------------------------------------------------------------------------------------

namespace dialog {

// The markers are replaced after translation, so a translated text must keep %min% and %max% as
// they are; it may change their order. With 6 and 16 the English text reads "length 6 to 16".
LengthRangeValidationRule::LengthRangeValidationRule(AppContext& app, int minLength, int maxLength)
    : ValidationRule(translate(app, QStringLiteral("length %min% to %max%"))
                         .replace(QStringLiteral("%min%"), QString::number(minLength))
                         .replace(QStringLiteral("%max%"), QString::number(maxLength))),
      m_min(minLength), m_max(maxLength) {}

bool LengthRangeValidationRule::validate(const QString& text) const {
  // Both ends belong to the range: from 6 to 16, texts of 6 and of 16 characters pass, while 5 and
  // 17 fail.
  return m_min <= text.size() && text.size() <= m_max;
}

RegexValidationRule::RegexValidationRule(AppContext& app, const QString& label, QString pattern)
    : ValidationRule(translate(app, label)), m_pattern(std::move(pattern)) {}

bool RegexValidationRule::validate(const QString& text) const {
  // No Unicode properties: "\w" stays [A-Za-z0-9_], as the ID server reads it.
  const QRegularExpression regex(m_pattern);
  // A match anywhere in the text is enough, so a pattern meant for the whole text must bring its
  // own ^ and $. The pattern "\w" alone accepts "a-b", while "^\w+$" refuses it. Empty text fails
  // whatever the pattern, even one that could match nothing.
  return !text.isEmpty() && regex.match(text).hasMatch();
}

} // namespace dialog

#include "dialog.moc"
