/*
 * Filters events application-wide and notes the elapsed time at the first tooltip label's Show.
 */
#include "tooltip_clock.h"

#include <QCoreApplication>
#include <QEvent>

TooltipShownClock::TooltipShownClock(const QElapsedTimer& since) : m_since(since) { qApp->installEventFilter(this); }

TooltipShownClock::~TooltipShownClock() { qApp->removeEventFilter(this); }

bool TooltipShownClock::eventFilter(QObject* watched, QEvent* event) {
  // QTipLabel is private to Qt, so it is matched by class name.
  if (event->type() == QEvent::Show && !shownAfter && watched->inherits("QTipLabel")) shownAfter = m_since.elapsed();
  return false;
}
