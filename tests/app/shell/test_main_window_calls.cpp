// The main window's answers to the other windows' calls, each made from a session window against
// the real multi-window plugin: what is logged (and what never is), what is answered, and what a
// malformed request leaves alone.
#include "app_windows_fixture.h"

#include "common/window_size_service.h"
#include "native/tv_platform_channel.h"
#include "plugins/casement/casement.h"
#include "common/options.h"
#include "generated_bridge/tavrisol_impl.h"
#include "loopback_api_server.h"
#include "message_log.h"
#include "models/ffi.h"
#include "models/user_model.h"
#include "wait_until.h"
#include "test_main.h"

#include <uiengine/messenger.h>

#include <QLoggingCategory>
#include <QTest>

#include <nlohmann/json.hpp>

using uiengine::makeMap;
using uiengine::Value;

namespace {

// A file-transfer window with its app code started; its id.
int openCallerWindow(AppWindows& w) {
  // The new window is taken to be the last of the sorted ids, so the helper relies on later
  // windows getting higher ids.
  await(w.manager().newFileTransfer({.peerId = QStringLiteral("caller"), .forceRelay = false}));
  const int id = w.sortedSubWindowIds().back();
  // The window can exist before its app code runs, and a call made too early would not come from a
  // started session. A failure throws, because QVERIFY returns without a value and cannot be used
  // in a function that returns an int.
  if (!waitUntil([&] { return w.session(id) && AppContext::TestAccess::started(*w.session(id)); }, 30000))
    throw std::runtime_error("the session window did not start");
  return id;
}

// Sends the call through the session window's own engine to window 0, the main window, and waits
// for the answer. The tests thus take the same way through the plugin as a real session window.
Value callMain(AppWindows& w, int from, const char* method, Value argument = Value()) {
  return await(Casement::forEngine(w.session(from)->engine()).invokeMethod(0, QString::fromLatin1(method), std::move(argument)));
}

} // namespace

