/*
 * A slider that paints itself and keeps its own fractional value beside QSlider's whole one; the
 * thumb, its label and the accessible text come from the fractional value. A mouse position goes
 * through valueAt to setValue, whose valueChanged signal stores the value and runs the callback.
 * setThickness takes the same route with a flag raised, so a value set from code is not reported
 * back. Painting and hit testing share the same track ends, which keeps the thumb under the
 * pointer.
 */
#include "desktop/widgets/edge_thickness_control.h"

#include "common/theme.h"
#include "context/app_context.h"
#include "widgets/common_elements.h"

#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Over `below`, the colour as it shows at its alpha: an opaque blend.
QColor thicknessAlphaBlend(const QColor& over, const QColor& below) {
  // The alpha becomes the weight of the blend and is taken off the colour first, so that it
  // doesn't count twice: at 0.38 the result lies 38% of the way from `below` to `over`.
  QColor top = over;
  const double a = top.alphaF();
  top.setAlphaF(1.0);
  QColor result = lerpColor(below, top, a);
  result.setAlpha(255);
  return result;
}

} // namespace

// ---- RectValueThumbShape

RectValueThumbShape::RectValueThumbShape(double min, double max, QString unit, Formatter formatter, double width,
                                         double height, double radius)
    : m_min(min), m_max(max), m_unit(std::move(unit)), m_formatter(std::move(formatter)), m_width(width),
      m_height(height), m_radius(radius) {}

QString RectValueThumbShape::label(double t) const {
  // The formatter gets the fraction t, not the value. Without one, t is mapped onto the range: for
  // 10 to 110, t = 0.25 gives 35. A value that is not finite can't be rounded, so the unit stands
  // alone.
  if (m_formatter) return m_formatter(t) + m_unit;
  const double value = m_min + t * (m_max - m_min);
  if (!std::isfinite(value)) return m_unit;
  // std::llround rounds halves away from zero.
  return QString::number(std::llround(value)) + m_unit;
}

void RectValueThumbShape::paint(QPainter& painter, QPointF centre, double t, QColor color) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF box(centre.x() - m_width / 2, centre.y() - m_height / 2, m_width, m_height);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawRoundedRect(box, m_radius, m_radius);

  QFont font = painter.font();
  font.setPixelSize(kLabelPixelSize);
  font.setWeight(QFont::Weight(kLabelWeight));
  painter.setFont(font);
  painter.setPen(Qt::white);
  const QString text = label(t);
  QTextOption option(Qt::AlignCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  const QFontMetricsF metrics(font);
  // Measured with practically unlimited height, so that wrapped text reports its full height; the
  // text box is then centred on the thumb with that height.
  const QRectF bounds = metrics.boundingRect(QRectF(0, 0, kLabelMaxWidth, 1e6), Qt::AlignCenter | Qt::TextWrapAnywhere, text);
  const QRectF textBox(centre.x() - kLabelMaxWidth / 2, centre.y() - bounds.height() / 2, kLabelMaxWidth, bounds.height());
  painter.drawText(textBox, text, option);
  painter.restore();
}

QColor RectValueThumbShape::thumbColor(std::optional<QColor> disabledThumb, std::optional<QColor> thumb, double enabled) {
  // `enabled` runs from 0 (disabled) to 1 (enabled) and mixes the colours only when both are
  // valid. Otherwise the enabled colour is used alone, and the fallback when that is missing too.
  if (disabledThumb && disabledThumb->isValid() && thumb && thumb->isValid())
    return lerpColor(*disabledThumb, *thumb, std::clamp(enabled, 0.0, 1.0));
  if (thumb && thumb->isValid()) return *thumb;
  return QColor::fromRgba(kFallbackColor);
}

// ---- EdgeThicknessControl

