/*
 * Turns touch and pen input on a widget into mouse, scroll and pinch actions for the remote
 * session. Qt events become pointer events with own pointer numbers and go to a gesture detector,
 * whose recognizers call back with details. Those callbacks do not act themselves: they put an
 * action on a queue that one coroutine works off, so an action that awaits the core finishes
 * before the next begins. The actions share m_state, where one gesture leaves positions, times and
 * the device kind for later ones. Because the widget or the session can go during an await,
 * actions check again before they go on.
 */
#include "widgets/remote_input_touch.h"

#include "foundation/coroutine_with.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/session_clock.h"

#include <nlohmann/json.hpp>

#include <QEvent>
#include <QEventPoint>
#include <QInputDevice>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

namespace touch_region_detail {

// A drag started this soon after a long-press-down starts the press where the finger first rested.
constexpr std::chrono::milliseconds kTouchDragAfterPress{500};

} // namespace touch_region_detail

using namespace touch_region_detail;

// The detector is built on *m_clock, so the clock member has to be initialized before it. The same
// clock stamps the long press and the drag start below, which makes the two times comparable;
// without a clock passed in, a Qt one is created.
RawTouchGestureDetectorRegion::RawTouchGestureDetectorRegion(QWidget* child, FFI& ffi, bool isCamera,
                                                             std::shared_ptr<SessionClock> clock, QWidget* parent)
    : QWidget(parent), m_ffi(&ffi), m_isCamera(isCamera), m_child(child),
      m_clock(clock ? std::move(clock) : std::make_shared<QtSessionClock>()),
      m_detector(std::make_unique<RawGestureDetector>(*m_clock)) {
  // Qt delivers touch events only to widgets with this attribute.
  setAttribute(Qt::WA_AcceptTouchEvents);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child) layout->addWidget(child);
  makeGestures();
}

RawTouchGestureDetectorRegion::~RawTouchGestureDetectorRegion() {
  // The recognizers go first: nothing they do on the way may reach the queue of actions.
  m_detector.reset();
}

GestureState RawTouchGestureDetectorRegion::customGestureState() const {
  return m_custom ? m_custom->gestureState() : GestureState::none;
}

