/*
 * Turns each window operation into one method call on the window-control channel, with the
 * window's id in its arguments. An operation builds its arguments, hands them to call(), and wraps
 * the pending answer in one of three adapters: discardAnswer drops it, boolAnswer reads a yes or
 * no, and frameAnswer rebuilds a rectangle. Operations that need nothing more send the bare id;
 * the others, and getFrame too, send a map that holds it under "windowId". Nothing is remembered
 * between calls, so the window's state is asked for anew each time.
 */
#include "plugins/casement/window_controller.h"

#include "plugins/casement/casement_channels.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>

#include <array>

namespace {

using uiengine::makeMap;
using uiengine::Value;

// Indexed by the enumerator's value, so the order must stay that of SubWindowResizeEdge: left has
// value 3 and finds "left" at index 3. The texts are also what startResizing sends, so changing
// one changes the message.
constexpr std::array<const char*, 8> kSubWindowEdgeNames{"topLeft", "top",        "topRight", "left",
                                                "right",   "bottomLeft", "bottom",   "bottomRight"};

// The answer is not awaited by whoever only wants the call made.
QCoro::Task<void> discardAnswer(QCoro::Task<Value> call) { co_await std::move(call); }

// The null test comes first, so a null answer gives false without reaching asBool. A failed call
// is not turned into false: co_await rethrows its exception to whoever awaits this task.
QCoro::Task<bool> boolAnswer(QCoro::Task<Value> call) {
  const Value answer = co_await std::move(call);
  co_return !answer.isNull() && answer.asBool();
}

// Accepts both number types, so a whole number sent as the int 800 gives 800.0. A missing key and
// a value of another type end in the same error, which carries the entire frame's text.
double frameNumberIn(const Value& frame, const char* key) {
  const Value* value = frame.find(QLatin1String(key));
  if (value && value->isDouble()) return value->asDouble();
  if (value && value->isInt()) return double(value->asInt());
  throw CasementError(std::string("getFrame answered a frame without a number \"") + key + "\": " +
                      frame.toString().toStdString());
}

// The call is taken by value, so this coroutine owns the pending task while it waits. An answer
// that is not a map, null included, throws rather than giving an empty rectangle.
QCoro::Task<QRectF> frameAnswer(QCoro::Task<Value> call) {
  const Value answer = co_await std::move(call);
  if (!answer.isMap()) throw CasementError("getFrame answered no frame: " + answer.toString().toStdString());
  const double x = frameNumberIn(answer, "x");
  const double y = frameNumberIn(answer, "y");
  // The plugin answers a position and a size, which become two corners: x 10, y 20, width 300 and
  // height 200 give a rectangle from (10, 20) to (310, 220).
  co_return QRectF(QPointF(x, y), QPointF(x + frameNumberIn(answer, "width"), y + frameNumberIn(answer, "height")));
}

} // namespace

// at() checks the index, so a value cast from outside the eight edges throws std::out_of_range
// instead of reading past the table.
QString subWindowResizeEdgeName(SubWindowResizeEdge edge) { return QString::fromLatin1(kSubWindowEdgeNames.at(size_t(edge))); }

QString subWindowResizeEdgeText(SubWindowResizeEdge edge) {
  return QStringLiteral("SubWindowResizeEdge.") + subWindowResizeEdgeName(edge);
}

// A plain edge sets one side and a corner sets the two that meet there: topRight gives top and
// right, while bottom and left stay false.
ResizeSides resizeSidesOf(SubWindowResizeEdge edge) {
  using E = SubWindowResizeEdge;
  ResizeSides sides;
  sides.top = edge == E::top || edge == E::topLeft || edge == E::topRight;
  sides.bottom = edge == E::bottom || edge == E::bottomLeft || edge == E::bottomRight;
  sides.right = edge == E::right || edge == E::topRight || edge == E::bottomRight;
  sides.left = edge == E::left || edge == E::topLeft || edge == E::bottomLeft;
  return sides;
}

WindowControllerMainImpl WindowController::fromWindowId(uiengine::Engine& engine, int windowId) {
  return WindowControllerMainImpl(engine.appMessenger(), windowId);
}

// An ordinary function, not a coroutine: its body runs at once in the caller, and the local
// channel object is gone when it returns, before the answer has come.
QCoro::Task<Value> WindowControllerMainImpl::call(const char* method, Value arguments) const {
  // MethodChannel::call sends before it first waits and keeps what it needs afterwards.
  uiengine::MethodChannel channel(*m_messenger, QString::fromLatin1(kCasementWindowControlChannelName));
  return channel.call(QString::fromLatin1(method), std::move(arguments));
}

// Serves both as the whole argument and as the "windowId" entry of a map, so the id travels as a
// 32-bit integer in either form.
Value WindowControllerMainImpl::idArgument() const { return Value(int32_t(m_windowId)); }

