/*
 * Connects one window to the multi-window plugin over two method channels. Outgoing calls go out
 * on the window-control channel (creating and listing windows) or the inter-window channel
 * (calling another window), and their answers come back as coroutine tasks. Incoming calls enter
 * through a single handler on the inter-window channel, which separates window events from calls
 * made by other windows. Events run through the listeners synchronously before they are answered,
 * while another window's call starts a detached task that answers when the installed handler's
 * task ends. Listener and handler code may change or destroy this object while it runs, so the
 * dispatch works on copies and checks again after each callback.
 */
#include "plugins/casement/casement.h"

#include "generated_bridge/detached_task.h"
#include "plugins/casement/casement_channels.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>

#include <QPointer>

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>

Q_LOGGING_CATEGORY(lcCasement, "brisen.plugins.casement")

namespace {

using uiengine::makeMap;
using uiengine::MethodResult;
using uiengine::Value;

// Ties an event name to the listener member to call for it; as the hooks are virtual, the call
// reaches the listener's override.
struct CasementHook {
  const char* eventName;
  void (MultiWindowListener::*call)();
};
// Names are matched exactly, case included. The count is written out, so a new row needs it
// raised: too small does not compile, too large leaves rows with a null name and a null hook.
constexpr std::array<CasementHook, 13> kCasementHooks{{
    {"close", &MultiWindowListener::onWindowClose},
    {"focus", &MultiWindowListener::onWindowFocus},
    {"blur", &MultiWindowListener::onWindowBlur},
    {"maximize", &MultiWindowListener::onWindowMaximize},
    {"unmaximize", &MultiWindowListener::onWindowUnmaximize},
    {"minimize", &MultiWindowListener::onWindowMinimize},
    {"restore", &MultiWindowListener::onWindowRestore},
    {"resize", &MultiWindowListener::onWindowResize},
    {"resized", &MultiWindowListener::onWindowResized},
    {"move", &MultiWindowListener::onWindowMove},
    {"moved", &MultiWindowListener::onWindowMoved},
    {"enter-full-screen", &MultiWindowListener::onWindowEnterFullScreen},
    {"leave-full-screen", &MultiWindowListener::onWindowLeaveFullScreen},
}};

// Answers the caller with what the handler's task gives, or its failure. The handler is kept until
// its task ends: a lambda coroutine's captures live in the handler object.
QCoro::Task<void> answerWith(std::shared_ptr<const Casement::MethodHandler> handler, QCoro::Task<Value> task,
                             std::unique_ptr<MethodResult> result) {
  // A failure inside the task is rethrown by the co_await, so both outcomes are answered here. A
  // PlatformError keeps its own code and details, while other standard exceptions become
  // "handler_failed" with just their text.
  try {
    const Value answer = co_await std::move(task);
    result->success(answer);
  } catch (const uiengine::PlatformError& e) {
    result->error(e.code, e.message, e.details);
  } catch (const std::exception& e) {
    result->error(QStringLiteral("handler_failed"), QString::fromUtf8(e.what()));
  }
}

// Accepts doubles as well as integers and cuts off the fraction, so 3.0 gives 3. The exception for
// other kinds is caught in getAllSubWindowIds, which then lists no windows.
int subWindowIdOf(const Value& element) {
  if (element.isInt()) return int(element.asInt());
  if (element.isDouble()) return int(element.asDouble());
  throw CasementError("a window id that is not a number: " + element.toString().toStdString());
}

} // namespace

