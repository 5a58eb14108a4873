#pragma once
// A frameless window here has no frame of the window system's around it, and so none of what a
// frame gives: resizing from the sides, the bottom and the bottom corners. A band inside those
// edges gives it back. The top edge and its corners stay the window's own: a window that hides its
// title bar draws its own strip there, with its own resize band.

#include <QPoint>
#include <QSize>
#include <Qt>

#include <functional>

class QWidget;
class QWindow;

// How deep the band reaches into the window.
inline constexpr int kFramelessResizeBorder = 5;

// The edges a press at the point (in window coordinates) resizes: none off the band, in the top
// border's rows, or with no band at all. Where the sides meet the bottom, both.
Qt::Edges framelessResizeEdgesAt(QSize window, QPoint point, int border);

// Gives the top-level window the band while it is frameless, resizable, and neither maximised nor
// full screen. Once per window; later calls do nothing.
void keepFramelessResizeBorder(QWidget* window);

// What tests set of a window's band beyond its interface.
struct FramelessResizeBorderTestAccess {
  // Stands in for the window system's resize (offscreen has none): answers whether it took over.
  static void setSystemResize(QWidget& window, std::function<bool(QWindow& handle, Qt::Edges edges)> start);
};
