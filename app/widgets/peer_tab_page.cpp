/*
 * Shows the peer tabs with a toolbar above the current tab's view, and runs the toolbar's menus
 * and the actions on selected peers. The peer tab model is the shared state: clicks write to it,
 * and its change signal swaps the view, exchanges the toolbar for the selection bar and shows or
 * hides their buttons. View type, sort key, search text and the tag panel's state live in the
 * app's peer view state. Longer actions are coroutines started detached; those that go back to the
 * page check after waiting that it still exists.
 */
#include "widgets/peer_tab_page.h"

#include "widgets/common_elements.h"
#include "common/options.h"
#include "common/theme.h"
#include "common/url_launcher.h"
#include "widgets/address_book.h"
#include "widgets/animated_rotation_widget.h"
#include "widgets/dialog_address_book.h"
#include "widgets/dialog_extra_icons.h"
#include "widgets/layout_direction.h"
#include "widgets/my_group.h"
#include "widgets/peers_view.h"
#include "widgets/popup_menu.h"
#include "widgets/toast.h"
#include "widgets/option_write.h"
#include "context/app_context.h"
#include "foundation/coroutine_with.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ab_model.h"
#include "models/ffi.h"
#include "models/group_model.h"
#include "models/peer_tab_model.h"
#include "models/user_model.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTransform>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

Q_LOGGING_CATEGORY(lcPeerTabPage, "brisen.home.peer_tab_page")

namespace {

// Shared by the tab bar and the stack that holds the toolbar and the selection bar, so switching
// between the two rows does not move the view below.
constexpr int kToolbarHeight = 32;
constexpr int kToolIconSize = 18;
constexpr int kSearchWidth = 140;
constexpr int kViewGap = 12;
constexpr double kPeerMenuElevation = 8;

// The argument is a tab's index, not its position in the bar: the user can reorder tabs, but the
// icon stays with the index. An index outside 0 to 4 gives an empty path.
QString peerTabIconAsset(int index) {
  switch (index) {
  case 0: return QStringLiteral("assets/peer_tab_recent.svg");
  case 1: return QStringLiteral("assets/peer_tab_fav.svg");
  case 2: return QStringLiteral("assets/peer_tab_lan.svg");
  case 3: return QStringLiteral("assets/peer_tab_ab.svg");
  case 4: return QStringLiteral("assets/peer_tab_group.svg");
  }
  return QString();
}


// The toolbar's icons in the theme's title colour; the search's in its hint colour.
QColor toolbarInk(const ThemeData& theme) { return theme.text.titleLarge.color.value_or(theme.colorScheme.onBackground); }
QColor hintInk(const ThemeData& theme) { return theme.hintColor; }

// A button's icon made in the theme's colours.
using ThemedIcon = std::function<QIcon(const ThemeData&)>;
// The colour is looked up when the returned function runs, not here, so calling it again after a
// theme switch gives a freshly tinted icon. `ink` is a plain function pointer, which means a
// lambda passed for it must not capture anything.
ThemedIcon assetIcon(const QString& asset, QColor (*ink)(const ThemeData&) = toolbarInk, int size = kToolIconSize) {
  return [asset, ink, size](const ThemeData& theme) { return QIcon(tintedAssetPixmap(asset, ink(theme), size, 2.0)); };
}

// The highlighted form puts the hover colour into the resting state too, so hovering a highlighted
// button changes nothing. The first placeholder takes a whole declaration or nothing; the colour
// is written with its alpha, which a plain RGB name would lose.
QString toolbarButtonSheet(const ThemeData& theme, bool highlighted = false) {
  const QString background = theme.colorScheme.background.name(QColor::HexArgb);
  return QStringLiteral("QToolButton { border: none; border-radius: 6px; margin: 0 1px; %1 }"
                        "QToolButton:hover { background: %2; }")
      .arg(highlighted ? QStringLiteral("background: %1;").arg(background) : QString(), background);
}

// The toolbar's common button: an icon with a tooltip and a rounded hover background, both in the
// window's theme as it switches.
QToolButton* peerToolbarButton(AppContext& app, const QString& name, ThemedIcon icon, const QString& tooltip,
                               QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolTip(translate(app, tooltip));
  button->setIconSize(QSize(kToolIconSize, kToolIconSize));
  // The icon's 18 pixels plus 8, so 26 square; the style sheet's one-pixel side margins come out
  // of that.
  button->setFixedSize(kToolIconSize + 8, kToolIconSize + 8);
  // Icon and style sheet are set nowhere else in this function. The highlight is read from a
  // dynamic property of the button at each run, so a button highlighted later keeps its highlight
  // when the theme switches.
  MyTheme::followTheme(app, button, [button, icon = std::move(icon)](const ThemeData& theme) {
    button->setIcon(icon(theme));
    button->setStyleSheet(toolbarButtonSheet(theme, button->property("highlighted").toBool()));
  });
  return button;
}
QToolButton* peerToolbarButton(AppContext& app, const QString& name, const QString& asset, const QString& tooltip,
                               QWidget* parent) {
  return peerToolbarButton(app, name, assetIcon(asset), tooltip, parent);
}

QString peerUiTypeAsset(PeerUiType type) {
  switch (type) {
  case PeerUiType::grid: return QStringLiteral("assets/view_grid.svg");
  case PeerUiType::tile: return QStringLiteral("assets/view_tile.svg");
  case PeerUiType::list: return QStringLiteral("assets/view_list.svg");
  }
  return QString();
}

// These are translation keys: the view-type menu passes them through translate() before showing
// them.
QString peerUiTypeLabel(PeerUiType type) {
  switch (type) {
  case PeerUiType::grid: return QStringLiteral("Big tiles");
  case PeerUiType::tile: return QStringLiteral("Small tiles");
  case PeerUiType::list: return QStringLiteral("List");
  }
  return QString();
}

// The option is written in the background and the caller has already changed the value in memory,
// so a failed write leaves the choice in force for the running program. The try covers what is
// thrown before a task exists, such as by reaching the core; the task itself is handed to
// startDetached together with the log category.
void setPeerUiOptionDetached(AppContext& app, const QString& key, const QString& value) {
  try {
    startDetached(core(app).setLocalUiOption(key, value), lcPeerTabPage(), "setLocalUiOption");
  } catch (const std::exception& e) {
    qCDebug(lcPeerTabPage) << key << e.what();
  }
}

// The search bar's field: its whole text is selected whenever it gains or loses the focus.
class PeerSearchField : public QLineEdit {
public:
  using QLineEdit::QLineEdit;

protected:
  void focusInEvent(QFocusEvent* event) override {
    QLineEdit::focusInEvent(event);
    selectAll();
    // Once more after the press that gave the focus, which places the cursor.
    QTimer::singleShot(0, this, [this] {
      // The focus may have moved on before the queued call runs. The field is the timer's context
      // object, so the call is dropped if the field is destroyed first.
      if (hasFocus()) selectAll();
    });
  }
  void focusOutEvent(QFocusEvent* event) override {
    QLineEdit::focusOutEvent(event);
    selectAll();
  }
};

// The rows of the view-type and sort menus: 36 high, the title at the start and a radio at the
// trailing side that follows the current choice. A choice closes the menu unless it keeps it open.
class PeerRadioMenuItem : public PopupMenuItem {
public:
  static constexpr int kHeight = 36;

