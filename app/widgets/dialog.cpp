/*
 * Puts up the dialogs of a remote session: log-in, two-factor code, message boxes, elevation and
 * the choice of a Windows session. Each is described by a builder that returns a CustomAlertDialog
 * and is handed to showDetached, so the calling function does not wait for an answer. The button
 * handlers carry the flow on: they send the input to the core, close the dialog and often open the
 * next one. As they run later, they reach the context and the manager through guarded pointers.
 * Tags made of the session id and a suffix let one dialog find out whether another is open.
 */
#include "widgets/dialog.h"
#include "widgets/dialog_parts.h"

#include "models/connect.h"
#include "generated_bridge/detached_task.h"
#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_body.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_icons.h"
#include "widgets/dialog_manager.h"
#include "widgets/msgbox.h"
#include "widgets/setting_widgets.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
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


using nlohmann::ordered_json;
using namespace dialog_parts;

// Gives the id without braces, a dash and the suffix, so the same kind of dialog in two sessions
// gets two tags. showOnBlockDialog looks dialogs up by this exact string, so the showing side and
// the searching side must both build it here.
QString sessionDialogTag(QUuid sessionId, const QString& suffix) {
  return sessionId.toString(QUuid::WithoutBraces) + QLatin1Char('-') + suffix;
}

// --- Log-in dialog -------------------------------------------------------------------------------------

QCoro::Task<void> enterPasswordDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager) {
  // The await lasts until the dialog has been put up, not until it is answered: connectDialog
  // shows it detached and then ends.
  co_await connectDialog(app, sessionId, dialogManager, {.password = true});
}

// Asks for the computer's account without a session password. waitForAccept matters only after OK:
// it makes submit show the box that waits for the remote side instead of the logging-in one.
QCoro::Task<void> enterUserLoginDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager,
                                       bool waitForAccept) {
  co_await connectDialog(app, sessionId, dialogManager,
                         {.osUsername = true,
                          .osPassword = true,
                          .osAccountDescTip = QStringLiteral("terminal-admin-login-tip"),
                          .waitForAccept = waitForAccept});
}

// Shows both blocks, the account above the session password. Since an account is asked for, the
// session password field leaves the focus alone.
QCoro::Task<void> enterUserLoginAndPasswordDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager) {
  co_await connectDialog(app, sessionId, dialogManager,
                         {.osUsername = true,
                          .osPassword = true,
                          .password = true,
                          .osAccountDescTip = QStringLiteral("terminal-admin-login-tip")});
}

namespace {

// The password and the computer's account a connection asks for.
class ConnectDialog : public DialogBody<bool> {
public:
  // The remember flag comes in from outside because reading it needs an await, which connectDialog
  // does before the dialog is made.
  ConnectDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& manager, ConnectDialogFields fields, bool remember)
      : m_app(&app), m_manager(&manager), m_sessionId(sessionId), m_fields(std::move(fields)), m_remember(remember) {}

  QWidget* build(QWidget*) override {
    AppContext& app = *m_app;
    auto* content = column({});
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    // The account block needs both of its flags. The gap of 12 separates it from the password
    // block, so it is left out when the password stands alone.
    if (m_fields.osUsername && m_fields.osPassword) addAccount(layout);
    if (m_fields.osUsername && m_fields.password) layout->addSpacing(12);
    if (m_fields.password) addPassword(layout);
    // OK and Enter share one handler, and so do Cancel and Esc, so mouse and keyboard take the
    // same path through the checks.
    auto submit = [this] { this->submit(); };
    auto cancel = [this] { this->cancel(); };
    QList<QWidget*> actions{button(app, QStringLiteral("Cancel"), cancel, true, DialogIcon::close),
                            button(app, QStringLiteral("OK"), submit, false, DialogIcon::check)};
    return new CustomAlertDialog(app, {.title = iconTitle(app, DialogIcon::password, QColor::fromRgba(kBlue),
                                                          QStringLiteral("Password Required")),
                                       .content = content,
                                       .actions = actions,
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = submit,
                                       .onCancel = cancel});
  }

private:
  void addAccount(QVBoxLayout* layout) {
    AppContext& app = *m_app;
    if (m_fields.osAccountDescTip) layout->addWidget(descriptionElement(translate(app, *m_fields.osAccountDescTip)));
    m_user = new QLineEdit;
    m_user->setObjectName(QStringLiteral("osUsername"));
    layout->addWidget(new DialogTextField(app, m_user,
                                          {.title = translate(app, QStringLiteral("Username")),
                                           .prefixIcon = DialogIcon::accountCircle}));
    // The error line sits directly under the user name it is about, above the account password. It
    // exists only with the account block, which is why showError tests for it.
    m_error = errorLine(app);
    layout->addWidget(m_error);
    // The error goes as soon as the user name is edited.
    QObject::connect(m_user, &QLineEdit::textChanged, m_user, [this](const QString&) {
      // With no error showing there is nothing to take away, so ordinary typing causes no state
      // change and no refit of the dialog.
      if (m_errorText.isEmpty()) return;
      setState([this] { showError(QString()); });
    });
    m_osPassword = new QLineEdit;
    m_osPassword->setObjectName(QStringLiteral("osPassword"));
    layout->addWidget(new PasswordWidget(app, m_osPassword, {.autoFocus = false}));
  }

