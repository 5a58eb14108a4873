// The multi-window plugin's native side in one process: a main window's engine with the plugin, and
// session windows it makes with engines of their own that run a stand-in app library. The test acts
// as each window's app code on its engine's app side of the two channels.

#include "plugins/casement/casement_plugin.h"
#include "window_host.h"
#include "engine_values.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/registrar.h>
#include <uiengine/view.h>
#include <uiengine/view_controller.h>

#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace uiengine;

namespace {

// The library name is a parameter so that a test can name one that cannot be loaded and see a
// window's creation fail. The folder comes from the environment; if that variable is unset,
// baseDir is an empty string.
Project standInProject(const QString& library = QStringLiteral("libengine_test_app.so")) {
  Project project = Project::forDataFolder("data");
  project.baseDir = qEnvironmentVariable("ENGINE_TEST_APPS");
  project.appLibraryPath = library;
  project.entrypointArguments = {"--main-only"}; // a session window must not get these
  return project;
}

// Casts to int32_t so that the Value is built from a 32-bit integer. It also wraps numbers that
// are not window ids, such as colour parts and a deliberately wrong title.
Value id(int windowId) { return Value(int32_t(windowId)); }

// Calls a channel from a window's app side and waits for the answer.
MethodResponse callOn(Engine& engine, const char* channel, const QString& method, const Value& arguments = {}) {
  MethodChannel app(engine.appMessenger(), QString::fromLatin1(channel));
  auto response = std::make_shared<std::optional<MethodResponse>>(); // an answer may come after we gave up
  app.invokeMethod(method, arguments, [response](MethodResponse r) { *response = std::move(r); });
  // Waiting has to run the event loop, because the plugin and the engines do their queued work on
  // it; a blocking wait would hold up the very answer it waits for. After 5 seconds the caller
  // gets the code test_timeout, which none of the tests expect, so a lost answer shows as a failed
  // comparison.
  if (!QTest::qWaitFor([&] { return response->has_value(); }, 5000)) return MethodResponse::error("test_timeout");
  return std::move(**response);
}

// Puts the kind first, so one text comparison checks kind and value together: an integer answer 2
// reads "success 2", an empty one "success null". Error details are left out, so a test that cares
// about them must compare errorDetails itself.
QString describe(const MethodResponse& r) {
  switch (r.kind) {
  case MethodResponse::Kind::Success: return "success " + r.result.toString();
  case MethodResponse::Kind::Error: return "error " + r.errorCode + ": " + r.errorMessage;
  case MethodResponse::Kind::NotImplemented: return QStringLiteral("not implemented");
  }
  return {};
}

// What one window's app code received on the inter-window channel, and how it answers.
struct AppSide {
  // The handler captures this, so an AppSide must stay where it was built. Declare it after the
  // Process whose engine it uses: it is then destroyed first and can still take its handler off a
  // live engine.
  explicit AppSide(Engine& engine)
      : engine(&engine), channel(engine.appMessenger(), QString::fromLatin1(kCasementInterWindowChannel)) {
    channel.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      // Counts handler runs that are on the stack at once. If a call were delivered while an
      // earlier one was still being handled, depth would reach 2 and maxDepth would keep that
      // after both had returned.
      ++depth;
      maxDepth = std::max(maxDepth, depth);
      received.push_back(call);
      // The hook runs before the default answer and gets the result by reference. It can answer
      // first, or move the result out, which leaves it null so that neither branch below touches
      // it.
      if (onCall) onCall(call, result);
      // Keeping the result alive without answering leaves the caller's call pending, which is how
      // a test gets a window that has a call in hand when it closes.
      if (result && holdAnswers) held.push_back(std::move(result));
      else if (result) result->success(Value(QStringLiteral("answer to ") + call.method));
      --depth;
    });
  }
  // When the engine outlives this object the handler must go, since it would otherwise run on a
  // destroyed AppSide at the next call.
  ~AppSide() {
    if (engine) channel.setMethodCallHandler({}); // a closed window took its channels with it
  }

  // Names of the window events in order of arrival. An event comes as the method onEvent with its
  // name two levels down, as in {fromWindowId: 1, arguments: {eventName: "close"}}.
  QStringList events() const {
    QStringList names;
    for (const MethodCall& call : received)
      if (call.method == QLatin1String("onEvent")) {
        const Value* inner = call.arguments.find("arguments");
        const Value* name = inner ? inner->find("eventName") : nullptr;
        // An event without a name is listed as "?" instead of being skipped, so it still upsets a
        // comparison of the whole list.
        names << (name ? name->toString() : QStringLiteral("?"));
      }
    return names;
  }
  // The counterpart of events(): calls that windows made to this one, in order of arrival, with
  // the plugin's own onEvent calls left out.
  QStringList methods() const {
    QStringList names;
    for (const MethodCall& call : received)
      if (call.method != QLatin1String("onEvent")) names << call.method;
    return names;
  }

  // Becomes null when the engine is destroyed, which the destructor relies on: several tests close
  // the window while its AppSide is still in scope.
  QPointer<Engine> engine;
  MethodChannel channel;
  std::vector<MethodCall> received;
  std::function<void(const MethodCall&, std::unique_ptr<MethodResult>&)> onCall;
  bool holdAnswers = false;
  std::vector<std::unique_ptr<MethodResult>> held;
  int depth = 0;
  int maxDepth = 0;
};

