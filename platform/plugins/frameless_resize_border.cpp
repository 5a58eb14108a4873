/*
 * Lets the user resize a frameless window by a band along its sides and bottom. One
 * FramelessResizeBorder per window filters the events of both the widget and its QWindow: the
 * widget's tell it when to look for a new native handle, the handle's pointer events drive the
 * band. Both the cursor and the press go through edgesAt(), which checks the window's present
 * state and then asks framelessResizeEdgesAt for the geometry. The border is a named child of the
 * window, and that name is how later calls find it.
 */
#include "plugins/frameless_resize_border.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {

constexpr const char* kBorderName = "framelessResizeBorder";

// The edges come from framelessResizeEdgesAt, which never reports the top, so what is left for the
// last line is the left or the right side alone.
Qt::CursorShape cursorOf(Qt::Edges edges) {
  if (edges == (Qt::BottomEdge | Qt::LeftEdge)) return Qt::SizeBDiagCursor;
  if (edges == (Qt::BottomEdge | Qt::RightEdge)) return Qt::SizeFDiagCursor;
  if (edges == Qt::BottomEdge) return Qt::SizeVerCursor;
  return Qt::SizeHorCursor;
}

// Sits on the window system's side of the window (its QWindow) so that it sees the pointer before
// the widget under it does.
class FramelessResizeBorder : public QObject {
public:
  // The window is the parent and deletes the border with itself. The native handle may not exist
  // yet; then attach() finds none, and the filter on the widget catches up later.
  explicit FramelessResizeBorder(QWidget& window) : QObject(&window), m_window(&window) {
    setObjectName(QLatin1String(kBorderName));
    window.installEventFilter(this);
    attach();
  }

  void setSystemResize(std::function<bool(QWindow&, Qt::Edges)> start) { m_systemResize = std::move(start); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_window) {
      // The native window comes and goes with flag changes.
      if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) attach();
      return false;
    }
    if (watched != m_handle) return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
      auto* move = static_cast<QMouseEvent*>(event);
      // The cursor is left alone while a button is held, so a drag that crosses the band does not
      // change it.
      if (move->buttons() == Qt::NoButton) showCursorAt(move->position().toPoint());
      return false;
    }
    case QEvent::MouseButtonPress: {
      auto* press = static_cast<QMouseEvent*>(event);
      const Qt::Edges edges = edgesAt(press->position().toPoint());
      // True from startResize swallows the press, so the widget below does not see a click that
      // began a resize.
      if (press->button() != Qt::LeftButton || !edges) return false;
      // Where the window system cannot resize, the press is the widget's under the band, as if
      // there were no band.
      return startResize(edges);
    }
    case QEvent::Leave:
      m_showing = false;
      return false;
    default: return false;
    }
  }

private:
  bool startResize(Qt::Edges edges) {
    if (m_systemResize) return m_systemResize(*m_handle, edges);
    return m_handle->startSystemResize(edges);
  }

  // Moves the filter from the old handle to the present one. The early return makes repeated calls
  // harmless, and the QPointer is null if the old handle was already destroyed.
  void attach() {
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    if (handle == m_handle) return;
    if (m_handle) m_handle->removeEventFilter(this);
    m_handle = handle;
    m_showing = false;
    if (m_handle) m_handle->installEventFilter(this);
  }

  // Flags, state and size limits are read afresh on each event, so a change such as maximising
  // takes effect without any notice to the border.
  Qt::Edges edgesAt(QPoint point) const {
    if (!m_window || !m_window->windowFlags().testFlag(Qt::FramelessWindowHint)) return {};
    if (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return {};
    if (m_window->minimumSize() == m_window->maximumSize()) return {}; // not resizable
    return framelessResizeEdgesAt(m_window->size(), point, kFramelessResizeBorder);
  }

  void showCursorAt(QPoint point) {
    const Qt::Edges edges = edgesAt(point);
    if (edges) {
      m_handle->setCursor(cursorOf(edges));
      m_showing = true;
      return;
    }
    // Off the band the handle's cursor is touched only if the band had set it; otherwise each
    // plain move would overwrite it.
    if (!m_showing) return;
    // Back to the cursor of what lies under the pointer.
    m_showing = false;
    // Where no child lies under the point, the window's own cursor is used.
    QWidget* under = m_window->childAt(point);
    m_handle->setCursor((under ? under : m_window.data())->cursor());
  }

  QPointer<QWidget> m_window;
  QPointer<QWindow> m_handle;
  bool m_showing = false;
  std::function<bool(QWindow&, Qt::Edges)> m_systemResize; // none: the window system's
};

} // namespace

// In a 400 x 300 window with a border of 5, (2, 100) gives left, (395, 100) right, (200, 295)
// bottom and (2, 297) bottom with left, while (394, 100) and (2, 3) give none. In a window too
// narrow for two bands, left wins.
Qt::Edges framelessResizeEdgesAt(QSize window, QPoint point, int border) {
  if (border <= 0 || point.x() < 0 || point.y() < 0 || point.x() >= window.width() || point.y() >= window.height())
    return {};
  if (point.y() < border) return {}; // the window's own top
  Qt::Edges edges;
  if (point.y() >= window.height() - border) edges |= Qt::BottomEdge;
  if (point.x() < border) edges |= Qt::LeftEdge;
  else if (point.x() >= window.width() - border) edges |= Qt::RightEdge;
  return edges;
}

void keepFramelessResizeBorder(QWidget* window) {
  // Only direct children are searched, so the band of a window nested deeper is not taken for this
  // one's.
  if (!window || window->findChild<QObject*>(QLatin1String(kBorderName), Qt::FindDirectChildrenOnly)) return;
  new FramelessResizeBorder(*window);
}

void FramelessResizeBorderTestAccess::setSystemResize(QWidget& window, std::function<bool(QWindow&, Qt::Edges)> start) {
  keepFramelessResizeBorder(&window);
  // The class has no Q_OBJECT, so findChild cannot search for its type; the border is found by
  // name as a QObject and then cast.
  auto* border = dynamic_cast<FramelessResizeBorder*>(
      window.findChild<QObject*>(QLatin1String(kBorderName), Qt::FindDirectChildrenOnly));
  border->setSystemResize(std::move(start));
}
