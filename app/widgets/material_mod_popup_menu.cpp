/*
 * Builds popup menus from entry widgets: a card stacks, scrolls and paints them, and it sits
 * either in a layer over the whole window or directly in a page. showMenu() creates the layer
 * through pushMenuRoute() and waits for its result; a tap, a press beside the card or Esc ends in
 * pop(), which stores the value and wakes the waiting coroutines on a later event loop turn. Items
 * report their sizes to the card, whose signals make the layer compute its position again.
 * Keyboard focus stays on the card, which highlights one item at a time. Theme switches arrive as
 * style changes.
 */
#include "widgets/material_mod_popup_menu.h"

#include "common/options.h"
#include "common/theme.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <coroutine>

Q_LOGGING_CATEGORY(lcPopupMenu, "brisen.desktop.popup_menu")

namespace {

// Dynamic property on the shadow effect that remembers the elevation it was made for, so that a
// theme switch can rebuild the shadow without the card storing the number itself.
constexpr const char* kElevationProperty = "elevation";

// The toolkit's labels of a menu, in the window's language when the core is there to ask.
QString menuLabel(AppContext& app, const QString& text) {
  if (!app.platformFFI().hasBridge()) return text;
  // A failed translation costs only the language of the label: the text passed in is used and the
  // menu still opens.
  try {
    return translate(app, text);
  } catch (const std::exception& e) {
    qCDebug(lcPopupMenu) << "translating a menu label failed:" << e.what();
    return text;
  }
}

// The menu's outline, drawn over the items so that a highlighted item does not cover it.
class CardBorder : public QWidget {
public:
  CardBorder(const ThemeData& theme, QWidget* parent) : QWidget(parent), m_theme(theme) {
    // This widget lies on top of the items and covers the whole card, so without the attribute it
    // would take their clicks and hovers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    const PopupMenuStyle& style = m_theme.popupMenu;
    if (style.border.alpha() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(style.border, 1));
    painter.setBrush(Qt::NoBrush);
    // A pen of width 1 is centred on its path. Moving the path in by 0.5 keeps the stroke inside
    // the widget: at width 100 it runs from 0.5 to 99.5 and paints 0 to 1 and 99 to 100. The
    // radius shrinks by the same 0.5 to stay parallel to the card's corner.
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(edge, style.radius - 0.5, style.radius - 0.5);
  }

private:
  const ThemeData& m_theme; // the body's, which outlives this child
};

} // namespace

// ---- items ----

