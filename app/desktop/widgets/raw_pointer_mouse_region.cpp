/*
 * Translates Qt's mouse, wheel and touchpad events over a widget into PointerEvent values and
 * passes them to a sink, and in the camera variant passes on little more than hovers. The handlers
 * build their events on at(), which fills in the local and the window position; fromMouse() adds
 * the pointer kind and the buttons. Scroll phases and native gestures share one pan-zoom state, so
 * a start goes out before the first update and the scale builds up over the gesture. The last
 * local position is kept for the leave event. The two session sinks hold the session weakly and
 * drop events once it is gone.
 */
#include "desktop/widgets/raw_pointer_mouse_region.h"

#include "models/ffi.h"
#include "models/input_model.h"

#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace raw_pointer_region_detail {

// Keeps the five lowest button bits (1 + 2 + 4 + 8 + 16 = 31); Qt's further extra buttons, from 32
// up, are masked out of what the sink sees.
constexpr int kRegionButtonBits = 0x1f;

// The region fills with the painted image and takes every pointer event itself, hovers included.
void holdRegionChild(QWidget& region, QWidget* child) {
  // Without tracking, Qt delivers moves only while a button is held, and no hover would reach the
  // region.
  region.setMouseTracking(true);
  auto* layout = new QVBoxLayout(&region);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child) {
    // The child covers the whole region. Were it to take the mouse itself, the region's handlers
    // would be bypassed.
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(child);
  }
}
constexpr int kRegionNotch = 120;           // angleDelta of one wheel notch
constexpr double kRegionNotchPixels = 100;  // one wheel signal

// The device type is asked before the pointer type, so a touch screen counts as touch whatever
// pointer it reports. A missing device and pointer types without a case of their own count as a
// mouse.
PointerKind regionKindOfDevice(const QPointingDevice* device) {
  if (!device) return PointerKind::mouse;
  if (device->type() == QInputDevice::DeviceType::TouchScreen) return PointerKind::touch;
  switch (device->pointerType()) {
  case QPointingDevice::PointerType::Finger: return PointerKind::touch;
  case QPointingDevice::PointerType::Pen:
  case QPointingDevice::PointerType::Eraser: return PointerKind::stylus;
  default: return PointerKind::mouse;
  }
}

} // namespace raw_pointer_region_detail

using namespace raw_pointer_region_detail;

// The QPointer turns null when the session object is destroyed, which is why each method below
// tests it before forwarding.
InputModelPointerSink::InputModelPointerSink(FFI& ffi) : m_ffi(&ffi) {}

void InputModelPointerSink::onPointDown(const PointerEvent& e) {
  if (m_ffi) m_ffi->inputModel().onPointDownImage(e);
}
void InputModelPointerSink::onPointUp(const PointerEvent& e) {
  if (m_ffi) m_ffi->inputModel().onPointUpImage(e);
}
void InputModelPointerSink::onPointMove(const PointerEvent& e) {
  if (m_ffi) m_ffi->inputModel().onPointMoveImage(e);
}
void InputModelPointerSink::onPointHover(const PointerEvent& e) {
  if (m_ffi) m_ffi->inputModel().onPointHoverImage(e);
}
void InputModelPointerSink::onPointerSignal(const PointerEvent& e) {
  if (m_ffi) m_ffi->inputModel().onPointerSignalImage(e);
}
void InputModelPointerSink::onPanZoomStart(const PointerEvent& e) {
  if (m_ffi) m_ffi->inputModel().onPointerPanZoomStart(e);
}
void InputModelPointerSink::onPanZoomUpdate(const PointerEvent& e) {
  if (m_ffi) m_ffi->inputModel().onPointerPanZoomUpdate(e);
}
void InputModelPointerSink::onPanZoomEnd(const PointerEvent& e) {
  if (m_ffi) m_ffi->inputModel().onPointerPanZoomEnd(e);
}

RawPointerMouseRegion::RawPointerMouseRegion(RawPointerSink& sink, QWidget* child, QWidget* parent)
    : QWidget(parent), m_sink(sink) {
  holdRegionChild(*this, child);
}

// An unset isViewOnly counts as not view-only. Assigning the cursor field alone changes nothing on
// screen until this runs.
void RawPointerMouseRegion::updateCursor() {
  const bool viewOnly = isViewOnly && isViewOnly();
  if (viewOnly || !cursor) unsetCursor();
  else setCursor(*cursor);
}

PointerEvent RawPointerMouseRegion::at(QPointF local) const {
  PointerEvent p;
  p.localPosition = local;
  // For a region at (40, 30) in its window, the local point (5, 5) becomes (45, 35). A region that
  // is itself the window needs no mapping.
  p.position = window() == this ? local : mapTo(window(), local);
  return p;
}

