// The app's window manager against the native plugin on a real engine whose view sits in a window:
// its calls change the window and answer its state, its listeners hear the window's events (and
// may come and go while they do), and a missing plugin or window reaches the caller as an error.

#include "native/window_manager.h"
#include "bridge_fixture.h"
#include "window_host.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/registrar.h>
#include <uiengine/view.h>

#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

// Lets QVariant hold the enum, which the data tables need for addColumn and QFETCH. The macro has
// to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(WindowAlignment)
Q_DECLARE_METATYPE(ResizeEdge)

namespace {

// One engine with its host window and the manager under test. The setup value picks what is left
// out: the plugin, so that calls find no handler, or the view, so that the plugin finds no window.
struct Window {
  enum Setup { WithPlugin, WithoutPlugin, PluginWithoutView };
  explicit Window(Setup setup = WithPlugin) {
    // The members are already built when this body runs, so the manager exists before the view and
    // the plugin do.
    if (setup != PluginWithoutView) new uiengine::EngineView(engine, &host);
    host.resize(400, 300);
    if (setup != WithoutPlugin) registerWindowManagerPlugin(engine);
  }
  // One event may post another, so a single pass could leave follow-up events waiting; three
  // passes let short chains run out.
  void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  // Declared first because host and manager are built from it; members are destroyed in reverse
  // order, so the engine outlives both.
  uiengine::Engine engine;
  HostWindow host{engine};
  WindowManager manager{engine};
};

// Records what it hears; an optional action runs inside onWindowEvent.
class Recorder : public WindowListener {
public:
  explicit Recorder(QString name, QStringList* log) : m_name(std::move(name)), m_log(log) {}
  // Runs after the general entry is logged and before control returns to the manager, so a test
  // can change the listener list, or end the manager, in the middle of a dispatch.
  std::function<void()> onEvent;

  void onWindowEvent(const QString& eventName) override {
    *m_log << m_name + ":" + eventName;
    if (onEvent) onEvent();
  }
  void onWindowClose() override { hook("close"); }
  void onWindowFocus() override { hook("focus"); }
  void onWindowBlur() override { hook("blur"); }
  void onWindowMaximize() override { hook("maximize"); }
  void onWindowUnmaximize() override { hook("unmaximize"); }
  void onWindowMinimize() override { hook("minimize"); }
  void onWindowRestore() override { hook("restore"); }
  void onWindowResize() override { hook("resize"); }
  void onWindowMove() override { hook("move"); }
  void onWindowEnterFullScreen() override { hook("enterFullScreen"); }
  void onWindowLeaveFullScreen() override { hook("leaveFullScreen"); }

private:
  // A dot marks a hook and a colon marks the general call, so a focus event heard by "l" is logged
  // as "l:focus" and then "l.focus".
  void hook(const char* name) { *m_log << m_name + "." + QLatin1String(name); }
  QString m_name;
  QStringList* m_log;
};

// Sends a window event the way the plugin does, from the platform's side of the channel.
void sendEvent(uiengine::Engine& engine, const QString& name) {
  // The empty callback drops the reply. Callers wait for the log to change, since the event may be
  // delivered only when the event loop runs.
  uiengine::MethodChannel platform(engine.platformMessenger(), kWindowManagerChannelName);
  platform.invokeMethod("onEvent", uiengine::Value(uiengine::makeMap({{"eventName", name}})), {});
}

QRect availableArea(const QWidget& window) {
  // A widget may have no screen assigned, and the primary screen then stands in.
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  return screen->availableGeometry();
}

} // namespace