// Registers the recognizers and ties each one to the queue. The callbacks copy their details into
// the queued action, since the references they receive need not outlive the call. Even plain state
// changes are queued, so that they take effect in gesture order and not ahead of an action that is
// still waiting.
void RawTouchGestureDetectorRegion::makeGestures() {
  RawGestureDetector& d = *m_detector;
  auto& tap = d.add<TapGestureRecognizer>();
  tap.onTapDown = [this](const GesturePositionDetails& e) {
    enqueueStep([this, e] {
      recordKind(e.kind);
      if (!touchKind()) return;
      m_state.lastTouchPosition = e.localPosition;
      // Kept until a tap-up or a one-finger drag takes it, or a pinch clears it. Its presence
      // tells those actions that a press is still owed.
      m_state.lastTapDownDetails = e;
    });
  };
  tap.onTapUp = [this](const GesturePositionDetails& e) { enqueue([this, e] { return onTapUp(e); }); };
  // The click itself is sent from onTapUp.
  tap.onTap = [] {};

  auto& doubleTap = d.add<DoubleTapGestureRecognizer>();
  doubleTap.onDoubleTapDown = [this](const GesturePositionDetails& e) {
    enqueue([this, e] { return onDoubleTapDown(e); });
  };
  doubleTap.onDoubleTap = [this] { enqueue([this] { return onDoubleTap(); }); };

  auto& longPress = d.add<LongPressGestureRecognizer>();
  longPress.onLongPressDown = [this](const GesturePositionDetails& e) {
    // Read when the gesture happens, not when the action runs: time spent waiting in the queue
    // would otherwise distort the drag delay measured in onOneFingerPanStart.
    const auto at = m_clock->now();
    enqueue([this, e, at] { return onLongPressDown(e, at); });
  };
  longPress.onLongPressUp = [this] { enqueue([this] { return onLongPressUp(); }); };
  longPress.onLongPress = [this] { enqueue([this] { return onLongPress(); }); };
  longPress.onLongPressMoveUpdate = [this](const DragUpdateDetails& e) {
    enqueue([this, e] { return onLongPressMoveUpdate(e); });
  };

  auto& holdTapMove = d.add<HoldTapMoveGestureRecognizer>();
  // A hold-and-drag only records the device kind; its further callbacks do nothing.
  holdTapMove.onHoldDragStart = [this](const DragStartDetails& e) { enqueueStep([this, e] { recordKind(e.kind); }); };
  holdTapMove.onHoldDragUpdate = [](const DragUpdateDetails&) {};
  holdTapMove.onHoldDragEnd = [](const DragEndDetails&) {};
  holdTapMove.onHoldDragCancel = nullptr;

  auto& twoFingerTap = d.add<DoubleFinerTapGestureRecognizer>();
  twoFingerTap.onDoubleFinerTapDown = [this](const GesturePositionDetails& e) {
    enqueueStep([this, e] {
      recordKind(e.kind);
      if (touchKind()) m_state.twoFingerTapPosition = e.localPosition;
    });
  };
  twoFingerTap.onDoubleFinerTap = [this](const GesturePositionDetails& e) {
    enqueue([this, e] { return onTwoFingerTap(e); });
  };

  auto& custom = d.add<CustomTouchGestureRecognizer>();
  // Points into a recognizer owned by m_detector, so it is valid only as long as the detector is.
  m_custom = &custom;
  custom.onOneFingerPanStart = [this](const DragStartDetails& e) {
    const auto at = m_clock->now();
    enqueue([this, e, at] { return onOneFingerPanStart(e, at); });
  };
  custom.onOneFingerPanUpdate = [this](const DragUpdateDetails& e) {
    enqueue([this, e] { return onOneFingerPanUpdate(e); });
  };
  custom.onOneFingerPanEnd = [this](const DragEndDetails&) { enqueue([this] { return onOneFingerPanEnd(); }); };
  custom.onOneFingerPanCancel = [this] { enqueueStep([this] { m_state.oneFingerPanActive = false; }); };
  custom.onTwoFingerScaleStart = [this](const ScaleStartDetails&) {
    enqueueStep([this] {
      if (!touchKind()) return;
      m_state.lastTapDownDetails.reset();
      // A pinch starts at scale 1, the reference for the first step in onTwoFingerScaleUpdate.
      m_state.lastPinchScale = 1;
    });
  };
  custom.onTwoFingerScaleUpdate = [this](const ScaleUpdateDetails& e) {
    enqueue([this, e] { return onTwoFingerScaleUpdate(e); });
  };
  custom.onTwoFingerScaleEnd = [this](const ScaleEndDetails&) { enqueue([this] { return onTwoFingerScaleEnd(); }); };
  custom.onThreeFingerVerticalDragUpdate = [this](const DragUpdateDetails& e) {
    enqueue([this, e] { return onThreeFingerVerticalDragUpdate(e); });
  };
}

// ---- Qt events

bool RawTouchGestureDetectorRegion::event(QEvent* e) {
  switch (e->type()) {
  case QEvent::TouchBegin:
  case QEvent::TouchUpdate:
  case QEvent::TouchEnd:
  case QEvent::TouchCancel: {
    auto* touch = static_cast<QTouchEvent*>(e);
    // Touchpads are the pointer region's (as trackpad gestures).
    if (touch->device() && touch->device()->type() == QInputDevice::DeviceType::TouchPad) {
      e->ignore();
      return false;
    }
    onTouch(*touch);
    // Accepting the begin event matters most: Qt sends the updates and the end of a touch only to
    // a widget that accepted its start.
    e->accept();
    return true;
  }
  case QEvent::TabletPress:
  case QEvent::TabletMove:
  case QEvent::TabletRelease: {
    auto* tablet = static_cast<QTabletEvent*>(e);
    onTablet(*tablet);
    // onTablet leaves a hovering pen unaccepted, and returning that passes the event on.
    return tablet->isAccepted();
  }
  default: return QWidget::event(e);
  }
}

void RawTouchGestureDetectorRegion::dispatch(const GesturePointerEvent& event) {
  if (m_detector) m_detector->handleEvent(event);
}

