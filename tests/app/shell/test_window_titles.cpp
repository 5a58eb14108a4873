// How windows present themselves: native titles at start (the connection-manager and install
// windows keep the runner's), session titles and peer labels, the screen lists, the connection
// manager's bounds, the thin border of frameless windows, and the small text and size helpers.
#include "common/window_titles.h"
#include "desktop/widgets/windows_cm_window_position.h"
#include "context/app_context.h"
#include "main/window_start.h"
#include "common/window_size_service.h"

#include "bridge_fixture.h"
#include "plugins/casement/casement_plugin.h"
#include "stand_in_core.h"
#include "window_host.h"
#include "app_metatypes.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/view.h>

#include <QLabel>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

using uiengine::MethodCall;
using uiengine::Value;

namespace {

// Both window fixtures and the border tests build their contexts from these options, so they load
// the same core library and see the same folder and device name. The library is looked for in
// BRISEN_BIN_DIR; with that variable unset the path shrinks to "/libtavrisol.so".
AppContext::Options titleCoreOptions() {
  AppContext::Options options;
  options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
  options.documentsDir = QStringLiteral("/home/u/Documents");
  options.deviceName = QStringLiteral("deskhost");
  return options;
}

// The multi-window plugin's native side: every call answered, "get_screen_list" with the script.
class ScriptedCasement {
public:
  // Must be built before the window's context, so that calls made during the start already find a
  // handler. Both fixtures ensure this by holding it as a member and making the context in the
  // constructor's body.
  explicit ScriptedCasement(uiengine::Engine& engine)
      : m_control(engine.platformMessenger(), QString::fromLatin1(kCasementWindowControlChannel)),
        m_interWindow(engine.platformMessenger(), QString::fromLatin1(kCasementInterWindowChannel)) {
    // Control calls are answered with a bare success and are not recorded; only inter-window calls
    // end up in asked.
    m_control.setMethodCallHandler([](const MethodCall&, std::unique_ptr<uiengine::MethodResult> result) { result->success(); });
    m_interWindow.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
      const Value* target = call.arguments.find(QStringLiteral("targetWindowId"));
      // Each call is kept as "target <- method", so a question to window 0 reads "0 <-
      // get_screen_list". A call without a target is noted with "?" rather than dropped.
      asked << QStringLiteral("%1 <- %2").arg(target ? target->toString() : QStringLiteral("?"), call.method);
      // With no script set, the call falls through to the plain success below, so the asker gets a
      // reply that carries no value. That is the "no answer" case of the Wayland test.
      if (call.method == QLatin1String("get_screen_list") && screenList) return result->success(*screenList);
      result->success();
    });
  }
  // The inter-window handler captures this, and the engine with its messenger outlives this object
  // in both fixtures. Clearing the handlers keeps a late call from reaching a destroyed object.
  ~ScriptedCasement() {
    m_control.setMethodCallHandler({});
    m_interWindow.setMethodCallHandler({});
  }

  // Unset means a reply without a value; set means this text is sent as it is, even when it is
  // malformed.
  std::optional<QString> screenList;
  QStringList asked;

private:
  uiengine::MethodChannel m_control;
  uiengine::MethodChannel m_interWindow;
};

// A window on a real top-level window, as the runner shows it, with the window-management plugin.
struct ShownWindow {
  // The view and the window plugin are in place before the context is made, since the start works
  // on the real window. The runner's title is also set first, so that a test can tell whether the
  // start replaced it or left it alone.
  explicit ShownWindow(const QStringList& args, const QString& runnerTitle = {}) {
    new uiengine::EngineView(engine, &host);
    host.setWindowTitle(runnerTitle);
    host.resize(400, 300);
    registerWindowManagerPlugin(engine);
    context = makeWindowContext(engine, args, titleCoreOptions()).release(); // owned by the engine
  }
  // Runs the event loop until the start is finished, for at most 30 seconds. False means it timed
  // out, so callers check the result before they look at the window.
  bool start() {
    WindowStart::of(*context).start();
    return QTest::qWaitFor([&] { return AppContext::TestAccess::started(*context); }, 30000);
  }
  AppContext& app() { return *context; }