PopupMenuEntry::PopupMenuEntry(AppContext& app, QWidget* parent)
    : QWidget(parent), m_app(app), m_theme(std::make_unique<ThemeData>(MyTheme::of(app))) {
  setMouseTracking(true);
  // Entries never take the focus on a click or Tab. The card keeps it and marks the chosen entry
  // through setKeyboardFocused(), so arrow keys go on working after a click.
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

PopupMenuEntry::~PopupMenuEntry() = default;

void PopupMenuEntry::setKeyboardFocused(bool focused) {
  if (focused == m_keyboardFocused) return;
  m_keyboardFocused = focused;
  update();
}

// The entry's own height is a lower bound: with an itemHeight() of 48, content of 30 gives 48 and
// content of 60 gives 60. The Fixed vertical policy set in the constructor makes the layout keep
// to this value. An entry without a layout asks for no width.
QSize PopupMenuEntry::sizeHint() const {
  const QSize content = layout() ? layout()->sizeHint() : QSize(0, 0);
  return {content.width(), std::max(itemHeight(), content.height())};
}

void PopupMenuEntry::changeEvent(QEvent* event) {
  // A window gets its theme as a style sheet, which restyles every widget in it: a switch of the
  // theme reaches each item that way, without a subscription per item.
  if (event->type() == QEvent::StyleChange) refreshTheme();
  QWidget::changeEvent(event);
}

// Only a change of brightness counts as a new theme, so other style changes end here. The new data
// is moved into the existing object, which keeps references to it valid, and it is in place before
// themeChanged() and then the follower read it.
void PopupMenuEntry::refreshTheme() {
  ThemeData next = MyTheme::of(m_app);
  if (next.brightness == m_theme->brightness) return;
  *m_theme = std::move(next);
  themeChanged();
  if (m_themeFollower) m_themeFollower();
  update();
}

PopupMenuItem::PopupMenuItem(AppContext& app, QWidget* child, std::function<void()> onTap, bool enabled, int height,
                             std::optional<QMargins> padding, QWidget* parent)
    : PopupMenuEntry(app, parent), m_child(child), m_onTap(std::move(onTap)), m_enabled(enabled), m_height(height) {
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(padding.value_or(defaultPadding()));
  box->setSpacing(0);
  if (m_child) box->addWidget(m_child, 0, Qt::AlignLeading | Qt::AlignVCenter);
  setMinimumHeight(height);
  // The base constructor does not set the font and colours, so it is done here. During
  // construction this runs PopupMenuItem's own version, even for a subclass that overrides it.
  themeChanged();
}

void PopupMenuItem::setChildFillsWidth(bool fills) {
  if (!m_child) return;
  // Without a horizontal alignment flag the layout stretches the child over the full width; with
  // AlignLeading the child keeps its preferred width at the leading edge. The vertical size policy
  // is left as it was.
  layout()->setAlignment(m_child, fills ? Qt::AlignVCenter : Qt::AlignLeading | Qt::AlignVCenter);
  m_child->setSizePolicy(fills ? QSizePolicy::Expanding : QSizePolicy::Preferred, m_child->sizePolicy().verticalPolicy());
}

void PopupMenuItem::themeChanged() {
  // The item's own text style: children that set none take it.
  QFont font = this->font();
  font.setPixelSize(16);
  font.setWeight(QFont::Normal);
  setFont(font);
  // Labels draw with WindowText and text views with Text, so both roles get the colour. It is read
  // from the theme again on each call, which is how a disabled item stays grey after a theme
  // switch.
  QPalette palette = this->palette();
  const QColor text = m_enabled ? theme().popupMenu.foreground : theme().disabledColor;
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Text, text);
  setPalette(palette);
}

// The keyboard's way to a tap, called by the card for Enter and Space. The check belongs here
// because handleTap() does not look at m_enabled itself.
void PopupMenuItem::activate() {
  if (m_enabled) handleTap();
}

void PopupMenuItem::handleTap() {
  // The callback runs while the menu is still open. If it has already popped the route with a
  // value, that value stands, because a later pop() does nothing. An item that is not inside a
  // route, as in a PopupMenu on a page, only runs its callback.
  if (m_onTap) m_onTap();
  if (PopupMenuRoute* route = PopupMenuRoute::of(this); route && route->canPop()) route->pop();
}

void PopupMenuItem::paintOverlay(QPainter& painter, const QRect& rect, bool hovered, bool pressed) const {
  if (!m_enabled) return;
  const QColor& onSurface = theme().colorScheme.onSurface;
  // Pressed and keyboard-focused share the stronger tint and win over hover, so the tints never
  // add up.
  if (pressed || keyboardFocused()) painter.fillRect(rect, withOpacity(onSurface, 0.10));
  else if (hovered) painter.fillRect(rect, withOpacity(onSurface, 0.08));
}

void PopupMenuItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintOverlay(painter, rect(), m_hovered, m_pressed);
}

void PopupMenuItem::enterEvent(QEnterEvent* event) {
  m_hovered = true;
  update();
  PopupMenuEntry::enterEvent(event);
}

void PopupMenuItem::leaveEvent(QEvent* event) {
  m_hovered = false;
  // A press is forgotten once the pointer has left, so a later release on the item is no tap.
  m_pressed = false;
  update();
  PopupMenuEntry::leaveEvent(event);
}

