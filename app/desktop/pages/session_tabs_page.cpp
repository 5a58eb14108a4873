#include "desktop/pages/session_tabs_page.h"

#include "common/detached_task.h"
#include "common/options.h"
#include "common/shared_state.h"
#include "common/widgets/overlay.h"
#include "desktop/pages/remote_session_view.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "desktop/widgets/tabbar_widget_rules.h"
#include "main/app_context.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/session_texture_model.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <memory>

Q_LOGGING_CATEGORY(lcSessionTabs, "brisen.shell.tabs.session")

SessionTabPage::SessionTabPage(QString peerId, QUuid sessionId, std::optional<int> display, bool camera, QWidget* parent)
    : QWidget(parent), m_peerId(std::move(peerId)), m_sessionId(sessionId), m_display(display), m_camera(camera) {
  setObjectName(QStringLiteral("SessionTabPage"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(m_peerId, this);
  label->setObjectName(QStringLiteral("pageTitle"));
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
}

FFI* SessionTabPage::ffi() const { return m_ffi.data(); }

void SessionTabPage::showSession(AppContext& app, FFI& ffi) {
  m_ffi = &ffi;
  if (auto* title = findChild<QLabel*>(QStringLiteral("pageTitle"))) title->hide();
  auto* column = qobject_cast<QVBoxLayout*>(layout());
  column->setContentsMargins(0, 0, 0, 0);
  m_view = new RemoteSessionView(ffi);
  m_overlayState = std::make_shared<BlockableOverlayState>(app);
  auto* overlay = new BlockableOverlay(m_view, m_overlayState, this);
  overlay->setObjectName(QStringLiteral("sessionOverlay"));
  // The session's dialogs and its chat window go into this page's overlay from now on.
  m_overlayState->applyFfi(ffi, m_overlayState);
  column->addWidget(overlay, 1);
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
  return app.container().put(std::make_shared<SessionTabs>(app, frame, kind));
}

SessionTabs::SessionTabs(AppContext& app, DesktopTabFrame& frame, WindowType kind)
    : m_app(app), m_frame(frame), m_kind(kind), m_life(std::make_unique<QObject>()) {
  // A tab that goes takes its session with it.
  controller().state().subscribe(m_life.get(), [this](const DesktopTabState&) { disposeGoneSessions(); });
  // Several tabs are confirmed before they all close, while the user keeps the option on.
  frame.onWindowCloseButton = [context = QPointer<AppContext>(&app), &frame]() -> QCoro::Task<bool> {
    if (!context) co_return true;
    bool confirm = true;
    try {
      confirm = context->platformFFI().hasBridge() &&
                mainGetLocalBoolOptionSync(*context, QStringLiteral("enable-confirm-closing-tabs"));
    } catch (const std::exception& e) {
      qCDebug(lcSessionTabs) << "enable-confirm-closing-tabs unknown:" << e.what();
    }
    if (!tabbar::shouldConfirmClose(frame.controller().length(), confirm)) co_return true;
    co_return co_await closeConfirmDialog(*context);
  };
}

SessionTabs::~SessionTabs() = default;

DesktopTabController& SessionTabs::controller() const { return m_frame.controller(); }

FFI* SessionTabs::sessionOf(const QString& key) const {
  auto it = m_sessions.find(key);
  return it == m_sessions.end() ? nullptr : it->second.ffi.get();
}

void SessionTabs::keepCoreSessionOnClose(const QString& key) {
  if (auto it = m_sessions.find(key); it != m_sessions.end()) it->second.closeSession = false;
}

void SessionTabs::openSession(const QString& key, const SessionLaunch& launch, SessionTabPage& page) {
  auto ffi = std::make_shared<FFI>(m_app, page.sessionId());
  ffi->setTextureModel(SessionTextureModel::forSession(*ffi));
  DependencyContainer& container = m_app.container();
  container.put(ffi, launch.id); // the session's other parts find it under its peer id
  initSharedStates(container, launch.id);
  m_sessions[key] = OpenSession{ffi, true};
  page.showSession(m_app, *ffi);
  // The session starts once the window has opened its core: the first tab comes with the window.
  std::weak_ptr<SessionTabs> self = weak_from_this();
  auto start = [self, key, launch] {
    if (auto tabs = self.lock()) tabs->startSession(key, launch);
  };
  if (container.isRegistered<FFI>()) QTimer::singleShot(0, m_life.get(), start);
  else QObject::connect(&m_app, &AppContext::startRoutineFinished, m_life.get(), start, Qt::SingleShotConnection);
}

void SessionTabs::startSession(const QString& key, SessionLaunch launch) {
  auto it = m_sessions.find(key);
  if (it == m_sessions.end()) return; // the tab went before the window was ready
  FFI& ffi = *it->second.ffi;
  if (!m_app.platformFFI().hasBridge()) {
    qCWarning(lcSessionTabs).noquote() << "no core: the session with" << launch.id << "is not started";
    return;
  }
  SessionStartOptions o;
  o.id = launch.id;
  o.forceRelay = launch.forceRelay.value_or(false);
  o.isSharedPassword = launch.isSharedPassword.value_or(false);
  o.loginMethod = launch.loginMethod;
  o.password = launch.password.value_or(QString());
  o.switchUuid = launch.switchUuid;
  o.tabWindowId = launch.tabWindowId;
  o.display = launch.display;
  o.displays = launch.displays;
  o.isViewCamera = m_kind == WindowType::ViewCamera;
  o.connToken = launch.connToken;
  try {
    ffi.start(o);
    ffi.ffiModel().updateEventListener(ffi.sessionId, launch.id);
  } catch (const std::exception& e) {
    qCWarning(lcSessionTabs).noquote() << "starting the session with" << launch.id << "failed:" << e.what();
  }
}

void SessionTabs::disposeGoneSessions() {
  const QStringList present = keys();
  std::vector<QString> gone;
  for (const auto& [key, session] : m_sessions)
    if (!present.contains(key)) gone.push_back(key);
  DependencyContainer& container = m_app.container();
  for (const QString& key : gone) {
    OpenSession session = std::move(m_sessions[key]);
    m_sessions.erase(key);
    if (container.isRegistered<FFI>(key) && &container.find<FFI>(key) == session.ffi.get()) container.remove<FFI>(key);
    removeSharedStates(container, key);
    m_closing[session.ffi.get()] = session.ffi;
    startDetached(closeGoneSession(weak_from_this(), QPointer<FFI>(session.ffi.get()), session.closeSession),
                  lcSessionTabs(), "closing a session");
  }
}

QCoro::Task<void> SessionTabs::closeGoneSession(std::weak_ptr<SessionTabs> tabs, QPointer<FFI> ffi, bool closeSession) {
  const FFI* key = ffi.data();
  // Textures first: the core stops drawing into them before the session's models are cleared.
  if (ffi)
    if (auto* textures = dynamic_cast<SessionTextureModel*>(&ffi->textureModel()))
      co_await textures->model().onRemotePageDispose(closeSession);
  if (ffi) co_await ffi->close(closeSession);
  if (auto owner = tabs.lock()) owner->m_closing.erase(key);
}

QString SessionTabs::keyOf(const SessionLaunch& launch) {
  if (m_kind != WindowType::Terminal) return launch.id;
  int terminalId = 0;
  if (launch.terminalId) {
    terminalId = *launch.terminalId;
    noteTerminalId(terminalId);
  } else {
    terminalId = nextTerminalId();
  }
  return launch.id + QLatin1Char('_') + QString::number(terminalId);
}

bool SessionTabs::add(const SessionLaunch& launch) {
  const QString key = keyOf(launch);
  TabInfo tab;
  tab.key = key;
  tab.label = key;
  tab.closable = true;
  const bool added = !contains(key);
  if (added) {
    const bool camera = m_kind == WindowType::ViewCamera;
    auto* page = new SessionTabPage(launch.id, launch.sessionId.value_or(QUuid::createUuid()), launch.display, camera);
    m_frame.keepPage(page);
    tab.page = page;
    if (m_kind == WindowType::RemoteDesktop || m_kind == WindowType::ViewCamera) openSession(key, launch, *page);
  }
  controller().add(std::move(tab)); // an existing key is only selected
  return added;
}

QStringList SessionTabs::keys() const {
  QStringList keys;
  for (const TabInfo& tab : controller().state().value().tabs) keys << tab.key;
  return keys;
}

std::vector<const SessionTabPage*> SessionTabs::pages() const {
  std::vector<const SessionTabPage*> pages;
  for (const TabInfo& tab : controller().state().value().tabs)
    if (const auto* page = qobject_cast<const SessionTabPage*>(tab.page.data())) pages.push_back(page);
  return pages;
}

const SessionTabPage* SessionTabs::selectedPage() const {
  const DesktopTabState& state = controller().state().value();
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