// The main window (id 0) in a host window that offers its close request to the engine, as the
// runner's does, with the plugin registered on it.
struct Process {
  // Both callbacks are set before the plugin is registered, so they are in place before any window
  // can be asked for. The project is what session windows are started from; the main engine is not
  // run with it here.
  explicit Process(const Project& project = standInProject()) : plugin(std::make_unique<CasementPlugin>(project)) {
    view = new EngineView(mainEngine, &mainHost);
    mainHost.resize(400, 300);
    plugin->setPluginRegistrant([this](Engine& engine) {
      // Records the engines the plugin hands over for further plugins. The first test expects
      // exactly the session window's engine here, so the main engine must not pass through this
      // callback.
      registrantSaw << &engine;
      registerWindowManagerPlugin(engine);
    });
    plugin->setWindowCreatedCallback([this](ViewController* controller) { created << controller->engine(); });
    plugin->registerWithRegistrar(mainEngine.registrarForPlugin(kCasementRegistrarName));
  }
  // Members are destroyed in reverse order, so registrantSaw and created would go before the
  // plugin whose callbacks append to them. Resetting it here ends the plugin and its windows while
  // everything else still stands. A test may have reset it already; a second reset does nothing.
  ~Process() { plugin.reset(); }

  MethodResponse control(const QString& method, const Value& arguments = {}) {
    return callOn(mainEngine, kCasementWindowControlChannel, method, arguments);
  }
  // For calls that should succeed. A failure becomes the text "failed", which equals none of the
  // null, bool, integer, list or map values the tests compare with, and the warning gives the
  // error behind it. Use control() where an error is the expected outcome.
  Value value(const QString& method, const Value& arguments = {}) {
    const MethodResponse response = control(method, arguments);
    if (response.kind != MethodResponse::Kind::Success) qWarning() << method << "failed:" << describe(response);
    return response.kind == MethodResponse::Kind::Success ? response.result : Value("failed");
  }
  // Returns the new window's id, or -1 when the answer is not an integer, which includes value()'s
  // "failed". Session ids start at 1, so -1 cannot be mistaken for one.
  int createWindow(const QString& launchText = QStringLiteral("{\"type\":1}")) {
    const Value answer = value("createWindow", Value(launchText));
    return answer.isInt() ? int(answer.asInt()) : -1;
  }
  // Wraps the arguments in an envelope that names the target. The target does not see this
  // envelope: it receives {fromWindowId, arguments}, with the sender filled in on the way.
  MethodResponse callWindow(Engine& from, int target, const QString& method, const Value& arguments = {}) {
    return callOn(from, kCasementInterWindowChannel, method,
                  map({{"targetWindowId", id(target)}, {"arguments", arguments}}));
  }

  // Declared first because mainHost and the view are built on it; it is therefore also destroyed
  // last of these members.
  Engine mainEngine;
  HostWindow mainHost{mainEngine};
  EngineView* view = nullptr;
  std::unique_ptr<CasementPlugin> plugin;
  // Plain pointers kept to compare identity. A closed window's engine stays listed here, so do not
  // dereference an entry after its window may have gone.
  QList<Engine*> registrantSaw;
  QList<Engine*> created;
};

// The property stays invalid until it is set on the engine, so this polls for it for up to 5
// seconds. A null engine or a timeout gives an empty list, which differs from the three entries
// the tests expect.
QStringList entryArgumentsOf(Engine* engine) {
  if (!engine || !QTest::qWaitFor([engine] { return engine->property("entryArguments").isValid(); }, 5000)) return {};
  return engine->property("entryArguments").toStringList();
}

// Gives a braced list a type, so that it can be compared with subWindowIds(). The call's
// parentheses also keep the commas inside one macro argument: QCOMPARE(x, {1, 2}) would be split
// at the comma.
std::vector<int> ids(std::initializer_list<int> list) { return list; }

// Stands in for a window manager that reports a window it maps again at its frame's inner corner
// (0,0) before the window is on screen: the next time the window is shown, it is reported there.
class MapsAtTheCorner : public QObject {
public:
  // Needs the native window to exist, so the widget must have been shown or otherwise created
  // first; windowHandle() is null before that. Qt drops the filter by itself when this object is
  // destroyed.
  explicit MapsAtTheCorner(QWindow* window) : m_window(window) { window->installEventFilter(this); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Between the window's placing and its mapping: the platform reports this position as it shows.
    if (watched == m_window && event->type() == QEvent::Show && !m_done) {
      // Works for one show only. The test shows the window a second time and expects Qt to have it
      // at its proper place then.
      m_done = true;
      m_window->setFramePosition(QPoint(0, 0));
    }
    // The event is passed on, so the window still handles its own showing; only the position has
    // been disturbed.
    return false;
  }

private:
  QPointer<QWindow> m_window;
  bool m_done = false;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. Tests build their own Process, so session ids start at 1 in each and no
// window is carried over to the next.
class TestCasementNative : public QObject {
  Q_OBJECT
private slots:
  void createWindowRunsTheEntryOnAnEngineOfItsOwn() {
    Process p;
    const QString launch = QStringLiteral("{\"type\":1,\"id\":\"123 456 789\"}");
    QCOMPARE(p.createWindow(launch), 1);
    Engine* engine = p.plugin->engineOf(1);
    QVERIFY(engine);
    QVERIFY(engine != &p.mainEngine);
    // The entry gets a fixed marker, the id as text and the launch text unchanged, spaces
    // included. Comparing the whole list also proves that the project's own "--main-only" was not
    // passed on.
    QCOMPARE(entryArgumentsOf(engine), (QStringList{"multi_window", "1", launch}));
    // Hidden until its app code shows it; the engine's view fills it.
    QWidget* window = p.plugin->topLevelOf(1);
    QVERIFY(window && window->isWindow());
    QVERIFY(!window->isVisible());
    QCOMPARE(engine->view()->window(), window);
    // The host's plugins went on before the entry ran, then the host heard of the window.
    QCOMPARE(p.registrantSaw, QList<Engine*>{engine});
    QCOMPARE(p.created, QList<Engine*>{engine});
    // The window manager channel is registered by the registrant callback, so a handler here shows
    // that the callback's work landed on the session engine.
    QVERIFY(engine->platformMessenger().hasHandler(kWindowManagerChannelName));
  }