void PopupMenuItem::mousePressEvent(QMouseEvent* event) {
  // Taken in every case: a press on the menu never reaches the layer behind it.
  event->accept();
  if (!m_enabled || event->button() != Qt::LeftButton || !tapsItemAt(event->position().toPoint())) return;
  m_pressed = true;
  update();
}

void PopupMenuItem::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // A tap needs a left press that this item accepted and a release that is still inside it and on
  // a spot that taps. Pressing and then dragging off the item therefore cancels.
  if (!m_pressed || event->button() != Qt::LeftButton) return;
  m_pressed = false;
  update();
  if (m_enabled && rect().contains(event->position().toPoint()) && tapsItemAt(event->position().toPoint()))
    handleTap();
}

PopupMenuDivider::PopupMenuDivider(AppContext& app, int height, QWidget* parent)
    : PopupMenuEntry(app, parent), m_height(height) {
  setFixedHeight(height);
}

void PopupMenuDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A line one pixel high at half the divider's height: for a height of 16 it is painted at y = 8.
  painter.fillRect(QRect(0, m_height / 2, width(), 1), theme().colors.border3);
}

// ---- the card ----

PopupMenuBody::PopupMenuBody(AppContext& app, std::vector<PopupMenuEntry*> items, QWidget* parent)
    : QWidget(parent), m_app(app), m_theme(std::make_unique<ThemeData>(MyTheme::of(app))), m_items(std::move(items)) {
  setObjectName(QStringLiteral("popupMenuBody"));
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);

  m_list = new QWidget;
  m_list->setMouseTracking(true);
  auto* column = new QVBoxLayout(m_list);
  column->setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
  column->setSpacing(0);
  // Adding an entry to the layout makes it a child of the list, so the card owns the entries from
  // here on. Their order in m_items is the index that itemResized reports. The event filter is how
  // the card learns of their sizes.
  for (PopupMenuEntry* item : m_items) {
    column->addWidget(item);
    item->installEventFilter(this);
  }
  m_list->installEventFilter(this);

  m_scroll = new QScrollArea(this);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setFocusPolicy(Qt::NoFocus);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_scroll->setWidgetResizable(true);
  m_scroll->setMouseTracking(true);
  m_scroll->setAutoFillBackground(false);
  m_scroll->viewport()->setAutoFillBackground(false);
  m_scroll->viewport()->setMouseTracking(true);
  m_scroll->setWidget(m_list);
  // After setWidget, which makes the list fill its background: the card below shows through.
  m_list->setAutoFillBackground(false);

  m_border = new CardBorder(*m_theme, this);
  // Above the scroll area, or the items would paint over the outline.
  m_border->raise();
}

PopupMenuBody::~PopupMenuBody() = default;

PopupMenuBody* PopupMenuBody::of(const QWidget* widget) {
  for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget())
    if (auto* body = qobject_cast<PopupMenuBody*>(w)) return body;
  return nullptr;
}

QSize PopupMenuBody::sizeHint() const { return m_list->sizeHint(); }

// The card's size within the given limit. A list of 200 x 500 with a limit of 300 x 400 and a
// scroll bar 10 wide gives 210 x 400. The width is capped after the bar is added, and a negative
// limit ends as zero.
QSize PopupMenuBody::sizeWithin(const QSize& max) const {
  QSize size = sizeHint();
  if (size.height() > max.height()) {
    size.setHeight(max.height());
    // The scroll bar takes its room beside the items instead of from them.
    size.rwidth() += m_scroll->verticalScrollBar()->sizeHint().width();
  }
  return size.boundedTo(max).expandedTo(QSize(0, 0));
}

// The part of the list that can be seen, in the card's coordinates. A list 600 high, scrolled down
// by 100 in a viewport 400 high, spans -100 to 500, and the intersection leaves 0 to 400.
QRect PopupMenuBody::visibleListRect() const {
  const QWidget* viewport = m_scroll->viewport();
  const QRect visible(viewport->mapTo(this, QPoint(0, 0)), viewport->size());
  const QRect list(m_list->mapTo(this, QPoint(0, 0)), m_list->size());
  return visible & list;
}

