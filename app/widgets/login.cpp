/*
 * Runs the account login: the dialog for user name, password and providers, the second step that
 * asks for a code, the logout question, and the OpenID Connect attempts behind the provider
 * buttons. loginDialog lets its callers share one open dialog, whose state openLoginDialog holds
 * until it ends. A password answer passes through handleLoginResponse and keepLogin into the local
 * store; a provider's answer is polled by WidgetOP and handed to takeProviderLoginBody. Both paths
 * mark themselves in the controller's currentOp, which shows each that the other is busy. After a
 * wait, a coroutine asks its QPointers before it touches app or session.
 */
#include "widgets/login.h"

#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "common/shell_utils.h"
#include "common/url_launcher.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_body.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_icons.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
#include "widgets/dialog_security.h"
#include "widgets/oidc_auth_status.h"
#include "widgets/toast.h"
#include "context/app_context.h"
#include "foundation/json_text.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/user_model.h"

#include <QClipboard>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QProgressBar>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>

#include <nlohmann/json.hpp>

Q_LOGGING_CATEGORY(lcLogin, "brisen.account.login")

namespace {

using Json = nlohmann::ordered_json;
using dialog_parts::column;
using security_dialog_parts::thinProgressBar;
using security_dialog_parts::vspace;

constexpr int kLoginContentMinWidth = 400;
constexpr int kCodeContentMaxWidth = 300;
constexpr int kProviderButtonWidth = 320;
constexpr int kProviderButtonHeight = 36;

// A failure as the login dialogs show it.
QString loginFailureText(AppContext& app, const std::exception& e) {
  // A refusal by the server is shown in its own words; other failures get the prefix in front of
  // accountErrorText.
  if (const auto* refused = dynamic_cast<const RequestException*>(&e)) return translate(app, refused->error());
  return translate(app, QStringLiteral("Unknown Error: ")) + accountErrorText(e);
}

QLabel* loginCentredText(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText); // texts of the server and the core, never markup
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

QWidget* loginDivider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  return line;
}

void clearLayoutOf(QWidget* box) {
  // takeAt hands the item over, so it is deleted here, which leaves its widget alone. The widget
  // goes by deleteLater because a rebuild can start from a signal of a widget in this very box,
  // such as the click on Retry, and that signal has to return first. The box must already have a
  // layout.
  QLayout* layout = box->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}

// One open login dialog: the user name and password, and the providers' area below. The caller
// holds it until the dialog ends; its widgets hold it weakly.
struct LoginDialogState : DialogBody<bool>, std::enable_shared_from_this<LoginDialogState> {
  LoginDialogState(AppContext& app, FFI& session) : app(app), appRef(&app), session(&session) {}
  AppContext& app;
  // The reference above cannot tell that its object is gone; this pointer can, so it is asked
  // first after a wait.
  QPointer<AppContext> appRef;
  QPointer<FFI> session; // its user model logs in, its dialog manager shows the dialogs
  // Set by openLoginDialog before the dialog is built; sync and the builders use it without a null
  // check.
  std::shared_ptr<OidcAuthController> controller;
  QPointer<QLineEdit> user;
  QPointer<QLineEdit> password;
  QPointer<DialogTextField> userField;
  QPointer<PasswordWidget> passwordWidget;
  QPointer<QProgressBar> progress;
  QPointer<QPushButton> loginButton;
  QPointer<QWidget> thirdAuth;
  std::optional<QString> userError;
  std::optional<QString> passwordError;
  bool inProgress = false;
  Json options = Json::array();
  std::optional<QString> optionsError; // the failure's text form
  bool optionsErrorIsRefusal = false;
  bool optionsLoading = false;
  bool closed = false;

  // Ends the dialog at most once: true for a login, false when the user closes it. A later call
  // does nothing, such as that of a password login answered after the cross was pressed.
  void closeWith(std::optional<bool> result) {
    if (closed) return;
    closed = true;
    this->close(result);
  }
  // Brings the widgets in line with this state, so a changed error or inProgress shows only after
  // a call. Widgets not yet built, or gone, are skipped. The Login button needs both: no password
  // login running here, and no operation in currentOp, which a provider's login sets as well. The
  // refit comes last, when the error texts and the bar have taken their place.
  void sync() {
    if (userField) userField->setErrorText(userError);
    if (passwordWidget) passwordWidget->setErrorText(passwordError);
    if (progress) progress->setVisible(inProgress);
    if (loginButton) loginButton->setEnabled(!inProgress && controller->currentOp().isEmpty());
    if (progress) refitDialog(progress);
  }

  QWidget* build(QWidget*) override;
  QWidget* buildUserPass();
  void addFields(QVBoxLayout* fields);
  void login();
  void cancel();
};

// What became of a login the store was asked to keep.
struct KeptLogin {
  std::optional<QString> refusal; // the reason a write was refused
  bool stands = true; // the store holds the login's token: the user is logged in, refusal or not
};

// Whether the store holds this token now; read afresh, as the next start reads it.
bool storeHoldsToken(AppContext& app, const QString& token) {
  try {
    return core(app).mainGetLocalOption(QStringLiteral("access_token")) == token;
  } catch (const std::exception& e) {
    qCWarning(lcLogin).noquote() << "the stored token cannot be read:" << callFailureReason(e);
    // A token that cannot be read counts as not held, so keepLogin goes on to undo the login.
    return false;
  }
}

// Stores the login's token, and the user when given. A login the store does not keep whole is
// undone, token first: a store that keeps the token all the same keeps the login (the next start
// finds it), so it stands; otherwise the rest and the user's fields go.
QCoro::Task<KeptLogin> keepLogin(AppContext& app, QPointer<FFI> session, QString token, std::optional<QString> userInfo) {
  // Callers ask their own appRef before they read the result: when the window goes during a wait,
  // the early return leaves stands at true.
  const QPointer<AppContext> appRef(&app);
  KeptLogin kept;
  try {
    co_await core(app).mainSetLocalOption(QStringLiteral("access_token"), token);
    // Written after the token, and left out when no user is given, as in the second login step.
    if (appRef && userInfo) co_await core(app).mainSetLocalOption(QStringLiteral("user_info"), *userInfo);
  } catch (const std::exception& e) {
    // A bridge error is a refusal too; the window's end is no std::exception and passes by.
    qCWarning(lcLogin).noquote() << "keeping the login failed:" << callFailureReason(e);
    kept.refusal = callFailureReason(e);
  }
  // Example: the token is written, but user_info is refused. The token is then overwritten with an
  // empty text and read back. If it is gone, stands turns false and the session's user model is
  // reset. If that second write was refused as well, the token is still there, stands stays true
  // and the refusal is only reported.
  if (!kept.refusal || !appRef) co_return kept;
  try {
    co_await core(app).mainSetLocalOption(QStringLiteral("access_token"), QString());
  } catch (const std::exception& e) {
    qCWarning(lcLogin).noquote() << "forgetting the login's token failed:" << callFailureReason(e);
  }
  if (!appRef) co_return kept;
  kept.stands = storeHoldsToken(app, token);
  if (kept.stands) co_return kept;
  if (session) co_await session->userModel().reset(false);
  co_return kept;
}

