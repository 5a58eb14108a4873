/*
 * Keeps a window's sessions as tabs, one page per session id. SessionTabs::install() creates the
 * tab frame and the SessionTabs object over it, and SessionTabsPage puts that frame on screen,
 * installing it first if there is none. add() hands new pages to the frame and its controller;
 * pages() and selectedPage() read the controller's state back, so no second list has to be kept in
 * step. The window's close button goes through closeAfterConfirming().
 */
#include "desktop/pages/session_tabs_page.h"

#include "common/options.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "desktop/widgets/tabbar_widget_rules.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include <exception>
#include <memory>

Q_LOGGING_CATEGORY(lcSessionTabs, "brisen.shell.tabs.session")

SessionTabPage::SessionTabPage(QString peerId, QUuid sessionId, QWidget* parent)
    : QWidget(parent), m_peerId(std::move(peerId)), m_sessionId(sessionId) {
  setObjectName(QStringLiteral("SessionTabPage"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(m_peerId, this);
  label->setObjectName(QStringLiteral("pageTitle"));
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
}

DesktopTabType SessionTabs::tabTypeOf(WindowType kind) {
  switch (kind) {
  case WindowType::FileTransfer: return DesktopTabType::fileTransfer;
  case WindowType::ViewCamera: return DesktopTabType::viewCamera;
  case WindowType::PortForward: return DesktopTabType::portForward;
  case WindowType::Terminal: return DesktopTabType::terminal;
  default: return DesktopTabType::remoteScreen;
  }
}

SessionTabs& SessionTabs::install(AppContext& app, WindowType kind) {
  DesktopTabFrame& frame = DesktopTabFrame::install(app, tabTypeOf(kind));
  auto tabs = std::make_shared<SessionTabs>(app, frame, kind);
  // The same object is stored twice, as its SessionWindowTabs base and as SessionTabs, so both
  // lookups share one set of tabs.
  app.container().put(std::static_pointer_cast<SessionWindowTabs>(tabs));
  return app.container().put(tabs);
}

SessionTabs::SessionTabs(AppContext& app, DesktopTabFrame& frame, WindowType kind)
    : m_frame(frame), m_kind(kind) {
  // Several tabs are confirmed before they all close, while the user keeps the option on. A yes
  // clears the tabs, so the window's close that follows hides it without asking again.
  frame.onWindowCloseButton = [context = QPointer<AppContext>(&app), tabs = frame.sharedController()] {
    return closeAfterConfirming(context, tabs);
  };
}

// The arguments are taken by value because the coroutine can be suspended in the dialog after its
// caller has returned. The shared pointer keeps the controller alive meanwhile. A no returns false
// with the tabs untouched.
QCoro::Task<bool> SessionTabs::closeAfterConfirming(QPointer<AppContext> context, std::shared_ptr<DesktopTabController> tabs) {
  // With the app context gone there is nothing to ask with, so the close is allowed.
  if (!context) co_return true;
  const bool confirm = closingTabsAsksFirst(*context);
  if (tabbar::shouldConfirmClose(tabs->length(), confirm) && !co_await closeConfirmDialog(*context)) co_return false;
  tabs->clear();
  co_return true;
}

SessionTabs::~SessionTabs() = default;

DesktopTabController& SessionTabs::controller() const { return m_frame.controller(); }

bool SessionTabs::add(const SessionLaunch& launch) {
  const QString key = launch.id;
  TabInfo tab;
  tab.key = key;
  tab.label = key;
  tab.closable = true;
  // Must be read before the controller's add() below, after which the key would be present in
  // either case.
  const bool added = !contains(key);
  if (added) {
    // A launch without a session id gets a fresh random one, so each page has an id.
    auto* page = new SessionTabPage(launch.id, launch.sessionId.value_or(QUuid::createUuid()));
    m_frame.keepPage(page);
    tab.page = page;
  }
  controller().add(std::move(tab)); // an existing key is only selected
  return added;
}

std::vector<const SessionTabPage*> SessionTabs::pages() const {
  std::vector<const SessionTabPage*> pages;
  // Follows the order of the tabs; a tab whose page is gone or of another type is left out, so the
  // result can be shorter than the tab list.
  for (const TabInfo& tab : controller().state().value().tabs)
    if (const auto* page = qobject_cast<const SessionTabPage*>(tab.page.data())) pages.push_back(page);
  return pages;
}

const SessionTabPage* SessionTabs::selectedPage() const {
  const DesktopTabState& state = controller().state().value();
  // The index is checked at both ends: -1 gives null, and so does 0 while there are no tabs.
  if (state.selected < 0 || state.selected >= int(state.tabs.size())) return nullptr;
  return qobject_cast<const SessionTabPage*>(state.tabs[size_t(state.selected)].page.data());
}

SessionTabsPage::SessionTabsPage(AppContext& app, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SessionTabsPage"));
  DesktopTabFrame* frame = DesktopTabFrame::of(app);
  if (!frame) frame = &SessionTabs::install(app, app.currentWindowType().value_or(WindowType::RemoteDesktop)).frame();
  DesktopTabOptions options;
  options.tail = makeAddButton(app);
  m_tab = new DesktopTab(app, *frame, std::move(options), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_tab);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
}

#include "moc_session_tabs_page.cpp"
