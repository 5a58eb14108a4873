// The window-management plugin's native side on a real engine whose view sits in a shown window:
// calls over its channel change that window, the window's events come back as "onEvent" calls,
// close prevention keeps the window, and bad calls are answered with errors.

#include "plugins/window_manager/window_manager_plugin.h"
#include "engine_values.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/registrar.h>
#include <uiengine/view.h>

#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <limits>

using namespace uiengine;

namespace {

// Hosts the engine's view; like the runner's window, it offers a close request to the engine's
// delegates before closing.
class HostWindow : public QWidget {
public:
  // Keeps a plain reference, so the engine must outlive the window; the struct that holds both
  // declares the engine first for that reason.
  explicit HostWindow(Engine& engine) : m_engine(engine) {}

protected:
  void closeEvent(QCloseEvent* event) override {
    // A true result means a delegate has claimed the close. Ignoring the event then makes
    // QWidget::close() return false and leaves the window as it was, which is what the
    // close-prevention tests look at.
    if (m_engine.handleTopLevelWindowProc(this, kMessageClose, 0, 0)) event->ignore();
    else event->accept();
  }

private:
  Engine& m_engine;
};

// An engine with the plugin, its view in a host window, and the app's end of the channel.
struct Window {
  // With withView false the engine gets the plugin but no view, so the plugin has no window to act
  // on. The error answers for that state are tested this way; host still exists then, but nothing
  // ties it to the engine.
  explicit Window(bool withView = true) {
    if (withView) {
      // As the runner does it: the plugin is registered before the view is embedded.
      view = new EngineView(engine);
      // At this point the view has no parent. The plugin therefore has to find its top-level
      // window later, after setParent() has moved the view into host; registering after the
      // embedding would no longer test that.
      WindowManagerPluginRegisterWithRegistrar(engine.registrarForPlugin(kWindowManagerRegistrarName));
      view->setParent(&host);
      // Several tests compare against this 400 x 300 start size to show that a call changed
      // nothing, so changing it here means changing them too.
      host.resize(400, 300);
    } else {
      WindowManagerPluginRegisterWithRegistrar(engine.registrarForPlugin(kWindowManagerRegistrarName));
    }
    // Plays the app's Dart-free end of the channel: names of "onEvent" calls are collected in
    // order of arrival, and each call is answered with success whatever its method. An event whose
    // name is missing or not a text is kept as "?", so it shows up in a failed comparison instead
    // of vanishing.
    app.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      if (call.method == "onEvent") {
        const Value* name = call.arguments.find("eventName");
        events << (name && name->isString() ? name->asString() : QStringLiteral("?"));
      }
      result->success();
    });
  }

  // Makes the asynchronous call look synchronous by running the event loop until the reply is in.
  // The loop gives up after five seconds with the error code "test_timeout", so a lost reply fails
  // the test instead of hanging it.
  MethodResponse call(const QString& method, const Value& arguments = {}) {
    // Shared with the callback rather than kept on the stack: a reply that comes after the timeout
    // still writes into live memory.
    auto response = std::make_shared<std::optional<MethodResponse>>();
    app.invokeMethod(method, arguments, [response](MethodResponse r) { *response = std::move(r); });
    QDeadlineTimer deadline(5000);
    while (!*response && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!*response) return MethodResponse::error("test_timeout");
    return std::move(**response);
  }

  // The value of a call that must succeed.
  Value value(const QString& method, const Value& arguments = {}) {
    // A failed call gives the text "failed", which differs from the null value a successful setter
    // answers with, so QCOMPARE against Value() catches it. Where a test ignores the result, the
    // warning is the trace that is left.
    const MethodResponse response = call(method, arguments);
    if (response.kind != MethodResponse::Kind::Success)
      qWarning() << method << "failed:" << response.errorCode << response.errorMessage;
    return response.kind == MethodResponse::Kind::Success ? response.result : Value("failed");
  }

  // Lets queued event calls arrive.
  void settle() {
    // Three steps, because the two queues feed each other: a delivered engine message may lead to
    // Qt events, and a Qt event such as a state change may post a further message to the app.
    engine.processQueuedMessages();
    QCoreApplication::processEvents();
    engine.processQueuedMessages();
  }

  bool showAndWait() {
    host.show();
    return QTest::qWaitForWindowExposed(&host);
  }

  // Members are destroyed in reverse order, so the engine goes last, after the channel and after
  // the host with its view, which all refer to it.
  Engine engine;
  HostWindow host{engine};
  // Owned by host once setParent() has run, so it is not deleted here. It stays null when the
  // struct is built without a view.
  EngineView* view = nullptr; // the host's child
  MethodChannel app{engine.appMessenger(), kWindowManagerChannelName};
  // Grows until a test clears it. Tests that care about one action settle first and clear then, so
  // that events from showing the window do not count.
  QStringList events;
};