PointerEvent RawPointerMouseRegion::fromMouse(const QMouseEvent& event) const {
  PointerEvent p = at(event.position());
  // Windows makes mouse events of touches itself; Qt's own come from the touch screen device.
  p.kind = event.source() == Qt::MouseEventSynthesizedBySystem ? PointerKind::touch : regionKindOfDevice(event.pointingDevice());
  // Qt reports the buttons as they are after the event: a press already includes its own button, a
  // release no longer does. press() and mouseReleaseEvent() rely on this.
  p.buttons = int(event.buttons()) & kRegionButtonBits;
  return p;
}

void RawPointerMouseRegion::press(QMouseEvent* event) {
  const PointerEvent p = fromMouse(*event);
  m_lastLocal = p.localPosition;
  const int pressed = int(event->button()) & kRegionButtonBits;
  // Tests for other buttons already held. Left alone gives 1 & ~1 = 0, a down; right pressed while
  // left is held gives 3 & ~2 = 1, so the sink gets a move and onPointerDown does not run again.
  if ((p.buttons & ~pressed) == 0) {
    if (onPointerDown) onPointerDown(p);
    m_sink.onPointDown(p);
  } else {
    m_sink.onPointMove(p);
  }
  event->accept();
}

void RawPointerMouseRegion::mousePressEvent(QMouseEvent* event) { press(event); }

// Qt hands a double click's second press over as this event instead of a press.
void RawPointerMouseRegion::mouseDoubleClickEvent(QMouseEvent* event) { press(event); }

void RawPointerMouseRegion::mouseReleaseEvent(QMouseEvent* event) {
  const PointerEvent p = fromMouse(*event);
  m_lastLocal = p.localPosition;
  // With left and right held, releasing left leaves 2 and sends a move; releasing right then
  // leaves 0 and sends the up.
  if (p.buttons == 0) m_sink.onPointUp(p);
  else m_sink.onPointMove(p);
  event->accept();
}

void RawPointerMouseRegion::mouseMoveEvent(QMouseEvent* event) {
  const PointerEvent p = fromMouse(*event);
  m_lastLocal = p.localPosition;
  if (p.buttons != 0) m_sink.onPointMove(p);
  else m_sink.onPointHover(p);
  event->accept();
}

void RawPointerMouseRegion::wheelEvent(QWheelEvent* event) {
  m_lastLocal = event->position();
  if (event->phase() != Qt::NoScrollPhase) touchpadScroll(*event);
  else wheelNotches(*event);
  event->accept();
}

void RawPointerMouseRegion::wheelNotches(const QWheelEvent& event) {
  // High-resolution wheels send parts of a notch: they add up to whole notches here.
  m_wheelRemainder += event.angleDelta();
  // Integer division rounds toward zero, so the rest keeps its sign. Three events of 50 add up to
  // 150: one notch goes out and 30 stays for the next event; -150 gives -1 and leaves -30.
  const int nx = m_wheelRemainder.x() / kRegionNotch;
  const int ny = m_wheelRemainder.y() / kRegionNotch;
  m_wheelRemainder -= QPoint(nx * kRegionNotch, ny * kRegionNotch);
  PointerEvent p = at(event.position());
  // angleDelta is positive away from the user (up, and left); the signal is positive down and right.
  for (int i = 0; i < std::abs(ny); ++i) {
    // One signal goes out per notch, not one with the sum: an angleDelta of 240 gives ny = 2 and
    // two signals of -100.
    p.scrollDelta = QPointF(0, ny > 0 ? -kRegionNotchPixels : kRegionNotchPixels);
    m_sink.onPointerSignal(p);
  }
  for (int i = 0; i < std::abs(nx); ++i) {
    p.scrollDelta = QPointF(nx > 0 ? -kRegionNotchPixels : kRegionNotchPixels, 0);
    m_sink.onPointerSignal(p);
  }
}

// The scale starts again at 1 here, so zooming from an earlier gesture does not carry over.
void RawPointerMouseRegion::startPanZoom(const PointerEvent& event) {
  m_panZoomActive = true;
  m_gestureScale = 1.0;
  m_sink.onPanZoomStart(event);
}

void RawPointerMouseRegion::endPanZoom(const PointerEvent& event) {
  // An end without a running gesture is dropped, so the sink gets no end that lacks a start.
  if (!m_panZoomActive) return;
  m_panZoomActive = false;
  m_sink.onPanZoomEnd(event);
}

