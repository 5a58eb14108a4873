// Connecting and launching windows against the real multi-window plugin and the stand-in core:
// what `connect` sends from a session window and opens in the main window, the frame of a window
// sent to a screen, bringing windows to the front, rebuilding them, closing a connection's tab.
#include "app_windows_fixture.h"

#include "models/connect.h"
#include "common/launch_arguments.h"
#include "common/options.h"
#include "common/window_position.h"
#include "desktop/pages/session_window_tabs.h"
#include "desktop/widgets/refresh_wrapper.h"
#include "desktop/widgets/tabbar_widget.h"
#include "plugins/casement/casement.h"
#include "wait_until.h"
#include "app_metatypes.h"
#include "test_main.h"

#include <uiengine/view.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

using uiengine::makeMap;
using uiengine::MethodCall;
using uiengine::Value;

// Lets ConnectOptions travel in a QVariant, which the data rows below need for their "options"
// column. It has to stand at global scope and before the first use of the type in a column.
Q_DECLARE_METATYPE(ConnectOptions)

namespace {

// A file-transfer window with its app code started; its id.
int openSessionWindow(AppWindows& w, WindowType type = WindowType::FileTransfer, const QString& peer = "A") {
  // Only RemoteDesktop is told apart here. Any other type opens a file transfer, so a terminal
  // window has to be opened by the test itself.
  if (type == WindowType::RemoteDesktop) await(w.manager().newRemoteDesktop({.peerId = peer, .forceRelay = false}));
  else await(w.manager().newFileTransfer({.peerId = peer, .forceRelay = false}));
  // The highest id is taken for the new window, which relies on later windows getting higher ids.
  // A session that joined an existing window as a tab would yield that window's id instead.
  const int id = w.sortedSubWindowIds().back();
  // The window can exist before its app code has started, and callers dereference session(id)
  // right away. In a fixture built without app code session() stays null, so this would run into
  // the timeout and throw.
  if (!waitUntil([&] { return w.session(id) && AppContext::TestAccess::started(*w.session(id)); }, 30000))
    throw std::runtime_error("the session window did not start");
  return id;
}


// Turns short names into option fields. A name not listed here is ignored without an error, so a
// misspelt one leaves the defaults. The order of the names has no effect: {"rdp", "file"} sets the
// same two fields as {"file", "rdp"}, so precedence between flags is decided by the tested code
// alone.
ConnectOptions flags(std::initializer_list<const char*> on) {
  ConnectOptions o;
  for (const char* f : on) {
    // Wrapped so that == compares the characters; two const char* would compare addresses.
    const QLatin1String name(f);
    if (name == QLatin1String("file")) o.isFileTransfer = true;
    if (name == QLatin1String("camera")) o.isViewCamera = true;
    if (name == QLatin1String("terminal")) o.isTerminal = true;
    if (name == QLatin1String("tunnel")) o.isTcpTunneling = true;
    if (name == QLatin1String("rdp")) o.isRDP = true;
  }
  return o;
}

// Asks through the main window's engine, which can address a session window by its id, and waits
// for the answer so that tests can compare a plain rectangle.
QRectF frameOf(AppWindows& w, int windowId) {
  return await(Casement::forEngine(w.main().engine()).controller(windowId).getFrame());
}

} // namespace

class TestConnect : public QObject {
  Q_OBJECT
private:
  // Shared by the tests of the class and longer-lived than each AppWindows, which keeps a
  // reference to it and still waits for it to be idle in its destructor.
  StandInCore core;

private slots:
  // QtTest runs this before each test function and again before each data row, so a scripted relay
  // answer of one row is not carried into the next.
  void init() { core.reset(); }

