// The app's side of the multi-window plugin. Against a recording native side for the exact calls
// and for answers a real plugin would not give; against the real native side in the same process
// for windows that are made, called, closed and resized end to end.

#include "bridge_fixture.h"
#include "plugins/casement/casement.h"
#include "plugins/casement/drag_to_resize_edge.h"
#include "plugins/casement/sub_window_drag_to_resize_area.h"
#include "plugins/casement/casement_plugin.h"
#include "context/state_global.h"
#include "window_host.h"
#include "engine_values.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/registrar.h>
#include <uiengine/view.h>

#include <QDeadlineTimer>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using uiengine::makeMap;
using uiengine::MethodCall;
using uiengine::MethodResponse;
using uiengine::Value;

using ControllerAction = std::function<QCoro::Task<void>(WindowControllerMainImpl&)>;

// Needed at global scope for types used as test data: addColumn() and QFETCH pass them through
// QVariant, which knows only declared metatypes.
Q_DECLARE_METATYPE(SubWindowResizeEdge)
Q_DECLARE_METATYPE(ControllerAction)
Q_DECLARE_METATYPE(uiengine::MethodResponse)
Q_DECLARE_METATYPE(std::optional<qreal>)

namespace {

// Makes the 32-bit integer value that the calls use for window ids. The tests also use it for
// other integers, such as colour parts or a wrong type for a name.
Value id(int windowId) { return Value(int32_t(windowId)); }

// The error code of a task that must fail with an error reply.
template <class T> QString platformErrorOf(QCoro::Task<T>&& task) {
  // Waits for the task and folds each outcome into one text: the code of an error reply, "other: "
  // with the message of another standard exception, or "no error". A comparison with the expected
  // code then shows what really happened. PlatformError is caught first so that the general catch
  // cannot take it.
  try {
    await(std::move(task));
  } catch (const uiengine::PlatformError& e) {
    return e.code;
  } catch (const std::exception& e) {
    return QStringLiteral("other: ") + e.what();
  }
  return QStringLiteral("no error");
}

// The plugin's native side as a recorder: every call is kept, the answer comes from the script.
struct RecordingPlugin {
  // Listens on the platform end of both channels, where the real plugin would, and notes the calls
  // of each in a vector of its own.
  explicit RecordingPlugin(uiengine::Engine& engine)
      : control(engine.platformMessenger(), QString::fromLatin1(kCasementWindowControlChannel)),
        interWindow(engine.platformMessenger(), QString::fromLatin1(kCasementInterWindowChannel)) {
    // Builds one handler per channel. The handler holds this and a reference to one of the
    // vectors, so the recorder must stay at its address while it is installed, and the destructor
    // takes the handlers away again.
    const auto record = [this](std::vector<MethodCall>& calls) {
      return [this, &calls](const MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
        // Noted before the answer is worked out, so a call appears in the record even when the
        // reply is an error.
        calls.push_back(call);
        // Without a script each call succeeds with null, which is enough for the calls that return
        // nothing. Queries and startResizing need a script if their answer matters.
        const MethodResponse response = answer ? answer(call) : MethodResponse::success(Value());
        if (response.kind == MethodResponse::Kind::Success) result->success(response.result);
        else if (response.kind == MethodResponse::Kind::Error)
          result->error(response.errorCode, response.errorMessage, response.errorDetails);
        else result->notImplemented();
      };
    };
    control.setMethodCallHandler(record(controlCalls));
    interWindow.setMethodCallHandler(record(interWindowCalls));
  }
  ~RecordingPlugin() {
    // The handlers point into this object and the engine outlives it in RecordedWindow, so they
    // must not stay behind.
    control.setMethodCallHandler({});
    interWindow.setMethodCallHandler({});
  }

  QStringList controlMethods() const {
    QStringList names;
    for (const MethodCall& call : controlCalls) names << call.method;
    return names;
  }

  uiengine::MethodChannel control;
  uiengine::MethodChannel interWindow;
  std::function<MethodResponse(const MethodCall&)> answer;
  std::vector<MethodCall> controlCalls;
  std::vector<MethodCall> interWindowCalls;
};

// A window whose native side is the recorder.
struct RecordedWindow {
  // The recorder is declared after the engine it uses and is therefore destroyed before it. The
  // Casement belongs to the engine and is only referred to here.
  uiengine::Engine engine;
  RecordingPlugin plugin{engine};
  Casement& casement = Casement::forEngine(engine);

  // What the plugin sends this window's app code on the inter-window channel.
  MethodResponse deliver(const QString& method, const Value& arguments) {
    // Goes the opposite way from the recorded calls: invoked at the platform end, handled by the
    // app's Casement. The reply is shared with the callback so that one arriving after the five
    // seconds does no harm.
    auto response = std::make_shared<std::optional<MethodResponse>>();
    plugin.interWindow.invokeMethod(method, arguments, [response](MethodResponse r) { *response = std::move(r); });
    if (!QTest::qWaitFor([&] { return response->has_value(); }, 5000)) return MethodResponse::error("test_timeout");
    return **response;
  }
};

uiengine::Project standInProject() {
  uiengine::Project project = uiengine::Project::forDataFolder("data");
  project.baseDir = qEnvironmentVariable("ENGINE_TEST_APPS");
  project.appLibraryPath = QStringLiteral("libengine_test_app.so");
  return project;
}

// The main window with the real native side; session windows run a stand-in app library, and the
// test plays their app code through their own Casement.
struct Process {
  // Wires up the main window: view into its host first, then the registrant, then the
  // registration. The registrant has to be set before the first createWindow, because it gives new
  // windows their window-manager plugin.
  Process() {
    new uiengine::EngineView(mainEngine, &mainHost);
    mainHost.resize(400, 300);
    plugin->setPluginRegistrant([](uiengine::Engine& engine) { registerWindowManagerPlugin(engine); });
    plugin->registerWithRegistrar(mainEngine.registrarForPlugin(kCasementRegistrarName));
  }
  // The session windows go first, while the main engine and its host still exist.
  ~Process() { plugin.reset(); }

  // Dereferences what engineOf() finds, so the id must be that of a window that is still open.
  Casement& sessionCasement(int windowId) { return Casement::forEngine(*plugin->engineOf(windowId)); }

  uiengine::Engine mainEngine;
  HostWindow mainHost{mainEngine};
  std::unique_ptr<CasementPlugin> plugin = std::make_unique<CasementPlugin>(standInProject());
  Casement& main = Casement::forEngine(mainEngine);
};

// Records what it hears; an action may run inside onWindowEvent.
class Recorder : public MultiWindowListener {
public:
  // Several recorders share one log, which is what makes the order between listeners visible. An
  // entry is the name, then ":" and the event for the general callback, or "." and a short word
  // for a hook.
  Recorder(QString name, QStringList* log) : m_name(std::move(name)), m_log(log) {}
  // Runs inside the general callback, so before the same listener's hook. Tests use it to change
  // the listener list in the middle of a dispatch.
  std::function<void()> onEvent;

  void onWindowEvent(const QString& eventName) override {
    *m_log << m_name + ":" + eventName;
    if (onEvent) onEvent();
  }
  void onWindowClose() override { *m_log << m_name + ".close"; }
  void onWindowFocus() override { *m_log << m_name + ".focus"; }
  void onWindowMaximize() override { *m_log << m_name + ".maximize"; }
  void onWindowResized() override { *m_log << m_name + ".resized"; }
  void onWindowMoved() override { *m_log << m_name + ".moved"; }
  void onWindowLeaveFullScreen() override { *m_log << m_name + ".leaveFullScreen"; }

private:
  QString m_name;
  QStringList* m_log;
};

// Hears the general callback and every hook, each under its own name; an action may run after it
// heard one of them (what: ":" and the event name, or "." and the hook's name).
class EveryHook : public MultiWindowListener {
public:
  EveryHook(QString name, QStringList* log) : m_name(std::move(name)), m_log(log) {}
  // Called after the entry is written, so the log also shows the callback in which the action
  // threw or removed a listener. It gets the text without the listener's name, such as ":focus" or
  // ".onWindowFocus".
  std::function<void(const QString& what)> action;

  void onWindowEvent(const QString& eventName) override { hear(":" + eventName); }
  void onWindowClose() override { hear(".onWindowClose"); }
  void onWindowFocus() override { hear(".onWindowFocus"); }
  void onWindowBlur() override { hear(".onWindowBlur"); }
  void onWindowMaximize() override { hear(".onWindowMaximize"); }
  void onWindowUnmaximize() override { hear(".onWindowUnmaximize"); }
  void onWindowMinimize() override { hear(".onWindowMinimize"); }
  void onWindowRestore() override { hear(".onWindowRestore"); }
  void onWindowResize() override { hear(".onWindowResize"); }
  void onWindowResized() override { hear(".onWindowResized"); }
  void onWindowMove() override { hear(".onWindowMove"); }
  void onWindowMoved() override { hear(".onWindowMoved"); }
  void onWindowEnterFullScreen() override { hear(".onWindowEnterFullScreen"); }
  void onWindowLeaveFullScreen() override { hear(".onWindowLeaveFullScreen"); }

private:
  // The single path for all callbacks: log first, then act. An exception from the action passes
  // through here to the dispatcher.
  void hear(const QString& what) {
    *m_log << m_name + what;
    if (action) action(what);
  }
  QString m_name;
  QStringList* m_log;
};

// The content under a resize frame: filled with its colour, it counts the presses that reach it.
class Content : public QWidget {
public:
  // A solid green makes it possible to tell in a grabbed image whether a pixel belongs to the
  // content or to a coloured band.
  Content() {
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::green);
    setPalette(palette);
    setAutoFillBackground(true);
  }
  QList<QPoint> presses;

protected:
  // The base class is not called, as it would ignore the press and let it travel on to the parent;
  // here the press ends with the content.
  void mousePressEvent(QMouseEvent* event) override { presses << event->position().toPoint(); }
};

// Where the pointer went: "content", or the edge a resize was started from.
QString receiverOf(const RecordedWindow& w, const Content& content, qsizetype pressesBefore) {
  // The content is asked first, then the first recorded startResizing names the edge. "nobody"
  // also stands for "not yet", since the call arrives later than the press; callers therefore
  // poll.
  if (content.presses.size() > pressesBefore) return QStringLiteral("content");
  for (const MethodCall& call : w.plugin.controlCalls)
    if (call.method == QLatin1String("startResizing")) return call.arguments.find("resizeEdge")->toString();
  return QStringLiteral("nobody");
}

// Turns the short names used in test rows into edge lists. A name it does not know gives an empty
// list, which means a frame without bands.
QList<SubWindowResizeEdge> edgesOf(const QString& which) {
  using E = SubWindowResizeEdge;
  if (which == QLatin1String("all")) return {E::topLeft, E::top, E::topRight, E::left, E::right, E::bottomLeft, E::bottom, E::bottomRight};
  if (which == QLatin1String("top three")) return {E::topLeft, E::top, E::topRight};
  return {};
}

