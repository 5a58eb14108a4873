// The app's side of the multi-window plugin. Against a recording native side for the exact calls
// and for answers a real plugin would not give; against the real native side in the same process
// for windows that are made, called, closed and resized end to end.

#include "plugins/casement/casement.h"
#include "plugins/casement/drag_to_resize_edge.h"
#include "plugins/casement/casement_plugin.h"
#include "window_host.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/registrar.h>
#include <uiengine/view.h>

#include <QDeadlineTimer>
#include <QEnterEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using uiengine::makeMap;
using uiengine::MethodCall;
using uiengine::MethodResponse;
using uiengine::Value;

using ControllerAction = std::function<QCoro::Task<void>(WindowControllerMainImpl&)>;

Q_DECLARE_METATYPE(uiengine::Value)
Q_DECLARE_METATYPE(SubWindowResizeEdge)
Q_DECLARE_METATYPE(ControllerAction)
Q_DECLARE_METATYPE(uiengine::MethodResponse)
Q_DECLARE_METATYPE(std::optional<qreal>)

namespace {

Value map(std::initializer_list<std::pair<QString, Value>> entries) { return Value(makeMap(entries)); }
Value id(int windowId) { return Value(int32_t(windowId)); }

template <class T> struct Outcome {
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
};

template <class T> QCoro::Task<> follow(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      out->value = true;
    } else {
      out->value = co_await std::move(task);
    }
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}