QRect availableArea(const QWidget& window) {
  // A widget may have no screen of its own, hence the fallback to the primary one. The available
  // geometry leaves out panels and taskbars, so positions are compared with the area a window can
  // really use.
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  return screen->availableGeometry();
}

} // namespace

// Qt Test runs each private slot as a test, and once per row where a slot of the same name ending
// in _data exists. The tests build a new engine and window each time, so neither flags nor events
// carry over from one row to the next.
class TestWindowManagerPlugin : public QObject {
  Q_OBJECT
private slots:
  void sizeAndBounds() {
    Window w;
    QVERIFY(w.showAndWait());
    // The height is an integer on purpose: both kinds of number have to be accepted for a size.
    QCOMPARE(w.value("setSize", map({{"width", 320.0}, {"height", 480}})), Value());
    QCOMPARE(w.host.size(), QSize(320, 480));
    QCOMPARE(w.view->parentWidget(), &w.host);

    QCOMPARE(w.value("setBounds", map({{"x", 20.0}, {"y", 30.0}, {"width", 500.0}, {"height", 400.0}})), Value());
    // Position and size refer to different rectangles: x and y place the outer frame, while width
    // and height are those of the window without its frame. getBounds has to use the same mix, or
    // the round trip below would drift by the frame's thickness.
    QCOMPARE(w.host.frameGeometry().topLeft(), QPoint(20, 30));
    QCOMPARE(w.host.size(), QSize(500, 400));
    QCOMPARE(w.value("getBounds"),
             map({{"x", 20.0}, {"y", 30.0}, {"width", 500.0}, {"height", 400.0}}));
  }

  void opacity_data() {
    QTest::addColumn<Value>("opacity");
    QTest::addColumn<double>("expected");
    QTest::newRow("half") << Value(0.5) << 0.5;
    QTest::newRow("transparent") << Value(0.0) << 0.0;
    // An integer 1 must work like 1.0, since a whole number may reach the channel as an integer.
    QTest::newRow("opaque as an integer") << Value(int32_t(1)) << 1.0;
  }
  void opacity() {
    QFETCH(Value, opacity);
    QFETCH(double, expected);
    Window w;
    // Starts from a value that none of the rows expects, so a call that did nothing would fail
    // each row.
    w.host.setWindowOpacity(0.3);
    QCOMPARE(w.value("setOpacity", map({{"opacity", opacity}})), Value());
    // The window keeps its opacity in 8 bits.
    QVERIFY2(std::abs(w.host.windowOpacity() - expected) < 0.01, qPrintable(QString::number(w.host.windowOpacity())));
    const Value answered = w.value("getOpacity");
    QVERIFY(answered.isDouble());
    // Stored in 8 bits, 0.5 becomes 127 or 128 of 255, which is 0.498 or 0.502. Both are about
    // 0.002 off, well inside the allowed 0.01.
    QVERIFY(std::abs(answered.asDouble() - expected) < 0.01);
  }

