#include "widgets/scroll_animation.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QLayout>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <vector>

namespace {

// The scroll value that puts the child's middle at the viewport's middle, within the range.
int middleScrollValue(QScrollArea& area, const QWidget& child) {
  QWidget* content = area.widget();
  QScrollBar* bar = area.verticalScrollBar();
  const int middle = child.mapTo(content, QPoint(0, child.height() / 2)).y();
  return std::clamp(middle - area.viewport()->height() / 2, bar->minimum(), bar->maximum());
}

} // namespace

QPropertyAnimation* animateScrollToMiddle(QScrollArea& area, const QWidget& child, std::chrono::milliseconds duration) {
  QScrollBar* bar = area.verticalScrollBar();
  QWidget* content = area.widget();
  if (!bar || !content || !content->isAncestorOf(&child)) return nullptr;
  const QString name = QStringLiteral("scrollToMiddle");
  if (auto* earlier = bar->findChild<QPropertyAnimation*>(name, Qt::FindDirectChildrenOnly)) {
    earlier->stop();
    delete earlier;
  }
  // Content built a moment ago may not be laid out yet: place it, from the top down to the child,
  // and let the area size it and its scroll range.
  std::vector<QWidget*> chain;
  for (QWidget* w = const_cast<QWidget*>(&child); w && w != content->parentWidget(); w = w->parentWidget()) chain.push_back(w);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if ((*it)->layout()) (*it)->layout()->activate();
  QCoreApplication::sendPostedEvents(&area, QEvent::LayoutRequest);
  const int target = middleScrollValue(area, child);
  if (target == bar->value()) return nullptr;
  auto* animation = new QPropertyAnimation(bar, "value", bar);
  animation->setObjectName(name);
  animation->setDuration(int(duration.count()));
  // The usual ease-in-out: cubic Bézier (0.42, 0) (0.58, 1).
  QEasingCurve easeInOut(QEasingCurve::BezierSpline);
  easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
  animation->setEasingCurve(easeInOut);
  animation->setStartValue(bar->value());
  animation->setEndValue(target);
  // Parts of the content that fill in meanwhile (answers of the core) move the child: the
  // scroll follows it.
  QObject::connect(bar, &QScrollBar::rangeChanged, animation,
                   [animation, area = QPointer<QScrollArea>(&area), child = QPointer<const QWidget>(&child)] {
                     if (area && child && area->widget() && area->widget()->isAncestorOf(child))
                       animation->setEndValue(middleScrollValue(*area, *child));
                   });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  return animation;
}