  void idsIncreaseAndAreNotReused() {
    Process p;
    QCOMPARE(p.createWindow(), 1);
    // An empty launch text is accepted, and must still arrive as an empty third argument instead
    // of being dropped.
    QCOMPARE(p.createWindow(""), 2);
    QCOMPARE(entryArgumentsOf(p.plugin->engineOf(2)), (QStringList{"multi_window", "2", ""}));
    QCOMPARE(p.value("close", id(1)), Value());
    // Window 1 has just been closed, so its number is free, yet the next window must get 3. An id
    // the app still remembers can then not lead to a different window.
    QCOMPARE(p.createWindow(), 3);
    QCOMPARE(p.value("getAllSubWindowIds"), Value(ValueList{id(2), id(3)}));
  }

  void aSessionWindowUsesThePluginItself() {
    // The plugin is registered on every window it makes: a session window opens one too.
    Process p;
    QCOMPARE(p.createWindow(), 1);
    Engine* session = p.plugin->engineOf(1);
    const MethodResponse made = callOn(*session, kCasementWindowControlChannel, "createWindow", Value("{}"));
    QCOMPARE(describe(made), QStringLiteral("success 2"));
    QCOMPARE(p.plugin->subWindowIds(), ids({1, 2}));
    // And drives windows by id, the main one included.
    QCOMPARE(describe(callOn(*session, kCasementWindowControlChannel, "setTitle", map({{"windowId", id(0)}, {"title", "Main"}}))),
             QStringLiteral("success null"));
    QCOMPARE(p.mainHost.windowTitle(), QStringLiteral("Main"));
  }

  void createWindowFailsWhenTheEngineCannotStart() {
    // The missing library affects session windows alone, so the plugin itself still registers and
    // can answer the call with an error.
    Process p(standInProject("libdoes_not_exist.so"));
    const MethodResponse response = p.control("createWindow", Value("{}"));
    QCOMPARE(response.kind, MethodResponse::Kind::Error);
    QCOMPARE(response.errorCode, QStringLiteral("create_failed"));
    QVERIFY(response.errorMessage.contains("libdoes_not_exist.so"));
    // A window whose engine did not start must not stay behind in the list.
    QCOMPARE(p.plugin->subWindowIds(), ids({}));
  }

  void getAllSubWindowIdsListsTheLiveSessionWindows() {
    Process p;
    QCOMPARE(p.value("getAllSubWindowIds"), Value(ValueList{}));
    p.createWindow();
    p.createWindow();
    p.createWindow();
    QCOMPARE(p.value("getAllSubWindowIds"), Value(ValueList{id(1), id(2), id(3)}));
    p.plugin->topLevelOf(2)->close();
    QCOMPARE(p.value("getAllSubWindowIds"), Value(ValueList{id(1), id(3)}));
  }

  // Each row starts from a fresh, hidden window, makes the calls in order and then asks one
  // question. The values in a row must follow the order and types of the columns, since
  // windowState() fetches them by name and type.
  void windowState_data() {
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("expected");
    QTest::newRow("a new window is hidden") << QStringList{} << "isHidden" << true;
    QTest::newRow("show") << QStringList{"show"} << "isHidden" << false;
    QTest::newRow("show, hide") << QStringList{"show", "hide"} << "isHidden" << true;
    QTest::newRow("maximize") << QStringList{"maximize"} << "isMaximized" << true;
    QTest::newRow("maximize, unmaximize") << QStringList{"maximize", "unmaximize"} << "isMaximized" << false;
    QTest::newRow("minimize") << QStringList{"show", "minimize"} << "isMinimized" << true;
    // Focusing a minimized window has to restore it as well.
    QTest::newRow("minimize, focus") << QStringList{"show", "minimize", "focus"} << "isMinimized" << false;
    QTest::newRow("not minimized") << QStringList{"show"} << "isMinimized" << false;
  }
  void windowState() {
    QFETCH(QStringList, calls);
    QFETCH(QString, query);
    QFETCH(bool, expected);
    Process p;
    const int window = p.createWindow();
    // These calls answer null on success, so a refused step fails here and not later as a puzzling
    // state.
    for (const QString& method : calls) QCOMPARE(p.value(method, id(window)), Value());
    QCOMPARE(p.value(query, id(window)), Value(expected));
  }

