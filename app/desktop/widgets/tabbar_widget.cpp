/*
 * Builds the tab strip of a desktop window, the stack of pages below it and the window buttons at
 * its right end. The tab controller's state is the source: a change to it runs rebuild, which
 * brings the page stack, the tab list, the strip's visibility and the buttons into line, in that
 * order. User input goes the other way, with taps and closes asking the controller to change and
 * window actions running as detached tasks on the frame's window. Pages are shown here but kept by
 * the frame, so they must leave the stack before it is destroyed.
 */
#include "desktop/widgets/tabbar_widget.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "common/theme.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "models/connect.h"
#include "widgets/common_elements.h"
#include "desktop/widgets/tabbar_widget_icons.h"
#include "desktop/widgets/tabbar_widget_menus.h"
#include "desktop/widgets/tabbar_widget_tabs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kLogoSize = 16;
constexpr int kPanelGap = 10;

} // namespace

// ---- WindowActionPanel

WindowActionPanel::WindowActionPanel(DesktopTab& strip, QWidget* parent) : QWidget(parent), m_strip(strip) {
  setObjectName(QStringLiteral("windowActionPanel"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_dropDown = new TabDropDownButton(strip, this);
  layout->addWidget(m_dropDown);
  // The tail sits between the drop-down and the window buttons; adding it to the layout makes this
  // panel its parent.
  if (QWidget* tail = strip.options().tail) layout->addWidget(tail);
  AppContext& app = strip.app();
  // The bridge is tested first, so the mode is not asked for without one; no bridge counts as not
  // compatible. In compatible mode none of the three window buttons is made.
  const bool compatible = app.platformFFI().hasBridge() && kUseCompatibleUiMode(app);
  if (!compatible) {
    // The tap handlers hold a guarded pointer, so a tap that arrives after the strip is gone does
    // nothing.
    QPointer<DesktopTab> owner(&strip);
    m_minimize = new ActionIcon(app,
                                {.message = QStringLiteral("Minimize"),
                                 .asset = QStringLiteral("assets/tabbar_minimize.svg"),
                                 .onTap = [owner] { if (owner) owner->minimize(); }},
                                this);
    m_minimize->setObjectName(QStringLiteral("minimizeButton"));
    layout->addWidget(m_minimize);
    if (strip.options().showMaximize) {
      m_maximize = new ActionIcon(app,
                                  {.message = QStringLiteral("Maximize"),
                                   .asset = QStringLiteral("assets/tabbar_maximize.svg"),
                                   .onTap = [owner] { if (owner) owner->toggleMaximize(); }},
                                  this);
      m_maximize->setObjectName(QStringLiteral("maximizeButton"));
      layout->addWidget(m_maximize);
    }
    m_close = new ActionIcon(app,
                             {.message = QStringLiteral("Close"),
                              .asset = QStringLiteral("assets/tabbar_close.svg"),
                              .onTap = [owner] { if (owner) owner->closeByButton(); },
                              .isClose = true},
                             this);
    m_close->setObjectName(QStringLiteral("closeButton"));
    layout->addWidget(m_close);
  }
  refresh();
}

// Brings the buttons into line with the state as it is now. It runs at the end of construction,
// after each rebuild, and when the maximized flag or the list of invisible tabs changes. The
// maximize button is tested because it exists just when the mode and the options ask for it.
void WindowActionPanel::refresh() {
  const DesktopTabState& state = m_strip.controller().state().value();
  m_dropDown->setVisible(tabbar::dropDownShown(m_strip.tabType(), state.tabs, m_strip.invisibleTabKeys()));
  if (m_maximize) {
    const bool maximized = m_strip.app().stateGlobal().isMaximized();
    m_maximize->setAsset(maximized ? QStringLiteral("assets/tabbar_restore.svg") : QStringLiteral("assets/tabbar_maximize.svg"));
    m_maximize->setMessage(maximized ? QStringLiteral("Restore") : QStringLiteral("Maximize"));
  }
}

// ---- DesktopTab

DesktopTab::DesktopTab(AppContext& app, DesktopTabFrame& frame, DesktopTabOptions options, QWidget* parent)
    : QWidget(parent), m_app(app), m_frame(&frame), m_controller(frame.sharedController()), m_options(std::move(options)) {
  setObjectName(QStringLiteral("desktopTab"));
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);

  m_strip = new QWidget(this);
  m_strip->setObjectName(QStringLiteral("tabStrip"));
  auto* stripColumn = new QVBoxLayout(m_strip);
  stripColumn->setContentsMargins(0, 0, 0, 0);
  stripColumn->setSpacing(0);
  auto* bar = new QWidget(m_strip);
  bar->setObjectName(QStringLiteral("tabBar"));
  bar->setFixedHeight(tabbar::barHeight(tabType()));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(0, 0, 0, 0);
  barRow->setSpacing(0);

  m_dragArea = new QWidget(bar);
  m_dragArea->setObjectName(QStringLiteral("tabDragArea"));
  auto* dragRow = new QHBoxLayout(m_dragArea);
  dragRow->setContentsMargins(0, 0, 0, 0);
  dragRow->setSpacing(0);
  m_logo = new QLabel(m_dragArea);
  m_logo->setObjectName(QStringLiteral("tabLogo"));
  m_logo->setContentsMargins(5, 0, 10, 0);
  m_logo->setPixmap(loadIcon(kLogoSize));
  // The two side margins plus the icon: 5 + 16 + 10 = 31 pixels, so the margins set above do not
  // eat into the picture.
  m_logo->setFixedWidth(5 + kLogoSize + 10);
  dragRow->addWidget(m_logo);
  m_tabList = new TabListView(*this, m_dragArea);
  dragRow->addWidget(m_tabList, 1);
  dragRow->addStretch(0);
  // Mouse events that the logo or the list leave unaccepted travel up to this area, where
  // eventFilter turns them into drags and clicks.
  m_dragArea->installEventFilter(this);
  barRow->addWidget(m_dragArea, 1);
  barRow->addSpacing(kPanelGap);
  // The panel refreshes itself while being built and reads the controller, the options and the
  // invisible keys through this object, so those members have to be set by now.
  m_actions = new WindowActionPanel(*this, bar);
  barRow->addWidget(m_actions, 0, Qt::AlignRight | Qt::AlignVCenter);
  stripColumn->addWidget(bar);
  m_divider = new QWidget(m_strip);
  m_divider->setObjectName(QStringLiteral("tabStripDivider"));
  // The divider takes the height the strip has beyond the main bar.
  m_divider->setFixedHeight(tabbar::kStripHeight - tabbar::kMainBarHeight);
  m_divider->setAutoFillBackground(true);
  stripColumn->addWidget(m_divider);
  m_strip->setFixedHeight(tabbar::kStripHeight);
  m_layout->addWidget(m_strip);

  m_pages = new QStackedWidget;
  m_pages->setObjectName(QStringLiteral("tabPageView"));
  // Black shows wherever a remote page does not cover the stack; auto-fill paints with the Window
  // role, hence that colour is the one replaced.
  if (tabType() == DesktopTabType::remoteScreen) {
    m_pages->setAutoFillBackground(true);
    QPalette palette = m_pages->palette();
    palette.setColor(QPalette::Window, Qt::black);
    m_pages->setPalette(palette);
  }
  // A builder may wrap the stack in a widget of its own. Pages still go in and out through
  // m_pages, so the wrapper needs no knowledge of them.
  QWidget* pageView = m_options.pageViewBuilder ? m_options.pageViewBuilder(m_pages) : m_pages;
  m_layout->addWidget(pageView, 1);

  const DesktopTabState& state = controller().state().value();
  state.pageController->attach(this, [this](int page) { showPage(page); });
  state.scrollController->attach(this, [this](int index) {
    if (m_tabList) m_tabList->scrollToIndex(index);
  });
  controller().state().subscribe(this, [this](const DesktopTabState&) { rebuild(); });
  m_app.stateGlobal().showTabBar.subscribe(this, [this](bool) { refreshStrip(); });
  m_app.stateGlobal().isMaximized.subscribe(this, [this](bool) { m_actions->refresh(); });
  m_invisibleTabKeys.subscribe(this, [this](const QStringList&) { m_actions->refresh(); });

  // Rebuilding comes before showPage: it puts the pages into the stack, and showPage ignores a
  // page that is not there yet.
  rebuild();
  showPage(state.pageController->page());
}

DesktopTab::~DesktopTab() {
  // The pages are the window's (its frame keeps them): a rebuilt strip takes them over. Without
  // the frame they have gone with it. A page the new strip holds already stays where it is: this
  // one goes only after the new one was built.
  for (const QPointer<QObject>& page : m_frame ? m_shownPages : std::vector<QPointer<QObject>>{}) {
    // A page whose index is negative has moved to another stack and must not be touched; a deleted
    // one reads as null.
    if (auto* widget = qobject_cast<QWidget*>(page.data()); widget && m_pages->indexOf(widget) >= 0) {
      m_pages->removeWidget(widget);
      widget->hide();
      // Still a child of the stack, the page would be deleted along with it.
      widget->setParent(nullptr);
    }
  }
  const DesktopTabState& state = controller().state().value();
  state.pageController->detach();
  state.scrollController->detach();
}

DesktopTabController& DesktopTab::controller() const { return *m_controller; }
DesktopTabType DesktopTab::tabType() const { return m_controller->tabType(); }

QWidget* DesktopTab::currentPage() const { return m_pages->currentWidget(); }

// The getter may supply a live label for a tab; without a getter, or when it returns null, the
// tab's stored label is used.
QString DesktopTab::labelOf(const TabInfo& tab) const {
  if (m_options.labelGetter) {
    if (Rx<QString>* label = m_options.labelGetter(tab.label)) return label->value();
  }
  return tab.label;
}

// Works on a copy of the key list and then sets it, so subscribers hear of the change and the
// action panel can show or hide the drop-down.
void DesktopTab::setTabVisibility(const QString& key, std::optional<double> fraction) {
  QStringList keys = m_invisibleTabKeys();
  tabbar::onVisibilityChanged(keys, key, fraction, controller().state().value().tabs);
  m_invisibleTabKeys.set(keys);
}

void DesktopTab::rebuild() {
  syncPages();
  m_tabList->rebuild();
  refreshStrip();
  // Keys of tabs that are gone leave with the next report; the drop-down reads only live ones.
  m_actions->refresh();
  // Sent last, so listeners find pages, tabs and buttons already updated.
  emit rebuilt();
}

// Decides what of the strip is visible from the tab type, the number of tabs, the global tab bar
// flag and the compatible mode. The divider's colour is read from the theme on every call, which
// is how a theme change reaches it.
void DesktopTab::refreshStrip() {
  const int count = controller().length();
  const bool compatible = m_app.platformFFI().hasBridge() && kUseCompatibleUiMode(m_app);
  m_strip->setVisible(tabbar::stripShown(tabType(), count, m_app.stateGlobal().showTabBar(), compatible));
  const bool mainOrInstall = tabType() == DesktopTabType::main || tabType() == DesktopTabType::install;
  m_divider->setVisible(mainOrInstall);
  if (mainOrInstall) {
    QPalette palette = m_divider->palette();
    palette.setColor(QPalette::Window, MyTheme::tabbar(m_app).dividerColor);
    m_divider->setPalette(palette);
  }
  m_logo->setVisible(!compatible);
  m_tabList->setVisible(tabbar::tabListShown(tabType(), count));
}

// Works in two passes: first it adds the pages of the present tabs, then it takes out those shown
// before but no longer wanted. With A and B shown and tabs now B and C, B stays, C is added and A
// is removed. Pages are appended as they come, so a stack index need not equal the tab index.
void DesktopTab::syncPages() {
  const std::vector<TabInfo>& tabs = controller().state().value().tabs;
  std::vector<QPointer<QObject>> shown;
  for (const TabInfo& tab : tabs) {
    auto* page = qobject_cast<QWidget*>(tab.page.data());
    // A tab whose page is deleted or is not a widget gets no place in the stack.
    if (!page) continue;
    // Called again for pages already kept, on each sync.
    if (m_frame) m_frame->keepPage(page);
    if (m_pages->indexOf(page) < 0) m_pages->addWidget(page);
    shown.emplace_back(page);
  }
  for (const QPointer<QObject>& page : m_shownPages) {
    auto* widget = qobject_cast<QWidget*>(page.data());
    if (!widget) continue;
    if (std::find(shown.begin(), shown.end(), page) == shown.end()) {
      m_pages->removeWidget(widget);
      widget->hide();
      widget->setParent(nullptr); // the frame deletes it
    }
  }
  m_shownPages = std::move(shown);
}

void DesktopTab::showPage(int index) {
  const std::vector<TabInfo>& tabs = controller().state().value().tabs;
  if (index < 0 || index >= int(tabs.size())) return;
  // Selects by widget rather than by number, since the stack's order can differ from that of the
  // tabs.
  if (auto* page = qobject_cast<QWidget*>(tabs[size_t(index)].page.data()); page && m_pages->indexOf(page) >= 0)
    m_pages->setCurrentWidget(page);
}

void DesktopTab::tapTab(int index) {
  const auto& tabs = controller().state().value().tabs;
  if (index < 0 || index >= int(tabs.size())) return;
  const auto onTap = tabs[size_t(index)].onTap; // a copy: selecting may change the tabs
  controller().jumpTo(index, true);
  if (onTap) onTap();
}

void DesktopTab::closeTab(int index) {
  const auto& tabs = controller().state().value().tabs;
  if (index < 0 || index >= int(tabs.size())) return;
  // A tab with its own close handler decides for itself: nothing is removed here, so the handler
  // has to see to that. It is copied first because closing may change the list that holds it.
  if (const auto onClose = tabs[size_t(index)].onClose) {
    onClose();
    return;
  }
  controller().remove(index);
}

void DesktopTab::openTabMenu(const QString& key, QPoint global) {
  if (!m_options.tabMenuBuilder) return;
  const auto builder = m_options.tabMenuBuilder;
  // The menu gets copies of the builder and the key, so it does not depend on this object's
  // options or the caller's string.
  showRightMenu(m_app, this, [builder, key] { return builder(key); }, global);
}

bool DesktopTab::inertOnHome() const { return tabbar::isIncomingOnlyBuild(m_app) && isInHomePage(m_app); }

int DesktopTab::doubleClickTime() const { return tabbar::doubleClickTimeMs(m_app); }

void DesktopTab::clickOnStrip() {
  if (!m_options.showMaximize || inertOnHome()) return;
  // Two clicks within the double-click time toggle the window. Clicks while the strip is inert
  // return earlier and are not counted.
  if (m_doubleClick.click(doubleClickTime())) toggleMaximize();
}

void DesktopTab::toggleMaximize() {
  if (!m_options.showMaximize || inertOnHome()) return;
  // The pointers are passed as arguments, not captured: arguments are copied into the coroutine's
  // frame, while captures would die with the temporary lambda at the first suspension. The shared
  // window stays alive until the task ends, and the result is then written to the global state.
  startDetached(
      [](AppContext* app, std::shared_ptr<tabbar::TabWindowOps> window) -> QCoro::Task<void> {
        const bool maximized = co_await tabbar::toggleMaximize(*window);
        app->stateGlobal().setMaximized(maximized);
      }(&m_app, m_frame->sharedWindow()),
      lcTabStrip(), "maximising the window");
}

void DesktopTab::minimize() { startDetached(m_frame->window().minimize(), lcTabStrip(), "minimising the window"); }

void DesktopTab::closeByButton() {
  startDetached(tabbar::closeWindowByButton(m_frame->sharedWindow(), m_frame->onWindowCloseButton, m_frame.data()),
                lcTabStrip(), "closing the window");
}

void DesktopTab::startDragging() {
  startDetached(m_frame->window().startDragging(), lcTabStrip(), "dragging the window");
}

bool DesktopTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_dragArea) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends the second press of a double click as its own event type. Treated as a press, it
    // lets both releases reach clickOnStrip, which does its own timing.
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) m_dragPress = mouse->position().toPoint();
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The distance is the sum of both axes. With a start distance of 10, a press at (100, 10)
      // and a move to (106, 14) give 6 + 4 = 10 and begin a drag.
      if (m_dragPress && (mouse->position().toPoint() - *m_dragPress).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag starts, so later moves do not start another one and the release
        // does not count as a click.
        m_dragPress.reset();
        startDragging();
      }
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A click needs a remembered press, so a release after a drag, or of another button, is not
      // one.
      const bool click = m_dragPress && mouse->button() == Qt::LeftButton;
      m_dragPress.reset();
      if (click) clickOnStrip();
      return true;
    }
    default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DesktopTab::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Colours come from the theme when painted: a new palette means a new theme.
  if (event->type() == QEvent::PaletteChange && m_tabList) {
    // Repaints the tabs, then refreshStrip fetches the divider's new colour. That sets the palette
    // of a child, so it does not lead back into this handler.
    for (TabWidget* tab : m_tabList->tabs()) tab->refresh();
    refreshStrip();
  }
}


#include "moc_tabbar_widget.cpp"