// The one place that moves the highlight: the old item loses it before the new one gets it, so at
// most one is marked. The new item is scrolled into view; null just clears the mark.
void PopupMenuBody::setKeyboardItem(PopupMenuEntry* item) {
  if (item == m_keyboardItem) return;
  if (m_keyboardItem) m_keyboardItem->setKeyboardFocused(false);
  m_keyboardItem = item;
  if (item) {
    item->setKeyboardFocused(true);
    m_scroll->ensureWidgetVisible(item, 0, 0);
  }
}

bool PopupMenuBody::focusFirstItem() {
  setFocus(Qt::OtherFocusReason);
  // With no current item, a step of 1 lands on the first selectable one. The result is false when
  // the menu has none.
  setKeyboardItem(nullptr);
  moveKeyboard(1);
  return m_keyboardItem != nullptr;
}

void PopupMenuBody::moveKeyboard(int step) {
  std::vector<PopupMenuEntry*> selectable;
  std::copy_if(m_items.begin(), m_items.end(), std::back_inserter(selectable),
               [](PopupMenuEntry* item) { return item->isSelectable(); });
  if (selectable.empty()) return setKeyboardItem(nullptr);
  // The current item is not found when there is none yet or when it has become unselectable; the
  // step then enters the list from its start or its end.
  const auto at = std::find(selectable.begin(), selectable.end(), m_keyboardItem.data());
  if (at == selectable.end()) return setKeyboardItem(step > 0 ? selectable.front() : selectable.back());
  const auto count = static_cast<std::ptrdiff_t>(selectable.size());
  // Wraps around at both ends. The count is added because % keeps the sign in C++: with 3 items,
  // going up from index 0 gives (0 - 1 + 3) % 3 = 2, and going down from 2 gives (2 + 1 + 3) % 3 =
  // 0.
  const auto index = ((at - selectable.begin()) + step % count + count) % count;
  setKeyboardItem(selectable[static_cast<size_t>(index)]);
}

void PopupMenuBody::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
  case Qt::Key_Up: moveKeyboard(-1); break;
  case Qt::Key_Down: moveKeyboard(1); break;
  case Qt::Key_Home:
    // Clearing the current item first makes the step start from the edge of the list, so Home
    // reuses the move to the first item and End the move to the last.
    setKeyboardItem(nullptr);
    moveKeyboard(1);
    break;
  case Qt::Key_End:
    setKeyboardItem(nullptr);
    moveKeyboard(-1);
    break;
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Space:
    if (m_keyboardItem && m_keyboardItem->isSelectable()) m_keyboardItem->activate();
    break;
  default:
    // Right (Left in right-to-left text) goes into a submenu.
    if (event->key() == (layoutDirection() == Qt::RightToLeft ? Qt::Key_Left : Qt::Key_Right) && m_keyboardItem &&
        m_keyboardItem->isSelectable() && m_keyboardItem->openSubmenuByKey())
      break;
    // Esc and Left belong to the layer that holds the menu.
    event->ignore();
    return;
  }
}

void PopupMenuBody::mousePressEvent(QMouseEvent* event) {
  // The card's padding and scroll bar are part of the menu: a press there does not close it.
  event->accept();
}

// Tab and Shift+Tab step through the items like the arrow keys. Returning true tells Qt that the
// move is done, so the focus does not leave the menu for the page behind it.
bool PopupMenuBody::focusNextPrevChild(bool next) {
  moveKeyboard(next ? 1 : -1);
  return true;
}

// Only observes: the events go on to their widgets. An entry's resize is passed on with its index,
// while a resize of the list matches no entry and is dropped. A layout request on the list means
// that the preferred size may have changed.
bool PopupMenuBody::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    const auto at = std::find(m_items.begin(), m_items.end(), watched);
    if (at != m_items.end())
      emit itemResized(static_cast<int>(at - m_items.begin()), static_cast<QResizeEvent*>(event)->size());
  } else if (watched == m_list && event->type() == QEvent::LayoutRequest) {
    emit preferredSizeChanged();
  }
  return QWidget::eventFilter(watched, event);
}

