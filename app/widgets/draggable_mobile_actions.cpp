/*
 * Builds the floating bar with the four buttons for a mobile peer and works out its scale and
 * first position. The bar reports each pointer step to the pan handler that the Draggable base
 * passes to the builder; moving the bar and keeping its position is left to that base. Button
 * clicks go straight to the given callbacks.
 */
#include "widgets/draggable_mobile_actions.h"

#include "common/theme.h"
#include "widgets/dialog_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The bar: presses that start on it (not on a button) drag it.
class MobileActionsBar : public QFrame {
public:
  MobileActionsBar(Draggable::PanHandler pan, double scale) : m_pan(std::move(pan)) {
    setObjectName(QStringLiteral("mobileActionsBar"));
    QColor blue = QColor::fromRgba(theme_colors::blue);
    blue.setAlphaF(0.4);
    setStyleSheet(QStringLiteral("QFrame#mobileActionsBar { background: %1; border-radius: %2px; }")
                      .arg(blue.name(QColor::HexArgb))
                      .arg(15 * scale));
  }

protected:
  // Global coordinates are used because the bar moves under the pointer: positions relative to the
  // bar would shift with every step. Accepting the press makes the bar receive the moves that
  // follow.
  void mousePressEvent(QMouseEvent* event) override {
    m_last = event->globalPosition();
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPointF now = event->globalPosition();
    // The handler gets the distance since the last event, not since the press, so m_last has to
    // advance each time.
    if (m_pan) m_pan(now - m_last);
    m_last = now;
  }

private:
  Draggable::PanHandler m_pan;
  QPointF m_last;
};

} // namespace

// A canvas scale of 0.5 gives 1.0; a canvas scale of 0.3 would give 0.6 and is raised to 0.85,
// which keeps the buttons large enough to hit.
double DraggableMobileActions::scaleFor(double canvasScale) { return std::max(canvasScale * 2, 0.85); }

// At scale 1 in a window of 1280 by 720 an invalid position becomes x = (1280 - 200) / 2 = 540 and
// y = 720 - 125 = 595. The bar is 45 high, so 80 pixels stay free below it.
void DraggableMobileActions::place(DraggableKeyPosition& position, double scale, QSizeF window) {
  if (position.isInvalid())
    position.update(QPointF((window.width() - kWidth * scale) / 2, window.height() - 125 * scale));
  else
    position.tryAdjust(kWidth, kHeight, scale, window);
}

namespace {

Draggable::Options mobileActionsOptions(double scale) {
  Draggable::Options options;
  options.width = DraggableMobileActions::kWidth * scale;
  options.height = DraggableMobileActions::kHeight * scale;
  return options;
}

QWidget* buildMobileActionsBar(double scale, const MobileActionsCallbacks& callbacks, Draggable::PanHandler pan) {
  // Cut to whole pixels: at scale 0.85 this is 20.4 and so 20.
  const int iconSize = int(24 * scale);
  auto* bar = new MobileActionsBar(std::move(pan), scale);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const QColor iconColor = QColor::fromRgba(theme_colors::white);
  // Each button brings a stretch before it. With those around the divider and at the end of the
  // row, all the gaps are equally wide.
  auto addButton = [&](DialogIcon icon, const char* name, const std::function<void()>& onPressed) {
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setIcon(dialogIcon(icon, iconColor, iconSize));
    button->setIconSize(QSize(iconSize, iconSize));
    // The callback is copied into the connection, because the reference is only good while the bar
    // is being built.
    QObject::connect(button, &QToolButton::clicked, button, [onPressed] {
      if (onPressed) onPressed();
    });
    row->addStretch(1);
    row->addWidget(button);
  };
  addButton(DialogIcon::arrowBack, "mobileBack", callbacks.onBackPressed);
  addButton(DialogIcon::home, "mobileHome", callbacks.onHomePressed);
  addButton(DialogIcon::moreHoriz, "mobileRecent", callbacks.onRecentPressed);
  // A divider 2 thick, 10 short of both ends.
  auto* divider = new QFrame;
  divider->setObjectName(QStringLiteral("mobileDivider"));
  divider->setFixedWidth(2);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(iconColor.name()));
  auto* dividerBox = new QVBoxLayout;
  // These margins do not scale: in a bar 45 high the divider is 25 long.
  dividerBox->setContentsMargins(0, 10, 0, 10);
  dividerBox->addWidget(divider);
  row->addStretch(1);
  row->addLayout(dividerBox);
  addButton(DialogIcon::arrowDown, "mobileHide", callbacks.onHidePressed);
  row->addStretch(1);
  return bar;
}

} // namespace

DraggableMobileActions::DraggableMobileActions(double scale, DraggableKeyPosition& position,
                                               MobileActionsCallbacks callbacks, QWidget* overlay)
    : Draggable(position, mobileActionsOptions(scale),
                [scale, callbacks](PanHandler pan) { return buildMobileActionsBar(scale, callbacks, std::move(pan)); },
                overlay) {
  setObjectName(QStringLiteral("mobileActions"));
}

QList<QToolButton*> DraggableMobileActions::buttons() const {
  QList<QToolButton*> out;
  // These names must match the ones given in buildMobileActionsBar; a button that is not found is
  // left out of the list.
  for (const char* name : {"mobileBack", "mobileHome", "mobileRecent", "mobileHide"})
    if (auto* button = findChild<QToolButton*>(QString::fromLatin1(name))) out << button;
  return out;
}

#include "moc_draggable_mobile_actions.cpp"
