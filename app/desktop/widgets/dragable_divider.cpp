/*
 * Turns a mouse drag into horizontal steps for the callback and paints a 1-wide line between its
 * insets.
 */
#include "desktop/widgets/dragable_divider.h"

#include <QMouseEvent>
#include <QPainter>

DraggableDivider::DraggableDivider(std::function<void(double dx)> onPointerMove, QMargins insets, QWidget* parent)
    : QWidget(parent), m_onMove(std::move(onPointerMove)), m_insets(insets) {
  setCursor(Qt::SizeHorCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

// The insets widen the area that can be grabbed, not the line: 3 on each side make the widget 7
// wide.
QSize DraggableDivider::sizeHint() const { return {1 + m_insets.left() + m_insets.right(), 20}; }

void DraggableDivider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(m_insets.left(), m_insets.top(), 1, height() - m_insets.top() - m_insets.bottom()), QColor::fromRgba(kColor));
}

void DraggableDivider::mousePressEvent(QMouseEvent* event) { m_lastX = event->position().x(); }

void DraggableDivider::mouseMoveEvent(QMouseEvent* event) {
  // Only moves with a button held reach here (no mouse tracking): hover does nothing.
  const double x = event->position().x();
  // A step since the last event, not since the press: x going 2, 5, 9 reports 3, then 4.
  const double dx = x - m_lastX;
  m_lastX = x;
  if (m_onMove) m_onMove(dx);
}

#include "moc_dragable_divider.cpp"
