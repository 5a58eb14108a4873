// The upper half of a file pane: the side's header with its platform badge, the navigation row with
// the location bar in its three modes, and the action row with the "More" menu and the transfer
// button; the Create Folder dialog.
#include "desktop/pages/file_manager_view.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
#include "widgets/progress_indicator.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "widgets/material_mod_popup_menu.h"
#include "desktop/widgets/menu_button.h"
#include "widgets/popup_menu.h"
#include "desktop/widgets/tabbar_widget_icons.h"
#include "foundation/coroutine_with.h"
#include "foundation/path_util.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

// Builds the widgets of a pane's upper half once, then refills parts of them as the selection, the
// location mode and the path change. buildHeadTools() lays out the fixed frame and leaves empty
// slots, which rebuildActionButtons(), rebuildSearchSlot() and rebuildLocationBar() clear and fill
// again; they do nothing until those slots exist. m_locationMode decides what the bar and the
// search slot show, and the handlers change the mode or the search text rather than the widgets.
// Navigation, transfers, deletion and menus run as detached coroutines on the controller, so
// callbacks hold a QPointer to the view and check it before they use it.
Q_DECLARE_LOGGING_CATEGORY(lcFilePane)

namespace file_tools_detail {

// Colours are written as AARRGGBB and must go through QColor::fromRgba(), since the plain
// QColor(QRgb) constructor drops the alpha. The translucent blue is the same colour at alpha 0xAA,
// 170 of 255, about two thirds opaque.
constexpr QRgb kAccentBlue = 0xFF0071FF;
constexpr QRgb kTranslucentBlue = 0xAA0071FF;
constexpr int kToolIconSize = 18;
constexpr int kBadgeSize = 50;
// The wait comes before the scroll, so the strip is at its end about 400 ms after the request: 200
// ms of delay, then 200 ms of animation.
constexpr int kCrumbScrollDelayMs = 200;
constexpr int kCrumbScrollMs = 200;

// The window whose coordinates the app's menus are placed in.
QWidget* menuWindow(AppContext& app, QWidget* fallback) {
  // Menu positions are computed against this widget, so the code that places a menu must map its
  // points into the same window. The pane's own window serves only while the engine has no view.
  if (uiengine::EngineView* view = app.engine().view()) return view->window();
  return fallback->window();
}

// Both menus of the pane start from this configuration; the drop-down then adds a width of its
// own.
MenuConfig paneMenuConfig() {
  MenuConfig config;
  config.commonColor = QColor::fromRgba(kAccentBlue);
  config.height = 20;
  config.dividerHeight = 3;
  return config;
}

// The pixmap is painted once in the given colour and does not follow a theme switch, so this suits
// fixed colours such as the accent blue. Use themedIconLabel() for colours taken from the theme.
QLabel* iconLabel(const QString& asset, const QColor& color, int size, qreal ratio) {
  auto* label = new QLabel;
  label->setPixmap(tabbarIcon(asset, color, size, ratio));
  label->setFixedSize(size, size);
  return label;
}

QColor labelInk(const ThemeData& theme) { return theme.tabBarLabelColor; }

// An icon in a colour of the window's theme, painted again when the theme switches.
QLabel* themedIconLabel(AppContext& app, const QString& asset, std::function<QColor(const ThemeData&)> ink, int size) {
  auto* label = new QLabel;
  label->setFixedSize(size, size);
  // The pixmap is set only inside this callback, while the size is fixed beforehand, so layouts
  // can reserve the icon's room whatever the callback draws. The label, the asset and the ink
  // function are captured by value because the callback outlives this call.
  MyTheme::followTheme(app, label, [label, asset, ink = std::move(ink), size](const ThemeData& theme) {
    label->setPixmap(tabbarIcon(asset, ink(theme), size, qApp->devicePixelRatio()));
  });
  return label;
}

// A toolbar button of the pane: a MenuButton with the icon in the tab bar's label colour; without
// an action it is inert and drawn in the disabled colour.
MenuButton* paneButton(AppContext& app, const QString& name, const QString& asset, const QString& tooltip,
                       std::function<void()> action) {
  const ThemeData theme = MyTheme::of(app);
  // Must be read before the action is moved into the button below, because a moved-from
  // std::function no longer tells whether it held anything. The result is fixed for the button's
  // lifetime: to switch between active and inert, the callers build a new button.
  const bool hasAction = static_cast<bool>(action);
  const auto ink = [hasAction](const ThemeData& theme) { return hasAction ? theme.tabBarLabelColor : theme.disabledColor; };
  auto* button = new MenuButton(std::move(action), Qt::transparent, theme.hoverColor,
                                themedIconLabel(app, asset, ink, kToolIconSize),
                                tooltip.isEmpty() ? QString() : translate(app, tooltip), QMargins(4, 4, 4, 4));
  button->setObjectName(name);
  button->setProperty("asset", asset);
  button->setProperty("inert", !hasAction);
  return button;
}

// Empties a layout that will be filled again at once. Widgets are hidden immediately, so old and
// new ones never show together, but deleted only from the event loop, because the rebuild may have
// been started by a click on one of them. Only widgets placed directly in the layout are handled,
// which is what the slots, the badge and the location bar hold; a nested layout's widgets would
// stay behind.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

// The bar behind the breadcrumb and the fields: the card colour, corner radius 8; a press that no
// crumb, button or field takes switches the mode.
class LocationBarBox : public QWidget {
public:
  LocationBarBox(AppContext& app, std::function<void()> onTap) : m_app(app), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("locationBar"));
    setFixedHeight(30);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MyTheme::of(m_app).cardColor);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Accepting keeps the press from travelling on to the pane behind the bar, also for buttons
    // other than the left one, which do nothing here.
    event->accept();
    if (event->button() == Qt::LeftButton && m_onTap) m_onTap();
  }

