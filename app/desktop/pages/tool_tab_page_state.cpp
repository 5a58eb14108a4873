#include "desktop/pages/tool_tab_page_state.h"

#include "common/launch_arguments.h"
#include "common/window_titles.h"
#include "context/app_context.h"
#include "desktop/pages/file_manager_tab_page.h"
#include "desktop/pages/port_forward_tab_page.h"
#include "desktop/pages/remote_tab_page.h"
#include "desktop/pages/session_window_calls.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "desktop/widgets/tabbar_widget_icons.h"
#include "foundation/coroutine_with.h"
#include "foundation/uri_links.h"
#include "generated_bridge/detached_task.h"
#include "models/connect.h"
#include "plugins/casement/casement.h"
#include "plugins/casement/window_controller.h"

#include <qcoro/qcorosignal.h>

#include <QLoggingCategory>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

Q_LOGGING_CATEGORY(lcToolTabs, "brisen.session.tooltabs")

using uiengine::MethodCall;
using uiengine::Value;

ToolTabPageState::ToolTabPageState(AppContext& app, WindowType kind, DesktopTabType tabType)
    : m_app(app), m_kind(kind), m_frame(DesktopTabFrame::install(app, tabType)), m_controller(m_frame.sharedController()) {
  DesktopTabController& tabs = controller();
  tabs.onSelected = [this](const QString& key) { onSelected(key); };
  tabs.onRemoved = [this](int, const QString& key) { onRemoveId(key); };
  // A tab that goes takes its page's session with it.
  tabs.state().subscribe(this, [this](const DesktopTabState&) { disposeGonePages(); });
  m_frame.onWindowCloseButton = coroutineWith([](auto self) -> QCoro::Task<bool> {
    if (!self) co_return true;
    co_return co_await self->handleWindowCloseButton();
  }, QPointer<ToolTabPageState>(this));
}

ToolTabPageState::~ToolTabPageState() {
  // The controller may outlive this state in the window's container.
  m_controller->onSelected = nullptr;
  m_controller->onRemoved = nullptr;
}

ToolTabPageState& ToolTabPageState::install(AppContext& app) {
  std::shared_ptr<ToolTabPageState> state;
  if (app.currentWindowType() == WindowType::PortForward) state = std::make_shared<PortForwardTabPageState>(app);
  else state = std::make_shared<FileManagerTabPageState>(app);
  app.container().put(std::static_pointer_cast<SessionWindowTabs>(state));
  return app.container().put(state);
}

ToolTabPageState* ToolTabPageState::of(AppContext& app) {
  if (!app.container().isRegistered<ToolTabPageState>()) return nullptr;
  return &app.container().find<ToolTabPageState>();
}

int ToolTabPageState::windowId() const { return m_app.currentWindowId().value_or(-1); }

DesktopTabController& ToolTabPageState::controller() const { return *m_controller; }

FFI* ToolTabPageState::sessionOf(const QString& key) const {
  QObject* p = page(key);
  return p ? sessionOfPage(p) : nullptr;
}

void ToolTabPageState::start() {
  if (m_started) return;
  m_started = true;
  try {
    addTab(readSessionLaunch(m_app.plan().launchParams(), m_kind));
  } catch (const LaunchArgumentsError& e) {
    qCDebug(lcToolTabs).noquote() << "the launch arguments open no tab:" << e.what();
  }
  emit ready();
}

void ToolTabPageState::addTab(const SessionLaunch& launch) {
  TabInfo tab;
  tab.key = launch.id;
  tab.label = launch.id;
  tab.selectedIcon = tabIconFromAsset(tabAsset(true));
  tab.unselectedIcon = tabIconFromAsset(tabAsset(false));
  tab.closable = true;
  tab.onClose = closeCallback(launch.id);
  // A peer that has its tab keeps it and its session: the tab is only selected.
  if (!contains(launch.id)) {
    QWidget* page = makePage(launch);
    m_frame.keepPage(page); // the frame deletes it once its tab has gone
    m_pages.emplace_back(page);
    tab.page = page;
  }
  controller().add(std::move(tab));
}