// The envelope of an inter-window message: the sender's id outside, the event's own arguments
// nested inside. The sender 3 is arbitrary, as the listeners are not told of it.
Value eventCall(const QString& name) {
  return map({{"fromWindowId", id(3)}, {"arguments", map({{"eventName", name}})}});
}

// An infinite extent means that the band takes whatever height its place offers, as opposed to a
// fixed number of pixels.
constexpr qreal kSpan = std::numeric_limits<qreal>::infinity();

} // namespace

// Tests with a RecordedWindow check the exact calls and the handling of scripted answers; tests
// with a Process run the real plugin and its windows. A few layout and cursor tests need neither
// and make do with a bare engine or none at all.
class TestCasement : public QObject {
  Q_OBJECT
private slots:
  // ---- window-control calls, as the native side receives them

  void controlCalls_data() {
    QTest::addColumn<ControllerAction>("action");
    QTest::addColumn<QString>("method");
    QTest::addColumn<Value>("arguments");
    // Covers the methods without arguments through a pointer to member. They send the bare window
    // id as their argument, not a map, and the row's name doubles as the expected method name.
    const auto bare = [](const char* name, QCoro::Task<void> (WindowControllerMainImpl::*call)()) {
      QTest::newRow(name) << ControllerAction([call](WindowControllerMainImpl& c) { return (c.*call)(); }) << name << id(7);
    };
    bare("show", &WindowControllerMainImpl::show);
    bare("hide", &WindowControllerMainImpl::hide);
    bare("close", &WindowControllerMainImpl::close);
    bare("focus", &WindowControllerMainImpl::focus);
    bare("center", &WindowControllerMainImpl::center);
    bare("minimize", &WindowControllerMainImpl::minimize);
    bare("maximize", &WindowControllerMainImpl::maximize);
    bare("unmaximize", &WindowControllerMainImpl::unmaximize);
    bare("startDragging", &WindowControllerMainImpl::startDragging);
    // The corners (10, 20) and (310.5, 220) give a width of 300.5 and a height of 200. The
    // position is sent as "left" and "top" here, while getFrame reads "x" and "y" back, so the two
    // maps must not be unified.
    QTest::newRow("setFrame: width and height from the corners")
        << ControllerAction([](WindowControllerMainImpl& c) { return c.setFrame(QRectF(QPointF(10, 20), QPointF(310.5, 220))); })
        << "setFrame" << map({{"windowId", id(7)}, {"left", 10.0}, {"top", 20.0}, {"width", 300.5}, {"height", 200.0}});
    QTest::newRow("setTitle") << ControllerAction([](WindowControllerMainImpl& c) { return c.setTitle("Peer 1"); })
                              << "setTitle" << map({{"windowId", id(7)}, {"title", "Peer 1"}});
    QTest::newRow("setFullscreen") << ControllerAction([](WindowControllerMainImpl& c) { return c.setFullscreen(true); })
                                   << "setFullscreen" << map({{"windowId", id(7)}, {"fullscreen", true}});
    QTest::newRow("setPreventClose") << ControllerAction([](WindowControllerMainImpl& c) { return c.setPreventClose(true); })
                                     << "setPreventClose" << map({{"setPreventClose", true}, {"windowId", id(7)}});
    QTest::newRow("showTitleBar") << ControllerAction([](WindowControllerMainImpl& c) { return c.showTitleBar(false); })
                                  << "showTitleBar" << map({{"windowId", id(7)}, {"show", false}});
    // A colour travels as four separate integers from 0 to 255. Opaque black has an alpha of 255,
    // so the row would notice a lost or swapped alpha.
    QTest::newRow("setInitBackgroundColor")
        << ControllerAction([](WindowControllerMainImpl& c) { return c.setInitBackgroundColor(QColor(0, 0, 0)); })
        << "setInitBackgroundColor" << map({{"windowId", id(7)}, {"a", id(255)}, {"r", id(0)}, {"g", id(0)}, {"b", id(0)}});
  }
  void controlCalls() {
    QFETCH(ControllerAction, action);
    QFETCH(QString, method);
    QFETCH(Value, arguments);
    RecordedWindow w;
    // A temporary controller: the call must not need it once sent.
    await(action(*std::make_unique<WindowControllerMainImpl>(w.casement.controller(7))));
    // Exactly one call: an action must not add queries or repeat itself.
    QCOMPARE(w.plugin.controlCalls.size(), size_t(1));
    QCOMPARE(w.plugin.controlCalls[0].method, method);
    QCOMPARE(w.plugin.controlCalls[0].arguments, arguments);
  }

  void startResizingSendsTheEdgeAndItsSides_data() {
    QTest::addColumn<SubWindowResizeEdge>("edge");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("top");
    QTest::addColumn<bool>("bottom");
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("left");
    using E = SubWindowResizeEdge;
    // The columns after the name are top, bottom, right and left, in the order of the map sent. A
    // corner sets two of them, a side sets one.
    QTest::newRow("topLeft") << E::topLeft << "topLeft" << true << false << false << true;
    QTest::newRow("top") << E::top << "top" << true << false << false << false;
    QTest::newRow("topRight") << E::topRight << "topRight" << true << false << true << false;
    QTest::newRow("left") << E::left << "left" << false << false << false << true;
    QTest::newRow("right") << E::right << "right" << false << false << true << false;
    QTest::newRow("bottomLeft") << E::bottomLeft << "bottomLeft" << false << true << false << true;
    QTest::newRow("bottom") << E::bottom << "bottom" << false << true << false << false;
    QTest::newRow("bottomRight") << E::bottomRight << "bottomRight" << false << true << true << false;
  }
  void startResizingSendsTheEdgeAndItsSides() {
    QFETCH(SubWindowResizeEdge, edge);
    QFETCH(QString, name);
    QFETCH(bool, top);
    QFETCH(bool, bottom);
    QFETCH(bool, right);
    QFETCH(bool, left);
    RecordedWindow w;
    // startResizing hands back the plugin's bool, so the default null answer of the recorder would
    // not do here.
    w.plugin.answer = [](const MethodCall&) { return MethodResponse::success(Value(true)); };
    QCOMPARE(await(w.casement.controller(2).startResizing(edge)), true);
    QCOMPARE(w.plugin.controlCalls.at(0).method, QStringLiteral("startResizing"));
    QCOMPARE(w.plugin.controlCalls.at(0).arguments, map({{"windowId", id(2)}, {"resizeEdge", name}, {"top", top},
                                                         {"bottom", bottom}, {"right", right}, {"left", left}}));
    // The text form carries the enum's name in front, such as "SubWindowResizeEdge.top", while the
    // channel gets the short name alone.
    QCOMPARE(subWindowResizeEdgeText(edge), "SubWindowResizeEdge." + name);
  }

