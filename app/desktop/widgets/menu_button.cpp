/*
 * Paints a rounded button behind its child and turns clicks and keys into onPressed. Mouse moves
 * drive the hover state through setHover, which picks the colour and runs the tooltip timer. A
 * click needs both press and release inside buttonRect, since the padding belongs to the widget
 * but not to the button.
 */
#include "desktop/widgets/menu_button.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

MenuButton::MenuButton(std::function<void()> onPressed, QColor color, QColor hoverColor, QWidget* child,
                       QString tooltip, QMargins padding, QWidget* parent)
    : QWidget(parent), m_onPressed(std::move(onPressed)), m_color(std::move(color)),
      m_hoverColor(std::move(hoverColor)), m_tooltip(std::move(tooltip)), m_padding(padding) {
  setObjectName(QStringLiteral("menuButton"));
  // Without tracking, moves would arrive only while a mouse button is held, and hovering would go
  // unnoticed.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(padding);
  box->setSpacing(0);
  if (child) {
    child->setParent(this);
    // Lets the mouse events over the icon reach this widget instead of the child.
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->addWidget(child, 0, Qt::AlignCenter);
  }
  m_tooltipTimer.setSingleShot(true);
  m_tooltipTimer.setInterval(kTooltipWait);
  connect(&m_tooltipTimer, &QTimer::timeout, this, &MenuButton::showTooltip);
}

QRect MenuButton::buttonRect() const { return rect().marginsRemoved(m_padding); }

void MenuButton::setHover(bool hover) {
  // Moves within the button stop here, so they do not restart the tooltip wait.
  if (hover == m_hover) return;
  m_hover = hover;
  if (hover && !m_tooltip.isEmpty()) m_tooltipTimer.start();
  if (!hover) {
    m_tooltipTimer.stop();
    QToolTip::hideText();
  }
  update();
}

void MenuButton::showTooltip() {
  if (!m_hover) return;
  const QRect button = buttonRect();
  QToolTip::showText(mapToGlobal(QPoint(button.center().x(), button.bottom() + 1)), m_tooltip, this, button);
}

void MenuButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(currentColor());
  painter.drawRoundedRect(QRectF(buttonRect()), kRadius, kRadius);
}

void MenuButton::mouseMoveEvent(QMouseEvent* event) {
  setHover(buttonRect().contains(event->position().toPoint()));
  QWidget::mouseMoveEvent(event);
}

void MenuButton::leaveEvent(QEvent* event) {
  setHover(false);
  // Leaving drops a pending press, so a later release does not count as a click.
  m_pressed = false;
  QWidget::leaveEvent(event);
}

void MenuButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !buttonRect().contains(event->position().toPoint()))
    return QWidget::mousePressEvent(event);
  event->accept();
  m_pressed = true;
  // A press cancels the tooltip. Hover stays set, so the wait starts again only after the pointer
  // has left and come back.
  m_tooltipTimer.stop();
  QToolTip::hideText();
}

void MenuButton::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_pressed || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  event->accept();
  // Cleared before the callback runs, so whatever it does finds the press already finished.
  m_pressed = false;
  if (buttonRect().contains(event->position().toPoint()) && m_onPressed) m_onPressed();
}

void MenuButton::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
  case Qt::Key_Space:
  case Qt::Key_Return:
  case Qt::Key_Enter:
    event->accept();
    if (m_onPressed) m_onPressed();
    return;
  default: QWidget::keyPressEvent(event);
  }
}

#include "moc_menu_button.cpp"