  void showHideAndVisibility() {
    Window w;
    // A new window starts hidden, and the queries right after each call show that visibility has
    // changed by the time the reply arrives; no waiting for exposure is needed.
    QCOMPARE(w.value("isVisible"), Value(false));
    w.value("show");
    QVERIFY(w.host.isVisible());
    QCOMPARE(w.value("isVisible"), Value(true));
    w.value("hide");
    QVERIFY(!w.host.isVisible());
    QCOMPARE(w.value("isVisible"), Value(false));
  }

  void windowStatesAndTheirEvents_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<Value>("arguments");
    QTest::addColumn<QString>("query");
    QTest::addColumn<Qt::WindowStates>("state");
    QTest::addColumn<QString>("event");
    QTest::newRow("minimize") << "minimize" << Value() << "isMinimized" << Qt::WindowStates(Qt::WindowMinimized) << "minimize";
    QTest::newRow("maximize") << "maximize" << Value() << "isMaximized" << Qt::WindowStates(Qt::WindowMaximized) << "maximize";
    QTest::newRow("full screen") << "setFullScreen" << map({{"isFullScreen", true}}) << "isFullScreen"
                                 << Qt::WindowStates(Qt::WindowFullScreen) << "enter-full-screen";
  }
  void windowStatesAndTheirEvents() {
    QFETCH(QString, method);
    QFETCH(Value, arguments);
    QFETCH(QString, query);
    QFETCH(Qt::WindowStates, state);
    QFETCH(QString, event);
    Window w;
    QVERIFY(w.showAndWait());
    // Asked before the change as well, so that a query which simply answers true cannot pass.
    QCOMPARE(w.value(query), Value(false));
    w.value(method, arguments);
    QVERIFY(w.host.windowState().testAnyFlags(state));
    QCOMPARE(w.value(query), Value(true));
    // The event travels as a separate channel call and may still be queued when the method's own
    // reply is in.
    w.settle();
    QVERIFY2(w.events.contains(event), qPrintable(w.events.join(',')));
  }

  void leavingStatesAndTheirEvents_data() {
    QTest::addColumn<Qt::WindowState>("from");
    QTest::addColumn<QString>("method");
    QTest::addColumn<Value>("arguments");
    QTest::addColumn<QString>("event");
    QTest::newRow("restore") << Qt::WindowMinimized << "restore" << Value() << "restore";
    // Focusing a minimised window has to bring it back first, so it is expected to report
    // "restore" just as the restore method does.
    QTest::newRow("focus restores a minimised window") << Qt::WindowMinimized << "focus" << Value() << "restore";
    QTest::newRow("unmaximize") << Qt::WindowMaximized << "unmaximize" << Value() << "unmaximize";
    QTest::newRow("leave full screen") << Qt::WindowFullScreen << "setFullScreen" << map({{"isFullScreen", false}})
                                       << "leave-full-screen";
  }
  void leavingStatesAndTheirEvents() {
    QFETCH(Qt::WindowState, from);
    QFETCH(QString, method);
    QFETCH(Value, arguments);
    QFETCH(QString, event);
    Window w;
    QVERIFY(w.showAndWait());
    // The state is set on the widget itself, not over the channel. The events it causes are
    // drained and cleared below, so that what remains was caused by the method under test.
    w.host.setWindowState(from);
    w.settle();
    w.events.clear();
    w.value(method, arguments);
    QVERIFY(!w.host.windowState().testFlag(from));
    w.settle();
    QVERIFY2(w.events.contains(event), qPrintable(w.events.join(',')));
  }

  void maximizingAMinimisedWindowClearsTheMinimisation() {
    Window w;
    QVERIFY(w.showAndWait());
    w.value("minimize");
    w.value("maximize");
    // Compares the complete set of states. Minimised and maximised are separate flags that can be
    // set together, so a test of the maximised flag alone would miss a leftover minimised one.
    QCOMPARE(w.host.windowState(), Qt::WindowStates(Qt::WindowMaximized));
  }

  void alignment_data() {
    QTest::addColumn<QString>("alignment");
    QTest::addColumn<QString>("horizontal");
    QTest::addColumn<QString>("vertical");
    QTest::newRow("topLeft") << "topLeft" << "left" << "top";
    QTest::newRow("topCenter") << "topCenter" << "center" << "top";
    QTest::newRow("topRight") << "topRight" << "right" << "top";
    QTest::newRow("centerLeft") << "centerLeft" << "left" << "center";
    QTest::newRow("center") << "center" << "center" << "center";
    QTest::newRow("centerRight") << "centerRight" << "right" << "center";
    QTest::newRow("bottomLeft") << "bottomLeft" << "left" << "bottom";
    QTest::newRow("bottomCenter") << "bottomCenter" << "center" << "bottom";
    QTest::newRow("bottomRight") << "bottomRight" << "right" << "bottom";
  }
  void alignment() {
    QFETCH(QString, alignment);
    QFETCH(QString, horizontal);
    QFETCH(QString, vertical);
    Window w;
    QVERIFY(w.showAndWait());
    w.value("setSize", map({{"width", 300.0}, {"height", 490.0}}));
    // An odd starting spot, so that a call which moves nothing is unlikely to pass as aligned.
    w.host.move(37, 41);
    QCOMPARE(w.value("setAlignment", map({{"alignment", alignment}})), Value());
    const QRect area = availableArea(w.host);
    const QRect frame = w.host.frameGeometry();
    QVERIFY(area.contains(frame));
    // Centres may differ by one pixel because QRect::center() works in whole numbers. In an area
    // 800 wide the centre is 399; a frame 301 wide has its centre at 399 when it starts at 249 and
    // at 400 when it starts at 250.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    if (horizontal == "left") QCOMPARE(frame.left(), area.left());
    if (horizontal == "right") QCOMPARE(frame.right(), area.right());
    if (horizontal == "center") QVERIFY(near(frame.center().x(), area.center().x()));
    if (vertical == "top") QCOMPARE(frame.top(), area.top());
    if (vertical == "bottom") QCOMPARE(frame.bottom(), area.bottom());
    if (vertical == "center") QVERIFY(near(frame.center().y(), area.center().y()));
  }

  void centerPlacesTheWindowInTheMiddle() {
    Window w;
    w.host.move(0, 0);
    // Works on a window that has not been shown, so placing it must not depend on the window
    // already being on the screen.
    w.value("center");
    const QRect area = availableArea(w.host);
    QVERIFY(std::abs(w.host.frameGeometry().center().x() - area.center().x()) <= 1);
    QVERIFY(std::abs(w.host.frameGeometry().center().y() - area.center().y()) <= 1);
  }

  void preventCloseTurnsACloseIntoAnEvent() {
    Window w;
    QVERIFY(w.showAndWait());
    QCOMPARE(w.value("isPreventClose"), Value(false));
    QCOMPARE(w.value("setPreventClose", map({{"isPreventClose", true}})), Value());
    QCOMPARE(w.value("isPreventClose"), Value(true));
    w.events.clear();

    // close() returns false because the host's closeEvent ignored the event after the plugin
    // claimed it.
    QVERIFY(!w.host.close()); // e.g. the close button of the frame
    QVERIFY(w.host.isVisible());
    w.settle();
    QCOMPARE(w.events.count("close"), 1);

    // The app's own close request takes the same route.
    w.value("close");
    // Polled, since the reply to "close" may come before the close request and its event have been
    // handled. The count must reach exactly two: one for the frame's button and one for this call.
    QTRY_COMPARE(w.events.count("close"), 2);
    QVERIFY(w.host.isVisible());

    // Once the app allows it, the window closes as it would without the plugin.
    w.value("setPreventClose", map({{"isPreventClose", false}}));
    w.value("close");
    QTRY_VERIFY(!w.host.isVisible());
    w.settle();
    // Still two: a close that goes through is not reported as a "close" event, which stands for a
    // prevented one.
    QCOMPARE(w.events.count("close"), 2);
  }

  void preventedCloseOfAHiddenWindow_data() {
    QTest::addColumn<bool>("shownBefore");
    QTest::newRow("never shown") << false;
    QTest::newRow("hidden after being shown") << true;
  }
  void preventedCloseOfAHiddenWindow() {
    // The connection manager may be closed while it is hidden.
    QFETCH(bool, shownBefore);
    Window w;
    if (shownBefore) {
      QVERIFY(w.showAndWait());
      w.host.hide();
    }
    w.value("setPreventClose", map({{"isPreventClose", true}}));
    // Drains what showing, hiding and the setter may have queued, so the single "close" counted
    // below belongs to the call.
    w.settle();
    w.events.clear();
    w.value("close");
    QTRY_COMPARE(w.events.count("close"), 1);
    QVERIFY(!w.host.isVisible());
  }

  void closeWithoutPreventionClosesTheWindow() {
    Window w;
    QVERIFY(w.showAndWait());
    QVERIFY(w.host.close());
    QVERIFY(!w.host.isVisible());
    w.settle();
    QVERIFY(!w.events.contains("close"));
  }

  void readyToShowAppliesTheOptions() {
    Window w;
    QVERIFY(w.showAndWait());
    w.host.move(0, 0);
    const Value options = map({{"size", map({{"width", 300.0}, {"height", 490.0}})},
                               {"center", true},
                               {"alwaysOnTop", true},
                               {"backgroundTransparent", true},
                               {"skipTaskbar", false},
                               {"titleBarHidden", true}});
    QCOMPARE(w.value("waitUntilReadyToShow", options), Value());
    QCOMPARE(w.host.size(), QSize(300, 490));
    // QWidget hides a shown window when its flags are replaced, so the plugin has to show it
    // again; the visibility check at the end depends on that.
    QVERIFY(w.host.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(w.host.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(w.host.windowFlags() & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(w.host.testAttribute(Qt::WA_TranslucentBackground));
    const QRect area = availableArea(w.host);
    // Shows that the size is applied before the centring. Centred at the old 400 x 300 and resized
    // afterwards with its corner kept, the window's centre would lie 50 pixels too far left and 95
    // too low.
    QVERIFY(std::abs(w.host.frameGeometry().center().x() - area.center().x()) <= 1);
    QVERIFY(w.host.isVisible()); // changing the flags does not hide a shown window
  }

  void readyToShowLeavesWhatIsNotGiven() {
    Window w;
    w.host.move(12, 14);
    // Set beforehand so that the null for alwaysOnTop has something to destroy: null must mean
    // "leave it", not "off". In the same way a false center must leave the position alone.
    w.host.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QCOMPARE(w.value("waitUntilReadyToShow", map({{"size", Value()}, {"alwaysOnTop", Value()}, {"center", false}})), Value());
    QCOMPARE(w.value("waitUntilReadyToShow"), Value()); // no options at all
    QCOMPARE(w.host.size(), QSize(400, 300));
    QCOMPARE(w.host.pos(), QPoint(12, 14));
    QVERIFY(w.host.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!w.host.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(!w.host.isVisible()); // ready to show, not shown
  }

  void readyToShowOffTheTaskbar() {
    Window w;
    w.value("waitUntilReadyToShow", map({{"skipTaskbar", true}}));
    // The window type is a value within a mask, not a single flag, and Qt::Tool contains the bit
    // of Qt::Window. Only comparing the masked value tells the two apart.
    QCOMPARE(w.host.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    w.value("waitUntilReadyToShow", map({{"skipTaskbar", false}}));
    QCOMPARE(w.host.windowFlags() & Qt::WindowType_Mask, Qt::Window);
  }

  void windowFlags_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("flag");
    QTest::newRow("always on top") << "setAlwaysOnTop" << "isAlwaysOnTop" << int(Qt::WindowStaysOnTopHint);
    QTest::newRow("hidden title bar") << "setTitleBarStyle" << "hidden" << int(Qt::FramelessWindowHint);
  }
  void windowFlags() {
    QFETCH(QString, method);
    QFETCH(QString, key);
    QFETCH(int, flag);
    Window w;
    QVERIFY(w.showAndWait());
    w.value(method, map({{key, true}}));
    QVERIFY(w.host.windowFlags().testFlag(Qt::WindowType(flag)));
    // Checked after both changes, because replacing the flags hides a widget unless it is shown
    // again.
    QVERIFY(w.host.isVisible());
    w.value(method, map({{key, false}}));
    QVERIFY(!w.host.windowFlags().testFlag(Qt::WindowType(flag)));
    QVERIFY(w.host.isVisible());
  }

  // Without the system's frame, a resizable window still resizes from its sides and bottom.
  void hiddenTitleBarStillResizesFromTheSides() {
    Window w;
    QVERIFY(w.showAndWait());
    w.value("setTitleBarStyle", map({{"hidden", true}}));
    QVERIFY(QTest::qWaitForWindowExposed(&w.host));
    // Fetched after the title bar is gone: changing the flags can recreate the native window, and
    // an earlier handle could then be stale.
    QWindow* handle = w.host.windowHandle();
    // Two pixels above the bottom edge, in the middle of it, so the vertical resize cursor is
    // expected and not a diagonal one. The same point is used again once resizing is off.
    QTest::mouseMove(handle, QPoint(w.host.width() / 2, w.host.height() - 2));
    QCOMPARE(handle->cursor().shape(), Qt::SizeVerCursor);
    QTest::mouseMove(handle, QPoint(w.host.width() / 2, w.host.height() / 2));
    QVERIFY(handle->cursor().shape() != Qt::SizeVerCursor);
    w.value("setResizable", map({{"isResizable", false}}));
    QTest::mouseMove(handle, QPoint(w.host.width() / 2, w.host.height() - 2));
    QVERIFY(handle->cursor().shape() != Qt::SizeVerCursor);
  }

  void notResizableKeepsItsSizeButTheAppMayChangeIt() {
    Window w;
    w.host.setMinimumSize(100, 80);
    QCOMPARE(w.value("isResizable"), Value(true));
    w.value("setResizable", map({{"isResizable", false}}));
    QCOMPARE(w.value("isResizable"), Value(false));
    // Not resizable is expressed as equal minimum and maximum sizes. The minimum of 100 x 80 set
    // before must be remembered, as it has to come back below.
    QCOMPARE(w.host.minimumSize(), QSize(400, 300));
    QCOMPARE(w.host.maximumSize(), QSize(400, 300));

    // The side page of the connection manager widens a window that is not resizable.
    w.value("setSize", map({{"width", 700.0}, {"height", 490.0}}));
    QCOMPARE(w.host.size(), QSize(700, 490));
    // The fixed size moves along with the app's own setSize; a limit left at 400 x 300 would have
    // cut the new size down.
    QCOMPARE(w.host.maximumSize(), QSize(700, 490));

    w.value("setResizable", map({{"isResizable", true}}));
    QCOMPARE(w.host.minimumSize(), QSize(100, 80));
    QCOMPARE(w.host.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QCOMPARE(w.host.size(), QSize(700, 490));
  }

  void title() {
    Window w;
    w.value("setTitle", map({{"title", "BrisenDesk — ünïcode"}}));
    QCOMPARE(w.host.windowTitle(), QStringLiteral("BrisenDesk — ünïcode"));
  }

  void focusAndBlur() {
    Window w;
    QVERIFY(w.showAndWait());
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    // Activation is up to the window system and arrives later, so it is polled. The second window
    // is needed because the host cannot show gaining focus unless something else holds it first.
    QTRY_VERIFY(other.isActiveWindow());
    w.settle();
    w.events.clear();

    w.value("focus");
    QTRY_VERIFY(w.host.isActiveWindow());
    QCOMPARE(w.value("isFocused"), Value(true));
    w.settle();
    QVERIFY2(w.events.contains("focus"), qPrintable(w.events.join(',')));

    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QCOMPARE(w.value("isFocused"), Value(false));
    w.settle();
    QVERIFY2(w.events.contains("blur"), qPrintable(w.events.join(',')));
  }

  void movingAndResizingAreReported() {
    Window w;
    QVERIFY(w.showAndWait());
    w.settle();
    w.events.clear();
    w.host.resize(420, 310);
    w.settle();
    // Compares the whole list: one resize gives one "resize" and no "move" beside it.
    QCOMPARE(w.events, QStringList{"resize"});
    w.events.clear();
    w.host.move(50, 60);
    QTRY_VERIFY(w.events.contains("move"));
    QVERIFY(!w.events.contains("resize"));
  }

  void resizeEdgesAndDraggingAreAccepted_data() {
    QTest::addColumn<QString>("edge");
    for (const char* edge : {"top", "topLeft", "topRight", "left", "right", "bottom", "bottomLeft", "bottomRight"})
      QTest::newRow(edge) << QString::fromLatin1(edge);
  }
  void resizeEdgesAndDraggingAreAccepted() {
    QFETCH(QString, edge);
    Window w;
    QVERIFY(w.showAndWait());
    // No pointer is held here, so the window system starts nothing; the call is still answered.
    QCOMPARE(w.call("startResizing", map({{"resizeEdge", edge}})).kind, MethodResponse::Kind::Success);
    QCOMPARE(w.call("startDragging").kind, MethodResponse::Kind::Success);
    // Neither call may change the window when no drag is under way.
    QCOMPARE(w.host.size(), QSize(400, 300));
  }

  void badArguments_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<Value>("arguments");
    // NaN compares false with everything, so a check written as "reject if not positive" the wrong
    // way round would let it pass.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("size without arguments") << "setSize" << Value();
    QTest::newRow("size as text") << "setSize" << map({{"width", "wide"}, {"height", 10.0}});
    QTest::newRow("size missing height") << "setSize" << map({{"width", 10.0}});
    QTest::newRow("zero width") << "setSize" << map({{"width", 0.0}, {"height", 10.0}});
    QTest::newRow("negative height") << "setSize" << map({{"width", 10.0}, {"height", -5}});
    QTest::newRow("not a number") << "setSize" << map({{"width", nan}, {"height", 10.0}});
    // 1e12 is a valid double but far beyond a 32-bit int, which ends near 2.1e9. It has to be
    // refused before it is converted to a widget's size.
    QTest::newRow("huge width") << "setSize" << map({{"width", 1e12}, {"height", 10.0}});
    QTest::newRow("bounds far away") << "setBounds" << map({{"x", -1e15}, {"y", 0.0}, {"width", 10.0}, {"height", 10.0}});
    QTest::newRow("bounds without x") << "setBounds" << map({{"y", 0.0}, {"width", 10.0}, {"height", 10.0}});
    QTest::newRow("opacity above one") << "setOpacity" << map({{"opacity", 1.5}});
    QTest::newRow("opacity below zero") << "setOpacity" << map({{"opacity", -0.1}});
    QTest::newRow("opacity as text") << "setOpacity" << map({{"opacity", "half"}});
    QTest::newRow("unknown alignment") << "setAlignment" << map({{"alignment", "middle"}});
    QTest::newRow("alignment missing") << "setAlignment" << map({});
    // An integer is no bool here, although an integer is fine where a number is asked for.
    QTest::newRow("full screen as a number") << "setFullScreen" << map({{"isFullScreen", 1}});
    QTest::newRow("prevent close without arguments") << "setPreventClose" << Value();
    QTest::newRow("resizable as text") << "setResizable" << map({{"isResizable", "no"}});
    QTest::newRow("always on top missing") << "setAlwaysOnTop" << map({});
    QTest::newRow("title as a number") << "setTitle" << map({{"title", 5}});
    QTest::newRow("unknown edge") << "startResizing" << map({{"resizeEdge", "diagonal"}});
    QTest::newRow("title bar style as a list") << "setTitleBarStyle" << Value(ValueList{Value(true)});
    QTest::newRow("options as a list") << "waitUntilReadyToShow" << Value(ValueList{});
    QTest::newRow("options with a size as a number") << "waitUntilReadyToShow" << map({{"size", 5}});
    // The size comes first and is valid, the flag after it is not. As the test expects the old
    // size, the options have to be checked as a whole before the first one is applied.
    QTest::newRow("options with a bad flag after a good size")
        << "waitUntilReadyToShow" << map({{"size", map({{"width", 100.0}, {"height", 100.0}})}, {"center", "yes"}});
  }
  void badArguments() {
    QFETCH(QString, method);
    QFETCH(Value, arguments);
    Window w;
    // A recognisable position: together with the size, opacity and close flag below it shows that
    // a refused call left nothing half done.
    w.host.move(5, 6);
    const MethodResponse response = w.call(method, arguments);
    QCOMPARE(response.kind, MethodResponse::Kind::Error);
    QCOMPARE(response.errorCode, QStringLiteral("bad_arguments"));
    QVERIFY(!response.errorMessage.isEmpty());
    // Nothing was applied.
    QCOMPARE(w.host.size(), QSize(400, 300));
    QCOMPARE(w.host.pos(), QPoint(5, 6));
    QCOMPARE(w.host.windowOpacity(), 1.0);
    QCOMPARE(w.value("isPreventClose"), Value(false));
  }

  void unknownMethodIsNotImplemented() {
    Window w;
    QCOMPARE(w.call("setSkipTaskbarTwice").kind, MethodResponse::Kind::NotImplemented);
  }

  void withoutAWindow_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<Value>("arguments");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("ensureInitialized") << "ensureInitialized" << Value() << "success";
    // Close prevention can be switched on before there is a window, unlike the calls that act on
    // one.
    QTest::newRow("setPreventClose") << "setPreventClose" << map({{"isPreventClose", true}}) << "success";
    QTest::newRow("show") << "show" << Value() << "no_window";
    QTest::newRow("getBounds") << "getBounds" << Value() << "no_window";
    QTest::newRow("waitUntilReadyToShow") << "waitUntilReadyToShow" << Value() << "no_window";
    // An unknown name is reported as not implemented even without a window, so the name is looked
    // at before the window is.
    QTest::newRow("unknown") << "fly" << Value() << "not implemented";
  }
  void withoutAWindow() {
    QFETCH(QString, method);
    QFETCH(Value, arguments);
    QFETCH(QString, outcome);
    Window w(false);
    const MethodResponse response = w.call(method, arguments);
    QString got = response.kind == MethodResponse::Kind::Success ? "success"
                  : response.kind == MethodResponse::Kind::Error ? response.errorCode
                                                                 : "not implemented";
    QCOMPARE(got, outcome);
  }

  void registeringTwiceKeepsOnePlugin() {
    Window w;
    PluginRegistrar* registrar = w.engine.registrarForPlugin(kWindowManagerRegistrarName);
    WindowManagerPluginRegisterWithRegistrar(registrar);
    // A null registrar must be tolerated and must add nothing to the count.
    WindowManagerPluginRegisterWithRegistrar(nullptr);
    QCOMPARE(registrar->pluginCount(), size_t(1));
    QVERIFY(w.showAndWait());
    w.settle();
    w.events.clear();
    w.value("minimize");
    w.settle();
    // Two plugins watching the same window would report the event twice, so the count shows that
    // the second registration had no effect.
    QCOMPARE(w.events.count("minimize"), 1);
  }

  void windowOutlivesTheEngine() {
    // Held by pointer so the engine can be destroyed while host and its view live on, the reverse
    // of the order in the other tests.
    auto engine = std::make_unique<Engine>();
    QWidget host;
    new EngineView(*engine, &host);
    WindowManagerPluginRegisterWithRegistrar(engine->registrarForPlugin(kWindowManagerRegistrarName));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    engine.reset();
    // The plugin went with its engine and no longer watches the window.
    host.resize(210, 110);
    host.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    // Getting here is most of the test: the resize and the state change send events that a watcher
    // left on the window would have handled with its engine gone.
    QCOMPARE(host.size(), QSize(210, 110));
  }
};

BRISEN_TEST_MAIN(TestWindowManagerPlugin)
#include "test_window_manager_plugin.moc"
