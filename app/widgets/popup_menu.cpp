/*
 * Turns a list of shared entry objects into the rows of a popup menu and runs what the rows do
 * when used. Building an entry makes fresh widgets that subscribe to the entry's observable flags
 * and values, so a change there redraws the row rather than the row keeping state of its own.
 * Using a row first closes the menu, through the innermost submenu if there is one, and then
 * starts the action; switch writes run as detached coroutines. A submenu is a child widget laid
 * over the same window: its item's controller decides when to open and close it from pointer
 * events watched on the whole window, while key presses go through the overlay.
 */
#include "widgets/popup_menu.h"

#include "generated_bridge/detached_task.h"
#include "common/theme.h"
#include "context/app_context.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// A text button's padding on a desktop theme (compact density takes the vertical part away).
QMargins defaultEntryPadding() { return {8, 0, 8, 0}; }

// Desktop themes shrink tap targets to their content and use the compact density.
constexpr bool kPaddedTapTargets = false;
constexpr double kDensityAdjustment = -8; // compact: -2 steps of 4
// Switch rows draw the theme's check box at this scale.
constexpr double kCheckboxScale = 0.8;

// With padded targets off this is 40 - 8 = 32 pixels; with them on it would be 48 - 8 = 40.
int checkboxExtent() {
  return int(std::lround((kPaddedTapTargets ? 48.0 : 40.0) + kDensityAdjustment));
}

// The entry is taken by value, so the coroutine's frame owns a share of it until setOption has
// finished, even if the menu and its rows are gone by then.
QCoro::Task<void> applyOption(std::shared_ptr<MenuEntrySwitchBase> entry, bool value) {
  co_await entry->setOption(value);
}

void startSetOption(const std::shared_ptr<MenuEntrySwitchBase>& entry, bool value) {
  startDetached(applyOption(entry, value), lcPopupMenu(), "setting a menu switch");
}

// Both parameters are copies for the same reason: the entry may be destroyed while the getter is
// awaited, and the answer then lands in the shared value without touching the entry.
QCoro::Task<void> readOption(MenuEntrySwitch::Getter getter, std::shared_ptr<Rx<bool>> into) {
  const bool value = co_await getter();
  into->set(value);
}

// The unchecked cast holds because the MenuEntryButtonItem constructor gives its row a
// QHBoxLayout; do not pass a row laid out in another way.
QHBoxLayout* rowLayout(QWidget* row) { return static_cast<QHBoxLayout*>(row->layout()); }

} // namespace

// ---- the check box and the arrow ----

MenuCheckBox::MenuCheckBox(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("menuCheckBox"));
  setCheckable(true);
  // Clicking the box leaves the keyboard focus where it is, so the menu goes on receiving keys.
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(checkboxExtent(), kMenuItemHeight);
  // Qt emits clicked after nextCheckState, which changes nothing here, so isChecked() is still the
  // old value and its opposite is what the user asks for. A click on a checked box calls
  // onToggle(false), and the box stays checked until its owner calls setChecked.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onToggle) onToggle(!isChecked());
  });
}

void MenuCheckBox::nextCheckState() {
  // Stays as it is: the value changes only when the stored value does.
}

void MenuCheckBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionButton option;
  option.initFrom(this);
  option.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
  const int side = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
  // Drawn at the theme's size and scaled, as the box is in every switch row.
  painter.translate(QRectF(rect()).center());
  painter.scale(kCheckboxScale, kCheckboxScale);
  // The rectangle is centred on the origin, which now lies in the widget's middle, so scaling
  // shrinks the box in place. An indicator of 20 pixels runs from -10 to 10 and is painted 16
  // wide.
  option.rect = QRect(-side / 2, -side / 2, side, side);
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
}

MenuArrow::MenuArrow(double scale, QColor color, QWidget* parent) : QWidget(parent), m_scale(scale), m_color(color) {
  setObjectName(QStringLiteral("menuArrow"));
  // Mouse events pass through to the row below, which does the hover and click handling.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(kIconSize, kMenuItemHeight);
}

void MenuArrow::setColor(const QColor& color) {
  m_color = color;
  update();
}

