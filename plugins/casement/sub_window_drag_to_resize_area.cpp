/*
 * Lays a window's content and its resize bands out inside one widget. layoutResizeFrame works out
 * the rectangles from plain sizes, margins and the enabled edges, without touching a widget;
 * placeParts applies them to the child and the bands. The bands are created once, in the
 * constructor, and the set of enabled edges stays fixed from then on. A resize or a new edge size
 * just runs placeParts again, which hides bands that have no room.
 */
#include "plugins/casement/sub_window_drag_to_resize_area.h"

#include "plugins/casement/drag_to_resize_edge.h"

#include <QCursor>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

using E = SubWindowResizeEdge;

// DragToResizeEdge treats an extent that is not finite as one that expands, so infinity stands for
// "as long as the row allows".
constexpr qreal kSpan = std::numeric_limits<qreal>::infinity();

// The bands' thickness in whole pixels, as a band sizes itself.
int edgePixels(qreal size) {
  // Rounds up, so 4.2 gives 5; zero, negative, infinite and NaN sizes give 0. The cap is applied
  // before the cast to keep the value within int. It has to agree with the band's own rounding, or
  // the rectangles would not fit the band's fixed size.
  return std::isfinite(size) && size > 0 ? int(std::min<qreal>(std::ceil(size), QWIDGETSIZE_MAX)) : 0;
}

bool isCorner(E edge) { return edge == E::topLeft || edge == E::topRight || edge == E::bottomLeft || edge == E::bottomRight; }
bool isSide(E edge) { return edge == E::left || edge == E::right; }

// The band's own extent: a corner is square, the top and bottom take their slot's width, the sides
// span the middle row's height.
std::optional<qreal> bandWidth(E edge, qreal size) {
  return isCorner(edge) || isSide(edge) ? std::optional<qreal>(size) : std::nullopt;
}
qreal bandHeight(E edge, qreal size) { return isSide(edge) ? kSpan : size; }

QRect clampedRect(int x, int y, int width, int height) { return QRect(x, y, std::max(0, width), std::max(0, height)); }

} // namespace

std::vector<SubWindowResizeEdge> allSubWindowResizeEdges() {
  // Bands are created and raised in this order.
  return {E::topLeft, E::top, E::topRight, E::left, E::right, E::bottomLeft, E::bottom, E::bottomRight};
}

Qt::CursorShape resizeCursorShapeOf(SubWindowResizeEdge edge) {
  switch (edge) {
  case E::topLeft:
  case E::bottomRight: return Qt::SizeFDiagCursor;
  case E::topRight:
  case E::bottomLeft: return Qt::SizeBDiagCursor;
  case E::top:
  case E::bottom: return Qt::SizeVerCursor;
  case E::left:
  case E::right: return Qt::SizeHorCursor;
  }
  // Reached just for a value outside the enumerators; leaving out a default lets the compiler warn
  // when an edge is added but not handled.
  return Qt::ArrowCursor;
}

ResizeFrameGeometry layoutResizeFrame(QSize area, qreal edgeSize, const std::vector<SubWindowResizeEdge>& enabledEdges,
                                      QMargins margin, QMargins childMargin) {
  ResizeFrameGeometry geometry;
  const QRect whole(QPoint(0, 0), area);
  const QRect child = whole.marginsRemoved(childMargin);
  // Margins larger than the area give a negative size, which is clamped to an empty rectangle.
  geometry.child = clampedRect(child.x(), child.y(), child.width(), child.height());

  const QRect frame = whole.marginsRemoved(margin);
  const int e = edgePixels(edgeSize);
  // The content is already placed by now; the bands keep their default empty rectangles, which
  // placeParts reads as hidden.
  if (e == 0 || frame.width() <= 0 || frame.height() <= 0) return geometry;
  const auto on = [&enabledEdges](E edge) {
    return std::find(enabledEdges.begin(), enabledEdges.end(), edge) != enabledEdges.end();
  };
  const int x = frame.x();
  const int width = frame.width();
  // A row of three: the outer bands are e wide at the row's ends, the middle one fills between them.
  const auto row = [&](int y, int height, E left, std::optional<E> middle, E right) {
    // A disabled outer band counts as 0 wide and the middle takes its room. With width 100 and e
    // 5, the middle runs from 5 for 90 pixels; without the left corner it runs from 0 for 95.
    const int leftWidth = on(left) ? e : 0;
    const int rightWidth = on(right) ? e : 0;
    if (on(left)) geometry.bands.at(size_t(left)) = clampedRect(x, y, e, height);
    if (on(right)) geometry.bands.at(size_t(right)) = clampedRect(x + width - e, y, e, height);
    if (middle && on(*middle))
      geometry.bands.at(size_t(*middle)) = clampedRect(x + leftWidth, y, width - leftWidth - rightWidth, height);
  };
  // One enabled edge is enough to give the row its full height.
  const int topHeight = on(E::topLeft) || on(E::top) || on(E::topRight) ? e : 0;
  const int bottomHeight = on(E::bottomLeft) || on(E::bottom) || on(E::bottomRight) ? e : 0;
  row(frame.y(), topHeight, E::topLeft, E::top, E::topRight);
  // In a frame 200 high with e 5 and every edge on, the sides start at 5 and are 190 high, and the
  // bottom row starts at 195. With no bottom bands the sides grow to 195.
  row(frame.y() + topHeight, frame.height() - topHeight - bottomHeight, E::left, std::nullopt, E::right);
  row(frame.y() + frame.height() - bottomHeight, bottomHeight, E::bottomLeft, E::bottom, E::bottomRight);
  return geometry;
}