void PopupMenuBody::resizeEvent(QResizeEvent* event) {
  // The scroll area and the outline are in no layout, so both are fitted to the card by hand.
  m_scroll->setGeometry(rect());
  m_border->setGeometry(rect());
  QWidget::resizeEvent(event);
}

void PopupMenuBody::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange) refreshTheme();
  QWidget::changeEvent(event);
}

void PopupMenuBody::refreshTheme() {
  ThemeData next = MyTheme::of(m_app);
  if (next.brightness == m_theme->brightness) return;
  *m_theme = std::move(next);
  // The shadow's colour comes from the theme, so it is applied again with the elevation stored on
  // it. A card without an effect of its own, as in PopupMenu, is skipped.
  if (graphicsEffect()) applyMenuShadow(*this, *m_theme, graphicsEffect()->property(kElevationProperty).toDouble());
  update();
  m_border->update();
}

void PopupMenuBody::paintEvent(QPaintEvent*) {
  const PopupMenuStyle& style = m_theme->popupMenu;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(style.background);
  painter.drawRoundedRect(QRectF(rect()), style.radius, style.radius);
}

// Creates the shadow or updates the one already there. An elevation of 8 gives a blur of 16 and a
// downward offset of 4; zero or less removes the effect, which Qt then deletes.
void applyMenuShadow(QWidget& card, const ThemeData& theme, double elevation) {
  if (elevation <= 0) return card.setGraphicsEffect(nullptr);
  auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(card.graphicsEffect());
  if (!shadow) {
    shadow = new QGraphicsDropShadowEffect(&card);
    card.setGraphicsEffect(shadow);
  }
  shadow->setProperty(kElevationProperty, elevation);
  shadow->setBlurRadius(elevation * 2);
  shadow->setOffset(0, elevation / 2);
  shadow->setColor(withOpacity(theme.colors.shadow, 0.3));
}

// ---- the route ----

struct PopupMenuRoute::Result {
  // Set once by finish(). It tells an open menu from one that was dismissed, as both have no
  // value.
  bool done = false;
  std::optional<QVariant> value;
  std::vector<std::coroutine_handle<>> waiters;
};

// Suspends a caller until finish() queues its handle; after the menu has closed it returns the
// value at once. The pointer owns nothing: result() holds the shared state in its coroutine frame
// for as long as the awaiter lives.
struct PopupMenuRoute::ResultAwaiter {
  Result* state;
  bool await_ready() const noexcept { return state->done; }
  void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
  std::optional<QVariant> await_resume() const { return state->value; }
};

PopupMenuRoute::PopupMenuRoute(AppContext& app, QWidget& window, std::vector<PopupMenuEntry*> items,
                               RelativeRect position, std::optional<double> elevation)
    : PopupMenuLayer(&window), m_window(&window), m_elevation(elevation.value_or(kDefaultElevation)),
      m_result(std::make_shared<Result>()) {
  setObjectName(QStringLiteral("popupMenuRoute"));
  setMouseTracking(true);
  // Apple platforms name the menu nothing; this build is for Windows.
  if constexpr (!isMacOS) setAccessibleName(menuLabel(app, QStringLiteral("Popup menu")));
  setAccessibleDescription(menuLabel(app, QStringLiteral("Dismiss")));

  m_layout.position = position;
  m_layout.rightToLeft = window.layoutDirection() == Qt::RightToLeft;
  // Sized before the items are moved into the body below, since the vector's size is gone after
  // that. The resize handler writes into these slots by index.
  m_layout.itemSizes.resize(items.size());

  m_body = new PopupMenuBody(app, std::move(items), this);
  applyMenuShadow(*m_body, MyTheme::of(app), m_elevation);
  connect(m_body, &PopupMenuBody::itemResized, this, [this](int index, QSize size) {
    // Worked out on a copy, so that a size that makes no difference to the layout ends here
    // without moving the card.
    PopupMenuRouteLayout next = m_layout;
    next.itemSizes[static_cast<size_t>(index)] = QSizeF(size);
    if (!next.shouldRelayout(m_layout)) return;
    m_layout = std::move(next);
    relayout();
  });
  connect(m_body, &PopupMenuBody::preferredSizeChanged, this, &PopupMenuRoute::relayout);
  window.installEventFilter(this);

  // Only a widget of this window is remembered. pop() gives it the focus back, and must not pull
  // the focus over from another window.
  if (QWidget* focused = QApplication::focusWidget(); focused && focused->window() == &window) m_focusBefore = focused;
  setGeometry(window.rect());
  relayout();
  show();
  raise();
  m_body->setFocus(Qt::PopupFocusReason);
}