// Translates one Qt touch frame, which may hold several fingers in different states, into single
// pointer events. They are gathered by phase and dispatched as moves, then downs, then ups,
// whatever the order of the points in the frame.
void RawTouchGestureDetectorRegion::onTouch(QTouchEvent& event) {
  if (event.type() == QEvent::TouchCancel) {
    cancelAll(DeviceKind::touch);
    return;
  }
  std::vector<GesturePointerEvent> downs;
  std::vector<GesturePointerEvent> moves;
  std::vector<GesturePointerEvent> ups;
  for (const QEventPoint& point : event.points()) {
    const QPointF local = point.position();
    // "Global" here means the coordinates of the top-level window, not of the screen.
    const QPointF global = mapTo(window(), local);
    GesturePointerEvent e;
    e.kind = DeviceKind::touch;
    e.position = global;
    e.localPosition = local;
    switch (point.state()) {
    case QEventPoint::State::Pressed: {
      // A repeated press of a known finger is ignored. Qt's point ids may come back for later
      // touches, so every press gets a fresh number from m_nextPointer.
      if (m_touches.count(point.id())) break;
      const ActivePointer active{m_nextPointer++, global};
      m_touches[point.id()] = active;
      e.phase = PointerPhase::down;
      e.pointer = active.pointer;
      downs.push_back(e);
      break;
    }
    case QEventPoint::State::Updated: {
      auto it = m_touches.find(point.id());
      // Drops fingers whose press was not seen, and updates without movement, such as a mere
      // pressure change.
      if (it == m_touches.end() || it->second.last == global) break;
      e.phase = PointerPhase::move;
      e.pointer = it->second.pointer;
      e.delta = global - it->second.last;
      it->second.last = global;
      moves.push_back(e);
      break;
    }
    case QEventPoint::State::Released: {
      auto it = m_touches.find(point.id());
      if (it == m_touches.end()) break;
      e.phase = PointerPhase::up;
      e.pointer = it->second.pointer;
      e.buttons = 0;
      e.delta = global - it->second.last;
      m_touches.erase(it);
      ups.push_back(e);
      break;
    }
    default: break;
    }
  }
  // Marks every move but the last, so the detector can tell that more of the same frame follows:
  // of three moves the first two are marked. Writing i + 1 < size() keeps the unsigned arithmetic
  // right for an empty list.
  for (size_t i = 0; i + 1 < moves.size(); ++i) moves[i].moreInFrame = true;
  for (const auto& e : moves) dispatch(e);
  for (const auto& e : downs) dispatch(e);
  for (const auto& e : ups) dispatch(e);
}

// Follows one pen at a time: m_pen is set from press to release and holds the pointer number and
// last position. The pen draws its numbers from the same counter as the fingers, so the two cannot
// collide in the detector.
void RawTouchGestureDetectorRegion::onTablet(QTabletEvent& event) {
  const DeviceKind kind =
      event.pointerType() == QPointingDevice::PointerType::Eraser ? DeviceKind::invertedStylus : DeviceKind::stylus;
  const QPointF local = event.position();
  const QPointF global = mapTo(window(), local);
  GesturePointerEvent e;
  e.kind = kind;
  e.position = global;
  e.localPosition = local;
  switch (event.type()) {
  case QEvent::TabletPress:
    // A second press without a release in between starts no new pointer, but the event is still
    // accepted.
    if (m_pen) break;
    m_pen = ActivePointer{m_nextPointer++, global};
    e.phase = PointerPhase::down;
    e.pointer = m_pen->pointer;
    dispatch(e);
    break;
  case QEvent::TabletMove:
    // A pen hovering above the glass is the pointer region's.
    if (!m_pen) {
      event.ignore();
      return;
    }
    if (m_pen->last == global) break;
    e.phase = PointerPhase::move;
    e.pointer = m_pen->pointer;
    e.delta = global - m_pen->last;
    m_pen->last = global;
    dispatch(e);
    break;
  case QEvent::TabletRelease:
    if (!m_pen) break;
    e.phase = PointerPhase::up;
    e.pointer = m_pen->pointer;
    e.buttons = 0;
    e.delta = global - m_pen->last;
    m_pen.reset();
    dispatch(e);
    break;
  default: break;
  }
  event.accept();
}