EdgeThicknessControl::EdgeThicknessControl(AppContext& app, double value, std::function<void(double)> onChanged,
                                           const ColorScheme* colorScheme, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_app(app), m_shape(kMin, kMax, QStringLiteral("px")) {
  setObjectName(QStringLiteral("edgeThicknessControl"));
  // Kept apart from m_primary, so that reading the theme again does not replace the caller's
  // colour.
  if (colorScheme && colorScheme->primary.isValid()) m_primaryOverride = colorScheme->primary;
  setRange(kMin, kMax);
  setSingleStep(1);
  setPageStep(10);
  setFocusPolicy(Qt::StrongFocus);
  readTheme();
  connect(this, &QAbstractSlider::valueChanged, this, [this](int v) {
    // setThickness also makes this signal fire. Without the check, a thickness of 12.6 would be
    // overwritten by the slider's 12 and reported as a user's change.
    if (m_settingValue) return;
    m_value = v;
    showValue();
    if (m_onChanged) {
      // Calls a copy, since the callback may call setOnChanged and so replace the very function
      // that is running.
      const auto onChanged = m_onChanged;
      onChanged(double(v));
    }
  });
  setThickness(value);
  setOnChanged(std::move(onChanged));
}

void EdgeThicknessControl::setThickness(double value) {
  // Callers store whole pixels in range; anything else stands at the nearer end.
  m_value = std::isfinite(value) ? std::clamp(value, double(kMin), double(kMax)) : double(kMin);
  m_settingValue = true;
  // The slider's own value is the whole-number part, which is also what accessibility reads.
  setValue(int(std::trunc(m_value)));
  m_settingValue = false;
  // Needed even though setValue may have signalled: going from 12.2 to 12.8 leaves the slider at
  // 12 and emits nothing, yet the thumb and the description change.
  showValue();
}

void EdgeThicknessControl::setOnChanged(std::function<void(double)> onChanged) {
  m_onChanged = std::move(onChanged);
  // Without a callback the control is disabled, which also switches it to the disabled colours.
  setEnabled(bool(m_onChanged));
  update();
}

// Rounded as the thumb's label is: 12.6 reads "13px" while the slider's own value is 12.
QString EdgeThicknessControl::semanticValueText() const { return QString::number(std::llround(m_value)) + QStringLiteral("px"); }

double EdgeThicknessControl::position() const { return std::clamp((m_value - kMin) / double(kMax - kMin), 0.0, 1.0); }

// Half a thumb in from the edge, so the thumb stays inside the widget at both ends: a thumb 40
// wide in a widget of 200 moves its centre from 20 to 180.
double EdgeThicknessControl::trackLeft() const { return m_shape.preferredSize().width() / 2; }

// In a widget narrower than the thumb the track shrinks to no length instead of running backwards.
double EdgeThicknessControl::trackRight() const { return std::max(trackLeft(), width() - m_shape.preferredSize().width() / 2); }

QPointF EdgeThicknessControl::thumbCentre() const {
  return {trackLeft() + position() * (trackRight() - trackLeft()), height() / 2.0};
}

QColor EdgeThicknessControl::thumbColor() const {
  return RectValueThumbShape::thumbColor(m_disabledThumb, m_primary, isEnabled() ? 1.0 : 0.0);
}

QSize EdgeThicknessControl::sizeHint() const {
  const QSizeF thumb = m_shape.preferredSize();
  return {int(std::ceil(thumb.width() * 4)), int(std::ceil(thumb.height())) + 8};
}

QSize EdgeThicknessControl::minimumSizeHint() const {
  const QSizeF thumb = m_shape.preferredSize();
  return {int(std::ceil(thumb.width() * 2)), int(std::ceil(thumb.height()))};
}

void EdgeThicknessControl::readTheme() {
  const ThemeData theme = MyTheme::of(m_app);
  m_primary = m_primaryOverride.value_or(theme.colorScheme.primary);
  const QColor onSurface = theme.colorScheme.onSurface;
  const QColor surface = theme.colorScheme.surface;
  // Made opaque because the track is painted beneath the thumb and would show through a
  // translucent one.
  m_disabledThumb = thicknessAlphaBlend(withOpacity(onSurface, 0.38), surface);
  m_disabledActiveTrack = withOpacity(onSurface, 0.32);
  m_disabledInactiveTrack = withOpacity(onSurface, 0.12);
}

void EdgeThicknessControl::showValue() {
  setAccessibleDescription(semanticValueText());
  update();
}

int EdgeThicknessControl::valueAt(double x) const {
  const double span = trackRight() - trackLeft();
  // The reverse of thumbCentre: with the track from 20 to 180, x = 100 gives t = 0.5, the middle
  // of the range. Positions beyond the ends clamp to them, and a track of no length gives the
  // minimum.
  const double t = span > 0 ? std::clamp((x - trackLeft()) / span, 0.0, 1.0) : 0.0;
  return int(std::lround(kMin + t * (kMax - kMin)));
}

void EdgeThicknessControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool enabled = isEnabled();
  const QPointF thumb = thumbCentre();
  const double y = height() / 2.0 - kTrackHeight / 2;
  const QRectF track(trackLeft(), y, trackRight() - trackLeft(), kTrackHeight);
  p.setPen(Qt::NoPen);
  p.setBrush(enabled ? withOpacity(m_primary, 0.1) : m_disabledInactiveTrack);
  p.drawRoundedRect(track, kTrackHeight / 2, kTrackHeight / 2);
  p.setBrush(enabled ? m_primary : m_disabledActiveTrack);
  // Painted over the full track, up to the thumb's centre; the thumb comes last and covers the
  // join.
  p.drawRoundedRect(QRectF(track.left(), y, thumb.x() - track.left(), kTrackHeight), kTrackHeight / 2, kTrackHeight / 2);
  m_shape.paint(p, thumb, position(), thumbColor());
}

void EdgeThicknessControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  event->accept();
  // Marks the drag that the move and release handlers check for. The press does not go to QSlider,
  // so the thumb jumps straight to the pointer.
  setSliderDown(true);
  setValue(valueAt(event->position().x()));
}

void EdgeThicknessControl::mouseMoveEvent(QMouseEvent* event) {
  if (!isSliderDown()) {
    event->ignore();
    return;
  }
  event->accept();
  setValue(valueAt(event->position().x()));
}

void EdgeThicknessControl::mouseReleaseEvent(QMouseEvent* event) {
  if (!isSliderDown()) {
    event->ignore();
    return;
  }
  event->accept();
  setValue(valueAt(event->position().x()));
  setSliderDown(false);
}

// Only once the user gave it the focus: a wheel passing over it while the page scrolls is no change.
void EdgeThicknessControl::wheelEvent(QWheelEvent* event) {
  if (passesWheelOn(*this, *event)) return;
  QSlider::wheelEvent(event);
}

void EdgeThicknessControl::changeEvent(QEvent* event) {
  // The cached colours are read again before the base class handles the event. readTheme sets no
  // palette or style itself, so it can't bring this event about again.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) readTheme();
  QSlider::changeEvent(event);
}

#include "moc_edge_thickness_control.cpp"