void ToolTabPageState::onSelected(const QString& key) {
  if (windowId() >= 0)
    startDetached(Casement::forEngine(m_app.engine()).controller(windowId()).setTitle(getWindowNameWithId(m_app, key)),
                  lcToolTabs(), "setting the window's title");
}

void ToolTabPageState::disposeGonePages() {
  const DesktopTabState& state = controller().state().value();
  std::vector<QPointer<QObject>> gone;
  std::erase_if(m_pages, [&](const QPointer<QObject>& p) {
    if (!p) return true;
    const bool kept = std::any_of(state.tabs.begin(), state.tabs.end(), [&](const TabInfo& t) { return t.page == p; });
    if (!kept) gone.push_back(p);
    return !kept;
  });
  for (const QPointer<QObject>& p : gone)
    if (p) disposePage(p);
}

void ToolTabPageState::onRemoveId(const QString&) {
  if (controller().length() > 0) return;
  // A session window's close hides it for reuse: the window's own close flow.
  startDetached(m_frame.closeWindow(), lcToolTabs(), "closing the emptied window");
}

Value ToolTabPageState::newSession(const QString& launchJson) {
  // Read (and refused) before anything changes: a call that fails adds no tab.
  const SessionLaunch launch = readSessionLaunch(launchJson, m_kind);
  startDetached(windowOnTop(m_app, windowId()), lcToolTabs(), "bringing the window to the front");
  if (contains(launch.id) && !addForExisting(launch.id)) return Value();
  addTab(launch);
  return Value();
}

QCoro::Task<Value> ToolTabPageState::handleCall(MethodCall call, int fromWindowId) {
  QPointer<ToolTabPageState> self(this);
  // Secrets of a launch ("password", "connToken") never reach the log: they show as "***".
  QString line = QStringLiteral("%1 call %2 with args %3 from window %4")
                     .arg(logPrefix(), call.method, loggableCallArgument(call.arguments))
                     .arg(fromWindowId);
  if (m_kind == WindowType::FileTransfer) line += QStringLiteral(" to %1").arg(windowId());
  qCDebug(lcToolTabs).noquote() << line;
  // A call that comes before the window's core is up waits for the window's first tab.
  if (!m_started) co_await qCoro(this, &ToolTabPageState::ready);
  if (!self) throw std::runtime_error("the window has ended");
  const QString& method = call.method;
  if (method == openerMethod()) co_return newSession(textArgument(call));
  if (method == QLatin1String("onDestroy")) {
    controller().clear();
    co_return Value();
  }
  if (method == QLatin1String("rebuild")) {
    reloadCurrentWindow(m_app);
    co_return Value();
  }
  // Anything else ("active_session" too): nothing.
  co_return Value();
}

// ---- ToolTabPage

ToolTabPage::ToolTabPage(AppContext& app, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ToolTabPage"));
  ToolTabPageState* state = ToolTabPageState::of(app);
  if (!state) state = &ToolTabPageState::install(app);
  DesktopTabOptions options;
  options.tail = makeAddButton(app);
  options.selectedBorderColor = QColor::fromRgba(0xFF0071FF);
  // The strip's standard label: the peer's alias, else its id, and its host name.
  auto labels = std::make_shared<std::map<QString, std::shared_ptr<Rx<QString>>>>();
  options.labelGetter = [&app, labels](const QString& label) -> Rx<QString>* {
    auto it = labels->find(label);
    if (it == labels->end()) it = labels->emplace(label, tablabelGetter(app, label)).first;
    return it->second.get();
  };
  auto* tab = new DesktopTab(app, state->frame(), std::move(options));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The port-forward window's resize bands follow the edge size; the file-transfer window's keep
  // the size they were built with.
  layout->addWidget(sessionWindowFrame(app, tab, state->kind() == WindowType::PortForward));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
}

#include "moc_tool_tab_page_state.cpp"