// Carries the server's answer to its end: a token is stored and closes the dialog, a demand for a
// second step opens the code dialog, and another type becomes an error under the password. The
// password login passes store and closeAfter as true. A provider's second step passes both as
// false, because its login dialog has been closed before.
QCoro::Task<void> handleLoginResponse(std::shared_ptr<LoginDialogState> state, LoginResponse response, bool store,
                                      bool closeAfter) {
  AppContext& app = state->app;
  const QPointer<AppContext> appRef = state->appRef;
  if (response.type == QLatin1String("access_token")) {
    if (!response.accessToken) co_return;
    if (store) {
      // Without a user an empty object is stored, so the data of an earlier user does not remain
      // beside the new token.
      const Json user = response.user ? response.user->toJson() : Json::object();
      const KeptLogin kept = co_await keepLogin(app, state->session, *response.accessToken, json_text::dump(user));
      if (!appRef) co_return;
      if (!kept.stands) {
        // No sync here: loginWithPassword, the one caller that asks for storing, syncs after it
        // has cleared inProgress. The refusal can be read unchecked, as stands turns false only
        // after one.
        state->passwordError = writeFailedText(app, *kept.refusal);
        co_return;
      }
      // The store holds the token it could not forget: the user is logged in, and what it refused is said.
      if (kept.refusal) showToast(app, writeFailedText(app, *kept.refusal));
    }
    if (closeAfter) state->closeWith(true);
    co_return;
  }
  if (response.type == QLatin1String("email_check")) {
    // A missing tfaType and "email_check" both mean a code sent by email, "tfa_check" means one
    // from an authenticator, and another text is an error.
    bool isEmail = true;
    if (response.tfaType == QLatin1String("tfa_check")) {
      isEmail = false;
    } else if (response.tfaType && *response.tfaType != QLatin1String("email_check")) {
      state->passwordError = QStringLiteral("Failed, bad tfa type from server");
      state->sync();
      co_return;
    }
    // The bar stops while the user looks up the code. On the password path Login stays disabled
    // all the same, since currentOp holds the password operation until loginWithPassword ends.
    state->inProgress = false;
    state->sync();
    if (!state->session) co_return;
    const std::optional<bool> verified =
        co_await verificationCodeDialog(app, *state->session, response.user, response.secret, isEmail);
    // By the time verified is true, verifyLoginCode has stored the token. A cancelled code dialog
    // leaves the login dialog open for another try.
    if (verified == true && closeAfter) state->closeWith(true);
    co_return;
  }
  state->passwordError = QStringLiteral("Failed, bad response from server");
  state->sync();
}

QCoro::Task<void> loginWithPassword(std::shared_ptr<LoginDialogState> state) {
  // Enter in a field reaches this without passing the Login button, so the button's busy checks
  // are repeated here.
  if (state->inProgress || !state->controller->currentOp().isEmpty() || !state->user || !state->password) co_return;
  const QString userName = state->user->text();
  const QString password = state->password->text();
  AppContext& app = state->app;
  // Neither is trimmed: a password may begin or end with a blank.
  if (userName.isEmpty()) {
    state->userError = translate(app, QStringLiteral("Username missed"));
    state->sync();
    co_return;
  }
  if (password.isEmpty()) {
    state->passwordError = translate(app, QStringLiteral("Password missed"));
    state->sync();
    co_return;
  }
  // Marks the password login for everyone who watches currentOp: the provider buttons go off, and
  // a second Enter is turned away by the check at the top. It has to be cleared again after
  // success and failure alike, or no further login could start.
  state->controller->currentOp.set(QString::fromLatin1(OidcAuthController::kPasswordOp));
  state->inProgress = true;
  state->sync();
  const QPointer<AppContext> appRef = state->appRef;
  try {
    const QString id = co_await core(app).mainGetMyId();
    const QString uuid = co_await core(app).mainGetUuid();
    if (!appRef || !state->session) co_return;
    LoginRequest request;
    request.username = userName;
    request.password = password;
    request.id = id;
    request.uuid = uuid;
    request.type = QStringLiteral("account");
    const LoginResponse response = co_await state->session->userModel().login(request);
    if (!appRef) co_return;
    // Awaited rather than detached, so currentOp stays taken until the token is stored or the
    // second step has ended, and an exception from either lands in the handler below.
    co_await handleLoginResponse(state, response, true, true);
  } catch (const std::exception& e) {
    if (!appRef) co_return;
    state->passwordError = loginFailureText(app, e);
  }
  if (!appRef) co_return;
  state->controller->currentOp.set(QString());
  state->inProgress = false;
  state->sync();
}

QCoro::Task<void> fetchLoginOptions(std::weak_ptr<LoginDialogState> weak);

// What a provider's login brought back: true when the dialog took it (and closed).
bool takeProviderLoginBody(const std::weak_ptr<LoginDialogState>& weak, const Json& body) {
  // The dialog may have ended before the provider's answer came; false tells the entry that its
  // body was not taken.
  const auto s = weak.lock();
  if (!s || !s->appRef || !s->session) return false;
  LoginResponse response;
  try {
    response = s->session->userModel().getLoginResponseFromAuthBody(body);
  } catch (const std::exception&) {
    // Not the body: it may carry the access token.
    qCDebug(lcLogin) << "Failed to parse oidc login body";
    return false;
  }
  // The core keeps the token of a provider login; the dialog only closes for one.
  if (response.type == QLatin1String("access_token")) {
    // An empty token is no login either: the dialog stays open, and the entry shows "Failed".
    if (!response.accessToken || response.accessToken->isEmpty()) return false;
    s->closeWith(true);
    return true;
  }
  if (response.type == QLatin1String("email_check")) {
    // The second step opens once the login dialog has gone.
    s->closeWith(true);
    // The task gets the strong pointer, because openLoginDialog lets the state go once the dialog
    // has ended, while the second step still reads session and appRef from it.
    startDetached(handleLoginResponse(s, response, false, false), lcLogin(), "the second login step");
    return true;
  }
  return false;
}

// "or", then the providers, one button each between dividers.
void addProviders(const std::shared_ptr<LoginDialogState>& state, QVBoxLayout* layout) {
  AppContext& app = state->app;
  const std::weak_ptr<LoginDialogState> weak(state);
  layout->addWidget(loginCentredText(translate(app, QStringLiteral("or"))));
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("loginWidgetOP"));
  auto* entries = new QVBoxLayout(list);
  entries->setContentsMargins(0, 0, 0, 0);
  // Tracks the first entry really added, not the first option: with one malformed option followed
  // by two good ones, the list shows two buttons and a single divider between them.
  bool first = true;
  for (const Json& map : state->options) {
    ConfigOP op;
    try {
      op = ConfigOP::fromJson(map);
    } catch (const std::exception& e) {
      qCDebug(lcLogin).noquote() << "a login option of the server is malformed:" << e.what();
      continue;
    }
    if (!first) entries->addWidget(loginDivider());
    first = false;
    OidcLoginBodyAction onBody = [weak](const Json& body) -> bool { return takeProviderLoginBody(weak, body); };
    entries->addWidget(new WidgetOP(app, op, state->controller, std::move(onBody)));
  }
  // The dialog's body scrolls when the providers do not fit.
  layout->addWidget(list);
}