  void addPassword(QVBoxLayout* layout) {
    AppContext& app = *m_app;
    layout->addWidget(descriptionElement(translate(app, QStringLiteral("verify_tavrisol_password_tip"))));
    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("password"));
    // Takes the focus only when it is the first field to fill in; with an account block the user
    // name comes before it.
    layout->addWidget(new PasswordWidget(app, m_password, {.autoFocus = !m_fields.osUsername}));
    // The tick only changes m_remember. It reaches the core with the login call in submit, so
    // cancelling the dialog drops the change.
    layout->addWidget(checkboxRow(translate(app, QStringLiteral("Remember password")), m_remember,
                                  [this](bool on) { setState([this, on] { m_remember = on; }); }));
  }

  // An empty text means no error and hides the line. m_errorText is kept beside the label because
  // the text-changed handler uses it to tell whether an error is up. The refit must follow the
  // change of visibility, as the line adds to the dialog's height or takes from it.
  void showError(const QString& text) {
    m_errorText = text;
    if (!m_error) return;
    if (!text.isEmpty()) m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
    refitDialog(m_error);
  }

  void submit() {
    // Without the context there is nobody to send to and no translation to show, so the press does
    // nothing.
    if (!m_app) return;
    AppContext& app = *m_app;
    // A name of spaces only counts as empty. The check is skipped when no account was asked for,
    // since m_user is then null.
    if (m_user && m_user->text().trimmed().isEmpty()) {
      setState([this] { showError(translate(*m_app, QStringLiteral("Empty Username"))); });
      return;
    }
    // Outer spaces are dropped from all three texts, so " admin " is sent as "admin". A field that
    // was not built sends an empty text. An empty account password goes through; only the user
    // name and the session password are required.
    const QString osUsername = m_user ? m_user->text().trimmed() : QString();
    const QString osPassword = m_osPassword ? m_osPassword->text().trimmed() : QString();
    const QString password = m_password ? m_password->text().trimmed() : QString();
    if (m_fields.password && password.isEmpty()) return; // nothing is sent, the dialog stays
    app.globalFFI().login(osUsername, osPassword, m_sessionId, password, m_remember);
    // Closing may free this dialog: what follows keeps its own copies.
    const QPointer<OverlayDialogManager> manager = m_manager;
    const bool waitForAccept = m_fields.waitForAccept;
    close(std::nullopt);
    // The next box needs the manager, so the local guarded copy is tested again after the close.
    if (!manager) return;
    if (waitForAccept) {
      showWaitAcceptDialog(app, QStringLiteral("wait-remote-accept-nook"), QStringLiteral("Prompt"),
                           QStringLiteral("Please wait for the remote side to accept your session request..."),
                           *manager);
    } else {
      showLoggingIn(app, *manager);
    }
  }

  void cancel() {
    // Copied first because m_app belongs to this dialog, which may be gone after close. Cancelling
    // ends the whole connection, not just the dialog, as the log-in cannot go on without the
    // answer.
    const QPointer<AppContext> app = m_app;
    close(std::nullopt);
    if (app) closeConnection(*app);
  }

  // Guarded, since neither the context nor the manager is owned here and either may go while the
  // dialog is open; the pointers then turn null.
  const QPointer<AppContext> m_app;
  const QPointer<OverlayDialogManager> m_manager;
  const QUuid m_sessionId;
  const ConnectDialogFields m_fields;
  // Null both for a field that was not asked for and for one already destroyed; submit reads
  // either as an empty text.
  QPointer<QLineEdit> m_user, m_osPassword, m_password;
  QPointer<QLabel> m_error;
  QString m_errorText;
  bool m_remember = false;
};

} // namespace

