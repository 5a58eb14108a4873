/*
 * Draws the strip's small icons in the theme's colours and turns mouse events on them into
 * callbacks. Icons are tinted at paint time, so a change of hover, selection or asset only needs a
 * repaint. Both button classes act on the release rather than the press, and run a copy of their
 * callback because it may destroy the button it came from. The add button is an ordinary
 * ActionIcon whose tap calls the main window through the window manager.
 */
#include "desktop/widgets/tabbar_widget_icons.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "context/app_context.h"
#include "utils/multi_window_manager.h"

#include <uiengine/value.h>

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcTabStrip, "brisen.shell.tabs.strip_view")

// ---- icons

QPixmap tabbarIcon(const QString& asset, const QColor& color, int size, qreal devicePixelRatio) {
  QPixmap pixmap = tintedAssetPixmap(asset, color, size, devicePixelRatio);
  // A missing asset is only logged: the null pixmap goes back to the caller, and drawing it paints
  // nothing, so a button stays usable without its icon.
  if (pixmap.isNull()) qCWarning(lcTabStrip) << "no asset" << asset;
  return pixmap;
}

// The prefix makes it a Qt resource path: "assets/close.svg" becomes ":/assets/close.svg".
QIcon tabIconFromAsset(const QString& asset) { return QIcon(QStringLiteral(":/") + asset); }

QPixmap tintedIcon(const QIcon& icon, const QColor& color, int size, qreal dpr) {
  QPixmap pixmap = icon.pixmap(QSize(size, size), dpr);
  // A painter cannot be opened on a null pixmap, so an icon without an image is returned as it is.
  if (pixmap.isNull()) return pixmap;
  QPainter painter(&pixmap);
  // SourceIn keeps the alpha already in the pixmap and replaces its colour, so the fill recolours
  // the shape and leaves the transparent parts clear.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  // The painter works in logical units: a 36-pixel pixmap at ratio 2 is covered by an 18 by 18
  // rectangle.
  painter.fillRect(QRect(QPoint(0, 0), pixmap.deviceIndependentSize().toSize()), color);
  return pixmap;
}

// ---- ActionIcon

ActionIcon::ActionIcon(AppContext& app, Options options, QWidget* parent)
    : QWidget(parent), m_app(app), m_options(std::move(options)) {
  setObjectName(QStringLiteral("actionIcon"));
  setFixedSize(m_options.boxSize, m_options.boxSize);
  setAttribute(Qt::WA_Hover);
  if (!m_options.message.isEmpty()) m_tooltip = translate(app, m_options.message);
  setAccessibleName(m_tooltip);
  m_tooltipTimer.setSingleShot(true);
  m_tooltipTimer.setInterval(tabbar::kTooltipDelayMs);
  connect(&m_tooltipTimer, &QTimer::timeout, this, [this] {
    // The message is checked when the timer fires, since setMessage may have emptied it during the
    // delay. The tip opens at the icon's lower left corner.
    if (!m_tooltip.isEmpty() && underMouse()) QToolTip::showText(mapToGlobal(QPoint(0, height())), m_tooltip, this);
  });
  m_hover.subscribe(this, [this](bool) { update(); });
}

void ActionIcon::setAsset(const QString& asset) {
  if (asset == m_options.asset) return;
  m_options.asset = asset;
  update();
}

void ActionIcon::setMessage(const QString& message) {
  m_options.message = message;
  m_tooltip = message.isEmpty() ? QString() : translate(m_app, message);
  setAccessibleName(m_tooltip);
}

void ActionIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const TabbarTheme theme = MyTheme::tabbar(m_app);
  const bool active = !isInert();
  if (active && m_hover()) painter.fillRect(rect(), m_options.isClose ? QColor::fromRgba(kCloseHoverRed) : theme.hoverColor);
  QColor color = theme.unSelectedIconColor;
  // Inert wins over hover: a close icon without an action stays grey and never turns white.
  if (!active) color = QColor::fromRgba(theme_colors::grey);
  else if (m_options.isClose && m_hover()) color = Qt::white;
  const QPixmap icon = tabbarIcon(m_options.asset, color, m_options.iconSize, devicePixelRatioF());
  const int x = (width() - m_options.iconSize) / 2;
  const int y = (height() - m_options.iconSize) / 2;
  painter.drawPixmap(x, y, icon);
}