  void frameTitleAndLook() {
    Process p;
    const int window = p.createWindow();
    QWidget* host = p.plugin->topLevelOf(window);
    // The position is that of the frame's corner, while the size is that of the widget without its
    // frame. The keys differ between the two calls: setFrame takes left and top, getFrame answers
    // with x and y.
    QCOMPARE(p.value("setFrame", map({{"windowId", id(window)}, {"left", 40.0}, {"top", 50.0}, {"width", 640.0}, {"height", 480.0}})),
             Value());
    QCOMPARE(host->frameGeometry().topLeft(), QPoint(40, 50));
    QCOMPARE(host->size(), QSize(640, 480));
    QCOMPARE(p.value("getFrame", map({{"windowId", id(window)}})),
             map({{"x", 40.0}, {"y", 50.0}, {"width", 640.0}, {"height", 480.0}}));
    QCOMPARE(p.value("show", id(window)), Value());
    QTRY_COMPARE(p.plugin->engineOf(window)->view()->size(), QSize(640, 480)); // the view fills the window

    QCOMPARE(p.value("setTitle", map({{"windowId", id(window)}, {"title", "Peer 123"}})), Value());
    QCOMPARE(host->windowTitle(), QStringLiteral("Peer 123"));

    QCOMPARE(p.value("showTitleBar", map({{"windowId", id(window)}, {"show", false}})), Value());
    QVERIFY(host->windowFlags().testFlag(Qt::FramelessWindowHint));
    // Without the system's frame, the window still resizes from its sides.
    QVERIFY(QTest::qWaitForWindowExposed(host));
    // One pixel in from the left and halfway down the 480-pixel height, so the pointer is on a
    // side and far from any corner; the expected cursor is therefore the horizontal one.
    QTest::mouseMove(host->windowHandle(), QPoint(1, 240));
    QCOMPARE(host->windowHandle()->cursor().shape(), Qt::SizeHorCursor);
    // Takes the pointer to the middle of the 640 by 480 window, so the resize cursor does not
    // linger and the later move back to the edge is a real move.
    QTest::mouseMove(host->windowHandle(), QPoint(320, 240));
    QCOMPARE(p.value("showTitleBar", map({{"windowId", id(window)}, {"show", true}})), Value());
    QVERIFY(!host->windowFlags().testFlag(Qt::FramelessWindowHint));
    // Changing the frame flag makes Qt hide the window, so it has to be shown and exposed again
    // before the mouse can be tried. The handle is asked for anew below for the same reason: it
    // need not be the earlier one.
    QVERIFY(QTest::qWaitForWindowExposed(host));
    QTest::mouseMove(host->windowHandle(), QPoint(1, 240));
    QVERIFY(host->windowHandle()->cursor().shape() != Qt::SizeHorCursor); // the frame's own to do

    QCOMPARE(p.value("setInitBackgroundColor",
                     map({{"windowId", id(window)}, {"a", id(255)}, {"r", id(0)}, {"g", id(0)}, {"b", id(0)}})),
             Value());
    // The call names its parts a, r, g, b while QColor takes alpha last, so the 255 sent as "a"
    // must end up in the fourth place.
    QCOMPARE(host->palette().color(QPalette::Window), QColor(0, 0, 0, 255));

    QCOMPARE(p.value("setFullscreen", map({{"windowId", id(window)}, {"fullscreen", true}})), Value());
    QVERIFY(host->isFullScreen());
    QCOMPARE(p.value("setFullscreen", map({{"windowId", id(window)}, {"fullscreen", false}})), Value());
    QVERIFY(!host->isFullScreen());
  }

  // A window manager may report a window shown again at its frame's inner corner before the window
  // is on screen, where it is not; the frame answered is where the window was put and shown, until
  // the window system reports it once it is on screen.
  void aWindowShownAgainIsWhereItWasPut() {
    Process p;
    const int window = p.createWindow();
    QWidget* host = p.plugin->topLevelOf(window);
    // Width and height stay the same in every call, so a mismatch in this test can come from the
    // position alone.
    const auto setFrame = [&](double left, double top) {
      return p.value("setFrame", map({{"windowId", id(window)}, {"left", left}, {"top", top}, {"width", 400.0}, {"height", 300.0}}));
    };
    const auto frameAt = [](double x, double y) { return map({{"x", x}, {"y", y}, {"width", 400.0}, {"height", 300.0}}); };
    QCOMPARE(p.value("showTitleBar", map({{"windowId", id(window)}, {"show", false}})), Value());
    QCOMPARE(setFrame(40, 50), Value());
    QCOMPARE(p.value("show", id(window)), Value());
    QVERIFY(QTest::qWaitForWindowExposed(host));
    QCOMPARE(p.value("hide", id(window)), Value());
    // Moves the window while it is hidden, to a place unlike the first one. An answer of (40, 50)
    // later on would mean that an old position was kept.
    QCOMPARE(setFrame(96, 106), Value());

    // The window manager's report of the window being mapped, before it is on screen.
    MapsAtTheCorner windowManager(host->windowHandle());
    QCOMPARE(p.value("show", id(window)), Value());
    QVERIFY(QTest::qWaitForWindowExposed(host));
    QTRY_COMPARE(host->frameGeometry().topLeft(), QPoint(0, 0)); // Qt took the report
    // Qt now has the window at (0, 0) while the right answer is (96, 106), so the plugin cannot
    // simply read the widget's geometry here.
    QCOMPARE(p.value("getFrame", map({{"windowId", id(window)}})), frameAt(96, 106));
    // Hidden and shown again, it is still there.
    QCOMPARE(p.value("hide", id(window)), Value());
    QCOMPARE(p.value("getFrame", map({{"windowId", id(window)}})), frameAt(96, 106));
    QCOMPARE(p.value("show", id(window)), Value());
    QVERIFY(QTest::qWaitForWindowExposed(host));
    // The filter has done its one report, so this time Qt too must have the window at (96, 106):
    // showing it has to put it back there, and not merely answer so.
    QTRY_COMPARE(host->frameGeometry().topLeft(), QPoint(96, 106));
    QCOMPARE(p.value("getFrame", map({{"windowId", id(window)}})), frameAt(96, 106));

    // On screen, the window system's reports are where the window is (its user moved it).
    host->windowHandle()->setFramePosition(QPoint(200, 150));
    QTRY_COMPARE(p.value("getFrame", map({{"windowId", id(window)}})), frameAt(200, 150));
  }

