/*
 * Builds, places and closes the menus and the dialog that open over a strip's window. A menu's
 * content goes into an AttachedPopup, a plain child of the window that watches the application's
 * events to learn when to close. showRightMenu and TabDropDownButton::openMenu both take this
 * path, so opening a menu deletes the one already open in that window. Callbacks may run after
 * their widgets have gone, so they hold QPointers and tab keys and look the rest up when they run.
 * closeConfirmDialog goes through the window's dialog manager instead and hands its answer back
 * from a coroutine.
 */
#include "desktop/widgets/tabbar_widget_menus.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "common/theme.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/option_write.h"
#include "widgets/dialog_manager.h"
#include "desktop/widgets/tabbar_widget_icons.h"
#include "widgets/popup_menu.h"
#include "widgets/wrapping_check_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kDropDownMenuWidth = 220;

QWidget* windowOf(QWidget* widget) { return widget ? widget->window() : nullptr; }

} // namespace

// ---- AttachedPopup

AttachedPopup::AttachedPopup(AppContext& app, QWidget* window, QWidget* content, QPoint global, int lifetimeMs)
    : QWidget(window), m_app(app) {
  // This must run before the name is set below: the new pop-up is already a child of the window,
  // and openIn finds pop-ups by that name.
  if (AttachedPopup* open = openIn(window); open && open != this) delete open; // one at a time
  setObjectName(QStringLiteral("attachedPopup"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 8, 1, 8);
  layout->addWidget(content);
  adjustSize();
  // Right and upwards from the point when there is room, else downwards; always inside the window.
  QPoint at = window->mapFromGlobal(global);
  // With a pop-up 100 high, a point at y 60 gives -40, so it opens downwards from 60. In a window
  // 150 high the clamp below then moves it up to 50.
  int top = at.y() - height();
  if (top < 0) top = at.y();
  // The inner max keeps the upper bound from going below 0 when the pop-up is larger than the
  // window; std::clamp needs its bounds in order.
  const int left = std::clamp(at.x(), 0, std::max(0, window->width() - width()));
  move(left, std::clamp(top, 0, std::max(0, window->height() - height())));
  raise();
  show();
  // Filtering on the application, not on the window, shows presses on nested child widgets and
  // keys sent to whichever widget has the focus.
  qApp->installEventFilter(this);
  m_lifetime.setSingleShot(true);
  connect(&m_lifetime, &QTimer::timeout, this, &QObject::deleteLater);
  m_lifetime.start(lifetimeMs);
}

AttachedPopup::~AttachedPopup() { qApp->removeEventFilter(this); }

// A pop-up that is waiting for its deleteLater is still a child and is still found here. The
// constructor may delete it at once, since Qt then drops the pending deletion.
AttachedPopup* AttachedPopup::openIn(QWidget* window) {
  if (!window) return nullptr;
  return window->findChild<AttachedPopup*>(QStringLiteral("attachedPopup"), Qt::FindDirectChildrenOnly);
}

// Deletion is deferred in both branches because the filter is running inside the object that is to
// go. A repeated deleteLater does no harm.
bool AttachedPopup::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    // Qt also sends a press through the native window object, which is no QWidget. The cast gives
    // null for it, so that pass does not close the menu before the real target is known.
    auto* widget = qobject_cast<QWidget*>(watched);
    // A press outside closes the pop-up and still reaches what it was meant for.
    if (widget && widget != this && !isAncestorOf(widget)) deleteLater();
  } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Escape is swallowed, so the page under the pop-up does not act on it as well.
    deleteLater();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void AttachedPopup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const PopupMenuStyle style = MyTheme::of(m_app).popupMenu;
  painter.setPen(QPen(style.border, 1));
  painter.setBrush(style.background);
  // A 1-wide pen is centred on its path, so the half-pixel inset puts the border on whole pixels
  // inside the widget instead of blurring it over two.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), style.radius, style.radius);
}

// The result can be called in every case: it does nothing when no menu was opened or when the
// pop-up has already closed by itself. The builder runs before the pop-up is made, so a null
// content leaves an open menu in place.
std::function<void()> showRightMenu(AppContext& app, QWidget* anchor, const std::function<QWidget*()>& builder,
                                    QPoint global) {
  QWidget* window = windowOf(anchor);
  if (!window || !builder) return [] {};
  QWidget* content = builder();
  if (!content) return [] {}; // the builder has nothing to offer yet
  QPointer<AttachedPopup> popup = new AttachedPopup(app, window, content, global, tabbar::kRightMenuLifetimeMs);
  return [popup] {
    if (popup) popup->deleteLater();
  };
}

// ---- TabDropDownButton