// The running bar while the providers are fetched again, else the failure; and "Retry".
void addOptionsError(const std::shared_ptr<LoginDialogState>& state, QWidget* area, QVBoxLayout* layout) {
  AppContext& app = state->app;
  const std::weak_ptr<LoginDialogState> weak(state);
  // Called only with optionsError set, which the dereference below relies on. After a lost
  // connection the area shows the network tip, Retry and the error text; pressing Retry turns that
  // into the bar and a disabled Retry. A refusal by the server shows no network tip, since the
  // server did answer.
  if (state->optionsLoading) {
    auto* bar = thinProgressBar();
    bar->show();
    layout->addWidget(bar);
  }
  if (!state->optionsLoading && !state->optionsErrorIsRefusal) {
    auto* tip = loginCentredText(translate(app, QStringLiteral("network_error_tip")));
    tip->setObjectName(QStringLiteral("networkErrorTip"));
    layout->addWidget(tip);
  }
  auto* retry = new QPushButton(translate(app, QStringLiteral("Retry")));
  retry->setObjectName(QStringLiteral("loginOptionsRetry"));
  retry->setFlat(true);
  retry->setEnabled(!state->optionsLoading);
  QObject::connect(retry, &QPushButton::clicked, area, [weak] {
    startDetached(fetchLoginOptions(weak), lcLogin(), "fetching the login options");
  });
  layout->addWidget(retry, 0, Qt::AlignHCenter);
  if (!state->optionsLoading) {
    auto* error = loginCentredText(*state->optionsError);
    error->setObjectName(QStringLiteral("loginOptionsError"));
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error->setFont(sized(error->font(), 11));
    error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme_colors::red).name()));
    layout->addWidget(error);
  }
}

// The provider area: the providers below "or", or what went wrong fetching them.
void buildThirdAuth(const std::shared_ptr<LoginDialogState>& state) {
  QWidget* area = state->thirdAuth;
  if (!area) return;
  clearLayoutOf(area);
  auto* layout = static_cast<QVBoxLayout*>(area->layout());
  // The error is looked at before the options, and it stays set during a retry, so the Retry view
  // remains until a fetch succeeds. During the first fetch there is neither error nor option, and
  // the area stays hidden.
  if (!state->optionsError) {
    area->setVisible(!state->options.empty());
    if (state->options.empty()) return;
    addProviders(state, layout);
    area->setVisible(true);
    refitDialog(area);
    return;
  }
  area->setVisible(true);
  addOptionsError(state, area, layout);
  refitDialog(area);
}

// Shows the loading state, asks the server for its providers, then shows them or the failure. It
// runs once when the dialog opens and again for each press on Retry.
QCoro::Task<void> fetchLoginOptions(std::weak_ptr<LoginDialogState> weak) {
  auto state = weak.lock();
  if (!state || !state->appRef) co_return;
  AppContext& app = state->app;
  state->optionsLoading = true;
  buildThirdAuth(state);
  state.reset(); // the dialog may end while the server answers
  Json options;
  std::optional<QString> error;
  bool refusal = false;
  try {
    options = co_await UserModel::queryOidcLoginOptions(app);
  } catch (const RequestException& e) {
    // This handler has to stand before the general one, which would take the refusal for a lost
    // connection and show the network tip.
    error = e.toString();
    refusal = true;
  } catch (const std::exception& e) {
    error = accountErrorText(e);
  }
  // Locked afresh: if the dialog ended during the wait, there is nothing left to show the answer
  // in, and it is dropped.
  state = weak.lock();
  if (!state || !state->appRef) co_return;
  if (error) {
    qCDebug(lcLogin).noquote() << "queryOidcLoginOptions failed:" << *error;
    state->optionsError = error;
    state->optionsErrorIsRefusal = refusal;
  } else {
    // Only a success clears the error, so the Retry view outlasts repeated failures.
    // optionsErrorIsRefusal may keep an old value here, as it is read only while an error is set.
    state->options = std::move(options);
    state->optionsError.reset();
  }
  state->optionsLoading = false;
  buildThirdAuth(state);
}

QWidget* loginTitleRow(AppContext& app, std::function<void()> onClose) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* title = dialog_parts::plainTitle(app, QStringLiteral("Login"));
  layout->addWidget(title, 1);
  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("loginClose"));
  close->setIcon(dialogIcon(DialogIcon::close, MyTheme::of(app).hintColor, 20));
  close->setAutoRaise(true);
  // The cross takes the focus neither by Tab nor by a click, which leaves it with the fields.
  close->setFocusPolicy(Qt::NoFocus);
  close->setStyleSheet(QStringLiteral("QToolButton:hover { background: %1; border-radius: 4px; }")
                           .arg(QColor(theme_colors::red).name()));
  QObject::connect(close, &QToolButton::clicked, close, std::move(onClose));
  layout->addWidget(close);
  return row;
}

// shared_from_this needs a state owned by a shared_ptr, as openLoginDialog makes it. The task owns
// it too until the login has ended, even when the dialog goes first.
void LoginDialogState::login() { startDetached(loginWithPassword(shared_from_this()), lcLogin(), "the login"); }

void LoginDialogState::cancel() {
  inProgress = false;
  closeWith(false);
}

// Puts the fields above the provider area, which stays hidden until buildThirdAuth has something
// to show in it. The callbacks hold the state weakly, so a widget that lingers does not prolong
// its life. The closing sync gives the new widgets their first errors, bar and button state.
QWidget* LoginDialogState::build(QWidget*) {
  const std::weak_ptr<LoginDialogState> weak = weak_from_this();
  auto onLogin = [weak] {
    if (const auto s = weak.lock()) s->login();
  };
  auto onCancel = [weak] {
    if (const auto s = weak.lock()) s->cancel();
  };
  thirdAuth = new QWidget;
  thirdAuth->setObjectName(QStringLiteral("loginThirdAuth"));
  auto* third = new QVBoxLayout(thirdAuth);
  third->setContentsMargins(0, 12, 0, 0);
  third->setSpacing(8);
  thirdAuth->hide();

  auto* content = column({buildUserPass(), thirdAuth});
  content->setMinimumWidth(kLoginContentMinWidth);
  sync();
  return new CustomAlertDialog(app, {.title = loginTitleRow(app, onCancel),
                                     .content = content,
                                     .onSubmit = onLogin,
                                     .onCancel = onCancel});
}

