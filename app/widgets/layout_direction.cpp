/*
 * Keeps a label's alignment and a layout's margins in step with a widget's layout direction. Each
 * function hangs a DirectionFollower on the widget, which applies its rule at once and again on
 * each direction change. A second call for the same target adds a second follower, and both then
 * act on a change.
 */
#include "widgets/layout_direction.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace {

// Runs `follow` now and whenever the watched widget's layout direction changes; lives as long as
// that widget.
class DirectionFollower : public QObject {
public:
  DirectionFollower(QWidget& watched, std::function<void(Qt::LayoutDirection)> follow)
      : QObject(&watched), m_watched(watched), m_follow(std::move(follow)) {
    // The watched widget is also the parent, so the filter goes with it and needs no removal.
    watched.installEventFilter(this);
    m_follow(watched.layoutDirection());
  }

protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == &m_watched && event->type() == QEvent::LayoutDirectionChange) m_follow(m_watched.layoutDirection());
    // False lets the event go on to the widget, which has to handle the change itself.
    return false;
  }

private:
  QWidget& m_watched;
  std::function<void(Qt::LayoutDirection)> m_follow;
};

} // namespace

void alignToLayoutStart(QLabel* label) {
  if (!label) return;
  new DirectionFollower(*label, [label](Qt::LayoutDirection direction) {
    const Qt::Alignment vertical = label->alignment() & Qt::AlignVertical_Mask;
    const Qt::Alignment start = direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    // AlignAbsolute stops Qt from mirroring the value again: without it AlignRight would land on
    // the left in a right-to-left label.
    label->setAlignment(start | Qt::AlignAbsolute | vertical);
  });
}

void mirrorMarginsWithLayoutDirection(QLayout* layout, QWidget* owner, QMargins leftToRight) {
  if (!layout || !owner) return;
  // The layout can go before its owner, hence the QPointer. Margins (16, 4, 8, 4) become (8, 4,
  // 16, 4) right-to-left, computed from the given values each time, so repeated changes do not add
  // up.
  new DirectionFollower(*owner, [layout = QPointer<QLayout>(layout), leftToRight](Qt::LayoutDirection direction) {
    if (!layout) return;
    const QMargins& m = leftToRight;
    layout->setContentsMargins(direction == Qt::RightToLeft ? QMargins(m.right(), m.top(), m.left(), m.bottom()) : m);
  });
}
