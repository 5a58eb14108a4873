/*
 * Draws the dialog symbols as vector strokes on a 24-unit grid, either into a transparent pixmap
 * or straight onto a widget. Both ways scale the painter first and then call the same drawing
 * function, so a symbol looks alike in an icon and in a widget.
 */
#include "widgets/dialog_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace {

// Draws on a 24 × 24 grid; the painter is scaled by the caller.
void drawOnGrid(QPainter& p, DialogIcon icon, const QColor& color) {
  // The width is in grid units and scales with the symbol: 2 pixels at size 24, 1 at size 12.
  QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  // Outlines are the default. Cases that need a solid part set the brush just before drawing it,
  // after their outlines, or those would be filled too.
  p.setBrush(Qt::NoBrush);
  // There is no default branch: an enum value without a case here would give an empty picture.
  switch (icon) {
  case DialogIcon::password: // a key: ring and shaft with two teeth
    p.drawEllipse(QPointF(7, 12), 4, 4);
    p.drawLine(QPointF(11, 12), QPointF(21, 12));
    p.drawLine(QPointF(18, 12), QPointF(18, 16));
    p.drawLine(QPointF(21, 12), QPointF(21, 15));
    break;
  case DialogIcon::accountCircle:
    p.drawEllipse(QPointF(12, 12), 10, 10);
    p.drawEllipse(QPointF(12, 9.5), 3.5, 3.5);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This one
    // runs from 30 to 150 degrees, the top of the ellipse, as shoulders.
    p.drawArc(QRectF(5.5, 15, 13, 9), 30 * 16, 120 * 16);
    break;
  case DialogIcon::lockOutline:
    p.drawRoundedRect(QRectF(5, 10, 14, 11), 2, 2);
    // The upper half of an ellipse centred at y = 9; the two short lines then join its ends to the
    // body, which starts at y = 10.
    p.drawArc(QRectF(8, 3, 8, 12), 0, 180 * 16);
    p.drawLine(QPointF(8, 9), QPointF(8, 10));
    p.drawLine(QPointF(16, 9), QPointF(16, 10));
    p.setBrush(color);
    p.drawEllipse(QPointF(12, 15.5), 1, 1);
    break;
  case DialogIcon::visibility:
  case DialogIcon::visibilityOff: {
    QPainterPath eye;
    eye.moveTo(2, 12);
    // A quadratic curve reaches only halfway to its control point, so the lids peak at y = 7 and y
    // = 17 and leave room for the pupil from 9 to 15.
    eye.quadTo(12, 2, 22, 12);
    eye.quadTo(12, 22, 2, 12);
    p.drawPath(eye);
    p.drawEllipse(QPointF(12, 12), 3, 3);
    if (icon == DialogIcon::visibilityOff) p.drawLine(QPointF(4, 3), QPointF(20, 21));
    break;
  }
  case DialogIcon::check:
    p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
    break;
  case DialogIcon::close:
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
    break;
  case DialogIcon::warning: {
    p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(22, 20.5), QPointF(2, 20.5)}));
    p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
    p.setBrush(color);
    p.drawEllipse(QPointF(12, 17.3), 0.6, 0.6);
    break;
  }
  case DialogIcon::info:
    p.drawEllipse(QPointF(12, 12), 10, 10);
    p.drawLine(QPointF(12, 11), QPointF(12, 17));
    p.setBrush(color);
    p.drawEllipse(QPointF(12, 7.5), 0.6, 0.6);
    break;
  case DialogIcon::chatBubble: {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(3, 3, 18, 14), 2, 2);
    // The tail is a second, open subpath; filling closes it. It only touches the bubble's lower
    // edge at y = 17, so the fill rule cuts no hole.
    bubble.moveTo(6, 17);
    bubble.lineTo(6, 21);
    bubble.lineTo(10, 17);
    p.setBrush(color);
    p.drawPath(bubble);
    break;
  }
  case DialogIcon::email:
    p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
    p.drawPolyline(QPolygonF({QPointF(3.5, 6), QPointF(12, 13), QPointF(20.5, 6)}));
    break;
  case DialogIcon::arrowBack:
    p.drawLine(QPointF(20, 12), QPointF(4, 12));
    p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(4, 12), QPointF(11, 19)}));
    break;
  case DialogIcon::home:
    p.drawPolyline(QPolygonF({QPointF(3, 12), QPointF(12, 4), QPointF(21, 12)}));
    p.drawPolyline(QPolygonF({QPointF(6, 10), QPointF(6, 20), QPointF(18, 20), QPointF(18, 10)}));
    break;
  case DialogIcon::moreHoriz:
    p.setBrush(color);
    for (double x : {6.0, 12.0, 18.0}) p.drawEllipse(QPointF(x, 12), 1.2, 1.2);
    break;
  case DialogIcon::arrowDown:
    p.drawLine(QPointF(12, 4), QPointF(12, 20));
    p.drawPolyline(QPolygonF({QPointF(5, 13), QPointF(12, 20), QPointF(19, 13)}));
    break;
  case DialogIcon::expandMore:
    p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
    break;
  }
}

} // namespace

QPixmap dialogIconPixmap(DialogIcon icon, const QColor& color, int size, qreal devicePixelRatio) {
  // Size 24 at ratio 2 gives 48 × 48 real pixels.
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  // Set before the painter starts, which then works in logical units; the scale below therefore
  // leaves the ratio out.
  pixmap.setDevicePixelRatio(devicePixelRatio);
  // A new pixmap has undefined content, so it has to be cleared before strokes are drawn over it.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 24.0, size / 24.0);
  drawOnGrid(p, icon, color);
  return pixmap;
}

QIcon dialogIcon(DialogIcon icon, const QColor& color, int size) {
  return QIcon(dialogIconPixmap(icon, color, size));
}

DialogIconWidget::DialogIconWidget(DialogIcon icon, QColor color, int size, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_color(std::move(color)) {
  setFixedSize(size, size);
  // Clicks go through to the widget beneath, so the symbol does not block a parent that handles
  // them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DialogIconWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn afresh at each paint rather than from a pixmap, so the strokes follow the screen's own
  // resolution.
  p.scale(width() / 24.0, height() / 24.0);
  drawOnGrid(p, m_icon, m_color);
}