private:
  AppContext& m_app;
  std::function<void()> m_onTap;
};

// "Send →" or "← Receive": blue while something is selected, translucent otherwise; enabled while
// the selection holds something that is not a drive.
class TransferButton : public QWidget {
public:
  TransferButton(AppContext& app, bool isLocal, std::function<void()> onPressed)
      : m_app(app), m_isLocal(isLocal), m_onPressed(std::move(onPressed)) {
    setObjectName(QStringLiteral("transferButton"));
    setFixedHeight(30);
    setCursor(Qt::PointingHandCursor);
    m_label = translate(app, isLocal ? QStringLiteral("Send") : QStringLiteral("Receive"));
    // The 56 covers the 6 px gap and the 14 px arrow that paintEvent() adds to the text, which
    // leaves 36 px, or 18 on each side. Change it together with the sizes used there.
    setMinimumWidth(fontMetrics().horizontalAdvance(m_label) + 56);
  }
  // The two flags act separately: hasSelection picks the colours, valid decides whether a click
  // counts. A selection that is not empty but not valid therefore shows solid blue while the
  // button is disabled.
  void setState(bool hasSelection, bool valid) {
    m_hasSelection = hasSelection;
    setEnabled(valid);
    update();
  }
  QString label() const { return m_label; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(m_hasSelection ? kAccentBlue : kTranslucentBlue));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    const bool dark = MyTheme::of(m_app).brightness == Brightness::dark;
    const QColor fore = m_hasSelection ? QColor(Qt::white) : QColor::fromRgba(dark ? 0xFF949494 : 0xFFEFEFF2);
    const QPixmap arrow = tabbarIcon(m_isLocal ? QStringLiteral("assets/arrow_forward.svg") : QStringLiteral("assets/ft_back.svg"),
                                     fore, 14, devicePixelRatioF());
    const int textWidth = fontMetrics().horizontalAdvance(m_label);
    // Text, gap and arrow are centred as one block. With a width of 120 and a text of 40, the
    // block is 60 wide and starts at x = 30: when sending, the text is at 30 and the arrow at 76;
    // when receiving, the arrow is at 30 and the text at 50. The 20 used there is the arrow plus
    // the gap.
    const int total = textWidth + 6 + 14;
    int x = (width() - total) / 2;
    const int iconY = (height() - 14) / 2;
    painter.setPen(fore);
    if (m_isLocal) {
      painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter, m_label);
      painter.drawPixmap(x + textWidth + 6, iconY, arrow);
    } else {
      painter.drawPixmap(x, iconY, arrow);
      painter.drawText(QRect(x + 20, 0, textWidth, height()), Qt::AlignVCenter, m_label);
    }
  }
  // A plain QWidget ignores presses, which would hand the press, and with it the release, to the
  // parent. Accepting it here is what lets mouseReleaseEvent() arrive.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The action fires on release and only inside the button, so dragging off before letting go
    // cancels it.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()) && m_onPressed)
      m_onPressed();
  }

private:
  AppContext& m_app;
  bool m_isLocal;
  std::function<void()> m_onPressed;
  QString m_label;
  bool m_hasSelection = false;
};

// The 50-square badge of the side's platform, or a spinner while none is known.
class PlatformBadge : public QWidget {
public:
  explicit PlatformBadge(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("platformBadge"));
    setFixedSize(kBadgeSize, kBadgeSize);
    auto* box = new QVBoxLayout(this);
    // The margins of 8 leave a square of 34 inside the 50, the size queryPlatform() asks for its
    // image. The layout is created here because buildSideHeader() takes it from the badge.
    box->setContentsMargins(8, 8, 8, 8);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kAccentBlue));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }
};

} // namespace file_tools_detail

using namespace file_tools_detail;

