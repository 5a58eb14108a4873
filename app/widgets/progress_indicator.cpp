/*
 * Draws a rotating arc whose length grows and shrinks. A timer that runs between the show and hide
 * events advances one step counter, and the paint handler derives both the rotation and the arc
 * length from that counter, so no other animation state exists. The colour is worked out at
 * construction and again on a palette or style change, and painting only reads the stored result.
 */
#include "widgets/progress_indicator.h"

#include "common/theme.h"
#include "context/app_context.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
constexpr int kFrameMs = 16;
constexpr int kStepsPerTurn = 80; // about 1.3 s a turn
} // namespace

CircularProgressIndicator::CircularProgressIndicator(AppContext& app, QWidget* parent) : QWidget(parent), m_app(&app) {
  init();
}

CircularProgressIndicator::CircularProgressIndicator(QColor color, QWidget* parent)
    : QWidget(parent), m_fixedColor(color) {
  init();
}

void CircularProgressIndicator::init() {
  setObjectName(QStringLiteral("circularProgressIndicator"));
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  refreshColor();
  m_timer.setInterval(kFrameMs);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    // The counter wraps at 320 steps, which is four whole turns and exactly one cycle of the
    // length swing, so neither jumps at the wrap.
    m_step = (m_step + 1) % (kStepsPerTurn * 4);
    update();
  });
}

void CircularProgressIndicator::setStrokeWidth(double width) {
  m_strokeWidth = width;
  update();
}

void CircularProgressIndicator::refreshColor() {
  // m_app is null when a fixed colour was given, so the fixed colour has to be tested first.
  m_color = m_fixedColor ? *m_fixedColor : MyTheme::of(*m_app).colorScheme.primary;
}

void CircularProgressIndicator::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshColor();
  QWidget::changeEvent(event);
}

void CircularProgressIndicator::showEvent(QShowEvent* event) {
  m_timer.start();
  QWidget::showEvent(event);
}

void CircularProgressIndicator::hideEvent(QHideEvent* event) {
  m_timer.stop();
  QWidget::hideEvent(event);
}

void CircularProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen is centred on the outline, so the box shrinks by one stroke width: 36 pixels with a
  // stroke of 4 give a box of 32, and the arc stays inside the widget.
  const double side = std::min(width(), height()) - m_strokeWidth;
  QRectF box(0, 0, side, side);
  box.moveCenter(QRectF(rect()).center());
  QPen pen(m_color, m_strokeWidth);
  pen.setCapStyle(Qt::SquareCap);
  painter.setPen(pen);
  // The arc turns and breathes: its length swings between a short and a long sweep.
  const double turn = double(m_step % kStepsPerTurn) / kStepsPerTurn;
  const double phase = double(m_step) / (kStepsPerTurn * 2) * M_PI;
  // The sweep runs from 30 degrees at step 0 to 270 at step 160 and back to 30 at step 320.
  const double sweep = 30 + 240 * (0.5 - 0.5 * std::cos(phase));
  // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. Step 0 therefore
  // starts at the top, and step 20, a quarter turn, starts at 0 degrees; the falling angle and
  // negative span make it run clockwise.
  const int start = int(std::lround((90 - turn * 360) * 16));
  painter.drawArc(box, start, -int(std::lround(sweep * 16)));
}

#include "moc_progress_indicator.cpp"