  // The base item gets a fresh, empty widget as its child and no callback: the row is laid out
  // inside that child, and the action runs from handleTap instead, where it can be separated from
  // closing the menu. The layout takes over `title` as a child of the row.
  PeerRadioMenuItem(AppContext& app, QWidget* title, bool enabled, bool keepsMenuOpen, std::function<void()> choose)
      : PopupMenuItem(app, new QWidget, {}, enabled, kHeight), m_keepsMenuOpen(keepsMenuOpen), m_choose(std::move(choose)) {
    setObjectName(QStringLiteral("peerRadioMenuItem"));
    auto* row = new QHBoxLayout(child());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(title, 0, Qt::AlignLeading | Qt::AlignVCenter);
    row->addStretch(1);
    m_radio = new QRadioButton(child());
    m_radio->setFocusPolicy(Qt::NoFocus);
    // The checked state comes from followSelection alone. Auto-exclusive radio buttons would add
    // Qt's own rule, by which siblings uncheck one another and a group's checked button cannot be
    // unchecked from code.
    m_radio->setAutoExclusive(false);
    m_radio->setEnabled(enabled);
    // The item takes the clicks; the radio only shows the choice.
    m_radio->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_radio, 0, Qt::AlignTrailing | Qt::AlignVCenter);
    child()->setFixedHeight(kHeight);
    setChildFillsWidth(true);
  }

  QRadioButton* radio() const { return m_radio; }

  // Sets the present state first, then follows changes. Each row compares the new value with its
  // own, so one change of the shared value unchecks the old row and checks the new one without the
  // rows knowing each other. The radio button is the subscription's context, tying it to the row's
  // life. Both arguments must have the same value type, since T is deduced from each.
  template <typename T> void followSelection(Rx<T>& current, T mine) {
    m_radio->setChecked(current() == mine);
    current.subscribe(m_radio, [radio = m_radio, mine](const T& value) { radio->setChecked(value == mine); });
  }

protected:
  // The choice is applied before the menu closes. With m_keepsMenuOpen the base class is not
  // called at all, so anything it does on a tap is left out for such rows.
  void handleTap() override {
    if (m_choose) m_choose();
    if (!m_keepsMenuOpen) PopupMenuItem::handleTap(); // closes the menu
  }

private:
  bool m_keepsMenuOpen;
  std::function<void()> m_choose;
  QRadioButton* m_radio = nullptr;
};

MenuTextStyle peerMenuTextStyle(AppContext& app) { return menuEnabledStyle(MyTheme::of(app)); }

// The disabled first row of the view-type and sort menus, in the entries' own colour.
PopupMenuEntry* peerMenuHeader(AppContext& app, const QString& text) {
  auto* item = new PopupMenuItem(app, new MenuText(text, peerMenuTextStyle(app)), {}, false, PeerRadioMenuItem::kHeight);
  item->setObjectName(QStringLiteral("peerMenuHeader"));
  return item;
}

} // namespace

// Accepts just absolute web addresses with a host. A bare host name has no scheme and is refused,
// as are other schemes and an address with nothing between the slashes and the path.
bool isWebConsoleAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// Completes with false when the configured server is not a web address, otherwise with what
// launchUrl returns. `app` is a reference kept across the wait, so the context must outlive the
// task.
QCoro::Task<bool> openWebConsole(AppContext& app) {
  const QString server = co_await core(app).mainGetApiServer();
  // Trimmed first because strict parsing does not repair the text: stray blanks around a stored
  // address could otherwise make it invalid.
  const QUrl url(server.trimmed(), QUrl::StrictMode);
  if (!isWebConsoleAddress(url)) {
    qCDebug(lcPeerTabPage) << "the API server is no http(s) address; the web console stays closed";
    co_return false;
  }
  co_return launchUrl(app, url);
}

// ---- The tab bar

PeerTabBar::PeerTabBar(AppContext& app, PeerTabModel& model, QWidget* parent) : QWidget(parent), m_app(app), m_model(model) {
  setObjectName(QStringLiteral("peerTabBar"));
  // Without mouse tracking Qt sends move events only while a button is held, and the hover
  // highlight would not follow the pointer.
  setMouseTracking(true);
  setFixedHeight(kToolbarHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The bar keeps no copy of the tabs; painting and hit testing ask the model each time, so a
  // repaint is enough after a change.
  connect(&m_model, &PeerTabModel::changed, this, qOverload<>(&QWidget::update));
}

// The width depends on how many tabs are shown, so the layout has to be told when that number
// changes; the page does so with updateGeometry() after each model change.
QSize PeerTabBar::sizeHint() const {
  return QSize(kButtonWidth * int(m_model.visibleEnabledOrderedIndexs().size()), kToolbarHeight);
}

// The tabs line up from the bar's start: its right end when laid out right to left.
QRect PeerTabBar::tabRect(int position) const {
  return QStyle::visualRect(layoutDirection(), rect(), QRect(position * kButtonWidth, 0, kButtonWidth, kToolbarHeight));
}

// Distance from the edge where the first tab sits, in either layout direction. It rounds down
// rather than towards zero, so a point half a pixel before the start gives -1 and not 0, which
// positionAt relies on to reject it.
int PeerTabBar::fromStart(qreal x) const { return int(std::floor(isRightToLeft() ? width() - x : x)); }

// Gives a position among the visible tabs, not a tab index, or -1 when the point is on no tab,
// which includes the empty stretch after the last one.
int PeerTabBar::positionAt(QPoint at) const {
  const int n = int(m_model.visibleEnabledOrderedIndexs().size());
  // The half pixel takes the pixel's centre, which makes mirroring exact. In a bar 200 wide laid
  // out right to left, the last pixel, 199, becomes 200 - 199.5 = 0.5 and so 0; without the half
  // it would be 1, and each tab's edge would be off by one.
  const int x = fromStart(at.x() + 0.5);
  const int position = x / kButtonWidth;
  // The test of x itself is needed: integer division rounds towards zero, so a slightly negative x
  // would otherwise count as position 0.
  return x >= 0 && position < n && at.y() >= 0 && at.y() < height() ? position : -1;
}

void PeerTabBar::paintEvent(QPaintEvent*) {
  const ThemeData theme = MyTheme::of(m_app);
  const TabbarTheme bar = MyTheme::tabbar(m_app);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QList<int> tabs = m_model.visibleEnabledOrderedIndexs();
  for (int position = 0; position < tabs.size(); ++position) {
    // Two numberings meet here: the hovered tab is known by its position, the current one by its
    // index.
    const int index = tabs[position];
    const QRect rect = tabRect(position);
    const bool current = index == m_model.currentTab;
    if (!current && position == m_hovered) {
      p.setPen(Qt::NoPen);
      p.setBrush(theme.colorScheme.background);
      p.drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), 6, 6);
    }
    const QColor color = current ? bar.selectedTabIconColor : bar.unSelectedTabIconColor;
    const QPixmap icon = tintedAssetPixmap(peerTabIconAsset(index), color, kIconSize, devicePixelRatioF());
    // QRect::center() rounds down for even sizes, hence the added 1. With the height of 32 the
    // centre is given as 15, and 15 + 1 - kIconSize / 2 places the icon evenly around the true
    // middle, 16.
    p.drawPixmap(rect.center().x() - kIconSize / 2 + 1, rect.center().y() - kIconSize / 2 + 1, icon);
    // The current tab's underline, inset 8 on both sides. bottom() is the last row inside the
    // rectangle, 31 for a height of 32, so the two-pixel line fills rows 30 and 31.
    if (current) p.fillRect(QRect(rect.left() + 8, rect.bottom() - 1, rect.width() - 16, 2), color);
  }
}

