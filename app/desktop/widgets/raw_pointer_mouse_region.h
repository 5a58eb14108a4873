#pragma once
// The pointer region over a session's remote image: it turns Qt's mouse, wheel and gesture events
// into the input model's pointer events, unchanged in meaning, and decides nothing about the peer.
// Buttons are Qt's bits (1 left, 2 right, 4 middle, 8 back, 16 forward). The first press is a
// down; a press or release while another button stays held is a move with the new bits; the last
// release is an up; a double click's second press (Qt's MouseButtonDblClick) is a press. Mouse
// events that Qt or the system made from touch are of kind touch. Wheel notches (angleDelta, 120
// each) become one wheel signal of 100 pixels each, positive downward; touchpad scrolling (wheel
// events with a scroll phase) and native zoom and pan gestures become a pan-zoom start, updates
// (pan since the last, scale since the start) and an end.

#include "models/pointer_event.h"

#include <QCursor>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class FFI;
class QMouseEvent;
class QNativeGestureEvent;
class QWheelEvent;

// Where the region's events go: the session's input model.
class RawPointerSink {
public:
  virtual ~RawPointerSink() = default;
  virtual void onPointDown(const PointerEvent& event) = 0;
  virtual void onPointUp(const PointerEvent& event) = 0;
  virtual void onPointMove(const PointerEvent& event) = 0;
  virtual void onPointHover(const PointerEvent& event) = 0;
  virtual void onPointerSignal(const PointerEvent& event) = 0;
  virtual void onPanZoomStart(const PointerEvent& event) = 0;
  virtual void onPanZoomUpdate(const PointerEvent& event) = 0;
  virtual void onPanZoomEnd(const PointerEvent& event) = 0;
};

// A session's input model as the sink; nothing goes anywhere once the session object is gone.
class InputModelPointerSink : public RawPointerSink {
public:
  explicit InputModelPointerSink(FFI& ffi);
  void onPointDown(const PointerEvent& event) override;
  void onPointUp(const PointerEvent& event) override;
  void onPointMove(const PointerEvent& event) override;
  void onPointHover(const PointerEvent& event) override;
  void onPointerSignal(const PointerEvent& event) override;
  void onPanZoomStart(const PointerEvent& event) override;
  void onPanZoomUpdate(const PointerEvent& event) override;
  void onPanZoomEnd(const PointerEvent& event) override;

private:
  QPointer<FFI> m_ffi;
};

class RawPointerMouseRegion : public QWidget {
  Q_OBJECT
public:
  // The sink must outlive the region. The child (the painted image) fills the region and lets the
  // pointer through to it.
  explicit RawPointerMouseRegion(RawPointerSink& sink, QWidget* child = nullptr, QWidget* parent = nullptr);

  // Runs before the sink sees a down (the page takes key focus with it).
  std::function<void(const PointerEvent&)> onPointerDown;
  // Enter and exit, with the position in the window's content.
  std::function<void(QPointF)> onEnter;
  std::function<void(QPointF)> onExit;
  // The region's cursor; a view-only session, or none given, shows the cursor of what lies beneath.
  std::optional<QCursor> cursor;
  std::function<bool()> isViewOnly;

  // Applies the cursor rule now (also done on every enter).
  void updateCursor();

protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  PointerEvent fromMouse(const QMouseEvent& event) const;
  PointerEvent at(QPointF local) const;
  void press(QMouseEvent* event);
  void wheelNotches(const QWheelEvent& event);
  void touchpadScroll(const QWheelEvent& event);
  void nativeGesture(const QNativeGestureEvent& event);
  void startPanZoom(const PointerEvent& event);
  void endPanZoom(const PointerEvent& event);

  RawPointerSink& m_sink;
  QPoint m_wheelRemainder;
  bool m_panZoomActive = false;
  double m_gestureScale = 1.0;
  QPointF m_lastLocal;
};

// The camera page's twin: camera sessions send no mouse input, so only a press (the page's own
// handler), enter, exit and hover are taken, and a hover only moves the local cursor (the canvas
// follows it). Moves with a button held, releases, wheel and gestures are left to what lies beneath.
class CameraPointerSink {
public:
  virtual ~CameraPointerSink() = default;
  // A hover at the region's local position, its y already kept at 0 or below the top edge.
  virtual void onHover(QPointF local) = 0;
};

class InputModelCameraPointerSink : public CameraPointerSink {
public:
  explicit InputModelCameraPointerSink(FFI& ffi);
  void onHover(QPointF local) override;

private:
  QPointer<FFI> m_ffi;
};

class CameraRawPointerMouseRegion : public QWidget {
  Q_OBJECT
public:
  explicit CameraRawPointerMouseRegion(CameraPointerSink& sink, QWidget* child = nullptr, QWidget* parent = nullptr);

  std::function<void(const PointerEvent&)> onPointerDown;
  std::function<void(QPointF)> onEnter;
  std::function<void(QPointF)> onExit;

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  QPointF inWindow(QPointF local) const;

  CameraPointerSink& m_sink;
  QPointF m_lastLocal;
};