namespace {

// One entry of the drop-down: "2. label", with a close icon at its end while hovered when the tab
// has its own close.
class DropDownEntryRow : public QWidget {
public:
  DropDownEntryRow(AppContext& app, tabbar::DropDownEntry entry, std::function<void()> onChoose,
                   std::function<void()> onClose)
      : m_app(app), m_entry(std::move(entry)), m_onChoose(std::move(onChoose)), m_onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("dropDownEntry"));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFixedHeight(tabbar::kDropDownEntryHeight);
    setMinimumWidth(kDropDownMenuWidth);
  }
  const tabbar::DropDownEntry& entry() const { return m_entry; }
  // For a row 220 wide and 32 high, the 18-wide icon sits at x 194 and y 7. Painting and hit
  // testing share this rectangle, so they cannot drift apart.
  QRect closeRect() const {
    return {width() - 8 - tabbar::kTabIconSize, (height() - tabbar::kTabIconSize) / 2, tabbar::kTabIconSize,
            tabbar::kTabIconSize};
  }
  bool closeShown() const { return m_hover && m_entry.closable; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const ThemeData theme = MyTheme::of(m_app);
    const TabbarTheme tabbarTheme = MyTheme::tabbar(m_app);
    if (m_hover) painter.fillRect(rect(), tabbarTheme.hoverColor);
    painter.setPen(theme.popupMenu.foreground);
    // Room for the icon is kept even while it is hidden, so the label does not shift on hover. At
    // a width of 220 the text ends at 190 with a close action and at 208 without.
    const int right = m_entry.closable ? closeRect().left() - 4 : width() - 12;
    const QRect textRect(12, 0, right - 12, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(m_entry.text, Qt::ElideRight, textRect.width()));
    if (closeShown()) {
      const QColor color = m_closeHover ? QColor::fromRgba(kCloseHoverRed) : tabbarTheme.unSelectedIconColor;
      painter.drawPixmap(closeRect().topLeft(), tabbarIcon(QStringLiteral("assets/close.svg"), color,
                                                           tabbar::kTabIconSize, devicePixelRatioF()));
    }
  }
  void enterEvent(QEnterEvent*) override {
    m_hover = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    m_hover = m_closeHover = false;
    update();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const bool over = closeShown() && closeRect().contains(event->position().toPoint());
    if (over != m_closeHover) {
      m_closeHover = over;
      update();
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Qt sends the release to the widget that was pressed, so letting go outside the row cancels
    // the choice.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // The chosen function is copied into a local, so it stays alive even if running it takes the
    // row down.
    const auto run = closeShown() && closeRect().contains(event->position().toPoint()) ? m_onClose : m_onChoose;
    if (run) run();
  }

private:
  AppContext& m_app;
  tabbar::DropDownEntry m_entry;
  std::function<void()> m_onChoose;
  std::function<void()> m_onClose;
  bool m_hover = false;
  bool m_closeHover = false;
};

} // namespace