bool PeerTabBar::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int position = positionAt(help->pos());
    const QList<int> tabs = m_model.visibleEnabledOrderedIndexs();
    // Passing the tab's rectangle makes Qt hide the tip once the pointer leaves that tab, so the
    // next tab can show its own. The position indexes the same list that positionAt checked it
    // against.
    if (position >= 0) QToolTip::showText(help->globalPos(), m_model.tabTooltip(tabs[position]), this, tabRect(position));
    else QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}

void PeerTabBar::mousePressEvent(QMouseEvent* event) {
  // Opens at once on the press and wherever it falls in the bar, on a tab or beside them; the left
  // button's press state is not touched.
  if (event->button() == Qt::RightButton) {
    showVisibilityMenu(event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  // A press beside the tabs stores -1, which makes the move and release handlers ignore the rest
  // of the gesture.
  m_pressed = positionAt(event->position().toPoint());
  m_pressPos = event->position().toPoint();
  m_dragging = false;
}

void PeerTabBar::mouseMoveEvent(QMouseEvent* event) {
  const int hovered = positionAt(event->position().toPoint());
  if (hovered != m_hovered) {
    m_hovered = hovered;
    update();
  }
  // Once the pointer has travelled the platform's drag distance the gesture stays a drag, even if
  // it comes back. Returning to the start is then a drop in the old place, not a click.
  if (m_pressed >= 0 && (event->position().toPoint() - m_pressPos).manhattanLength() > QApplication::startDragDistance())
    m_dragging = true;
}

void PeerTabBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || m_pressed < 0) return;
  // The gesture's state is cleared before the model or a signal's receiver is called, so whatever
  // they set off finds the bar at rest.
  const int pressed = std::exchange(m_pressed, -1);
  const QList<int> tabs = m_model.visibleEnabledOrderedIndexs();
  if (std::exchange(m_dragging, false)) {
    // The gap the tab is dropped into, counting the dragged tab still in its old place.
    const int gap = std::clamp((fromStart(event->position().x()) + kButtonWidth / 2) / kButtonWidth, 0, int(tabs.size()));
    // The gaps on either side of the dragged tab both leave it where it is: tab 1 dropped into gap
    // 1 or gap 2 does not move, so the model is not called.
    if (gap != pressed && gap != pressed + 1) m_model.reorder(pressed, gap);
    return;
  }
  // A click counts only when press and release hit the same tab. The signal carries the tab's
  // index, translated from the position here.
  if (positionAt(event->position().toPoint()) == pressed) emit tabClicked(tabs[pressed]);
}

void PeerTabBar::leaveEvent(QEvent*) {
  // -1 equals no position, so painting draws no hover background.
  m_hovered = -1;
  update();
}

// Lists the enabled tabs in the user's order, hidden ones included, since this menu is how a
// hidden tab is brought back. The page calls it as well, from the area shown when no tab is
// visible.
void PeerTabBar::showVisibilityMenu(QPoint globalPos) {
  const bool fixed = isOptionFixed(m_app, QStringLiteral("peer-tab-visible"));
  // A snapshot indexed by tab index, not by position. Each switch starts from it and then holds
  // its own state while the menu is open.
  const auto shown = m_model.isVisibleEnabled();
  const QPointer<PeerTabBar> self(this);
  std::vector<std::shared_ptr<MenuEntryBase>> entries;
  for (int index : m_model.tabOrder) {
    if (!m_model.tabEnabled[size_t(index)]) continue;
    // No dismissOnClicked: the menu stays open while tabs are switched on and off.
    MenuEntryOptions options;
    // When the option is fixed the switches are still listed with their state, but disabled.
    options.enabled = std::make_shared<Rx<bool>>(!fixed);
    entries.push_back(std::make_shared<MenuEntrySwitchSync>(
        SwitchType::scheckbox, m_model.tabTooltip(index), std::make_shared<Rx<bool>>(shown[size_t(index)]),
        coroutineWith([](QPointer<PeerTabBar> bar, int tab, bool on) -> QCoro::Task<void> {
          // The menu's action may run after the bar is gone, so it holds a guarded pointer and
          // looks before using the model.
          if (bar) bar->m_model.setTabVisible(tab, on);
          co_return;
        }, self, index),
        std::nullopt, std::move(options)));
  }
  showEntriesMenuAt(m_app, this, globalPos, std::move(entries), MenuConfig{}, kPeerMenuElevation);
}

// ---- The page