class TestMainWindowCalls : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  // The calls are logged as debug messages. Without this rule they could be filtered out, and the
  // checks that expect no log line would pass without proving anything.
  void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("brisen.shell.main_window.debug=true")); }
  // The core is a member and outlives the single tests, so it is reset on both sides of each. The
  // AppWindows of a test is local and already destroyed when cleanup runs.
  void init() { core.reset(); }
  void cleanup() { core.reset(); }

  void bumpMouseMovesThePointerWithoutALogLine() {
    AppWindows w(core);
    const int from = openCallerWindow(w);
    // The handler below is registered on the main window's messenger, where it stands in for the
    // platform side. The test can then see what the main window asks for without moving the real
    // pointer.
    uiengine::MethodChannel runner(w.main().engine().platformMessenger(), QString::fromLatin1(kTvPlatformChannelName));
    Value asked;
    runner.setMethodCallHandler([&](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
      asked = call.arguments;
      // The handler has to answer, since the session window's call waits for the main window,
      // which reports this result back. The true set here is what arrives in moved.
      result->success(Value(true));
    });
    // The log is started after the windows are up, so messages from their start are not counted.
    MessageLog log;
    const Value moved = callMain(w, from, "bump_mouse", Value(makeMap({{QStringLiteral("dx"), 1}, {QStringLiteral("dy"), 2}})));
    QVERIFY(moved.isBool() && moved.asBool());
    QCOMPARE(asked.find(QStringLiteral("dx"))->asInt(), 1);
    QCOMPARE(asked.find(QStringLiteral("dy"))->asInt(), 2);
    QCOMPARE(log.count(QStringLiteral("[Main] call")), 0);
  }

  // Every other method, known or not, is logged once before it is handled.
  void otherMethodsAreLoggedOnce_data() {
    QTest::addColumn<QString>("method");
    QTest::newRow("unknown") << "foo";
    QTest::newRow("the account changed") << "refresh_current_user";
  }
  void otherMethodsAreLoggedOnce() {
    QFETCH(QString, method);
    AppWindows w(core);
    const int from = openCallerWindow(w);
    MessageLog log;
    // The temporary byte array lives until the end of this statement, so the pointer stays valid
    // for the whole call, including the wait inside callMain.
    const Value answer = callMain(w, from, method.toLatin1().constData());
    QVERIFY(answer.isNull());
    QCOMPARE(log.count(QStringLiteral("[Main] call %1 with args").arg(method)), 1);
    // The line must also name the window that called, which shows that the caller's id travels
    // with the call.
    QCOMPARE(log.count(QStringLiteral("from window %1").arg(from)), 1);
  }

  // Another window logged in: the main window reads its account from the server again.
  void refreshCurrentUserAsksTheServer() {
    // Declared before the windows so that it is destroyed after them; a request still under way at
    // the end then finds the server alive.
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    server.setRoute("POST", QStringLiteral("/api/currentUser"), {200, {}, R"({"name":"ann","status":1})"});
    AppWindows w(core);
    TavrisolImpl& bridge = ::core(w.main());
    await(bridge.mainSetOption(QStringLiteral("api-server"), server.url(QString())));
    await(bridge.mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("tok")));
    const int from = openCallerWindow(w);
    // Windows that start may already have asked for the account, so the test looks for a growing
    // number of requests and not for exactly one.
    const int before = int(server.requestsTo(QStringLiteral("/api/currentUser")).size());
    QVERIFY(callMain(w, from, "refresh_current_user").isNull());
    // The request and the account it brings arrive through the event loop, so both checks poll
    // instead of comparing once.
    QTRY_VERIFY(server.requestsTo(QStringLiteral("/api/currentUser")).size() > before);
    QTRY_COMPARE(w.main().globalFFI().userModel().userName(), QStringLiteral("ann"));
    await(bridge.mainSetLocalOption(QStringLiteral("access_token"), QString())); // later windows start logged out
    await(bridge.mainSetLocalOption(QStringLiteral("user_info"), QString()));
  }

  void remoteWindowCoordsOfAnIdOrOfNothing() {
    AppWindows w(core);
    const int from = openCallerWindow(w);
    // A text that is no window id is answered with null. A valid id without coordinates gives the
    // text "[]" below, so a caller can tell a bad request from an empty result.
    QVERIFY(callMain(w, from, "remote_window_coords", Value(QStringLiteral("x"))).isNull());
    const Value none = callMain(w, from, "remote_window_coords", Value(QString::number(from)));
    QVERIFY(none.isString());
    QCOMPARE(none.asString(), QStringLiteral("[]"));
  }

  // A bad piece is named in its own line, and nothing moves.
  void aMalformedTabMoveMovesNothing_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("message");
    // Each message quotes the whole argument, not just the bad piece. The id is checked before the
    // window type, so this row names the id.
    QTest::newRow("a letter for the window id") << "a,1,2,RemoteDesktop" << "Failed to parse window id 'a,1,2,RemoteDesktop'";
    QTest::newRow("three pieces") << "3,1,2" << "Failed to parse window type '3,1,2'";
    QTest::newRow("no such window kind") << "3,1,2,Desk" << "Failed to parse window type '3,1,2,Desk'";
  }
  void aMalformedTabMoveMovesNothing() {
    QFETCH(QString, argument);
    QFETCH(QString, message);
    AppWindows w(core);
    const int from = openCallerWindow(w);
    // The list includes the calling window, so the later comparison shows both that no window was
    // opened and that none was closed.
    const std::vector<int> before = w.sortedSubWindowIds();
    MessageLog log;
    QVERIFY(callMain(w, from, "move_tab_to_new_window", Value(argument)).isNull());
    QCOMPARE(log.count(message), 1);
    QCOMPARE(w.sortedSubWindowIds(), before);
    // The move must stop before the calling window is asked for its session data, not merely
    // before a new window opens.
    QCOMPARE(w.count(from, QStringLiteral("get_cached_session_data")), 0);
  }

  // A request without a login method connects plainly; whether its password is a shared one reaches
  // the session; its token and password reach no log.
  void aConnectRequestKeepsItsKeysAndItsSecrets() {
    AppWindows w(core);
    const int from = openCallerWindow(w);
    MessageLog log;
    const Value request(makeMap({
        {QStringLiteral("id"), QStringLiteral("55")},
        {QStringLiteral("isViewCamera"), true},
        {QStringLiteral("password"), QStringLiteral("pw-9")},
        {QStringLiteral("isSharedPassword"), true},
        {QStringLiteral("forceRelay"), false},
        {QStringLiteral("connToken"), QStringLiteral("tok-123")},
        {QStringLiteral("loginMethod"), Value()},
    }));
    QVERIFY(callMain(w, from, "connect", request).isNull());
    // The answer to connect may come before the new window is registered, so the test waits for it
    // before it reads the launch text.
    QTRY_COMPARE(w.manager().viewCameraWindowIds.size(), size_t(1));
    const QString launch = w.launchOf(w.manager().viewCameraWindowIds.back());
    // The flag isViewCamera picks type 3 and is not passed on itself. The null login method leaves
    // no key in the launch text.
    QCOMPARE(launch, QStringLiteral(R"({"type":3,"id":"55","password":"pw-9","forceRelay":false,"isSharedPassword":true,"connToken":"tok-123"})"));
    // Proves that the call was logged at all; without it, the two zero counts below could pass on
    // an empty log.
    QCOMPARE(log.count(QStringLiteral("[Main] call connect")), 1);
    QCOMPARE(log.count(QStringLiteral("tok-123")), 0);
    QCOMPARE(log.count(QStringLiteral("pw-9")), 0);
  }

  // The main window's listener logs each change of the shown windows; once none is shown, it closes
  // the session windows and then itself.
  void lastWindowHiddenClosesTheMainWindow() {
    AppWindows w(core);
    TavriSolMultiWindowManager& m = w.manager();
    // The window is shown first so that its visibility means something: it has to survive the
    // first removal and vanish after the second.
    w.mainHost().show();
    MessageLog log;
    // No window 5 is opened here; registering the number is enough to change the set. The 0 in the
    // logged set is the main window, which was already registered.
    await(m.registerActiveWindow(5));
    QCOMPARE(log.count(QStringLiteral("[MultiWindowHandler] active window changed: {0, 5}")), 1);
    await(m.unregisterActiveWindow(5));
    QCOMPARE(log.count(QStringLiteral("[MultiWindowHandler] active window changed: {0}")), 1);
    // Window 0 is still in the set, so nothing may close yet. Closing starts when the set becomes
    // empty, not whenever a window leaves it.
    QCOMPARE(log.count(QStringLiteral("Start closing Tavrisol...")), 0);
    QVERIFY(w.mainHost().isVisible());

    await(m.unregisterActiveWindow(0));
    QCOMPARE(log.count(QStringLiteral("[MultiWindowHandler] active window changed: {}")), 1);
    QCOMPARE(log.count(QStringLiteral("Start closing Tavrisol...")), 1);
    // Hiding happens after the session windows have been closed, which takes time, so the check
    // polls.
    QTRY_VERIFY(!w.mainHost().isVisible());
  }

  void screensAreListedOneRecordEach() {
    AppWindows w(core);
    const int from = openCallerWindow(w);
    // Replaces the source of the screens, so the result does not depend on the monitors of the
    // machine that runs the test.
    WindowSizeService::TestAccess::setScreenSource(windowSizeService(w.main()), [] {
      // These rectangles are given as position and size, while the answer holds edges. The second
      // screen starts at x = 1920, so its l is 1920; its visible part has top 0 and height 1400,
      // so b is 1400.
      return std::vector<ScreenInfo>{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0},
                                     {QRectF(1920, 0, 2560, 1440), QRectF(1920, 0, 2560, 1400), 1.5}};
    });
    const Value answer = callMain(w, from, "get_screen_list");
    QVERIFY(answer.isString());
    const nlohmann::ordered_json screens = nlohmann::ordered_json::parse(answer.asString().toStdString());
    QCOMPARE(int(screens.size()), 2);
    QCOMPARE(screens[1]["frame"]["l"].get<double>(), 1920.0);
    QCOMPARE(screens[1]["visibleFrame"]["b"].get<double>(), 1400.0);
    QCOMPARE(screens[1]["scaleFactor"].get<double>(), 1.5);
  }
};

BRISEN_TEST_MAIN(TestMainWindowCalls)
#include "test_main_window_calls.moc"