void ActionIcon::enterEvent(QEnterEvent*) {
  m_hover.set(true);
  m_tooltipTimer.start();
}

void ActionIcon::leaveEvent(QEvent*) {
  m_hover.set(false);
  m_tooltipTimer.stop();
  // A press is forgotten once the pointer leaves, so a later release cannot count as a tap.
  m_pressed = false;
}

void ActionIcon::mousePressEvent(QMouseEvent* event) {
  if (isInert() || event->button() != Qt::LeftButton) {
    // Ignoring the event lets it travel on to the parent widget. Being inert depends on onTap
    // alone, so an icon with only onTapDown never runs it.
    event->ignore();
    return;
  }
  m_pressed = true;
  if (m_options.onTapDown) m_options.onTapDown(event->globalPosition().toPoint());
}

void ActionIcon::mouseReleaseEvent(QMouseEvent* event) {
  // A tap needs a left press that began here and a release inside the box; dragging off before
  // letting go cancels it.
  const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  // Cleared before the callback, after which no member is touched, as the icon may be gone by
  // then.
  m_pressed = false;
  if (tap && m_options.onTap) {
    const auto onTap = m_options.onTap; // a copy: the tap may rebuild the strip that holds this icon
    onTap();
  }
}

// ---- TabCloseButton

TabCloseButton::TabCloseButton(AppContext& app, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_app(app), m_onClose(std::move(onClose)) {
  setObjectName(QStringLiteral("tabCloseButton"));
  setFixedSize(sizeHint());
}

void TabCloseButton::setShown(bool shown) {
  if (shown == m_shown) return;
  m_shown = shown;
  // A hidden button drops its hover, so it does not reappear with the highlight still drawn.
  if (!shown) m_hover = false;
  update();
}

void TabCloseButton::setSelected(bool selected) {
  if (selected == m_selected) return;
  m_selected = selected;
  update();
}

void TabCloseButton::paintEvent(QPaintEvent*) {
  if (!m_shown) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const TabbarTheme theme = MyTheme::tabbar(m_app);
  // The box starts after the 10 of space and is centred vertically; with an 18-wide icon it spans
  // 10 to 28, the full width of the widget.
  const QRectF box(10, (height() - tabbar::kTabIconSize) / 2.0, tabbar::kTabIconSize, tabbar::kTabIconSize);
  if (m_hover) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.closeHoverColor);
    painter.drawEllipse(box);
  }
  const QColor color = m_selected ? theme.selectedIconColor : theme.unSelectedIconColor;
  painter.drawPixmap(box.topLeft(), tabbarIcon(QStringLiteral("assets/close.svg"), color, tabbar::kTabIconSize,
                                               devicePixelRatioF()));
}

void TabCloseButton::enterEvent(QEnterEvent*) {
  m_hover = m_shown;
  update();
}

void TabCloseButton::leaveEvent(QEvent*) {
  m_hover = false;
  update();
}

void TabCloseButton::mousePressEvent(QMouseEvent* event) {
  // Taken even while hidden: a press here never starts a drag of the tab.
  if (!m_shown) event->ignore();
}

void TabCloseButton::mouseReleaseEvent(QMouseEvent* event) {
  // The test uses the whole widget, so a click in the space left of the cross closes the tab too.
  if (!m_shown || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // A copy, so that the running function survives if closing the tab deletes this button.
  const auto onClose = m_onClose;
  if (onClose) onClose();
}

// ---- AddButton

ActionIcon* makeAddButton(AppContext& app, QWidget* parent) {
  auto* button = new ActionIcon(app,
                                {.message = QStringLiteral("New Connection"),
                                 .asset = QStringLiteral("assets/tabbar_add.svg"),
                                 .onTap = [context = QPointer<AppContext>(&app)] {
                                   // The button may outlive the context, in which case a tap does
                                   // nothing.
                                   if (!context) return;
                                   startDetached(context->tavriSolWinManager().call(WindowType::Main,
                                                                                    QStringLiteral("main_window_on_top"),
                                                                                    uiengine::Value(QString())),
                                                 lcTabStrip(), "bringing the main window to the front");
                                 }},
                                parent);
  // Replaces the name "actionIcon" given by the constructor, so this button can be told from the
  // other icons.
  button->setObjectName(QStringLiteral("addButton"));
  return button;
}


#include "moc_tabbar_widget_icons.cpp"