PeerTabPage::PeerTabPage(FFI& session, Options options, QWidget* parent)
    : QWidget(parent), m_session(session), m_app(session.app()), m_options(std::move(options)),
      m_model(session.peerTabModel()) {
  AppContext& app = m_app;
  setObjectName(QStringLiteral("PeerTabPage"));
  // The fixed options are read once, here; the handlers and menus use these flags for the page's
  // whole life.
  m_tabIndexFixed = isOptionFixed(app, QStringLiteral("peer-tab-index"));
  m_tabVisibleFixed = isOptionFixed(app, QStringLiteral("peer-tab-visible"));
  m_cardTypeFixed = isOptionFixed(app, QStringLiteral("peer-card-ui-type"));
  // Must come before the toolbar is built: the view-type icon and the tag button's highlight take
  // their first state from the values loaded here.
  loadLocalOptions();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_rows = new QStackedWidget(this);
  m_rows->setFixedHeight(kToolbarHeight);
  m_rows->addWidget(buildToolbar());
  m_rows->addWidget(buildSelectionBar());
  column->addWidget(m_rows);
  m_viewArea = new QVBoxLayout;
  m_viewArea->setContentsMargins(0, kViewGap, 0, kViewGap);
  column->addLayout(m_viewArea, 1);
  // Stands in for the view when no tab is visible. It is otherwise empty, but a right click on it
  // opens the visibility menu, giving a large target for getting a tab back.
  m_noTabs = new QWidget(this);
  m_noTabs->setObjectName(QStringLiteral("peerTabsNone"));
  m_noTabs->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_noTabs, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { m_tabBar->showVisibilityMenu(m_noTabs->mapToGlobal(at)); });
  m_viewArea->addWidget(m_noTabs);

  // Connected after both rows and the view area exist, because the handler touches widgets of all
  // of them. The direct call at the end of the constructor makes the first view, without waiting
  // for a change.
  connect(&m_model, &PeerTabModel::changed, this, &PeerTabPage::onModelChanged);
  app.peerViewState().peerCardUiType.subscribe(this, [this](PeerUiType type) {
    // The button's own theme handler draws the icon again when the theme switches; a change of the
    // view type needs this separate update.
    m_viewType->setIcon(assetIcon(peerUiTypeAsset(type))(MyTheme::of(m_app)));
  });
  onModelChanged();
}

PeerTabPage::~PeerTabPage() = default;

// The two options are read in separate try blocks, so failing to read one does not keep the other
// from loading. A failed read leaves the value in use as it was.
void PeerTabPage::loadLocalOptions() {
  try {
    m_app.peerViewState().hideAbTagsPanel.set(core(m_app).mainGetLocalOption(QStringLiteral("hideAbTagsPanel")) == u"Y");
  } catch (const std::exception& e) {
    qCDebug(lcPeerTabPage) << "hideAbTagsPanel:" << e.what();
  }
  QString type;
  try {
    type = core(m_app).getLocalUiOption(QStringLiteral("peer-card-ui-type"));
  } catch (const std::exception& e) {
    qCDebug(lcPeerTabPage) << "peer-card-ui-type:" << e.what();
  }
  if (type.isEmpty()) return;
  bool ok = false;
  const int value = type.toInt(&ok);
  // The program writes 0, 1 or 2; anything that is no whole number keeps the form in use.
  if (!ok) return;
  // 0 gives the grid and 1 the small tiles; any other whole number, such as 2 or 7, gives the
  // list.
  m_app.peerViewState().peerCardUiType.set(value == 0 ? PeerUiType::grid : value == 1 ? PeerUiType::tile : PeerUiType::list);
}

QWidget* PeerTabPage::buildToolbar() {
  AppContext& app = m_app;
  m_toolbar = new QWidget(this);
  m_toolbar->setObjectName(QStringLiteral("peerTabToolbar"));
  auto* row = new QHBoxLayout(m_toolbar);
  // Room at the row's end, by the window's edge whichever way the window is laid out.
  mirrorMarginsWithLayoutDirection(row, m_toolbar, QMargins(0, 0, 12, 0));
  row->setSpacing(0);
  m_tabBar = new PeerTabBar(app, m_model, m_toolbar);
  connect(m_tabBar, &PeerTabBar::tabClicked, this, [this](int index) {
    // With a fixed tab index a click does nothing: the tab is neither switched nor stored.
    if (m_tabIndexFixed) return;
    handleTabSelection(index);
    setPeerUiOptionDetached(m_app, QStringLiteral("peer-tab-index"), QString::number(index));
  });
  row->addWidget(m_tabBar, 1);
  row->addWidget(buildSearchBar());
  row->addSpacing(13);

  // The refresh of the address book and of the accessible devices: a forced pull.
  const auto refreshIcon = [&app](QWidget* parent) {
    auto* icon = new QLabel(parent);
    MyTheme::followTheme(app, icon, [icon](const ThemeData& theme) {
      const QPixmap pixmap = tintedAssetPixmap(QStringLiteral("assets/refresh.svg"), toolbarInk(theme), kToolIconSize, 2.0);
      icon->setPixmap(pixmap.transformed(QTransform().rotate(180)));
    });
    return icon;
  };
  // Captures the icon maker by reference, which is fine because both lambdas are called only while
  // this function runs. The button's own action copies the page and the tab instead, as it lives
  // on.
  const auto refreshButton = [this, &app, &refreshIcon](const QString& name, PeerTabIndex tab, Rx<bool>& spinning) {
    // Passing false for the hint makes loadTab force the pull, unlike the one that goes with
    // selecting a tab. `spinning` is the model's loading flag, handed over so the button can
    // follow it.
    auto* button = new RefreshWidget(refreshIcon(m_toolbar), [this, tab] { loadTab(int(tab), false); }, spinning,
                                     QColor(), m_toolbar);
    MyTheme::followTheme(app, button, [button](const ThemeData& theme) { button->setHoverColor(theme.colorScheme.background); });
    button->setObjectName(name);
    button->setFixedSize(kToolIconSize + 10, kToolIconSize + 8); // the icon, insets 4 and margins 1
    button->setToolTip(translate(app, QStringLiteral("Refresh")));
    return button;
  };
  m_abRefresh = refreshButton(QStringLiteral("peerAbRefresh"), PeerTabIndex::ab, m_session.abModel().currentAbLoading);
  row->addWidget(m_abRefresh);
  m_groupRefresh = refreshButton(QStringLiteral("peerGroupRefresh"), PeerTabIndex::group, m_session.groupModel().groupLoading);
  row->addWidget(m_groupRefresh);

  m_select = peerToolbarButton(app, QStringLiteral("peerSelect"), QStringLiteral("assets/checkbox-outline.svg"),
                               QStringLiteral("Select"), m_toolbar);
  connect(m_select, &QToolButton::clicked, this, [this] { m_model.setMultiSelectionMode(true); });
  row->addWidget(m_select);

  // The closure reads the view type each time it runs, so a theme switch redraws the icon of the
  // form in use, not of the one at start.
  m_viewType = peerToolbarButton(app, QStringLiteral("peerViewType"), [&app](const ThemeData& theme) {
    return assetIcon(peerUiTypeAsset(app.peerViewState().peerCardUiType()))(theme);
  }, QStringLiteral("Change view"), m_toolbar);
  connect(m_viewType, &QToolButton::clicked, this, &PeerTabPage::showViewTypeMenu);
  // The clicked signal carries no position; the filter notes where the press happened so the menu
  // can open there.
  m_viewType->installEventFilter(this);
  row->addWidget(m_viewType);

  m_sort = peerToolbarButton(app, QStringLiteral("peerSort"), QStringLiteral("assets/sort.svg"), QStringLiteral("Sort by"), m_toolbar);
  connect(m_sort, &QToolButton::clicked, this, &PeerTabPage::showSortMenu);
  m_sort->installEventFilter(this);
  row->addWidget(m_sort);
  // The sort control resets a stored key that is none of the four.
  if (!peerSortTypeValues().contains(loadedPeerSort(app))) {
    // Replaced in memory and in the store alike. The sort menu marks a row by equality with this
    // value, so a key outside the list would leave no row marked.
    app.peerViewState().peerSort.set(peerSortTypeValues().first());
    setPeerUiOptionDetached(app, QStringLiteral("peer-sorting"), peerSortTypeValues().first());
  }

  m_webConsole = peerToolbarButton(app, QStringLiteral("peerWebConsole"), QStringLiteral("assets/open_in_new.svg"),
                                   QStringLiteral("ab_web_console_tip"), m_toolbar);
  connect(m_webConsole, &QToolButton::clicked, this,
          [this] { startDetached(openWebConsole(m_app), lcPeerTabPage(), "the web console"); });
  row->addWidget(m_webConsole);

  m_toggleTags = peerToolbarButton(app, QStringLiteral("peerToggleTags"), QStringLiteral("assets/tag.svg"),
                                   QStringLiteral("Toggle Tags"), m_toolbar);
  connect(m_toggleTags, &QToolButton::clicked, this, &PeerTabPage::toggleTags);
  row->addWidget(m_toggleTags);
  // Highlighted while the tag panel shows.
  const auto highlight = [this](bool hidden) {
    // Kept as a property as well as applied directly: the theme handler made in peerToolbarButton
    // rebuilds the sheet from the property, and would drop the highlight on the next theme switch
    // without it.
    m_toggleTags->setProperty("highlighted", !hidden);
    m_toggleTags->setStyleSheet(toolbarButtonSheet(MyTheme::of(m_app), !hidden));
  };
  app.peerViewState().hideAbTagsPanel.subscribe(m_toggleTags, highlight);
  // Applies the present state, loaded before the toolbar was built; the subscription takes care of
  // later changes.
  highlight(app.peerViewState().hideAbTagsPanel());

  // The web console follows the account and the current book.
  FFI& global = m_session;
  // These values live outside the peer tab model, so its change signal does not announce them;
  // without the subscriptions the buttons would keep the visibility of the former account or book.
  global.userModel().userName.subscribe(this, [this](const QString&) { updateToolbar(); });
  global.abModel().legacyMode.subscribe(this, [this](bool) { updateToolbar(); });
  global.abModel().currentName_.subscribe(this, [this](const QString&) {
    // First moves the tag subscription to the new book, then refreshes the buttons that depend on
    // it.
    followCurrentBook();
    updateToolbar();
  });
  followCurrentBook();
  global.abModel().addressBooks.subscribe(this, [this](const AbBooks&) { updateToolbar(); });
  return m_toolbar;
}