// The user name and password part.
QWidget* LoginDialogState::buildUserPass() {
  const std::weak_ptr<LoginDialogState> weak = weak_from_this();
  auto* userPass = new QWidget;
  userPass->setObjectName(QStringLiteral("loginWidgetUserPass"));
  auto* fields = new QVBoxLayout(userPass);
  fields->setContentsMargins(0, 0, 0, 0);
  fields->setSpacing(0);
  fields->addWidget(vspace(8));
  addFields(fields);
  progress = thinProgressBar();
  fields->addWidget(progress);
  fields->addWidget(vspace(12));
  loginButton = dialogButton(app, QStringLiteral("Login"), [weak] {
    if (const auto s = weak.lock()) s->login();
  }, DialogButtonOptions{.style = TextStyle{.pixelSize = 16}});
  loginButton->setObjectName(QStringLiteral("loginButton"));
  loginButton->setFixedSize(200, 38);
  fields->addWidget(loginButton, 0, Qt::AlignHCenter);
  // A provider's login changes currentOp without touching this state, and the Login button has to
  // follow it both ways.
  controller->currentOp.subscribe(loginButton, [weak](const QString&) {
    if (const auto s = weak.lock()) s->sync();
  });
  return userPass;
}

// The fields; typing clears that field's error.
void LoginDialogState::addFields(QVBoxLayout* fields) {
  const std::weak_ptr<LoginDialogState> weak = weak_from_this();
  user = new QLineEdit;
  user->setObjectName(QStringLiteral("loginUserName"));
  // Offers the name stored by an earlier login. A stored name that is not a string is passed over,
  // because get would throw on it.
  if (const auto info = UserModel::getLocalUserInfo(app); info && info->contains("name") && (*info)["name"].is_string())
    user->setText(QString::fromStdString((*info)["name"].get<std::string>()));
  DialogTextFieldOptions userOptions;
  userOptions.title = translate(app, QStringLiteral("Username"));
  userOptions.prefixIcon = DialogIcon::accountCircle;
  userField = new DialogTextField(app, user, userOptions);
  fields->addWidget(userField);
  password = new QLineEdit;
  password->setObjectName(QStringLiteral("loginPassword"));
  passwordWidget = new PasswordWidget(app, password, PasswordWidgetOptions{});
  fields->addWidget(passwordWidget);
  // After a Tab the frame leaves Enter to the focused field: in either field it still logs in.
  for (QLineEdit* field : {user.data(), password.data()})
    QObject::connect(field, &QLineEdit::returnPressed, field, [weak] {
      if (const auto s = weak.lock()) s->login();
    });
  QObject::connect(user, &QLineEdit::textChanged, user, [weak] {
    if (const auto s = weak.lock(); s && s->userError) {
      s->userError.reset();
      s->sync();
    }
  });
  QObject::connect(password, &QLineEdit::textChanged, password, [weak] {
    if (const auto s = weak.lock(); s && s->passwordError) {
      s->passwordError.reset();
      s->sync();
    }
  });
}

// Shows one login dialog and waits for its end. The result is true when it closed for a login,
// false when the user closed it, and none when it was taken away. The controller is made before
// the builder can run, because build and sync need it.
QCoro::Task<std::optional<bool>> openLoginDialog(AppContext& app, FFI& session) {
  auto state = std::make_shared<LoginDialogState>(app, session);
  state->controller = std::make_shared<OidcAuthController>(app);
  const std::weak_ptr<LoginDialogState> weak(state);
  // Not held by its widget: this task holds it until the dialog ends.
  DialogBuilder<bool> builder = [weak](DialogSetState setState, DialogClose<bool> close, QWidget* context) -> QWidget* {
    const auto s = weak.lock();
    if (!s) return nullptr;
    s->attach(std::move(setState), std::move(close));
    return s->build(context);
  };
  auto shown = session.dialogManager().show<bool>(std::move(builder));
  // Focused at once and again a moment later, once the frame has placed its focus.
  if (state->user) {
    state->user->setFocus();
    QTimer::singleShot(100, state->user, [user = state->user] {
      if (user) user->setFocus();
    });
  }
  // Runs on a later turn of the event loop, and not at all if the provider area is gone by then,
  // since the area is the timer's context.
  QTimer::singleShot(0, state->thirdAuth, [weak] { startDetached(fetchLoginOptions(weak), lcLogin(), "fetching the login options"); });
  std::optional<bool> result;
  std::exception_ptr failure;
  try {
    result = co_await std::move(shown);
  } catch (...) {
    // C++ allows no co_await inside a handler, so the failure is carried out and dealt with below.
    failure = std::current_exception();
  }
  // Also covers a dialog that ended from outside: a late closeWith finds this set and leaves the
  // finished dialog alone.
  state->closed = true;
  if (failure) {
    // The window may be ending: nothing is asked of the core any more.
    state->controller->closeNow();
    std::rethrow_exception(failure);
  }
  const QPointer<AppContext> appRef(&app);
  // Waited for before the refresh, so a provider login still under way is called off in the core
  // first.
  co_await state->controller->close();
  // A login or the user's close refreshes the books and devices; a dialog taken away (null) does not.
  if (result.has_value() && appRef) co_await UserModel::updateOtherModels(*appRef);
  co_return result;
}

// The state of one open second-step dialog.
struct CodeState {
  QPointer<QLineEdit> code;
  std::shared_ptr<ValidationField> field;
  QPointer<DialogVerificationCodeField> fieldWidget;
  QPointer<QProgressBar> progress;
  QPointer<QPushButton> verify;
  std::optional<QString> error;
  std::optional<QString> shownError; // the dialog's error as the field shows it
  bool inProgress = false;
  bool closed = false;
  DialogClose<bool> close;
  std::function<void()> onVerify;

  void sync() {
    // Only a change of the dialog's own error: the field keeps its own length and digit checks.
    if (fieldWidget && error != shownError) {
      fieldWidget->field()->setErrorText(error);
      shownError = error;
    }
    if (progress) progress->setVisible(inProgress);
    if (verify) verify->setEnabled(field && field->isReady());
    if (progress) refitDialog(progress);
  }
};

// Sends the typed code as a second login request; when the answer brings a token that can be kept,
// the dialog closes with true. The state is locked for the whole run, so closed and error can
// still be used after the dialog has gone.
QCoro::Task<void> verifyLoginCode(QPointer<AppContext> appRef, QPointer<FFI> session, std::weak_ptr<CodeState> weak,
                                std::optional<UserPayload> user, std::optional<QString> secret, bool isEmailCode) {
  auto s = weak.lock();
  if (!s || !appRef || !session || !s->field) co_return;
  AppContext& app = *appRef;
  const QString code = s->field->text();
  s->inProgress = true;
  s->sync();
  try {
    const QString id = co_await core(app).mainGetMyId();
    const QString uuid = co_await core(app).mainGetUuid();
    if (!appRef || !session) co_return;
    LoginRequest request;
    if (user) request.username = user->name;
    request.id = id;
    request.uuid = uuid;
    request.type = QStringLiteral("email_code");
    request.verificationCode = code;
    // An authenticator's code goes into both fields of the request, an emailed one only into
    // verificationCode; the type is "email_code" in either case.
    if (!isEmailCode) request.tfaCode = code;
    request.secret = secret;
    const LoginResponse response = co_await session->userModel().login(request);
    if (!appRef) co_return;
    if (response.type == QLatin1String("access_token") && response.accessToken) {
      // No user is passed, so only the token is written and user_info stays as it was.
      const KeptLogin kept = co_await keepLogin(app, session, *response.accessToken, std::nullopt);
      if (!appRef) co_return;
      if (kept.stands) {
        if (kept.refusal) showToast(app, writeFailedText(app, *kept.refusal));
        // The user may have cancelled while the code was on its way. The token is kept then, but
        // the dialog must not be closed a second time.
        if (!s->closed) {
          s->closed = true;
          s->close(true);
        }
        co_return;
      }
      s->error = writeFailedText(app, *kept.refusal);
    } else if (response.type != QLatin1String("access_token")) {
      s->error = QStringLiteral("Failed, bad response from server");
    }
  } catch (const std::exception& e) {
    if (!appRef) co_return;
    s->error = loginFailureText(app, e);
  }
  // Reached after a failure or when the login was not kept. Until this is cleared, onVerify sends
  // no further code.
  s->inProgress = false;
  s->sync();
  }