void MenuArrow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(QRectF(rect()).center());
  painter.scale(m_scale, m_scale);
  // The order matters: the origin goes to the widget's centre, the scale applies around it, and
  // only then does it step back by half an icon. The chevron spans 9.5 to 14.5 across and 7 to 17
  // down, so its middle (12, 12) stays in the centre at any scale if the icon size is 24.
  painter.translate(-kIconSize / 2.0, -kIconSize / 2.0);
  // A chevron drawn in the icon's 24-unit box.
  const QPointF chevron[] = {{9.5, 7}, {14.5, 12}, {9.5, 17}};
  painter.setPen(QPen(m_color, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPolyline(chevron, 3);
}

// ---- styles and text ----

QFont MenuTextStyle::font(QFont base) const {
  // Only size and weight are replaced; the family and the other attributes come from the given
  // font.
  base.setPixelSize(pixelSize);
  base.setWeight(QFont::Weight(weight));
  return base;
}

MenuTextStyle menuEnabledStyle(const ThemeData& theme) {
  return {theme.text.titleLarge.color.value_or(theme.colorScheme.onSurface), 14, 400};
}

MenuTextStyle menuDisabledStyle() { return {QColor::fromRgba(theme_colors::grey), 14, 400}; }

MenuText::MenuText(QString text, MenuTextStyle style, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_style(std::move(style)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Reads m_style, not the parameter, which has just been moved from.
  setFont(m_style.font(font()));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MenuText::setTextStyle(const MenuTextStyle& style) {
  if (style == m_style) return;
  // Compared before m_style is overwritten. A new colour needs only a repaint, but a new size or
  // weight changes sizeHint(), so the layout has to be told as well.
  const bool resized = style.pixelSize != m_style.pixelSize || style.weight != m_style.weight;
  m_style = style;
  setFont(m_style.font(font()));
  if (resized) updateGeometry();
  update();
}

QSize MenuText::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(m_text), metrics.height()};
}

void MenuText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(m_style.color);
  painter.drawText(rect(), int(Qt::AlignVCenter | Qt::AlignLeading) | Qt::TextSingleLine, m_text);
}

// Half of what is left of a tap target around the icon. For an icon of 24 and an adjustment of -8
// this gives (40 - 8 - 24) / 2 = 4, or (48 - 8 - 24) / 2 = 8 with padded targets.
double submenuArrowPaddingExtra(bool paddedTapTargets, double densityAdjustment, std::optional<double> iconSize) {
  const double tapSize = (paddedTapTargets ? 48.0 : 40.0) + densityAdjustment;
  return (tapSize - iconSize.value_or(double(MenuArrow::kIconSize))) / 2;
}

// ---- building ----

std::vector<PopupMenuEntry*> buildMenuItems(AppContext& app, const std::vector<std::shared_ptr<MenuEntryBase>>& entries,
                                            const MenuConfig& config) {
  // Rows keep the order of the entries, and one entry may contribute several rows or none. Each
  // call makes new widgets, so the result serves one menu only.
  std::vector<PopupMenuEntry*> items;
  for (const auto& entry : entries) {
    std::vector<PopupMenuEntry*> built = entry->build(app, config);
    items.insert(items.end(), built.begin(), built.end());
  }
  return items;
}

// Opens a menu at a global point, with the leading rows above those built from the entries. It
// returns without waiting for the menu to close.
void showEntriesMenuAt(AppContext& app, QWidget* context, QPoint globalPos, std::vector<std::shared_ptr<MenuEntryBase>> entries,
                       const MenuConfig& config, std::optional<double> elevation, std::vector<PopupMenuEntry*> leading) {
  std::vector<PopupMenuEntry*> items = std::move(leading);
  std::vector<PopupMenuEntry*> built = buildMenuItems(app, entries, config);
  items.insert(items.end(), built.begin(), built.end());
  QWidget* top = context->window();
  // The menu is positioned within the window, so the point is converted to its coordinates; below
  // it becomes a rectangle of zero size, which makes the point itself the anchor.
  const QPointF point = top->mapFromGlobal(QPointF(globalPos));
  // The lambda captures nothing and takes all it needs as parameters, because parameters are kept
  // in the coroutine's frame while captures would die with the temporary lambda. The entries
  // travel along so that they outlive the open menu: a button row's rebuild holds only a weak
  // pointer to its entry. The app is passed by address and must outlive the menu.
  startDetached(
      [](AppContext* app, std::vector<PopupMenuEntry*> items, RelativeRect position,
         std::vector<std::shared_ptr<MenuEntryBase>> keep, std::optional<double> elevation) -> QCoro::Task<void> {
        co_await showMenu(*app, std::move(items), position, elevation);
        keep.clear();
      }(&app, std::move(items), RelativeRect::fromRect(QRectF(point, point), QRectF(top->rect())), std::move(entries),
        elevation),
      lcPopupMenu(), "a menu");
}