// Builds both states of the search, a button and a box with a field, of which one is visible at a
// time. The search text itself belongs to the peer view state; the field shows it and writes the
// user's edits back.
QWidget* PeerTabPage::buildSearchBar() {
  AppContext& app = m_app;
  auto* holder = new QWidget(m_toolbar);
  auto* stack = new QHBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);

  auto* open = peerToolbarButton(app, QStringLiteral("peerSearchOpen"), assetIcon(QStringLiteral("assets/search.svg"), hintInk),
                                 QStringLiteral("Search"), holder);
  m_searchCollapsed = open;
  stack->addWidget(open);

  m_searchExpanded = new QFrame(holder);
  m_searchExpanded->setObjectName(QStringLiteral("peerSearchBox"));
  m_searchExpanded->setFixedWidth(kSearchWidth);
  auto* row = new QHBoxLayout(m_searchExpanded);
  row->setContentsMargins(4, 0, 2, 0);
  row->setSpacing(4);
  auto* icon = new QLabel(m_searchExpanded);
  MyTheme::followTheme(app, m_searchExpanded, [box = m_searchExpanded, icon](const ThemeData& theme) {
    box->setStyleSheet(QStringLiteral("QFrame#peerSearchBox { background: %1; border-radius: 6px; }")
                           .arg(theme.colorScheme.background.name(QColor::HexArgb)));
    icon->setPixmap(tintedAssetPixmap(QStringLiteral("assets/search.svg"), theme.hintColor, 16, icon->devicePixelRatioF()));
  });
  row->addWidget(icon);
  m_searchField = new PeerSearchField(m_searchExpanded);
  m_searchField->setObjectName(QStringLiteral("peerSearchField"));
  m_searchField->setFrame(false);
  m_searchField->setPlaceholderText(translate(app, QStringLiteral("Search ID")));
  QFont font = m_searchField->font();
  font.setPixelSize(14);
  m_searchField->setFont(font);
  m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; padding: 6px 0; }"));
  m_searchField->setText(app.peerViewState().peerSearchText());
  // textEdited fires for the user's typing but not for setText() or clear(), so filling the field
  // from the shared text does not write it back.
  connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString& text) { m_app.peerViewState().peerSearchText.set(text); });
  row->addWidget(m_searchField, 1);
  auto* close = peerToolbarButton(app, QStringLiteral("peerSearchClose"), assetIcon(QStringLiteral("assets/close.svg"), hintInk, 14),
                                  QStringLiteral("Close"), m_searchExpanded);
  close->setFixedSize(20, 20);
  row->addWidget(close);
  stack->addWidget(m_searchExpanded);
  m_searchExpanded->hide();

  connect(open, &QToolButton::clicked, this, [this] {
    m_searchCollapsed->hide();
    m_searchExpanded->show();
    // Taken from the shared text again, which may have been set elsewhere while the box was
    // closed.
    m_searchField->setText(m_app.peerViewState().peerSearchText());
    m_searchField->setFocus();
    m_searchField->selectAll();
  });
  connect(close, &QToolButton::clicked, this, [this] {
    m_searchField->clear();
    // Clearing the field does not emit textEdited, so the shared text has to be emptied here;
    // otherwise the list would stay filtered with no search box in sight.
    m_app.peerViewState().peerSearchText.set(QString());
    m_searchExpanded->hide();
    m_searchCollapsed->show();
  });
  return holder;
}

