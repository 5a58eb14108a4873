#include "desktop/widgets/animated_height_box.h"

#include <QActionEvent>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QMenu>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace remote_toolbar {

namespace {

// The usual ease-out and ease-in cubic Béziers (0, 0, 0.58, 1) and (0.42, 0, 1, 1).
QEasingCurve heightCurve(bool expanding) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  if (expanding) curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
  else curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
  return curve;
}

// A menu measures its rows once; a row that changes height has it measure them again (any action's
// change does that).
void tellMenu(QWidget* row) {
  for (QWidget* w = row; w; w = w->parentWidget()) {
    auto* menu = qobject_cast<QMenu*>(w->parentWidget());
    if (!menu) continue;
    const QList<QAction*> actions = menu->actions();
    if (actions.isEmpty()) return;
    QActionEvent changed(QEvent::ActionChanged, actions.first());
    QCoreApplication::sendEvent(menu, &changed);
    return;
  }
}

} // namespace

double HeightAnimationState::progress(std::chrono::milliseconds duration) const {
  if (!running || duration.count() <= 0) return 1.0;
  if (!begun) return 0.0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt);
  return std::clamp(double(elapsed.count()) / double(duration.count()), 0.0, 1.0);
}

HeightAnimationState HeightAnimationState::forBox() {
  if (running && !begun) {
    begun = true;
    startedAt = std::chrono::steady_clock::now();
  }
  return *this;
}

int AnimatedHeightBox::heightAt(double p, int full, bool expanding) {
  p = std::clamp(p, 0.0, 1.0);
  const double eased = heightCurve(expanding).valueForProgress(p);
  return int(std::lround(full * (expanding ? eased : 1.0 - eased)));
}

AnimatedHeightBox::AnimatedHeightBox(QWidget* content, const HeightAnimationState& state, QWidget* parent)
    : QWidget(parent), m_content(content), m_expanding(content != nullptr) {
  // No layout: the content keeps its full height at the top and the box clips it while it grows.
  if (content) {
    content->setParent(this);
    m_full = content->sizeHint().height();
    content->setGeometry(0, 0, content->sizeHint().width(), m_full);
  } else {
    m_full = state.height;
  }
  const double start = state.progress(kDuration);
  apply(start);
  if (start >= 1.0) return;
  m_animation = new QVariantAnimation(this);
  m_animation->setStartValue(start);
  m_animation->setEndValue(1.0);
  m_animation->setDuration(int(std::lround((1.0 - start) * double(kDuration.count()))));
  connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    apply(v.toDouble());
    tellMenu(this);
  });
  m_animation->start();
}

bool AnimatedHeightBox::isAnimating() const {
  return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void AnimatedHeightBox::apply(double p) {
  m_height = heightAt(p, m_full, m_expanding);
  setFixedHeight(m_height);
  updateGeometry();
}

QSize AnimatedHeightBox::sizeHint() const {
  // A menu leaves out rows of no width: the empty box of a collapse keeps one pixel.
  return QSize(m_content ? std::max(1, m_content->sizeHint().width()) : 1, m_height);
}

QSize AnimatedHeightBox::minimumSizeHint() const { return QSize(0, 0); }

void AnimatedHeightBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_content) m_content->setGeometry(0, 0, width(), m_full);
}

} // namespace remote_toolbar

#include "moc_animated_height_box.cpp"