// Ends each touching finger with a cancel event at its last known position. The map is emptied
// first, so these fingers are already forgotten when the recognizers react. The pen is not
// affected.
void RawTouchGestureDetectorRegion::cancelAll(DeviceKind kind) {
  const auto touches = std::exchange(m_touches, {});
  for (const auto& [id, active] : touches) {
    GesturePointerEvent e;
    e.phase = PointerPhase::cancel;
    e.pointer = active.pointer;
    e.kind = kind;
    e.buttons = 0;
    e.position = active.last;
    // The stored position is in window coordinates and has to be mapped back to the widget.
    e.localPosition = mapFrom(window(), active.last);
    dispatch(e);
  }
}

// ---- the action queue

void RawTouchGestureDetectorRegion::enqueue(std::function<QCoro::Task<void>()> action) {
  m_actions.push_back(std::move(action));
  if (!m_running) startDetached(runActions(), lcGestures(), "touch actions");
}

// Wraps a plain function as a queue action. The step is passed as a coroutine parameter, not
// captured, because parameters live in the coroutine's own frame while a lambda's captures die
// with the lambda.
void RawTouchGestureDetectorRegion::enqueueStep(std::function<void()> step) {
  enqueue(coroutineWith([](auto step) -> QCoro::Task<void> {
    step();
    co_return;
  }, std::move(step)));
}

QCoro::Task<void> RawTouchGestureDetectorRegion::runActions() {
  QPointer<RawTouchGestureDetectorRegion> self(this);
  m_running = true;
  while (!m_actions.empty()) {
    // Moved into this frame and removed from the queue before the await: the function object stays
    // alive until its task is done, and actions queued meanwhile are simply appended.
    const std::function<QCoro::Task<void>()> action = std::move(m_actions.front());
    m_actions.pop_front();
    // A failed action is logged and the next one runs.
    try {
      // An exception leaving this loop would skip the reset of m_running, and no later action
      // would ever start.
      co_await action();
    } catch (const CoreCallError& e) {
      qCWarning(lcGestures).noquote() << "touch action failed:" << e.code() << e.message();
    } catch (const std::exception& e) {
      qCWarning(lcGestures).noquote() << "touch action failed:" << e.what();
    }
    // The action may have outlived the widget; then neither the queue nor m_running may be
    // touched.
    if (!self) co_return;
  }
  m_running = false;
}

// ---- the actions

InputModel* RawTouchGestureDetectorRegion::input() const { return m_ffi ? &m_ffi->inputModel() : nullptr; }

// Gives false when the session is gone, otherwise the cursor model's answer. Tap-up and long press
// send no click after a false.
QCoro::Task<bool> RawTouchGestureDetectorRegion::moveCursor(QPointF local) {
  FFI* ffi = m_ffi.data();
  if (!ffi) co_return false;
  co_return co_await ffi->cursorModel().move(local.x(), local.y());
}

bool RawTouchGestureDetectorRegion::isInRemoteRect(QPointF local) const {
  return m_ffi && m_ffi->cursorModel().isInRemoteRect(local);
}

bool RawTouchGestureDetectorRegion::isPeerAndroid() const { return m_ffi && m_ffi->ffiModel().isPeerAndroid(); }

bool RawTouchGestureDetectorRegion::relativeMouseMode() const {
  return m_ffi && m_ffi->inputModel().relativeMouseMode();
}