QWidget* PeerTabPage::buildSelectionBar() {
  AppContext& app = m_app;
  m_selectionBar = new QWidget(this);
  m_selectionBar->setObjectName(QStringLiteral("peerSelectionBar"));
  auto* row = new QHBoxLayout(m_selectionBar);
  mirrorMarginsWithLayoutDirection(row, m_selectionBar, QMargins(0, 0, 12, 0));
  row->setSpacing(0);
  // The actions that need a selection sit in one container, so updateToolbar can hide them
  // together at zero selected while the count, the select-all and the close button stay.
  m_selectionActions = new QWidget(m_selectionBar);
  auto* actions = new QHBoxLayout(m_selectionActions);
  actions->setContentsMargins(0, 0, 0, 0);
  actions->setSpacing(0);
  m_delete = peerToolbarButton(app, QStringLiteral("peerDeleteSelected"), assetIcon(QStringLiteral("assets/delete.svg"), [](const ThemeData&) {
    return QColor(Qt::red);
  }), QStringLiteral("Delete"), m_selectionActions);
  // The dialog gets a coroutine holding a guarded pointer, since the page can go away while the
  // dialog is open. deleteSelected reads the selection when it runs, that is after the
  // confirmation, not when the button is pressed.
  connect(m_delete, &QToolButton::clicked, this, [this] {
    startDetached(deleteConfirmDialog(
                      m_app, coroutineWith([](auto self) -> QCoro::Task<void> {
                        if (self) co_await self->deleteSelected();
                      }, QPointer<PeerTabPage>(this)),
                      translate(m_app, QStringLiteral("Delete"))),
                  lcPeerTabPage(), "deleting peers");
  });
  actions->addWidget(m_delete);
  m_addFav = peerToolbarButton(app, QStringLiteral("peerAddToFavorites"), QStringLiteral("assets/peer_tab_fav.svg"),
                               QStringLiteral("Add to Favorites"), m_selectionActions);
  connect(m_addFav, &QToolButton::clicked, this,
          [this] { startDetached(addSelectedToFavorites(), lcPeerTabPage(), "adding to favourites"); });
  actions->addWidget(m_addFav);
  m_addToAb = peerToolbarButton(app, QStringLiteral("peerAddToAddressBook"), [](const ThemeData& theme) {
    return extraDialogIcon(ExtraDialogIcon::addressBook, toolbarInk(theme), kToolIconSize);
  }, QStringLiteral("Add to address book"), m_selectionActions);
  connect(m_addToAb, &QToolButton::clicked, this, &PeerTabPage::addSelectedToAddressBook);
  actions->addWidget(m_addToAb);
  m_editTags = peerToolbarButton(app, QStringLiteral("peerEditTags"), QStringLiteral("assets/tag.svg"),
                                 QStringLiteral("Edit Tag"), m_selectionActions);
  connect(m_editTags, &QToolButton::clicked, this, &PeerTabPage::editSelectedTags);
  actions->addWidget(m_editTags);
  row->addWidget(m_selectionActions);
  row->addStretch(1);

  m_selectedCount = new QLabel(m_selectionBar);
  m_selectedCount->setObjectName(QStringLiteral("peerSelectedCount"));
  row->addWidget(m_selectedCount);
  row->addSpacing(8);
  m_selectAll = peerToolbarButton(app, QStringLiteral("peerSelectAll"), QStringLiteral("assets/select_all.svg"),
                                  QStringLiteral("Select All"), m_selectionBar);
  connect(m_selectAll, &QToolButton::clicked, this, [this] { m_model.selectAll(); });
  row->addWidget(m_selectAll);
  auto* close = peerToolbarButton(app, QStringLiteral("peerSelectionClose"), QStringLiteral("assets/close.svg"),
                                  QStringLiteral("Close"), m_selectionBar);
  connect(close, &QToolButton::clicked, this, [this] { m_model.setMultiSelectionMode(false); });
  row->addWidget(close);
  return m_selectionBar;
}

// Runs on each change of the model, be it tab, order or selection; showCurrentView returns early
// when the tab is the same, which keeps this cheap. The tab bar's geometry is refreshed last
// because its size hint follows the number of visible tabs.
void PeerTabPage::onModelChanged() {
  showCurrentView();
  updateToolbar();
  m_tabBar->updateGeometry();
}

// Works out the visibility of both rows' buttons from the models alone, so it can be called at any
// time after the constructor has built them, in any order and repeatedly.
void PeerTabPage::updateToolbar() {
  const int tab = m_model.currentTab;
  m_rows->setCurrentWidget(m_model.multiSelectionMode ? m_selectionBar : m_toolbar);
  m_abRefresh->setVisible(tab == int(PeerTabIndex::ab));
  m_groupRefresh->setVisible(tab == int(PeerTabIndex::group));
  m_select->setVisible(!m_model.currentTabCachedPeers.empty());
  m_sort->setVisible(tab != int(PeerTabIndex::recent));
  m_viewType->setEnabled(true);
  const AbModel& ab = m_session.abModel();
  const bool abTab = tab == int(PeerTabIndex::ab);
  // Shown for a signed-in user on the address book tab, outside legacy mode, and when the current
  // book is in the list and writable. The order matters: current() is asked for its write
  // permission only after its name was found among the books.
  m_webConsole->setVisible(abTab && !m_session.userModel().userName().isEmpty() && !ab.legacyMode() &&
                           ab.addressBooks().contains(ab.currentName_()) && ab.current().canWrite());
  m_toggleTags->setVisible(abTab);

  const size_t selected = m_model.selectedPeers.size();
  m_selectionActions->setVisible(selected > 0);
  m_delete->setVisible(tab != int(PeerTabIndex::group));
  m_addFav->setVisible(tab == int(PeerTabIndex::recent));
  const bool loggedIn = !m_session.userModel().userName().isEmpty();
  QStringList targets = ab.addressBooksCanWrite();
  // On the address book tab the selected peers already belong to the current book, so it is no
  // target. If it is the sole writable book, the list becomes empty and the button hides.
  if (abTab) targets.removeAll(ab.currentName_());
  m_addToAb->setVisible(loggedIn && !targets.isEmpty());
  m_editTags->setVisible(loggedIn && abTab && !ab.current().tags().isEmpty());
  // Offered while something is left to select: shown at 3 of 5 peers, hidden at 5 of 5 and for an
  // empty tab.
  m_selectAll->setVisible(selected < m_model.currentTabCachedPeers.size());
  m_selectedCount->setText(QString::number(selected) + QLatin1Char(' ') + translate(m_app, QStringLiteral("Selected")));
}