  void centerPutsTheWindowInTheMiddleOfItsScreen() {
    Process p;
    const int window = p.createWindow();
    QWidget* host = p.plugin->topLevelOf(window);
    host->resize(300, 200);
    QCOMPARE(p.value("center", id(window)), Value());
    const QRect area = host->screen()->availableGeometry();
    // One pixel of slack for rounding, as QRect::center() rounds down. On an area 801 wide
    // starting at 0 the middle is 400; a 300-wide window placed at 250 covers 250 to 549, and its
    // middle is 399.
    QVERIFY2(qAbs(host->frameGeometry().center().x() - area.center().x()) <= 1, qPrintable(QString::number(host->x())));
    QVERIFY(qAbs(host->frameGeometry().center().y() - area.center().y()) <= 1);
  }

  void startResizingAnswersWhetherTheWindowSystemTookOver() {
    // The offscreen platform cannot resize interactively: the answer is false, not an error.
    Process p;
    const int window = p.createWindow();
    QCOMPARE(p.value("startResizing", map({{"windowId", id(window)}, {"resizeEdge", "topLeft"}, {"top", true},
                                           {"bottom", false}, {"right", false}, {"left", true}})),
             Value(false));
    // Unlike startResizing, this answers null and so says nothing about whether a drag began.
    QCOMPARE(p.value("startDragging", id(window)), Value());
  }

  // Each row has one thing wrong, so the code can be traced to it. Id 1 is the window that
  // badCalls() makes first; 42 does not exist. An id of the right type without a window gives
  // no_window, anything malformed gives bad_arguments.
  void badCalls_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<Value>("arguments");
    QTest::addColumn<QString>("code");
    QTest::newRow("no such window") << "show" << id(42) << "no_window";
    QTest::newRow("no such window in a map") << "getFrame" << map({{"windowId", id(42)}}) << "no_window";
    QTest::newRow("id is not an integer") << "show" << Value("1") << "bad_arguments";
    QTest::newRow("no id") << "isHidden" << Value() << "bad_arguments";
    QTest::newRow("frame of width 0") << "setFrame"
                                      << map({{"windowId", id(1)}, {"left", 0.0}, {"top", 0.0}, {"width", 0.0}, {"height", 10.0}})
                                      << "bad_arguments";
    QTest::newRow("frame without top") << "setFrame"
                                       << map({{"windowId", id(1)}, {"left", 0.0}, {"width", 5.0}, {"height", 10.0}})
                                       << "bad_arguments";
    QTest::newRow("title not a text") << "setTitle" << map({{"windowId", id(1)}, {"title", id(3)}}) << "bad_arguments";
    // 256 is the first value past the range of a colour part; the other parts are valid.
    QTest::newRow("colour part past 255") << "setInitBackgroundColor"
                                          << map({{"windowId", id(1)}, {"a", id(256)}, {"r", id(0)}, {"g", id(0)}, {"b", id(0)}})
                                          << "bad_arguments";
    QTest::newRow("unknown resize edge") << "startResizing"
                                         << map({{"windowId", id(1)}, {"resizeEdge", "middle"}, {"top", true},
                                                 {"bottom", false}, {"right", false}, {"left", false}})
                                         << "bad_arguments";
    QTest::newRow("prevent close not a bool") << "setPreventClose" << map({{"windowId", id(1)}, {"setPreventClose", "yes"}})
                                              << "bad_arguments";
    QTest::newRow("launch text not a text") << "createWindow" << id(5) << "bad_arguments";
  }
  void badCalls() {
    QFETCH(QString, method);
    QFETCH(Value, arguments);
    QFETCH(QString, code);
    Process p;
    QCOMPARE(p.createWindow(), 1);
    QWidget* host = p.plugin->topLevelOf(1);
    // Taken before the call so that a frame applied in part before its bad value was noticed would
    // show up below.
    const QRect before = host->geometry();
    const MethodResponse response = p.control(method, arguments);
    QCOMPARE(response.kind, MethodResponse::Kind::Error);
    QCOMPARE(response.errorCode, code);
    QCOMPARE(host->geometry(), before); // nothing half done
    QCOMPARE(p.plugin->subWindowIds(), ids({1}));
  }