// The task behind loginDialog: it runs the dialog and hands its result or failure to everyone who
// waits on the guard. It holds the guard weakly, so the guard can go with the window.
QCoro::Task<void> openLoginDialogOnce(QPointer<AppContext> appRef, QPointer<FFI> session,
                                      std::weak_ptr<LoginDialogPending> weak) {
  std::optional<bool> result;
  std::exception_ptr error;
  try {
    result = co_await openLoginDialog(*appRef, *session);
  } catch (...) {
    error = std::current_exception();
  }
  // Gone with its window: the callers ended then.
  const std::shared_ptr<LoginDialogPending> pending = weak.lock();
  if (!pending) co_return;
  // The guard is removed before the result is handed on, so a caller that resumes and asks for a
  // login again gets a new dialog, not this finished one. The comparison leaves a different guard
  // in place.
  if (appRef && appRef->accountGuards().loginDialog == pending) appRef->accountGuards().loginDialog.reset();
  if (error) pending->result.fail(error);
  else pending->result.complete(result);
}

} // namespace

// Joins the login dialog that is open, or opens one. The first caller stores the guard and starts
// the task; a second caller arriving meanwhile finds the guard and receives the same result. The
// guard is stored before the task starts, so the task can find and remove it however soon it ends.
QCoro::Task<std::optional<bool>> loginDialog(AppContext& app, FFI& session) {
  std::shared_ptr<LoginDialogPending> pending = app.accountGuards().loginDialog;
  if (!pending) {
    pending = std::make_shared<LoginDialogPending>();
    app.accountGuards().loginDialog = pending;
    startDetached(openLoginDialogOnce(QPointer<AppContext>(&app), QPointer<FFI>(&session), pending), lcLogin(),
                  "the login dialog");
  }
  // Only the result's state is held while waiting, never the guard itself.
  QCoro::Task<std::optional<bool>> result = pending->result.wait();
  pending.reset();
  co_return co_await std::move(result);
}

void logOutConfirmDialog(AppContext& app, FFI& session) {
  const QPointer<AppContext> appRef(&app);
  const QPointer<FFI> sessionRef(&session);
  DialogBuilder<bool> builder = [appRef, sessionRef](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    AppContext& app = *appRef;
    // close is copied into the callback, because the builder's parameter is gone when the button
    // is pressed. The question closes first; the logout then runs on its own and does not hold it
    // open.
    auto onOk = [appRef, sessionRef, close] {
      close(true);
      if (appRef && sessionRef) startDetached(sessionRef->userModel().logOut(), lcLogin(), "the logout");
    };
    auto onCancel = [close] { close(std::nullopt); };
    auto* text = dialog_parts::descriptionElement(translate(app, QStringLiteral("logout_tip")));
    auto* frame = dialog_parts::cancelOkFrame(app, nullptr, text, onOk, onCancel);
    return frame;
  };
  dialog_parts::showDetached(session.dialogManager(), std::move(builder));
}

QCoro::Task<std::optional<bool>> verificationCodeDialog(AppContext& app, FFI& session, std::optional<UserPayload> user,
                                                        std::optional<QString> secret, bool isEmailCode) {
  auto state = std::make_shared<CodeState>();
  const QPointer<AppContext> appRef(&app);
  const QPointer<FFI> sessionRef(&session);
  const std::weak_ptr<CodeState> weak(state);

  // Lives in the state it refers to, so the capture has to be weak: a strong pointer would make
  // the state own itself and keep it from being freed.
  state->onVerify = [appRef, sessionRef, weak, user, secret, isEmailCode] {
    const auto s = weak.lock();
    // The sixth digit submits by itself; a Verify or Enter right after must not send it twice.
    if (!s || s->inProgress || s->closed) return;
    startDetached(verifyLoginCode(appRef, sessionRef, weak, user, secret, isEmailCode), lcLogin(), "verifying the code");
  };

  DialogBuilder<bool> builder = [&app, state, user, isEmailCode](DialogSetState, DialogClose<bool> close,
                                                                 QWidget*) -> QWidget* {
    state->close = std::move(close);
    const std::weak_ptr<CodeState> weak(state);
    QList<QWidget*> parts;
    // The address is shown only for an emailed code and a known user, read-only and without taking
    // the focus.
    if (isEmailCode && user) {
      auto* email = new QLineEdit(user->email);
      email->setObjectName(QStringLiteral("verificationEmail"));
      email->setReadOnly(true);
      DialogTextFieldOptions options;
      options.title = QStringLiteral("Email");
      options.prefixIcon = DialogIcon::email;
      options.autoFocus = false;
      parts << new DialogTextField(app, email, options) << vspace(8);
    }
    state->code = new QLineEdit;
    state->code->setObjectName(QStringLiteral("verificationCode"));
    auto onChanged = [weak] {
      if (const auto s = weak.lock()) {
        s->error.reset();
        s->sync();
      }
    };
    auto onReady = [weak] {
      if (const auto s = weak.lock(); s && s->onVerify) s->onVerify();
    };
    if (isEmailCode) state->field = std::make_shared<DialogEmailCodeField>(app, state->code, onChanged, onReady);
    else
      state->field = std::make_shared<Dialog2FaField>(app, state->code, onChanged, std::nullopt, std::nullopt, onReady);
    state->fieldWidget = state->field->build();
    parts << state->fieldWidget;
    state->progress = thinProgressBar();
    parts << state->progress;
    // Ends with none, which handleLoginResponse does not take for a login. The closed flag is
    // shared with verifyLoginCode, so whichever comes first closes the dialog and the other does
    // not.
    auto cancel = [weak] {
      if (const auto s = weak.lock(); s && !s->closed) {
        s->closed = true;
        s->close(std::nullopt);
      }
    };
    auto verify = [weak] {
      if (const auto s = weak.lock(); s && s->onVerify) s->onVerify();
    };
    // Enter does not pass through the Verify button, so the readiness that sync applies to the
    // button is checked here as well.
    auto submit = [weak] {
      if (const auto s = weak.lock(); s && s->field && s->field->isReady() && s->onVerify) s->onVerify();
    };
    auto* cancelButton = dialogButton(app, QStringLiteral("Cancel"), cancel, DialogButtonOptions{.isOutline = true});
    state->verify = dialogButton(app, QStringLiteral("Verify"), verify);
    state->verify->setObjectName(QStringLiteral("verifyButton"));
    state->sync();
    return new CustomAlertDialog(app, {.title = dialog_parts::plainTitle(app, QStringLiteral("Verification code")),
                                       .content = column(parts),
                                       .actions = QList<QWidget*>{cancelButton, state->verify},
                                       .contentMaxWidth = kCodeContentMaxWidth,
                                       .onSubmit = submit,
                                       .onCancel = cancel});
  };
  std::optional<bool> result = co_await session.dialogManager().show<bool>(std::move(builder));
  co_return result;
}