class TestWindowManager : public QObject {
  Q_OBJECT
private slots:
  // Follows the start-up order: options are applied while the window is hidden, then it is shown,
  // sized, aligned and fixed in size. Both the widget and the manager's answers are checked.
  void connectionManagerStartUp() {
    // What the connection-manager window does when it starts shown.
    Window w;
    await(w.manager.ensureInitialized());
    WindowOptions options;
    options.size = QSize(300, 490);
    options.alwaysOnTop = true;
    await(w.manager.waitUntilReadyToShow(options));
    QCOMPARE(w.host.size(), QSize(300, 490));
    QVERIFY(w.host.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(w.host.windowFlags().testFlag(Qt::FramelessWindowHint));
    // waitUntilReadyToShow applies the options but must not show the window; that is left to show.
    QVERIFY(!w.host.isVisible());

    await(w.manager.show());
    await(w.manager.focus());
    await(w.manager.setOpacity(1));
    QVERIFY(w.host.isVisible());
    QVERIFY(await(WindowManager::TestAccess::isVisible(w.manager)));
    await(w.manager.setSize(QSize(300, 490)));
    await(w.manager.setAlignment(WindowAlignment::topRight));
    const QRect area = availableArea(w.host);
    QCOMPARE(w.host.frameGeometry().topRight(), area.topRight());
    // QRect::right() is left + width - 1, so a window 300 wide that touches the right edge starts
    // at right - 299. With an area from 0 to 999, that is 700 to 999.
    QCOMPARE(await(w.manager.getBounds()), QRect(area.right() - 299, area.top(), 300, 490));

    await(w.manager.setResizable(false));
    QVERIFY(!await(WindowManager::TestAccess::isResizable(w.manager)));
    // The fixed size shows on the widget as a maximum size equal to the current one.
    QCOMPARE(w.host.maximumSize(), QSize(300, 490));
  }

  // Goes to a transparent, minimized and hidden window and back again. Minimized and visible are
  // separate answers: after both calls the window must report minimized and also not visible.
  void hiddenStartUpAndLaterShow() {
    Window w;
    await(w.manager.setOpacity(0));
    QCOMPARE(await(w.manager.getOpacity()), 0.0);
    await(w.manager.minimize());
    await(w.manager.hide());
    QVERIFY(await(WindowManager::TestAccess::isMinimized(w.manager)));
    QVERIFY(!await(WindowManager::TestAccess::isVisible(w.manager)));

    // Undoes the three steps one by one; the state is read only after restore, when all of them
    // have been taken back.
    await(w.manager.setOpacity(1));
    await(w.manager.show());
    await(w.manager.restore());
    QVERIFY(!await(WindowManager::TestAccess::isMinimized(w.manager)));
    QVERIFY(w.host.isVisible());
    QCOMPARE(await(w.manager.getOpacity()), 1.0);
  }

  void framesAndStates() {
    Window w;
    w.host.show();
    // The window system has to show the window first; the position and state calls below are meant
    // for a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&w.host));
    await(w.manager.setBounds(QRect(15, 25, 640, 480)));
    QCOMPARE(w.host.frameGeometry().topLeft(), QPoint(15, 25));
    // The same rectangle is read from the widget and through the manager, so an error made equally
    // in setting and getting would still show in the check above.
    QCOMPARE(await(w.manager.getBounds()), QRect(15, 25, 640, 480));

    await(w.manager.maximize());
    QVERIFY(await(w.manager.isMaximized()));
    await(w.manager.unmaximize());
    QVERIFY(!await(w.manager.isMaximized()));
    await(w.manager.setFullScreen(true));
    QVERIFY(await(WindowManager::TestAccess::isFullScreen(w.manager)));
    QVERIFY(w.host.isFullScreen());
    await(w.manager.setFullScreen(false));
    QVERIFY(!await(WindowManager::TestAccess::isFullScreen(w.manager)));

    await(w.manager.setTitle(QStringLiteral("Install")));
    QCOMPARE(w.host.windowTitle(), QStringLiteral("Install"));
    await(WindowManager::TestAccess::setTitleBarStyle(w.manager, true));
    QVERIFY(w.host.windowFlags().testFlag(Qt::FramelessWindowHint));
    await(WindowManager::TestAccess::setAlwaysOnTop(w.manager, true));
    QVERIFY(w.host.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a widget when its window flags are changed, so the window must have been shown
    // again after the title bar and on-top calls.
    QVERIFY(w.host.isVisible());
  }

  void installWindowIsCentred() {
    Window w;
    // Starting in the corner makes sure that a centred position comes from the call and not from
    // the initial placement. The same is done again before center().
    w.host.move(0, 0);
    WindowOptions options;
    options.size = QSize(400, 360);
    options.center = true;
    await(w.manager.waitUntilReadyToShow(options));
    const QRect area = availableArea(w.host);
    // One pixel of tolerance is needed because integer halves round: 400 pixels in an area 1921
    // wide leave 1521, which cannot be split evenly.
    QVERIFY(std::abs(w.host.frameGeometry().center().x() - area.center().x()) <= 1);
    QVERIFY(std::abs(w.host.frameGeometry().center().y() - area.center().y()) <= 1);
    w.host.move(0, 0);
    await(w.manager.center());
    QVERIFY(std::abs(w.host.frameGeometry().center().x() - area.center().x()) <= 1);
  }

  // The names are written out as text, so a renamed or swapped entry in the enum's mapping fails
  // its row.
  void everyAlignmentIsUnderstood_data() {
    QTest::addColumn<WindowAlignment>("alignment");
    QTest::addColumn<QString>("name");
    QTest::newRow("topLeft") << WindowAlignment::topLeft << "topLeft";
    QTest::newRow("topCenter") << WindowAlignment::topCenter << "topCenter";
    QTest::newRow("topRight") << WindowAlignment::topRight << "topRight";
    QTest::newRow("centerLeft") << WindowAlignment::centerLeft << "centerLeft";
    QTest::newRow("center") << WindowAlignment::center << "center";
    QTest::newRow("centerRight") << WindowAlignment::centerRight << "centerRight";
    QTest::newRow("bottomLeft") << WindowAlignment::bottomLeft << "bottomLeft";
    QTest::newRow("bottomCenter") << WindowAlignment::bottomCenter << "bottomCenter";
    QTest::newRow("bottomRight") << WindowAlignment::bottomRight << "bottomRight";
  }
  void everyAlignmentIsUnderstood() {
    QFETCH(WindowAlignment, alignment);
    QFETCH(QString, name);
    QCOMPARE(windowAlignmentName(alignment), name);
    Window w;
    w.host.move(3, 3);
    await(w.manager.setAlignment(alignment)); // throws bad_arguments for a name the plugin does not know
    // Checks only that the whole frame lies inside the available area; the exact place is checked
    // for topRight in connectionManagerStartUp.
    QVERIFY(availableArea(w.host).contains(w.host.frameGeometry()));
  }

  void everyResizeEdgeIsUnderstood_data() {
    QTest::addColumn<ResizeEdge>("edge");
    QTest::addColumn<QString>("name");
    QTest::newRow("top") << ResizeEdge::top << "top";
    QTest::newRow("topLeft") << ResizeEdge::topLeft << "topLeft";
    QTest::newRow("topRight") << ResizeEdge::topRight << "topRight";
    QTest::newRow("left") << ResizeEdge::left << "left";
    QTest::newRow("right") << ResizeEdge::right << "right";
    QTest::newRow("bottom") << ResizeEdge::bottom << "bottom";
    QTest::newRow("bottomLeft") << ResizeEdge::bottomLeft << "bottomLeft";
    QTest::newRow("bottomRight") << ResizeEdge::bottomRight << "bottomRight";
  }
  // After the name check the test has nothing to compare: it passes if neither call throws, so an
  // edge name that the plugin refuses fails its row.
  void everyResizeEdgeIsUnderstood() {
    QFETCH(ResizeEdge, edge);
    QFETCH(QString, name);
    QCOMPARE(resizeEdgeName(edge), name);
    Window w;
    w.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.host));
    await(w.manager.startResizing(edge));
    await(w.manager.startDragging());
  }