// Finds the nearest overlay above the widget and closes it together with the popup it belongs to.
// False means nothing was closed: the widget is in no submenu, the overlay's owner is gone, or the
// owner's route is not the current one.
bool SubmenuScope::dismiss(QWidget* context) {
  for (QWidget* w = context; w; w = w->parentWidget()) {
    auto* overlay = qobject_cast<PopupMenuOverlay*>(w);
    if (!overlay) continue;
    PopupSubMenuItem* owner = overlay->owner();
    if (!owner || !PopupMenuRoute::isCurrentFor(owner)) return false;
    owner->dismiss();
    return true;
  }
  return false;
}

MenuEntryBase::MenuEntryBase(MenuEntryOptions options)
    : dismissOnClicked(options.dismissOnClicked), dismissCallback(std::move(options.dismissCallback)),
      enabled(std::move(options.enabled)) {}

MenuEntryBase::~MenuEntryBase() = default;

// Callers run this before their action, so the menu is already closing when the action starts. The
// callback runs only if there was a route that could be popped.
void MenuEntryBase::tryPop(QWidget* context) {
  if (!dismissOnClicked) return;
  PopupMenuRoute* route = PopupMenuRoute::of(context);
  if (!route || !route->canPop()) return; // a menu in a page stays
  // A successful dismiss has popped the route already through the submenu's owner, so popping here
  // as well would be one pop too many.
  if (!SubmenuScope::dismiss(context)) route->pop();
  if (dismissCallback) dismissCallback();
}

std::vector<PopupMenuEntry*> MenuEntryDivider::build(AppContext& app, const MenuConfig& config) {
  return {new PopupMenuDivider(app, config.dividerHeight)};
}

MenuEntryButton::MenuEntryButton(ChildBuilder childBuilder, std::function<void()> proc,
                                 std::optional<QMargins> padding, MenuEntryOptions options)
    : MenuEntryBase(std::move(options)), childBuilder(std::move(childBuilder)), proc(std::move(proc)),
      padding(padding) {}

std::vector<PopupMenuEntry*> MenuEntryButton::build(AppContext& app, const MenuConfig& config) {
  // A missing flag is created once and kept on the entry, so the code below can subscribe without
  // a null check and later builds share the same flag.
  if (!enabled) enabled = std::make_shared<Rx<bool>>(true);
  auto* item = new MenuEntryButtonItem(app, config, padding.value_or(defaultEntryPadding()));
  // The rebuild closure is stored in the flag, which the entry owns. A strong pointer in it would
  // form a cycle and the entry would never be freed.
  std::weak_ptr<MenuEntryButton> weak = std::static_pointer_cast<MenuEntryButton>(shared_from_this());
  // The row is built again whenever the flag changes: the child in the other style, and the action
  // there or not.
  auto rebuild = [item, weak] {
    auto self = weak.lock();
    if (!self) return;
    const bool on = self->enabled->value();
    QHBoxLayout* row = rowLayout(item->row());
    // Taking an item out of a layout deletes neither it nor its widget, so both are deleted here.
    // The stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* old = row->takeAt(0)) {
      delete old->widget();
      delete old;
    }
    if (QWidget* child = self->childBuilder ? self->childBuilder(on ? menuEnabledStyle(item->theme())
                                                                    : menuDisabledStyle())
                                            : nullptr) {
      // The child is only a picture of the entry: clicks on it have to reach the item, which owns
      // the row's action.
      child->setAttribute(Qt::WA_TransparentForMouseEvents);
      row->addWidget(child, 0, Qt::AlignLeading | Qt::AlignVCenter);
    }
    row->addStretch(1);
    // The action holds the entry strongly, so it stays alive through the closing of the menu and
    // the call of proc. A disabled entry gets an empty action instead.
    item->setRowAction(on ? std::function<void()>([item, self] {
      self->tryPop(item);
      if (self->proc) self->proc();
    })
                          : std::function<void()>());
  };
  // The first run fills the row; later ones come from a change of the flag or of the theme.
  rebuild();
  enabled->subscribe(item, [rebuild](const bool&) { rebuild(); });
  item->setThemeFollower(rebuild);
  return {item};
}