  void unknownMethodIsNotImplemented() {
    // Window 0 exists, so the answer can only be about the method's name.
    Process p;
    QCOMPARE(p.control("fly", id(0)).kind, MethodResponse::Kind::NotImplemented);
  }

  void aCallReachesTheTargetAndItsAnswerComesBack() {
    Process p;
    const int window = p.createWindow();
    Engine* session = p.plugin->engineOf(window);
    AppSide main(p.mainEngine);
    AppSide target(*session);
    target.onCall = [](const MethodCall& call, std::unique_ptr<MethodResult>& result) {
      // Answers with a bool worked out from the argument, so "success true" shows both that "123"
      // arrived and that this hook's answer went back, not the default text.
      if (call.method == "active_session") result->success(Value(call.arguments.find("arguments")->asString() == "123"));
    };
    const MethodResponse answer = p.callWindow(p.mainEngine, window, "active_session", Value("123"));
    QCOMPARE(describe(answer), QStringLiteral("success true"));
    QCOMPARE(target.received.size(), size_t(1));
    QCOMPARE(target.received[0].method, QStringLiteral("active_session"));
    // The caller sent no sender id; fromWindowId is added on the way, 0 for the main window.
    QCOMPARE(target.received[0].arguments, map({{"fromWindowId", id(0)}, {"arguments", "123"}}));

    // And the other way: a session window calls the main window, with a map.
    const MethodResponse back = p.callWindow(*session, 0, "show", map({{"id", id(window)}}));
    QCOMPARE(describe(back), QStringLiteral("success answer to show"));
    QCOMPARE(main.received.back().arguments, map({{"fromWindowId", id(window)}, {"arguments", map({{"id", id(window)}})}}));
  }

  void theTargetsErrorReachesTheCaller() {
    Process p;
    const int window = p.createWindow();
    AppSide target(*p.plugin->engineOf(window));
    target.onCall = [](const MethodCall&, std::unique_ptr<MethodResult>& result) {
      // Code, message and details must all reach the caller unchanged, so that it can tell the
      // target's own errors from those of a failed delivery.
      result->error("no_session", "no tab for that peer", Value("123"));
    };
    const MethodResponse answer = p.callWindow(p.mainEngine, window, "active_session", Value("123"));
    QCOMPARE(answer.kind, MethodResponse::Kind::Error);
    QCOMPARE(answer.errorCode, QStringLiteral("no_session"));
    QCOMPARE(answer.errorMessage, QStringLiteral("no tab for that peer"));
    QCOMPARE(answer.errorDetails, Value("123"));
  }

  // Window 1 exists in every row but has no AppSide, hence no_handler. The id -1 is a proper
  // integer, so it counts as an unknown window and not as a bad argument.
  void callsThatCannotBeDeliveredFail_data() {
    QTest::addColumn<Value>("arguments");
    QTest::addColumn<QString>("code");
    QTest::newRow("window without a handler") << map({{"targetWindowId", id(1)}, {"arguments", Value()}}) << "no_handler";
    QTest::newRow("no such window") << map({{"targetWindowId", id(7)}, {"arguments", Value()}}) << "no_window";
    QTest::newRow("negative window") << map({{"targetWindowId", id(-1)}}) << "no_window";
    QTest::newRow("no target") << map({{"arguments", "x"}}) << "bad_arguments";
    QTest::newRow("target is a text") << map({{"targetWindowId", "1"}}) << "bad_arguments";
  }
  void callsThatCannotBeDeliveredFail() {
    QFETCH(Value, arguments);
    QFETCH(QString, code);
    Process p;
    QCOMPARE(p.createWindow(), 1);
    const MethodResponse answer = callOn(p.mainEngine, kCasementInterWindowChannel, "active_session", arguments);
    QCOMPARE(answer.kind, MethodResponse::Kind::Error);
    QCOMPARE(answer.errorCode, code);
  }

  void callsArriveLaterAndInOrder() {
    Process p;
    const int window = p.createWindow();
    AppSide target(*p.plugin->engineOf(window));
    MethodChannel caller(p.mainEngine.appMessenger(), QString::fromLatin1(kCasementInterWindowChannel));
    QStringList answers;
    for (int i = 1; i <= 5; ++i)
      caller.invokeMethod(QStringLiteral("call%1").arg(i), map({{"targetWindowId", id(window)}}),
                          [&answers](MethodResponse r) { answers << r.result.toString(); });
    // Queued, not delivered inside the callers' sends.
    p.mainEngine.processQueuedMessages();
    // The main engine's queue has just been run, so the calls have left the caller; the target
    // must still have none of them until the event loop turns.
    QVERIFY(target.received.empty());
    QTRY_COMPARE(answers.size(), 5);
    QCOMPARE(target.methods(), (QStringList{"call1", "call2", "call3", "call4", "call5"}));
    QCOMPARE(answers, (QStringList{"answer to call1", "answer to call2", "answer to call3", "answer to call4", "answer to call5"}));
  }