  // forceRelay is expected when the id ends in "/r" or when the core answers with another id than
  // it was given. "123 456 789" is sent as 123456789 and comes back the same, so no relay; " 123
  // 456" is sent as 123456 and answered with 987, so 987 is dialed through a relay.
  void fromASessionWindowTheRequestGoesToTheMainWindow_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("coreAnswer"); // scripted answer of mainHandleRelayId; empty: the core's own
    QTest::addColumn<QString>("dialed");
    QTest::addColumn<bool>("forceRelay");
    QTest::newRow("spaces between digit groups, id unchanged") << "123 456 789" << "" << "123456789" << false;
    QTest::newRow("a relay id: relay forced") << "123456789/r" << "" << "123456789" << true;
    QTest::newRow("the core dials another id") << " 123 456" << "987" << "987" << true;
  }
  void fromASessionWindowTheRequestGoesToTheMainWindow() {
    QFETCH(QString, typed);
    QFETCH(QString, coreAnswer);
    QFETCH(QString, dialed);
    QFETCH(bool, forceRelay);
    AppWindows w(core);
    const int window = openSessionWindow(w);
    std::optional<Value> received;
    // From here on the script answers for the main window (id 0), so the request is captured and
    // opens nothing. It is set after the session window is open, so that opening runs against the
    // real app code. Calls other than "connect" get an empty value and are not kept.
    w.script(0, [&received](MethodCall call, int) -> QCoro::Task<Value> {
      if (call.method == QLatin1String("connect")) received = call.arguments;
      co_return Value();
    });
    if (!coreAnswer.isEmpty())
      core.scriptPosts("main_handle_relay_id", nlohmann::json::array({nlohmann::json::array({0, coreAnswer.toStdString()})}).dump());
    ConnectOptions options = flags({"camera"});
    options.password = "pw";
    options.isSharedPassword = true;
    options.connToken = "tok";

    // The leading :: is needed: inside a QObject subclass a plain connect would find
    // QObject::connect. There is no page here, hence nullptr.
    await(::connect(*w.session(window), nullptr, typed, options));

    // The core gets the id with the spaces removed, the leading one included, but with the suffix
    // still on: "123456789/r" goes out as ["123456789/r"].
    QCOMPARE(QString::fromStdString(core.lastArgs("main_handle_relay_id")),
             QStringLiteral("[\"%1\"]").arg(QString(typed).remove(' ')));
    QVERIFY(received);
    // Flags that are off are sent as explicit false, and the login method nobody set arrives as an
    // empty string, not as null or a missing key.
    const Value expected(makeMap({{"id", dialed},
                                  {"isFileTransfer", false},
                                  {"isViewCamera", true},
                                  {"isTerminal", false},
                                  {"isTcpTunneling", false},
                                  {"isRDP", false},
                                  {"password", "pw"},
                                  {"isSharedPassword", true},
                                  {"forceRelay", forceRelay},
                                  {"connToken", "tok"},
                                  {"loginMethod", ""}}));
    // Compared as text first because QCOMPARE prints both sides when they differ, while the
    // QVERIFY after it can only report false.
    QCOMPARE(received->toString(), expected.toString());
    QVERIFY(*received == expected); // key order and kinds too
  }

  void anEmptyIdDoesNothing() {
    AppWindows w(core);
    QWidget page;
    auto* field = new QLineEdit(&page);
    page.show();
    // A widget has the keyboard focus only while its window is active, so without this the field
    // could not lose it either.
    QApplication::setActiveWindow(&page);
    // The platform's own activation of the page comes first: arriving late, it would hand the field
    // the keys again after the request gave them up.
    QVERIFY(QTest::qWaitForWindowActive(&page));
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    await(::connect(w.main(), &page, QString()));
    QCOMPARE(core.calls("main_handle_relay_id"), 0);
    QVERIFY(w.sortedSubWindowIds().empty());
    QVERIFY(field->hasFocus()); // not even the focus changes
    // The counterpart with a real id shows that the focus check above can fail: the same field
    // loses the focus and one window opens.
    await(::connect(w.main(), &page, "42"));
    QVERIFY(!field->hasFocus()); // a request made gives it up
    QCOMPARE(w.sortedSubWindowIds().size(), size_t(1));
  }

  // Rows that set two flags show which one wins. The launch text is compared character by
  // character, so key order counts, as does the difference between a null and a missing key: the
  // terminal row has "connToken":null, the file transfer row has no such key.
  void inTheMainWindowTheFirstFlagPicksTheWindow_data() {
    QTest::addColumn<ConnectOptions>("options");
    QTest::addColumn<QString>("launch");
    QTest::newRow("no flag: remote desktop") << flags({}) << R"({"type":1,"id":"42","password":null,"forceRelay":false})";
    QTest::newRow("file transfer before RDP") << flags({"rdp", "file"})
                                              << R"({"type":2,"id":"42","password":null,"forceRelay":false})";
    QTest::newRow("camera before terminal") << flags({"terminal", "camera"})
                                            << R"({"type":3,"id":"42","password":null,"forceRelay":false})";
    QTest::newRow("tunnel: port forward without RDP")
        << flags({"tunnel", "terminal"}) << R"({"type":4,"id":"42","password":null,"forceRelay":false,"isRDP":false})";
    QTest::newRow("RDP alone: port forward with RDP")
        << flags({"rdp"}) << R"({"type":4,"id":"42","password":null,"forceRelay":false,"isRDP":true})";
    QTest::newRow("terminal") << flags({"terminal"})
                              << R"({"type":5,"id":"42","password":null,"forceRelay":false,"isSharedPassword":null,"connToken":null})";
    ConnectOptions withToken = flags({"file"});
    withToken.connToken = "tok"; // the main window's own requests carry none
    withToken.loginMethod = "request-approval";
    QTest::newRow("a token typed in the main window stays there")
        << withToken << R"({"type":2,"id":"42","password":null,"forceRelay":false,"loginMethod":"request-approval"})";
  }
  void inTheMainWindowTheFirstFlagPicksTheWindow() {
    QFETCH(ConnectOptions, options);
    QFETCH(QString, launch);
    AppWindows w(core);
    // Called on the main window's context, so the session is opened directly and no inter-window
    // call is scripted.
    await(::connect(w.main(), nullptr, "42", options));
    const std::vector<int> ids = w.sortedSubWindowIds();
    QCOMPARE(ids.size(), size_t(1));
    QCOMPARE(w.launchOf(ids[0]), launch);
  }

  void aSessionWindowsRequestOpensTheSessionWithItsToken() {
    AppWindows w(core);
    const int from = openSessionWindow(w, WindowType::RemoteDesktop, "A");
    ConnectOptions options = flags({"file"});
    options.connToken = "tok";
    options.password = "pw";
    // Has to be announced before the call. QtTest fails the test if no such message arrives, so
    // this also checks that the log masks both the password and the token.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(R"(^\[Main\] call connect with args \{.*"password":"\*\*\*".*"connToken":"\*\*\*".*\} from window \d+$)"));
    await(::connect(*w.session(from), nullptr, "77", options));
    // Polled, so that the test does not depend on the window being open by the time connect
    // returns.
    QTRY_COMPARE(w.manager().fileTransferWindowIds.size(), size_t(1));
    const int opened = w.manager().fileTransferWindowIds[0];
    // Unlike a token given in the main window, the one that came with a session window's request
    // is passed on to the new window.
    QCOMPARE(w.launchOf(opened), R"({"type":2,"id":"77","password":"pw","forceRelay":false,"connToken":"tok"})");
  }

  // ---- frames

  void aWindowSentToAScreen_data() {
    QTest::addColumn<std::optional<QRectF>>("screen");
    QTest::addColumn<bool>("fullscreenBefore"); // and the window covering the first screen
    QTest::addColumn<QRectF>("frame"); // afterwards
    QTest::addColumn<bool>("switches"); // full screen comes 300 ms later
    // The two points are corners: the window lands 30 pixels in from the screen's top left corner,
    // 600 wide and 400 high. For the screen starting at x = 1920 that gives 1950 to 2550.
    QTest::newRow("the first screen") << std::optional<QRectF>(QRectF(0, 0, 1920, 1080)) << false
                                      << QRectF(QPointF(30, 30), QPointF(630, 430)) << true;
    QTest::newRow("a screen to the right") << std::optional<QRectF>(QRectF(QPointF(1920, 0), QPointF(3840, 1080))) << false
                                           << QRectF(QPointF(1950, 30), QPointF(2550, 430)) << true;
    QTest::newRow("already in full screen there") << std::optional<QRectF>(QRectF(0, 0, 1920, 1080)) << true
                                                  << QRectF(0, 0, 1920, 1080) << false;
    QTest::newRow("no screen") << std::optional<QRectF>() << false << QRectF(0, 0, 1920, 1080) << false;
  }
  void aWindowSentToAScreen() {
    QFETCH(std::optional<QRectF>, screen);
    QFETCH(bool, fullscreenBefore);
    QFETCH(QRectF, frame);
    QFETCH(bool, switches);
    AppWindows w(core);
    // A frame stored by an earlier row (full screen) would be restored 300 ms after the window opens,
    // which on a loaded machine lands inside this row's checks.
    await(::core(w.main()).setLocalUiOption(windowFrameKey(w.main(), WindowType::FileTransfer), QString()));
    const int window = openSessionWindow(w);
    AppContext& app = *w.session(window);
    await(Casement::forEngine(app.engine()).controller(window).setFrame(QRectF(0, 0, 1920, 1080)));
    // Set before the subscription below, so that this change is not taken for the switch being
    // timed.
    if (fullscreenBefore) app.stateGlobal().setFullscreen(true, false);

    // Timed from before the call: the delay starts inside it, and the call's own answer can come late
    // on a loaded machine.
    QElapsedTimer since;
    since.start();
    // When full screen came, measured as it happens: the checks below may run late under load.
    std::optional<qint64> switchedAfter;
    QObject listening;
    app.stateGlobal().fullscreen.subscribe(&listening, [&](bool on) {
      if (on && !switchedAfter) switchedAfter = since.elapsed();
    });
    await(tryMoveToScreenAndSetFullscreen(app, screen));

    QCOMPARE(frameOf(w, window), frame);
    if (!switches) {
      // settle() waits for pending single-shot timers of up to a second, so a switch put off by
      // 300 ms would have happened before the state is compared.
      QVERIFY(w.settle()); // no full-screen switch was put off for later
      QCOMPARE(app.stateGlobal().fullscreen(), fullscreenBefore);
      return;
    }
    QTRY_VERIFY(switchedAfter);
    // The bound is 30 ms under the nominal 300 to leave room for timer and clock rounding. There
    // is no upper bound, as a loaded machine may fire the timer late.
    QVERIFY2(*switchedAfter >= 270, qPrintable(QString::number(*switchedAfter)));
    QVERIFY(app.stateGlobal().fullscreen());
    // The app's own flag and the state of the real top-level window are separate, so the second is
    // waited for as well.
    QTRY_VERIFY(w.plugin().topLevelOf(window)->windowState().testFlag(Qt::WindowFullScreen));
  }

  void aNewSessionsFrame_data() {
    QTest::addColumn<int>("tabsBefore");
    QTest::addColumn<bool>("withScreen");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<bool>("moved");
    QTest::newRow("first tab: the stored frame") << 0 << false << true << false;
    QTest::newRow("a later tab: where it is") << 1 << false << false << false;
    QTest::newRow("a screen rectangle: there") << 1 << true << false << true;
  }
  void aNewSessionsFrame() {
    QFETCH(int, tabsBefore);
    QFETCH(bool, withScreen);
    QFETCH(bool, restored);
    QFETCH(bool, moved);
    AppWindows w(core);
    const int window = openSessionWindow(w, WindowType::RemoteDesktop, "A");
    AppContext& app = *w.session(window);
    await(Casement::forEngine(app.engine()).controller(window).setFrame(QRectF(100, 100, 800, 600)));
    // Drops whatever was recorded while the window opened, so that the count below covers the
    // tested call alone.
    w.positions.clear();
    const std::optional<QRectF> screen = withScreen ? std::optional<QRectF>(QRectF(0, 0, 1920, 1080)) : std::nullopt;
    await(setNewConnectWindowFrame(app, window, "B", tabsBefore, WindowType::RemoteDesktop, 1, screen));
    QCOMPARE(w.positions.size(), size_t(restored ? 1 : 0));
    if (restored) {
      const PositionCall& p = w.positions[0];
      QCOMPARE(p.inWindow, window);
      QCOMPARE(p.what, QStringLiteral("restore"));
      QCOMPARE(p.windowId, std::optional<int>(window));
      QCOMPARE(p.display, std::optional<int>(1));
      QCOMPARE(p.peerId, std::optional<QString>("B"));
    }
    // The fixture records a restore without running it, so the frame stays at 100, 100 in that row
    // too. Only the screen rectangle moves it, to 0 + 30 on both axes with a size of 600 by 400.
    QCOMPARE(frameOf(w, window), moved ? QRectF(30, 30, 600, 400) : QRectF(100, 100, 800, 600));
  }

  // ---- windows to the front, rebuilt, tabs closed

  void aSessionWindowOnTopIsShownAndReportedToTheMainWindow() {
    AppWindows w(core);
    const int window = openSessionWindow(w);
    // Takes the window off the active list first, so that finding it there later shows that it was
    // reported anew.
    await(w.manager().unregisterActiveWindow(window));
    w.plugin().topLevelOf(window)->hide();
    await(windowOnTop(*w.session(window), window));
    QTRY_VERIFY(w.plugin().topLevelOf(window)->isVisible());
    QTRY_VERIFY(w.manager().activeWindowIds.contains(window));
    QVERIFY(!w.manager().hiddenWindowIds.contains(window));
    // At least one, not exactly one, because opening the window may already have sent a "show".
    QVERIFY(w.count(0, "show") >= 1);
  }

  void reloadAllWindowsRebuildsEveryPage() {
    AppWindows w(core);
    // With tabs on, B could join A's window, and first and second would then be the same id.
    w.setTabsOption(false);
    const int first = openSessionWindow(w, WindowType::RemoteDesktop, "A");
    const int second = openSessionWindow(w, WindowType::RemoteDesktop, "B");
    // The page under the window's root, which stays.
    const auto pageOf = [&](uiengine::Engine& engine) {
      // The cast gives null when the content is not the refresh wrapper. The QPointer is then null
      // from the start, which the check of both pages before the reload catches.
      auto* root = qobject_cast<RefreshWrapperState*>(engine.view()->content());
      return QPointer<QWidget>(root ? RefreshWrapperState::TestAccess::child(*root) : nullptr);
    };
    const QPointer<QWidget> mainPage = w.main().engine().view() ? pageOf(w.main().engine()) : nullptr;
    const QPointer<QWidget> firstPage = pageOf(w.session(first)->engine());
    const QPointer<QWidget> secondPage = pageOf(w.session(second)->engine());
    QVERIFY(firstPage && secondPage);
    await(reloadAllWindows(w.main()));
    // A QPointer turns null when its widget is destroyed, so this waits until the old pages are
    // really gone and not merely hidden.
    QTRY_VERIFY(!firstPage && !secondPage); // each replaced by a new one
    QVERIFY(w.session(first)->engine().view()->content());
    QCOMPARE(w.count(first, "rebuild"), 1);
    QCOMPARE(w.count(second, "rebuild"), 1);
    if (w.main().engine().view()) QTRY_VERIFY(!mainPage);
    // A rebuilt page shows the window's sessions still.
    auto* tab = w.session(first)->engine().view()->content()->findChild<TabWidget*>(QStringLiteral("tab"));
    QVERIFY(tab);
    QCOMPARE(tab->shownLabel(), QStringLiteral("A"));
  }

  void closeConnectionClosesATabAndTheHomePageFollowsTheSelection() {
    AppWindows w(core);
    // Puts B into A's window as a second tab, which the key list below relies on.
    w.setTabsOption(true);
    const int window = openSessionWindow(w, WindowType::RemoteDesktop, "A");
    await(w.manager().newRemoteDesktop({.peerId = "B", .forceRelay = false}));
    AppContext& app = *w.session(window);
    SessionWindowTabs& sessions = w.sessionsOf(window);
    QCOMPARE(sessions.keys(), (QStringList{"A", "B"}));
    QVERIFY(!isInHomePage(app)); // the new tab is selected
    closeConnection(app, QStringLiteral("A"));
    QCOMPARE(sessions.keys(), QStringList{"B"});
    // B has moved up to the first place and is now the selected tab, so the same window answers
    // differently than before.
    QVERIFY(isInHomePage(app));
    closeConnection(app); // the selected one
    QVERIFY(sessions.keys().isEmpty());
    QVERIFY(isInHomePage(w.main())); // the main window's one page is home
  }

  void aTerminalWindowClosesAsAWhole() {
    AppWindows w(core);
    await(w.manager().newTerminal({.peerId = "A", .forceRelay = false}));
    const int window = w.manager().terminalWindowIds.at(0);
    QVERIFY(waitUntil([&] { return w.session(window) && AppContext::TestAccess::started(*w.session(window)); }, 30000));
    SessionWindowTabs& sessions = w.sessionsOf(window);
    int closes = 0;
    // Replaces the window's close with a counter, so the window and its tabs stay and
    // closeConnection can be tried twice. The second close throws, to exercise the failure path.
    sessions.controller().onCloseWindow = [&closes]() -> QCoro::Task<void> {
      if (++closes == 2) throw std::runtime_error("window stuck");
      co_return;
    };
    // Although a single tab's key is given, a terminal window runs its close hook for the whole
    // window.
    closeConnection(*w.session(window), QStringLiteral("A_1"));
    QTRY_COMPARE(closes, 1);
    QCOMPARE(sessions.keys(), QStringList{"A_1"}); // the window's own close takes the tabs
    // The failure does not reach the caller: closeConnection logs it as a warning. The message
    // must be announced before the call that causes it.
    QTest::ignoreMessage(QtWarningMsg, "[closeConnection] Failed to close terminal window: window stuck");
    closeConnection(*w.session(window));
    QTRY_COMPARE(closes, 2);
  }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
BRISEN_TEST_MAIN(TestConnect)
#include "test_connect.moc"