MenuEntrySubMenu::MenuEntrySubMenu(QString text, std::vector<std::shared_ptr<MenuEntryBase>> entries,
                                   std::optional<QMargins> padding, double iconScale, MenuEntryOptions options)
    : MenuEntryBase(std::move(options)), text(std::move(text)), entries(std::move(entries)), padding(padding),
      iconScale(iconScale) {}

std::vector<PopupMenuEntry*> MenuEntrySubMenu::build(AppContext& app, const MenuConfig& config) {
  if (!enabled) enabled = std::make_shared<Rx<bool>>(true);
  QMargins itemPadding = padding.value_or(defaultEntryPadding());
  // So that the arrow lines up with the check boxes of switch rows.
  itemPadding.setRight(itemPadding.right() +
                       int(std::lround(submenuArrowPaddingExtra(kPaddedTapTargets, kDensityAdjustment, std::nullopt))));

  auto* row = new QWidget;
  auto* box = new QHBoxLayout(row);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  const ThemeData theme = MyTheme::of(app);
  const bool on = enabled->value();
  auto* label = new MenuText(text, on ? menuEnabledStyle(theme) : menuDisabledStyle(), row);
  auto* arrow = new MenuArrow(iconScale, on ? theme.checkbox.border : menuDisabledStyle().color, row);
  box->addWidget(label, 0, Qt::AlignLeading | Qt::AlignVCenter);
  box->addStretch(1);
  box->addWidget(arrow, 0, Qt::AlignTrailing | Qt::AlignVCenter);

  // The item gets its own list of shared pointers to the entries, from which it builds a new
  // overlay at each opening. Without a timer factory it receives null and falls back to a Qt
  // timer.
  auto* item = new PopupSubMenuItem(app, row, itemPadding, enabled, entries, config,
                                    timerFactory ? timerFactory() : nullptr);
  // The closure is stored in the flag itself, so it holds the flag weakly; a strong pointer would
  // keep the flag alive through its own subscriber. If the flag is gone, the row is styled as
  // enabled.
  auto restyle = [item, label, arrow, flag = std::weak_ptr<Rx<bool>>(enabled)] {
    const auto enabled = flag.lock();
    const bool on = !enabled || enabled->value();
    label->setTextStyle(on ? menuEnabledStyle(item->theme()) : menuDisabledStyle());
    arrow->setColor(on ? item->theme().checkbox.border : menuDisabledStyle().color);
    item->update();
  };
  enabled->subscribe(item, [restyle](const bool&) { restyle(); });
  item->setThemeFollower(restyle);
  return {item};
}

MenuEntrySwitchBase::MenuEntrySwitchBase(SwitchType switchType, QString text, std::optional<QMargins> padding,
                                         MenuEntryOptions options)
    : MenuEntryBase(std::move(options)), switchType(switchType), text(std::move(text)), padding(padding) {}

