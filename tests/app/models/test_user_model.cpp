// The user model against the loopback API server, in a main window started against the stand-in core.
#include "common/account_records.h"
#include "common/options.h"
#include "context/app_context.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/user_model.h"

#include "bridge_fixture.h"
#include "tests/app/widgets/account_window.h"
#include "loopback_api_server.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

const QString kStoredUser = QStringLiteral(R"({"name":"ann","display_name":"Ann","avatar":"","status":1})");

// Logged in as ann against the server.
struct LoggedInWindow : AccountWindow {
  void logIn(const QString& apiServer) {
    useServer(apiServer);
    await(bridge().mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("tok")));
    await(bridge().mainSetLocalOption(QStringLiteral("user_info"), kStoredUser));
  }
};

// A server that knows no books or device groups: their pulls end without touching the login.
void withoutBooks(loopback::ApiServer& server) {
  for (const char* path : {"/api/ab", "/api/device-group/accessible", "/api/users", "/api/peers"})
    server.books().setMissing(QString::fromLatin1(path));
}

} // namespace

class TestUserModel : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  // Each window starts logged out: the main window's start refreshes a stored login.
  void init() {
    core.reset();
    BridgeWindow bare(core);
    for (const char* key : {"access_token", "user_info"})
      await(bare.bridge().mainSetLocalOption(QString::fromLatin1(key), QString()));
  }

  // What each answer of /api/currentUser leaves: the stored login, the names, the failure shown and
  // whether the address book and groups were reset.
  void refreshCurrentUser_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("loggedOut");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("networkError"); // "*": any text
    QTest::addColumn<bool>("errorFromServer");
    QTest::addColumn<bool>("booksReset");
    QTest::newRow("401") << 401 << QByteArray(R"({"error":"Unauthorized"})") << false << true << "" << "" << false << true;
    QTest::newRow("400 keeps the caches") << 400 << QByteArray("{}") << false << true << "" << "" << false << false;
    QTest::newRow("200 error") << 200 << QByteArray(R"({"error":"x"})") << false << false << "ann" << "x" << true << false;
    QTest::newRow("200 not JSON") << 200 << QByteArray("<html>") << false << false << "ann" << "*" << false << false;
    // A gateway's answer is no user: the stored one stays.
    QTest::newRow("502 {}") << 502 << QByteArray("{}") << false << false << "ann" << "HTTP 502" << false << false;
    QTest::newRow("502 error") << 502 << QByteArray(R"({"error":"down"})") << false << false << "ann" << "down" << true << false;
    QTest::newRow("silent") << 0 << QByteArray() << true << false << "ann" << "*" << false << false;
    QTest::newRow("200 user") << 200 << QByteArray(R"({"name":"bob","display_name":"Bob"})") << false << false << "bob" << ""
                              << false << false;
  }
  void refreshCurrentUser() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, silent);
    QFETCH(bool, loggedOut);
    QFETCH(QString, name);
    QFETCH(QString, networkError);
    QFETCH(bool, errorFromServer);
    QFETCH(bool, booksReset);
    loopback::ApiServer server;
    withoutBooks(server);
    LoggedInWindow window;
    QVERIFY(window.start());
    window.logIn(server.url(QString()));
    window.user().requestTimeout = std::chrono::milliseconds(500);
    const int64_t abCleared = core.calls("main_clear_ab");
    const int64_t groupsCleared = core.calls("main_clear_group");
    loopback::Reply reply{status, {}, body};
    reply.silent = silent;
    server.scriptNext(QStringLiteral("/api/currentUser"), reply);
    await(window.user().refreshCurrentUser());
    QCOMPARE(server.requestsTo(QStringLiteral("/api/currentUser")).size(), 1);
    const loopback::Request request = server.requestsTo(QStringLiteral("/api/currentUser")).first();
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
    if (loggedOut) {
      QTRY_VERIFY(window.local("access_token").isEmpty() && window.user().userName().isEmpty());
      QVERIFY(window.local("user_info").isEmpty());
      QTRY_COMPARE(core.calls("main_clear_ab") - abCleared, booksReset ? 1 : 0);
    } else {
      QCOMPARE(window.local("access_token"), QStringLiteral("tok"));
      QCOMPARE(window.user().userName(), name);
      if (name == QLatin1String("ann")) QCOMPARE(window.local("user_info"), kStoredUser);
      else QTRY_VERIFY(window.local("user_info").contains(QLatin1String("\"bob\"")));
      QCOMPARE(core.calls("main_clear_ab") - abCleared, 0);
    }
    if (networkError == QLatin1String("*")) QVERIFY(!window.user().networkError().isEmpty());
    else QCOMPARE(window.user().networkError(), networkError);
    QCOMPARE(window.user().errorFromServer(), errorFromServer);
    QTRY_COMPARE(core.calls("main_clear_group") - groupsCleared, booksReset ? 1 : 0);
    // The books and groups are pulled after every refresh that leaves a user the server answered.
    // (A logout the server asked for races the pull: the pull's own guards decide there.)
    if (!loggedOut) {
      const bool pulled = networkError.isEmpty();
      QCOMPARE(server.requestsTo(QStringLiteral("/api/ab/personal")).size(), pulled ? 1 : 0);
      QTRY_COMPARE(server.requestsTo(QStringLiteral("/api/users")).size(), pulled ? 1 : 0);
    }
  }

  // A second refresh while the first one waits for the server sends nothing and pulls nothing.
  void twoQuickRefreshes() {
    loopback::ApiServer server;
    withoutBooks(server);
    LoggedInWindow window;
    QVERIFY(window.start());
    window.logIn(server.url(QString()));
    server.setRoute("POST", QStringLiteral("/api/currentUser"), {200, {}, R"({"name":"ann"})"});
    auto first = settle(window.user().refreshCurrentUser());
    auto second = settle(window.user().refreshCurrentUser());
    QTRY_VERIFY(first->done && second->done);
    QVERIFY(!first->error && !second->error);
    QCOMPARE(server.requestsTo(QStringLiteral("/api/currentUser")).size(), 1);
    QCOMPARE(server.requestsTo(QStringLiteral("/api/ab/personal")).size(), 1);
  }

  // The login's failures as the dialog sees them, and no token of an older login sent along.
  void loginFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("thrown"); // the RequestException's text form, else "decoding"
    QTest::addColumn<QStringList>("toasts");
    QTest::newRow("500 text") << 500 << QByteArray("text/plain") << QByteArray("oops") << "decoding"
                              << QStringList{"error: HTTP 500"};
    QTest::newRow("403 error") << 403 << QByteArray("application/json") << QByteArray(R"({"error":"bad"})")
                               << "RequestException, statusCode: 403, error: bad" << QStringList{};
    QTest::newRow("200 error") << 200 << QByteArray("application/json") << QByteArray(R"({"error":"e"})")
                               << "RequestException, statusCode: 0, error: e" << QStringList{};
    QTest::newRow("200 not JSON") << 200 << QByteArray("text/html") << QByteArray("<html>") << "decoding" << QStringList{};
  }
  void loginFailures() {
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, thrown);
    QFETCH(QStringList, toasts);
    loopback::ApiServer server;
    LoggedInWindow window;
    QVERIFY(window.start());
    window.logIn(server.url(QString()));
    QStringList shown;
    window.global().ui().coreToast = [&shown](QString type, QString text, std::chrono::milliseconds) {
      shown << type + QStringLiteral(": ") + text;
    };
    server.setRoute("POST", QStringLiteral("/api/login"), {status, {{"Content-Type", contentType}}, body});
    LoginRequest request;
    request.username = QStringLiteral("bob");
    request.password = QStringLiteral("pw");
    request.type = QStringLiteral("account");
    auto answer = settle(window.user().login(request));
    QTRY_VERIFY(answer->done);
    QVERIFY(answer->error);
    try {
      std::rethrow_exception(answer->error);
    } catch (const RequestException& e) {
      QCOMPARE(e.toString(), thrown);
    } catch (const std::exception&) {
      QCOMPARE(QStringLiteral("decoding"), thrown);
    }
    QCOMPARE(shown, toasts);
    const loopback::Request sent = server.requestsTo(QStringLiteral("/api/login")).first();
    QVERIFY(sent.header("Authorization").isEmpty());
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
  }

  // An unreachable server holds the logout at most 2 seconds; then the user is logged out here.
  void logOutSilentServer() {
    loopback::HoldingServer server;
    LoggedInWindow window;
    QVERIFY(window.start());
    window.logIn(server.url(QString()));
    window.user().userName.set(QStringLiteral("ann"));
    QElapsedTimer clock;
    clock.start();
    auto done = settle(window.user().logOut(server.url(QString())));
    QTRY_VERIFY_WITH_TIMEOUT(window.local("access_token").isEmpty(), 5000);
    QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY(done->done);
    QVERIFY(window.local("user_info").isEmpty());
    QVERIFY(window.user().userName().isEmpty());
    QVERIFY(server.received().contains("POST /api/logout"));
    QVERIFY(server.received().contains("Bearer tok"));
  }

  // The server has ended the login when the store (or the bridge to it) refuses a step of forgetting
  // it: the logout still ends on screen (the box gone, the user cleared, the groups cleared too) and
  // says when the login itself stays stored.
  void logOutWhoseStoreRefuses_data() {
    QTest::addColumn<QByteArray>("op");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("toasts");
    QTest::addColumn<QString>("token");
    const QByteArray refused(R"([[1, "INTERNAL", "refused", null]])");
    const QByteArray bridgeError("[[7]]"); // a reply of no known kind
    QTest::newRow("the token") << QByteArray("main_set_local_option") << refused
                               << QStringList{QStringLiteral("The change could not be saved: refused")}
                               << QStringLiteral("tok");
    QTest::newRow("the token, by the bridge")
        << QByteArray("main_set_local_option") << bridgeError
        << QStringList{QStringLiteral("The change could not be saved: Unsupported message, action=7 raw=[7]")}
        << QStringLiteral("tok");
    QTest::newRow("the books' cache") << QByteArray("main_clear_ab") << refused << QStringList{} << QString();
    QTest::newRow("the books' cache, by the bridge") << QByteArray("main_clear_ab") << bridgeError << QStringList{} << QString();
  }
  void logOutWhoseStoreRefuses() {
    QFETCH(QByteArray, op);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, toasts);
    QFETCH(QString, token);
    loopback::ApiServer server;
    withoutBooks(server);
    LoggedInWindow window;
    QVERIFY(window.start());
    window.logIn(server.url(QString()));
    window.user().userName.set(QStringLiteral("ann"));
    core.scriptPosts(op.constData(), answer.toStdString());
    const int groupClears = core.calls("main_clear_group");
    auto done = settle(window.user().logOut(server.url(QString())));
    QTRY_VERIFY(done->done);
    QVERIFY(!done->error);
    QVERIFY(window.user().userName().isEmpty());
    QCOMPARE(core.calls("main_clear_group"), groupClears + 1);
    QTRY_VERIFY(window.dialogs().isEmpty());
    QTRY_COMPARE(window.toastTexts(), toasts);
    QCOMPARE(window.local("access_token"), token);
    QCOMPARE(server.requestsTo(QStringLiteral("/api/logout")).size(), 1);
  }

  // The books and the accessible devices are pulled side by side: the devices' request goes out
  // while the books' first request still waits for its answer.
  void otherModelsPulledTogether() {
    loopback::ApiServer server;
    server.account().addUser({QStringLiteral("ann"), QStringLiteral("Ann"), {}, QStringLiteral("pw"), {}});
    server.account().issueToken(QStringLiteral("ann"), QStringLiteral("tok"));
    LoggedInWindow window;
    QVERIFY(window.start());
    window.logIn(server.url(QString()));
    window.user().userName.set(QStringLiteral("ann"));
    loopback::Reply held;
    held.silent = true;
    server.scriptNext(QStringLiteral("/api/ab/personal"), held);
    auto pulls = settle(UserModel::updateOtherModels(*window.app));
    QTRY_COMPARE(server.requestsTo(QStringLiteral("/api/ab/personal")).size(), 1);
    QTRY_VERIFY(!server.requestsTo(QStringLiteral("/api/device-group/accessible")).isEmpty());
    QVERIFY(!pulls->done); // it waits for both
  }

  // A login kept in the core is the server's user again after a restart: the main window's start
  // asks the server with the stored token.
  void restoredAfterRestart() {
    loopback::ApiServer server;
    server.account().addUser({QStringLiteral("ann"), QStringLiteral("Ann A"), QStringLiteral("ann@x.test"), QStringLiteral("pw"), {}});
    {
      LoggedInWindow window;
      QVERIFY(window.start());
      window.useServer(server.url(QString()));
      LoginRequest request;
      request.username = QStringLiteral("ann");
      request.password = QStringLiteral("pw");
      request.type = QStringLiteral("account");
      const LoginResponse response = await(window.user().login(request));
      QVERIFY(response.accessToken);
      await(window.bridge().mainSetLocalOption(QStringLiteral("access_token"), *response.accessToken));
      QCOMPARE(window.user().userName(), QStringLiteral("ann"));
      // Only the token is kept: the names must come from the server.
      QTRY_VERIFY(!window.local("user_info").isEmpty());
      await(window.bridge().mainSetLocalOption(QStringLiteral("user_info"), QString()));
    }
    // The first window's last calls and deletions run out before the next one starts.
    core.drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    LoggedInWindow restarted;
    QVERIFY(restarted.start());
    QTRY_COMPARE(server.requestsTo(QStringLiteral("/api/currentUser")).size(), 1);
    QTRY_COMPARE(restarted.user().displayName(), QStringLiteral("Ann A"));
    QCOMPARE(restarted.user().userName(), QStringLiteral("ann"));
    QVERIFY(restarted.user().networkError().isEmpty());
  }

  // The account menu's label.
  void accountLabel_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("label");
    QTest::newRow("both") << "bob" << "Bob B" << "Bob B (@bob)";
    QTest::newRow("same") << "bob" << "bob" << "bob";
    QTest::newRow("blank display") << "bob" << "  " << "bob";
    QTest::newRow("blank user") << " " << "Bob" << "";
  }
  void accountLabel() {
    QFETCH(QString, user);
    QFETCH(QString, display);
    QFETCH(QString, label);
    LoggedInWindow window;
    QVERIFY(window.start());
    window.user().userName.set(user);
    window.user().displayName.set(display);
    QCOMPARE(window.user().accountLabelWithHandle(), label);
  }
};

BRISEN_TEST_MAIN(TestUserModel)
#include "test_user_model.moc"
