/*
 * Draws the dialogs' line icons in code, on a 24 by 24 grid scaled to the requested size. One
 * round-ended pen in the caller's colour strokes the shapes without filling them, on a transparent
 * ground.
 */
#include "widgets/dialog_extra_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

QPixmap extraDialogIconPixmap(ExtraDialogIcon icon, const QColor& color, int size, qreal devicePixelRatio) {
  // Allocated in device pixels: size 20 at ratio 2 gives 40 by 40. The ratio is set before the
  // painter opens, so drawing stays in logical units.
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  // A new pixmap's content is uninitialised until filled.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen scales too: at size 48 the factor is 2 and its strokes are 4 logical pixels wide.
  painter.scale(size / 24.0, size / 24.0);
  QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  switch (icon) {
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: 30 to
  // 330 degrees leaves a 60 degree gap on the right.
  case ExtraDialogIcon::refresh: {
    // Most of a circle, with the arrow head at its open end.
    painter.drawArc(QRectF(5, 5, 14, 14), 30 * 16, 300 * 16);
    QPainterPath head;
    head.moveTo(19.5, 3.5);
    head.lineTo(19.5, 9);
    head.lineTo(14, 9);
    painter.drawPath(head);
    break;
  }
  case ExtraDialogIcon::deleteBin: {
    painter.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
    painter.drawLine(QPointF(9.5, 3.5), QPointF(14.5, 3.5));
    QPainterPath bin;
    // Left open at the top, where the lid line at the same height closes it.
    bin.moveTo(6, 6.5);
    bin.lineTo(7, 20.5);
    bin.lineTo(17, 20.5);
    bin.lineTo(18, 6.5);
    painter.drawPath(bin);
    painter.drawLine(QPointF(10, 10), QPointF(10, 17));
    painter.drawLine(QPointF(14, 10), QPointF(14, 17));
    break;
  }
  case ExtraDialogIcon::edit: {
    QPainterPath pencil;
    pencil.moveTo(4, 20);
    pencil.lineTo(4.5, 16);
    pencil.lineTo(15.5, 5);
    pencil.lineTo(19, 8.5);
    pencil.lineTo(8, 19.5);
    pencil.closeSubpath();
    painter.drawPath(pencil);
    painter.drawLine(QPointF(13, 7.5), QPointF(16.5, 11));
    break;
  }
  case ExtraDialogIcon::addressBook: {
    painter.drawRoundedRect(QRectF(5, 3, 14, 18), 1.5, 1.5);
    painter.drawEllipse(QPointF(12, 10), 2.5, 2.5);
    QPainterPath shoulders;
    shoulders.moveTo(8, 17.5);
    // The control points at y 14 lift the curve to 14.875 at its middle, clear of the head, which
    // ends at 12.5.
    shoulders.cubicTo(9, 14, 15, 14, 16, 17.5);
    painter.drawPath(shoulders);
    painter.drawLine(QPointF(3, 7), QPointF(5, 7));
    painter.drawLine(QPointF(3, 12), QPointF(5, 12));
    painter.drawLine(QPointF(3, 17), QPointF(5, 17));
    break;
  }
  }
  return pixmap;
}

QIcon extraDialogIcon(ExtraDialogIcon icon, const QColor& color, int size) {
  return QIcon(extraDialogIconPixmap(icon, color, size));
}