  // The order of these members matters: they are destroyed from the bottom up. The scripted plugin
  // goes first, then the host with its view, and last the engine, which deletes the context it
  // owns.
  uiengine::Engine engine;
  HostWindow host{engine};
  ScriptedCasement casement{engine};
  AppContext* context = nullptr;
};

// A started window without a view.
struct HeadlessWindow {
  explicit HeadlessWindow(const QStringList& args) {
    context = makeWindowContext(engine, args, titleCoreOptions());
    // The context comes with the engine as its parent. Taking the parent away leaves the
    // unique_ptr as sole owner; as the last member it is destroyed before the plugin and the
    // engine it uses.
    context->setParent(nullptr);
  }
  bool start() {
    WindowStart::of(*context).start();
    return QTest::qWaitFor([&] { return AppContext::TestAccess::started(*context); }, 30000);
  }
  AppContext& app() { return *context; }

  uiengine::Engine engine;
  ScriptedCasement casement{engine};
  std::unique_ptr<AppContext> context;
};

// Builds the arguments of a session window with id 3 for peer "123". For example, sessionArgs(1)
// ends in {"type":1,"id":"123"}, which the title tests see as Remote Desktop.
QStringList sessionArgs(int type) {
  return {"multi_window", "3", QStringLiteral("{\"type\":%1,\"id\":\"123\"}").arg(type)};
}

// Runs a window step to its end; false when it failed or never ended.
bool settlesStep(QCoro::Task<void>&& task) {
  // The task is moved into settle, and its outcome is read from the returned state. The error is
  // looked at only after done is set, because an unfinished step would otherwise pass as one
  // without an error.
  auto settled = settle(std::move(task));
  if (!waitUntil([&] { return settled->done; })) return false;
  // The caller's QVERIFY would only show "false", so the reason is logged here.
  if (settled->error) qWarning().noquote() << "failed:" << errorText(settled->error);
  return !settled->error;
}

// Wraps a text as the core's reply to a synchronous call: the value, then true for a call that
// succeeded. Going through the JSON library escapes inner quotes, so the text {"a":1} becomes
// ["{\"a\":1}",true].
std::string syncString(const std::string& text) { return nlohmann::json::array({text, true}).dump(); }

// Writes each rectangle as left, top, right, bottom, not as position and size, with a space
// between rectangles. An empty list gives an empty string, which is what the failure rows expect.
QString rects(const std::vector<QRectF>& list) {
  QStringList out;
  for (const QRectF& r : list) out << QStringLiteral("%1,%2,%3,%4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
  return out.join(QLatin1Char(' '));
}

// Each entry holds the frame, the visible frame and the scale. The second screen starts above the
// first (top -200) and has another scale, so mixing up the screens, or a size with an edge, shows
// in the results.
std::vector<ScreenInfo> twoTitledScreens() {
  return {ScreenInfo{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0},
          ScreenInfo{QRectF(1920, -200, 2560, 1440), QRectF(1920, -200, 2560, 1400), 1.5}};
}

} // namespace