// --- OpenID Connect -----------------------------------------------------------------------------------------

OidcAuthController::OidcAuthController(AppContext& app) : m_app(app) {}

// Tells a step whether it still counts. start, cancelCurrent and both ways of closing raise
// m_generation, so a start that holds 3 is stale once a cancel has made it 4. The name is compared
// as well, because currentOp can be cleared from outside without a new generation.
bool OidcAuthController::isCurrent(int generation, const QString& name) const {
  return !m_closed && m_generation == generation && currentOp() == name;
}

// Lets tickets through in the order they were drawn, so the core calls of one start or
// cancelCurrent end before the next begin. With m_serving at 4, the holder of ticket 6 wakes when
// it turns 5, finds no match and waits again. While the controller lives, each ticket drawn must
// end in finishTurn, or those behind it would wait forever.
QCoro::Task<void> OidcAuthController::waitTurn(int ticket) {
  // The completion fails the waiters when the controller goes first.
  while (m_serving != ticket) co_await m_turnAdvanced->wait();
}

// Admits the next ticket. The fresh completer is put in place before the old one is completed: a
// woken waiter whose turn has not come then waits on the new one instead of one already done.
void OidcAuthController::finishTurn() {
  ++m_serving;
  // On a later turn: the next step starts after this one has returned.
  QTimer::singleShot(0, this, [this] { std::exchange(m_turnAdvanced, std::make_unique<DoneCompleter>())->complete({}); });
}

