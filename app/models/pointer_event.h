#pragma once
// A pointer event as the session's input model takes it: the toolkit's raw events (press, release,
// move, hover, wheel signal, trackpad gesture) reduced to what the input rules read. The pointer
// region of the session view makes them from Qt events; tests make them by hand.

#include <QPointF>
#include <QSizeF>
#include <QString>

enum class PointerKind { mouse, touch, stylus, trackpad };

// "mouse", "touch", "stylus", "trackpad"
QString pointerKindName(PointerKind kind);

struct PointerEvent {
  PointerKind kind = PointerKind::mouse;
  // Button bits held after the event: 1 left, 2 right, 4 middle, 8 back, 16 forward.
  int buttons = 0;
  // In the window's content (logical pixels) and in the pointer region.
  QPointF position;
  QPointF localPosition;
  // Wheel signals: the scroll delta in pixels, positive to the right and downward.
  QPointF scrollDelta;
  // Trackpad gesture updates: the pan since the last update and the pinch scale since the start.
  QPointF panDelta;
  double scale = 1.0;
};

// The pipeline's event map: {"buttons": bits, "type": "mousedown" / "mouseup" / "mousemove"}.
struct MouseEventMap {
  int buttons = 0;
  QString type;
  bool operator==(const MouseEventMap&) const = default;
};

// The first view of the session's window, for relative mouse mode's lock: its device pixel ratio,
// its size in physical pixels and the top-left of its screen in Qt's coordinates, where those and
// the screen's pixels coincide (a window frame in Qt's units is scaled about it).
struct RelativeMouseView {
  double devicePixelRatio = 1.0;
  QSizeF physicalSize;
  QPointF screenOrigin;
};
