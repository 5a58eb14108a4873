#include "widgets/hover_tooltip.h"

#include <QEnterEvent>
#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

HoverTooltip::HoverTooltip(QWidget* target, int delayMs, TextAt textAt)
    : QObject(target), m_target(target), m_delayMs(delayMs), m_textAt(std::move(textAt)) {
  setObjectName(QStringLiteral("hoverTooltip"));
  m_timer.setSingleShot(true);
  m_timer.setInterval(delayMs);
  // A coarse timer may fire a twentieth early: the wait is the least the pointer rests.
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, &HoverTooltip::showNow);
  // A cell's text depends on where the pointer is: moves must reach the filter without a button.
  target->setMouseTracking(true);
  target->installEventFilter(this);
}

HoverTooltip* HoverTooltip::install(QWidget* target, int delayMs, TextAt textAt) {
  if (!target) return nullptr;
  if (HoverTooltip* old = of(target)) {
    target->removeEventFilter(old);
    delete old;
  }
  return new HoverTooltip(target, delayMs, std::move(textAt));
}

HoverTooltip* HoverTooltip::of(const QWidget* target) {
  return target ? target->findChild<HoverTooltip*>(QStringLiteral("hoverTooltip"), Qt::FindDirectChildrenOnly) : nullptr;
}

QString HoverTooltip::textAt(QPoint pos) const {
  if (!m_target) return {};
  return m_textAt ? m_textAt(pos) : m_target->toolTip();
}

void HoverTooltip::hoverAt(QPoint pos) {
  m_pos = pos;
  const QString text = textAt(pos);
  if (text == m_pending && (m_timer.isActive() || QToolTip::isVisible())) return;
  m_pending = text;
  m_timer.stop();
  if (!text.isEmpty() && m_delayMs <= 0) {
    showNow();
    return;
  }
  // Another text waits its turn; the one shown goes meanwhile.
  if (QToolTip::isVisible()) QToolTip::hideText();
  if (!text.isEmpty()) m_timer.start();
}

void HoverTooltip::showNow() {
  if (!m_target || m_pending.isEmpty() || !m_target->isVisible()) return;
  // The text may have changed while the timer ran (a status line, a toggled permission).
  const QString text = textAt(m_pos);
  if (text.isEmpty()) return;
  m_pending = text;
  QToolTip::showText(m_target->mapToGlobal(m_pos), text, m_target);
}

void HoverTooltip::cancel() {
  m_timer.stop();
  if (!m_pending.isEmpty() && QToolTip::isVisible()) QToolTip::hideText();
  m_pending.clear();
}

bool HoverTooltip::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_target) return false;
  switch (event->type()) {
  case QEvent::ToolTip:
    // The style's wait gives way to ours, where we have a text.
    return !m_styleElsewhere || !textAt(static_cast<QHelpEvent*>(event)->pos()).isEmpty();
  case QEvent::Enter: hoverAt(static_cast<QEnterEvent*>(event)->position().toPoint()); break;
  case QEvent::MouseMove:
    if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
      hoverAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    break;
  case QEvent::Leave:
  case QEvent::Hide:
  case QEvent::MouseButtonPress:
  case QEvent::Wheel: cancel(); break;
  default: break;
  }
  return false;
}

#include "moc_hover_tooltip.cpp"