  // Runs close twice on one window, first prevented and then allowed, and counts how often the
  // close hook was called.
  void preventedCloseReachesTheListenersAndTheWindowStays() {
    Window w;
    QStringList log;
    Recorder listener("l", &log);
    w.manager.addListener(&listener);
    w.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.host));
    await(w.manager.setPreventClose(true));
    QVERIFY(await(WindowManager::TestAccess::isPreventClose(w.manager)));
    // Showing the window causes events of its own; they are let through and wiped so that the log
    // below starts with the close.
    w.settle();
    log.clear();

    await(w.manager.close());
    QTRY_VERIFY(log.contains("l.close"));
    // Other events may come first, so the comparison starts at the general close entry and takes
    // two: the hook must follow it directly.
    QCOMPARE(log.mid(log.indexOf("l:close"), 2), (QStringList{"l:close", "l.close"}));
    QVERIFY(w.host.isVisible());

    // The connection manager's close flow: allow closing, then close for good.
    await(w.manager.setPreventClose(false));
    await(w.manager.close());
    QTRY_VERIFY(!w.host.isVisible());
    // The allowed close ends with the window hidden and adds no second call of the close hook.
    QCOMPARE(log.count("l.close"), 1);
  }

  // The events here come from real state changes through the plugin, unlike in eventsByName, where
  // the test sends them itself.
  void realWindowEventsReachTheHooks() {
    Window w;
    QStringList log;
    Recorder listener("l", &log);
    w.manager.addListener(&listener);
    w.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.host));
    w.settle();
    // Drops what showing the window logged, so the entries waited for below belong to minimize and
    // restore.
    log.clear();
    await(w.manager.minimize());
    QTRY_VERIFY(log.contains("l.minimize"));
    await(w.manager.restore());
    QTRY_VERIFY(log.contains("l.restore"));
  }

  // Each row gives the event's name on the channel and the full log expected. Hyphenated names
  // lead to camel-case hooks, and a name without a hook still reaches onWindowEvent.
  void eventsByName_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QStringList>("heard");
    QTest::newRow("close") << "close" << QStringList{"l:close", "l.close"};
    QTest::newRow("focus") << "focus" << QStringList{"l:focus", "l.focus"};
    QTest::newRow("blur") << "blur" << QStringList{"l:blur", "l.blur"};
    QTest::newRow("maximize") << "maximize" << QStringList{"l:maximize", "l.maximize"};
    QTest::newRow("unmaximize") << "unmaximize" << QStringList{"l:unmaximize", "l.unmaximize"};
    QTest::newRow("minimize") << "minimize" << QStringList{"l:minimize", "l.minimize"};
    QTest::newRow("restore") << "restore" << QStringList{"l:restore", "l.restore"};
    QTest::newRow("resize") << "resize" << QStringList{"l:resize", "l.resize"};
    QTest::newRow("move") << "move" << QStringList{"l:move", "l.move"};
    QTest::newRow("enter-full-screen") << "enter-full-screen" << QStringList{"l:enter-full-screen", "l.enterFullScreen"};
    QTest::newRow("leave-full-screen") << "leave-full-screen" << QStringList{"l:leave-full-screen", "l.leaveFullScreen"};
    QTest::newRow("an event without a hook") << "docked" << QStringList{"l:docked"};
  }
  void eventsByName() {
    QFETCH(QString, event);
    QFETCH(QStringList, heard);
    // Without the plugin, events of the real window do not mix into the log, so it can be compared
    // as a whole.
    Window w(Window::WithoutPlugin);
    QStringList log;
    Recorder listener("l", &log);
    w.manager.addListener(&listener);
    // A listener added twice must be called once; otherwise each entry would be in the log two
    // times.
    w.manager.addListener(&listener); // once is enough
    sendEvent(w.engine, event);
    QTRY_VERIFY(!log.isEmpty());
    // The wait above ends at the first entry; these passes give surplus calls time to arrive
    // before the exact comparison.
    w.settle();
    QCOMPARE(log, heard);
  }

  void malformedEventsAreRefused_data() {
    QTest::addColumn<uiengine::Value>("arguments");
    QTest::newRow("no arguments") << uiengine::Value();
    // The map is valid but its key is "event", where the manager looks for "eventName".
    QTest::newRow("name missing") << uiengine::Value(uiengine::makeMap({{"event", "focus"}}));
    QTest::newRow("name not a text") << uiengine::Value(uiengine::makeMap({{"eventName", 3}}));
  }
  // A bad event must be answered with an error to the sender and must not reach any listener.
  void malformedEventsAreRefused() {
    QFETCH(uiengine::Value, arguments);
    Window w(Window::WithoutPlugin);
    QStringList log;
    Recorder listener("l", &log);
    w.manager.addListener(&listener);
    uiengine::MethodChannel platform(w.engine.platformMessenger(), kWindowManagerChannelName);
    // Empty until the reply arrives, which keeps "not answered yet" apart from an answer of any
    // kind.
    std::optional<uiengine::MethodResponse> response;
    platform.invokeMethod("onEvent", arguments, [&response](uiengine::MethodResponse r) { response = r; });
    QTRY_VERIFY(response.has_value());
    QCOMPARE(response->kind, uiengine::MethodResponse::Kind::Error);
    QCOMPARE(response->errorCode, QStringLiteral("bad_arguments"));
    QVERIFY(log.isEmpty());
  }

  // Listeners are called in the order they were added, and one that is removed during an event
  // gets no further call for it, not even its own hook.
  void listenersMayLeaveDuringDispatch() {
    Window w(Window::WithoutPlugin);
    QStringList log;
    Recorder a("a", &log), b("b", &log), c("c", &log);
    for (Recorder* r : {&a, &b, &c}) w.manager.addListener(r);
    // a leaves while it hears the event, and takes b with it; c still hears it.
    a.onEvent = [&] {
      w.manager.removeListener(&a);
      w.manager.removeListener(&b);
    };
    sendEvent(w.engine, "focus");
    QTRY_VERIFY(log.contains("c.focus"));
    // a was removed inside its general call, so "a.focus" is missing; b was removed before its
    // turn; c gets both calls.
    QCOMPARE(log, (QStringList{"a:focus", "c:focus", "c.focus"}));
    QVERIFY(!w.manager.hasListener(&a));

    log.clear();
    sendEvent(w.engine, "blur");
    QTRY_VERIFY(log.contains("c.blur"));
    QCOMPARE(log, (QStringList{"c:blur", "c.blur"}));
  }

  // A listener added while an event is being handed out must wait for the next one: late misses
  // the move and hears the resize.
  void listenerAddedDuringDispatchHearsTheNextEvent() {
    Window w(Window::WithoutPlugin);
    QStringList log;
    Recorder a("a", &log), late("late", &log);
    w.manager.addListener(&a);
    a.onEvent = [&] { w.manager.addListener(&late); };
    sendEvent(w.engine, "move");
    QTRY_VERIFY(log.contains("a.move"));
    QVERIFY(!log.contains("late:move"));
    // Stops a from adding late again during the second event.
    a.onEvent = nullptr;
    sendEvent(w.engine, "resize");
    QTRY_VERIFY(log.contains("late.resize"));
  }

  // The manager is held by pointer so that a listener can destroy it in the middle of its own
  // dispatch. The dispatch must then stop without touching the manager's members or the remaining
  // listeners.
  void managerEndedByAListenerStopsTheDispatch() {
    uiengine::Engine engine;
    auto manager = std::make_unique<WindowManager>(engine);
    QStringList log;
    Recorder a("a", &log), b("b", &log);
    manager->addListener(&a);
    manager->addListener(&b);
    // The close flow may end the window's objects from inside a listener.
    a.onEvent = [&] { manager.reset(); };
    sendEvent(engine, "close");
    QTRY_VERIFY(!manager);
    // One more pass gives any wrong late call a chance to show in the log.
    QCoreApplication::processEvents();
    // Neither a's close hook nor b is called, because the manager ended inside a's general call.
    QCOMPARE(log, QStringList{"a:close"});
  }

  // The channel handler lives exactly as long as the manager: it is there after construction and
  // gone after destruction. An event that arrives later then cannot reach a dead object.
  void endedManagerNoLongerTakesEvents() {
    uiengine::Engine engine;
    {
      WindowManager manager(engine);
      QVERIFY(engine.appMessenger().hasHandler(kWindowManagerChannelName));
    }
    QVERIFY(!engine.appMessenger().hasHandler(kWindowManagerChannelName));
  }

  // Calls without a result, with a boolean and with a rectangle are tried, so the error must pass
  // through each kind of answer unchanged.
  void missingPluginSurfacesAsMissingPluginError() {
    Window w(Window::WithoutPlugin);
    QVERIFY_THROWS_EXCEPTION(uiengine::MissingPluginError, await(w.manager.ensureInitialized()));
    QVERIFY_THROWS_EXCEPTION(uiengine::MissingPluginError, await(WindowManager::TestAccess::isVisible(w.manager)));
    QVERIFY_THROWS_EXCEPTION(uiengine::MissingPluginError, await(w.manager.getBounds()));
  }

  void missingWindowSurfacesAsPlatformError() {
    Window w(Window::PluginWithoutView);
    // These two calls need no window and must succeed, so the error below comes from the missing
    // window and not from a missing plugin.
    await(w.manager.ensureInitialized());
    await(w.manager.setPreventClose(true));
    // A try block is used because the error code is checked as well as the type; QFAIL catches the
    // case where nothing is thrown.
    try {
      await(w.manager.show());
      QFAIL("show without a window succeeded");
    } catch (const uiengine::PlatformError& e) {
      QCOMPARE(e.code, QStringLiteral("no_window"));
    }
  }

  void refusedArgumentsSurfaceAsPlatformError() {
    Window w;
    try {
      await(w.manager.setOpacity(2.0));
      QFAIL("an opacity of 2 was taken");
    } catch (const uiengine::PlatformError& e) {
      QCOMPARE(e.code, QStringLiteral("bad_arguments"));
    }
    try {
      await(w.manager.setSize(QSize(0, 0)));
      QFAIL("an empty size was taken");
    } catch (const uiengine::PlatformError& e) {
      QCOMPARE(e.code, QStringLiteral("bad_arguments"));
    }
    // The refused size must leave the window as the Window constructor made it, 400 by 300.
    QCOMPARE(w.host.size(), QSize(400, 300));
  }
};

BRISEN_TEST_MAIN(TestWindowManager)
#include "test_window_manager.moc"