QCoro::Task<void> connectDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager,
                                ConnectDialogFields fields) {
  // The coroutine can be suspended below while the context or the manager is destroyed. The guards
  // must therefore be made before the await and tested after it, before the plain references are
  // used again.
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(&dialogManager);
  bool remember = false;
  // The stored choice is read only when there is a password to remember; if no value comes back
  // the box starts unticked.
  if (fields.password) remember = (co_await core(app).sessionGetRemember(sessionId)).value_or(false);
  if (!appRef || !manager) co_return;
  // Done after the await, so that dialogs opened during the wait are closed too.
  dialogManager.dismissAll();
  showDetached(dialogManager, dialogBuilder(std::make_shared<ConnectDialog>(app, sessionId, dialogManager, std::move(fields), remember)));
}

// --- Two-factor code ---------------------------------------------------------------------------------------

QCoro::Task<void> enter2FaDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager) {
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(&dialogManager);
  // Shared by the builder and its handlers. Readiness and the trust choice live here and not in
  // the widgets, so a build takes its starting values from the state: the tick from trust, the
  // enabled OK button from ready.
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
          setState([weak] {
            // If the dialog's state has already gone, the lock fails and the late call does
            // nothing.
            const auto state = weak.lock();
            if (!state) return;
            // The OK button is made after the field, so it may still be null here. The result is
            // kept in ready, which the setEnabled call after the button's creation picks up.
            state->ready = state->field && state->field->isReady();
            if (state->ok) state->ok->setEnabled(state->ready);
          });
        },
        translate(app, QStringLiteral("Verification code")));
    auto* content = column({state->field->build()});
    // Without support for trusted devices the box is not offered, trust keeps its initial false,
    // and that is what goes out with the code.
    if (core(app).sessionGetEnableTrustedDevices(sessionId))
      content->layout()->addWidget(checkboxRow(translate(app, QStringLiteral("Trust this device")), state->trust,
                                               [state](bool on) { state->trust = on; }));

    // Enter sends the code even before it is complete; only the button waits for six digits.
    auto submit = [appRef, manager, sessionId, state, close] {
      if (!appRef) return;
      // Only outer spaces go: " 123456 " is sent as "123456", and a short or empty code is sent as
      // it stands.
      const QString code = state->code ? state->code->text().trimmed() : QString();
      appRef->globalFFI().send2FA(sessionId, code, state->trust);
      close(std::nullopt);
      if (manager) showLoggingIn(*appRef, *manager);
    };
    // Giving up on the code also ends the connection, in contrast to the elevation dialogs, where
    // Cancel leaves the session running.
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
    state->ok->setEnabled(state->ready);
    return new CustomAlertDialog(app, {.title = plainTitle(app, QStringLiteral("enter-2fa-title")),
                                       .content = content,
                                       .actions = QList<QWidget*>{cancelButton, state->ok},
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = submit,
                                       .onCancel = cancel});
  };
  // The builder takes the shared state with it, so the state lives on after this function has
  // returned.
  showDetached(dialogManager, std::move(builder));
  // Nothing is awaited above, so this statement is what makes the function a coroutine and lets it
  // return a Task.
  co_return;
}

// --- Message-like boxes -----------------------------------------------------------------------------------

void wrongPasswordDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager, const QString& type,
                         const QString& title, const QString& text) {
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(&dialogManager);
  // Clears what the failed attempt left open, such as the logging-in box that submit puts up.
  dialogManager.dismissAll();
  DialogBuilder<bool> builder = [&app, appRef, manager, sessionId, type, title, text](DialogSetState,
                                                                                      DialogClose<bool> close,
                                                                                      QWidget*) -> QWidget* {
    auto cancel = [appRef, close] {
      close(std::nullopt);
      if (appRef) closeConnection(*appRef);
    };
    // The password dialog closes this box through its own dismissAll.
    auto retry = [appRef, manager, sessionId] {
      // A button handler cannot await, so the coroutine is started detached. Both guards are
      // tested first because enterPasswordDialog takes plain references.
      if (appRef && manager)
        startDetached(enterPasswordDialog(*appRef, sessionId, *manager), lcSessionDialogs(), "asking for the password again");
    };
    // Enter does what Retry does and Esc what Cancel does, so Esc ends the connection here as
    // well.
    return new CustomAlertDialog(app, {.content = msgboxContent(app, type, title, text),
                                       .actions = QList<QWidget*>{button(app, QStringLiteral("Cancel"), cancel, true),
                                                                  button(app, QStringLiteral("Retry"), retry)},
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = retry,
                                       .onCancel = cancel});
  };
  showDetached(dialogManager, std::move(builder));
}

// The only action is Cancel, shared with Esc, and it ends the connection. No onSubmit is set, so
// Enter has no default action that could put the box away while the remote side is still deciding.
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
  // While this session already waits for the remote prompt or has the request form open, the user
  // is past the question this box asks, so it is not shown. The two suffixes must match those used
  // by showWaitUacDialog and showRequestElevationDialog. Other open dialogs are left alone: there
  // is no dismissAll here.
  if (dialogManager.existing(sessionDialogTag(sessionId, QStringLiteral("wait-uac"))) ||
      dialogManager.existing(sessionDialogTag(sessionId, QStringLiteral("request-elevation"))))
    return;
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(&dialogManager);
  // A type containing "uac", such as "wait-uac", puts the tip on the next line; other types get an
  // empty line in between.
  const QString body = translate(app, text) + (type.contains(QLatin1String("uac")) ? QStringLiteral("\n") : QStringLiteral("\n\n")) +
                       translate(app, QStringLiteral("request_elevation_tip"));
  DialogBuilder<bool> builder = [&app, appRef, manager, sessionId, type, title, body](DialogSetState,
                                                                                      DialogClose<bool> close,
                                                                                      QWidget*) -> QWidget* {
    // Waiting only puts the box away: nothing is sent and the session goes on.
    auto wait = [close] { close(std::nullopt); };
    // Closes this box before the request form opens, and uses the manager only if it survived the
    // close.
    auto request = [appRef, manager, sessionId, close] {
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
  // The suffix is the caller's type, so boxes of different types in one session carry different
  // tags.
  showDetached(dialogManager, std::move(builder), {.tag = sessionDialogTag(sessionId, type)});
}

// Has neither onSubmit nor onCancel: Esc is swallowed, and Enter works only once Tab has moved the
// focus to the button. The type goes only to the message content, while the tag is always built
// with "wait-uac", the suffix showOnBlockDialog checks for.
void showWaitUacDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager, const QString& type) {
  dialogManager.dismissAll();
  DialogBuilder<bool> builder = [&app, type](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    // Only puts the box away; the elevation request was sent earlier and is not affected.
    auto ok = [close] { close(std::nullopt); };
    return new CustomAlertDialog(
        app, {.content = msgboxContent(app, type, QStringLiteral("Wait"), QStringLiteral("wait_accept_uac_tip")),
              .actions = QList<QWidget*>{button(app, QStringLiteral("OK"), ok, false, DialogIcon::check)},
              .contentMaxWidth = kContentMaxWidth});
  };
  showDetached(dialogManager, std::move(builder), {.tag = sessionDialogTag(sessionId, QStringLiteral("wait-uac"))});
}

namespace {

// The request for elevation: ask the remote user, or send an administrator's account.
class RequestElevationDialog : public DialogBody<bool> {
public:
  RequestElevationDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& manager)
      : m_app(&app), m_manager(&manager), m_sessionId(sessionId) {}