Casement& Casement::forEngine(uiengine::Engine& engine) {
  // The engine's child list serves as the registry. Looking at direct children is enough because
  // the constructor makes the engine the parent.
  if (auto* existing = engine.findChild<Casement*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
  return *new Casement(engine); // owned by the engine
}

Casement::Casement(uiengine::Engine& engine)
    : QObject(&engine), m_engine(engine),
      m_windowControl(std::make_unique<uiengine::MethodChannel>(engine.appMessenger(),
                                                                QString::fromLatin1(kCasementWindowControlChannelName))),
      m_interWindow(std::make_unique<uiengine::MethodChannel>(engine.appMessenger(),
                                                              QString::fromLatin1(kCasementInterWindowChannelName))) {
  // Installed at once so the window's events reach its listeners before it has a method handler.
  m_interWindow->setMethodCallHandler(
      [this](const uiengine::MethodCall& call, std::unique_ptr<MethodResult> result) { onCall(call, std::move(result)); });
}

// The channel's handler captured a bare this, so it is taken off while the channel member still
// exists; members are destroyed after this body.
Casement::~Casement() { m_interWindow->setMethodCallHandler({}); }

QCoro::Task<WindowControllerMainImpl> Casement::createWindow(QString launchText) {
  // Fetched before the await so that nothing after it reads this object's members.
  uiengine::BinaryMessenger* messenger = &m_engine.appMessenger();
  const Value id = co_await m_windowControl->call(QStringLiteral("createWindow"), Value(launchText));
  // Checked before asInt, so that a missing id becomes a clear error and not a controller for some
  // arbitrary window.
  if (id.isNull()) throw CasementError("createWindow answered no window id");
  co_return WindowControllerMainImpl(*messenger, int(id.asInt()));
}

// Wraps the arguments in an envelope: target 2 with arguments x goes out as {targetWindowId: 2,
// arguments: x}. The receiving onCall unwraps the same "arguments" key, but identifies the caller
// by "fromWindowId", which is not set here.
QCoro::Task<Value> Casement::invokeMethod(int targetWindowId, QString method, Value arguments) {
  return m_interWindow->call(std::move(method), Value(makeMap({{QStringLiteral("targetWindowId"), int32_t(targetWindowId)},
                                                               {QStringLiteral("arguments"), std::move(arguments)}})));
}

QCoro::Task<Value> Casement::invokeMethod(int targetWindowId, QString method) {
  return invokeMethod(targetWindowId, std::move(method), Value());
}

QCoro::Task<std::vector<int>> Casement::getAllSubWindowIds() {
  std::vector<int> ids;
  try {
    const Value answer = co_await m_windowControl->call(QStringLiteral("getAllSubWindowIds"));
    if (answer.isNull()) co_return ids;
    std::vector<int> all;
    // Typed integer lists are separate value kinds from the general list, so each has its own
    // conversion to int; just the general list needs a check per element.
    if (answer.kind() == Value::Kind::Int32List) all.assign(answer.asInt32List().begin(), answer.asInt32List().end());
    else if (answer.kind() == Value::Kind::Int64List)
      for (int64_t id : answer.asInt64List()) all.push_back(int(id));
    else
      for (const Value& element : answer.asList()) all.push_back(subWindowIdOf(element));
    // Id 0 is the main window and is left out: an answer of 0, 1, 2 gives 1, 2.
    std::copy_if(all.begin(), all.end(), std::back_inserter(ids), [](int id) { return id != 0; });
  } catch (const std::exception& e) {
    qCDebug(lcCasement).noquote()
        << QStringLiteral("Unreachable, plugin exception, func getAllSubWindowIds(), %1").arg(QString::fromUtf8(e.what()));
    // Drops whatever was gathered before the failure, so the caller gets a full list or an empty
    // one.
    ids.clear();
  }
  co_return ids;
}

WindowControllerMainImpl Casement::controller(int windowId) const {
  return WindowControllerMainImpl(m_engine.appMessenger(), windowId);
}

void Casement::setMethodHandler(MethodHandler handler) { m_handler = std::move(handler); }

void Casement::addListener(MultiWindowListener* listener) {
  // Null is dropped here, which lets dispatchEvent call through its pointers without a check.
  if (listener) m_listeners.push_back(listener);
}

void Casement::removeListener(MultiWindowListener* listener) {
  // Takes out the first match alone: a listener added twice and removed once still hears each
  // event once.
  auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
  if (it != m_listeners.end()) m_listeners.erase(it);
}

void Casement::onCall(const uiengine::MethodCall& call, std::unique_ptr<MethodResult> result) {
  // Null when the key is absent. An event carries its name one level down, as {arguments:
  // {eventName: "focus"}}.
  const Value* inner = call.arguments.find(QStringLiteral("arguments"));
  if (call.method == QLatin1String("onEvent")) {
    const Value* name = inner ? inner->find(QStringLiteral("eventName")) : nullptr;
    if (!name || !name->isString()) {
      qCDebug(lcCasement) << "window event without a name:" << call.arguments.toString();
      return result->error(QStringLiteral("bad_arguments"), QStringLiteral("eventName must be a text"));
    }
    // Copied because name points into the call's arguments, and listeners run arbitrary code
    // before the dispatch returns. After it, just the local result is used, since a listener may
    // have ended this object.
    const QString eventName = name->asString();
    dispatchEvent(eventName);
    return result->success();
  }
  if (!m_handler) return result->notImplemented(); // the caller learns that nobody answers here
  const Value* from = call.arguments.find(QStringLiteral("fromWindowId"));
  // Stricter than subWindowIdOf: a double is refused here even if it is whole.
  if (!from || !from->isInt())
    return result->error(QStringLiteral("bad_arguments"), QStringLiteral("fromWindowId must be an integer"));
  const int fromWindowId = int(from->asInt());
  // A copy: the handler may replace itself while its task runs.
  auto handler = std::make_shared<const MethodHandler>(m_handler);
  try {
    // A handler that is not itself a coroutine can throw before it returns a task. The result has
    // not been moved yet at that point, so the catch below can still answer; failures inside the
    // task are answered by answerWith.
    QCoro::Task<Value> answer = (*handler)(uiengine::MethodCall{call.method, inner ? *inner : Value()}, fromWindowId);
    startDetached(answerWith(handler, std::move(answer), std::move(result)), lcCasement(), "answering another window");
  } catch (const std::exception& e) {
    result->error(QStringLiteral("handler_failed"), QString::fromUtf8(e.what()));
  }
}

void Casement::dispatchEvent(const QString& eventName) {
  // Stays null for a name outside the table; listeners then get the general callback alone.
  const CasementHook* hook = nullptr;
  for (const CasementHook& candidate : kCasementHooks)
    if (eventName == QLatin1String(candidate.eventName)) hook = &candidate;
  // Over a copy: listeners may come and go, or end this window's objects, while they run.
  QPointer<Casement> self(this);
  // A listener added during the dispatch is not in this copy and first hears the next event.
  const std::vector<MultiWindowListener*> listeners = m_listeners;
  // Searches the live list, not the copy, so it sees removals made by earlier callbacks. It reads
  // through this, so self has to be checked before it is called.
  const auto registered = [this](MultiWindowListener* listener) {
    return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
  };
  for (MultiWindowListener* listener : listeners) {
    if (!self || !registered(listener)) return;
    // A listener's failure ends this event's dispatch but not the window: it must not unwind
    // through the engine's queue, and the event is still answered.
    try {
      listener->onWindowEvent(eventName);
      // The general callback may have destroyed this object, and the lookup below would then read
      // a dead list.
      if (!self) return;
      // One that left in its general callback may be gone already: its hook is skipped, and the
      // listeners after it still hear the event.
      if (hook && registered(listener)) (listener->*(hook->call))();
    } catch (const std::exception& e) {
      qCWarning(lcCasement).noquote() << "window event" << eventName << "failed in a listener:" << e.what();
      return;
    } catch (...) {
      qCWarning(lcCasement).noquote() << "window event" << eventName << "failed in a listener";
      return;
    }
  }
}

#include "moc_casement.cpp"
