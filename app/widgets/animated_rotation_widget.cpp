#include "widgets/animated_rotation_widget.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

RotatingBox::RotatingBox(QWidget* child, QWidget* parent)
    : QWidget(parent), m_child(child), m_animation(new QVariantAnimation(this)) {
  // The child paints through this box, rotated; it takes no input of its own.
  if (m_child) {
    m_child->setParent(this);
    m_child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_child->hide();
  }
  m_animation->setDuration(kTurnMs);
  connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    m_shown = v.toDouble();
    update();
  });
  connect(m_animation, &QVariantAnimation::finished, this, [this] {
    m_shown = m_turns;
    update();
    emit turnFinished();
  });
}

void RotatingBox::addTurn() {
  m_turns += 1;
  m_animation->stop();
  m_animation->setStartValue(m_shown);
  m_animation->setEndValue(m_turns);
  m_animation->start();
}

void RotatingBox::resizeEvent(QResizeEvent*) {
  if (m_child) m_child->resize(size());
}

void RotatingBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.translate(width() / 2.0, height() / 2.0);
  p.rotate(360.0 * (m_shown - int(m_shown)));
  p.translate(-width() / 2.0, -height() / 2.0);
  paintBox(p);
  if (m_child) m_child->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
}

AnimatedRotationWidget::AnimatedRotationWidget(QWidget* child, std::function<void()> onPressed,
                                               std::function<void(bool)> onHover, QWidget* parent)
    : RotatingBox(child, parent), m_onPressed(std::move(onPressed)), m_onHover(std::move(onHover)) {}

void AnimatedRotationWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  addTurn();
  if (m_onPressed) m_onPressed(); // at once, not after the turn
}

void AnimatedRotationWidget::enterEvent(QEnterEvent*) {
  if (m_onHover) m_onHover(true);
}
void AnimatedRotationWidget::leaveEvent(QEvent*) {
  if (m_onHover) m_onHover(false);
}

RefreshWidget::RefreshWidget(QWidget* child, std::function<void()> onPressed, Rx<bool>& spinning, QColor hoverColor,
                             QWidget* parent)
    : RotatingBox(child, parent), m_onPressed(std::move(onPressed)), m_spinning(spinning),
      m_hoverColor(std::move(hoverColor)) {
  setContentsMargins(5, 4, 5, 4); // insets 4 and a horizontal margin of 1
  m_spinning.subscribe(this, [this](bool on) {
    if (on) addTurn();
  });
  // One turn per 200 ms while spinning; the turn in progress ends upright once it stops.
  connect(this, &RotatingBox::turnFinished, this, [this] {
    if (m_spinning.value()) addTurn();
  });
}

void RefreshWidget::setHoverColor(const QColor& color) {
  m_hoverColor = color;
  update();
}

void RefreshWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  addTurn();
  if (m_onPressed) m_onPressed();
}

void RefreshWidget::enterEvent(QEnterEvent*) {
  m_hovered = true;
  update();
}
void RefreshWidget::leaveEvent(QEvent*) {
  m_hovered = false;
  update();
}

void RefreshWidget::paintBox(QPainter& p) {
  if (!m_hovered) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(m_hoverColor);
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 0, -1, 0), kHoverRadius, kHoverRadius); // the margin stays clear
  p.restore();
}

#include "moc_animated_rotation_widget.cpp"