PopupMenuRoute::~PopupMenuRoute() {
  // A route that goes with its window was dismissed.
  if (!m_popped) {
    m_popped = true;
    finish(std::nullopt);
  }
}

// Climbs from the widget to the route that holds it. At a layer that hangs from an item the climb
// continues at that item, not at the layer's parent, so a widget in a submenu finds the menu that
// opened it.
PopupMenuRoute* PopupMenuRoute::of(const QWidget* context) {
  QWidget* w = const_cast<QWidget*>(context);
  while (w) {
    if (auto* route = qobject_cast<PopupMenuRoute*>(w)) return route;
    // A submenu's overlay belongs to the menu of the item it hangs from.
    if (auto* layer = qobject_cast<PopupMenuLayer*>(w); layer && layer->ownerItem()) {
      w = layer->ownerItem();
      continue;
    }
    w = w->parentWidget();
  }
  return nullptr;
}

bool PopupMenuRoute::isCurrentFor(const QWidget* context) {
  if (!context) return false;
  // Inside a menu the question is whether that menu is the topmost one. Anywhere else in the
  // window, one open route is enough for a no.
  if (PopupMenuRoute* route = of(context)) return route->isCurrent();
  for (QObject* child : context->window()->children())
    if (auto* route = qobject_cast<PopupMenuRoute*>(child); route && route->canPop()) return false;
  return true;
}

bool PopupMenuRoute::isCurrent() const {
  if (m_popped || !m_window) return false;
  const QObjectList& children = m_window->children();
  // Searched from the end, where raise() puts a widget among its siblings: the first route found
  // that can still pop is the topmost.
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (auto* route = qobject_cast<PopupMenuRoute*>(*it); route && route->canPop()) return route == this;
  return false;
}

// Puts the card in its place for the present window and item sizes. The limit is rounded down so
// that the card cannot exceed it (300.7 becomes 300), while the position goes to the nearest
// pixel.
void PopupMenuRoute::relayout() {
  const QSizeF overlay = size();
  const QSizeF max = m_layout.maxMenuSize(overlay);
  const QSize menu = m_body->sizeWithin(QSize(int(std::floor(max.width())), int(std::floor(max.height()))));
  const QPointF at = m_layout.getPositionForChild(overlay, QSizeF(menu));
  m_body->setGeometry(QRect(QPoint(int(std::lround(at.x())), int(std::lround(at.y()))), menu));
}

void PopupMenuRoute::pop(std::optional<QVariant> value) {
  if (m_popped) return;
  // Set before anything else, so that a second pop() started by hiding, by the focus change or by
  // a slot returns at once, and the destructor does not finish again.
  m_popped = true;
  hide();
  if (m_focusBefore) m_focusBefore->setFocus(Qt::PopupFocusReason);
  finish(std::move(value));
  // Not deleted directly, because pop() is often called from an event handler of this route or of
  // an item inside it, which still has to return.
  deleteLater();
}

void PopupMenuRoute::finish(std::optional<QVariant> value) {
  // The state is complete before a waiter is queued, and the waiter list is emptied as it is read,
  // so each one resumes once. Directly connected slots of closed() run before the waiters do.
  m_result->done = true;
  m_result->value = value;
  // Resumed on the next turn, so that nobody runs inside the closing click (or this destructor).
  for (std::coroutine_handle<> waiter : std::exchange(m_result->waiters, {}))
    QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
  emit closed(value);
}