// A tap is sent as move, press and release here at the end of the touch, not at its start, because
// only now is it known that it did not become another gesture. The recorded tap-down is used up,
// so it cannot cause a second press.
QCoro::Task<void> RawTouchGestureDetectorRegion::onTapUp(GesturePositionDetails d) {
  QPointer<RawTouchGestureDetectorRegion> self(this);
  if (!touchKind()) co_return;
  const auto details = std::exchange(m_state.lastTapDownDetails, std::nullopt);
  const bool moved = co_await moveCursor(d.localPosition);
  if (!self || !moved || !input()) co_return;
  // The press is skipped when a drag is active or the tap-down was already taken; then only the
  // release goes out.
  if (details && !m_state.oneFingerPanActive) {
    co_await input()->tapDown(MouseButtons::left);
    if (!self || !input()) co_return;
  }
  co_await input()->tapUp(MouseButtons::left);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onDoubleTapDown(GesturePositionDetails d) {
  recordKind(d.kind);
  if (!touchKind()) co_return;
  // onDoubleTap receives no position, so it relies on this one for its check.
  m_state.lastTouchPosition = d.localPosition;
  co_await moveCursor(d.localPosition);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onDoubleTap() {
  QPointer<RawTouchGestureDetectorRegion> self(this);
  if (!touchKind() || !m_ffi) co_return;
  // In touch mode a double tap is dropped if the cursor model last reported the touch as blocked.
  if (m_ffi->ffiModel().touchMode && m_ffi->cursorModel().lastIsBlocked) co_return;
  if (!isInRemoteRect(m_state.lastTouchPosition)) co_return;
  co_await input()->tap(MouseButtons::left);
  if (!self || !input()) co_return;
  co_await input()->tap(MouseButtons::left);
}

// Remembers where and when the finger came to rest. Android peers get the left button pressed at
// once, so that onLongPressMoveUpdate can drag with it until onLongPressUp releases it. Other
// peers get nothing yet; onLongPress sends them a right click.
QCoro::Task<void> RawTouchGestureDetectorRegion::onLongPressDown(GesturePositionDetails d,
                                                                 std::chrono::steady_clock::time_point at) {
  QPointer<RawTouchGestureDetectorRegion> self(this);
  recordKind(d.kind);
  if (!touchKind()) co_return;
  m_state.lastTouchPosition = d.localPosition;
  m_state.longPressPosition = d.localPosition;
  if (!isInRemoteRect(d.localPosition)) co_return;
  // Set before the Android check, because a drag start uses this time for all peers.
  m_state.longPressTime = at;
  if (!isPeerAndroid()) co_return;
  co_await moveCursor(d.localPosition);
  if (!self || !input()) co_return;
  co_await input()->tapDown(MouseButtons::left);
}

// Only Android peers have the button held during a long press, so only for them does the movement
// drag.
QCoro::Task<void> RawTouchGestureDetectorRegion::onLongPressMoveUpdate(DragUpdateDetails d) {
  if (!touchKind() || !isPeerAndroid() || !isInRemoteRect(d.localPosition)) co_return;
  co_await moveCursor(d.localPosition);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onLongPress() {
  QPointer<RawTouchGestureDetectorRegion> self(this);
  if (!touchKind() || isPeerAndroid()) co_return;
  // Goes back to where the finger first rested, since it may have drifted slightly before the long
  // press was recognized.
  const bool moved = co_await moveCursor(m_state.longPressPosition);
  if (!self || !moved || !input()) co_return;
  co_await input()->tap(MouseButtons::right);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onLongPressUp() {
  if (!touchKind() || !input()) co_return;
  co_await input()->tapUp(MouseButtons::left);
}

// Begins a drag with the left button: the cursor goes to the start, the button is pressed there,
// then the cursor follows to the current position. A start in a blocked area or outside the remote
// picture leaves oneFingerPanActive unset, and the updates are then ignored.
QCoro::Task<void> RawTouchGestureDetectorRegion::onOneFingerPanStart(DragStartDetails d,
                                                                     std::chrono::steady_clock::time_point at) {
  QPointer<RawTouchGestureDetectorRegion> self(this);
  const auto details = std::exchange(m_state.lastTapDownDetails, std::nullopt);
  // Drag details may come without a device kind; the last one seen is used then.
  recordKind(d.kind ? d.kind : m_state.lastDeviceKind);
  if (!touchKind()) co_return;
  if (details) {
    co_await moveCursor(details->localPosition);
    if (!self) co_return;
  }
  if (!m_ffi) co_return;
  CursorModel& cursor = m_ffi->cursorModel();
  if (cursor.shouldBlock(d.localPosition.x(), d.localPosition.y()) || !cursor.isInRemoteRect(d.localPosition))
    co_return;
  m_state.oneFingerPanActive = true;
  cursor.trySetRemoteWindowCoords();
  // A long-press-down at 0 ms and a drag start at 300 ms press the button at the resting point, so
  // the object under the finger is grabbed. At 700 ms this extra move is left out.
  if (m_state.longPressTime && at - *m_state.longPressTime < kTouchDragAfterPress) {
    co_await moveCursor(m_state.longPressPosition);
    if (!self) co_return;
  }
  // Relative mouse mode sends no press here, and onOneFingerPanEnd accordingly sends no release.
  if (!relativeMouseMode() && input()) {
    co_await input()->sendMouse(QStringLiteral("down"), MouseButtons::left);
    if (!self) co_return;
  }
  co_await moveCursor(d.localPosition);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onOneFingerPanUpdate(DragUpdateDetails d) {
  if (!m_ffi || !m_state.oneFingerPanActive) co_return;
  if (m_ffi->cursorModel().shouldBlock(d.localPosition.x(), d.localPosition.y())) co_return;
  if (relativeMouseMode()) {
    // Relative mode passes on the distance moved; otherwise the cursor model also needs the
    // position.
    m_ffi->inputModel().sendMobileRelativeMouseMove(d.delta.x(), d.delta.y());
    co_return;
  }
  co_await m_ffi->cursorModel().updatePan(d.delta, d.localPosition, true);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onOneFingerPanEnd() {
  // Cleared ahead of the checks, so that the flag does not stay set when one of them ends the
  // action early.
  m_state.oneFingerPanActive = false;
  if (!touchKind() || !m_ffi) co_return;
  m_ffi->cursorModel().clearRemoteWindowCoords();
  if (relativeMouseMode()) co_return;
  co_await m_ffi->inputModel().sendMouse(QStringLiteral("up"), MouseButtons::left);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onTwoFingerTap(GesturePositionDetails d) {
  recordKind(d.kind);
  // Checks the position stored when the fingers went down, not that of the finished tap. The
  // cursor is not moved before the right click.
  if (!touchKind() || !isInRemoteRect(m_state.twoFingerTapPosition) || !input()) co_return;
  co_await input()->tap(MouseButtons::right);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onTwoFingerScaleUpdate(ScaleUpdateDetails d) {
  if (!touchKind()) co_return;
  // The change of scale since the last update in thousandths, cut towards zero: from 1 to 1.25
  // gives 250, and back to 1 gives -250.
  const double step = std::trunc((d.scale - m_state.lastPinchScale) * 1000);
  m_state.lastPinchScale = d.scale;
  // Converting a NaN or infinite value to int is undefined, so it stops here. A step of 0 must not
  // go out either, as onTwoFingerScaleEnd uses 0 to mark the end. Cameras track the scale but send
  // nothing.
  if (!std::isfinite(step) || step == 0 || m_isCamera) co_return;
  co_await sendTouchScale(int(std::clamp(step, -1e9, 1e9)));
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onTwoFingerScaleEnd() {
  QPointer<RawTouchGestureDetectorRegion> self(this);
  if (!touchKind() || m_isCamera) co_return;
  co_await sendTouchScale(0);
  if (!self || !input()) co_return;
  co_await input()->sendMouse(QStringLiteral("up"), MouseButtons::left);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::onThreeFingerVerticalDragUpdate(DragUpdateDetails d) {
  // Android peers scroll with their own gestures: no three-finger scrolling for them.
  if (isPeerAndroid() || !input()) co_return;
  // Collects a quarter of each movement until it exceeds 1 in either direction. Two updates of 3
  // pixels give 0.75, then 1.5, which scrolls one step.
  m_state.threeFingerScrollSum += d.delta.y() / 4;
  int step = 0;
  if (m_state.threeFingerScrollSum > 1)
    step = 1;
  else if (m_state.threeFingerScrollSum < -1)
    step = -1;
  if (step == 0) co_return;
  // Starting over from zero drops the excess, so one update scrolls by one step at most, however
  // fast the fingers move.
  m_state.threeFingerScrollSum = 0;
  co_await input()->scroll(step);
}

QCoro::Task<void> RawTouchGestureDetectorRegion::sendTouchScale(int value) {
  FFI* ffi = m_ffi.data();
  if (!ffi || !ffi->app().platformFFI().hasBridge()) co_return;
  // A value of 250 becomes {"k":"touch","v":{"t":"scale","v":250}}; the ordered type keeps the
  // keys in this sequence.
  const nlohmann::ordered_json message{{"k", "touch"}, {"v", {{"t", "scale"}, {"v", value}}}};
  co_await ffi->app().platformFFI().ffiBind().sessionSendPointer(ffi->sessionId,
                                                                 QString::fromStdString(message.dump()));
}