// Makes the named provider the current login and starts it in the core. The result is true only if
// it is still current after the core has answered. A start that was overtaken while queueing makes
// no core call, yet still finishes its turn for those behind it.
QCoro::Task<bool> OidcAuthController::start(QString name) {
  if (!canStart()) co_return false;
  const int generation = ++m_generation;
  currentOp.set(name);
  const QPointer<OidcAuthController> alive(this);
  const int ticket = m_nextTicket++;
  co_await waitTurn(ticket);
  bool result = false;
  std::exception_ptr failure;
  try {
    if (isCurrent(generation, name)) {
      // Whatever login the core still has is called off before the new one begins. The check is
      // repeated after this wait, as a cancel or close may have come in between.
      co_await core(m_app).mainAccountAuthCancel();
      if (alive && isCurrent(generation, name)) {
        co_await core(m_app).mainAccountAuth(name);
        result = alive && isCurrent(generation, name);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // With the controller gone there is no turn to finish, and its members must not be touched.
  if (!alive) co_return false;
  finishTurn();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// Calls off the named login if it is the current one; the start it overtakes then returns false.
// cancelling is set while it queues as well as during the core call. currentOp stays set: on true
// the caller clears it, as WidgetOPSteps::failure does.
QCoro::Task<bool> OidcAuthController::cancelCurrent(QString name) {
  if (!canStart() || currentOp() != name) co_return false;
  const int generation = ++m_generation;
  cancelling.set(true);
  const QPointer<OidcAuthController> alive(this);
  const int ticket = m_nextTicket++;
  co_await waitTurn(ticket);
  bool result = false;
  std::exception_ptr failure;
  try {
    co_await core(m_app).mainAccountAuthCancel();
    result = alive && isCurrent(generation, name);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return false;
  cancelling.set(false);
  finishTurn();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// A failed cancel is only logged, so that close can go on to take and finish its turn.
QCoro::Task<void> OidcAuthController::cancelBackend() {
  try {
    co_await core(m_app).mainAccountAuthCancel();
  } catch (const std::exception& e) {
    qCDebug(lcLogin).noquote() << "Failed to cancel account authentication" << e.what();
  }
}

// The short form of close: it makes the steps under way stale and clears currentOp, without
// waiting and without a core call. A close that follows returns at once.
void OidcAuthController::closeNow() {
  m_closed = true;
  ++m_generation;
  currentOp.set(QString());
}

// currentOp is read before it is cleared, to know whether a provider's login has to be called off;
// a password login has none in the core. Starts still queued are made stale at once. The first
// cancel does not wait for a turn, because the turn may belong to a start that is waiting on the
// core. Only when that start has finished is the second cancel sent.
QCoro::Task<void> OidcAuthController::close() {
  if (m_closed) co_return;
  const QString op = currentOp();
  const bool providerActive = !op.isEmpty() && op != QLatin1String(kPasswordOp);
  m_closed = true;
  ++m_generation;
  currentOp.set(QString());
  const QPointer<OidcAuthController> alive(this);
  if (providerActive) co_await cancelBackend();
  if (!alive) co_return;
  const int ticket = m_nextTicket++;
  co_await waitTurn(ticket);
  if (!alive) co_return;
  finishTurn();
  // A start queued before the close may have begun a login in the core meanwhile.
  if (providerActive) co_await cancelBackend();
}

// Gives a provider its display name and icon key, whatever the case of its name: "Azure" becomes
// "Microsoft" with the key "microsoft", "GITHUB" becomes "GitHub" with "github". Other names are
// capitalized for display and lower-cased for the key.
OidcProviderBranding oidcProviderBranding(const QString& name) {
  const QString lower = name.toLower();
  if (lower == QLatin1String("azure")) return {QStringLiteral("Microsoft"), QStringLiteral("microsoft")};
  QString label;
  if (lower == QLatin1String("github")) label = QStringLiteral("GitHub");
  else if (lower == QLatin1String("gitlab")) label = QStringLiteral("GitLab");
  else label = toCapitalized(name);
  return {label, lower};
}

// Only the listed keys are built into a path, so a name sent by a server cannot point at an asset
// that does not exist: "Okta" gives ":/assets/auth-okta.svg", an unlisted key the default icon.
QString oidcIconAsset(const QString& iconKey) {
  static constexpr const char* kKnown[] = {"github", "gitlab", "google", "apple", "okta",
                                           "facebook", "azure", "auth0", "microsoft"};
  const QString k = iconKey.toLower();
  for (const char* known : kKnown)
    if (k == QLatin1String(known)) return QStringLiteral(":/assets/auth-%1.svg").arg(k);
  return QStringLiteral(":/assets/auth-default.svg");
}

namespace {

// The provider's icon: its inline SVG when the server sent one, else the asset of its key.
QIcon oidcIcon(const QString& iconKey, const std::optional<QString>& svg, int size) {
  QSvgRenderer renderer;
  // An inline SVG that does not load falls back to the asset, the same as a missing one.
  if (!svg || !renderer.load(svg->toUtf8())) renderer.load(oidcIconAsset(iconKey));
  // Drawn at twice the size for sharp edges on dense screens: size 20 gives a 40 by 40 pixmap,
  // which the ratio of 2 below turns back into 20 by 20. A new pixmap's content is undefined,
  // hence the transparent fill.
  QPixmap pixmap(size * 2, size * 2);
  pixmap.fill(Qt::transparent);
  if (renderer.isValid()) {
    QPainter painter(&pixmap);
    renderer.render(&painter);
  }
  pixmap.setDevicePixelRatio(2.0);
  return QIcon(pixmap);
}

} // namespace

ButtonOP::ButtonOP(AppContext& app, const ConfigOP& op, QWidget* parent) : QPushButton(parent) {
  setObjectName(QStringLiteral("oidcButton"));
  const OidcProviderBranding branding = oidcProviderBranding(op.name);
  setText(translate(app, QStringLiteral("Continue with {%1}").arg(branding.label)));
  setIcon(oidcIcon(branding.iconKey, op.icon, 20));
  setIconSize(QSize(20, 20));
  setFixedSize(kProviderButtonWidth, kProviderButtonHeight);
  const QColor background = str2color(op.name, 127);
  // Both colours are written with their alpha; the plain name() would drop it and make the
  // background opaque.
  setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 4px; }"
                               "QPushButton:disabled { color: %2; }")
                    .arg(background.name(QColor::HexArgb), MyTheme::of(app).disabledColor.name(QColor::HexArgb)));
}

// The steps of an entry's attempt that wait: each re-checks the entry after every wait.
struct WidgetOPSteps {
  // Holds the controller by shared pointer, so it outlives the wait even when the entry does not.
  // A start that returns false was overtaken, and nothing is shown for it. Polling begins only if
  // the entry still exists and n is still its attempt.
  static QCoro::Task<void> attempt(QPointer<WidgetOP> self, std::shared_ptr<OidcAuthController> controller, QString name,
                                   int n) {
    bool started = false;
    std::optional<QString> error;
    try {
      started = co_await controller->start(name);
    } catch (const std::exception& e) {
      error = accountErrorText(e);
    }
    if (error) {
      co_await failure(self, controller, name, n, *error, "start account authentication");
      co_return;
    }
    if (!started || !self) co_return;
    if (self->isCurrentAttempt(n)) self->beginQueryState(n);
  }

  static QCoro::Task<void> update(QPointer<WidgetOP> self, std::shared_ptr<OidcAuthController> controller, QString name,
                                  int n) {
    if (!self) co_return;
    // An outdated attempt ends its polling here. m_busy has to be cleared on this way out too, or
    // runQuery would ignore later attempts.
    if (!self->isCurrentAttempt(n)) {
      self->m_poll->stop();
      self->m_busy = false;
      co_return;
    }
    AppContext& app = self->m_app;
    std::optional<QString> error;
    try {
      const QString text = co_await core(app).mainAccountAuthResult();
      // Exceptions from reading the answer are caught below as well, so malformed progress ends
      // the attempt just like a failed call.
      if (self) self->applyProgress(n, text);
    } catch (const std::exception& e) {
      error = accountErrorText(e);
    }
    if (!self) co_return;
    self->m_busy = false;
    if (error) co_await failure(self, controller, name, n, *error, "query account authentication");
  }

  // Shows "Failed" at once and only then calls the login off in the core, which may take a while.
  // If the cancel comes through and the attempt is still the same, currentOp is cleared and the
  // other logins are free again. A failure of an outdated attempt is only logged.
  static QCoro::Task<void> failure(QPointer<WidgetOP> self, std::shared_ptr<OidcAuthController> controller, QString name,
                                   int n, QString error, const char* action) {
    qCDebug(lcLogin).noquote() << QStringLiteral("Failed to %1 %2").arg(QLatin1String(action), error);
    if (!self || !self->isCurrentAttempt(n)) co_return;
    self->m_poll->stop();
    self->m_failureText = QStringLiteral("Failed");
    self->rebuild();
    try {
      const bool cancelled = co_await controller->cancelCurrent(name);
      if (cancelled && self && self->isCurrentAttempt(n)) {
        self->invalidateAttempt();
        controller->currentOp.set(QString());
        self->rebuild();
      }
    } catch (const std::exception& e) {
      qCDebug(lcLogin).noquote() << "Failed to cancel account authentication" << e.what();
    }
  }
};

// One provider's entry: its button, and below it an area for the progress or failure of its own
// attempt. It listens to the shared controller, so a change made by another entry or by the
// password form reaches this button through rebuild too.
WidgetOP::WidgetOP(AppContext& app, ConfigOP op, std::shared_ptr<OidcAuthController> controller,
                   OidcLoginBodyAction onBody, QWidget* parent)
    : QWidget(parent), m_app(app), m_op(std::move(op)), m_controller(std::move(controller)), m_onBody(std::move(onBody)) {
  setObjectName(QStringLiteral("widgetOP"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(8);
  m_button = new ButtonOP(app, m_op);
  connect(m_button, &QPushButton::clicked, this, [this] { press(); });
  layout->addWidget(m_button, 0, Qt::AlignHCenter);
  m_status = new QWidget;
  m_status->setObjectName(QStringLiteral("oidcStatusArea"));
  auto* statusLayout = new QVBoxLayout(m_status);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_status);
  m_poll = new QTimer(this);
  m_poll->setInterval(1000);
  // The attempt is read at each tick, not fixed when the timer starts; update stops the timer once
  // that attempt is no longer current.
  connect(m_poll, &QTimer::timeout, this, [this] { runQuery(m_attempt); });
  m_controller->currentOp.subscribe(this, [this](const QString&) { rebuild(); });
  m_controller->cancelling.subscribe(this, [this](const bool&) { rebuild(); });
  rebuild();
}

bool WidgetOP::isPolling() const { return m_poll->isActive(); }

// The number tells this entry's attempts apart, and the name makes sure that another login has not
// taken over in the meantime.
bool WidgetOP::isCurrentAttempt(int attempt) const {
  return m_attempt == attempt && m_controller->currentOp() == m_op.name;
}

// Answers and copy callbacks that carry the old number are ignored from here on. The URL goes with
// its attempt, so the next one can take its own.
void WidgetOP::invalidateAttempt() {
  ++m_attempt;
  m_url.clear();
}

void WidgetOP::press() {
  if (!m_controller->canStart()) return;
  m_poll->stop();
  invalidateAttempt();
  // The text is set before the attempt starts, so it stands ready when currentOp turns to this
  // provider and rebuild shows the status area.
  m_stateText = QStringLiteral("Waiting account auth");
  m_failureText.clear();
  rebuild();
  startDetached(WidgetOPSteps::attempt(QPointer<WidgetOP>(this), m_controller, m_op.name, m_attempt), lcLogin(),
                "a provider login");
}

// The first query goes out at once, the next ones a second apart.
void WidgetOP::beginQueryState(int attempt) {
  m_poll->stop();
  runQuery(attempt);
  m_poll->start();
}

// One query at a time: if an answer takes 2.5 seconds, the ticks at 1 and 2 seconds are dropped
// and the one at 3 seconds asks again.
void WidgetOP::runQuery(int attempt) {
  if (m_busy) return;
  m_busy = true;
  startDetached(WidgetOPSteps::update(QPointer<WidgetOP>(this), m_controller, m_op.name, attempt), lcLogin(),
                "a provider login's progress");
}

// Takes one progress report of the core. Without a login body it updates the texts, remembers the
// first URL and opens it unless the core has done so, or ends the attempt when a failure is
// reported. With a body the attempt is over, and the body goes to the dialog. Empty text and JSON
// null mean no news.
void WidgetOP::applyProgress(int attempt, const QString& text) {
  if (!isCurrentAttempt(attempt) || text.isEmpty()) return;
  const Json json = json_text::parse(text);
  if (json.is_null()) return;
  // at throws when the member is missing, and get when it is no string; update turns either into a
  // failed attempt. The URL and its flag may be absent or null.
  QString state = QString::fromStdString(json.at("state_msg").get<std::string>());
  const QString failed = QString::fromStdString(json.at("failed_msg").get<std::string>());
  QString url;
  if (const auto it = json.find("url"); it != json.end() && !it->is_null()) url = QString::fromStdString(it->get<std::string>());
  bool launched = false;
  if (const auto it = json.find("url_launched"); it != json.end() && !it->is_null()) launched = it->get<bool>();
  const auto body = json.find("auth_body");
  if (state == QLatin1String("Requesting account auth") && url.isEmpty()) state = QStringLiteral("Waiting account auth");
  if (body == json.end() || body->is_null()) {
    // The first URL of an attempt stays: a later one would move the link under the user's pointer.
    const bool newUrl = !url.isEmpty() && m_url.isEmpty();
    if (state != m_stateText || failed != m_failureText || newUrl) {
      m_stateText = state;
      m_failureText = failed;
      if (newUrl) m_url = url;
      if (!failed.isEmpty()) {
        // A reported failure ends the attempt and frees currentOp for another try. The failure
        // text was set before, so rebuild can still show it when currentOp no longer names this
        // provider.
        invalidateAttempt();
        m_controller->currentOp.set(QString());
        m_poll->stop();
      }
      rebuild();
    }
    if (newUrl && failed.isEmpty() && !launched) launchAuthUrl(url);
    return;
  }
  // Thrown before the attempt is invalidated: failure ignores an attempt that is no longer current
  // and would show nothing.
  if (!body->is_object()) throw std::runtime_error("the login body is no map");
  m_poll->stop();
  invalidateAttempt();
  // Cleared before the body is handed on: taking the body can close the dialog, and the
  // controller's close would otherwise find a provider active and call off a login that is already
  // complete.
  m_controller->currentOp.set(QString());
  const QPointer<WidgetOP> self(this);
  const bool taken = m_onBody && m_onBody(*body);
  // The callback may have ended the dialog and this entry with it, so self is asked before a
  // member is touched.
  if (self && !taken) {
    m_failureText = QStringLiteral("Failed");
    rebuild();
  }
}

void WidgetOP::launchAuthUrl(const QString& text) {
  const QUrl url(text);
  const QString scheme = url.scheme().toLower();
  // The URL comes from the server through the core: only a web page may be opened from it.
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
    qCDebug(lcLogin).noquote() << "Not opening an OIDC authentication URL of scheme" << scheme;
    return;
  }
  // A browser that does not open is only logged; the status view still offers the URL to copy.
  try {
    if (!launchUrl(m_app, url)) qCDebug(lcLogin) << "Failed to open OIDC authentication URL";
  } catch (const std::exception& e) {
    qCDebug(lcLogin).noquote() << "Failed to open OIDC authentication URL (" << typeid(e).name() << ")";
  }
}

void WidgetOP::copyAuthUrl(int attempt, const QString& url) {
  // A click can come from a view built for an earlier attempt; its number or URL no longer matches
  // then, and nothing is copied.
  if (!isCurrentAttempt(attempt) || url.isEmpty() || m_url != url) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) {
    qCDebug(lcLogin) << "Failed to copy OIDC authentication URL (no clipboard)";
    showToast(m_app, translate(m_app, QStringLiteral("Failed")));
    return;
  }
  clipboard->setText(url);
  showToast(m_app, translate(m_app, QStringLiteral("Copied")));
}

// Redraws the entry from the controller and its own texts. The status area shows for a failure, or
// while currentOp names this provider; a failure takes precedence over the state text. If
// currentOp names another login, this entry's old failure is dropped: an entry "gitlab" with a
// failure goes blank once "github" starts.
void WidgetOP::rebuild() {
  const QString op = m_controller->currentOp();
  m_button->setEnabled(op != QLatin1String(OidcAuthController::kPasswordOp) && m_controller->canStart());
  if (!op.isEmpty() && op != m_op.name) m_failureText.clear();
  const bool shown = !m_failureText.isEmpty() || op == m_op.name;
  const bool statusView = shown && m_failureText.isEmpty() && !m_stateText.isEmpty();
  std::function<void()> onCopy;
  if (statusView && !m_url.isEmpty()) {
    // Attempt and URL are copied into the callback, so copyAuthUrl can tell whether they still
    // belong to what is shown.
    onCopy = [self = QPointer<WidgetOP>(this), attempt = m_attempt, url = m_url] {
      if (self) self->copyAuthUrl(attempt, url);
    };
  }
  // The same URL keeps its view: an address box the user expanded stays so while the state text changes.
  if (statusView && m_statusView && m_statusView->url() == m_url) {
    m_status->setVisible(true);
    m_statusView->update(translate(m_app, m_stateText), std::move(onCopy));
    refitDialog(this);
    return;
  }
  clearLayoutOf(m_status);
  // Forgotten along with the cleared area, or the next rebuild might update a view that is waiting
  // to be deleted.
  m_statusView = nullptr;
  m_status->setVisible(shown);
  if (!shown) {
    refitDialog(this);
    return;
  }
  if (!m_failureText.isEmpty()) {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("oidcFailure"));
    const QColor error(theme_colors::red);
    box->setStyleSheet(QStringLiteral("#oidcFailure { background: %1; border-radius: 4px; }")
                           .arg(withOpacity(error, 0.3).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 6, 8, 6);
    row->addWidget(new DialogIconWidget(DialogIcon::warning, error, 16));
    auto* text = new QLabel(translate(m_app, m_failureText));
    text->setObjectName(QStringLiteral("oidcFailureText"));
    text->setTextFormat(Qt::PlainText); // the core's text, never markup
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setFont(sized(text->font(), 13));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(error.name()));
    row->addWidget(text, 1);
    m_status->layout()->addWidget(box);
  } else if (statusView) {
    m_statusView = new OidcAuthStatus(
        translate(m_app, m_stateText), translate(m_app, QStringLiteral("Browser didn't open? Use the url below to sign in.")),
        m_url, translate(m_app, QStringLiteral("Copy to clipboard")), std::move(onCopy));
    m_status->layout()->addWidget(m_statusView);
  }
  refitDialog(this);
}

#include "moc_login.cpp"
