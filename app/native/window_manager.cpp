/*
 * Turns window commands into named calls on the plugin's channel, and the plugin's events into
 * listener calls. Commands build their arguments and go through invoke, invokeVoid or invokeBool,
 * which differ in what they make of the answer. In the other direction the handler set in the
 * constructor checks an event, replies to it and gives its name to dispatch, which walks the
 * listeners. No window state is kept here: queries ask the plugin each time.
 */
#include "native/window_manager.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>

Q_LOGGING_CATEGORY(lcWindowManager, "brisen.native.window_manager")

namespace {

using uiengine::Value;
using uiengine::makeMap;

constexpr const char* kChannelName = "window_manager";

// Indexed by WindowAlignment's value, so the order must be the enum's: centerLeft is 3 and picks
// the fourth name. A value added to the enum needs its name at the same place here.
constexpr std::array<const char*, 9> kAlignmentNames{"topLeft",   "topCenter",  "topRight",
                                                     "centerLeft", "center",     "centerRight",
                                                     "bottomLeft", "bottomCenter", "bottomRight"};
// In ResizeEdge's order, which has no centre entry: left is 3, right is 4 and bottom is 5.
constexpr std::array<const char*, 8> kEdgeNames{"top",   "topLeft", "topRight",   "left",
                                                "right", "bottom",  "bottomLeft", "bottomRight"};

// Ties an event's name on the channel to the listener method that dispatch calls for it.
struct WindowEventHook {
  const char* eventName;
  void (WindowListener::*call)();
};
constexpr std::array<WindowEventHook, 11> kWindowEventHooks{{
    {"close", &WindowListener::onWindowClose},
    {"focus", &WindowListener::onWindowFocus},
    {"blur", &WindowListener::onWindowBlur},
    {"maximize", &WindowListener::onWindowMaximize},
    {"unmaximize", &WindowListener::onWindowUnmaximize},
    {"minimize", &WindowListener::onWindowMinimize},
    {"restore", &WindowListener::onWindowRestore},
    {"resize", &WindowListener::onWindowResize},
    {"move", &WindowListener::onWindowMove},
    {"enter-full-screen", &WindowListener::onWindowEnterFullScreen},
    {"leave-full-screen", &WindowListener::onWindowLeaveFullScreen},
}};

Value sizeValue(QSize size) {
  return makeMap({{QStringLiteral("width"), double(size.width())}, {QStringLiteral("height"), double(size.height())}});
}

// A number of the answer, integer or double; anything else is the plugin's fault.
double numberIn(const Value& map, const char* key) {
  // A missing key throws TypeError with the key's name, such as "missing width", which fails the
  // task of the method reading the answer.
  const Value* value = map.find(QLatin1String(key));
  if (!value) throw uiengine::TypeError(std::string("missing ") + key);
  return value->isInt() ? double(value->asInt()) : value->asDouble();
}

} // namespace

QString windowAlignmentName(WindowAlignment alignment) {
  // at() throws std::out_of_range for a number cast from outside the enum instead of reading past
  // the table.
  return QString::fromLatin1(kAlignmentNames.at(size_t(alignment)));
}

QString resizeEdgeName(ResizeEdge edge) { return QString::fromLatin1(kEdgeNames.at(size_t(edge))); }

WindowManager::WindowManager(uiengine::Engine& engine, QObject* parent)
    : QObject(parent),
      m_channel(std::make_unique<uiengine::MethodChannel>(engine.appMessenger(), QString::fromLatin1(kChannelName))) {
  // Each path answers result once: not implemented for another method, an error for an event
  // without a text name, success otherwise.
  m_channel->setMethodCallHandler([this](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
    if (call.method != QLatin1String("onEvent")) {
      result->notImplemented();
      return;
    }
    const Value* name = call.arguments.find(QStringLiteral("eventName"));
    if (!name || !name->isString()) {
      qCDebug(lcWindowManager) << "window event without a name:" << call.arguments.toString();
      result->error(QStringLiteral("bad_arguments"), QStringLiteral("eventName must be a text"));
      return;
    }
    // A local copy, because dispatch holds the name by reference while listeners may end this
    // object; nothing after dispatch uses a member.
    const QString eventName = name->asString();
    result->success();
    dispatch(eventName);
  });
}

// The handler captures this and must be gone before the members are.
WindowManager::~WindowManager() { m_channel->setMethodCallHandler({}); }