  void aWindowCallingItselfIsNotReentered() {
    Process p;
    const int window = p.createWindow();
    Engine* session = p.plugin->engineOf(window);
    AppSide self(*session);
    QStringList order;
    MethodChannel caller(session->appMessenger(), QString::fromLatin1(kCasementInterWindowChannel));
    // "second" is sent from inside the handler of "first". Delivered directly, it would run before
    // "first ends" and raise maxDepth to 2; queued, it begins after the first handler has
    // returned.
    self.onCall = [&](const MethodCall& call, std::unique_ptr<MethodResult>&) {
      order << call.method + " begins";
      if (call.method == "first")
        caller.invokeMethod("second", map({{"targetWindowId", id(window)}}), [&order](MethodResponse) { order << "second answered"; });
      order << call.method + " ends";
    };
    std::optional<MethodResponse> first;
    caller.invokeMethod("first", map({{"targetWindowId", id(window)}}), [&first](MethodResponse r) { first = r; });
    QTRY_VERIFY(order.contains("second answered"));
    QCOMPARE(order, (QStringList{"first begins", "first ends", "second begins", "second ends", "second answered"}));
    QCOMPARE(self.maxDepth, 1);
    QVERIFY(first && first->kind == MethodResponse::Kind::Success);
  }

  void preventCloseTurnsTheUsersCloseIntoAnEvent() {
    Process p;
    const int window = p.createWindow();
    Engine* session = p.plugin->engineOf(window);
    AppSide app(*session);
    QCOMPARE(p.value("setPreventClose", map({{"setPreventClose", true}, {"windowId", id(window)}})), Value());
    QWidget* host = p.plugin->topLevelOf(window);
    host->show();
    // QWidget::close() returns false when the close event was refused, which here means the plugin
    // held the window open.
    QVERIFY(!host->close()); // the user's close request
    QTRY_COMPARE(app.events().count("close"), 1);
    // Searches by content because showing the window may bring other events before this one, so
    // its place in the list is not fixed.
    const auto event = std::find_if(app.received.begin(), app.received.end(), [](const MethodCall& call) {
      return call.arguments.find("arguments") && call.arguments.find("arguments")->find("eventName") &&
             call.arguments.find("arguments")->find("eventName")->toString() == "close";
    });
    QCOMPARE(event->method, QStringLiteral("onEvent"));
    // An event has the same shape as a call between windows, with the window's own id as the
    // sender.
    QCOMPARE(event->arguments, map({{"fromWindowId", id(window)}, {"arguments", map({{"eventName", "close"}})}}));
    QVERIFY(host->isVisible());
    QCOMPARE(p.plugin->engineOf(window), session);

    // Cleared: the next close closes.
    QCOMPARE(p.value("setPreventClose", map({{"setPreventClose", false}, {"windowId", id(window)}})), Value());
    QPointer<Engine> engine(session);
    QVERIFY(host->close());
    // The window leaves the list as soon as close() returns, but its engine may end a little
    // later, hence the waiting check that follows.
    QCOMPARE(p.plugin->subWindowIds(), ids({}));
    QTRY_VERIFY(!engine);
  }

  void preventCloseHoldsForTheMainWindowToo() {
    Process p;
    AppSide app(p.mainEngine);
    QCOMPARE(p.value("setPreventClose", map({{"setPreventClose", true}, {"windowId", id(0)}})), Value());
    // The main window's close reaches the plugin by another road: the host offers it to the
    // engine, and the plugin on that engine must refuse it.
    p.mainHost.show();
    QVERIFY(!p.mainHost.close());
    QTRY_COMPARE(app.events().count("close"), 1);
    QVERIFY(p.mainHost.isVisible());
  }

  // The app's close of a session window that holds off closing is its close event, as the user's
  // would be (the app hides the window for reuse); without that hold it ends the window.
  void theAppsCloseOfASessionWindow_data() {
    QTest::addColumn<bool>("prevented");
    QTest::newRow("held off") << true;
    QTest::newRow("not held off") << false;
  }
  void theAppsCloseOfASessionWindow() {
    QFETCH(bool, prevented);
    Process p;
    const int window = p.createWindow();
    QPointer<Engine> engine(p.plugin->engineOf(window));
    AppSide app(*engine);
    QCOMPARE(p.value("setPreventClose", map({{"setPreventClose", prevented}, {"windowId", id(window)}})), Value());
    QCOMPARE(p.value("close", id(window)), Value());
    if (prevented) {
      QTRY_COMPARE(app.events().count("close"), 1);
      QCOMPARE(p.plugin->subWindowIds(), ids({window}));
      QVERIFY(engine);
    } else {
      QCOMPARE(p.plugin->subWindowIds(), ids({}));
      QTRY_VERIFY(!engine);
      // Checked after the engine has gone, when no further event can arrive, so a late "close"
      // cannot slip past.
      QVERIFY(!app.events().contains("close"));
    }
  }

  void aWindowClosingItselfEndsItsEngineAfterTheCall() {
    // The close comes in on the window's own queue: its engine must outlive that call.
    Process p;
    const int window = p.createWindow();
    QPointer<Engine> engine(p.plugin->engineOf(window));
    // The answer has to come back through the engine that is being closed. Success instead of a
    // timeout shows that the engine lasted until the call was finished.
    const MethodResponse closed = callOn(*engine, kCasementWindowControlChannel, "close", id(window));
    QCOMPARE(closed.kind, MethodResponse::Kind::Success);
    QTRY_VERIFY(!engine);
    QCOMPARE(p.control("isHidden", id(window)).errorCode, QStringLiteral("no_window"));
  }