TabDropDownButton::TabDropDownButton(DesktopTab& strip, QWidget* parent) : QWidget(parent), m_strip(strip) {
  setObjectName(QStringLiteral("tabDropDown"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // openMenu gets the point that onTapDown stored last, so the press has to be reported before the
  // tap.
  m_button = new ActionIcon(strip.app(),
                            {.message = QString(),
                             .asset = QStringLiteral("assets/arrow_drop_down.svg"),
                             .onTap = [this] { openMenu(m_tapPosition); },
                             .onTapDown = [this](QPoint global) { m_tapPosition = global; }},
                            this);
  layout->addWidget(m_button);
}

std::vector<tabbar::DropDownEntry> TabDropDownButton::entries() const {
  return tabbar::dropDownEntries(m_strip.controller().state().value().tabs, m_strip.invisibleTabKeys(),
                                 [this](const TabInfo& tab) { return m_strip.labelOf(tab); });
}

// The rows are a snapshot of entries() at this moment. Their callbacks keep the tab's key and not
// its index, because tabs can move or close while the menu is open.
void TabDropDownButton::openMenu(QPoint global) {
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("dropDownMenu"));
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QPointer<TabDropDownButton> self(this);
  // m_menu is read when the function runs, not captured, because the pop-up is created only after
  // the rows that use it.
  const auto closeMenu = [self] {
    if (self && self->m_menu) self->m_menu->deleteLater();
  };
  for (const tabbar::DropDownEntry& entry : entries()) {
    const QString key = entry.key;
    auto choose = [self, key, closeMenu] {
      if (!self) return;
      self->m_strip.controller().jumpToByKey(key);
      closeMenu();
    };
    // The tab is looked up again by key, and a tab that has gone or lost its close action is
    // passed over. The menu is dismissed first and self is not used after onClose, so the callback
    // is free to change the strip.
    auto close = [self, key, closeMenu] {
      if (!self) return;
      closeMenu();
      const auto& tabs = self->m_strip.controller().state().value().tabs;
      auto it = std::find_if(tabs.begin(), tabs.end(), [&key](const TabInfo& tab) { return tab.key == key; });
      if (it == tabs.end() || !it->onClose) return;
      const auto onClose = it->onClose; // a copy: closing changes the tabs
      onClose();
    };
    column->addWidget(new DropDownEntryRow(m_strip.app(), entry, choose, close));
  }
  // The pop-up takes over the list through its layout. Its constructor deletes an earlier pop-up,
  // which also clears m_menu before the new pointer is stored.
  m_menu = new AttachedPopup(m_strip.app(), windowOf(this), list, global, tabbar::kRightMenuLifetimeMs);
}

// ---- closeConfirmDialog

QCoro::Task<bool> closeConfirmDialog(AppContext& app) {
  AppContext* context = &app;
  DialogBuilder<bool> builder = [context](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    AppContext& app = *context;
    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(10);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("warningIcon"));
    icon->setPixmap(tabbarIcon(QStringLiteral("assets/warning.svg"), QColor(0xFF, 0x52, 0x52), 28, qApp->devicePixelRatio()));
    titleRow->addWidget(icon);
    auto* text = new QLabel(translate(app, QStringLiteral("Warning")));
    text->setObjectName(QStringLiteral("dialogTitle"));
    titleRow->addWidget(text, 1);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* question = new QLabel(translate(app, QStringLiteral("Disconnect all devices?")));
    question->setObjectName(QStringLiteral("closeConfirmText"));
    question->setWordWrap(true);
    column->addWidget(question);
    // Wraps: the connection manager's window is 300 wide.
    auto* confirm = new WrappingCheckBox(translate(app, QStringLiteral("Confirm before closing multiple tabs")));
    confirm->setObjectName(QStringLiteral("confirmClosingTabs"));
    // The box starts checked without reading the stored option.
    confirm->setChecked(true);
    column->addWidget(confirm);

    QPointer<QCheckBox> box(confirm);
    // The option is stored on OK alone; Cancel drops a change to the check box. The write runs
    // detached, so the dialog closes without waiting for it, and without a bridge the answer is
    // still true.
    auto submit = [context, close, box] {
      // The guarded pointer covers a submit that runs once the check box has gone; the option then
      // counts as on.
      const bool on = box ? box->isChecked() : true;
      const QString key = QStringLiteral("enable-confirm-closing-tabs");
      if (context->platformFFI().hasBridge()) {
        startDetached(writeOrShowStored(*context, mainSetLocalBoolOption(*context, key, on)), lcTabStrip(),
                      "storing the close confirmation");
      }
      close(true);
    };
    auto cancel = [close] { close(std::nullopt); };
    QList<QWidget*> actions{dialogButton(app, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                            dialogButton(app, QStringLiteral("OK"), submit)};
    return new CustomAlertDialog(app, {.title = title,
                                       .content = content,
                                       .actions = actions,
                                       .contentMaxWidth = 500,
                                       .onSubmit = submit,
                                       .onCancel = cancel});
  };
  const std::optional<bool> result = co_await windowDialogManager(app).show<bool>(std::move(builder));
  co_return result.value_or(false);
}

bool closingTabsAsksFirst(AppContext& app) {
  try {
    return app.platformFFI().hasBridge() && mainGetLocalBoolOptionSync(app, QStringLiteral("enable-confirm-closing-tabs"));
  } catch (const std::exception& e) {
    qCDebug(lcTabStrip).noquote() << "enable-confirm-closing-tabs unknown:" << e.what();
    return true;
  }
}

QWidget* buildTabRightClickMenu(
    AppContext& app, int entryHeight, int dividerHeight,
    const std::function<std::vector<std::shared_ptr<MenuEntryBase>>(std::function<void()> closeMenu)>& entries) {
  // The entries need closeMenu before the menu exists. The shared holder breaks this circle: it is
  // empty while the entries are built, so an early call does nothing, and it is filled afterwards.
  auto holder = std::make_shared<QPointer<QWidget>>();
  const auto closeMenu = [holder] {
    QWidget* menu = holder->data();
    if (!menu) return;
    // The strip's pop-up holds the menu; it goes with it.
    QWidget* popup = menu->parentWidget();
    // The name has to match the one set in AttachedPopup's constructor. Deleting just the menu
    // would leave an empty card on the window, while a menu placed elsewhere must not take its
    // parent along.
    if (popup && popup->objectName() == QLatin1String("attachedPopup")) popup->deleteLater();
    else menu->deleteLater();
  };
  MenuConfig config;
  config.height = entryHeight;
  config.dividerHeight = dividerHeight;
  auto* menu = new PopupMenu(app, buildMenuItems(app, entries(closeMenu), config));
  menu->setObjectName(QStringLiteral("tabMenu"));
  *holder = menu;
  return menu;
}

#include "moc_tabbar_widget_menus.cpp"
