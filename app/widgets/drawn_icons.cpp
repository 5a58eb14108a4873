/*
 * Draws a small set of icons from vector paths on a grid of 24 by 24 units, either into a pixmap
 * or directly in a widget. Each icon is one path filled with one colour; its inner marks are
 * subtracted from the shape, so the background shows through them. Both ways of drawing scale the
 * painter from the grid to the wanted size and share the same path function.
 */
#include "widgets/drawn_icons.h"

#include <QPainter>
#include <QPainterPathStroker>

namespace {

// Turns a line into the outline of its stroke, a closed shape that can be subtracted or united and
// filled without a pen.
QPainterPath stroke(const QPainterPath& line, double width) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(line);
}

// Spans 2 to 22 on the grid, which leaves a margin of 2 units.
QPainterPath disc() {
  QPainterPath circle;
  circle.addEllipse(QPointF(12, 12), 10, 10);
  return circle;
}

// Two diagonals of a square. With 8.5 and 15.5 they meet at 12, the centre of the grid.
QPainterPath cross(double from, double to) {
  QPainterPath lines;
  lines.moveTo(from, from);
  lines.lineTo(to, to);
  lines.moveTo(to, from);
  lines.lineTo(from, to);
  return lines;
}

} // namespace

QPainterPath drawnIconPath(DrawnIcon icon) {
  switch (icon) {
  case DrawnIcon::cancel:
    return disc().subtracted(stroke(cross(8.5, 15.5), 2));
  case DrawnIcon::close:
    return stroke(cross(6, 18), 2);
  case DrawnIcon::checkCircle: {
    QPainterPath tick;
    tick.moveTo(7, 12.5);
    tick.lineTo(10.5, 16);
    tick.lineTo(17, 9.5);
    return disc().subtracted(stroke(tick, 2));
  }
  case DrawnIcon::info: {
    QPainterPath mark;
    mark.addRect(QRectF(11, 11, 2, 6));
    mark.addRect(QRectF(11, 7, 2, 2));
    return disc().subtracted(mark);
  }
  case DrawnIcon::hourglass: {
    QPainterPath glass;
    glass.addRect(QRectF(6, 2, 12, 2));
    glass.addRect(QRectF(6, 20, 12, 2));
    // The left and right walls mirror each other about x = 12: 7 pairs with 17, and 11 with 13 at
    // the neck.
    QPainterPath outline;
    outline.moveTo(7, 4);
    outline.lineTo(7, 7);
    outline.lineTo(11, 12);
    outline.lineTo(7, 17);
    outline.lineTo(7, 20);
    outline.moveTo(17, 4);
    outline.lineTo(17, 7);
    outline.lineTo(13, 12);
    outline.lineTo(17, 17);
    outline.lineTo(17, 20);
    // United, not just added: under a path's default odd-even rule, overlapping parts would cancel
    // out and leave holes.
    glass = glass.united(stroke(outline, 2));
    QPainterPath sand; // the upper half still full
    sand.moveTo(8, 6);
    sand.lineTo(16, 6);
    sand.lineTo(12, 11);
    sand.closeSubpath();
    return glass.united(sand);
  }
  case DrawnIcon::adminSettings: {
    QPainterPath shield;
    shield.moveTo(12, 1);
    shield.lineTo(21, 5);
    shield.lineTo(21, 11);
    shield.cubicTo(21, 16.5, 17.2, 21.7, 12, 23);
    shield.cubicTo(6.8, 21.7, 3, 16.5, 3, 11);
    shield.lineTo(3, 5);
    shield.closeSubpath();
    QPainterPath person;
    person.addEllipse(QPointF(12, 9), 2.6, 2.6);
    person.addRoundedRect(QRectF(7.5, 13, 9, 4.5), 2.2, 2.2);
    return shield.subtracted(person);
  }
  case DrawnIcon::chat: {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(2, 2, 20, 16), 2, 2);
    QPainterPath tail;
    tail.moveTo(2, 16);
    tail.lineTo(2, 22);
    tail.lineTo(8, 17);
    tail.closeSubpath();
    QPainterPath lines;
    lines.addRect(QRectF(6, 6, 12, 2));
    lines.addRect(QRectF(6, 9.5, 12, 2));
    lines.addRect(QRectF(6, 13, 8, 2));
    // The tail overlaps the bubble, so the two are merged before the text lines are cut out.
    return bubble.united(tail).subtracted(lines);
  }
  case DrawnIcon::hardDrive: {
    QPainterPath body;
    body.addRoundedRect(QRectF(2, 6, 20, 12), 2, 2);
    QPainterPath details;
    details.addEllipse(QPointF(18, 12), 1.3, 1.3);
    details.addRect(QRectF(5, 11, 8, 2));
    return body.subtracted(details);
  }
  }
  // Reached only by a value that has no case above; an empty path draws nothing.
  return {};
}

QPixmap drawnIcon(DrawnIcon icon, const QColor& color, int size, qreal devicePixelRatio) {
  // The buffer is in device pixels: size 20 at a ratio of 2 gives 40 by 40. With the ratio set on
  // the pixmap the painter still works in logical units, so the scale below uses size alone.
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // At size 20 the factor is 20 / 24, so the grid's centre at 12 lands on 10.
  painter.scale(size / 24.0, size / 24.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPath(drawnIconPath(icon));
  return pixmap;
}

DrawnIconWidget::DrawnIconWidget(DrawnIcon icon, QColor color, int size, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_color(color) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

// The path is filled anew at each paint, not scaled from a stored image, so the edges stay sharp
// at any pixel ratio.
void DrawnIconWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(width() / 24.0, height() / 24.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_color);
  painter.drawPath(drawnIconPath(m_icon));
}