// Runs the event loop until the task settles; rethrows its error.
template <class T> T await(QCoro::Task<T>&& task) {
  auto out = std::make_shared<Outcome<T>>();
  follow(std::move(task), out);
  QDeadlineTimer deadline(5000);
  while (!out->done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (!out->done) throw std::runtime_error("no answer");
  if (out->error) std::rethrow_exception(out->error);
  if constexpr (!std::is_void_v<T>) return *out->value;
}

// The error code of a task that must fail with an error reply.
template <class T> QString platformErrorOf(QCoro::Task<T>&& task) {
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
  explicit RecordingPlugin(uiengine::Engine& engine)
      : control(engine.platformMessenger(), QString::fromLatin1(kCasementWindowControlChannel)),
        interWindow(engine.platformMessenger(), QString::fromLatin1(kCasementInterWindowChannel)) {
    const auto record = [this](std::vector<MethodCall>& calls) {
      return [this, &calls](const MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
        calls.push_back(call);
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
  uiengine::Engine engine;
  RecordingPlugin plugin{engine};
  Casement& casement = Casement::forEngine(engine);

  // What the plugin sends this window's app code on the inter-window channel.
  MethodResponse deliver(const QString& method, const Value& arguments) {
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
  Process() {
    new uiengine::EngineView(mainEngine, &mainHost);
    mainHost.resize(400, 300);
    plugin->setPluginRegistrant([](uiengine::Engine& engine) { registerWindowManagerPlugin(engine); });
    plugin->registerWithRegistrar(mainEngine.registrarForPlugin(kCasementRegistrarName));
  }
  ~Process() { plugin.reset(); }

  Casement& sessionCasement(int windowId) { return Casement::forEngine(*plugin->engineOf(windowId)); }

  uiengine::Engine mainEngine;
  HostWindow mainHost{mainEngine};
  std::unique_ptr<CasementPlugin> plugin = std::make_unique<CasementPlugin>(standInProject());
  Casement& main = Casement::forEngine(mainEngine);
};

// Records what it hears; an action may run inside onWindowEvent.
class Recorder : public MultiWindowListener {
public:
  Recorder(QString name, QStringList* log) : m_name(std::move(name)), m_log(log) {}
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

Value eventCall(const QString& name) {
  return map({{"fromWindowId", id(3)}, {"arguments", map({{"eventName", name}})}});
}

constexpr qreal kSpan = std::numeric_limits<qreal>::infinity();

} // namespace

class TestCasement : public QObject {
  Q_OBJECT
private slots:
  // ---- window-control calls, as the native side receives them

  void controlCalls_data() {
    QTest::addColumn<ControllerAction>("action");
    QTest::addColumn<QString>("method");
    QTest::addColumn<Value>("arguments");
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
    w.plugin.answer = [](const MethodCall&) { return MethodResponse::success(Value(true)); };
    QCOMPARE(await(w.casement.controller(2).startResizing(edge)), true);
    QCOMPARE(w.plugin.controlCalls.at(0).method, QStringLiteral("startResizing"));
    QCOMPARE(w.plugin.controlCalls.at(0).arguments, map({{"windowId", id(2)}, {"resizeEdge", name}, {"top", top},
                                                         {"bottom", bottom}, {"right", right}, {"left", left}}));
  }

  void queriesNeverGiveNull_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<Value>("answer");
    QTest::addColumn<bool>("expected");
    for (const char* method : {"isMaximized", "isMinimized", "isHidden"}) {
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
    const bool value = method == "isMaximized" ? await(c.isMaximized())
                       : method == "isMinimized" ? await(c.isMinimized())
                                                 : await(c.isHidden());
    QCOMPARE(value, expected);
    QCOMPARE(w.plugin.controlCalls.at(0).method, method);
    QCOMPARE(w.plugin.controlCalls.at(0).arguments, id(4));
  }

  void getFrame_data() {
    QTest::addColumn<Value>("answer");
    QTest::addColumn<QRectF>("expected"); // null: an error
    QTest::newRow("real numbers") << map({{"x", 10.0}, {"y", 20.0}, {"width", 300.0}, {"height", 200.0}})
                                  << QRectF(QPointF(10, 20), QPointF(310, 220));
    QTest::newRow("fractions") << map({{"x", -5.5}, {"y", 0.25}, {"width", 100.0}, {"height", 50.5}})
                               << QRectF(QPointF(-5.5, 0.25), QPointF(94.5, 50.75));
    QTest::newRow("integers") << map({{"x", id(1)}, {"y", id(2)}, {"width", id(3)}, {"height", id(4)}})
                              << QRectF(QPointF(1, 2), QPointF(4, 6));
    QTest::newRow("no height") << map({{"x", 1.0}, {"y", 2.0}, {"width", 3.0}}) << QRectF();
    QTest::newRow("a text for x") << map({{"x", "1"}, {"y", 2.0}, {"width", 3.0}, {"height", 4.0}}) << QRectF();
    QTest::newRow("a list") << Value(uiengine::ValueList{1.0, 2.0, 3.0, 4.0}) << QRectF();
    QTest::newRow("null") << Value() << QRectF();
  }
  void getFrame() {
    QFETCH(Value, answer);
    QFETCH(QRectF, expected);
    RecordedWindow w;
    w.plugin.answer = [answer](const MethodCall&) { return MethodResponse::success(answer); };
    std::optional<QRectF> frame;
    try {
      frame = await(w.casement.controller(5).getFrame());
    } catch (const CasementError&) {
    }
    QCOMPARE(w.plugin.controlCalls.at(0).arguments, map({{"windowId", id(5)}}));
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
    QCOMPARE(platformErrorOf(w.casement.controller(9).isMaximized()), QStringLiteral("no_window"));
  }

  // ---- the facade

  void getAllSubWindowIds_data() {
    QTest::addColumn<MethodResponse>("answer");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<QString>("logged"); // the debug line, if any
    const auto list = [](std::initializer_list<int> ids) {
      uiengine::ValueList values;
      for (int i : ids) values.emplace_back(int32_t(i));
      return MethodResponse::success(Value(values));
    };
    QTest::newRow("main removed") << list({0, 3, 5}) << QList<int>{3, 5} << "";
    QTest::newRow("order kept") << list({5, 0, 2}) << QList<int>{5, 2} << "";
    QTest::newRow("none") << list({}) << QList<int>{} << "";
    QTest::newRow("null") << MethodResponse::success(Value()) << QList<int>{} << "";
    QTest::newRow("64-bit integers") << MethodResponse::success(Value(uiengine::ValueList{int64_t(0), int64_t(8)}))
                                     << QList<int>{8} << "";
    QTest::newRow("typed list") << MethodResponse::success(Value(std::vector<int32_t>{0, 4, 6})) << QList<int>{4, 6} << "";
    QTest::newRow("failed call") << MethodResponse::error("boom", "it broke") << QList<int>{}
                                 << "Unreachable, plugin exception, func getAllSubWindowIds(), "
                                    "PlatformException(boom, it broke, null)";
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
    if (!logged.isEmpty()) QTest::ignoreMessage(QtDebugMsg, qPrintable(logged));
    const std::vector<int> ids = await(w.casement.getAllSubWindowIds());
    QCOMPARE(QList<int>(ids.begin(), ids.end()), expected);
    QCOMPARE(w.plugin.controlCalls.at(0).method, QStringLiteral("getAllSubWindowIds"));
    QVERIFY(w.plugin.controlCalls.at(0).arguments.isNull());
  }

  void createWindow_data() {
    QTest::addColumn<MethodResponse>("answer");
    QTest::addColumn<int>("windowId"); // -1: fails
    QTest::newRow("an id") << MethodResponse::success(id(4)) << 4;
    QTest::newRow("a 64-bit id") << MethodResponse::success(Value(int64_t(6))) << 6;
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
      QVERIFY(answer.kind == MethodResponse::Kind::Success); // a null answer
    } catch (const uiengine::PlatformError& e) {
      QCOMPARE(e.code, answer.errorCode); // unchanged
    }
    QCOMPARE(w.plugin.controlCalls.at(0).method, QStringLiteral("createWindow"));
    QCOMPARE(w.plugin.controlCalls.at(0).arguments, Value("{\"type\":1,\"id\":\"123\"}"));
    if (windowId < 0) {
      QVERIFY(!controller);
    } else {
      QVERIFY(controller);
      QCOMPARE(controller->windowId(), windowId);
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
    const Value answer = given ? await(w.casement.invokeMethod(2, "active_session", arguments))
                               : await(w.casement.invokeMethod(2, "active_session"));
    QCOMPARE(answer, Value("answered"));
    QCOMPARE(w.plugin.interWindowCalls.size(), size_t(1));
    const MethodCall& sent = w.plugin.interWindowCalls[0];
    QCOMPARE(sent.method, QStringLiteral("active_session"));
    QCOMPARE(sent.arguments, map({{"targetWindowId", id(2)}, {"arguments", arguments}}));
    QVERIFY(sent.arguments.find("arguments")); // present even when null
  }

  void forEngineIsOnePerWindow() {
    uiengine::Engine first;
    uiengine::Engine second;
    Casement& a = Casement::forEngine(first);
    QCOMPARE(&Casement::forEngine(first), &a);
    QVERIFY(&Casement::forEngine(second) != &a);
    QCOMPARE(&a.engine(), &first);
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
    QCOMPARE(seen->arguments, Value("123"));
    QCOMPARE(sender, 0);
  }

  void incomingCallsThatCannotBeAnswered_data() {
    QTest::addColumn<bool>("withHandler");
    QTest::addColumn<Value>("arguments");
    QTest::addColumn<int>("kind"); // MethodResponse::Kind
    QTest::addColumn<QString>("code");
    QTest::newRow("no handler") << false << map({{"fromWindowId", id(0)}, {"arguments", "1"}})
                                << int(MethodResponse::Kind::NotImplemented) << "";
    QTest::newRow("sender is a text") << true << map({{"fromWindowId", "0"}, {"arguments", "1"}})
                                      << int(MethodResponse::Kind::Error) << "bad_arguments";
    QTest::newRow("no sender") << true << map({{"arguments", "1"}}) << int(MethodResponse::Kind::Error) << "bad_arguments";
    QTest::newRow("handler fails") << true << map({{"fromWindowId", id(0)}, {"arguments", "fail"}})
                                   << int(MethodResponse::Kind::Error) << "handler_failed";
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
    w.casement.addListener(&a); // twice: hears twice
    QCOMPARE(w.deliver("onEvent", eventCall("maximize")).kind, MethodResponse::Kind::Success);
    QCOMPARE(log, (QStringList{"a:maximize", "a.maximize", "b:maximize", "b.maximize", "a:maximize", "a.maximize"}));
    log.clear();
    w.casement.removeListener(&a);
    w.deliver("onEvent", eventCall("resized"));
    w.deliver("onEvent", eventCall("docked")); // no hook: the general callback only
    QCOMPARE(log, (QStringList{"b:resized", "b.resized", "a:resized", "a.resized", "b:docked", "a:docked"}));
  }

  void aListenerRemovedDuringAnEventEndsThatDispatch() {
    RecordedWindow w;
    QStringList log;
    Recorder a("a", &log), b("b", &log), c("c", &log);
    for (Recorder* r : {&a, &b, &c}) w.casement.addListener(r);
    a.onEvent = [&] { w.casement.removeListener(&b); };
    w.deliver("onEvent", eventCall("focus"));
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
    const MethodResponse answer = w.deliver("onEvent", map({{"fromWindowId", id(3)}, {"arguments", map({{"eventName", id(1)}})}}));
    QCOMPARE(answer.errorCode, QStringLiteral("bad_arguments"));
    QVERIFY(log.isEmpty());
  }

  // ---- against the real native side

  void createdWindowsRunTheEntryAndCanBeListedAndClosed() {
    Process p;
    WindowControllerMainImpl first = await(p.main.createWindow("{\"type\":1,\"id\":\"123\"}"));
    QCOMPARE(first.windowId(), 1);
    uiengine::Engine* engine = p.plugin->engineOf(1);
    QVERIFY(engine);
    QTRY_VERIFY(engine->property("entryArguments").isValid());
    QCOMPARE(engine->property("entryArguments").toStringList(),
             (QStringList{"multi_window", "1", "{\"type\":1,\"id\":\"123\"}"}));
    QCOMPARE(await(p.main.createWindow("{}")).windowId(), 2);
    QCOMPARE(await(p.main.getAllSubWindowIds()), (std::vector<int>{1, 2}));

    await(first.close());
    QCOMPARE(await(p.main.getAllSubWindowIds()), (std::vector<int>{2}));
    // A session window lists the same windows.
    QCOMPARE(await(p.sessionCasement(2).getAllSubWindowIds()), (std::vector<int>{2}));
  }

  void framesGoThereAndBack() {
    Process p;
    WindowControllerMainImpl window = await(p.main.createWindow("{}"));
    const QRectF frame(QPointF(10, 20), QPointF(310, 220));
    await(window.setFrame(frame));
    QCOMPARE(await(window.getFrame()), frame);
    QCOMPARE(await(window.isMaximized()), false);
    await(window.maximize());
    QCOMPARE(await(window.isMaximized()), true);
    QCOMPARE(await(window.isHidden()), true);
    await(window.show());
    QCOMPARE(await(window.isHidden()), false);
  }

  void windowsCallEachOther() {
    Process p;
    const int sessionId = await(p.main.createWindow("{}")).windowId();
    Casement& session = p.sessionCasement(sessionId);
    QList<int> senders;
    session.setMethodHandler([&senders](MethodCall call, int from) -> QCoro::Task<Value> {
      senders << from;
      co_return Value(call.method == "active_session" && call.arguments == Value("123"));
    });
    QCOMPARE(await(p.main.invokeMethod(sessionId, "active_session", Value("123"))), Value(true));
    QCOMPARE(await(p.main.invokeMethod(sessionId, "active_session", Value("999"))), Value(false));
    QCOMPARE(senders, (QList<int>{0, 0}));

    // The main window has no handler yet: the session window's call fails.
    QCOMPARE(platformErrorOf(session.invokeMethod(0, "main_window_on_top", Value(""))), QStringLiteral("no_handler"));
    p.main.setMethodHandler([](MethodCall call, int from) -> QCoro::Task<Value> {
      co_return Value(QStringLiteral("%1 from %2").arg(call.method).arg(from));
    });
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
    QVERIFY(!host->close()); // the user's close
    QTRY_VERIFY(log.contains("tabs.close"));
    QCOMPARE(await(p.main.getAllSubWindowIds()), (std::vector<int>{window.windowId()}));
    session.removeListener(&listener);
  }

  // ---- the resize edge

  void doubleClickMaximisesOnlyFromTopOrBottom_data() {
    QTest::addColumn<SubWindowResizeEdge>("edge");
    QTest::addColumn<bool>("maximises");
    using E = SubWindowResizeEdge;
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
    QTRY_COMPARE(w.plugin.controlMethods(), QStringList{"startResizing"});
    QCOMPARE(w.plugin.controlCalls[0].arguments, map({{"windowId", id(3)}, {"resizeEdge", "bottomRight"}, {"top", false},
                                                      {"bottom", true}, {"right", true}, {"left", false}}));
    QTest::mouseRelease(&band, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(w.plugin.controlMethods(), QStringList{"startResizing"}); // a release sends nothing
  }

  void theShownCursorFollowsTheButtons() {
    RecordedWindow w;
    QWidget window;
    window.resize(100, 100);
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
    QCOMPARE(QGuiApplication::mouseButtons(), Qt::LeftButton);
    QEnterEvent heldEnter(QPointF(50, 2), QPointF(50, 2), QPointF(50, 2));
    QCoreApplication::sendEvent(band, &heldEnter);
    QVERIFY(!band->shownCursor());
    QVERIFY(!band->testAttribute(Qt::WA_SetCursor));

    // Released over the band: its cursor again.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, 2), QPointF(50, 2), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(band, &release);
    QCOMPARE(band->shownCursor()->shape(), Qt::SizeVerCursor);
    QCOMPARE(band->cursor().shape(), Qt::SizeVerCursor);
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
    DragToResizeEdge band(SubWindowResizeEdge::left, width, height, QCursor(Qt::SizeHorCursor), 1, engine);
    QCOMPARE(int(band.sizePolicy().horizontalPolicy()), horizontal);
    QCOMPARE(int(band.sizePolicy().verticalPolicy()), vertical);
    if (width) QCOMPARE(band.sizeHint().width(), 6);
    if (std::isfinite(height)) QCOMPARE(band.sizeHint().height(), 6);
    QVERIFY(!band.autoFillBackground());
    QVERIFY(band.testAttribute(Qt::WA_NoSystemBackground));
  }
};

QTEST_MAIN(TestCasement)
#include "test_casement.moc"