// Label and box only mirror shared values here. A click goes to setOption, which updates curOption
// once the write is done, and that subscription finally redraws the box.
std::vector<PopupMenuEntry*> MenuEntrySwitchBase::build(AppContext& app, const MenuConfig& config) {
  if (!textStyle) textStyle = std::make_shared<Rx<MenuTextStyle>>(menuEnabledStyle(MyTheme::of(app)));
  auto* item = new MenuEntryButtonItem(app, config, padding.value_or(defaultEntryPadding()));
  QHBoxLayout* row = rowLayout(item->row());
  auto* label = new MenuText(text, textStyle->value(), item->row());
  textStyle->subscribe(label, [label](const MenuTextStyle& style) { label->setTextStyle(style); });
  auto* box = new MenuCheckBox(item->row());
  box->setChecked(curOption().value());
  curOption().subscribe(box, [box](const bool& value) { box->setChecked(value); });
  box->setEnabled(isEnabled());
  if (enabled) enabled->subscribe(box, [box](const bool& on) { box->setEnabled(on); });
  row->addWidget(label, 0, Qt::AlignLeading | Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(box, 0, Qt::AlignTrailing | Qt::AlignVCenter);

  auto self = std::static_pointer_cast<MenuEntrySwitchBase>(shared_from_this());
  // The row's action is fixed now; the box follows the flag.
  if (isEnabled()) {
    // The value to store is worked out at the click, not when the row is built: if the option is
    // false at that moment, true is requested. The menu closes first and does not wait for the
    // write.
    item->setRowAction([item, self] {
      self->tryPop(item);
      startSetOption(self, !self->curOption().value());
    });
  }
  // The box handles clicks on itself, apart from the row's action. The flag is asked again at each
  // click, and the value passed in is already the opposite of the one shown.
  box->onToggle = [item, self](bool value) {
    if (!self->isEnabled()) return;
    self->tryPop(item);
    startSetOption(self, value);
  };
  return {item};
}

MenuEntrySwitch::MenuEntrySwitch(SwitchType switchType, QString text, Getter getter, Setter setter,
                                 std::optional<QMargins> padding, MenuEntryOptions options)
    : MenuEntrySwitchBase(switchType, std::move(text), padding, std::move(options)), getter(std::move(getter)),
      setter(std::move(setter)), m_curOption(std::make_shared<Rx<bool>>(false)) {
  // The member is named through this because the parameter of the same name has been moved from.
  // The option starts as false, and an open row's box follows when the getter answers.
  if (this->getter) startDetached(readOption(this->getter, m_curOption), lcPopupMenu(), "reading a menu switch");
}

// Writes the value and then reads it back, so the box shows what was really stored. If true is
// requested but the getter still answers false, the current value stays false and the box stays
// unchecked. An empty value does nothing.
QCoro::Task<void> MenuEntrySwitch::setOption(std::optional<bool> value) {
  if (!value) co_return;
  // Copied before the first wait: the entry may be gone when the calls answer.
  const Setter set = setter;
  const Getter get = getter;
  const std::shared_ptr<Rx<bool>> current = m_curOption;
  co_await set(*value);
  const bool stored = co_await get();
  if (stored != current->value()) current->set(stored);
}

// Shares the caller's observable, so changes made elsewhere show in the menu too; when given null,
// the entry makes its own, starting at false.
MenuEntrySwitchSync::MenuEntrySwitchSync(SwitchType switchType, QString text, std::shared_ptr<Rx<bool>> curOption,
                                         Setter setter, std::optional<QMargins> padding, MenuEntryOptions options)
    : MenuEntrySwitchBase(switchType, std::move(text), padding, std::move(options)), setter(std::move(setter)),
      m_curOption(curOption ? std::move(curOption) : std::make_shared<Rx<bool>>(false)) {}

// Unlike MenuEntrySwitch this does not read back: once the setter has finished, the requested
// value becomes the current one. An exception from the setter leaves the current value as it was.
QCoro::Task<void> MenuEntrySwitchSync::setOption(std::optional<bool> value) {
  if (!value) co_return;
  const Setter set = setter;
  const std::shared_ptr<Rx<bool>> current = m_curOption;
  co_await set(*value);
  if (*value != current->value()) current->set(*value);
}

// ---- the button row item ----

MenuEntryButtonItem::MenuEntryButtonItem(AppContext& app, const MenuConfig& config, QMargins rowPadding,
                                         QWidget* parent)
    : PopupMenuItem(app, new QWidget, {}, true, config.height, QMargins(0, 0, 0, 0), parent) {
  QWidget* row = this->row();
  row->setObjectName(QStringLiteral("menuEntryRow"));
  auto* box = new QHBoxLayout(row);
  // The padding lies inside the row and the base item gets none, so the hover layer and the hit
  // tests, which use the row's geometry, cover the padding too.
  box->setContentsMargins(rowPadding);
  box->setSpacing(0);
  row->setFixedHeight(config.height);
  if (config.boxWidth) row->setFixedWidth(*config.boxWidth);
  // With a fixed box width the row keeps that width and the item may be wider than it; otherwise
  // the row fills the item.
  setChildFillsWidth(!config.boxWidth);
}

void MenuEntryButtonItem::setRowAction(std::function<void()> action) {
  m_rowAction = std::move(action);
  // Losing the action also ends a press in progress, so the row does not stay painted as pressed.
  if (!m_rowAction) m_rowPressed = false;
  update();
}

void MenuEntryButtonItem::activate() {
  // A copy: the action may build the row again.
  if (auto action = m_rowAction) action();
}

// A tap inside a submenu has to close the whole chain, which dismiss does; only when it closes
// nothing does the base item's own handling run.
void MenuEntryButtonItem::handleTap() {
  if (SubmenuScope::dismiss(this)) return;
  PopupMenuItem::handleTap();
}

void MenuEntryButtonItem::paintEvent(QPaintEvent* event) {
  PopupMenuItem::paintEvent(event);
  if (!rowEnabled() || !(m_rowHovered || m_rowPressed)) return;
  // The row's own text-button layer.
  const ButtonStyle& style = theme().textButton;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_rowPressed ? style.pressedBackground : style.hoverBackground);
  const QRectF box = row()->geometry();
  // The radius is capped at half the height, which gives round ends: a style radius of 18 on a row
  // 20 high becomes 10.
  const double radius = std::min<double>(style.radius, box.height() / 2);
  painter.drawRoundedRect(box, radius, radius);
}

