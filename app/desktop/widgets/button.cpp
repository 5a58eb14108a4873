/*
 * A button painted by hand: the mouse handlers set two observable flags, hovered and pressed, and
 * a change of either asks for a repaint. The colours are worked out from the flags at paint time,
 * so no look is stored. A left press arms the tap, a drag outside disarms it, and a release inside
 * while still armed runs the callback.
 */
#include "desktop/widgets/button.h"

#include "common/options.h"
#include "context/app_context.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr QRgb kBlue = 0xFF0071FF;
constexpr QRgb kGrey = 0xFF999999;
} // namespace

FixedWidthButton::FixedWidthButton(AppContext& app, const QString& label, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_onTap(std::move(onTap)) {
  setFixedWidth(150);
  setAttribute(Qt::WA_Hover);
  auto* row = new QHBoxLayout(this);
  // Leaves the label 150 - 2 * 20 = 110, the same sum as the room used for shrinking the font
  // below; change the two together.
  row->setContentsMargins(8 + 12, 8, 8 + 12, 8);
  m_label = new QLabel(translate(app, label));
  m_label->setAlignment(Qt::AlignCenter);
  m_label->setStyleSheet(QStringLiteral("color: white;"));
  QFont font = m_label->font();
  font.setPixelSize(20);
  // One line, shrinking down to 12 when the label does not fit.
  const int room = 150 - 2 * (8 + 12);
  while (font.pixelSize() > 12 && QFontMetrics(font).horizontalAdvance(m_label->text()) > room) font.setPixelSize(font.pixelSize() - 1);
  m_label->setFont(font);
  row->addWidget(m_label);
  m_hovered.subscribe(this, [this](bool) { update(); });
  m_pressed.subscribe(this, [this](bool) { update(); });
}

QColor FixedWidthButton::fillColor() const { return m_pressed.value() ? QColor::fromRgba(kBlue) : QColor(Qt::transparent); }

// Pressed wins over hovered, so the outline merges with the blue fill while the button is held.
QColor FixedWidthButton::borderColor() const {
  if (m_pressed.value()) return QColor::fromRgba(kBlue);
  return m_hovered.value() ? QColor::fromRgba(kGrey) : QColor(Qt::white);
}

void FixedWidthButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(borderColor(), 1));
  p.setBrush(fillColor());
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void FixedWidthButton::enterEvent(QEnterEvent*) { m_hovered.set(true); }
void FixedWidthButton::leaveEvent(QEvent*) { m_hovered.set(false); }

void FixedWidthButton::mousePressEvent(QMouseEvent* event) {
  // A drag that left the button does not arm it again on coming back; that takes a new press.
  if (event->button() == Qt::LeftButton) m_pressed.set(true);
}

void FixedWidthButton::mouseMoveEvent(QMouseEvent* event) {
  // Dragged off the button: the tap is cancelled.
  if (m_pressed.value() && !rect().contains(event->position().toPoint())) m_pressed.set(false);
}

void FixedWidthButton::mouseReleaseEvent(QMouseEvent* event) {
  // Decided before the flag is cleared. The flag is cleared before the callback runs, so the
  // callback finds the button already released.
  const bool tapped = m_pressed.value() && rect().contains(event->position().toPoint());
  m_pressed.set(false);
  if (tapped && m_onTap) m_onTap();
}

#include "moc_button.cpp"
