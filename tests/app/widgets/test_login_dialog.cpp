// The login dialog, its second step and its provider logins, offscreen in a main window against the
// stand-in core and the loopback API server; the API server warning.
#include "common/options.h"
#include "widgets/api_server_warning.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_fields.h"
#include "widgets/login.h"
#include "widgets/oidc_auth_status.h"
#include "context/app_context.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/user_model.h"

#include "ab_panel_window.h"
#include "account_window.h"
#include "bridge_fixture.h"
#include "loopback_api_server.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

struct LoginWindow : AccountWindow {
  explicit LoginWindow(StandInCore& core) : core(core) {}

  template <class T> T* find(const char* name) const { return top() ? top()->findChild<T*>(QString::fromLatin1(name)) : nullptr; }
  QList<WidgetOP*> providers() const { return top() ? top()->findChildren<WidgetOP*>() : QList<WidgetOP*>(); }
  QStringList providerLabels() const {
    QStringList out;
    for (WidgetOP* entry : providers()) out << WidgetOP::TestAccess::button(*entry)->text();
    return out;
  }
  QString passwordError() const {
    auto* field = top() ? top()->findChild<PasswordWidget*>() : nullptr;
    return field ? PasswordWidget::TestAccess::field(*field)->errorText().value_or(QString())
                 : QStringLiteral("<no field>");
  }
  void type(const char* field, const QString& text) {
    QLineEdit* edit = find<QLineEdit>(field);
    QVERIFY(edit);
    edit->setFocus();
    QTest::keyClicks(edit, text);
  }

  // Opens the window's login dialog and types the user name and password into it; the dialog's
  // result once it settles.
  auto openFilled(const QString& name, const QString& password) {
    auto result = settle(loginDialog(*app, app->globalFFI()));
    waitUntil([this] { return find<QLineEdit>("loginUserName") != nullptr; });
    type("loginUserName", name);
    type("loginPassword", password);
    return result;
  }

  // Logs in as the user with the password "pw" up to the second step's code field.
  bool reachCodeStep(const QString& name) {
    type("loginUserName", name);
    type("loginPassword", QStringLiteral("pw"));
    key(Qt::Key_Return);
    return waitUntil([this] { return find<QLineEdit>("verificationCode") != nullptr; });
  }

  StandInCore& core;
};

Json bodyOf(const loopback::Request& request) { return Json::parse(request.body.toStdString()); }

QString progress(const QString& url, bool launched = false, const QString& failed = QString()) {
  Json answer{{"state_msg", "Requesting account auth"}, {"failed_msg", failed.toStdString()}, {"url", url.toStdString()}};
  answer["url_launched"] = launched;
  return QString::fromStdString(answer.dump());
}

} // namespace