  QWidget* build(QWidget*) override {
    AppContext& app = *m_app;
    auto* content = column({});
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    // The radio buttons are made first, while m_logonPart is still null; chooseMethod allows for
    // that. The account part then sets its own visibility from m_method.
    addRadios(layout);
    layout->addWidget(buildLogonPart());
    auto submit = [this] { this->submit(); };
    // Only closes the form. The connection stays up, unlike on Cancel in the log-in dialog.
    auto cancel = [this] { close(std::nullopt); };
    return new CustomAlertDialog(app, {.title = plainTitle(app, QStringLiteral("Request Elevation")),
                                       .content = content,
                                       .actions = QList<QWidget*>{button(app, QStringLiteral("Cancel"), cancel, true, DialogIcon::close),
                                                                  button(app, QStringLiteral("OK"), submit, false, DialogIcon::check)},
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = submit,
                                       .onCancel = cancel});
  }

private:
  void addRadios(QVBoxLayout* layout) {
    AppContext& app = *m_app;
    auto choose = [this](const QString& method) { setState([this, method] { chooseMethod(method); }); };
    auto* askTitle = column({new QLabel(translate(app, QStringLiteral("Ask the remote user for authentication")))});
    auto* askTip = new QLabel(translate(app, QStringLiteral("Choose this if the remote account is administrator")));
    askTip->setFont(sized(askTip->font(), 13));
    askTip->setWordWrap(true);
    askTitle->layout()->addWidget(askTip);
    QWidget* ask = getRadio<QString>(askTitle, QString(), m_method, choose);
    QWidget* logon = getRadio<QString>(new QLabel(translate(app, QStringLiteral("Transmit the username and password of administrator"))),
                                       QStringLiteral("logon"), m_method, choose);
    // The order is a contract with chooseMethod, which takes index 1 for the account tile.
    m_radios = {ask, logon};
    layout->addWidget(ask);
    layout->addSpacing(15);
    layout->addWidget(logon);
  }

  // Brings the existing widgets in line with the choice instead of making new ones, so texts
  // already typed are kept. The account part is shown or hidden first and the dialog refitted
  // after it, because its height has changed.
  void chooseMethod(const QString& method) {
    m_method = method;
    if (m_logonPart) {
      m_logonPart->setVisible(method == QLatin1String("logon"));
      refitDialog(m_logonPart);
    }
    // Checks exactly one tile. For "logon", index 0 gives false == true, so unchecked, and index 1
    // gives true == true, so checked; for the other method both results turn round. A tile that is
    // gone fails the cast and is skipped.
    for (int i = 0; i < m_radios.size(); ++i)
      if (auto* tile = qobject_cast<RadioTile*>(m_radios[i].data()))
        tile->radio()->setChecked((i == 1) == (method == QLatin1String("logon")));
  }