void WindowManager::addListener(WindowListener* listener) {
  // Null is dropped here, so dispatch can call through the stored pointers without a null check.
  if (listener && !hasListener(listener)) m_listeners.push_back(listener);
}

// Only the pointer is kept, so a listener must be removed before it is destroyed; an unknown one
// is ignored.
void WindowManager::removeListener(WindowListener* listener) { std::erase(m_listeners, listener); }

bool WindowManager::hasListener(WindowListener* listener) const {
  return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

void WindowManager::dispatch(const QString& eventName) {
  // Stays null for a name without a hook; listeners then get onWindowEvent alone.
  const WindowEventHook* hook = nullptr;
  for (const WindowEventHook& candidate : kWindowEventHooks)
    if (eventName == QLatin1String(candidate.eventName)) hook = &candidate;
  // Listeners may remove themselves or others, or end this window's objects, while they run.
  QPointer<WindowManager> self(this);
  // Walks a copy, since adding or removing changes m_listeners and can invalidate its iterators.
  // If A removes B during the event, B is still in the copy but fails hasListener and is skipped;
  // a C added by A is not in the copy and waits for the next event.
  const std::vector<WindowListener*> listeners = m_listeners;
  for (WindowListener* listener : listeners) {
    // self is tested first because hasListener reads a member of this object.
    if (!self || !hasListener(listener)) continue;
    listener->onWindowEvent(eventName);
    // Asked again, as onWindowEvent may have removed this listener or ended the manager.
    if (hook && self && hasListener(listener)) (listener->*(hook->call))();
  }
}

// Not a coroutine: it hands on the channel's own task, answer and errors included.
QCoro::Task<Value> WindowManager::invoke(QString method, Value arguments) {
  return m_channel->call(std::move(method), std::move(arguments));
}

// Awaits the reply and drops its value, while an error passes on to whoever awaits this task. The
// parameters are taken by value so that they live in the coroutine's frame and not in the
// caller's.
QCoro::Task<void> WindowManager::invokeVoid(QString method, Value arguments) {
  co_await m_channel->call(std::move(method), std::move(arguments));
}

QCoro::Task<bool> WindowManager::invokeBool(QString method) {
  const Value answer = co_await m_channel->call(std::move(method));
  co_return answer.asBool();
}

QCoro::Task<void> WindowManager::ensureInitialized() { return invokeVoid(QStringLiteral("ensureInitialized"), {}); }

// A plain function that returns invokeVoid's task, like the other methods with a map: the
// initializer list is used up before a coroutine starts (wakelock.cpp gives the GCC 12 reason). An
// unset size or alwaysOnTop is sent as an empty Value under its key, not left out.
QCoro::Task<void> WindowManager::waitUntilReadyToShow(WindowOptions options) {
  return invokeVoid(QStringLiteral("waitUntilReadyToShow"),
                    makeMap({{QStringLiteral("size"), options.size ? sizeValue(*options.size) : Value()},
                             {QStringLiteral("center"), options.center},
                             {QStringLiteral("alwaysOnTop"), options.alwaysOnTop ? Value(*options.alwaysOnTop) : Value()},
                             {QStringLiteral("backgroundTransparent"), options.backgroundTransparent},
                             {QStringLiteral("skipTaskbar"), options.skipTaskbar},
                             {QStringLiteral("titleBarHidden"), options.titleBarHidden}}));
}

QCoro::Task<void> WindowManager::show() { return invokeVoid(QStringLiteral("show"), {}); }
QCoro::Task<void> WindowManager::hide() { return invokeVoid(QStringLiteral("hide"), {}); }
QCoro::Task<void> WindowManager::focus() { return invokeVoid(QStringLiteral("focus"), {}); }
QCoro::Task<void> WindowManager::minimize() { return invokeVoid(QStringLiteral("minimize"), {}); }
QCoro::Task<void> WindowManager::restore() { return invokeVoid(QStringLiteral("restore"), {}); }
QCoro::Task<bool> WindowManager::isMinimized() { return invokeBool(QStringLiteral("isMinimized")); }
QCoro::Task<void> WindowManager::maximize() { return invokeVoid(QStringLiteral("maximize"), {}); }
QCoro::Task<void> WindowManager::unmaximize() { return invokeVoid(QStringLiteral("unmaximize"), {}); }
QCoro::Task<bool> WindowManager::isMaximized() { return invokeBool(QStringLiteral("isMaximized")); }

QCoro::Task<void> WindowManager::setFullScreen(bool isFullScreen) {
  return invokeVoid(QStringLiteral("setFullScreen"), makeMap({{QStringLiteral("isFullScreen"), isFullScreen}}));
}
QCoro::Task<bool> WindowManager::isFullScreen() { return invokeBool(QStringLiteral("isFullScreen")); }

QCoro::Task<void> WindowManager::setOpacity(double opacity) {
  return invokeVoid(QStringLiteral("setOpacity"), makeMap({{QStringLiteral("opacity"), opacity}}));
}

QCoro::Task<double> WindowManager::getOpacity() {
  const Value answer = co_await invoke(QStringLiteral("getOpacity"), {});
  // An integer answer is accepted too, so 1 reads as 1.0.
  co_return answer.isInt() ? double(answer.asInt()) : answer.asDouble();
}

// Width and height are top-level keys here; waitUntilReadyToShow nests the same map under size.
QCoro::Task<void> WindowManager::setSize(QSize size) { return invokeVoid(QStringLiteral("setSize"), sizeValue(size)); }

QCoro::Task<QRect> WindowManager::getBounds() {
  const Value answer = co_await invoke(QStringLiteral("getBounds"), {});
  // Rounded, not cut off: a width of 1279.6 gives 1280, and halves go away from zero, so an x of
  // -0.5 gives -1.
  co_return QRect(int(std::lround(numberIn(answer, "x"))), int(std::lround(numberIn(answer, "y"))),
                  int(std::lround(numberIn(answer, "width"))), int(std::lround(numberIn(answer, "height"))));
}

QCoro::Task<void> WindowManager::setBounds(QRect bounds) {
  return invokeVoid(QStringLiteral("setBounds"), makeMap({{QStringLiteral("x"), double(bounds.x())},
                                                          {QStringLiteral("y"), double(bounds.y())},
                                                          {QStringLiteral("width"), double(bounds.width())},
                                                          {QStringLiteral("height"), double(bounds.height())}}));
}

QCoro::Task<void> WindowManager::setAlignment(WindowAlignment alignment) {
  return invokeVoid(QStringLiteral("setAlignment"),
                    makeMap({{QStringLiteral("alignment"), windowAlignmentName(alignment)}}));
}

QCoro::Task<void> WindowManager::center() { return invokeVoid(QStringLiteral("center"), {}); }

QCoro::Task<void> WindowManager::setAlwaysOnTop(bool isAlwaysOnTop) {
  return invokeVoid(QStringLiteral("setAlwaysOnTop"), makeMap({{QStringLiteral("isAlwaysOnTop"), isAlwaysOnTop}}));
}

QCoro::Task<void> WindowManager::setPreventClose(bool isPreventClose) {
  return invokeVoid(QStringLiteral("setPreventClose"), makeMap({{QStringLiteral("isPreventClose"), isPreventClose}}));
}
QCoro::Task<bool> WindowManager::isPreventClose() { return invokeBool(QStringLiteral("isPreventClose")); }

QCoro::Task<void> WindowManager::setResizable(bool isResizable) {
  return invokeVoid(QStringLiteral("setResizable"), makeMap({{QStringLiteral("isResizable"), isResizable}}));
}
QCoro::Task<bool> WindowManager::isResizable() { return invokeBool(QStringLiteral("isResizable")); }

QCoro::Task<void> WindowManager::setTitle(QString title) {
  return invokeVoid(QStringLiteral("setTitle"), makeMap({{QStringLiteral("title"), std::move(title)}}));
}

QCoro::Task<void> WindowManager::close() { return invokeVoid(QStringLiteral("close"), {}); }
QCoro::Task<bool> WindowManager::isVisible() { return invokeBool(QStringLiteral("isVisible")); }
QCoro::Task<void> WindowManager::startDragging() { return invokeVoid(QStringLiteral("startDragging"), {}); }

QCoro::Task<void> WindowManager::startResizing(ResizeEdge edge) {
  return invokeVoid(QStringLiteral("startResizing"), makeMap({{QStringLiteral("resizeEdge"), resizeEdgeName(edge)}}));
}

QCoro::Task<void> WindowManager::setTitleBarStyle(bool titleBarHidden) {
  // The key is hidden here, while waitUntilReadyToShow sends titleBarHidden.
  return invokeVoid(QStringLiteral("setTitleBarStyle"), makeMap({{QStringLiteral("hidden"), titleBarHidden}}));
}

#include "moc_window_manager.cpp"