class TestLoginDialog : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() {
    core.reset();
    BridgeWindow bare(core);
    for (const char* key : {"access_token", "user_info", "enable-http-through-core"})
      await(bare.bridge().mainSetLocalOption(QString::fromLatin1(key), QString()));
  }
  // Requests of an ended window are aborted; their network objects go on the next turns.
  void cleanup() {
    settleFor(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A second call while the dialog is open opens no second one; both callers get its result.
  void oneDialogPerWindow() {
    loopback::ApiServer server;
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    auto first = settle(loginDialog(*window.app, window.app->globalFFI()));
    auto second = settle(loginDialog(*window.app, window.app->globalFFI()));
    QTRY_VERIFY(window.find<QLineEdit>("loginUserName"));
    QCOMPARE(window.dialogs().size(), 1);
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Escape);
    QTRY_VERIFY(first->done && second->done);
    QCOMPARE(first->value->value_or(true), false);
    QCOMPARE(second->value->value_or(true), false);
    QVERIFY(window.dialogs().isEmpty());
  }

  // Neither text is trimmed; Enter logs in, stores the token and closes the dialog with true.
  void passwordAsTyped() {
    loopback::ApiServer server;
    server.account().addUser({QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("bob@x.test"), QStringLiteral(" pw "), {}});
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    auto result = window.openFilled(QStringLiteral("bob"), QStringLiteral(" pw "));
    window.key(Qt::Key_Return);
    QTRY_VERIFY(result->done);
    QCOMPARE(*result->value, std::optional<bool>(true));
    const Json sent = bodyOf(server.requestsTo(QStringLiteral("/api/login")).first());
    QCOMPARE(sent.at("username"), Json("bob"));
    QCOMPARE(sent.at("password"), Json(" pw "));
    QCOMPARE(sent.at("type"), Json("account"));
    QVERIFY(!window.local("access_token").isEmpty());
    QCOMPARE(window.app->globalFFI().userModel().userName(), QStringLiteral("bob"));
    QVERIFY(window.local("user_info").contains(QLatin1String("\"bob\"")));
  }

  // A login whose token the store refuses is none: the dialog stays and says why, and no user is
  // shown as logged in.
  void aTokenNotKeptIsNoLogin() {
    loopback::ApiServer server;
    server.account().addUser({QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("bob@x.test"), QStringLiteral("pw"), {}});
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    auto result = window.openFilled(QStringLiteral("bob"), QStringLiteral("pw"));
    // The user's record is written first, then the token: both are refused.
    for (int i = 0; i < 2; ++i)
      core.scriptPosts("main_set_local_option", R"([[1, "INTERNAL", "the store is read-only", null]])");
    window.key(Qt::Key_Return);
    QTRY_COMPARE(window.passwordError(), QStringLiteral("The change could not be saved: the store is read-only"));
    QVERIFY(window.app->globalFFI().userModel().userName().isEmpty());
    QVERIFY(window.local("access_token").isEmpty());
    QVERIFY(window.find<QPushButton>("loginButton")->isEnabled());
    QVERIFY(!result->done);
  }

  // A login the store keeps only in part is undone, token first, and what is left is what is said:
  // no login when the token went; when the store keeps the token all the same, the login (the next
  // start finds it), with the refusal said in a toast.
  void aLoginKeptInPart_data() {
    QTest::addColumn<QStringList>("answers"); // the store's answers from the token's write on
    QTest::addColumn<bool>("stands");
    QTest::addColumn<QString>("said");
    const QString stored = QStringLiteral("[[0, null]]");
    const QString refused = QStringLiteral(R"([[1, "INTERNAL", "the store is read-only", null]])");
    const QString readOnly = QStringLiteral("The change could not be saved: the store is read-only");
    QTest::newRow("the user refused, the token forgotten") << QStringList{stored, refused} << false << readOnly;
    QTest::newRow("the user refused, the token kept") << QStringList{stored, refused, refused} << true << readOnly;
    QTest::newRow("the token, by the bridge")
        << QStringList{QStringLiteral("[[7]]")} << false
        << QStringLiteral("The change could not be saved: Unsupported message, action=7 raw=[7]");
  }
  void aLoginKeptInPart() {
    QFETCH(QStringList, answers);
    QFETCH(bool, stands);
    QFETCH(QString, said);
    loopback::ApiServer server;
    server.account().addUser({QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("bob@x.test"), QStringLiteral("pw"), {}});
    server.account().issueToken(QStringLiteral("bob"), QStringLiteral("tok-1")); // what the window asks with after the login
    server.setRoute("POST", QStringLiteral("/api/login"),
                    {200, {}, R"({"type":"access_token","access_token":"tok-1","user":{"name":"bob","display_name":"Bob"}})"});
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    auto result = window.openFilled(QStringLiteral("bob"), QStringLiteral("pw"));
    // A scripted answer stores nothing: the token is in the store beforehand, as its write leaves it.
    await(window.bridge().mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("tok-1")));
    core.scriptPosts("main_set_local_option", "[[0, null]]"); // the user's record, as the answer brings it
    for (const QString& answer : answers) core.scriptPosts("main_set_local_option", answer.toStdString());
    window.key(Qt::Key_Return);
    if (stands) {
      QTRY_VERIFY(result->done);
      QCOMPARE(*result->value, std::optional<bool>(true));
      QTRY_COMPARE(window.toastTexts(), QStringList{said});
      QCOMPARE(window.local("access_token"), QStringLiteral("tok-1"));
      QCOMPARE(window.user().userName(), QStringLiteral("bob"));
    } else {
      QTRY_COMPARE(window.passwordError(), said);
      QVERIFY(window.local("access_token").isEmpty());
      QVERIFY(window.user().userName().isEmpty());
      QTRY_VERIFY(window.find<QPushButton>("loginButton")->isEnabled());
      QVERIFY(!result->done);
    }
  }

  // Tab from the user name to the password, as one fills the form, and Enter (either key) still logs in.
  void enterAfterTab_data() {
    QTest::addColumn<int>("enter");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
  }
  void enterAfterTab() {
    QFETCH(int, enter);
    loopback::ApiServer server;
    server.account().addUser({QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("bob@x.test"), QStringLiteral("pw"), {}});
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    auto result = settle(loginDialog(*window.app, window.app->globalFFI()));
    QTRY_VERIFY(window.find<QLineEdit>("loginUserName"));
    window.type("loginUserName", QStringLiteral("bob"));
    window.key(Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), window.find<QLineEdit>("loginPassword"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pw"));
    window.key(Qt::Key(enter));
    QTRY_VERIFY(result->done);
    QCOMPARE(*result->value, std::optional<bool>(true));
    QCOMPARE(server.requestsTo(QStringLiteral("/api/login")).size(), 1);
    QCOMPARE(window.app->globalFFI().userModel().userName(), QStringLiteral("bob"));
  }

  // Empty fields are named under them; a refusal shows the server's text under the password.
  void missingAndRefused() {
    loopback::ApiServer server;
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    auto result = settle(loginDialog(*window.app, window.app->globalFFI()));
    QTRY_VERIFY(window.find<QLineEdit>("loginUserName"));
    window.key(Qt::Key_Return);
    auto* userField = window.top()->findChild<DialogTextField*>();
    QCOMPARE(userField->errorText(), std::optional<QString>(QStringLiteral("Username missed")));
    window.type("loginUserName", QStringLiteral("bob"));
    window.key(Qt::Key_Return);
    QCOMPARE(window.passwordError(), QStringLiteral("Password missed"));
    window.type("loginPassword", QStringLiteral("nope"));
    window.key(Qt::Key_Return);
    QTRY_COMPARE(window.passwordError(), QStringLiteral("Wrong user name or password"));
    QVERIFY(window.find<QPushButton>("loginButton")->isEnabled());
    QVERIFY(!result->done);
  }

  // An authenticator's code: digits only, no e-mail line; the code, sent once, goes as both codes
  // with the server's secret, and both dialogs close with true.
  void authenticatorCode() {
    loopback::ApiServer server;
    server.account().addUser({QStringLiteral("bob"), {}, QStringLiteral("bob@x.test"), QStringLiteral("pw"), QStringLiteral("totp")});
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    auto result = settle(loginDialog(*window.app, window.app->globalFFI()));
    QTRY_VERIFY(window.find<QLineEdit>("loginUserName"));
    window.type("loginUserName", QStringLiteral("bob"));
    window.type("loginPassword", QStringLiteral("pw"));
    window.key(Qt::Key_Return);
    QTRY_VERIFY(window.find<QLineEdit>("verificationCode"));
    QCOMPARE(window.dialogs().size(), 2);
    QVERIFY(!window.find<QLineEdit>("verificationEmail"));
    QVERIFY(window.topHasFocus());
    window.type("verificationCode", QStringLiteral("12a3456"));
    QCOMPARE(window.find<QLineEdit>("verificationCode")->text(), QStringLiteral("123456"));
    // The sixth digit sent it; Verify and Enter right after must not send it again.
    window.find<QPushButton>("verifyButton")->click();
    window.key(Qt::Key_Return);
    QTRY_VERIFY(result->done);
    QCOMPARE(*result->value, std::optional<bool>(true));
    const QList<loopback::Request> logins = server.requestsTo(QStringLiteral("/api/login"));
    QCOMPARE(logins.size(), 2);
    const Json second = bodyOf(logins.last());
    QCOMPARE(second.at("type"), Json("email_code"));
    QCOMPARE(second.at("verificationCode"), Json("123456"));
    QCOMPARE(second.at("tfaCode"), Json("123456"));
    QVERIFY(!second.contains("password"));
    // The server logs in only with the secret it handed out for bob.
    QVERIFY(second.at("secret").is_string() && !second.at("secret").get<std::string>().empty());
    QTRY_VERIFY(window.dialogs().isEmpty());
    QVERIFY(!window.local("access_token").isEmpty());
  }

  // A code by e-mail: the user's address above the field, no authenticator code sent.
  void emailCode() {
    loopback::ApiServer server;
    server.account().addUser({QStringLiteral("ann"), {}, QStringLiteral("ann@x.test"), QStringLiteral("pw"), QStringLiteral("email"),
                              QStringLiteral("ab12cd")});
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    auto result = settle(loginDialog(*window.app, window.app->globalFFI()));
    QTRY_VERIFY(window.find<QLineEdit>("loginUserName"));
    QVERIFY(window.reachCodeStep(QStringLiteral("ann")));
    QCOMPARE(window.find<QLineEdit>("verificationEmail")->text(), QStringLiteral("ann@x.test"));
    window.type("verificationCode", QStringLiteral("ab12cd"));
    QTRY_VERIFY(result->done);
    QCOMPARE(*result->value, std::optional<bool>(true));
    const Json second = bodyOf(server.requestsTo(QStringLiteral("/api/login")).last());
    QCOMPARE(second.at("verificationCode"), Json("ab12cd"));
    QVERIFY(!second.contains("tfaCode"));
  }

  // Cancelling the second step leaves the login dialog open, idle and without an error.
  void cancelSecondStep() {
    loopback::ApiServer server;
    server.account().addUser({QStringLiteral("ann"), {}, QStringLiteral("ann@x.test"), QStringLiteral("pw"), QStringLiteral("email")});
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    auto result = settle(loginDialog(*window.app, window.app->globalFFI()));
    QTRY_VERIFY(window.find<QLineEdit>("loginUserName"));
    QVERIFY(window.reachCodeStep(QStringLiteral("ann")));
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Escape);
    QTRY_COMPARE(window.dialogs().size(), 1);
    QTRY_VERIFY(window.find<QPushButton>("loginButton")->isEnabled());
    QCOMPARE(window.passwordError(), QString());
    QVERIFY(!result->done);
  }

  // A refused code shows the server's text under the field until the code changes.
  void refusedCodeClearsOnEdit() {
    loopback::ApiServer server;
    server.account().addUser({QStringLiteral("ann"), {}, QStringLiteral("ann@x.test"), QStringLiteral("pw"), QStringLiteral("email"),
                              QStringLiteral("ab12cd")});
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    auto result = settle(loginDialog(*window.app, window.app->globalFFI()));
    QTRY_VERIFY(window.find<QLineEdit>("loginUserName"));
    QVERIFY(window.reachCodeStep(QStringLiteral("ann")));
    auto* field = window.top()->findChild<DialogVerificationCodeField*>();
    QVERIFY(field);
    window.type("verificationCode", QStringLiteral("zz9999"));
    QTRY_COMPARE(DialogVerificationCodeField::TestAccess::shownError(*field),
                 std::optional<QString>(QStringLiteral("Wrong verification code")));
    saveShot(window.host, QStringLiteral("login_code_refused"));
    QTest::keyClick(window.find<QLineEdit>("verificationCode"), Qt::Key_Backspace);
    QCOMPARE(DialogVerificationCodeField::TestAccess::shownError(*field), std::nullopt);
    QVERIFY(!result->done);
  }

  // Which providers the server offers, and what the area shows when it cannot say.
  void loginOptions_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<bool>("ownClient"); // else through the core, whose outcome has no reason phrase
    QTest::addColumn<QString>("refusal");
    QTest::newRow("oidc entries") << 200 << QByteArray(R"(["oidc/github","x","oidc/Okta"])")
                                  << QStringList{"Continue with GitHub", "Continue with Okta"} << false << false << "";
    QTest::newRow("common-oidc alone") << 200 << QByteArray("[\"oidc/github\",\"common-oidc/[{\\\"name\\\":\\\"azure\\\"}]\"]")
                                       << QStringList{"Continue with Microsoft"} << false << false << "";
    QTest::newRow("UTF-8 without charset") << 200 << QByteArray("[\"oidc/B\xc3\xbcrger\"]")
                                           << QStringList{QString::fromUtf8("Continue with B\xc3\xbcrger")} << false << false << "";
    QTest::newRow("404 through the core") << 404 << QByteArray() << QStringList{} << true << false
                                          << "RequestException, statusCode: 404, error: Request failed";
    QTest::newRow("404, the server's reason") << 404 << QByteArray() << QStringList{} << true << true
                                              << "RequestException, statusCode: 404, error: Not Found";
  }
  void loginOptions() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, labels);
    QFETCH(bool, retry);
    QFETCH(bool, ownClient);
    QFETCH(QString, refusal);
    loopback::ApiServer server;
    server.setRoute("GET", QStringLiteral("/api/login-options"), {status, {}, body});
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    if (ownClient) await(window.bridge().mainSetLocalOption(QStringLiteral("enable-http-through-core"), QStringLiteral("N")));
    auto result = settle(loginDialog(*window.app, window.app->globalFFI()));
    QTRY_COMPARE(server.requestsTo(QStringLiteral("/api/login-options")).size(), 1);
    if (retry) {
      QTRY_VERIFY(window.find<QPushButton>("loginOptionsRetry"));
      QVERIFY(!window.find<QLabel>("networkErrorTip"));
      QCOMPARE(window.find<QLabel>("loginOptionsError")->text(), refusal);
      window.find<QPushButton>("loginOptionsRetry")->click();
      QTRY_COMPARE(server.requestsTo(QStringLiteral("/api/login-options")).size(), 2);
    } else {
      QTRY_COMPARE(window.providerLabels(), labels);
    }
    QVERIFY(server.requestsTo(QStringLiteral("/api/login-options")).first().header("Authorization").isEmpty());
  }

  // The first URL of an attempt opens the browser once; a later URL changes nothing. Other schemes
  // are never opened.
  void providerUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("launched");
    QTest::newRow("https") << "https://p.test/a" << QStringList{"https://p.test/a"};
    QTest::newRow("javascript") << "javascript:alert(1)" << QStringList{};
  }
  void providerUrl() {
    QFETCH(QString, url);
    QFETCH(QStringList, launched);
    loopback::ApiServer server;
    server.account().setLoginOptions({QStringLiteral("oidc/github")});
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    QVERIFY(core.scriptAccountAuth("[" + progress(url).toStdString() + "," + progress(QStringLiteral("https://p.test/b")).toStdString() + "]"));
    auto result = settle(loginDialog(*window.app, window.app->globalFFI()));
    QTRY_COMPARE(window.providers().size(), 1);
    WidgetOP* entry = window.providers().first();
    WidgetOP::TestAccess::button(*entry)->click();
    QTRY_COMPARE(WidgetOP::TestAccess::url(*entry), url);
    QTRY_VERIFY(core.calls("main_account_auth_result") >= 3);
    QCOMPARE(WidgetOP::TestAccess::url(*entry), url);
    QCOMPARE(window.launched, launched);
    QVERIFY(!window.find<QPushButton>("loginButton")->isEnabled()); // a provider login runs
  }

  // Another provider while one polls: the core cancels, then starts the new one; closing the dialog
  // cancels in the core before and after its queued steps.
  void secondProviderThenClose() {
    loopback::ApiServer server;
    server.account().setLoginOptions({QStringLiteral("oidc/github"), QStringLiteral("oidc/okta")});
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    QVERIFY(core.scriptAccountAuth("[" + progress(QStringLiteral("https://p.test/a")).toStdString() + "]"));
    auto result = settle(loginDialog(*window.app, window.app->globalFFI()));
    QTRY_COMPARE(window.providers().size(), 2);
    WidgetOP::TestAccess::button(*window.providers().at(0))->click();
    QTRY_VERIFY(WidgetOP::TestAccess::isPolling(*window.providers().at(0)));
    const int64_t cancels = core.calls("main_account_auth_cancel");
    WidgetOP::TestAccess::button(*window.providers().at(1))->click();
    QTRY_COMPARE(core.calls("main_account_auth"), 2);
    QCOMPARE(core.calls("main_account_auth_cancel"), cancels + 1);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_account_auth")), QStringLiteral(R"(["okta",true])"));
    QTRY_VERIFY(!WidgetOP::TestAccess::isPolling(*window.providers().at(0)));
    QTRY_VERIFY(WidgetOP::TestAccess::isPolling(*window.providers().at(1)));
    const int64_t before = core.calls("main_account_auth_cancel");
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Escape);
    QTRY_VERIFY(result->done);
    QTRY_COMPARE(core.calls("main_account_auth_cancel"), before + 2);
  }

  // A tick while the core has not answered the last query sends no second query.
  void heldQuery() {
    loopback::ApiServer server;
    server.account().setLoginOptions({QStringLiteral("oidc/github")});
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    core.scriptPosts("main_account_auth_result", "[]");
    auto result = settle(loginDialog(*window.app, window.app->globalFFI()));
    QTRY_COMPARE(window.providers().size(), 1);
    WidgetOP::TestAccess::button(*window.providers().first())->click();
    QTRY_COMPARE(core.calls("main_account_auth_result"), 1);
    // The poll's ticks, run by hand: two of them while the query is unanswered.
    QTimer* poll = nullptr;
    for (QTimer* timer : window.providers().first()->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
      if (timer->isActive()) poll = timer;
    QVERIFY(poll);
    for (int tick = 0; tick < 2; ++tick) {
      QVERIFY(QMetaObject::invokeMethod(poll, "timeout"));
      core.waitIdle();
      QCoreApplication::sendPostedEvents();
    }
    QCOMPARE(core.calls("main_account_auth_result"), 1);
  }

  // A login body closes the dialog with true only when it carries a token; the core stored it.
  void providerBody_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("closes");
    QTest::newRow("token") << R"({"type":"access_token","access_token":"t1","user":{"name":"gh"}})" << true;
    QTest::newRow("no token") << R"({"type":"access_token","user":{"name":"gh"}})" << false;
    QTest::newRow("unreadable") << R"({"type":5})" << false;
  }
  void providerBody() {
    QFETCH(QString, body);
    QFETCH(bool, closes);
    loopback::ApiServer server;
    server.account().setLoginOptions({QStringLiteral("oidc/github")});
    // The provider's token is one the server knows: the books and devices pulled after the login
    // would log a stranger out.
    server.account().addUser({QStringLiteral("gh"), {}, {}, QStringLiteral("pw"), {}});
    server.account().issueToken(QStringLiteral("gh"), QStringLiteral("t1"));
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    const std::string answer = R"({"state_msg":"","failed_msg":"","auth_body":)" + body.toStdString() + "}";
    QVERIFY(core.scriptAccountAuth("[" + answer + "]"));
    auto result = settle(loginDialog(*window.app, window.app->globalFFI()));
    QTRY_COMPARE(window.providers().size(), 1);
    const QPointer<WidgetOP> entry = window.providers().first();
    WidgetOP::TestAccess::button(*entry)->click();
    if (closes) {
      QTRY_VERIFY(result->done);
      QCOMPARE(*result->value, std::optional<bool>(true));
      QCOMPARE(window.local("access_token"), QStringLiteral("t1"));
      QCOMPARE(window.app->globalFFI().userModel().userName(), QStringLiteral("gh"));
    } else {
      QTRY_COMPARE(entry ? WidgetOP::TestAccess::failureText(*entry) : QStringLiteral("<closed>"),
                   QStringLiteral("Failed"));
      QVERIFY(!result->done);
      QVERIFY(window.find<QPushButton>("loginButton")->isEnabled());
    }
  }

  // A provider's answer that asks for a second step closes the login dialog with true first; the
  // second step opens alone.
  void providerSecondStep() {
    loopback::ApiServer server;
    server.account().setLoginOptions({QStringLiteral("oidc/github")});
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    const std::string body = R"({"type":"email_check","tfa_type":"tfa_check","secret":"s1","user":{"name":"gh"}})";
    QVERIFY(core.scriptAccountAuth(R"([{"state_msg":"","failed_msg":"","auth_body":)" + body + "}]"));
    auto result = settle(loginDialog(*window.app, window.app->globalFFI()));
    QTRY_COMPARE(window.providers().size(), 1);
    WidgetOP::TestAccess::button(*window.providers().first())->click();
    QTRY_VERIFY(result->done);
    QCOMPARE(*result->value, std::optional<bool>(true));
    QTRY_VERIFY(window.find<QLineEdit>("verificationCode"));
    QCOMPARE(window.dialogs().size(), 1);
    QVERIFY(!window.find<QLineEdit>("verificationEmail")); // an authenticator's code
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Escape);
    QTRY_VERIFY(window.dialogs().isEmpty());
  }

  // The expanded address box stays open while the state text changes, and collapses for a new URL.
  void providerUrlBoxStaysExpanded() {
    loopback::ApiServer server;
    server.account().setLoginOptions({QStringLiteral("oidc/github")});
    LoginWindow window(core);
    QVERIFY(window.startWith(server));
    const auto answer = [](const char* state, const char* url) {
      return Json{{"state_msg", state}, {"failed_msg", ""}, {"url", url}, {"url_launched", true}}.dump();
    };
    QVERIFY(core.scriptAccountAuth("[" + answer("Requesting account auth", "https://p.test/a") + "]"));
    auto result = settle(loginDialog(*window.app, window.app->globalFFI()));
    QTRY_COMPARE(window.providers().size(), 1);
    WidgetOP* entry = window.providers().first();
    WidgetOP::TestAccess::button(*entry)->click();
    QTRY_VERIFY(entry->findChild<OidcAuthFallback*>());
    QTest::mouseClick(OidcAuthFallback::TestAccess::link(*entry->findChild<OidcAuthFallback*>()), Qt::LeftButton);
    QTRY_VERIFY(OidcAuthFallback::TestAccess::isExpanded(*entry->findChild<OidcAuthFallback*>()));

    QVERIFY(core.scriptAccountAuth("[" + answer("Waiting for the browser", "https://p.test/a") + "]"));
    QTRY_COMPARE(WidgetOP::TestAccess::stateText(*entry), QStringLiteral("Waiting for the browser"));
    QCOMPARE(OidcAuthStatus::TestAccess::stateLabel(*entry->findChild<OidcAuthStatus*>())->text(),
             QStringLiteral("Waiting for the browser"));
    QVERIFY(OidcAuthFallback::TestAccess::isExpanded(*entry->findChild<OidcAuthFallback*>()));
    saveShot(window.host, QStringLiteral("login_url_box_expanded"));

    // A new attempt at another address starts collapsed.
    QVERIFY(core.scriptAccountAuth("[" + answer("Requesting account auth", "https://p.test/b") + "]"));
    WidgetOP::TestAccess::button(*entry)->click();
    QTRY_COMPARE(WidgetOP::TestAccess::url(*entry), QStringLiteral("https://p.test/b"));
    QTRY_VERIFY(entry->findChild<OidcAuthFallback*>() &&
                !OidcAuthFallback::TestAccess::isExpanded(*entry->findChild<OidcAuthFallback*>()));
  }

  // The warning under the API-server field: plain HTTP at another machine only.
  void apiServerWarning_data() {
    QTest::addColumn<QString>("api");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("shown");
    QTest::newRow("http host") << "http://10.0.0.5" << "" << "filled";
    QTest::newRow("https") << "https://10.0.0.5" << "" << "";
    QTest::newRow("localhost") << "http://localhost:21114" << "" << "";
    QTest::newRow("IPv6 loopback") << "http://[::1]:8080" << "" << "";
    QTest::newRow("no host") << "http://" << "" << "";
    QTest::newRow("blank API, ID server") << "  " << "10.0.0.5" << "empty";
  }
  void apiServerWarning() {
    QFETCH(QString, api);
    QFETCH(QString, id);
    QFETCH(QString, shown);
    DialogWindow window;
    QVERIFY(window.start());
    QLineEdit apiField(api);
    QLineEdit idField(id);
    AppContext& app = *window.app;
    ApiServerWarning warning(app, &apiField, &idField, QStringLiteral("filled"), QStringLiteral("empty"),
                             [&app](const QString& a, const QString& c) { return resolveApiServer(app, a, c); });
    QCOMPARE(warning.text(), shown);
    QCOMPARE(warning.isHidden(), shown.isEmpty());
    QCOMPARE(shouldWarnApiServer(api), shown == QLatin1String("filled"));
  }
};

BRISEN_TEST_MAIN(TestLoginDialog)
#include "test_login_dialog.moc"