  // The account fields are always built and merely hidden while the other method is chosen, so a
  // name typed before switching away is still there on switching back.
  QWidget* buildLogonPart() {
    AppContext& app = *m_app;
    m_logonPart = new QWidget;
    auto* logonLayout = new QVBoxLayout(m_logonPart);
    logonLayout->setContentsMargins(35, 10, 0, 0);
    logonLayout->setSpacing(0);
    auto* tip = new QFrame;
    tip->setObjectName(QStringLiteral("elevationTip"));
    // The rule names the object because QLabel is itself a QFrame: a plain QFrame rule would draw
    // the border round the text inside as well.
    tip->setStyleSheet(QStringLiteral("QFrame#elevationTip { border: 1px solid grey; border-radius: 8px; }"));
    auto* tipRow = new QHBoxLayout(tip);
    tipRow->addWidget(new DialogIconWidget(DialogIcon::info, MyTheme::of(app).colorScheme.primary, 20));
    auto* tipText = new QLabel(translate(app, QStringLiteral("still_click_uac_tip")));
    tipText->setFont(sized(tipText->font(), 13));
    tipText->setWordWrap(true);
    tipRow->addWidget(tipText, 1);
    logonLayout->addWidget(tip);
    logonLayout->addSpacing(10);
    m_user = new QLineEdit;
    m_user->setObjectName(QStringLiteral("elevationUsername"));
    m_userField = new DialogTextField(app, m_user,
                                      {.title = translate(app, QStringLiteral("Username")),
                                       .hintText = translate(app, QStringLiteral("elevation_username_tip")),
                                       .prefixIcon = DialogIcon::accountCircle});
    logonLayout->addWidget(m_userField);
    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("elevationPassword"));
    m_passwordField = new PasswordWidget(app, m_password, {.autoFocus = false});
    logonLayout->addWidget(m_passwordField);
    m_logonPart->setVisible(m_method == QLatin1String("logon"));
    return m_logonPart;
  }

  void submit() {
    if (!m_app) return;
    AppContext& app = *m_app;
    // The method is compared with "logon" alone throughout the class, so any other value means
    // asking the remote user, and the two fields are then neither checked nor sent.
    if (m_method == QLatin1String("logon")) {
      const QString user = m_user ? m_user->text() : QString();
      const QString password = m_password ? m_password->text() : QString();
      // Errors stay until the dialog closes: editing the field does not clear them.
      if (user.isEmpty()) {
        setState([this] {
          if (m_userField) m_userField->setErrorText(translate(*m_app, QStringLiteral("Empty Username")));
        });
        return;
      }
      // Reached only with a user name present, so two empty fields show just the first error.
      // Nothing is sent and the dialog stays open.
      if (password.isEmpty()) {
        setState([this] {
          if (m_passwordField) m_passwordField->setErrorText(translate(*m_app, QStringLiteral("Empty Password")));
        });
        return;
      }
      // As typed: an administrator's password may begin or end with a space.
      startDetached(core(app).sessionElevateWithLogon(m_sessionId, user, password), lcSessionDialogs(), "asking for elevation");
    } else {
      // No account is passed on this path, only the session id, as the remote user gives the
      // consent.
      startDetached(core(app).sessionElevateDirect(m_sessionId), lcSessionDialogs(), "asking for elevation");
    }
    // Closing may free this dialog: what follows keeps its own copies.
    const QPointer<OverlayDialogManager> manager = m_manager;
    const QUuid sessionId = m_sessionId;
    close(std::nullopt);
    // The box shown now carries the "wait-uac" tag, which keeps showOnBlockDialog from asking
    // about elevation again while it is open.
    if (manager) showWaitUacDialog(app, sessionId, *manager, QStringLiteral("wait-uac"));
  }

  const QPointer<AppContext> m_app;
  const QPointer<OverlayDialogManager> m_manager;
  const QUuid m_sessionId;
  QString m_method; // "" asks the remote user, "logon" sends an administrator's account
  QPointer<QLineEdit> m_user, m_password;
  QPointer<QWidget> m_logonPart;
  QPointer<DialogTextField> m_userField;
  QPointer<PasswordWidget> m_passwordField;
  QList<QPointer<QWidget>> m_radios;
};

} // namespace

void showRequestElevationDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager) {
  // Called before the form is shown, so the form does not close itself; it also clears a message
  // box that led here.
  dialogManager.dismissAll();
  showDetached(dialogManager, dialogBuilder(std::make_shared<RequestElevationDialog>(app, sessionId, dialogManager)),
               {.tag = sessionDialogTag(sessionId, QStringLiteral("request-elevation"))});
}

void showElevationError(AppContext& app, QUuid sessionId, const QString& type, const QString& title,
                        const QString& text, OverlayDialogManager& dialogManager) {
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(&dialogManager);
  DialogBuilder<bool> builder = [&app, appRef, manager, sessionId, type, title, text](DialogSetState,
                                                                                      DialogClose<bool> close,
                                                                                      QWidget*) -> QWidget* {
    // Closes the message only; the session goes on without elevation.
    auto cancel = [close] { close(std::nullopt); };
    // Goes back to an empty request form: showRequestElevationDialog makes a new dialog object, so
    // the earlier account has to be typed again.
    auto retry = [appRef, manager, sessionId, close] {
      close(std::nullopt);
      if (appRef && manager) showRequestElevationDialog(*appRef, sessionId, *manager);
    };
    QList<QWidget*> actions{button(app, QStringLiteral("Cancel"), cancel, true)};
    if (text != QLatin1String("No permission")) actions << button(app, QStringLiteral("Retry"), retry);
    // Enter retries even when no Retry button is offered, as the frame table has it.
    return new CustomAlertDialog(app, {.content = msgboxContent(app, type, title, text),
                                       .actions = actions,
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = retry,
                                       .onCancel = cancel});
  };
  // Tagged with the caller's type like the box of showOnBlockDialog, and shown without closing
  // other dialogs first.
  showDetached(dialogManager, std::move(builder), {.tag = sessionDialogTag(sessionId, type)});
}