SubWindowDragToResizeArea::SubWindowDragToResizeArea(int windowId, QWidget* child, qreal resizeEdgeSize,
                                                     QColor edgeColour, QMargins margin, QMargins childMargin,
                                                     std::vector<SubWindowResizeEdge> enabledEdges,
                                                     uiengine::Engine& engine, QWidget* parent)
    : QWidget(parent), m_windowId(windowId), m_child(child), m_edgeSize(resizeEdgeSize), m_margin(margin),
      m_childMargin(childMargin), m_enabledEdges(std::move(enabledEdges)) {
  // Reparenting makes this area delete the child with itself; if the child goes earlier, the
  // QPointer turns null and the layout skips it.
  if (m_child) m_child->setParent(this);
  // Made after the child, so the bands lie over it.
  for (E edge : allSubWindowResizeEdges()) {
    // Its slot in m_bands stays null, which setResizeEdgeSize and placeParts check for.
    if (std::find(m_enabledEdges.begin(), m_enabledEdges.end(), edge) == m_enabledEdges.end()) continue;
    auto* band = new DragToResizeEdge(edge, bandWidth(edge, m_edgeSize), bandHeight(edge, m_edgeSize),
                                      QCursor(resizeCursorShapeOf(edge)), m_windowId, engine, this);
    band->setColour(edgeColour);
    m_bands.at(size_t(edge)) = band;
  }
  placeParts();
}

void SubWindowDragToResizeArea::setResizeEdgeSize(qreal size) {
  if (size == m_edgeSize) return;
  m_edgeSize = size;
  // The extents change before the layout: a band's fixed size limits what setGeometry can do, so
  // placing first would hold it to the old thickness.
  for (E edge : allSubWindowResizeEdges())
    if (DragToResizeEdge* band = this->band(edge)) band->setExtent(bandWidth(edge, size), bandHeight(edge, size));
  placeParts();
}

void SubWindowDragToResizeArea::followResizeEdgeSize(Rx<double>& size) {
  // Applies the current value, then the subscription passes on later ones. Here size is the
  // parameter and hides QWidget::size().
  setResizeEdgeSize(size());
  size.subscribe(this, [this](const double& value) { setResizeEdgeSize(value); });
}

QSize SubWindowDragToResizeArea::sizeHint() const {
  // Grows the child's hint by the same margin that placeParts takes off. The bands add nothing, as
  // they lie over the content.
  return m_child ? m_child->sizeHint().grownBy(m_childMargin) : QWidget::sizeHint();
}

void SubWindowDragToResizeArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeParts();
}

void SubWindowDragToResizeArea::placeParts() {
  const ResizeFrameGeometry geometry = layoutResizeFrame(size(), m_edgeSize, m_enabledEdges, m_margin, m_childMargin);
  if (m_child) m_child->setGeometry(geometry.child);
  for (E edge : allSubWindowResizeEdges()) {
    DragToResizeEdge* band = this->band(edge);
    if (!band) continue;
    const QRect& rect = geometry.band(edge);
    // A band with no room is hidden rather than left as a zero-sized widget under the pointer.
    band->setVisible(!rect.isEmpty());
    // A hidden band keeps its last rectangle until a later layout gives it room.
    if (rect.isEmpty()) continue;
    band->setGeometry(rect);
    // Keeps the band above the content, so that presses at the edge reach the band first.
    band->raise();
  }
}

#include "moc_sub_window_drag_to_resize_area.cpp"