QWidget* buildWindowsThisPC(AppContext& app, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("thisPC"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addWidget(themedIconLabel(
      app, QStringLiteral("assets/ft_computer.svg"), [](const ThemeData& theme) { return withOpacity(theme.tabBarLabelColor, 0.7); },
      20));
  auto* text = new QLabel(translate(app, QStringLiteral("This PC")));
  text->setObjectName(QStringLiteral("thisPCLabel"));
  layout->addWidget(text);
  // The row is shown inside buttons and menu rows: they take its clicks.
  row->setAttribute(Qt::WA_TransparentForMouseEvents);
  return row;
}

QWidget* FileManagerView::buildSideHeader() {
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("sideHeader"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  m_badge = new PlatformBadge;
  // The cast holds because the badge's constructor installs a QVBoxLayout; change the layout type
  // there and this must change too.
  m_badgeLayout = static_cast<QVBoxLayout*>(m_badge->layout());
  auto* spinner = new CircularProgressIndicator(MyTheme::of(m_app).tabBarLabelColor);
  spinner->setStrokeWidth(3);
  // The spinner stays until queryPlatform() receives a platform name that is not empty, and is
  // then cleared out of this layout.
  m_badgeLayout->addWidget(spinner);
  row->addWidget(m_badge);
  auto* name = new QLabel(translate(m_app, isLocal() ? QStringLiteral("Local Computer") : QStringLiteral("Remote Computer")));
  name->setObjectName(QStringLiteral("sideName"));
  QFont font = name->font();
  font.setPixelSize(16);
  name->setFont(font);
  row->addWidget(name, 1);
  return header;
}

// Asks the bridge for the side's platform and swaps the badge's content when the answer comes.
// Without a session or a bridge it returns before counting the query, so m_platformQueries counts
// only the requests really started.
void FileManagerView::queryPlatform() {
  if (!m_ffi || !m_app.platformFFI().hasBridge()) return;
  ++m_platformQueries;
  // The lambda has no captures on purpose: a coroutine lambda's captures live in the lambda
  // object, a temporary that is gone once this statement ends, while its parameters are copied
  // into the coroutine frame and last through the await. Whatever is needed after the await must
  // therefore be passed as an argument.
  startDetached(
      [](QPointer<FileManagerView> self, AppContext* app, QUuid sessionId, bool isRemote) -> QCoro::Task<void> {
        const QString platform = co_await app->platformFFI().ffiBind().sessionGetPlatform(sessionId, isRemote);
        // The view can be closed while the answer is on its way, so self comes first in this test.
        // An empty answer keeps the spinner, and a repeated one leaves the badge alone instead of
        // rebuilding the same image.
        if (!self || platform.isEmpty() || platform == self->m_platform) co_return;
        self->m_platform = platform;
        clearLayout(self->m_badgeLayout);
        self->m_badgeLayout->addWidget(getPlatformImage(platform, kBadgeSize - 16));
      }(QPointer<FileManagerView>(this), &m_app, m_ffi->sessionId, !isLocal()),
      lcFilePane(), "sessionGetPlatform");
}

QWidget* FileManagerView::buildHeadTools() {
  auto* tools = new QWidget;
  tools->setObjectName(QStringLiteral("headTools"));
  auto* column = new QVBoxLayout(tools);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildSideHeader());
  column->addSpacing(15);

  QPointer<FileManagerView> self(this);
  // Turns a member function into a callback that does nothing once the view is gone. The handlers
  // passed to it must take no arguments and return void.
  const auto act = [self](void (FileManagerView::*method)()) {
    return [self, method] {
      if (self) (self.data()->*method)();
    };
  };
  auto* navigation = new QHBoxLayout;
  navigation->setSpacing(4);
  navigation->addWidget(paneButton(m_app, QStringLiteral("backButton"), QStringLiteral("assets/ft_back.svg"),
                                   QStringLiteral("Back"), act(&FileManagerView::pressBack)));
  navigation->addWidget(paneButton(m_app, QStringLiteral("parentButton"), QStringLiteral("assets/ft_parent.svg"),
                                   QStringLiteral("Parent directory"), act(&FileManagerView::pressParent)));
  // The bar stays in place for the life of the tools; only the content of its layout is replaced.
  // rebuildLocationBar() does this for all three modes, so the bar starts out empty.
  m_locationBar = new LocationBarBox(m_app, act(&FileManagerView::tapLocationBar));
  m_locationLayout = new QHBoxLayout(m_locationBar);
  m_locationLayout->setContentsMargins(4, 0, 4, 0);
  m_locationLayout->setSpacing(0);
  navigation->addWidget(m_locationBar, 1);
  // A container of its own holds the search button, so that rebuilding it cannot change its place
  // between the bar and the refresh button. The delete button gets the same treatment below.
  m_searchSlot = new QWidget;
  m_searchSlotLayout = new QHBoxLayout(m_searchSlot);
  m_searchSlotLayout->setContentsMargins(0, 0, 0, 0);
  navigation->addWidget(m_searchSlot);
  navigation->addWidget(paneButton(m_app, QStringLiteral("refreshButton"), QStringLiteral("assets/refresh.svg"),
                                   QStringLiteral("Refresh File"), act(&FileManagerView::pressRefresh)));
  column->addLayout(navigation);
  column->addSpacing(8);

  auto* group = new QWidget;
  group->setObjectName(QStringLiteral("actionGroup"));
  auto* groupRow = new QHBoxLayout(group);
  groupRow->setContentsMargins(0, 0, 0, 0);
  groupRow->setSpacing(4);
  groupRow->addWidget(paneButton(m_app, QStringLiteral("homeButton"), QStringLiteral("assets/home.svg"),
                                 QStringLiteral("Home"), act(&FileManagerView::pressHome)));
  groupRow->addWidget(paneButton(m_app, QStringLiteral("createFolderButton"), QStringLiteral("assets/ft_new_folder.svg"),
                                 QStringLiteral("Create Folder"), act(&FileManagerView::showCreateFolderDialog)));
  m_deleteSlot = new QWidget;
  m_deleteSlotLayout = new QHBoxLayout(m_deleteSlot);
  m_deleteSlotLayout->setContentsMargins(0, 0, 0, 0);
  groupRow->addWidget(m_deleteSlot);
  // This button's callback takes no position, so the press point travels through the view's
  // "morePress" property and is read at the moment the menu opens.
  MenuButton* more = paneButton(m_app, QStringLiteral("moreButton"), QStringLiteral("assets/ft_more.svg"),
                                QStringLiteral("More"), [self] {
                                  if (self) self->openMoreMenu(self->property("morePress").toPoint());
                                });
  // The menu opens where the pointer pressed the button.
  more->installEventFilter(this);
  groupRow->addWidget(more);
  m_transfer = new TransferButton(m_app, isLocal(), act(&FileManagerView::pressTransfer));

  auto* actions = new QHBoxLayout;
  actions->setSpacing(0);
  // The two sides mirror each other: the local pane has the transfer button at its right end, the
  // remote pane at its left.
  if (isLocal()) {
    actions->addWidget(group);
    actions->addStretch(1);
    actions->addWidget(m_transfer);
  } else {
    actions->addWidget(m_transfer);
    actions->addStretch(1);
    actions->addWidget(group);
  }
  column->addLayout(actions);
  return tools;
}

// Brings the delete and transfer buttons in line with the selection. The delete button is
// replaced, because whether a pane button is inert is settled when it is built, while the transfer
// button is kept and only told its new state.
void FileManagerView::rebuildActionButtons() {
  if (!m_deleteSlotLayout) return;
  clearLayout(m_deleteSlotLayout);
  const SelectedItems& selection = selectedItems();
  QPointer<FileManagerView> self(this);
  // Stays an empty function when the selection is not valid, which is how paneButton() is told to
  // build an inert, greyed button.
  std::function<void()> remove;
  if (selection.valid())
    remove = [self] {
      if (self) self->pressDelete();
    };
  m_deleteSlotLayout->addWidget(
      paneButton(m_app, QStringLiteral("deleteButton"), QStringLiteral("assets/ft_trash.svg"), QStringLiteral("Delete"), remove));
  // The cast relies on m_transfer being the TransferButton made in buildHeadTools(). That method
  // creates it after the delete slot but in the same call, so the check of the slot's layout at
  // the top covers both once the tools are built.
  static_cast<TransferButton*>(m_transfer)->setState(!selection.items().empty(), selection.valid());
}

void FileManagerView::rebuildSearchSlot() {
  if (!m_searchSlotLayout) return;
  clearLayout(m_searchSlotLayout);
  QPointer<FileManagerView> self(this);
  const auto press = [self] {
    if (self) self->pressSearchSlot();
  };
  // One slot plays three parts: it opens the search from the breadcrumb, shows an inert cross
  // beside a typed path, and clears the search. In the path mode the cross has neither action nor
  // tooltip; that mode is left by tapping the bar or by the field losing the focus.
  switch (m_locationMode()) {
  case LocationStatus::bread:
    m_searchSlotLayout->addWidget(
        paneButton(m_app, QStringLiteral("searchButton"), QStringLiteral("assets/search.svg"), QStringLiteral("Search"), press));
    break;
  case LocationStatus::pathLocation:
    m_searchSlotLayout->addWidget(paneButton(m_app, QStringLiteral("searchButton"), QStringLiteral("assets/close.svg"), QString(), {}));
    break;
  case LocationStatus::fileSearchBar:
    m_searchSlotLayout->addWidget(
        paneButton(m_app, QStringLiteral("searchButton"), QStringLiteral("assets/close.svg"), QStringLiteral("Clear"), press));
    break;
  }
}

// ---- The location bar

void FileManagerView::rebuildLocationBar() {
  if (!m_locationLayout) return;
  // Records the path and the path style this content is built from, before any early return, so
  // the record also fits a bar left empty.
  m_shownBar = BarState{m_controller.directory().path, m_controller.options.isWindows};
  // The filters have to go and the pointers be reset before clearLayout() runs. It hides the
  // widgets at once, and hiding a focused field sends a focus-out event; with the filter still
  // installed, that would look like the user leaving the field. The old widgets also live on until
  // the event loop deletes them, so the members must not point at them.
  if (m_locationField) {
    // A field that goes away must not report its focus loss as the user's.
    m_locationField->removeEventFilter(this);
    m_locationField = nullptr;
  }
  if (m_crumbStrip) m_crumbStrip->viewport()->removeEventFilter(this);
  m_crumbStrip = nullptr;
  m_crumbRow = nullptr;
  clearLayout(m_locationLayout);
  if (m_locationMode() == LocationStatus::bread) {
    const std::vector<file_pane::PathCrumb> crumbs =
        file_pane::pathCrumbs(m_controller.directory().path, m_controller.options.isWindows);
    if (crumbs.empty()) return; // an empty path: nothing, not even the drop-down
    buildCrumbRow(crumbs);
    return;
  }
  buildLocationField();
}

// The crumbs in a strip that scrolls sideways, then the drop-down of the places.
void FileManagerView::buildCrumbRow(const std::vector<file_pane::PathCrumb>& crumbs) {
  m_crumbRow = new QWidget;
  m_crumbRow->setObjectName(QStringLiteral("crumbRow"));
  auto* row = new QHBoxLayout(m_crumbRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* strip = new QWidget;
  strip->setObjectName(QStringLiteral("crumbStrip"));
  auto* stripRow = new QHBoxLayout(strip);
  stripRow->setContentsMargins(0, 0, 0, 0);
  stripRow->setSpacing(0);
  for (size_t i = 0; i < crumbs.size(); ++i) {
    stripRow->addWidget(crumbButton(crumbs[i]));
    if (i + 1 < crumbs.size()) stripRow->addWidget(themedIconLabel(m_app, QStringLiteral("assets/ft_crumb_divider.svg"), labelInk, 12));
  }
  // Keeps a short path at the left: the strip is stretched to the width of the scroll area, and
  // without this the crumbs would share the spare room.
  stripRow->addStretch(1);
  m_crumbStrip = new QScrollArea;
  m_crumbStrip->setObjectName(QStringLiteral("crumbScroll"));
  m_crumbStrip->setFrameShape(QFrame::NoFrame);
  m_crumbStrip->setWidget(strip);
  m_crumbStrip->setWidgetResizable(true);
  // The scroll bars are hidden, not gone: the horizontal one still keeps the range and position
  // that breadCrumbScrollToEnd() animates.
  m_crumbStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_crumbStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_crumbStrip->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  m_crumbStrip->viewport()->installEventFilter(this);
  row->addWidget(m_crumbStrip, 1);
  ActionIcon::Options dropDown;
  dropDown.asset = QStringLiteral("assets/arrow_drop_down.svg");
  dropDown.iconSize = 20;
  dropDown.boxSize = 27;
  dropDown.onTap = [self = QPointer<FileManagerView>(this)] {
    if (self) self->openDropDown();
  };
  auto* button = new ActionIcon(m_app, dropDown);
  button->setObjectName(QStringLiteral("dropDownButton"));
  row->addWidget(button);
  m_locationLayout->addWidget(m_crumbRow);
}

QPushButton* FileManagerView::crumbButton(const file_pane::PathCrumb& crumb) {
  const bool windows = m_controller.options.isWindows;
  auto* button = new QPushButton;
  button->setObjectName(QStringLiteral("crumb"));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setProperty("parts", crumb.parts);
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px 4px; background: transparent; }"));
  // The "This PC" crumb shows an icon and a label in a layout inside the button. QPushButton takes
  // its size hint from its own text and icon, not from a child layout, so the minimum width is set
  // by hand: the content's width plus the two margins of 4. The "label" property gives the shown
  // text for both kinds of crumb.
  if (crumb.thisPC) {
    auto* inside = new QHBoxLayout(button);
    inside->setContentsMargins(4, 0, 4, 0);
    QWidget* thisPC = buildWindowsThisPC(m_app);
    inside->addWidget(thisPC);
    button->setMinimumWidth(thisPC->sizeHint().width() + 8);
    button->setProperty("label", translate(m_app, QStringLiteral("This PC")));
  } else {
    button->setText(crumb.label);
    button->setProperty("label", crumb.label);
  }
  // The parts and the path style are copied when the crumb is built, so a click opens the folder
  // this crumb stood for, even if the controller's directory has changed since.
  QObject::connect(button, &QPushButton::clicked, this, [self = QPointer<FileManagerView>(this), parts = crumb.parts, windows] {
    if (self)
      startDetached(self->m_controller.openDirectory(file_pane::crumbPath(parts, windows)), lcFilePane(), "opening a crumb");
  });
  return button;
}

// The path (or, while searching, the search text) as a field after its icon.
void FileManagerView::buildLocationField() {
  const QPointer<FileManagerView> self(this);
  const bool searching = m_locationMode() == LocationStatus::fileSearchBar;
  m_locationLayout->addWidget(themedIconLabel(
      m_app, searching ? QStringLiteral("assets/search.svg") : QStringLiteral("assets/ft_folder.svg"), labelInk, 16));
  auto* field = new QLineEdit;
  field->setObjectName(searching ? QStringLiteral("searchField") : QStringLiteral("pathField"));
  field->setFrame(false);
  field->setTextMargins(4, 0, 0, 0);
  field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
  // Setting the text here does not count as typing: textEdited, connected below, reports only the
  // user's edits. Bringing back the current search text therefore does not run onSearchText(),
  // which would clear the selection.
  field->setText(searching ? m_searchText() : m_controller.directory().path);
  field->setCursorPosition(int(field->text().size()));
  if (searching)
    QObject::connect(field, &QLineEdit::textEdited, this, [self](const QString& text) {
      if (self) self->onSearchText(text);
    });
  QObject::connect(field, &QLineEdit::returnPressed, this, [self, field] {
    if (self)
      startDetached(self->m_controller.openDirectory(field->text()), lcFilePane(), "opening a typed path");
  });
  field->installEventFilter(this);
  m_locationField = field;
  m_locationLayout->addWidget(field, 1);
}

// Receives the field's focus changes and ends the path mode when the focus has really left. A
// search stays open without the focus, so the rows can be used while the filter applies.
void FileManagerView::onLocationFocusChanged(bool focused) {
  qCDebug(lcFilePane) << "focus changed on local";
  m_locationFocused = focused;
  if (focused) return;
  // After the event: the field that lost the focus may be the one the mode change removes.
  QTimer::singleShot(0, this, [self = QPointer<FileManagerView>(this)] {
    // The flag is read again here because the focus may have come back between the event and this
    // call; in that case the mode stays.
    if (!self || self->m_locationFocused) return;
    if (self->m_locationMode() != LocationStatus::fileSearchBar) self->m_locationMode.set(LocationStatus::bread);
  });
}

void FileManagerView::tapLocationBar() {
  // Only the breadcrumb leads to the path field; a tap in either of the other modes leads back to
  // the breadcrumb.
  m_locationMode.set(m_locationMode() == LocationStatus::bread ? LocationStatus::pathLocation : LocationStatus::bread);
  // The focus is given on the next turn of the event loop, and only if the mode still is the path
  // mode and a field exists then. The field seen before the mode change could not be used, since a
  // rebuild replaces it.
  QTimer::singleShot(0, this, [self = QPointer<FileManagerView>(this)] {
    if (self && self->m_locationMode() == LocationStatus::pathLocation && self->m_locationField)
      self->m_locationField->setFocus(Qt::OtherFocusReason);
  });
}

void FileManagerView::pressSearchSlot() {
  if (m_locationMode() == LocationStatus::bread) {
    m_locationMode.set(LocationStatus::fileSearchBar);
    QTimer::singleShot(0, this, [self = QPointer<FileManagerView>(this)] {
      if (self && self->m_locationField) self->m_locationField->setFocus(Qt::OtherFocusReason);
    });
  } else if (m_locationMode() == LocationStatus::fileSearchBar) {
    // The filter is emptied before the mode changes, so the breadcrumb does not come back over
    // rows still narrowed by the old text.
    onSearchText(QString());
    m_locationMode.set(LocationStatus::bread);
  }
}

void FileManagerView::onSearchText(const QString& text) {
  // Cleared before the filter changes, so entries picked under the old text cannot stay selected
  // after the new one has taken them out of view.
  selectedItems().clear();
  m_searchText.set(text);
}

// Brings the last crumb, the current folder, into view once a new path is shown. The delay gives
// the new strip time to be laid out; before that, the scroll bar's maximum would not yet reflect
// the crumbs' width. The strip is looked up after the delay, so if the bar was rebuilt meanwhile
// the current strip is the one that scrolls, and in the field modes nothing happens.
void FileManagerView::breadCrumbScrollToEnd() {
  QTimer::singleShot(kCrumbScrollDelayMs, this, [self = QPointer<FileManagerView>(this)] {
    if (!self || !self->m_crumbStrip || !self->m_crumbStrip->isVisible()) return;
    QScrollBar* bar = self->m_crumbStrip->horizontalScrollBar();
    // The scroll bar is both target and parent, so the animation goes away with it if the strip is
    // deleted halfway; otherwise it deletes itself when done.
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(kCrumbScrollMs);
    animation->setStartValue(bar->value());
    animation->setEndValue(bar->maximum());
    animation->setEasingCurve(QEasingCurve::OutExpo);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  });
}

// ---- Buttons

void FileManagerView::pressBack() {
  // The selection belongs to the folder being left, so it is emptied before the controller moves
  // on. pressParent() does the same.
  selectedItems().clear();
  startDetached(m_controller.goBack(), lcFilePane(), "going back");
}

void FileManagerView::pressParent() {
  selectedItems().clear();
  startDetached(m_controller.goToParentDirectory(), lcFilePane(), "going to the parent folder");
}

void FileManagerView::pressHome() { startDetached(m_controller.goToHomeDirectory(), lcFilePane(), "going home"); }

void FileManagerView::pressRefresh() {
  // The wrapper awaits refresh() and drops its result, which gives startDetached() a plain
  // Task<void>. The controller is a parameter, not a capture, so that the coroutine frame holds
  // the reference.
  startDetached(
      [](FileController& controller) -> QCoro::Task<void> { co_await controller.refresh(); }(m_controller),
      lcFilePane(), "refreshing");
}

void FileManagerView::pressTransfer() {
  SelectedItems& selection = selectedItems();
  // Repeats the condition that enables the button, so a call from anywhere else with nothing to
  // send has no effect either.
  if (!selection.valid()) return;
  startDetached(m_controller.sendFiles(selection, m_controller.otherSideData()), lcFilePane(), "sending files");
  selection.clear();
}

void FileManagerView::pressDelete() {
  if (!selectedItems().valid()) return;
  startDetached(
      [](QPointer<FileManagerView> self, FileController& controller, SelectedItems& selection) -> QCoro::Task<void> {
        // The selection is emptied only after removeAction() has finished, because the action
        // works from it. If it throws, the clearing is skipped and the entries stay selected.
        co_await controller.removeAction(selection);
        if (self) selection.clear();
      }(QPointer<FileManagerView>(this), m_controller, selectedItems()),
      lcFilePane(), "removing entries");
}

// ---- Create Folder

std::optional<QString> FileManagerView::submitNewFolder(const QString& name) {
  // The result has three meanings for the dialog: no value closes it, an empty string keeps it
  // open without a message, and any other string is shown as the error. So "" changes nothing,
  // ".." gives "Invalid folder name", and a valid name such as "docs" is joined to the current
  // directory, handed to createDir() and closes the dialog.
  if (name.isEmpty()) return QString(); // nothing typed yet: the dialog stays as it is
  const bool windows = m_controller.options.isWindows;
  // "." and ".." name folders that exist: the dialog would close with nothing made.
  const bool dots = name == QLatin1String(".") || name == QLatin1String("..");
  if (dots || !PathUtil::validName(name, windows)) return translate(m_app, QStringLiteral("Invalid folder name"));
  m_controller.createDir(PathUtil::join(m_controller.directory().path, name, windows));
  return std::nullopt;
}

void FileManagerView::showCreateFolderDialog() {
  if (!m_ffi) return;
  OverlayDialogManager* manager = nullptr;
  // Getting the dialog manager can throw; the button then does nothing but leave a debug line.
  try {
    manager = &m_ffi->dialogManager();
  } catch (const std::exception& e) {
    qCDebug(lcFilePane).noquote() << "no dialogs for Create Folder:" << e.what();
    return;
  }
  QPointer<FileManagerView> self(this);
  AppContext& app = m_app;
  DialogBuilder<bool> builder = [&app, self](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto* edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("folderName"));
    auto* field = new DialogTextField(app, edit, {.title = translate(app, QStringLiteral("Please enter the folder name"))});
    // An error belongs to the text it was raised for, so the first change to the name takes it
    // away.
    QObject::connect(edit, &QLineEdit::textChanged, field, [field] { field->setErrorText(std::nullopt); });
    const QPointer<DialogTextField> guard(field);
    // Shared by the Ok button and the dialog's submit action, so both go through the same check.
    // The view and the field are guarded separately, since either can disappear while the other
    // remains.
    auto ok = [self, guard, close] {
      if (!self || !guard) return;
      const std::optional<QString> error = self->submitNewFolder(guard->controller()->text());
      if (!error) close(true);
      else if (!error->isEmpty()) guard->setErrorText(*error);
    };
    auto cancel = [close] { close(false); };
    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(10);
    titleRow->addStretch(1);
    titleRow->addWidget(iconLabel(QStringLiteral("assets/ft_new_folder.svg"), QColor::fromRgba(kAccentBlue), 24,
                                  qApp->devicePixelRatio()));
    auto* text = new QLabel(translate(app, QStringLiteral("Create Folder")));
    text->setObjectName(QStringLiteral("dialogTitle"));
    titleRow->addWidget(text);
    titleRow->addStretch(1);
    QList<QWidget*> actions{dialog_parts::button(app, QStringLiteral("Cancel"), cancel, true, DialogIcon::close),
                            dialog_parts::button(app, QStringLiteral("Ok"), ok, false, DialogIcon::check)};
    return new CustomAlertDialog(app, {.title = title,
                                       .content = field,
                                       .actions = actions,
                                       .contentMaxWidth = 500,
                                       .onSubmit = ok,
                                       .onCancel = cancel});
  };
  startDetached(manager->show<bool>(std::move(builder)), lcFilePane(), "the Create Folder dialog");
}