void RawPointerMouseRegion::touchpadScroll(const QWheelEvent& event) {
  PointerEvent p = at(event.position());
  p.kind = PointerKind::trackpad;
  switch (event.phase()) {
  case Qt::ScrollBegin: startPanZoom(p); break;
  case Qt::ScrollUpdate: {
    // An update can come without a begin; the start is then sent first, as the sink expects it
    // ahead of updates.
    if (!m_panZoomActive) startPanZoom(p);
    const QPoint pixels = event.pixelDelta();
    // Pixel deltas are used as they come. Without them the angle is converted at 100 pixels per
    // 120 units, so an angle of 60 pans by 50 pixels.
    p.panDelta = !pixels.isNull() ? QPointF(pixels) : QPointF(event.angleDelta()) * (kRegionNotchPixels / kRegionNotch);
    // Repeats the scale reached by zooming within the same gesture, so a scroll update does not
    // jump back to 1.
    p.scale = m_gestureScale;
    m_sink.onPanZoomUpdate(p);
    break;
  }
  case Qt::ScrollEnd: endPanZoom(p); break;
  // The model runs its own fling after the fingers lift; the system's momentum would double it.
  case Qt::ScrollMomentum:
  case Qt::NoScrollPhase: break;
  }
}

void RawPointerMouseRegion::nativeGesture(const QNativeGestureEvent& event) {
  PointerEvent p = at(event.position());
  p.kind = PointerKind::trackpad;
  switch (event.gestureType()) {
  case Qt::BeginNativeGesture: startPanZoom(p); break;
  case Qt::ZoomNativeGesture:
    if (!m_panZoomActive) startPanZoom(p);
    // The value is the change since the last event: the factor is 1 + value.
    m_gestureScale *= 1.0 + event.value();
    // The scale is the total since the start, while panDelta holds just the latest step: two zoom
    // events of 0.1 send 1.1 and then 1.21.
    p.scale = m_gestureScale;
    m_sink.onPanZoomUpdate(p);
    break;
  case Qt::PanNativeGesture:
    if (!m_panZoomActive) startPanZoom(p);
    p.panDelta = event.delta();
    p.scale = m_gestureScale;
    m_sink.onPanZoomUpdate(p);
    break;
  case Qt::EndNativeGesture: endPanZoom(p); break;
  default: break;
  }
}

// QWidget has no handler of its own for native gestures, so they are picked out here. Gesture
// types that nativeGesture() does not handle are accepted too and go no further.
bool RawPointerMouseRegion::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    nativeGesture(*static_cast<QNativeGestureEvent*>(event));
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

void RawPointerMouseRegion::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  updateCursor();
  // Recorded on entry as well, so that a leave without any move in between still reports a
  // position inside this visit.
  m_lastLocal = event->position();
  if (onEnter) onEnter(at(m_lastLocal).position);
}

void RawPointerMouseRegion::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // A leave carries no position: the last one the region saw is where the pointer went out.
  if (onExit) onExit(at(m_lastLocal).position);
}

InputModelCameraPointerSink::InputModelCameraPointerSink(FFI& ffi) : m_ffi(&ffi) {}

void InputModelCameraPointerSink::onHover(QPointF local) {
  if (m_ffi)
    m_ffi->inputModel().handlePointerDevicePos(QStringLiteral("mouse"), true, QString(), local.x(), local.y());
}

CameraRawPointerMouseRegion::CameraRawPointerMouseRegion(CameraPointerSink& sink, QWidget* child, QWidget* parent)
    : QWidget(parent), m_sink(sink) {
  holdRegionChild(*this, child);
}

QPointF CameraRawPointerMouseRegion::inWindow(QPointF local) const {
  return window() == this ? local : mapTo(window(), local);
}

// The press ends at the page's handler, since the camera sink has no method for it. The event's
// kind is left at its default.
void CameraRawPointerMouseRegion::mousePressEvent(QMouseEvent* event) {
  PointerEvent p;
  p.localPosition = event->position();
  p.position = inWindow(p.localPosition);
  p.buttons = int(event->buttons()) & kRegionButtonBits;
  if (onPointerDown) onPointerDown(p);
  event->accept();
}

void CameraRawPointerMouseRegion::mouseMoveEvent(QMouseEvent* event) {
  // Stored before the early return, so an exit after a drag reports where the pointer went and not
  // where the drag began.
  m_lastLocal = event->position();
  if (event->buttons() != Qt::NoButton) {
    // An ignored mouse event is offered by Qt to the parent widget, which is how drags get past
    // this region.
    event->ignore();
    return;
  }
  // Above the image's top the cursor stays on its edge; left of it x goes on negative.
  m_sink.onHover(QPointF(m_lastLocal.x(), std::max(0.0, m_lastLocal.y())));
  event->accept();
}

void CameraRawPointerMouseRegion::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  m_lastLocal = event->position();
  if (onEnter) onEnter(inWindow(m_lastLocal));
}

void CameraRawPointerMouseRegion::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (onExit) onExit(inWindow(m_lastLocal));
}

#include "moc_raw_pointer_mouse_region.cpp"
