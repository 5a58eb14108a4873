/*
 * Lays a masked, invisible layer over a child widget and turns presses on the window's outer
 * pixels into resize requests. The layer asks the area which edge a point belongs to and passes a
 * press on to the area's resize starter. The area recomputes the geometry and the mask whenever
 * its size or the border width changes, so hit testing and mask rest on the same size, width and
 * enabled edges.
 */
#include "widgets/drag_to_resize_area.h"

#include "common/resize_border.h"
#include "native/window_manager.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QResizeEvent>

namespace {

// The bands over the child, masked to the border so that the child keeps the rest. Paints nothing:
// the content shows through.
class ResizeBorderLayer : public QWidget {
public:
  explicit ResizeBorderLayer(DragToResizeArea& area) : QWidget(&area), m_area(area) {
    setObjectName(QStringLiteral("resizeBorder"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setMouseTracking(true); // the cursor follows the edge under the pointer
  }

protected:
  void mousePressEvent(QMouseEvent* event) override {
    // The layer fills the area from its origin, so its own coordinates are the area's too.
    const std::optional<ResizeEdge> edge = m_area.edgeAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !edge) {
      event->ignore();
      return;
    }
    event->accept();
    m_area.startResizing(*edge);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // With a button held the cursor stays as it is, so that it does not flicker between edges
    // during a drag.
    if (event->buttons() == Qt::NoButton) showEdgeCursor(event->position().toPoint());
    event->ignore();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The pointer may have moved while the button was down, when no cursor was updated.
    showEdgeCursor(event->position().toPoint());
    event->accept();
  }
  void enterEvent(QEnterEvent* event) override {
    QWidget::enterEvent(event);
    // A drag from elsewhere keeps the cursor it has.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) unsetCursor();
    else showEdgeCursor(event->position().toPoint());
  }

private:
  void showEdgeCursor(QPoint point) {
    if (const std::optional<ResizeEdge> edge = m_area.edgeAt(point)) setCursor(windowResizeCursorShape(*edge));
    else unsetCursor();
  }

  DragToResizeArea& m_area;
};

} // namespace

DragToResizeArea::DragToResizeArea(QWidget* child, qreal borderWidth, std::vector<ResizeEdge> enabledEdges,
                                   ResizeStarter startResizing, QWidget* parent)
    : QWidget(parent), m_child(child), m_borderWidth(borderWidth), m_enabledEdges(std::move(enabledEdges)),
      m_startResizing(std::move(startResizing)) {
  setObjectName(QStringLiteral("dragToResizeArea"));
  if (m_child) m_child->setParent(this);
  // Made after the child, so it lies over it.
  m_border = new ResizeBorderLayer(*this);
  placeParts();
}

void DragToResizeArea::setBorderWidth(qreal width) {
  if (width == m_borderWidth) return;
  m_borderWidth = width;
  placeParts();
}

void DragToResizeArea::followBorderWidth(Rx<double>& width) {
  // Applies the present value first; the subscription then passes on later ones. A repeated value
  // costs nothing, since setBorderWidth returns early.
  setBorderWidth(width());
  width.subscribe(this, [this](const double& value) { setBorderWidth(value); });
}

std::optional<ResizeEdge> DragToResizeArea::edgeAt(QPoint point) const {
  return windowResizeEdgeAt(size(), point, m_borderWidth, m_enabledEdges);
}

void DragToResizeArea::startResizing(ResizeEdge edge) const {
  if (m_startResizing) m_startResizing(edge);
}

// The area takes its size wishes from the child, so wrapping a widget does not change its layout.
// The child pointer is null once the child is destroyed.
QSize DragToResizeArea::sizeHint() const { return m_child ? m_child->sizeHint() : QWidget::sizeHint(); }

QSize DragToResizeArea::minimumSizeHint() const {
  return m_child ? m_child->minimumSizeHint() : QWidget::minimumSizeHint();
}

void DragToResizeArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeParts();
}

void DragToResizeArea::placeParts() {
  if (m_child) m_child->setGeometry(rect());
  const QRegion region = windowResizeBorderRegion(size(), m_borderWidth, m_enabledEdges);
  // An empty mask would be no mask: without a border the layer goes away.
  m_border->setVisible(!region.isEmpty());
  if (region.isEmpty()) return;
  m_border->setGeometry(rect());
  // Outside the mask the layer gets no pointer events, which leaves the inner part to the child.
  m_border->setMask(region);
  m_border->raise();
}

#include "moc_drag_to_resize_area.cpp"