// Several callers may wait on one menu and all get the same value. It is empty when the menu was
// dismissed.
QCoro::Task<std::optional<QVariant>> PopupMenuRoute::result() {
  // Kept by the frame: the route may be gone when the menu closes. The awaiter is a named local:
  // GCC 12 mishandles temporaries with owning members in co_await expressions.
  const std::shared_ptr<Result> state = m_result;
  ResultAwaiter awaiter{state.get()};
  co_return co_await awaiter;
}

void PopupMenuRoute::mousePressEvent(QMouseEvent* event) {
  // The barrier: any press outside the menu dismisses it.
  event->accept();
  pop();
}

void PopupMenuRoute::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    pop();
    return;
  }
  event->ignore();
}

bool PopupMenuRoute::eventFilter(QObject* watched, QEvent* event) {
  // Keeps the layer over the whole window while the menu is open; after pop() the window's changes
  // no longer matter.
  if (watched == m_window && !m_popped) {
    if (event->type() == QEvent::Resize) {
      setGeometry(m_window->rect());
      relayout();
    } else if (event->type() == QEvent::LayoutDirectionChange) {
      m_layout.rightToLeft = m_window->layoutDirection() == Qt::RightToLeft;
      relayout();
    }
  }
  return PopupMenuLayer::eventFilter(watched, event);
}

// Takes over the items in either case: without a view to show them in they are deleted and the
// result is null. The route is a child of the window and deletes itself after pop(), so the caller
// must not delete it.
PopupMenuRoute* pushMenuRoute(AppContext& app, std::vector<PopupMenuEntry*> items, RelativeRect position,
                              std::optional<double> elevation) {
  uiengine::EngineView* view = app.engine().view();
  if (!view) {
    qDeleteAll(items);
    return nullptr;
  }
  return new PopupMenuRoute(app, *view->window(), std::move(items), position, elevation);
}

QCoro::Task<std::optional<QVariant>> showMenu(AppContext& app, std::vector<PopupMenuEntry*> items,
                                              RelativeRect position, std::optional<double> elevation) {
  PopupMenuRoute* route = pushMenuRoute(app, std::move(items), position, elevation);
  // The caller cannot tell this from a dismissed menu: both give no value.
  if (!route) co_return std::nullopt;
  co_return co_await route->result();
}

// ---- a menu in a page ----

PopupMenu::PopupMenu(AppContext& app, std::vector<PopupMenuEntry*> items, QWidget* parent)
    : QWidget(parent), m_app(app) {
  // Taken before the items are moved away, as the handler below stores each size by its index.
  m_itemSizes.resize(items.size());
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  m_body = new PopupMenuBody(app, std::move(items), this);
  box->addWidget(m_body);
  // On this widget, not the body: the shadow falls outside the card, into the page.
  applyMenuShadow(*this, MyTheme::of(app), PopupMenuRoute::kDefaultElevation);
  connect(m_body, &PopupMenuBody::itemResized, this,
          [this](int index, QSize size) { m_itemSizes[static_cast<size_t>(index)] = size; });
  // The preferred size comes from the body, so the layout around this widget has to be told to ask
  // for it again.
  connect(m_body, &PopupMenuBody::preferredSizeChanged, this, [this] { updateGeometry(); });
}

QSize PopupMenu::sizeHint() const { return m_body->sizeHint(); }

void PopupMenu::changeEvent(QEvent* event) {
  // The body refreshes only a shadow set on itself. This one is set on the outer widget, so its
  // colour is renewed here.
  if (event->type() == QEvent::StyleChange)
    applyMenuShadow(*this, MyTheme::of(m_app), PopupMenuRoute::kDefaultElevation);
  QWidget::changeEvent(event);
}

#include "moc_material_mod_popup_menu.cpp"