void showWindowsSessionsDialog(AppContext& app, const QString& title, const QString& text,
                               OverlayDialogManager& dialogManager, QUuid sessionId, const QString& sessions) {
  QStringList ids;
  QStringList names;
  try {
    // Expects an array of objects: [{"sid":"1","name":"Console"}] gives the id "1" with the label
    // "Console". Text that is not JSON makes parse throw, and that ends in the same handler as the
    // checks below.
    const ordered_json list = ordered_json::parse(sessions.toStdString());
    if (!list.is_array()) throw std::invalid_argument("not a list");
    for (const auto& entry : list) {
      // The order of the tests matters: entry is const, and reading a missing key of a const
      // object with [] is undefined behaviour, so contains must come before each read.
      if (!entry.is_object() || !entry.contains("sid") || !entry["sid"].is_string() || !entry.contains("name") ||
          !entry["name"].is_string())
        throw std::invalid_argument("an entry without a text \"sid\" and \"name\"");
      // Both lists grow together, so the same index means the same session in each.
      ids << QString::fromStdString(entry["sid"].get<std::string>());
      names << QString::fromStdString(entry["name"].get<std::string>());
    }
  } catch (const std::exception& e) {
    qCDebug(lcSessionDialogs).noquote() << "Windows sessions:" << e.what();
    // One bad entry discards the whole list, including the good ones before it. Clearing the ids
    // is enough, as the empty check below returns before the names are used.
    ids.clear();
  }
  // Nothing to choose from: no dialog, the open ones stay, nothing is sent (reading the first id
  // of an empty list would fail).
  if (ids.isEmpty()) {
    qCDebug(lcSessionDialogs) << "no Windows session to choose from";
    return;
  }
  // Shared because the combo box and the Connect handler both use it after this function has
  // returned. It starts with the first id, so pressing Connect without touching the list picks the
  // first session.
  auto chosen = std::make_shared<QString>(ids.first());
  const QPointer<AppContext> appRef(&app);
  dialogManager.dismissAll();
  DialogBuilder<bool> builder = [&app, appRef, title, text, sessionId, ids, names, chosen](DialogSetState,
                                                                                          DialogClose<bool> close,
                                                                                          QWidget*) -> QWidget* {
    auto* body = msgboxContent(app, QString(), title, text);
    body->setContentsMargins(0, 0, 0, 12);
    // The choice is kept by id, with the names as labels, so two sessions of the same name can
    // still be told apart.
    auto* combo = new ComboBox(app, ids, names, *chosen, [chosen](const QString& key) { *chosen = key; });
    combo->setObjectName(QStringLiteral("windowsSessions"));
    // Reads the id at the moment of the press, so the last choice counts. The dialog closes even
    // when the context has gone and nothing can be sent.
    auto connect = [appRef, sessionId, chosen, close] {
      if (appRef)
        startDetached(core(*appRef).sessionSendSelectedSessionId(sessionId, *chosen), lcSessionDialogs(),
                      "sending the chosen Windows session");
      close(std::nullopt);
    };
    // No onSubmit or onCancel is given: Esc is swallowed and there is no Cancel button, so the
    // user leaves this dialog through Connect.
    return new CustomAlertDialog(app, {.content = column({body, combo}),
                                       .actions = QList<QWidget*>{button(app, QStringLiteral("Connect"), connect)},
                                       .contentMaxWidth = kContentMaxWidth});
  };
  showDetached(dialogManager, std::move(builder));
}

#include "moc_dialog.cpp"