  void aCallWaitingForAClosedWindowFails() {
    Process p;
    const int window = p.createWindow();
    AppSide target(*p.plugin->engineOf(window));
    target.holdAnswers = true; // it never answers
    MethodChannel caller(p.mainEngine.appMessenger(), QString::fromLatin1(kCasementInterWindowChannel));
    std::optional<MethodResponse> answer;
    caller.invokeMethod("get_cached_session_data", map({{"targetWindowId", id(window)}, {"arguments", "{}"}}),
                        [&answer](MethodResponse r) { answer = r; });
    // Closing must wait until the target really holds the call; otherwise the test could end up
    // covering a call that was still undelivered.
    QTRY_COMPARE(target.held.size(), size_t(1));
    p.plugin->topLevelOf(window)->close();
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(answer->kind, MethodResponse::Kind::Error);
    QCOMPARE(answer->errorCode, QStringLiteral("window_closed"));
    // Released only now, after the caller has its answer, so window_closed must have come from the
    // closing and not from the dropped result.
    target.held.clear();
  }

  void stateChangesReachTheWindowAsEvents() {
    Process p;
    const int window = p.createWindow();
    AppSide app(*p.plugin->engineOf(window));
    QCOMPARE(p.value("maximize", id(window)), Value());
    QCOMPARE(p.value("unmaximize", id(window)), Value());
    QTRY_VERIFY(app.events().contains("unmaximize"));
    QStringList states = app.events();
    // Maximizing also moves and resizes the window, and how many steps that takes is not the point
    // here. removeAll() matches whole strings, so a "resized" or "moved" would stay in the list
    // and fail the comparison.
    states.removeAll("resize");
    states.removeAll("move");
    QCOMPARE(states, (QStringList{"maximize", "unmaximize"}));
  }

  void aMoveOrResizeIsReportedOnceItHasEnded() {
    Process p;
    const int window = p.createWindow();
    AppSide app(*p.plugin->engineOf(window));
    QWidget* host = p.plugin->topLevelOf(window);
    QCOMPARE(p.value("show", id(window)), Value());
    // Showing places and sizes the window: let that settle first.
    QTRY_VERIFY(app.events().contains("resized") && app.events().contains("moved"));
    // Drops what the first showing caused, so the counts below belong to the simulated drag alone.
    app.received.clear();

    // The steps of a drag, as the window system makes them: one report once it stops.
    for (int step = 1; step <= 4; ++step) host->setGeometry(100 + step, 80 + step, 500 + step, 400 + step);
    QTRY_VERIFY(app.events().contains("resized") && app.events().contains("moved"));
    const QStringList events = app.events();
    QCOMPARE(events.count("resized"), 1);
    QCOMPARE(events.count("moved"), 1);
    // lastIndexOf() gives -1 when there was no "resize" at all, which would pass this check; the
    // count further down rules that out.
    QVERIFY(events.lastIndexOf("resize") < events.indexOf("resized"));
    QVERIFY(events.lastIndexOf("move") < events.indexOf("moved"));
    QVERIFY(events.count("resize") >= 1);
    // Nothing more follows while the window keeps still (700 ms: well past the quarter second a move
    // or resize must keep still to be reported).
    QTest::qWait(700);
    QCOMPARE(app.events(), events);

    // A window hidden before it kept still was not moved by its user.
    app.received.clear();
    // The hide follows well within the quiet time, so the pending report has to be given up. Only
    // the final "resized" and "moved" are checked, as the steps themselves may still be reported.
    host->setGeometry(150, 120, 450, 350);
    QCOMPARE(p.value("hide", id(window)), Value());
    QTest::qWait(700); // past the time it would have been reported in
    QVERIFY(!app.events().contains("resized"));
    QVERIFY(!app.events().contains("moved"));
  }

  void endingThePluginEndsItsWindows() {
    Process p;
    p.createWindow();
    p.createWindow();
    QPointer<Engine> first(p.plugin->engineOf(1));
    QPointer<Engine> second(p.plugin->engineOf(2));
    QPointer<QWidget> host(p.plugin->topLevelOf(1));
    // Ending the plugin must end the engines and windows before reset() returns, so the checks
    // below do not wait, unlike those after closing a single window.
    p.plugin.reset();
    QVERIFY(!first);
    QVERIFY(!second);
    QVERIFY(!host);
    // The main engine outlives it; its channels then answer with an error.
    QCOMPARE(callOn(p.mainEngine, kCasementWindowControlChannel, "getAllSubWindowIds").errorCode, QStringLiteral("no_plugin"));
  }

  void oneMainWindowPerPlugin() {
    Process p;
    Engine other;
    // Has to be announced before the call that logs it. Qt Test also fails the test if the message
    // does not come, so this checks that the refusal is reported.
    QTest::ignoreMessage(QtWarningMsg, "a second main window was refused: window 0 has its engine");
    p.plugin->registerWithRegistrar(other.registrarForPlugin(kCasementRegistrarName));
    // The refused engine must be left without the plugin's handler, and window 0 must still be the
    // first engine.
    QVERIFY(!other.platformMessenger().hasHandler(kCasementWindowControlChannel));
    QCOMPARE(p.plugin->engineOf(0), &p.mainEngine);
  }
};

// The include below brings in what moc generates for the class; it is needed because a class with
// Q_OBJECT is declared in this source file and not in a header.
BRISEN_TEST_MAIN(TestCasementNative)
#include "test_casement_native.moc"