// ---- Menus

QCoro::Task<std::vector<std::shared_ptr<MenuEntryBase>>> FileManagerView::dropDownEntries() {
  QPointer<FileManagerView> self(this);
  // These locals are taken before the await further down. After it the code uses only them and its
  // other locals, never a member, because the view may have been closed during the fetch.
  AppContext* app = &m_app;
  const bool windows = m_controller.options.isWindows;
  FileController* controller = &m_controller;
  const auto open = [self, controller](QString path) {
    return [self, controller, path] {
      if (self) startDetached(controller->openDirectory(path), lcFilePane(), "opening from the drop-down");
    };
  };
  MenuEntryOptions dismissing;
  dismissing.dismissOnClicked = true;
  std::vector<std::shared_ptr<MenuEntryBase>> entries;
  if (windows)
    entries.push_back(std::make_shared<MenuEntryButton>(
        [app](const MenuTextStyle&) -> QWidget* { return buildWindowsThisPC(*app); }, open(QStringLiteral("/")),
        std::nullopt, dismissing));
  else
    entries.push_back(std::make_shared<MenuEntryButton>(
        [](const MenuTextStyle& style) -> QWidget* { return new MenuText(QStringLiteral("/"), style); },
        open(QStringLiteral("/")), std::nullopt, dismissing));
  entries.push_back(std::make_shared<MenuEntryDivider>());
  if (!windows) co_return entries;

  // The peer's drives take a round trip: "Waiting" meanwhile, in the remote pane.
  OverlayDialogManager* manager = nullptr;
  // Holds the tag of the loading box, by which it is dismissed later. It stays empty in the local
  // pane, without a session, or if the box could not be shown.
  QString loading;
  if (!isLocal() && m_ffi) {
    try {
      manager = &m_ffi->dialogManager();
      loading = manager->showLoading(translate(m_app, QStringLiteral("Waiting")));
    } catch (const std::exception& e) {
      qCDebug(lcFilePane).noquote() << "no loading box:" << e.what();
      manager = nullptr;
    }
  }
  // The manager may be destroyed during the fetch, so it is watched through a QPointer rather than
  // used through the raw pointer afterwards.
  QPointer<OverlayDialogManager> managerAlive(manager);
  try {
    const FileDirectory root = co_await m_controller.fileFetcher().fetchDirectory(
        QStringLiteral("/"), isLocal(), m_controller.options.showHidden);
    // The drives are gathered in a list of their own and added only when complete. A failure on
    // the way leaves the root and its divider, so the menu still opens with those.
    std::vector<std::shared_ptr<MenuEntryBase>> drives;
    for (const EntryPtr& drive : root.entries) {
      // Copied, because the entry builds its row later, when the directory listing is already
      // gone. The backslash added below turns a drive name such as "C:" into the path of its root,
      // "C:\".
      const QString name = drive->name;
      drives.push_back(std::make_shared<MenuEntryButton>(
          [app, name](const MenuTextStyle& style) -> QWidget* {
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(10);
            auto* icon = new QLabel;
            icon->setPixmap(hardDrivePixmap(withOpacity(MyTheme::of(*app).tabBarLabelColor, 0.7), 16, qApp->devicePixelRatio()));
            layout->addWidget(icon);
            layout->addWidget(new MenuText(name, style));
            row->setAttribute(Qt::WA_TransparentForMouseEvents);
            return row;
          },
          open(name + QLatin1Char('\\')), std::nullopt, dismissing));
    }
    drives.push_back(std::make_shared<MenuEntryDivider>());
    entries.insert(entries.end(), drives.begin(), drives.end());
  } catch (const std::exception& e) {
    qCDebug(lcFilePane).noquote() << "buildBread fetchDirectory err=" << e.what();
  }
  // Placed after the try block so that the box is dismissed whether the fetch succeeded or failed.
  if (managerAlive && !loading.isEmpty()) managerAlive->dismissByTag(loading);
  co_return entries;
}