// Hover is worked out from the row's geometry since the item can be larger than its row, and a
// repaint is requested only when the pointer crosses the row's edge.
void MenuEntryButtonItem::mouseMoveEvent(QMouseEvent* event) {
  const bool over = row()->geometry().contains(event->position().toPoint());
  if (over != m_rowHovered) {
    m_rowHovered = over;
    update();
  }
  PopupMenuItem::mouseMoveEvent(event);
}

void MenuEntryButtonItem::leaveEvent(QEvent* event) {
  m_rowHovered = false;
  m_rowPressed = false;
  PopupMenuItem::leaveEvent(event);
}

// A press beside the row belongs to the base item. Within the row the press is accepted even for a
// disabled row or another button, so it does not travel on to the widgets behind.
void MenuEntryButtonItem::mousePressEvent(QMouseEvent* event) {
  if (!row()->geometry().contains(event->position().toPoint())) return PopupMenuItem::mousePressEvent(event);
  event->accept();
  if (event->button() != Qt::LeftButton || !rowEnabled()) return;
  m_rowPressed = true;
  update();
}

void MenuEntryButtonItem::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_rowPressed) return PopupMenuItem::mouseReleaseEvent(event);
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  // The press is ended before the action runs, because the action may close the menu or build the
  // row again. Releasing outside the row cancels the click.
  m_rowPressed = false;
  update();
  if (row()->geometry().contains(event->position().toPoint())) activate();
}

// ---- the submenu item ----

PopupSubMenuItem::PopupSubMenuItem(AppContext& app, QWidget* row, QMargins padding, std::shared_ptr<Rx<bool>> enabled,
                                   std::vector<std::shared_ptr<MenuEntryBase>> entries, MenuConfig config,
                                   std::unique_ptr<OneShotTimer> timer, QWidget* parent)
    : PopupMenuEntry(app, parent), m_enabled(std::move(enabled)), m_entries(std::move(entries)),
      m_config(std::move(config)),
      m_controller(timer ? std::move(timer) : std::make_unique<QtOneShotTimer>(),
                   {[this] { return canOpen(); }, [this] { showOverlay(); }, [this] { hideOverlay(); }}) {
  setObjectName(QStringLiteral("popupSubMenuItem"));
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(padding);
  box->setSpacing(0);
  // Enter, leave and press events must arrive at the item itself, as they drive the controller.
  row->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->setFixedHeight(kMenuItemHeight);
  box->addWidget(row, 1);
  setFixedHeight(kMenuItemHeight);
  if (m_enabled) m_enabled->subscribe(this, [this](const bool&) { update(); });
}

PopupSubMenuItem::~PopupSubMenuItem() {
  if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
  // The overlay is a child of the window, not of this item, so it would otherwise outlive its
  // owner. It is hidden at once and deleted later, since this may run within one of its own
  // events.
  if (m_overlay) {
    m_overlay->hide();
    m_overlay->deleteLater();
  }
}

// The controller asks this through the callback given in the constructor. An item without entries
// does not open, nor does one whose popup is not the current route.
bool PopupSubMenuItem::canOpen() const {
  return isVisible() && itemEnabled() && !m_entries.empty() && PopupMenuRoute::isCurrentFor(this);
}

void PopupSubMenuItem::showOverlay() {
  QWidget* window = this->window();
  // The rows are built anew at each opening, so they start from the entries' present values.
  m_overlay = new PopupMenuOverlay(app(), *this, *window, buildMenuItems(app(), m_entries, m_config));
  // The whole window watches the pointer while the submenu is open.
  if (QWindow* handle = window->windowHandle()) {
    handle->installEventFilter(this);
    m_watchedWindow = handle;
  }
  update();
}