  void queriesNeverGiveNull_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<Value>("answer");
    QTest::addColumn<bool>("expected");
    for (const char* method : {"isMaximized", "isMinimized", "isHidden"}) {
      // A plugin may answer a query with null; the caller gets false then, so code that branches
      // on the result needs no third case.
      QTest::addRow("%s: null", method) << method << Value() << false;
      QTest::addRow("%s: true", method) << method << Value(true) << true;
      QTest::addRow("%s: false", method) << method << Value(false) << false;
    }
  }
  void queriesNeverGiveNull() {
    QFETCH(QString, method);
    QFETCH(Value, answer);
    QFETCH(bool, expected);
    RecordedWindow w;
    w.plugin.answer = [answer](const MethodCall&) { return MethodResponse::success(answer); };
    WindowControllerMainImpl c = w.casement.controller(4);
    // Picks the member by the row's method name; anything that is not one of the first two falls
    // to isHidden, so a new query in the rows needs a new branch here.
    const bool value = method == "isMaximized" ? await(c.isMaximized())
                       : method == "isMinimized" ? await(c.isMinimized())
                                                 : await(c.isHidden());
    QCOMPARE(value, expected);
    QCOMPARE(w.plugin.controlCalls.at(0).method, method);
    // The queries send the bare id, unlike getFrame, which wraps it in a map.
    QCOMPARE(w.plugin.controlCalls.at(0).arguments, id(4));
  }

  void getFrame_data() {
    QTest::addColumn<Value>("answer");
    QTest::addColumn<QRectF>("expected"); // null: an error
    QTest::newRow("real numbers") << map({{"x", 10.0}, {"y", 20.0}, {"width", 300.0}, {"height", 200.0}})
                                  << QRectF(QPointF(10, 20), QPointF(310, 220));
    // The corner is worked out from the size: -5.5 + 100 = 94.5 and 0.25 + 50.5 = 50.75. Negative
    // positions are normal on a desktop with a screen to the left.
    QTest::newRow("fractions") << map({{"x", -5.5}, {"y", 0.25}, {"width", 100.0}, {"height", 50.5}})
                               << QRectF(QPointF(-5.5, 0.25), QPointF(94.5, 50.75));
    // Integers are taken as numbers too: x 1 with width 3 ends at 4, y 2 with height 4 ends at 6.
    QTest::newRow("integers") << map({{"x", id(1)}, {"y", id(2)}, {"width", id(3)}, {"height", id(4)}})
                              << QRectF(QPointF(1, 2), QPointF(4, 6));
    QTest::newRow("no height") << map({{"x", 1.0}, {"y", 2.0}, {"width", 3.0}}) << QRectF();
    // From here the rows have a wrong shape: a text is not converted to a number, and a list is
    // not read by position.
    QTest::newRow("a text for x") << map({{"x", "1"}, {"y", 2.0}, {"width", 3.0}, {"height", 4.0}}) << QRectF();
    QTest::newRow("a list") << Value(uiengine::ValueList{1.0, 2.0, 3.0, 4.0}) << QRectF();
    QTest::newRow("null") << Value() << QRectF();
  }
  void getFrame() {
    QFETCH(Value, answer);
    QFETCH(QRectF, expected);
    RecordedWindow w;
    w.plugin.answer = [answer](const MethodCall&) { return MethodResponse::success(answer); };
    // Stays empty if getFrame throws. Only CasementError is expected for a bad shape; another
    // exception would leave the test as a failure.
    std::optional<QRectF> frame;
    try {
      frame = await(w.casement.controller(5).getFrame());
    } catch (const CasementError&) {
    }
    QCOMPARE(w.plugin.controlCalls.at(0).arguments, map({{"windowId", id(5)}}));
    // A null rectangle in the row stands for "must fail", which works because none of the good
    // rows has a frame without a size.
    if (expected.isNull()) {
      QVERIFY2(!frame, "a frame of another shape must fail");
    } else {
      QVERIFY(frame);
      QCOMPARE(*frame, expected);
      QCOMPARE(frame->right(), expected.right());
    }
  }

  void controlErrorsReachTheCallerUnchanged() {
    RecordedWindow w;
    w.plugin.answer = [](const MethodCall&) { return MethodResponse::error("no_window", "no window with id 9"); };
    QCOMPARE(platformErrorOf(w.casement.controller(9).setTitle("x")), QStringLiteral("no_window"));
    // A query turns null into false but must not do the same with an error: a missing window would
    // otherwise look like one that is merely not maximised.
    QCOMPARE(platformErrorOf(w.casement.controller(9).isMaximized()), QStringLiteral("no_window"));
  }

  // ---- the facade

  void getAllSubWindowIds_data() {
    QTest::addColumn<MethodResponse>("answer");
    QTest::addColumn<QList<int>>("expected");
    // Where a row has a text here, the call failed and the facade has logged it. The caller still
    // gets an empty list and no exception, so this log line is the visible sign of the failure.
    QTest::addColumn<QString>("logged"); // the debug line, if any
    // Builds a successful answer from plain ids, as an untyped list of 32-bit integers. The rows
    // below add the other forms a list may take.
    const auto list = [](std::initializer_list<int> ids) {
      uiengine::ValueList values;
      for (int i : ids) values.emplace_back(int32_t(i));
      return MethodResponse::success(Value(values));
    };
    // The plugin lists the main window as well, under id 0. The facade drops it wherever it stands
    // and keeps the order of the rest.
    QTest::newRow("main removed") << list({0, 3, 5}) << QList<int>{3, 5} << "";
    QTest::newRow("order kept") << list({5, 0, 2}) << QList<int>{5, 2} << "";
    QTest::newRow("none") << list({}) << QList<int>{} << "";
    QTest::newRow("null") << MethodResponse::success(Value()) << QList<int>{} << "";
    // Integers may arrive in 64 bits, and the next row has a typed 32-bit array instead of a list
    // of values; both must read the same as a plain list.
    QTest::newRow("64-bit integers") << MethodResponse::success(Value(uiengine::ValueList{int64_t(0), int64_t(8)}))
                                     << QList<int>{8} << "";
    QTest::newRow("typed list") << MethodResponse::success(Value(std::vector<int32_t>{0, 4, 6})) << QList<int>{4, 6} << "";
    QTest::newRow("failed call") << MethodResponse::error("boom", "it broke") << QList<int>{}
                                 << "Unreachable, plugin exception, func getAllSubWindowIds(), "
                                    "PlatformException(boom, it broke, null)";
    // The logged text follows the wording of the exception's own text form and includes the
    // channel's name, so renaming the channel breaks this row.
    QTest::newRow("not implemented") << MethodResponse::notImplemented() << QList<int>{}
                                     << "Unreachable, plugin exception, func getAllSubWindowIds(), MissingPluginException(No "
                                        "implementation found for method getAllSubWindowIds on channel "
                                        "org.tavrisol.casement/window_control)";
    QTest::newRow("not a list") << MethodResponse::success(Value("1,2")) << QList<int>{}
                                << "Unreachable, plugin exception, func getAllSubWindowIds(), type 'String' is not a "
                                   "subtype of type 'List'";
  }
  void getAllSubWindowIds() {
    QFETCH(MethodResponse, answer);
    QFETCH(QList<int>, expected);
    QFETCH(QString, logged);
    RecordedWindow w;
    w.plugin.answer = [answer](const MethodCall&) { return answer; };
    // Has to be announced before the call. Qt Test also fails the test if the announced message
    // never comes, so the line checks the logging and does not merely silence it.
    if (!logged.isEmpty()) QTest::ignoreMessage(QtDebugMsg, qPrintable(logged));
    const std::vector<int> ids = await(w.casement.getAllSubWindowIds());
    QCOMPARE(QList<int>(ids.begin(), ids.end()), expected);
    QCOMPARE(w.plugin.controlCalls.at(0).method, QStringLiteral("getAllSubWindowIds"));
    // The request carries no arguments at all, neither an empty map nor the caller's id.
    QVERIFY(w.plugin.controlCalls.at(0).arguments.isNull());
  }

  void createWindow_data() {
    QTest::addColumn<MethodResponse>("answer");
    QTest::addColumn<int>("windowId"); // -1: fails
    QTest::newRow("an id") << MethodResponse::success(id(4)) << 4;
    QTest::newRow("a 64-bit id") << MethodResponse::success(Value(int64_t(6))) << 6;
    // A success without an id is a failure for the caller, since there is no window a controller
    // could stand for.
    QTest::newRow("null") << MethodResponse::success(Value()) << -1;
    QTest::newRow("an error") << MethodResponse::error("create_failed", "no library") << -1;
  }
  void createWindow() {
    QFETCH(MethodResponse, answer);
    QFETCH(int, windowId);
    RecordedWindow w;
    w.plugin.answer = [answer](const MethodCall&) { return answer; };
    std::optional<WindowControllerMainImpl> controller;
    try {
      controller = await(w.casement.createWindow("{\"type\":1,\"id\":\"123\"}"));
    } catch (const CasementError&) {
      // Two kinds of failure are told apart: CasementError for an answer that makes no sense,
      // PlatformError for an error the plugin itself reported.
      QVERIFY(answer.kind == MethodResponse::Kind::Success); // a null answer
    } catch (const uiengine::PlatformError& e) {
      QCOMPARE(e.code, answer.errorCode); // unchanged
    }
    QCOMPARE(w.plugin.controlCalls.at(0).method, QStringLiteral("createWindow"));
    // The text is passed on as it is. The facade neither parses nor rewrites it; the new window
    // gets it among its entry arguments.
    QCOMPARE(w.plugin.controlCalls.at(0).arguments, Value("{\"type\":1,\"id\":\"123\"}"));
    if (windowId < 0) {
      QVERIFY(!controller);
    } else {
      QVERIFY(controller);
      QCOMPARE(controller->windowId(), windowId);
      // Controllers compare by what they stand for: one made from the bare id equals the one
      // createWindow gave.
      QVERIFY(*controller == WindowController::fromWindowId(w.engine, windowId));
    }
  }

  void invokeMethodAlwaysSendsArguments_data() {
    QTest::addColumn<bool>("given");
    QTest::addColumn<Value>("arguments");
    QTest::newRow("none given") << false << Value();
    QTest::newRow("a text") << true << Value("123");
    QTest::newRow("a map") << true << map({{"id", id(2)}});
    QTest::newRow("null given") << true << Value();
  }
  void invokeMethodAlwaysSendsArguments() {
    QFETCH(bool, given);
    QFETCH(Value, arguments);
    RecordedWindow w;
    w.plugin.answer = [](const MethodCall&) { return MethodResponse::success(Value("answered")); };
    // Two ways to call it, with the third argument left out or given. Both have to produce the
    // same envelope.
    const Value answer = given ? await(w.casement.invokeMethod(2, "active_session", arguments))
                               : await(w.casement.invokeMethod(2, "active_session"));
    QCOMPARE(answer, Value("answered"));
    QCOMPARE(w.plugin.interWindowCalls.size(), size_t(1));
    const MethodCall& sent = w.plugin.interWindowCalls[0];
    QCOMPARE(sent.method, QStringLiteral("active_session"));
    QCOMPARE(sent.arguments, map({{"targetWindowId", id(2)}, {"arguments", arguments}}));
    // A null value and a missing key are different things on the channel. find() returns a
    // pointer, so this holds only if the key itself was sent.
    QVERIFY(sent.arguments.find("arguments")); // present even when null
  }

  void forEngineIsOnePerWindow() {
    uiengine::Engine first;
    uiengine::Engine second;
    Casement& a = Casement::forEngine(first);
    // Compared by address: asking again for the same engine gives the same object, so handlers and
    // listeners set through one reference are seen through the other.
    QCOMPARE(&Casement::forEngine(first), &a);
    QVERIFY(&Casement::forEngine(second) != &a);
    QCOMPARE(&a.engine(), &first);
    // A QPointer turns null when its object is deleted, so it can be asked after the engine's
    // scope has ended without touching freed memory.
    QPointer<Casement> gone;
    {
      uiengine::Engine third;
      gone = &Casement::forEngine(third);
    }
    QVERIFY(!gone); // it ends with its window
  }

  // ---- the incoming side

  void anIncomingCallReachesTheHandlerWithTheSender() {
    RecordedWindow w;
    std::optional<MethodCall> seen;
    // Starts at -1 because 0 is a real sender, the main window; a handler that never ran would
    // otherwise pass the check.
    int sender = -1;
    w.casement.setMethodHandler([&](MethodCall call, int fromWindowId) -> QCoro::Task<Value> {
      seen = call;
      sender = fromWindowId;
      co_return Value(true);
    });
    const MethodResponse answer = w.deliver("active_session", map({{"fromWindowId", id(0)}, {"arguments", "123"}}));
    QCOMPARE(answer.kind, MethodResponse::Kind::Success);
    QCOMPARE(answer.result, Value(true));
    QVERIFY(seen);
    QCOMPARE(seen->method, QStringLiteral("active_session"));
    // The handler sees the inner arguments alone. The envelope with the sender's id is taken apart
    // before, and the id comes as a separate parameter.
    QCOMPARE(seen->arguments, Value("123"));
    QCOMPARE(sender, 0);
  }

  void incomingCallsThatCannotBeAnswered_data() {
    QTest::addColumn<bool>("withHandler");
    QTest::addColumn<Value>("arguments");
    QTest::addColumn<int>("kind"); // MethodResponse::Kind
    QTest::addColumn<QString>("code");
    // Without a handler the call is answered as not implemented, which the sender can tell from a
    // handler that failed.
    QTest::newRow("no handler") << false << map({{"fromWindowId", id(0)}, {"arguments", "1"}})
                                << int(MethodResponse::Kind::NotImplemented) << "";
    // The handler is set in this row, so the error comes from the check of the envelope: an id
    // given as text is refused and not converted.
    QTest::newRow("sender is a text") << true << map({{"fromWindowId", "0"}, {"arguments", "1"}})
                                      << int(MethodResponse::Kind::Error) << "bad_arguments";
    QTest::newRow("no sender") << true << map({{"arguments", "1"}}) << int(MethodResponse::Kind::Error) << "bad_arguments";
    QTest::newRow("handler fails") << true << map({{"fromWindowId", id(0)}, {"arguments", "fail"}})
                                   << int(MethodResponse::Kind::Error) << "handler_failed";
    // A PlatformError thrown by the handler keeps its own code, while other exceptions become
    // "handler_failed". A handler can therefore choose the code its caller sees.
    QTest::newRow("handler's platform error") << true << map({{"fromWindowId", id(0)}, {"arguments", "platform"}})
                                              << int(MethodResponse::Kind::Error) << "inner_code";
  }
  void incomingCallsThatCannotBeAnswered() {
    QFETCH(bool, withHandler);
    QFETCH(Value, arguments);
    QFETCH(int, kind);
    QFETCH(QString, code);
    RecordedWindow w;
    if (withHandler)
      w.casement.setMethodHandler([](MethodCall call, int) -> QCoro::Task<Value> {
        // The lambda is a coroutine because of its co_return, so these exceptions are stored in
        // the task and come out where the facade awaits it.
        if (call.arguments == Value("fail")) throw std::runtime_error("no such tab");
        if (call.arguments == Value("platform")) throw uiengine::PlatformError("inner_code", "inner", Value());
        co_return Value();
      });
    const MethodResponse answer = w.deliver("active_session", arguments);
    QCOMPARE(int(answer.kind), kind);
    QCOMPARE(answer.errorCode, code);
  }

  void eventsReachListenersInOrder() {
    RecordedWindow w;
    QStringList log;
    Recorder a("a", &log), b("b", &log);
    w.casement.addListener(&a);
    w.casement.addListener(&b);
    // Registration is a list and not a set: the order is now a, b, a, and a hears each event
    // twice.
    w.casement.addListener(&a); // twice: hears twice
    QCOMPARE(w.deliver("onEvent", eventCall("maximize")).kind, MethodResponse::Kind::Success);
    QCOMPARE(log, (QStringList{"a:maximize", "a.maximize", "b:maximize", "b.maximize", "a:maximize", "a.maximize"}));
    log.clear();
    w.casement.removeListener(&a);
    w.deliver("onEvent", eventCall("resized"));
    w.deliver("onEvent", eventCall("docked")); // no hook: the general callback only
    // removeListener took away one entry of a, the first. With a, b, a before, b and a are left,
    // so b now hears the events ahead of a.
    QCOMPARE(log, (QStringList{"b:resized", "b.resized", "a:resized", "a.resized", "b:docked", "a:docked"}));
  }

  void aListenerRemovedDuringAnEventEndsThatDispatch() {
    RecordedWindow w;
    QStringList log;
    Recorder a("a", &log), b("b", &log), c("c", &log);
    for (Recorder* r : {&a, &b, &c}) w.casement.addListener(r);
    // Removes b while a is still in its general callback. a still gets its own hook, as it has not
    // left itself.
    a.onEvent = [&] { w.casement.removeListener(&b); };
    w.deliver("onEvent", eventCall("focus"));
    // c is still registered but hears nothing: the dispatch stops when it comes to b, who is gone,
    // instead of skipping to the next one. The next event goes to a and c as normal.
    QCOMPARE(log, (QStringList{"a:focus", "a.focus"}));
    log.clear();
    w.deliver("onEvent", eventCall("moved"));
    QCOMPARE(log, (QStringList{"a:moved", "a.moved", "c:moved", "c.moved"}));
  }

  void anEventWithoutANameIsRefused() {
    RecordedWindow w;
    QStringList log;
    Recorder a("a", &log);
    w.casement.addListener(&a);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("window event without a name"));
    // The name is an integer here. The message is refused before the first listener is called, and
    // the sender is told so.
    const MethodResponse answer = w.deliver("onEvent", map({{"fromWindowId", id(3)}, {"arguments", map({{"eventName", id(1)}})}}));
    QCOMPARE(answer.errorCode, QStringLiteral("bad_arguments"));
    QVERIFY(log.isEmpty());
  }

  void everyEventReachesItsHookInEveryListener_data() {
    QTest::addColumn<QString>("eventName");
    QTest::addColumn<QString>("hook"); // empty: the general callback only
    // The full list of event names that have a hook. Someone who adds a hook has to extend this
    // table and EveryHook together, or the row fails for lack of a log entry.
    const std::pair<const char*, const char*> hooks[] = {
        {"close", "onWindowClose"},           {"focus", "onWindowFocus"},
        {"blur", "onWindowBlur"},             {"maximize", "onWindowMaximize"},
        {"unmaximize", "onWindowUnmaximize"}, {"minimize", "onWindowMinimize"},
        {"restore", "onWindowRestore"},       {"resize", "onWindowResize"},
        {"resized", "onWindowResized"},       {"move", "onWindowMove"},
        {"moved", "onWindowMoved"},           {"enter-full-screen", "onWindowEnterFullScreen"},
        {"leave-full-screen", "onWindowLeaveFullScreen"},
    };
    for (const auto& [name, hook] : hooks) QTest::newRow(name) << name << hook;
    QTest::newRow("unknown: docked") << "docked" << "";
    QTest::newRow("unknown: empty") << "" << "";
    // Names are compared exactly, with case and blanks, and without a match just the general
    // callback runs. An unknown event is no error, so a newer plugin may send names that this side
    // does not know.
    QTest::newRow("names are exact: Focus") << "Focus" << "";
    QTest::newRow("names are exact: focus ") << "focus " << "";
    QTest::newRow("a hook's name is no event name") << "onWindowFocus" << "";
    QTest::newRow("unknown: full-screen") << "full-screen" << "";
  }
  void everyEventReachesItsHookInEveryListener() {
    QFETCH(QString, eventName);
    QFETCH(QString, hook);
    RecordedWindow w;
    QStringList log;
    EveryHook a("a", &log), b("b", &log), c("c", &log);
    for (EveryHook* listener : {&a, &b, &c}) w.casement.addListener(listener);
    const MethodResponse answer = w.deliver("onEvent", eventCall(eventName));
    QCOMPARE(answer.kind, MethodResponse::Kind::Success);
    QVERIFY(answer.result.isNull()); // answered with nothing
    QStringList expected;
    // Builds the expected log listener by listener: general callback, then hook, before the next
    // listener's turn. Calling all general callbacks first would produce another order and fail.
    for (const char* name : {"a", "b", "c"}) {
      expected << QString::fromLatin1(name) + ":" + eventName;
      if (!hook.isEmpty()) expected << QString::fromLatin1(name) + "." + hook;
    }
    QCOMPARE(log, expected);
    // The listeners were declared after w and are destroyed before it, so they sign off while the
    // Casement is still there.
    for (EveryHook* listener : {&a, &b, &c}) w.casement.removeListener(listener);
  }

  void listenersThatComeAndGoDuringAnEvent_data() {
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("moment"); // ":" the general callback, "." the hook
    QTest::addColumn<QString>("change"); // remove, add, or readd (remove and add again)
    QTest::addColumn<QString>("target");
    // The two lists name who hears the event during which the change is made, and who hears the
    // one after it. Their order counts.
    QTest::addColumn<QStringList>("first");  // who hears the event that made the change
    QTest::addColumn<QStringList>("second"); // who hears the next one
    // b is gone when its turn comes, and the dispatch ends there, so c misses this event as well.
    // From the next event on c is served again.
    QTest::newRow("a removes b in its general callback") << "a" << ":" << "remove" << "b" << QStringList{"a"} << QStringList{"a", "c"};
    QTest::newRow("a removes b in its hook") << "a" << "." << "remove" << "b" << QStringList{"a"} << QStringList{"a", "c"};
    // b still has its turn, since the dispatch ends at the place of the missing listener and not
    // at the moment of the removal.
    QTest::newRow("a removes c") << "a" << "." << "remove" << "c" << QStringList{"a", "b"} << QStringList{"a", "b"};
    QTest::newRow("c removes a, who heard already") << "c" << "." << "remove" << "a" << QStringList{"a", "b", "c"}
                                                    << QStringList{"b", "c"};
    // Removing oneself in the hook costs the others nothing: a's turn is over by then, and its
    // place is not visited again.
    QTest::newRow("a removes itself in its hook") << "a" << "." << "remove" << "a" << QStringList{"a", "b", "c"}
                                                  << QStringList{"b", "c"};
    // The dispatch runs over the listeners registered when the event came in, so one added
    // meanwhile waits for the next event.
    QTest::newRow("a adds d: only the next event") << "a" << "." << "add" << "d" << QStringList{"a", "b", "c"}
                                                   << QStringList{"a", "b", "c", "d"};
    // b is registered again by the time its turn comes, so it hears the running event at its old
    // place. For the next one it stands at the end: a, c, b.
    QTest::newRow("a removes and adds b again") << "a" << "." << "readd" << "b" << QStringList{"a", "b", "c"}
                                                << QStringList{"a", "c", "b"};
  }
  void listenersThatComeAndGoDuringAnEvent() {
    QFETCH(QString, actor);
    QFETCH(QString, moment);
    QFETCH(QString, change);
    QFETCH(QString, target);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    RecordedWindow w;
    QStringList log;
    std::map<QString, std::unique_ptr<EveryHook>> listeners;
    for (const char* name : {"a", "b", "c", "d"}) listeners[name] = std::make_unique<EveryHook>(name, &log);
    for (const char* name : {"a", "b", "c"}) w.casement.addListener(listeners[name].get());
    // The actor hears two events with two callbacks each; without this flag the change would be
    // made again during the second event and spoil its expected list.
    bool changed = false;
    listeners[actor]->action = [&](const QString& what) {
      if (changed || !what.startsWith(moment)) return;
      changed = true; // once
      MultiWindowListener* other = listeners[target].get();
      // Two conditions cover three cases: "remove" runs the first line, "add" the second, and
      // "readd" both in this order.
      if (change != "add") w.casement.removeListener(other);
      if (change != "remove") w.casement.addListener(other);
    };
    // Each one that hears an event hears its general callback, then its hook.
    const auto heardBy = [](const QStringList& names, const QString& eventName, const QString& hook) {
      // A name in a row's list means two log entries. A listener that got its general callback but
      // not its hook would therefore fail the comparison.
      QStringList entries;
      for (const QString& name : names) entries << name + ":" + eventName << name + "." + hook;
      return entries;
    };
    QCOMPARE(w.deliver("onEvent", eventCall("blur")).kind, MethodResponse::Kind::Success);
    QCOMPARE(log, heardBy(first, "blur", "onWindowBlur"));
    log.clear();
    QCOMPARE(w.deliver("onEvent", eventCall("restore")).kind, MethodResponse::Kind::Success);
    QCOMPARE(log, heardBy(second, "restore", "onWindowRestore"));
    // Removes d in all rows, even where it was never added, so taking away an unknown listener has
    // to be harmless.
    for (auto& [name, listener] : listeners) w.casement.removeListener(listener.get());
  }

  void aListenerThatLeavesInItsGeneralCallbackMissesItsHook() {
    // Leaving is how a listener says it is going: nothing more is called on it.
    RecordedWindow w;
    QStringList log;
    EveryHook a("a", &log), b("b", &log);
    w.casement.addListener(&a);
    w.casement.addListener(&b);
    a.action = [&](const QString&) { w.casement.removeListener(&a); };
    w.deliver("onEvent", eventCall("minimize"));
    // a has its general callback and nothing after it, yet b is still served. Leaving during one's
    // own turn ends that turn, not the dispatch.
    QCOMPARE(log, (QStringList{"a:minimize", "b:minimize", "b.onWindowMinimize"}));
    w.casement.removeListener(&b);
  }

  void aListenerThatFailsEndsTheDispatch_data() {
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("standard"); // a std::exception, or anything else thrown
    QTest::addColumn<QStringList>("expected");
    // Thrown in the general callback, the exception also costs b its own hook, so the log ends at
    // "b:focus". In the other rows b has logged its hook before it throws.
    QTest::newRow("in the general callback") << ":" << true << QStringList{"a:focus", "a.onWindowFocus", "b:focus"};
    QTest::newRow("in the hook") << "." << true
                                 << QStringList{"a:focus", "a.onWindowFocus", "b:focus", "b.onWindowFocus"};
    QTest::newRow("not a std::exception") << "." << false
                                          << QStringList{"a:focus", "a.onWindowFocus", "b:focus", "b.onWindowFocus"};
  }
  void aListenerThatFailsEndsTheDispatch() {
    QFETCH(QString, moment);
    QFETCH(bool, standard);
    QFETCH(QStringList, expected);
    RecordedWindow w;
    QStringList log;
    EveryHook a("a", &log), b("b", &log), c("c", &log);
    for (EveryHook* listener : {&a, &b, &c}) w.casement.addListener(listener);
    bool fail = true;
    // The action throws after the entry is written, which is why b appears in the expected logs
    // with the callback that failed.
    b.action = [&](const QString& what) {
      if (!fail || !what.startsWith(moment)) return;
      if (standard) throw std::runtime_error("the tab bar is gone");
      throw 42;
    };
    // The failure is logged as a warning that names the event. The pattern is tied to the start of
    // the message and leaves the rest open.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^window event focus failed in a listener"));
    const MethodResponse answer = w.deliver("onEvent", eventCall("focus"));
    // The sender is not told of the failure: the event was delivered, and what a listener does
    // with it is this window's own affair.
    QCOMPARE(answer.kind, MethodResponse::Kind::Success);
    QVERIFY(answer.result.isNull());
    QCOMPARE(log, expected); // c missed it
    // The window goes on: the next event reaches everybody.
    fail = false;
    log.clear();
    w.deliver("onEvent", eventCall("blur"));
    QCOMPARE(log, (QStringList{"a:blur", "a.onWindowBlur", "b:blur", "b.onWindowBlur", "c:blur", "c.onWindowBlur"}));
    for (EveryHook* listener : {&a, &b, &c}) w.casement.removeListener(listener);
  }

  void eventsNeedNoMethodHandlerAndLeaveItAlone() {
    RecordedWindow w;
    QStringList log;
    EveryHook a("a", &log);
    w.casement.addListener(&a);
    // Events take another route than ordinary calls: without a handler an ordinary call is
    // answered as not implemented, an event with success.
    QVERIFY(!w.casement.hasMethodHandler());
    QCOMPARE(w.deliver("onEvent", eventCall("close")).kind, MethodResponse::Kind::Success);
    QCOMPARE(log, (QStringList{"a:close", "a.onWindowClose"}));
    int handled = 0;
    w.casement.setMethodHandler([&handled](MethodCall, int) -> QCoro::Task<Value> {
      ++handled;
      co_return Value();
    });
    w.deliver("onEvent", eventCall("close"));
    QCOMPARE(handled, 0); // events are the listeners', never the handler's
    w.casement.removeListener(&a);
  }

  void aLaterHandlerReplacesTheEarlierOne() {
    RecordedWindow w;
    w.casement.setMethodHandler([](MethodCall, int) -> QCoro::Task<Value> { co_return Value("first"); });
    std::optional<MethodCall> seen;
    int sender = -1;
    w.casement.setMethodHandler([&](MethodCall call, int from) -> QCoro::Task<Value> {
      seen = call;
      sender = from;
      co_return Value("second");
    });
    const MethodResponse answer = w.deliver("active_session", map({{"fromWindowId", id(4)}, {"arguments", map({{"id", "123"}})}}));
    // The second handler alone answers. There is one handler per window, so setting one takes the
    // place of the one before; listeners, by contrast, add up.
    QCOMPARE(answer.result, Value("second"));
    QVERIFY(seen);
    QCOMPARE(seen->method, QStringLiteral("active_session"));
    QCOMPARE(seen->arguments, map({{"id", "123"}}));
    QCOMPARE(sender, 4);
  }

  // ---- against the real native side

  void createdWindowsRunTheEntryAndCanBeListedAndClosed() {
    Process p;
    WindowControllerMainImpl first = await(p.main.createWindow("{\"type\":1,\"id\":\"123\"}"));
    // Session windows are numbered from 1, because 0 belongs to the main window.
    QCOMPARE(first.windowId(), 1);
    uiengine::Engine* engine = p.plugin->engineOf(1);
    QVERIFY(engine);
    // The property turns up some time after createWindow has returned, when the new window's app
    // library has run its entry, so it is polled.
    QTRY_VERIFY(engine->property("entryArguments").isValid());
    // The entry gets three texts: a fixed word that marks a session window, its id as text, and
    // the text given to createWindow without a change.
    QCOMPARE(engine->property("entryArguments").toStringList(),
             (QStringList{"multi_window", "1", "{\"type\":1,\"id\":\"123\"}"}));
    QCOMPARE(await(p.main.createWindow("{}")).windowId(), 2);
    QCOMPARE(await(p.main.getAllSubWindowIds()), (std::vector<int>{1, 2}));

    await(first.close());
    // The id of the closed window is gone from the list, and window 2 keeps its number.
    QCOMPARE(await(p.main.getAllSubWindowIds()), (std::vector<int>{2}));
    // A session window lists the same windows.
    QCOMPARE(await(p.sessionCasement(2).getAllSubWindowIds()), (std::vector<int>{2}));
  }

  void framesGoThereAndBack() {
    Process p;
    WindowControllerMainImpl window = await(p.main.createWindow("{}"));
    const QRectF frame(QPointF(10, 20), QPointF(310, 220));
    await(window.setFrame(frame));
    // Read back through the other pair of names and corners, the frame has to be equal to the last
    // fraction. The window is still hidden at this point, so no window manager interferes.
    QCOMPARE(await(window.getFrame()), frame);
    QCOMPARE(await(window.isMaximized()), false);
    await(window.maximize());
    QCOMPARE(await(window.isMaximized()), true);
    // Maximising does not show the window. Callers may therefore set up frame and state first and
    // show it when it is ready.
    QCOMPARE(await(window.isHidden()), true);
    await(window.show());
    QCOMPARE(await(window.isHidden()), false);
  }

  void windowsCallEachOther() {
    Process p;
    const int sessionId = await(p.main.createWindow("{}")).windowId();
    Casement& session = p.sessionCasement(sessionId);
    QList<int> senders;
    // Answers true for one exact call and false otherwise, so the two results below prove that the
    // arguments really arrived.
    session.setMethodHandler([&senders](MethodCall call, int from) -> QCoro::Task<Value> {
      senders << from;
      co_return Value(call.method == "active_session" && call.arguments == Value("123"));
    });
    QCOMPARE(await(p.main.invokeMethod(sessionId, "active_session", Value("123"))), Value(true));
    QCOMPARE(await(p.main.invokeMethod(sessionId, "active_session", Value("999"))), Value(false));
    // Both calls came from the main window, whose id is 0. The plugin adds the sender; the caller
    // does not give it.
    QCOMPARE(senders, (QList<int>{0, 0}));

    // The main window has no handler yet: the session window's call fails.
    QCOMPARE(platformErrorOf(session.invokeMethod(0, "main_window_on_top", Value(""))), QStringLiteral("no_handler"));
    p.main.setMethodHandler([](MethodCall call, int from) -> QCoro::Task<Value> {
      co_return Value(QStringLiteral("%1 from %2").arg(call.method).arg(from));
    });
    // The same call works once a handler is set, and the sender is now 1: the id comes from the
    // engine the call was made through.
    QCOMPARE(await(session.invokeMethod(0, "main_window_on_top", Value(""))), Value(QStringLiteral("main_window_on_top from 1")));
    // A window that does not exist.
    QCOMPARE(platformErrorOf(p.main.invokeMethod(42, "rebuild")), QStringLiteral("no_window"));
  }

  void aPreventedCloseReachesTheWindowsListeners() {
    Process p;
    WindowControllerMainImpl window = await(p.main.createWindow("{}"));
    Casement& session = p.sessionCasement(window.windowId());
    QStringList log;
    Recorder listener("tabs", &log);
    session.addListener(&listener);
    await(window.setPreventClose(true));
    QWidget* host = p.plugin->topLevelOf(window.windowId());
    // Closes the widget directly, without the channel, as the button of the frame would. The false
    // result shows that the plugin held the window back.
    QVERIFY(!host->close()); // the user's close
    QTRY_VERIFY(log.contains("tabs.close"));
    // The window is still listed after its listener was told. Whether it really closes is left to
    // the app.
    QCOMPARE(await(p.main.getAllSubWindowIds()), (std::vector<int>{window.windowId()}));
    // The listener lives on this stack frame and goes before the process does, so it has to be
    // taken off the list.
    session.removeListener(&listener);
  }

  void theWindowControlCallsOfASessionWindow() {
    Process p;
    const int windowId = await(p.main.createWindow("{}")).windowId();
    // As its own start-up does: the session window drives itself through its own engine.
    WindowControllerMainImpl self = WindowController::fromWindowId(*p.plugin->engineOf(windowId), windowId);
    // The widget is looked at beside the answers over the channel, so a plugin that merely
    // remembered what it was told would be found out.
    QWidget* host = p.plugin->topLevelOf(windowId);
    QCOMPARE(await(self.isHidden()), true); // made hidden until shown
    QCOMPARE(await(self.isMinimized()), false);
    await(self.show());
    QCOMPARE(await(self.isHidden()), false);

    await(self.showTitleBar(false));
    QVERIFY(host->windowFlags().testFlag(Qt::FramelessWindowHint));
    // Changing the frame flag hides a Qt window, so the plugin has to show it again; a hidden
    // window has to stay hidden by the same rule.
    QCOMPARE(await(self.isHidden()), false); // still shown
    await(self.showTitleBar(true));
    QVERIFY(!host->windowFlags().testFlag(Qt::FramelessWindowHint));

    await(self.minimize());
    QCOMPARE(await(self.isMinimized()), true);
    await(self.focus());
    // focus() restores a minimised window before it activates it.
    QCOMPARE(await(self.isMinimized()), false);
    await(self.hide());
    QCOMPARE(await(self.isHidden()), true);
    QVERIFY(!host->isVisible());

    // A window that is gone answers with an error, not with false.
    await(self.close());
    // Asked through the main engine, as the session window's own engine went with the window. The
    // two queries must not turn "gone" into the false they give for a null answer.
    QCOMPARE(platformErrorOf(WindowController::fromWindowId(p.mainEngine, windowId).isHidden()), QStringLiteral("no_window"));
    QCOMPARE(platformErrorOf(WindowController::fromWindowId(p.mainEngine, windowId).isMinimized()), QStringLiteral("no_window"));
  }

  void aSessionWindowHearsItsOwnEvents_data() {
    QTest::addColumn<ControllerAction>("action");
    QTest::addColumn<QString>("hook");
    const auto step = [](std::function<QCoro::Task<void>(WindowControllerMainImpl&)> first,
                         std::function<QCoro::Task<void>(WindowControllerMainImpl&)> second) {
      // The two steps are kept in the lambda object and not in the coroutine's frame, so the
      // action must live until the task has finished. In the test it is a local that outlasts the
      // await.
      return ControllerAction([first, second](WindowControllerMainImpl& c) -> QCoro::Task<void> {
        co_await first(c);
        co_await second(c);
      });
    };
    QTest::newRow("maximize") << ControllerAction([](WindowControllerMainImpl& c) { return c.maximize(); }) << "onWindowMaximize";
    QTest::newRow("unmaximize") << step([](WindowControllerMainImpl& c) { return c.maximize(); },
                                        [](WindowControllerMainImpl& c) { return c.unmaximize(); })
                                << "onWindowUnmaximize";
    QTest::newRow("minimize") << ControllerAction([](WindowControllerMainImpl& c) { return c.minimize(); }) << "onWindowMinimize";
    QTest::newRow("restore") << step([](WindowControllerMainImpl& c) { return c.minimize(); },
                                     [](WindowControllerMainImpl& c) { return c.focus(); })
                             << "onWindowRestore";
    QTest::newRow("enter full screen") << ControllerAction([](WindowControllerMainImpl& c) { return c.setFullscreen(true); })
                                       << "onWindowEnterFullScreen";
    QTest::newRow("leave full screen") << step([](WindowControllerMainImpl& c) { return c.setFullscreen(true); },
                                               [](WindowControllerMainImpl& c) { return c.setFullscreen(false); })
                                       << "onWindowLeaveFullScreen";
    // Moves from (10, 10) with 400 x 300 to (40, 30) with 520 x 400. Position and size both
    // change, so this one call is enough for the four rows on moving and resizing.
    const auto frame = [](WindowControllerMainImpl& c) { return c.setFrame(QRectF(QPointF(40, 30), QPointF(560, 430))); };
    QTest::newRow("resize") << ControllerAction(frame) << "onWindowResize";
    QTest::newRow("resized") << ControllerAction(frame) << "onWindowResized";
    QTest::newRow("move") << ControllerAction(frame) << "onWindowMove";
    QTest::newRow("moved") << ControllerAction(frame) << "onWindowMoved";
  }
  void aSessionWindowHearsItsOwnEvents() {
    QFETCH(ControllerAction, action);
    QFETCH(QString, hook);
    Process p;
    WindowControllerMainImpl window = await(p.main.createWindow("{}"));
    QStringList log;
    EveryHook session("session", &log);
    p.sessionCasement(window.windowId()).addListener(&session);
    // A known frame to start from, different from the one in the rows, so that the later change
    // really is a change.
    await(window.setFrame(QRectF(QPointF(10, 10), QPointF(410, 310))));
    await(window.show());
    // Showing sizes and places the window too: wait until that has settled.
    QTRY_VERIFY(log.contains("session.onWindowResized") && log.contains("session.onWindowMoved"));
    // Setting up and showing the window has already produced resize and move events. Without
    // clearing them those rows would pass before the action ran.
    log.clear();
    await(action(window));
    QTRY_VERIFY2(log.contains("session." + hook), qPrintable(log.join(", ")));
    p.sessionCasement(window.windowId()).removeListener(&session);
  }

  // ---- the resize edge

  void doubleClickMaximisesOnlyFromTopOrBottom_data() {
    QTest::addColumn<SubWindowResizeEdge>("edge");
    QTest::addColumn<bool>("maximises");
    using E = SubWindowResizeEdge;
    // Just the two horizontal sides maximise, as a title bar would. Corners and the left and right
    // sides ignore a double click.
    QTest::newRow("top") << E::top << true;
    QTest::newRow("bottom") << E::bottom << true;
    QTest::newRow("topLeft") << E::topLeft << false;
    QTest::newRow("topRight") << E::topRight << false;
    QTest::newRow("left") << E::left << false;
    QTest::newRow("right") << E::right << false;
    QTest::newRow("bottomLeft") << E::bottomLeft << false;
    QTest::newRow("bottomRight") << E::bottomRight << false;
  }
  void doubleClickMaximisesOnlyFromTopOrBottom() {
    QFETCH(SubWindowResizeEdge, edge);
    QFETCH(bool, maximises);
    Process p;
    WindowControllerMainImpl window = await(p.main.createWindow("{}"));
    // The band sits in the session window and speaks through that window's engine.
    uiengine::Engine& sessionEngine = *p.plugin->engineOf(window.windowId());
    // The band has no parent and is not shown; it reaches the window through the id and the engine
    // it is given. That the real plugin acts on the call shows that the two fit together.
    DragToResizeEdge band(edge, 8.0, 8.0, QCursor(Qt::SizeAllCursor), window.windowId(), sessionEngine);
    band.resize(8, 8);
    QTest::mouseDClick(&band, Qt::LeftButton, {}, QPoint(4, 4));
    // Asked after the band's calls, on the same queue: it sees their effect.
    QCOMPARE(await(WindowController::fromWindowId(sessionEngine, window.windowId()).isMaximized()), maximises);
  }

  void pressStartsResizingFromTheBandsEdge() {
    RecordedWindow w;
    DragToResizeEdge band(SubWindowResizeEdge::bottomRight, 6.0, 6.0, QCursor(Qt::SizeFDiagCursor), 3, w.engine);
    band.resize(6, 6);
    QTest::mousePress(&band, Qt::LeftButton, {}, QPoint(2, 2));
    // The press sends its call without waiting for an answer, so the record is polled.
    QTRY_COMPARE(w.plugin.controlMethods(), QStringList{"startResizing"});
    QCOMPARE(w.plugin.controlCalls[0].arguments, map({{"windowId", id(3)}, {"resizeEdge", "bottomRight"}, {"top", false},
                                                      {"bottom", true}, {"right", true}, {"left", false}}));
    QTest::mouseRelease(&band, Qt::LeftButton, {}, QPoint(2, 2));
    // The list must not have grown: resizing ends with the window system and not with a call from
    // the band.
    QCOMPARE(w.plugin.controlMethods(), QStringList{"startResizing"}); // a release sends nothing
  }

  void theShownCursorFollowsTheButtons() {
    RecordedWindow w;
    QWidget window;
    window.resize(100, 100);
    // No width is given, so the band takes that of its place, 100 pixels here, while its height is
    // fixed at 4.
    auto* band = new DragToResizeEdge(SubWindowResizeEdge::top, std::nullopt, 4.0, QCursor(Qt::SizeVerCursor), 1, w.engine, &window);
    band->setGeometry(0, 0, 100, 4);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // From the start: the band's own cursor.
    QVERIFY(band->shownCursor());
    QCOMPARE(band->shownCursor()->shape(), Qt::SizeVerCursor);
    QCOMPARE(band->cursor().shape(), Qt::SizeVerCursor);

    // Entered while a button is held elsewhere: the cursor is left to what is under the band.
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 60));
    // Confirms that the press at (50, 60), well outside the 4-pixel band, has reached Qt's button
    // state; the next step depends on it.
    QCOMPARE(QGuiApplication::mouseButtons(), Qt::LeftButton);
    QEnterEvent heldEnter(QPointF(50, 2), QPointF(50, 2), QPointF(50, 2));
    // The enter event is made by hand, so no pointer has to move with the button held.
    QCoreApplication::sendEvent(band, &heldEnter);
    QVERIFY(!band->shownCursor());
    // Without a cursor of its own a widget shows that of its parent. The attribute tells this from
    // a band that has merely been given an arrow.
    QVERIFY(!band->testAttribute(Qt::WA_SetCursor));

    // Released over the band: its cursor again.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, 2), QPointF(50, 2), Qt::LeftButton, Qt::NoButton, {});
    // The event says that the left button went up and no button is left. The band has to go by the
    // event, since the real button is still held down until the next lines.
    QCoreApplication::sendEvent(band, &release);
    QCOMPARE(band->shownCursor()->shape(), Qt::SizeVerCursor);
    QCOMPARE(band->cursor().shape(), Qt::SizeVerCursor);
    // Lets go of the button pressed above. Left held, it would make the plain enter below look
    // like another drag and could carry over into later tests.
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 60));

    // Entered with no button down: its own cursor.
    QEnterEvent plainEnter(QPointF(50, 2), QPointF(50, 2), QPointF(50, 2));
    QCoreApplication::sendEvent(band, &plainEnter);
    QCOMPARE(band->shownCursor()->shape(), Qt::SizeVerCursor);
  }

  void bandsTakeTheirSizeAndAreTransparent_data() {
    QTest::addColumn<std::optional<qreal>>("width");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<int>("horizontal"); // QSizePolicy::Policy
    QTest::addColumn<int>("vertical");
    // A number fixes the extent. A missing width and an infinite height are the two ways to say
    // "as much as there is", and both become an expanding policy.
    QTest::newRow("corner") << std::optional<qreal>(6.0) << qreal(6.0) << int(QSizePolicy::Fixed) << int(QSizePolicy::Fixed);
    QTest::newRow("top band: the slot's width") << std::optional<qreal>() << qreal(6.0) << int(QSizePolicy::Expanding)
                                                << int(QSizePolicy::Fixed);
    QTest::newRow("side band: spans the height") << std::optional<qreal>(6.0) << kSpan << int(QSizePolicy::Fixed)
                                                 << int(QSizePolicy::Expanding);
  }
  void bandsTakeTheirSizeAndAreTransparent() {
    QFETCH(std::optional<qreal>, width);
    QFETCH(qreal, height);
    QFETCH(int, horizontal);
    QFETCH(int, vertical);
    uiengine::Engine engine;
    // The edge and the cursor are the same in all rows: the size follows from the extents alone.
    DragToResizeEdge band(SubWindowResizeEdge::left, width, height, QCursor(Qt::SizeHorCursor), 1, engine);
    QCOMPARE(int(band.sizePolicy().horizontalPolicy()), horizontal);
    QCOMPARE(int(band.sizePolicy().verticalPolicy()), vertical);
    // The size hint is checked only where the extent is a number; an expanding side has no
    // particular hint to compare.
    if (width) QCOMPARE(band.sizeHint().width(), 6);
    if (std::isfinite(height)) QCOMPARE(band.sizeHint().height(), 6);
    QVERIFY(!band.autoFillBackground());
    // A child without a background of its own lets the content below show through, which an
    // invisible resize band needs.
    QVERIFY(band.testAttribute(Qt::WA_NoSystemBackground));
  }

  void aBandsExtentCanChange() {
    uiengine::Engine engine;
    QWidget parent;
    auto* band = new DragToResizeEdge(SubWindowResizeEdge::left, 6.0, 6.0, QCursor(Qt::SizeHorCursor), 1, engine, &parent);
    band->setExtent(3.0, kSpan);
    QCOMPARE(band->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    band->setGeometry(0, 0, 50, 40);
    // Asked for 50 x 40, the band takes its new fixed width of 3 and the free height of 40. After
    // the second change it is the other way round: 50 wide and 2 high.
    QCOMPARE(band->size(), QSize(3, 40)); // the fixed width is the new one, the height is free
    band->setExtent(std::nullopt, 2.0);
    band->setGeometry(0, 0, 50, 40);
    // The old limit of 3 on the width has to be lifted when the width becomes free, or the band
    // would stay narrow.
    QCOMPARE(band->size(), QSize(50, 2));
  }

  // ---- the resize frame

  void theFramesLayout_data() {
    QTest::addColumn<QSize>("area");
    QTest::addColumn<qreal>("edgeSize");
    QTest::addColumn<QList<SubWindowResizeEdge>>("enabled");
    QTest::addColumn<QMargins>("margin");
    QTest::addColumn<QMargins>("childMargin");
    // One rectangle for each edge, in the enum's order, as the test uses the edge's number as the
    // index. A null rectangle means that the edge has no band.
    QTest::addColumn<QList<QRect>>("bands"); // by edge: topLeft, top, topRight, left, right, bottomLeft, bottom, bottomRight
    QTest::addColumn<QRect>("child");
    using E = SubWindowResizeEdge;
    const QSize area(300, 200);
    const QRect whole(0, 0, 300, 200);
    const QRect none;
    // With an edge size of 5 in 300 x 200, the corners are 5 x 5, the top and bottom bands 300 -
    // 10 = 290 wide, and the side bands 200 - 10 = 190 high. The right column starts at 295 and
    // the bottom row at 195.
    const QList<QRect> allBands{QRect(0, 0, 5, 5),     QRect(5, 0, 290, 5),   QRect(295, 0, 5, 5),
                                QRect(0, 5, 5, 190),   QRect(295, 5, 5, 190), QRect(0, 195, 5, 5),
                                QRect(5, 195, 290, 5), QRect(295, 195, 5, 5)};
    QTest::newRow("all eight") << area << qreal(5) << edgesOf("all") << QMargins() << QMargins() << allBands << whole;
    QTest::newRow("the top three: a top row only")
        << area << qreal(5) << edgesOf("top three") << QMargins() << QMargins()
        << QList<QRect>{allBands[0], allBands[1], allBands[2], none, none, none, none, none} << whole;
    // Without corners beside it the band takes the whole 300 pixels. The length of a band depends
    // on its enabled neighbours, so no part of the edge is left dead.
    QTest::newRow("the top band alone spans its row")
        << area << qreal(5) << QList<E>{E::top} << QMargins() << QMargins()
        << QList<QRect>{none, QRect(0, 0, 300, 5), none, none, none, none, none, none} << whole;
    QTest::newRow("sides without rows span the height")
        << area << qreal(5) << QList<E>{E::left, E::right} << QMargins() << QMargins()
        << QList<QRect>{none, none, none, QRect(0, 0, 5, 200), QRect(295, 0, 5, 200), none, none, none} << whole;
    // A corner does not grow when the side next to it is off; the gaps between the corners belong
    // to the content.
    QTest::newRow("corners alone stay in their corners")
        << area << qreal(5) << QList<E>{E::topLeft, E::topRight, E::bottomLeft, E::bottomRight} << QMargins() << QMargins()
        << QList<QRect>{allBands[0], none, allBands[2], none, none, allBands[5], none, allBands[7]} << whole;
    // The bottom row takes its 5 pixels first and the left band gets the 195 above it, so the two
    // do not overlap. With no corners on, the row is as wide as the area.
    QTest::newRow("a bottom row below a side")
        << area << qreal(5) << QList<E>{E::left, E::bottom} << QMargins() << QMargins()
        << QList<QRect>{none, none, none, QRect(0, 0, 5, 195), none, none, QRect(0, 195, 300, 5), none} << whole;
    QTest::newRow("order of the list does not matter")
        << area << qreal(5) << QList<E>{E::bottomRight, E::top, E::left, E::topLeft, E::bottom, E::right, E::topRight, E::bottomLeft}
        << QMargins() << QMargins() << allBands << whole;
    // An edge size of 4.2 becomes 5, not 4: rounding down could make a thin edge vanish
    // altogether.
    QTest::newRow("a fraction rounds up to whole pixels")
        << area << qreal(4.2) << edgesOf("all") << QMargins() << QMargins() << allBands << whole;
    QTest::newRow("no edge size: no bands")
        << area << qreal(0) << edgesOf("all") << QMargins() << QMargins() << QList<QRect>(8, none) << whole;
    QTest::newRow("no edge enabled") << area << qreal(5) << QList<E>{} << QMargins() << QMargins() << QList<QRect>(8, none)
                                     << whole;
    // With 2 pixels off on each side the frame is 296 x 196. The top band is 296 - 10 = 286 wide,
    // the side bands 186 high, the right column starts at 2 + 296 - 5 = 293 and the bottom row at
    // 193. The content still fills the whole area.
    QTest::newRow("a margin moves the frame in")
        << area << qreal(5) << edgesOf("all") << QMargins(2, 2, 2, 2) << QMargins()
        << QList<QRect>{QRect(2, 2, 5, 5),     QRect(7, 2, 286, 5),   QRect(293, 2, 5, 5),  QRect(2, 7, 5, 186),
                        QRect(293, 7, 5, 186), QRect(2, 193, 5, 5),   QRect(7, 193, 286, 5), QRect(293, 193, 5, 5)}
        << whole;
    // The margins are left 1, top 2, right 3 and bottom 4, which leaves 300 - 4 = 296 by 200 - 6 =
    // 194 for the content. The bands stay where they were.
    QTest::newRow("a child margin moves only the content")
        << area << qreal(5) << edgesOf("all") << QMargins() << QMargins(1, 2, 3, 4) << allBands << QRect(1, 2, 296, 194);
  }
  void theFramesLayout() {
    QFETCH(QSize, area);
    QFETCH(qreal, edgeSize);
    QFETCH(QList<SubWindowResizeEdge>, enabled);
    QFETCH(QMargins, margin);
    QFETCH(QMargins, childMargin);
    QFETCH(QList<QRect>, bands);
    QFETCH(QRect, child);
    // The layout is a plain calculation without widgets, so the many cases run without a window.
    // The test after this one checks that the real widget places its bands by the same numbers.
    const ResizeFrameGeometry geometry =
        layoutResizeFrame(area, edgeSize, std::vector<SubWindowResizeEdge>(enabled.begin(), enabled.end()), margin, childMargin);
    for (SubWindowResizeEdge edge : allSubWindowResizeEdges()) {
      QVERIFY2(geometry.band(edge) == bands.at(int(edge)), qPrintable(subWindowResizeEdgeName(edge)));
    }
    QCOMPARE(geometry.child, child);
  }

  void theFrameLiesOverTheContentOfAShownWidget() {
    RecordedWindow w;
    auto* content = new Content;
    SubWindowDragToResizeArea area(7, content, 5.0, Qt::transparent, {}, {}, allSubWindowResizeEdges(), w.engine);
    // The area has become the content's parent and deletes it, so callers hand over a new widget
    // and must not delete it themselves.
    QCOMPARE(content->parentWidget(), &area);
    area.resize(300, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QCOMPARE(content->geometry(), QRect(0, 0, 300, 200));
    const ResizeFrameGeometry expected = layoutResizeFrame({300, 200}, 5.0, allSubWindowResizeEdges());
    for (SubWindowResizeEdge edge : allSubWindowResizeEdges()) {
      DragToResizeEdge* band = area.band(edge);
      QVERIFY(band);
      QCOMPARE(band->edge(), edge);
      QCOMPARE(band->windowId(), 7);
      QVERIFY(band->isVisible());
      QCOMPARE(band->geometry(), expected.band(edge));
      // childAt() gives the topmost child at a point. The content covers the whole area, bands
      // included, so the stacking order decides who gets the pointer.
      QCOMPARE(area.childAt(band->geometry().center()), band); // over the content
    }
    QCOMPARE(area.band(SubWindowResizeEdge::top)->geometry(), QRect(5, 0, 290, 5));
    QCOMPARE(area.childAt(150, 100), content);

    area.resize(400, 300);
    // At 400 x 300 the right band moves to 395 and becomes 290 high. The new layout may come with
    // the resize event, hence the polling for the first check.
    QTRY_COMPARE(area.band(SubWindowResizeEdge::right)->geometry(), QRect(395, 5, 5, 290));
    QCOMPARE(area.band(SubWindowResizeEdge::bottom)->geometry(), QRect(5, 295, 390, 5));
    QCOMPARE(content->geometry(), QRect(0, 0, 400, 300));
  }

  void onlyEnabledEdgesHaveBands() {
    RecordedWindow w;
    SubWindowDragToResizeArea area(1, new Content, 5.0, Qt::transparent, {}, {},
                                   {SubWindowResizeEdge::topLeft, SubWindowResizeEdge::top, SubWindowResizeEdge::topRight}, w.engine);
    for (SubWindowResizeEdge edge : allSubWindowResizeEdges()) {
      const bool top = edge == SubWindowResizeEdge::topLeft || edge == SubWindowResizeEdge::top ||
                       edge == SubWindowResizeEdge::topRight;
      // band() gives null for an edge that is not enabled, so callers have to check before they
      // use it.
      QVERIFY2(bool(area.band(edge)) == top, qPrintable(subWindowResizeEdgeName(edge)));
    }
    // Edges that are off have no widget at all, not a hidden one that might be shown by mistake.
    QCOMPARE(area.findChildren<DragToResizeEdge*>().size(), 3);
  }

  void thePointerReachesABandOrTheContent_data() {
    QTest::addColumn<QString>("edges");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("receiver");
    const struct {
      const char* name;
      QPoint point;
    } places[] = {{"topLeft", {2, 2}},     {"top", {150, 2}},         {"topRight", {297, 2}},
                  {"left", {2, 100}},      {"right", {297, 100}},     {"bottomLeft", {2, 197}},
                  {"bottom", {150, 197}},  {"bottomRight", {297, 197}}};
    for (const auto& place : places) QTest::addRow("all: %s", place.name) << "all" << place.point << place.name;
    QTest::newRow("all: the middle") << "all" << QPoint(150, 100) << "content";
    // The bands cover the pixels 0 to 4, so (5, 5) is the first one that belongs to the content.
    // The next row takes the last pixel of the left band.
    QTest::newRow("all: just inside the bands") << "all" << QPoint(5, 5) << "content";
    QTest::newRow("all: the band's last pixel") << "all" << QPoint(4, 100) << "left";
    for (const auto& place : places) {
      const QString name = QString::fromLatin1(place.name);
      const bool top = name.startsWith("top");
      // The same eight places with the top row alone: places whose name starts with "top" still
      // hit their band, the other five fall through to the content.
      QTest::addRow("top three: %s", place.name) << "top three" << place.point << (top ? name : QStringLiteral("content"));
    }
  }
  void thePointerReachesABandOrTheContent() {
    QFETCH(QString, edges);
    QFETCH(QPoint, point);
    QFETCH(QString, receiver);
    RecordedWindow w;
    auto* content = new Content;
    const QList<SubWindowResizeEdge> enabled = edgesOf(edges);
    SubWindowDragToResizeArea area(3, content, 5.0, Qt::transparent, {}, {}, {enabled.begin(), enabled.end()}, w.engine);
    area.resize(300, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    // Sent to the native window and not to a widget, so that Qt itself finds the receiver. A press
    // sent to a band directly would prove nothing about the stacking.
    QTest::mousePress(area.windowHandle(), Qt::LeftButton, {}, point);
    QTest::mouseRelease(area.windowHandle(), Qt::LeftButton, {}, point);
    QTRY_COMPARE(receiverOf(w, *content, 0), receiver);
    // The content starts at (0, 0) of the area here, so its own coordinates equal those of the
    // window. One entry also means that the release was not counted.
    if (receiver == "content") QCOMPARE(content->presses, QList<QPoint>{point});
    else QVERIFY(content->presses.isEmpty());
  }

  void eachBandShowsTheResizeCursorOfItsDirection_data() {
    QTest::addColumn<SubWindowResizeEdge>("edge");
    QTest::addColumn<int>("shape"); // Qt::CursorShape
    using E = SubWindowResizeEdge;
    // Opposite corners share a diagonal: top left and bottom right use the one, top right and
    // bottom left the other. Opposite sides share a shape in the same way.
    QTest::newRow("topLeft") << E::topLeft << int(Qt::SizeFDiagCursor);
    QTest::newRow("top") << E::top << int(Qt::SizeVerCursor);
    QTest::newRow("topRight") << E::topRight << int(Qt::SizeBDiagCursor);
    QTest::newRow("left") << E::left << int(Qt::SizeHorCursor);
    QTest::newRow("right") << E::right << int(Qt::SizeHorCursor);
    QTest::newRow("bottomLeft") << E::bottomLeft << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom") << E::bottom << int(Qt::SizeVerCursor);
    QTest::newRow("bottomRight") << E::bottomRight << int(Qt::SizeFDiagCursor);
  }
  void eachBandShowsTheResizeCursorOfItsDirection() {
    QFETCH(SubWindowResizeEdge, edge);
    QFETCH(int, shape);
    uiengine::Engine engine;
    SubWindowDragToResizeArea area(1, new QWidget, 5.0, Qt::transparent, {}, {}, allSubWindowResizeEdges(), engine);
    QCOMPARE(int(resizeCursorShapeOf(edge)), shape);
    DragToResizeEdge* band = area.band(edge);
    QCOMPARE(int(band->resizeCursor().shape()), shape);
    // The cursor is set from the start, before the pointer has entered and without the area being
    // shown.
    QVERIFY(band->shownCursor());
    QCOMPARE(int(band->shownCursor()->shape()), shape);
    QCOMPARE(int(band->cursor().shape()), shape);
  }

  void doubleClickOnTheFrame_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("maximises");
    QTest::newRow("top band") << QPoint(150, 2) << true;
    QTest::newRow("bottom band") << QPoint(150, 197) << true;
    QTest::newRow("top-left corner") << QPoint(2, 2) << false;
    QTest::newRow("top-right corner") << QPoint(297, 2) << false;
    QTest::newRow("bottom-right corner") << QPoint(297, 197) << false;
    QTest::newRow("left band") << QPoint(2, 100) << false;
    // A double click in the middle must stay with the content and not maximise the window.
    QTest::newRow("the content") << QPoint(150, 100) << false;
  }
  void doubleClickOnTheFrame() {
    QFETCH(QPoint, point);
    QFETCH(bool, maximises);
    RecordedWindow w;
    SubWindowDragToResizeArea area(6, new Content, 5.0, Qt::transparent, {}, {}, allSubWindowResizeEdges(), w.engine);
    area.resize(300, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QTest::mouseDClick(area.windowHandle(), Qt::LeftButton, {}, point);
    // Asked after whatever the double click sent, on the same channel: every earlier call is in.
    await(w.casement.controller(6).isHidden());
    // Both outcomes are checked after the round trip above, so a missing "maximize" means that
    // none was sent and not that it was still on its way.
    QCOMPARE(w.plugin.controlMethods().contains("maximize"), maximises);
    if (maximises) {
      // The index is valid because the check above has just found the method. The record and the
      // list of names have the same order.
      const MethodCall& call = w.plugin.controlCalls.at(w.plugin.controlMethods().indexOf("maximize"));
      QCOMPARE(call.arguments, id(6));
    }
  }

  void theFrameFollowsTheWindowsEdgeSize() {
    RecordedWindow w;
    StateGlobal state;
    auto* content = new Content;
    auto area = std::make_unique<SubWindowDragToResizeArea>(2, content, 1.0, Qt::transparent, QMargins(), QMargins(),
                                                            allSubWindowResizeEdges(), w.engine);
    // Ties the area to the window's value: the 1.0 given to the constructor is replaced at once by
    // the current 5.0, without waiting for the first change.
    area->followResizeEdgeSize(state.resizeEdgeSize);
    QCOMPARE(area->resizeEdgeSize(), 5.0); // the window's, at once
    area->resize(300, 200);
    area->show();
    QVERIFY(QTest::qWaitForWindowExposed(area.get()));
    QCOMPARE(area->band(SubWindowResizeEdge::top)->geometry(), QRect(5, 0, 290, 5));

    state.setMaximized(true); // a maximised window has no edges to grab
    QCOMPARE(area->resizeEdgeSize(), 0.0);
    for (SubWindowResizeEdge edge : allSubWindowResizeEdges()) QVERIFY(area->band(edge)->isHidden());
    // One pixel below the top, where the band was a moment ago. The click now has to reach the
    // content, so a size of 0 must take the bands out of the way and not just make them invisible.
    QTest::mouseClick(area->windowHandle(), Qt::LeftButton, {}, QPoint(150, 1));
    QCOMPARE(content->presses, QList<QPoint>{QPoint(150, 1)});

    state.setMaximized(false);
    for (SubWindowResizeEdge edge : allSubWindowResizeEdges()) QVERIFY(!area->band(edge)->isHidden());
    // The old layout comes back in full when the window is no longer maximised. Full screen then
    // removes the bands in the same way.
    QCOMPARE(area->band(SubWindowResizeEdge::left)->geometry(), QRect(0, 5, 5, 190));
    state.setFullscreen(true, false);
    QVERIFY(area->band(SubWindowResizeEdge::bottomRight)->isHidden());

    // Deletes the content with the area. The state lives on, so its next change must not call into
    // the area that followed it.
    area.reset();
    state.setFullscreen(false, false); // the area is gone: nothing follows any more
    QCOMPARE(state.resizeEdgeSize(), 5.0);
  }

  void anEdgeColourShowsOnlyOnTheBands_data() {
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QColor>("onTheBand");
    // With a transparent colour the content's green has to show through the bands, which take the
    // pointer all the same.
    QTest::newRow("transparent, as callers pass it") << QColor(Qt::transparent) << QColor(Qt::green);
    QTest::newRow("a colour") << QColor(Qt::red) << QColor(Qt::red);
  }
  void anEdgeColourShowsOnlyOnTheBands() {
    QFETCH(QColor, colour);
    QFETCH(QColor, onTheBand);
    uiengine::Engine engine;
    SubWindowDragToResizeArea area(1, new Content, 5.0, colour, {}, {}, allSubWindowResizeEdges(), engine);
    area.resize(300, 200);
    // Renders the area into an image without showing it, so the colours can be read pixel by pixel
    // with no screen involved.
    const QImage image = area.grab().toImage();
    QCOMPARE(image.pixelColor(150, 2), onTheBand);
    QCOMPARE(image.pixelColor(2, 100), onTheBand);
    QCOMPARE(image.pixelColor(297, 197), onTheBand);
    QCOMPARE(image.pixelColor(150, 100), QColor(Qt::green));
    // One pixel inside the end of the corner's neighbours: the bands stop at 4, so a colour that
    // spilled over into the content would show here.
    QCOMPARE(image.pixelColor(6, 6), QColor(Qt::green));
  }

  void aFramelessSessionWindowIsMaximisedFromItsTopBand() {
    Process p;
    const int windowId = await(p.main.createWindow("{}")).windowId();
    uiengine::Engine& engine = *p.plugin->engineOf(windowId);
    WindowControllerMainImpl self = WindowController::fromWindowId(engine, windowId);
    await(self.showTitleBar(false));
    // From (20, 20) to (420, 320) is 400 x 300, the size the area is expected to take below.
    await(self.setFrame(QRectF(QPointF(20, 20), QPointF(420, 320))));
    auto* content = new Content;
    auto* area = new SubWindowDragToResizeArea(windowId, content, 5.0, Qt::transparent, {}, {}, allSubWindowResizeEdges(), engine);
    engine.view()->setContent(area);
    await(self.show());
    QWidget* host = p.plugin->topLevelOf(windowId);
    QVERIFY(QTest::qWaitForWindowExposed(host));
    QTRY_COMPARE(area->size(), QSize(400, 300)); // the frame lies around the whole window
    // Without a title bar the area's corner is also the window's corner, so points given to the
    // native window can be read as points in the frame.
    QCOMPARE(area->mapTo(host, QPoint(0, 0)), QPoint(0, 0));

    QTest::mouseDClick(host->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10)); // the content
    // At (10, 10) the click is close to the corner but already past the 5-pixel bands. The query
    // follows over the same engine, so a "maximize" sent by mistake would have been carried out
    // before the answer.
    QCOMPARE(await(self.isMaximized()), false);
    QTest::mouseDClick(host->windowHandle(), Qt::LeftButton, {}, QPoint(200, 2)); // the top band
    // The whole chain at work: the click on the native window finds the top band, the band calls
    // through the session's engine, and the plugin maximises the window that holds it.
    QCOMPARE(await(self.isMaximized()), true);
  }
};

BRISEN_TEST_MAIN(TestCasement)
#include "test_casement.moc"