// The argument call(...) is evaluated before discardAnswer starts, so the request is made even if
// the caller drops the returned task. Awaiting the task tells when the answer has come and brings
// up a failure.
QCoro::Task<void> WindowControllerMainImpl::show() { return discardAnswer(call("show", idArgument())); }
QCoro::Task<void> WindowControllerMainImpl::hide() { return discardAnswer(call("hide", idArgument())); }
QCoro::Task<void> WindowControllerMainImpl::close() { return discardAnswer(call("close", idArgument())); }
QCoro::Task<void> WindowControllerMainImpl::focus() { return discardAnswer(call("focus", idArgument())); }
QCoro::Task<void> WindowControllerMainImpl::center() { return discardAnswer(call("center", idArgument())); }
QCoro::Task<void> WindowControllerMainImpl::minimize() { return discardAnswer(call("minimize", idArgument())); }
QCoro::Task<void> WindowControllerMainImpl::maximize() { return discardAnswer(call("maximize", idArgument())); }
QCoro::Task<void> WindowControllerMainImpl::unmaximize() { return discardAnswer(call("unmaximize", idArgument())); }
QCoro::Task<void> WindowControllerMainImpl::startDragging() {
  return discardAnswer(call("startDragging", idArgument()));
}

QCoro::Task<bool> WindowControllerMainImpl::isMaximized() { return boolAnswer(call("isMaximized", idArgument())); }
QCoro::Task<bool> WindowControllerMainImpl::isMinimized() { return boolAnswer(call("isMinimized", idArgument())); }
QCoro::Task<bool> WindowControllerMainImpl::isHidden() { return boolAnswer(call("isHidden", idArgument())); }

// The rectangle's edges are sent as a position and a size: left 10, top 20, right 310 and bottom
// 220 go out with width 300 and height 200. The position's keys are "left" and "top" here, while
// getFrame reads it back from "x" and "y".
QCoro::Task<void> WindowControllerMainImpl::setFrame(QRectF frame) {
  return discardAnswer(call("setFrame", Value(makeMap({{QStringLiteral("windowId"), idArgument()},
                                                       {QStringLiteral("left"), frame.left()},
                                                       {QStringLiteral("top"), frame.top()},
                                                       {QStringLiteral("width"), frame.right() - frame.left()},
                                                       {QStringLiteral("height"), frame.bottom() - frame.top()}}))));
}

// Sends the id inside a map, unlike the yes-or-no queries, which send it bare.
QCoro::Task<QRectF> WindowControllerMainImpl::getFrame() {
  return frameAnswer(call("getFrame", Value(makeMap({{QStringLiteral("windowId"), idArgument()}}))));
}

QCoro::Task<void> WindowControllerMainImpl::setTitle(QString title) {
  return discardAnswer(
      call("setTitle", Value(makeMap({{QStringLiteral("windowId"), idArgument()}, {QStringLiteral("title"), title}}))));
}

QCoro::Task<void> WindowControllerMainImpl::setFullscreen(bool fullscreen) {
  return discardAnswer(call("setFullscreen", Value(makeMap({{QStringLiteral("windowId"), idArgument()},
                                                            {QStringLiteral("fullscreen"), fullscreen}}))));
}

// The flag's key is the method's own name, "setPreventClose", and not "preventClose" as the
// parameter might suggest.
QCoro::Task<void> WindowControllerMainImpl::setPreventClose(bool preventClose) {
  return discardAnswer(call("setPreventClose", Value(makeMap({{QStringLiteral("setPreventClose"), preventClose},
                                                              {QStringLiteral("windowId"), idArgument()}}))));
}

QCoro::Task<void> WindowControllerMainImpl::showTitleBar(bool show) {
  return discardAnswer(
      call("showTitleBar", Value(makeMap({{QStringLiteral("windowId"), idArgument()}, {QStringLiteral("show"), show}}))));
}

// QColor gives each component as an integer from 0 to 255, so opaque red goes out as a 255, r 255,
// g 0, b 0.
QCoro::Task<void> WindowControllerMainImpl::setInitBackgroundColor(QColor colour) {
  return discardAnswer(call("setInitBackgroundColor", Value(makeMap({{QStringLiteral("windowId"), idArgument()},
                                                                     {QStringLiteral("a"), int32_t(colour.alpha())},
                                                                     {QStringLiteral("r"), int32_t(colour.red())},
                                                                     {QStringLiteral("g"), int32_t(colour.green())},
                                                                     {QStringLiteral("b"), int32_t(colour.blue())}}))));
}

// The edge is sent in two forms, a name and four side flags, both derived from the same value so
// that they agree: bottomLeft sends "bottomLeft" with bottom and left true, top and right false.
QCoro::Task<bool> WindowControllerMainImpl::startResizing(SubWindowResizeEdge edge) {
  const ResizeSides sides = resizeSidesOf(edge);
  return boolAnswer(call("startResizing", Value(makeMap({{QStringLiteral("windowId"), idArgument()},
                                                         {QStringLiteral("resizeEdge"), subWindowResizeEdgeName(edge)},
                                                         {QStringLiteral("top"), sides.top},
                                                         {QStringLiteral("bottom"), sides.bottom},
                                                         {QStringLiteral("right"), sides.right},
                                                         {QStringLiteral("left"), sides.left}}))));
}
