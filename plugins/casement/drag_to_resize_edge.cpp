#include "plugins/casement/drag_to_resize_edge.h"

#include "generated_bridge/detached_task.h"
#include "plugins/casement/casement.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QSizePolicy>

#include <algorithm>
#include <cmath>

namespace {

bool finite(std::optional<qreal> extent) { return extent && std::isfinite(*extent); }

// Whole pixels, never below nothing nor beyond what a widget may be.
int pixels(qreal extent) { return extent > 0 ? int(std::min<qreal>(std::ceil(extent), QWIDGETSIZE_MAX)) : 0; }

} // namespace

DragToResizeEdge::DragToResizeEdge(SubWindowResizeEdge edge, std::optional<qreal> width, qreal height, QCursor cursor,
                                   int windowId, uiengine::Engine& engine, QWidget* parent)
    : QWidget(parent), m_edge(edge), m_width(width), m_height(height), m_cursor(std::move(cursor)), m_windowId(windowId),
      m_engine(engine) {
  // Nothing is drawn: the content shows through.
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  setExtent(m_width, m_height);
  showCursor(m_cursor);
}

void DragToResizeEdge::setExtent(std::optional<qreal> width, qreal height) {
  m_width = width;
  m_height = height;
  setSizePolicy(finite(m_width) ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                finite(m_height) ? QSizePolicy::Fixed : QSizePolicy::Expanding);
  // An extent that spans lets go of an earlier fixed one.
  if (finite(m_width)) setFixedWidth(pixels(*m_width));
  else {
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
  }
  if (finite(m_height)) setFixedHeight(pixels(m_height));
  else {
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
  }
  updateGeometry();
}

void DragToResizeEdge::setColour(QColor colour) {
  if (colour == m_colour) return;
  m_colour = colour;
  update();
}

void DragToResizeEdge::paintEvent(QPaintEvent* event) {
  if (m_colour.alpha() == 0) return;
  QPainter painter(this);
  painter.fillRect(event->rect(), m_colour);
}

QSize DragToResizeEdge::sizeHint() const {
  return {finite(m_width) ? pixels(*m_width) : 0, finite(m_height) ? pixels(m_height) : 0};
}

WindowControllerMainImpl DragToResizeEdge::controller() const {
  return WindowController::fromWindowId(m_engine, m_windowId);
}

void DragToResizeEdge::showCursor(std::optional<QCursor> cursor) {
  m_shown = std::move(cursor);
  if (m_shown) setCursor(*m_shown);
  else unsetCursor();
}

void DragToResizeEdge::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // Its answer only says whether the window system took over: nothing waits for it.
  startDetached(controller().startResizing(m_edge), lcCasement(), "startResizing");
}

void DragToResizeEdge::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  showCursor(m_cursor);
}

void DragToResizeEdge::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  // While a button is held (a drag from elsewhere) the cursor is not this band's to choose.
  if (QGuiApplication::mouseButtons() != Qt::NoButton) showCursor(std::nullopt);
  else showCursor(m_cursor);
}

void DragToResizeEdge::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (m_edge == SubWindowResizeEdge::top || m_edge == SubWindowResizeEdge::bottom)
    startDetached(controller().maximize(), lcCasement(), "maximize");
}

#include "moc_drag_to_resize_edge.cpp"