void FileManagerView::openDropDown() {
  startDetached(
      [](QPointer<FileManagerView> self, AppContext* app) -> QCoro::Task<void> {
        if (!self || !self->m_crumbRow) co_return;
        // The row is watched by itself because the bar can be rebuilt while the drives are
        // fetched, even though the view lives on. The menu is then dropped, as the row it would
        // hang from is gone.
        QPointer<QWidget> row(self->m_crumbRow);
        std::vector<std::shared_ptr<MenuEntryBase>> entries = co_await self->dropDownEntries();
        if (!self || !row) co_return;
        QWidget* top = menuWindow(*app, self);
        // Position and width are measured after the await, so a pane moved or resized during the
        // fetch still gets its menu in the right place. The menu is as wide as the row and starts
        // 1 px under it: a row at y = 80 with a height of 30 puts it at 111.
        const QPoint topLeft = row->mapTo(top, QPoint(0, 0));
        MenuConfig config = paneMenuConfig();
        config.boxWidth = row->width();
        std::vector<PopupMenuEntry*> items = buildMenuItems(*app, entries, config);
        const QRectF anchor(QPointF(topLeft.x(), topLeft.y() + row->height() + 1), QSizeF(0, 0));
        // Awaiting the menu also keeps the local list of entries alive until it closes.
        co_await showMenu(*app, std::move(items), RelativeRect::fromRect(anchor, QRectF(top->rect())), 4);
      }(QPointer<FileManagerView>(this), &m_app),
      lcFilePane(), "the breadcrumb's drop-down");
}