// Makes the view area match the model's current tab. -1 stands for no visible tab and shows the
// empty area in place of a view.
void PeerTabPage::showCurrentView() {
  const QList<int> tabs = m_model.visibleEnabledOrderedIndexs();
  int tab = m_model.currentTab;
  if (tabs.isEmpty()) {
    tab = -1;
  } else if (!tabs.contains(tab)) {
    qCDebug(lcPeerTabPage) << "should not happen! currentTab not in visibleIndexs";
    // The correction waits for the next turn of the event loop because this runs inside the
    // model's own change signal; setting the tab here would re-enter it. Until then the view of
    // tab 0 is shown. The page is the timer's context, so nothing runs after its end.
    QTimer::singleShot(0, this, [this, first = tabs.first()] { m_model.setCurrentTab(first); });
    tab = 0;
  }
  // The model also changes for selections and the like. Without this return each of those would
  // tear down the view and load the list again.
  if (tab == m_viewTab) return;
  m_viewTab = tab;
  // Leaving a tab ends its view (and its poll); coming back makes a new one, which loads again.
  if (m_panel) {
    m_viewArea->removeWidget(m_panel);
    // Deleted later rather than at once: the change may have started in one of the old view's own
    // event handlers, which must be able to return first.
    m_panel->deleteLater();
    m_panel = nullptr;
    m_view = nullptr;
  }
  m_noTabs->setVisible(tab < 0);
  if (tab < 0) return;
  PeersView::Options options{.clock = m_options.clock, .filter = {}};
  switch (PeerTabIndex(tab)) {
  case PeerTabIndex::recent: m_view = new RecentPeersView(m_session, options, this); break;
  case PeerTabIndex::fav: m_view = new FavoritePeersView(m_session, options, this); break;
  case PeerTabIndex::lan: m_view = new DiscoveredPeersView(m_session, options, this); break;
  case PeerTabIndex::ab: {
    auto* panel = new AddressBook(m_session, options, this);
    m_panel = panel;
    m_view = panel->peersView();
    break;
  }
  case PeerTabIndex::group: {
    auto* panel = new MyGroup(m_session, options, this);
    m_panel = panel;
    m_view = panel->peersView();
    break;
  }
  }
  // For the first three tabs the view itself fills the area. The address book and the group wrap
  // their view in a panel, so m_panel is what gets laid out and removed, and m_view the list
  // within it.
  if (!m_panel) m_panel = m_view;
  m_viewArea->addWidget(m_panel, 1);
}

// The path of a click on a tab; an index outside the model's range is ignored. Clicking the
// current tab again keeps its peers but still goes on to loadTab.
void PeerTabPage::handleTabSelection(int index) {
  if (index < 0 || index >= PeerTabModel::kTabCount) return;
  // The former tab's peers are dropped before the switch, so selecting and the toolbar's
  // visibility do not work on them until the new view has delivered its own.
  if (index != m_model.currentTab) m_model.setCurrentTabCachedPeers({});
  m_model.setCurrentTab(index);
  loadTab(index, true);
}

// Pulls from the server side models for the address book and the group; for the other three tabs
// it does nothing, as their views load themselves. A true hint asks for an unforced pull, as on
// selecting a tab; false forces it, as the refresh buttons do.
void PeerTabPage::loadTab(int index, bool hint) {
  if (index == int(PeerTabIndex::ab)) {
    const std::optional<ForcePullAb> force = hint ? std::nullopt : std::optional(ForcePullAb::listAndCurrent);
    startDetached(m_session.abModel().pullAb(force), lcPeerTabPage(), "pulling the address book");
  } else if (index == int(PeerTabIndex::group)) {
    startDetached(m_session.groupModel().pull(!hint), lcPeerTabPage(), "pulling the accessible devices");
  }
}

QWidget* PeerTabPage::abRefreshButton() const { return m_abRefresh; }

void PeerTabPage::showViewTypeMenu() {
  AppContext& app = m_app;
  const QColor color = MyTheme::of(app).text.titleLarge.color.value_or(Qt::black);
  std::vector<PopupMenuEntry*> items{peerMenuHeader(app, translate(app, QStringLiteral("Change view")))};
  const QPointer<PeerTabPage> self(this);
  for (PeerUiType type : {PeerUiType::grid, PeerUiType::tile, PeerUiType::list}) {
    // The row's title is the form's icon alone; its name is the icon's tooltip.
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("peerViewTypeIcon"));
    icon->setPixmap(tintedAssetPixmap(peerUiTypeAsset(type), color, kToolIconSize, devicePixelRatioF()));
    icon->setToolTip(translate(app, peerUiTypeLabel(type)));
    // A fixed view type disables the rows but still shows which one is in force. The action guards
    // against the page having gone while the menu was open.
    auto* item = new PeerRadioMenuItem(app, icon, !m_cardTypeFixed, false, [self, type] {
      if (!self) return;
      self->m_app.peerViewState().peerCardUiType.set(type);
      // Stored as the enum's number, which loadLocalOptions turns back into a view type at the
      // next start.
      setPeerUiOptionDetached(self->m_app, QStringLiteral("peer-card-ui-type"), QString::number(int(type)));
    });
    item->followSelection(app.peerViewState().peerCardUiType, type);
    items.push_back(item);
  }
  // The noted press position is used once and cleared, so a click that came without a mouse press
  // opens the menu below the button instead of at an old spot.
  const QPoint at = std::exchange(m_menuPosition, std::nullopt).value_or(m_viewType->mapToGlobal(QPoint(0, m_viewType->height())));
  showEntriesMenuAt(app, this, at, {}, MenuConfig{}, kPeerMenuElevation, std::move(items));
}

void PeerTabPage::showSortMenu() {
  AppContext& app = m_app;
  std::vector<PopupMenuEntry*> items{peerMenuHeader(app, translate(app, QStringLiteral("Sort by")))};
  const QPointer<PeerTabPage> self(this);
  // Called before the rows are made, for its effect and not its result: the rows take their state
  // from peerSort.
  loadedPeerSort(app);
  for (const QString& key : peerSortTypeValues()) {
    auto* title = new MenuText(translate(app, key), peerMenuTextStyle(app));
    // Stays open after a choice: the user closes it by clicking elsewhere.
    auto* item = new PeerRadioMenuItem(app, title, true, true, [self, key] {
      if (!self) return;
      self->m_app.peerViewState().peerSort.set(key);
      setPeerUiOptionDetached(self->m_app, QStringLiteral("peer-sorting"), key);
    });
    item->followSelection(app.peerViewState().peerSort, key);
    items.push_back(item);
  }
  const QPoint at = std::exchange(m_menuPosition, std::nullopt).value_or(m_sort->mapToGlobal(QPoint(0, m_sort->height())));
  showEntriesMenuAt(app, this, at, {}, MenuConfig{}, kPeerMenuElevation, std::move(items));
}

bool PeerTabPage::eventFilter(QObject* watched, QEvent* event) {
  // The view-type and sort menus open where the button was pressed.
  if ((watched == m_viewType || watched == m_sort) && event->type() == QEvent::MouseButtonPress)
    m_menuPosition = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
  // The press is only observed. The base implementation returns false, so the button still
  // receives it and emits clicked afterwards.
  return QWidget::eventFilter(watched, event);
}