void PopupSubMenuItem::hideOverlay() {
  if (m_watchedWindow) {
    m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = nullptr;
  }
  if (PopupMenuOverlay* overlay = m_overlay.data()) {
    // Asked before hiding, because hiding a widget that holds the focus makes Qt move the focus
    // away.
    QWidget* focused = QApplication::focusWidget();
    const bool hadKeyboard = focused && (focused == overlay || overlay->isAncestorOf(focused));
    // Cleared before the hide, so that code the hide sets off no longer finds an open overlay
    // here.
    m_overlay = nullptr;
    overlay->hide();
    // Later: the close may come from inside the overlay's own key or mouse handling.
    overlay->deleteLater();
    // The parent menu takes the keyboard back only if the submenu had it; focus that has moved
    // elsewhere is left alone.
    if (hadKeyboard)
      if (PopupMenuBody* parentMenu = PopupMenuBody::of(this)) parentMenu->setFocus(Qt::PopupFocusReason);
  }
  update();
}

void PopupSubMenuItem::openWithKeyboard() {
  m_controller.open();
  // The controller may decline to open, so the overlay is checked before its first row is
  // selected.
  if (m_overlay) m_overlay->body()->focusFirstItem();
}

void PopupSubMenuItem::activate() { openWithKeyboard(); }

bool PopupSubMenuItem::openSubmenuByKey() {
  openWithKeyboard();
  return isOpen();
}

void PopupSubMenuItem::close() { m_controller.close(); }

// Closes the submenu and then the popup that contains it. A route that is no longer the current
// one is left in place.
void PopupSubMenuItem::dismiss() {
  close();
  if (PopupMenuRoute* route = PopupMenuRoute::of(this); route && route->isCurrent()) route->pop();
}

// Steps back one level only: the parent menu stays open, and with this item as its keyboard item
// the arrow keys carry on from here.
void PopupSubMenuItem::closeWithKeyboard() {
  close();
  if (PopupMenuBody* parentMenu = PopupMenuBody::of(this)) {
    parentMenu->setFocus(Qt::PopupFocusReason);
    parentMenu->setKeyboardItem(this);
  }
}

QRectF PopupSubMenuItem::rectInWindow() const { return {QPointF(mapTo(window(), QPoint(0, 0))), QSizeF(size())}; }

// Only the visible part of the parent menu counts, moved into window coordinates: a list at (0, 0)
// in a body at (50, 40) starts at (50, 40). An item outside a menu body uses its own rectangle.
QRectF PopupSubMenuItem::parentMenuInWindow() const {
  const PopupMenuBody* parentMenu = PopupMenuBody::of(this);
  if (!parentMenu) return rectInWindow();
  return QRectF(parentMenu->visibleListRect().translated(parentMenu->mapTo(window(), QPoint(0, 0))));
}

void PopupSubMenuItem::paintEvent(QPaintEvent*) {
  if (!itemEnabled()) return; // no background of any kind
  // The item stays highlighted while its submenu is open, even after the pointer has moved into
  // the submenu.
  if (!(isOpen() || m_hovered || m_pressed || keyboardFocused())) return;
  QPainter painter(this);
  painter.fillRect(rect(), withOpacity(theme().colorScheme.onSurface, 0.08));
}

void PopupSubMenuItem::enterEvent(QEnterEvent* event) {
  m_hovered = true;
  update();
  // A disabled item reports the pointer too, and the controller is told which case it is.
  m_controller.pointerEnteredItem(itemEnabled());
  PopupMenuEntry::enterEvent(event);
}

void PopupSubMenuItem::leaveEvent(QEvent* event) {
  m_hovered = false;
  m_pressed = false;
  update();
  m_controller.pointerLeftItem();
  PopupMenuEntry::leaveEvent(event);
}

void PopupSubMenuItem::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || !itemEnabled()) return;
  m_pressed = true;
  update();
}

void PopupSubMenuItem::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (!m_pressed || event->button() != Qt::LeftButton) return;
  m_pressed = false;
  update();
  // A click opens the submenu but, unlike openWithKeyboard, does not select its first row.
  if (itemEnabled() && rect().contains(event->position().toPoint())) m_controller.open();
}

// Hiding an overlay hides the items in it, which then close their own overlays in the same way, so
// a chain of submenus closes from the outside in.
void PopupSubMenuItem::hideEvent(QHideEvent* event) {
  // The submenu ends with its item's menu.
  close();
  PopupMenuEntry::hideEvent(event);
}