std::vector<std::shared_ptr<MenuEntryBase>> FileManagerView::moreMenuEntries() {
  QPointer<FileManagerView> self(this);
  FileController* controller = &m_controller;
  AppContext* app = &m_app;
  MenuEntryOptions dismissing;
  dismissing.dismissOnClicked = true;
  const auto text = [app](QString key) {
    return [app, key](const MenuTextStyle& style) -> QWidget* { return new MenuText(translate(*app, key), style); };
  };
  std::vector<std::shared_ptr<MenuEntryBase>> entries;
  // The switch reads and writes the controller's option through two coroutines. coroutineWith() is
  // given the view pointer and the controller as arguments, so the lambdas need no captures that
  // could be gone after a suspension. Once the view is closed, the getter answers false and the
  // setter does nothing.
  entries.push_back(std::make_shared<MenuEntrySwitch>(
      SwitchType::scheckbox, translate(m_app, QStringLiteral("Show Hidden Files")),
      coroutineWith([](auto self, auto controller) -> QCoro::Task<bool> { co_return self && controller->options.showHidden; }, self, controller),
      coroutineWith([](auto self, auto controller, bool) -> QCoro::Task<void> {
        if (self) co_await controller->toggleShowHidden();
      }, self, controller),
      std::nullopt, dismissing));
  entries.push_back(std::make_shared<MenuEntryButton>(
      text(QStringLiteral("Select All")),
      [self, controller] {
        if (!self) return;
        // Takes the entries at the moment of the click, not those present when the menu was
        // opened.
        controller->selectedItems().selectAll(controller->directory().entries);
        self->redrawRows();
      },
      std::nullopt, dismissing));
  entries.push_back(std::make_shared<MenuEntryButton>(
      text(QStringLiteral("Unselect All")),
      [self, controller] {
        if (self) controller->selectedItems().clear();
      },
      std::nullopt, dismissing));
  return entries;
}

void FileManagerView::openMoreMenu(QPoint globalPos) {
  std::vector<std::shared_ptr<MenuEntryBase>> entries = moreMenuEntries();
  std::vector<PopupMenuEntry*> items = buildMenuItems(m_app, entries, paneMenuConfig());
  QWidget* top = menuWindow(m_app, this);
  // The press point arrives in global coordinates and is mapped into the window that menus are
  // placed in; the anchor is a rectangle of zero size at that point.
  const QPointF at = top->mapFromGlobal(QPointF(globalPos));
  // The coroutine gets its own copy of the shared pointers in "keep", because the local list ends
  // with this function while the menu is still open. They are released only after showMenu()
  // returns, so the entries last as long as the items built from them are shown.
  startDetached(
      [](AppContext* app, std::vector<PopupMenuEntry*> items, RelativeRect position,
         std::vector<std::shared_ptr<MenuEntryBase>> keep) -> QCoro::Task<void> {
        co_await showMenu(*app, std::move(items), position, 8);
        keep.clear();
      }(&m_app, std::move(items), RelativeRect::fromRect(QRectF(at, at), QRectF(top->rect())), entries),
      lcFilePane(), "the More menu");
}