void PeerTabPage::toggleTags() {
  const QPointer<PeerTabPage> self(this);
  const bool hidden = m_app.peerViewState().hideAbTagsPanel();
  // The value to be stored is the opposite of the present state: "Y" when the panel is about to be
  // hidden, the build's own "no" when it is about to show. Reading it back, loadLocalOptions takes
  // anything but "Y" as shown.
  const QString stored = hidden ? m_app.buildFlags().defaultOptionNo() : QStringLiteral("Y");
  // The panel flips once the option is written.
  startDetached(
      [](QPointer<PeerTabPage> self, AppContext* app, QString value) -> QCoro::Task<void> {
        // The lambda captures nothing and gets what it needs as arguments: those are copied into
        // the coroutine, while captures would vanish with the temporary lambda at the first wait.
        const bool stored = co_await writeOrShowStored(*app, core(*app).mainSetLocalOption(QStringLiteral("hideAbTagsPanel"), value));
        // Without a successful write the panel stays as it is, so screen and store agree. The flip
        // starts from the state at this moment, which may have changed during the wait.
        if (self && stored) app->peerViewState().hideAbTagsPanel.set(!app->peerViewState().hideAbTagsPanel());
      }(self, &m_app, stored),
      lcPeerTabPage(), "toggling the tags");
}

QCoro::Task<void> PeerTabPage::deleteSelected() {
  QPointer<PeerTabPage> self(this);
  AppContext& app = m_app;
  FFI& session = m_session;
  // Selection and tab are copied before the first wait: the user can change both while the core
  // works, and the reload must match the tab the peers came from. The loops then need nothing from
  // the page, so the deletion goes on even if it is closed.
  const PeerList selected = m_model.selectedPeers;
  const int tab = m_model.currentTab;
  try {
    TavrisolImpl& bridge = core(app);
    if (tab == int(PeerTabIndex::recent)) {
      for (const PeerPtr& p : selected) co_await bridge.mainRemovePeer(p->id);
      co_await bridge.mainLoadRecentPeers();
    } else if (tab == int(PeerTabIndex::fav)) {
      // The favourites are stored as one list, so it is read, reduced and written back whole: a,
      // b, c with b selected becomes a, c.
      QStringList favs = (co_await bridge.mainGetFav()).toStringList();
      for (const PeerPtr& p : selected) favs.removeAll(p->id);
      co_await bridge.mainStoreFav(favs);
      co_await bridge.mainLoadFavPeers();
    } else if (tab == int(PeerTabIndex::lan)) {
      for (const PeerPtr& p : selected) co_await bridge.mainRemoveDiscovered(p->id);
      co_await bridge.mainLoadLanPeers();
    } else if (tab == int(PeerTabIndex::ab)) {
      QStringList ids;
      for (const PeerPtr& p : selected) ids << p->id;
      co_await session.abModel().deletePeers(ids); // reports on its own
    }
  } catch (const std::exception& e) {
    qCDebug(lcPeerTabPage) << "deleting peers failed:" << e.what();
    // Selection mode is kept and no success is shown. The peers are removed one after another, so
    // those before the failure are already gone.
    co_return;
  }
  // m_model is reached through the page, which may have been destroyed during the waits.
  if (!self) co_return;
  m_model.setMultiSelectionMode(false);
  if (tab != int(PeerTabIndex::ab)) showToast(app, translate(app, QStringLiteral("Successful")));
}

QCoro::Task<void> PeerTabPage::addSelectedToFavorites() {
  QPointer<PeerTabPage> self(this);
  AppContext& app = m_app;
  const PeerList selected = m_model.selectedPeers;
  try {
    TavrisolImpl& bridge = core(app);
    QStringList favs = (co_await bridge.mainGetFav()).toStringList();
    // Peers already in the list are skipped, so there are no duplicates and the old order stays:
    // a, b with b, c selected becomes a, b, c.
    for (const PeerPtr& p : selected)
      if (!favs.contains(p->id)) favs << p->id;
    co_await bridge.mainStoreFav(favs);
  } catch (const std::exception& e) {
    qCDebug(lcPeerTabPage) << "adding to favourites failed:" << e.what();
    // On failure the selection stays, so the user can try again without picking the peers anew.
    co_return;
  }
  if (!self) co_return;
  m_model.setMultiSelectionMode(false);
  showToast(app, translate(app, QStringLiteral("Successful")));
}

// The subscription hangs on a helper object of its own, so that deleting the helper ends it. Were
// it tied to the page, each change of book would add another subscription while the old book's one
// stayed. It matters for the Edit Tag button, which shows only when the current book has tags.
void PeerTabPage::followCurrentBook() {
  delete m_bookWatch;
  m_bookWatch = new QObject(this);
  m_session.abModel().current().tags.subscribe(m_bookWatch, [this](const QStringList&) { updateToolbar(); });
}

void PeerTabPage::addSelectedToAddressBook() {
  std::vector<Peer> peers;
  // Copies the peers themselves, not the shared pointers the selection holds.
  for (const PeerPtr& p : m_model.selectedPeers) peers.push_back(*p);
  // The dialog works on its own copies: the selection ends now, not when it closes.
  m_model.setMultiSelectionMode(false);
  startDetached(addPeersToAbDialog(m_app, m_session.abModel(), std::move(peers)), lcPeerTabPage(),
                "adding peers to an address book");
}

void PeerTabPage::editSelectedTags() {
  QStringList ids;
  // The ids are fixed when the dialog opens, so the tags go to these peers even if the selection
  // changes before it is confirmed.
  for (const PeerPtr& p : m_model.selectedPeers) ids << p->id;
  editAbTagDialog(m_app, m_session.abModel(), {},
                  [self = QPointer<PeerTabPage>(this), ids](QStringList tags) {
                    return changeTagsOfSelected(self, ids, std::move(tags));
                  });
}

// Static, its arguments copied into the coroutine: the dialog's callback may go before it ends.
QCoro::Task<void> PeerTabPage::changeTagsOfSelected(QPointer<PeerTabPage> self, QStringList ids, QStringList tags) {
  // Checked on entry, because the dialog may be confirmed after the page has gone, and again after
  // the wait below. `app` is taken from the page in between and remains usable for the toast.
  if (!self) co_return;
  AppContext& app = self->m_app;
  co_await self->m_session.abModel().changeTagForPeers(ids, tags);
  if (!self) co_return;
  self->m_model.setMultiSelectionMode(false);
  showToast(app, translate(app, QStringLiteral("Successful")));
}

#include "moc_peer_tab_page.cpp"