// Positions of events on the native window are relative to that window, which is why both
// rectangles are passed in window coordinates.
bool PopupSubMenuItem::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_watchedWindow) return PopupMenuEntry::eventFilter(watched, event);
  switch (event->type()) {
  case QEvent::MouseMove:
    m_controller.pointerMoved(static_cast<QMouseEvent*>(event)->position(), rectInWindow(), parentMenuInWindow());
    break;
  case QEvent::MouseButtonPress:
    m_controller.pointerPressed(static_cast<QMouseEvent*>(event)->position(), rectInWindow(), parentMenuInWindow());
    break;
  case QEvent::Leave: m_controller.pointerLeftWindow(); break;
  default: break;
  }
  return false; // watched only: every event goes on to the window's widgets
}

// ---- the submenu overlay ----

PopupMenuOverlay::PopupMenuOverlay(AppContext& app, PopupSubMenuItem& owner, QWidget& window,
                                   std::vector<PopupMenuEntry*> items)
    : PopupMenuLayer(&window), m_app(app), m_owner(&owner), m_window(&window) {
  setObjectName(QStringLiteral("popupMenuOverlay"));
  setMouseTracking(true);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  m_body = new PopupMenuBody(app, std::move(items), this);
  box->addWidget(m_body);
  // On the overlay, not the body: the shadow falls outside the card, onto the window.
  applyMenuShadow(*this, MyTheme::of(app), PopupMenuRoute::kDefaultElevation);
  // The menu's size can change while it is open, and the window can be resized, so both lead to a
  // new layout.
  connect(m_body, &PopupMenuBody::preferredSizeChanged, this, &PopupMenuOverlay::relayout);
  window.installEventFilter(this);
  // Placed before it is shown, so it does not appear first at a default position, and raised
  // afterwards to lie above its sibling widgets.
  relayout();
  show();
  raise();
  m_body->setFocus(Qt::PopupFocusReason);
}

void PopupMenuOverlay::relayout() {
  if (!m_owner || !m_window) return;
  const QRectF overlay(QPointF(0, 0), QSizeF(m_window->size()));
  // An item at x = 10 with a width of 200 gives an anchor starting at x = 210, with the item's own
  // top and height.
  const QRectF item(QPointF(m_owner->mapTo(m_window, QPoint(0, 0))), QSizeF(m_owner->size()));
  // Anchored at the item's right edge, level with its top; the item itself is the parent rectangle.
  m_layout.position = RelativeRect::fromRect(item.translated(item.width(), 0), overlay);
  m_layout.parentRect = item;
  m_layout.rightToLeft = m_window->layoutDirection() == Qt::RightToLeft;
  m_layout.padding = QMarginsF();
  const QSizeF max = m_layout.maxMenuSize(overlay.size());
  // The limits are rounded down so that the menu never exceeds them: a maximum of 300.7 allows 300
  // pixels. The position below is rounded to the nearest pixel.
  const QSize menu = m_body->sizeWithin(QSize(int(std::floor(max.width())), int(std::floor(max.height()))));
  const QPointF at = m_layout.getPositionForChild(overlay.size(), QSizeF(menu));
  setGeometry(QRect(QPoint(int(std::lround(at.x())), int(std::lround(at.y()))), menu));
}

// Escape closes the whole popup, while the arrow pointing back to the parent menu closes this
// level only; that is Left, or Right in a right-to-left layout. Other keys are ignored, which lets
// Qt offer them to the parent widget.
void PopupMenuOverlay::keyPressEvent(QKeyEvent* event) {
  const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  if (event->key() == Qt::Key_Escape && m_owner) {
    event->accept();
    m_owner->dismiss();
    return;
  }
  if (event->key() == (rightToLeft ? Qt::Key_Right : Qt::Key_Left) && m_owner) {
    event->accept();
    m_owner->closeWithKeyboard();
    return;
  }
  event->ignore();
}

// Accepted so that a press on the overlay does not travel on to the window behind it.
void PopupMenuOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }

// The shadow is made from the theme, so it is applied again when the style changes.
void PopupMenuOverlay::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange)
    applyMenuShadow(*this, MyTheme::of(m_app), PopupMenuRoute::kDefaultElevation);
  PopupMenuLayer::changeEvent(event);
}

// The overlay's geometry is computed from the window's size and direction and from the item's
// place, and no layout of the window manages it. The event itself is passed on.
bool PopupMenuOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange))
    relayout();
  return PopupMenuLayer::eventFilter(watched, event);
}

#include "moc_popup_menu.cpp"