class TestWindowTitles : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  // Runs before every test and every data row, so replies that one row left unused cannot answer
  // the next.
  void init() { core.reset(); }

  // --- Native titles at start ------------------------------------------------------------------------

  void nativeTitleAtStart_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("runnerTitle");
    QTest::addColumn<QString>("title");
    // The runner names these two windows; the app has no title of its own for them.
    QTest::newRow("connection manager keeps the runner's")
        << QStringList{"--cm"} << "Acme - Connection Manager" << "Acme - Connection Manager";
    QTest::newRow("install keeps the runner's") << QStringList{"--install"} << "Acme - Install" << "Acme - Install";
    // The runner's title and the core's name differ on purpose: only a start that really sets the
    // title can turn "Acme" into "Zed". The other rows expect their first title back although the
    // core offers "Zed" to them too.
    QTest::newRow("main window is given its name") << QStringList{} << "Acme" << "Zed";
    // A session window is named by whoever opened it (and later by its tabs), never by its start.
    QTest::newRow("session window keeps the title it was given")
        << sessionArgs(1) << "123 - Remote Desktop - Acme" << "123 - Remote Desktop - Acme";
  }
  void nativeTitleAtStart() {
    QFETCH(QStringList, args);
    QFETCH(QString, runnerTitle);
    QFETCH(QString, title);
    // Scripted before the window is built, because the name is wanted during the start itself.
    for (int i = 0; i < 6; ++i) core.scriptSync("main_get_app_name_sync", R"(["Zed", true])"); // the rest is dropped at reset
    ShownWindow w(args, runnerTitle);
    QVERIFY(w.start());
    // The connection manager hides itself as soon as it finds no client.
    if (!args.contains(QStringLiteral("--cm"))) QVERIFY(w.host.isVisible());
    QCOMPARE(w.host.windowTitle(), title);
  }

  // --- Labels and session titles ---------------------------------------------------------------------

  void peerLabel_data() {
    // The label is the alias, or the id when the alias is empty, followed by "@" and the host
    // name. The host is left out when the name already contains it in any letter case, as "my
    // DESK-7 box" does for "desk-7", and when the record gives no usable host text.
    QTest::addColumn<QString>("peerId");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("label");
    QTest::newRow("alias and host") << "123" << "Office" << R"({"info":{"hostname":"desk-7"}})" << "Office@desk-7";
    QTest::newRow("alias names the host in other letters")
        << "123" << "my DESK-7 box" << R"({"info":{"hostname":"desk-7"}})" << "my DESK-7 box";
    QTest::newRow("no alias: the id and host") << "123" << "" << R"({"info":{"hostname":"desk-7"}})" << "123@desk-7";
    QTest::newRow("no alias, the id names the host") << "Desk-7" << "" << R"({"info":{"hostname":"desk-7"}})" << "Desk-7";
    QTest::newRow("empty host name") << "123" << "Office" << R"({"info":{"hostname":""}})" << "Office";
    QTest::newRow("host name not a text") << "123" << "Office" << R"({"info":{"hostname":7}})" << "Office";
    QTest::newRow("no info") << "123" << "Office" << R"({"id":"123"})" << "Office";
    QTest::newRow("record not JSON") << "123" << "" << "" << "123";
  }
  void peerLabel() {
    QFETCH(QString, peerId);
    QFETCH(QString, alias);
    QFETCH(QString, record);
    QFETCH(QString, label);
    HeadlessWindow w(sessionArgs(1));
    QVERIFY(w.start());
    core.scriptSync("main_get_peer_sync", syncString(record.toStdString()));
    QCOMPARE(getDesktopTabLabel(w.app(), peerId, alias), label);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_get_peer_sync")), QStringLiteral("[\"%1\"]").arg(peerId));

    // The same label from the stored alias, as the window's title.
    core.scriptSync("main_get_peer_option_sync", syncString(alias.toStdString()));
    // The record is scripted again for the second lookup. This time the alias is not passed in but
    // read from the core's "alias" option, and the label must still come out the same.
    core.scriptSync("main_get_peer_sync", syncString(record.toStdString()));
    core.scriptSync("main_get_app_name_sync", R"(["Acme", true])");
    QCOMPARE(getWindowNameWithId(w.app(), peerId), label + " - Remote Desktop - Acme");
    QCOMPARE(QString::fromStdString(core.lastArgs("main_get_peer_option_sync")),
             QStringLiteral("[\"%1\",\"alias\"]").arg(peerId));
  }

  // The window itself is of type 5, but the kind passed in decides the title. The empty record has
  // no host, so the alias stands alone, and the app name "BrisenDesk" is shown as "Brisen Viri".
  void titleOfAnotherKindWithThePeer() {
    HeadlessWindow w(sessionArgs(5));
    QVERIFY(w.start());
    core.scriptSync("main_get_peer_option_sync", R"(["Lab", true])");
    core.scriptSync("main_get_peer_sync", syncString("{}"));
    core.scriptSync("main_get_app_name_sync", R"(["BrisenDesk", true])");
    QCOMPARE(getWindowNameWithId(w.app(), "9", WindowType::ViewCamera), QStringLiteral("Lab - View Camera - Brisen Viri"));
  }

  void labelIsObservable() {
    HeadlessWindow w(sessionArgs(1));
    QVERIFY(w.start());
    core.scriptSync("main_get_peer_option_sync", R"(["Office", true])");
    core.scriptSync("main_get_peer_sync", syncString(R"({"info":{"hostname":"desk-7"}})"));
    const auto label = tablabelGetter(w.app(), "123");
    QCOMPARE(label->value(), QStringLiteral("Office@desk-7"));
    QString seen;
    // Subscribing comes after the first value was checked, so seen can only be filled by the set
    // below. It is compared without waiting, which means that subscribers must be told within set
    // itself.
    label->subscribe(nullptr, [&seen](const QString& text) { seen = text; });
    label->set(QStringLiteral("Renamed"));
    QCOMPARE(seen, QStringLiteral("Renamed"));
  }

  // --- Screens ---------------------------------------------------------------------------------------

  void screensFromTheCore_data() {
    QTest::addColumn<QString>("displays");
    QTest::addColumn<QString>("expected");
    // The core gives position and size, while the expected text gives edges: the second display
    // ends at 1920 + 2560 = 4480 and -200 + 1440 = 1240.
    QTest::newRow("two displays") << R"([{"x":0,"y":0,"w":1920,"h":1080},{"x":1920,"y":-200,"w":2560,"h":1440}])"
                                  << "0,0,1920,1080 1920,-200,4480,1240";
    QTest::newRow("real numbers") << R"([{"x":-1280.5,"y":0.0,"w":1280.5,"h":1024.0}])" << "-1280.5,0,0,1024";
    QTest::newRow("none") << "" << "";
    QTest::newRow("empty list") << "[]" << "";
    QTest::newRow("not JSON") << "[{" << "";
    QTest::newRow("not a list") << R"({"x":0})" << "";
    // Reading stops at the entry whose x is a text. The display before it is kept, and the one
    // after it is dropped although it is well formed.
    QTest::newRow("a bad entry ends the list") << R"([{"x":0,"y":0,"w":800,"h":600},{"x":"a","y":0,"w":1,"h":1},{"x":5,"y":5,"w":1,"h":1}])"
                                               << "0,0,800,600";
  }
  void screensFromTheCore() {
    QFETCH(QString, displays);
    QFETCH(QString, expected);
    HeadlessWindow w({});
    QVERIFY(w.start());
    // The first value is the answer, not Wayland, which sends the lookup to the core's display
    // list; the second marks the call as successful.
    core.scriptSync("main_current_is_wayland", "[false, true]");
    core.scriptSync("main_get_displays", syncString(displays.toStdString()));
    QCOMPARE(rects(await(getScreenRectList(w.app()))), expected);
  }

  void waylandScreensOfTheMainWindowAreItsOwn() {
    HeadlessWindow w({});
    QVERIFY(w.start());
    WindowSizeService::TestAccess::setScreenSource(windowSizeService(w.app()), twoTitledScreens);
    core.scriptSync("main_current_is_wayland", "[true, true]");
    QCOMPARE(rects(await(getScreenRectList(w.app()))), QStringLiteral("0,0,1920,1080 1920,-200,4480,1240"));
    // The list was not cleared after the start, so this also requires that the start sent no
    // inter-window call.
    QCOMPARE(w.casement.asked, QStringList{});
  }

  void waylandScreensOfASessionWindowComeFromTheMainWindow_data() {
    QTest::addColumn<std::optional<QString>>("reply");
    QTest::addColumn<QString>("expected");
    QTest::newRow("answered")
        << std::optional<QString>(R"([{"frame":{"l":0.0,"t":0.0,"r":1920.0,"b":1080.0},"visibleFrame":{"l":0.0,"t":0.0,"r":1920.0,"b":1040.0},"scaleFactor":1.0}])")
        << "0,0,1920,1080";
    QTest::newRow("no answer") << std::optional<QString>() << "";
    // Valid JSON of the wrong shape: frame is a number instead of an object. The result is an
    // empty list, not an error.
    QTest::newRow("bad answer") << std::optional<QString>("[{\"frame\":1}]") << "";
  }
  void waylandScreensOfASessionWindowComeFromTheMainWindow() {
    QFETCH(std::optional<QString>, reply);
    QFETCH(QString, expected);
    HeadlessWindow w(sessionArgs(1));
    QVERIFY(w.start());
    w.casement.screenList = reply;
    // Forgets whatever the start asked, so that the comparison at the end counts the screen lookup
    // alone. That lookup must be exactly one question, put to window 0.
    w.casement.asked.clear();
    core.scriptSync("main_current_is_wayland", "[true, true]");
    QCOMPARE(rects(await(getScreenRectList(w.app()))), expected);
    QCOMPARE(w.casement.asked, QStringList{"0 <- get_screen_list"});
  }

  // Compares the exact text, so the order of the keys and the ".0" on whole numbers count as well.
  // It has the same form as the reply that the session window reads in the Wayland test. No start
  // is needed, since the screens come from the replaced source.
  void theMainWindowsAnswerListsEveryScreen() {
    HeadlessWindow w({});
    WindowSizeService::TestAccess::setScreenSource(windowSizeService(w.app()), twoTitledScreens);
    QCOMPARE(getScreenListJson(w.app()),
             QStringLiteral(R"([{"frame":{"l":0.0,"t":0.0,"r":1920.0,"b":1080.0},"visibleFrame":{"l":0.0,"t":0.0,"r":1920.0,"b":1040.0},"scaleFactor":1.0},)"
                            R"({"frame":{"l":1920.0,"t":-200.0,"r":4480.0,"b":1240.0},"visibleFrame":{"l":1920.0,"t":-200.0,"r":4480.0,"b":1200.0},"scaleFactor":1.5}])"));
  }

  void qtScreensAreListed() {
    HeadlessWindow w({});
    const std::vector<ScreenInfo> screens = windowSizeService(w.app()).screenList();
    QCOMPARE(screens.size(), size_t(QGuiApplication::screens().size()));
    const QScreen* primary = QGuiApplication::primaryScreen();
    // The primary screen must come first in the list, whatever the order of the others.
    QCOMPARE(screens.front().frame, QRectF(primary->geometry()));
    QCOMPARE(screens.front().visibleFrame, QRectF(primary->availableGeometry()));
    QCOMPARE(screens.front().scaleFactor, primary->devicePixelRatio());
  }

  void screenOfAFrame() {
    const auto screens = twoTitledScreens();
    // The frame spans x 1800 to 2200: 120 lie on the first screen and 280 on the second, so the
    // second wins. In the next case, 1700 to 2100, it is 220 against 180 and the first wins.
    QCOMPARE(screenOfFrame(QRectF(1800, 100, 400, 300), screens)->frame, screens[1].frame); // more on the right
    QCOMPARE(screenOfFrame(QRectF(1700, 100, 400, 300), screens)->frame, screens[0].frame);
    QCOMPARE(screenOfFrame(QRectF(-900, 100, 400, 300), screens)->frame, screens[0].frame); // off all: the nearest
    // With no screens at all there is no nearest one either, so the result is empty and must be
    // checked before use.
    QVERIFY(!screenOfFrame(QRectF(0, 0, 10, 10), {}));
  }

  void pointInRect_data() {
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("inside");
    // Every comparison with NaN is false, so a check written as "not outside" would let such a
    // point in. These rows hold it to "outside".
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("inside") << QPointF(50, 50) << true;
    QTest::newRow("on the right edge") << QPointF(110, 50) << true;
    QTest::newRow("bottom-left corner") << QPointF(10, 220) << true;
    QTest::newRow("just right of it") << QPointF(110.01, 50) << false;
    QTest::newRow("just above it") << QPointF(50, 19.99) << false;
    QTest::newRow("x not a number") << QPointF(nan, 50) << false;
    QTest::newRow("y not a number") << QPointF(50, nan) << false;
  }
  void pointInRect() {
    QFETCH(QPointF, point);
    QFETCH(bool, inside);
    // Built from two corners, the rectangle reaches from (10, 20) to (110, 220), and all of its
    // edges count as inside.
    QCOMPARE(isPointInRect(point, QRectF(QPointF(10, 20), QPointF(110, 220))), inside);
  }

  // --- The connection manager's bounds ---------------------------------------------------------------

  void connectionManagerGoesToTheTopRightOfItsVisibleFrame() {
    ShownWindow w({"--cm"});
    QVERIFY(w.start());
    // Replaced only after the start, so it serves the call below. The visible frame ends at x 780
    // and begins at y 20, which puts a window 320 wide at 780 - 320 = 460, 20. The scale of 1.25
    // does not change the numbers.
    WindowSizeService::TestAccess::setScreenSource(windowSizeService(w.app()), [] {
      return std::vector<ScreenInfo>{ScreenInfo{QRectF(0, 0, 800, 600), QRectF(0, 20, 780, 560), 1.25}};
    });
    QVERIFY(settlesStep(setWindowsCmWindowBounds(w.app(), QSize(320, 500))));
    QCOMPARE(QRect(w.host.frameGeometry().topLeft(), w.host.size()), QRect(460, 20, 320, 500));
  }

  void connectionManagerOnQtsScreen() {
    ShownWindow w({"--cm"});
    QVERIFY(w.start());
    QVERIFY(settlesStep(setWindowsCmWindowBounds(w.app(), QSize(310, 480))));
    const QRect area = w.host.screen()->availableGeometry();
    QCOMPARE(w.host.size(), QSize(310, 480));
    // QRect's right edge is left + width - 1, but both sides are read the same way, so the corners
    // can be compared directly.
    QCOMPARE(w.host.frameGeometry().topRight(), area.topRight());
  }

  void connectionManagerWithoutAScreenIsAlignedByItsWindowManager() {
    ShownWindow w({"--cm"});
    QVERIFY(w.start());
    // An empty list leaves nothing to compute a position from. The window must still get its size
    // and end up in the top right corner of the screen it is on.
    WindowSizeService::TestAccess::setScreenSource(windowSizeService(w.app()),
                                                   [] { return std::vector<ScreenInfo>{}; });
    QVERIFY(settlesStep(setWindowsCmWindowBounds(w.app(), QSize(300, 470))));
    QCOMPARE(w.host.size(), QSize(300, 470));
    QCOMPARE(w.host.frameGeometry().topRight(), w.host.screen()->availableGeometry().topRight());
  }

  // --- The border of frameless windows ---------------------------------------------------------------

  void borderLines_data() {
    QTest::addColumn<bool>("mainWindow");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("lines");
    // The top line is 0.6 high in light and 0.2 in dark. Only the dark main window gets the other
    // sides, each 0.1 thick and placed inside the 400x300 frame: the right one starts at 400 - 0.1
    // = 399.9, the bottom one at 300 - 0.1 = 299.9.
    QTest::newRow("main, light: the top only") << true << false << "0,0 400x0.6";
    QTest::newRow("session, light: the top only") << false << false << "0,0 400x0.6";
    QTest::newRow("session, dark: the top only") << false << true << "0,0 400x0.2";
    QTest::newRow("main, dark: all four sides") << true << true
                                                << "0,0 400x0.2 | 0,0 0.1x300 | 399.9,0 0.1x300 | 0,299.9 400x0.1";
  }
  void borderLines() {
    QFETCH(bool, mainWindow);
    QFETCH(bool, dark);
    QFETCH(QString, lines);
    uiengine::Engine engine;
    // The context still has the engine as its parent here. Being declared after the engine, it is
    // deleted first and leaves the engine's children; the other way round it would be deleted
    // twice.
    auto appOwned = makeWindowContext(engine, mainWindow ? QStringList{} : sessionArgs(1), titleCoreOptions());
    AppContext& app = *appOwned;
    app.themeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
    // On the heap, because the border frame becomes its parent and deletes it.
    auto* child = new QLabel(QStringLiteral("page"));
    WindowBorderFrame frame(app, child);
    frame.resize(400, 300);
    QCOMPARE(child->parentWidget(), &frame);
    const auto describe = [&frame] {
      QStringList out;
      for (const QRectF& r : frame.lineRects())
        out << QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
      return out.join(QStringLiteral(" | "));
    };
    QCOMPARE(describe(), lines);
    QCOMPARE(frame.lineColor(), dark ? QColor(0x9E, 0x9E, 0x9E) : QColor(0, 0, 0, 222));

    // Hidden while maximised or in full screen, shown again after.
    app.stateGlobal().setMaximized(true);
    // The rectangles are worked out from the window's state at each call, so a change shows at
    // once, without a repaint.
    QCOMPARE(describe(), QString());
    app.stateGlobal().setMaximized(false);
    QCOMPARE(describe(), lines);
    app.stateGlobal().setFullscreen(true, false);
    QCOMPARE(describe(), QString());
  }

  void borderLinesAreDrawnOverTheChild() {
    uiengine::Engine engine;
    auto appOwned = makeWindowContext(engine, {}, titleCoreOptions());
    AppContext& app = *appOwned;
    app.themeMode().set(ThemeMode::light);
    auto* child = new QWidget;
    // A plain child widget does not paint its own background by default; without this the page
    // would not be reliably white under the line.
    child->setAutoFillBackground(true);
    QPalette palette = child->palette();
    palette.setColor(QPalette::Window, Qt::white);
    child->setPalette(palette);
    WindowBorderFrame frame(app, child);
    frame.resize(200, 100);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const QImage image = frame.grab().toImage();
    // Only an upper bound on the brightness, because a line thinner than a pixel need not be drawn
    // in its full colour. The pixel in the middle, checked next, shows that the rest of the page
    // is left as it was.
    QVERIFY(qGray(image.pixel(100, 0)) < 200); // the top line over the white page
    QCOMPARE(image.pixelColor(100, 50), QColor(Qt::white));
    app.stateGlobal().setMaximized(true);
    QTRY_COMPARE(frame.grab().toImage().pixelColor(100, 0), QColor(Qt::white));
  }

  void borderOnlyOnWindows10() {
    HeadlessWindow w({});
    QVERIFY(w.start());
    QVERIFY(!isWin10(w.app())); // the stand-in reports Windows 11
    QWidget child;
    // The same pointer comes back, so no border frame was put around the child.
    QCOMPARE(workaroundWindowBorder(w.app(), &child), &child);
  }

  // --- Small helpers ---------------------------------------------------------------------------------

  void incomingOnlyHomeSizeHasRoomForTheFrame() {
    QCOMPARE(imcomingOnlyHomeSize, QSize(280, 300));
    // The frame adds 11 to the width and 38 to the height: 280 + 11 = 291 and 300 + 38 = 338.
    QCOMPARE(getIncomingOnlyHomeSize(), QSize(291, 338));
  }

  void fileNamesDoNotBreakAtSpaces() {
    QCOMPARE(nonBreaking(QStringLiteral("my report final.pdf")), QStringLiteral("my\u00A0report\u00A0final.pdf"));
    // Each space is replaced one for one, also at the ends and in a row, so the length stays the
    // same. Tabs are left alone.
    QCOMPARE(nonBreaking(QStringLiteral("  ")), QStringLiteral("\u00A0\u00A0"));
    QCOMPARE(nonBreaking(QStringLiteral("tab\tstays")), QStringLiteral("tab\tstays"));
  }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included here,
// after the class.
BRISEN_TEST_MAIN(TestWindowTitles)
#include "test_window_titles.moc"
