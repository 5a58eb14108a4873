#include "plugins/casement/drag_to_resize_edge.h"

#include "common/detached_task.h"
#include "plugins/casement/casement.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSizePolicy>

#include <cmath>

namespace {

bool finite(std::optional<qreal> extent) { return extent && std::isfinite(*extent); }

int pixels(qreal extent) { return int(std::ceil(extent)); }

} // namespace

DragToResizeEdge::DragToResizeEdge(SubWindowResizeEdge edge, std::optional<qreal> width, qreal height, QCursor cursor,
                                   int windowId, uiengine::Engine& engine, QWidget* parent)
    : QWidget(parent), m_edge(edge), m_width(width), m_height(height), m_cursor(std::move(cursor)), m_windowId(windowId),
      m_engine(engine) {
  // Nothing is drawn: the content shows through.
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  setSizePolicy(finite(m_width) ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                finite(m_height) ? QSizePolicy::Fixed : QSizePolicy::Expanding);
  if (finite(m_width)) setFixedWidth(pixels(*m_width));
  if (finite(m_height)) setFixedHeight(pixels(m_height));
  showCursor(m_cursor);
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
