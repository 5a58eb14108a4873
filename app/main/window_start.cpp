#include "main/window_start.h"
#include "main/key_listener.h"

#include "foundation/coroutine_with.h"
#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "common/software_update.h"
#include "common/theme.h"
#include "widgets/dialog_registration.h"
#include "widgets/overlay.h"
#include "common/window_position.h"
#include "common/window_titles.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/main_window_calls.h"
#include "desktop/pages/file_manager_tab_page.h"
#include "desktop/pages/port_forward_tab_page.h"
#include "desktop/pages/remote_tab_page.h"
#include "desktop/pages/terminal_tab_page.h"
#include "desktop/pages/session_window_calls.h"
#include "desktop/pages/tool_tab_page_state.h"
#include "desktop/pages/view_camera_tab_page.h"
#include "desktop/pages/server_page.h"
#include "desktop/pages/install_page.h"
#include "desktop/widgets/refresh_wrapper.h"
#include "desktop/widgets/windows_cm_window_position.h"
#include "foundation/supported_locales.h"
#include "models/connect.h"
#include "models/cursor_model.h"
#include "models/deep_links.h"
#include "models/ffi.h"
#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/user_model.h"
#include "models/chat_model.h"
#include "models/server_model.h"
#include "models/ffi_model.h"
#include "models/peer_tab_model.h"
#include "context/platform_ffi.h"
#include "models/window_keys.h"
#include "plugins/casement/casement.h"
#include "utils/multi_window_manager.h"

#include <nlohmann/json.hpp>
#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QTimer>
#include <QWidget>

Q_LOGGING_CATEGORY(lcApp, "brisen.shell.app")

namespace {

QString defaultCoreLibraryPath() {
  // An absolute path in the program's folder, never a bare name the loader searches for.
  return QCoreApplication::applicationDirPath() + QStringLiteral("/libtavrisol.so");
}

PlatformFFI::Options platformOptions(const AppContext::Options& options, const LaunchPlan& plan) {
  PlatformFFI::Options o;
  o.coreLibraryPath = options.coreLibraryPath.isEmpty() ? defaultCoreLibraryPath() : options.coreLibraryPath;
  o.documentsDir = options.documentsDir;
  o.deviceName = options.deviceName;
  o.windowId = plan.windowId.value_or(-1);
  o.isConnectionManager = plan.kind == LaunchPlan::Kind::ConnectionManager;
  return o;
}

// The window's hooks into its platform object and its frame.
void connectWindowState(AppContext& app) {
  PlatformFFI& platform = app.platformFFI();
  app.buildFlags() = BuildFlags([&platform] {
    try {
      return platform.hasBridge() && platform.ffiBind().isCustomClient();
    } catch (const std::exception& e) {
      qCDebug(lcApp) << "isCustomClient failed:" << e.what();
      return false;
    }
  });
  StateGlobal& state = app.stateGlobal();
  state.readInputSource = [&platform]() -> QString {
    try {
      return platform.ffiBind().mainGetInputSource();
    } catch (const std::exception& e) {
      qCDebug(lcApp) << "mainGetInputSource failed:" << e.what();
      return {};
    }
  };
  state.writeInputSource = coroutineWith([](PlatformFFI& platform, QUuid sessionId, QString value) -> QCoro::Task<void> {
    co_await platform.ffiBind().mainSetInputSource(sessionId, value);
  }, std::ref(platform));
  // Session windows are driven through the multi-window plugin, the main window (-1) through its
  // window manager; the answer is not waited for.
  state.requestWindowFullscreen = [&app](int windowId, bool fullscreen) {
    if (windowId >= 0)
      startDetached(Casement::forEngine(app.engine()).controller(windowId).setFullscreen(fullscreen), lcApp(),
                    "switching full screen");
    else startDetached(app.windowManager().setFullScreen(fullscreen), lcApp(), "switching full screen");
  };
}

} // namespace

std::unique_ptr<AppContext> makeWindowContext(uiengine::Engine& engine, QStringList arguments,
                                              AppContext::Options options, WindowStartOptions start) {
  auto app = std::make_unique<AppContext>(engine, std::move(arguments));
  AppContext& context = *app;
  context.setPlatformFFI(std::make_shared<PlatformFFI>(engine, platformOptions(options, context.plan())));
  connectWindowState(context);
  context.setTavriSolWinManager(std::make_shared<TavriSolMultiWindowManager>(context));
  context.setWindowKeys(
      std::make_shared<WindowKeys>([&context]() -> TavrisolImpl& { return context.platformFFI().ffiBind(); }));
  context.setCursorWindowStateMaker([] { return std::make_shared<CursorWindowState>(); });
  context.setUrlOpener(std::move(options.openUrl));
  context.setDelayClocks(std::move(options.frameSaveClock), std::move(options.updateCheckClock));
  if (options.httpPollInterval) context.setHttpPollInterval(*options.httpPollInterval);
  context.setGlobalFFILookup([&context]() -> FFI& { return context.container().find<FFI>(); });
  auto* starter = new WindowStart(context, std::move(start)); // the context's child
  context.setPageRebuilder([starter] { return starter->rebuildPage(); });
  // Before any session object is made: each takes its copy of the dialogs when it is made.
  registerSessionDialogs(context);
  return app;
}

WindowStart::WindowStart(AppContext& app, WindowStartOptions options)
    : QObject(&app), m_app(app), m_options(std::move(options)) {}

WindowStart& WindowStart::of(AppContext& app) {
  auto* start = app.findChild<WindowStart*>(QString(), Qt::FindDirectChildrenOnly);
  if (!start) throw std::logic_error("WindowStart: the context was not made by makeWindowContext");
  return *start;
}

void WindowStart::start() {
  qCDebug(lcApp).noquote() << "launch args:" << maskedLaunchArguments(m_app.bootArgs());
  // Each routine goes on by itself; the entry does not wait for it.
  switch (m_app.plan().kind) {
  case LaunchPlan::Kind::Invalid:
    qCWarning(lcApp).noquote() << "bad launch arguments:" << m_app.plan().error;
    // Nothing can run in this window: close it rather than leave an empty frame behind.
    if (auto* view = m_app.engine().view()) QTimer::singleShot(0, view->window(), &QWidget::close);
    return;
  case LaunchPlan::Kind::EmptySessionWindow:
    showSessionTitleBar(false);
    qCDebug(lcApp) << "session window of an unknown kind: nothing to show";
    return;
  case LaunchPlan::Kind::SessionWindow:
    showSessionTitleBar(false);
    startDetached(runMultiWindow(), lcApp(), "the session window's start");
    break;
  case LaunchPlan::Kind::ConnectionManager:
    qCDebug(lcApp) << "--cm started";
    startDetached(runConnectionManagerScreen(), lcApp(), "the connection manager's start");
    break;
  case LaunchPlan::Kind::Install: startDetached(runInstallPage(), lcApp(), "the install window's start"); break;
  case LaunchPlan::Kind::Main: startDetached(startMainWindow(), lcApp(), "the main window's start"); break;
  }
}

namespace {

// The window's frame is the platform's; without it the window still runs, only unshown.
void logWindowFailure(const char* step, const std::exception& e) {
  qCWarning(lcApp).noquote() << "window management failed (" << step << "):" << e.what();
}

constexpr QSize kCmWindowSize(300, 490);

// The link or connection switches the program was started with.
QCoro::Task<UriLinkOutcome> startUpLink(AppContext& app) {
  UriLinkOutcome outcome = co_await initUniLinksOutcome(app);
  qCDebug(lcApp) << "handled by uni links:" << (outcome != UriLinkOutcome::notHandled);
  if (outcome == UriLinkOutcome::notHandled) outcome = handleUriLinkOutcome(app, {.cmdArgs = app.bootArgs()});
  co_return outcome;
}

// How each window comes up once it is ready to show.
QCoro::Task<void> showFocused(WindowManager& windowManager) {
  co_await windowManager.show();
  co_await windowManager.focus();
  co_await windowManager.setOpacity(1.0);
}

} // namespace

WindowOptions getHiddenTitleBarWindowOptions(AppContext& app, bool /*isMainWindow*/, std::optional<QSize> size,
                                             bool center, std::optional<bool> alwaysOnTop) {
  WindowOptions options;
  options.size = size;
  options.center = center;
  options.alwaysOnTop = alwaysOnTop;
  options.backgroundTransparent = true;
  options.skipTaskbar = false;
  options.titleBarHidden = !(app.platformFFI().hasBridge() && kUseCompatibleUiMode(app));
  return options;
}

QCoro::Task<void> WindowStart::startMainWindow() {
  try {
    co_await m_app.windowManager().ensureInitialized();
    // A close request reaches the app, which decides what closing means.
    co_await m_app.windowManager().setPreventClose(true); // the window's tab frame hears the request
  } catch (const std::exception& e) {
    logWindowFailure("prevent close", e);
  }
  startDetached(runMainApp(), lcApp(), "the main window's start"); // goes on by itself
}

void WindowStart::initInputSource() {
  if (!m_app.platformFFI().hasBridge()) return;
  try {
    m_app.platformFFI().ffiBind().mainInitInputSource();
  } catch (const std::exception& e) {
    qCDebug(lcApp) << "mainInitInputSource failed:" << e.what();
  }
  // The core may have chosen another source than the one the window read before.
  m_app.stateGlobal().getInputSource(true);
}

void WindowStart::showSessionTitleBar(bool show) {
  // Hidden, the tab strip's own controls are the window's only ones and its top edge resizes it.
  startDetached(Casement::forEngine(m_app.engine()).controller(*m_app.plan().windowId).showTitleBar(show), lcApp(),
                show ? "showing the title bar" : "hiding the title bar");
}

void WindowStart::finishStart() {
  // One line per window, so a started program shows which window it became and how it was shown.
  QString shown = QStringLiteral("no view");
  if (auto* view = m_app.engine().view()) {
    const QWidget* window = view->window();
    shown = QStringLiteral("title \"%1\" | %2x%3 %4")
                .arg(maskedLinkOrId(window->windowTitle())) // a peer id in it may carry its key
                .arg(window->width())
                .arg(window->height())
                .arg(window->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
  }
  const QString kind = m_app.plan().desktopType ? toString(*m_app.plan().desktopType) : QStringLiteral("no desktop type");
  qCInfo(lcApp).noquote() << "window ready:" << kind << "| events" << m_app.platformFFI().globalStreamName() << "|"
                          << shown;
  m_app.setStarted();
}

QCoro::Task<void> WindowStart::initEnv(QString appType) {
  try {
    co_await m_app.platformFFI().init(appType);
  } catch (const std::exception& e) {
    // Without its core the window cannot do anything useful; it still shows what it can.
    qCWarning(lcApp).noquote() << "initialize failed:" << e.what();
  }
  initGlobalFFI();
  MyTheme::startWindowTheme(m_app); // before the window's first page shows
  if (m_app.plan().desktopType != DesktopType::main) registerEventHandlers();
}

void WindowStart::initGlobalFFI() {
  qCDebug(lcApp) << "_globalFFI init";
  auto ffi = std::make_shared<FFI>(m_app);
  ffi->makeAppWideModels();
  // The chat reaches the connection manager's window through these.
  ChatWindowCalls& chatCalls = ffi->chatModel().windowCalls;
  chatCalls.showCmWindow = [this] { return showCmWindow(); };
  chatCalls.showWindow = [this] { return m_app.windowManager().show(); };
  chatCalls.setCmWindowBounds = [this](QSize size) { return setWindowsCmWindowBounds(m_app, size); };
  ServerModel& server = ffi->serverModel();
  if (m_app.currentDesktopType() == DesktopType::cm) {
    // The server model shows, hides and closes this window as its clients come and go.
    AppContext& app = m_app;
    server.cmWindow.show = [this] { return showCmWindow(); };
    server.cmWindow.hide = [this] { return hideCmWindow(); };
    server.cmWindow.close = [&app] { return app.windowManager().close(); };
    server.cmWindow.toFront = [&app] { return windowOnTop(app, std::nullopt); };
    server.cmWindow.minimise = [&app] { return app.windowManager().minimize(); };
  }
  // Only the main window's and the connection manager's own session objects poll: no screen of a
  // session or install window reads the model, and each poll renews the temporary password on a
  // change of its length.
  if (m_app.currentDesktopType() == DesktopType::main || m_app.currentDesktopType() == DesktopType::cm)
    server.startPolling();
  m_app.container().put(ffi);
  qCDebug(lcApp) << "_globalFFI init end";
}

void WindowStart::registerEventHandlers() {
  m_app.platformFFI().registerEventHandler(QStringLiteral("theme"), QStringLiteral("theme"),
                                           coroutineWith([](AppContext& app, const Json& event) -> QCoro::Task<void> {
    auto it = event.find("dark");
    if (it == event.end()) co_return;
    const std::string dark = it->is_string() ? it->get<std::string>() : std::string();
    co_await MyTheme::changeDarkMode(app, dark == "light"  ? ThemeMode::light
                                          : dark == "dark" ? ThemeMode::dark
                                                           : ThemeMode::system);
  }, std::ref(m_app)));
  // Every text of the window is translated again by building its page anew; the other windows
  // are asked to do the same.
  m_app.platformFFI().registerEventHandler(QStringLiteral("language"), QStringLiteral("language"), coroutineWith([](AppContext& app, const Json&) -> QCoro::Task<void> {
    co_await reloadAllWindows(app);
  }, std::ref(m_app)));
}

void WindowStart::showPage(QWidget* page, const QString& title) {
  auto* view = m_app.engine().view();
  if (!view) {
    delete page; // a headless engine has nowhere to show it
    return;
  }
  // The title is the app's, not the window's: the native title stays the runner's until the
  // window's own title is set through its window manager.
  page->setWindowTitle(title);
  // Arabic, Hebrew and Persian lay the window out right to left. Set on this window, not on the
  // application: every window of the process decides for itself, as it does everything else.
  view->window()->setLayoutDirection(isRightToLeft(resolveSupportedLocale(QLocale())) ? Qt::RightToLeft
                                                                                       : Qt::LeftToRight);
  view->setContent(page);
}

void WindowStart::showPage(std::function<QWidget*()> makePage, const QString& title) {
  auto* wrapper = new RefreshWrapperState(m_app, std::move(makePage));
  m_pageRoot = wrapper;
  showPage(wrapper, title);
}

bool WindowStart::rebuildPage() {
  if (!m_pageRoot || !m_app.engine().view()) return false;
  m_pageRoot->rebuild();
  return true;
}

QCoro::Task<void> WindowStart::runMainApp() {
  co_await initEnv(QStringLiteral("main"));
  // Once initEnv has made the app-wide session object the calls read; no session window, the only
  // callers, exists before this window has started.
  installMainWindowCalls(m_app, m_app.globalFFI().userModel());
  checkUpdate(m_app);
  bool alwaysOnTop = false;
  bool incomingOnly = false;
  if (m_app.platformFFI().hasBridge()) {
    try {
      co_await m_app.platformFFI().ffiBind().mainCheckConnectStatus();
      alwaysOnTop = m_app.platformFFI().ffiBind().mainGetBuildinOption(QStringLiteral("main-window-always-on-top")) ==
                    QLatin1String("Y");
      incomingOnly = m_app.platformFFI().ffiBind().isIncomingOnly();
    } catch (const std::exception& e) {
      qCDebug(lcApp) << "main window settings from the core failed:" << e.what();
    }
  }
  // Not awaited: the window comes up while the core starts its service. Starting it also makes the
  // app-wide session object the taker of the global events that no handler is registered for.
  startDetached(m_app.globalFFI().serverModel().startService(), lcApp(), "starting the service");
  // The address book's and groups' caches first, so that their tabs have something before the
  // server answers; the refresh then pulls them. Both reads start at once: neither waits for the other.
  QCoro::Task<void> abCache = m_app.globalFFI().abModel().loadCache();
  QCoro::Task<void> groupCache = m_app.globalFFI().groupModel().loadCache();
  co_await std::move(abCache);
  co_await std::move(groupCache);
  startDetached(m_app.globalFFI().userModel().refreshCurrentUser(), lcApp(), "refreshing the current user");
  // The tabs and the window's frame outlive any one page.
  installDesktopTabPage(m_app, m_app.globalFFI(), m_options.settingPage);
  showPage([this] { return new DesktopTabPage(m_app, m_app.globalFFI(), m_options.settingPage); }, getWindowName(m_app));
  if (auto* view = m_app.engine().view()) {
    // Around every page the window shows; it lives as long as the window.
    AppContext& app = m_app;
    new KeyListener(*view->window(), [&app](bool down) { app.globalFFI().peerTabModel().setShiftDown(down); }, this);
  }
  // Links handed over while the program runs; kept for the window's life under the home page's tag.
  m_app.container().put(std::shared_ptr<UniLinksSubscription>(listenUniLinks(m_app)), QStringLiteral("uni-links"));
  try {
    co_await m_app.windowManager().waitUntilReadyToShow(getHiddenTitleBarWindowOptions(m_app, true, std::nullopt, false, alwaysOnTop));
    co_await restoreOwnWindowPosition(WindowType::Main);
  } catch (const std::exception& e) {
    logWindowFailure("show the main window", e);
  }
  const UriLinkOutcome linked = co_await startUpLink(m_app);
  try {
    // A linked session's window is the one to see; a bare link brought this one to the front.
    if (linked == UriLinkOutcome::sessionScheduled) co_await m_app.windowManager().hide();
    if (linked == UriLinkOutcome::notHandled) co_await showFocused(m_app.windowManager());
    else co_await m_app.windowManager().setOpacity(1.0);
    co_await m_app.windowManager().setTitle(getWindowName(m_app));
    co_await m_app.windowManager().setResizable(!incomingOnly);
  } catch (const std::exception& e) {
    logWindowFailure("show the main window", e);
  }
  // Shown: window 0 is active from here on, so the set of shown windows only becomes empty once
  // the user has closed the main window and every session window; then all of them end. A main
  // window kept hidden for a linked session is not active: closing that session ends the process.
  if (linked == UriLinkOutcome::notHandled) co_await m_app.tavriSolWinManager().registerActiveWindow(0);
  m_app.tavriSolWinManager().addActiveWindowListener([this] { return onActiveWindowChanged(m_app); });
  finishStart();
}

QCoro::Task<void> WindowStart::runConnectionManagerScreen() {
  try {
    co_await m_app.windowManager().ensureInitialized();
  } catch (const std::exception& e) {
    logWindowFailure("initialise", e);
  }
  co_await initEnv(QStringLiteral("cm"));
  showPage([this]() -> QWidget* { return new DesktopServerPage(m_app, m_app.globalFFI()); }, QString());
  bool hide = false;
  if (m_app.platformFFI().hasBridge()) {
    try {
      hide = co_await m_app.platformFFI().ffiBind().cmGetConfig() == QLatin1String("true");
    } catch (const std::exception& e) {
      qCDebug(lcApp) << "cmGetConfig failed:" << e.what();
    }
  }
  m_app.globalFFI().serverModel().hideCm = hide;
  if (hide) co_await hideCmWindow(true);
  else co_await showCmWindow(true);
  try {
    co_await m_app.windowManager().setResizable(false);
  } catch (const std::exception& e) {
    logWindowFailure("resizable", e);
  }
  // Links that reach this process are the core's to handle.
  m_app.container().put(std::shared_ptr<UniLinksSubscription>(listenUniLinks(m_app, false)), QStringLiteral("uni-links"));
  finishStart();
}

QCoro::Task<void> WindowStart::restoreOwnWindowPosition(WindowType type, std::optional<int> windowId,
                                                      std::optional<int> display, std::optional<QString> peerId) {
  if (!m_app.platformFFI().hasBridge()) co_return; // the frames are stored in the core
  try {
    co_await restoreWindowPosition(m_app, type, windowId, display, std::move(peerId));
  } catch (const std::exception& e) {
    logWindowFailure("restore the window's frame", e);
  }
}

static void tellCoreToHideDock(PlatformFFI& ffi) {
  if (!ffi.hasBridge()) return;
  try {
    ffi.ffiBind().mainHideDock(); // its answer means nothing here
  } catch (const std::exception& e) {
    qCDebug(lcApp) << "mainHideDock failed:" << e.what();
  }
}

QCoro::Task<void> WindowStart::placeCmWindow() {
  co_await m_app.windowManager().setSize(kCmWindowSize);
  co_await m_app.windowManager().setAlignment(WindowAlignment::topRight);
}

QCoro::Task<void> WindowStart::showCmWindow(bool isStartup) {
  try {
    if (isStartup) {
      co_await m_app.windowManager().waitUntilReadyToShow(getHiddenTitleBarWindowOptions(m_app, false, kCmWindowSize, false, true));
      tellCoreToHideDock(m_app.platformFFI());
      co_await showFocused(m_app.windowManager());
      co_await placeCmWindow();
      m_cmWindowStartupDone = true;
    } else if (m_cmWindowStartupDone) {
      const double opacity = co_await m_app.windowManager().getOpacity();
      if (opacity != 1.0) {
        co_await m_app.windowManager().setOpacity(1.0);
        co_await m_app.windowManager().focus();
        co_await m_app.windowManager().minimize();
        co_await placeCmWindow();
        // To the front: restored, shown and focused.
        co_await m_app.windowManager().restore();
        co_await m_app.windowManager().show();
        co_await m_app.windowManager().focus();
      }
    }
  } catch (const std::exception& e) {
    logWindowFailure("show the connection manager", e);
    if (isStartup) m_cmWindowStartupDone = true; // later calls still get their chance
  }
}

QCoro::Task<void> WindowStart::hideCmWindow(bool isStartup) {
  try {
    if (isStartup) {
      co_await m_app.windowManager().setOpacity(0.0);
      co_await m_app.windowManager().waitUntilReadyToShow(getHiddenTitleBarWindowOptions(m_app, false, kCmWindowSize));
      tellCoreToHideDock(m_app.platformFFI());
      co_await m_app.windowManager().minimize();
      co_await m_app.windowManager().hide();
      m_cmWindowStartupDone = true;
    } else if (m_cmWindowStartupDone) {
      const double opacity = co_await m_app.windowManager().getOpacity();
      if (opacity != 0.0) {
        qCDebug(lcApp) << "the connection manager's window hides";
        co_await m_app.windowManager().setOpacity(0.0);
        tellCoreToHideDock(m_app.platformFFI());
        co_await m_app.windowManager().minimize();
        co_await m_app.windowManager().hide();
      }
    }
  } catch (const std::exception& e) {
    logWindowFailure("hide the connection manager", e);
    if (isStartup) m_cmWindowStartupDone = true;
  }
}

QCoro::Task<void> WindowStart::runInstallPage() {
  try {
    co_await m_app.windowManager().ensureInitialized();
  } catch (const std::exception& e) {
    logWindowFailure("initialise", e);
  }
  co_await initEnv(QStringLiteral("main"));
  showPage([this]() -> QWidget* { return new InstallPage(m_app, m_app.globalFFI(), m_options.installPage); }, QString());
  try {
    co_await m_app.windowManager().waitUntilReadyToShow(getHiddenTitleBarWindowOptions(m_app, false, QSize(800, 600), true));
    co_await showFocused(m_app.windowManager());
    co_await m_app.windowManager().center();
  } catch (const std::exception& e) {
    logWindowFailure("show the install window", e);
  }
  finishStart();
}

QCoro::Task<void> WindowStart::runMultiWindow() {
  startSessionWindowCalls(m_app); // the main window may call at once
  co_await initEnv(m_app.plan().appType);
  const QString title = getWindowName(m_app);
  // The floating boxes of remote and camera sessions reopen where they were left.
  if (m_app.plan().windowType == WindowType::RemoteDesktop || m_app.plan().windowType == WindowType::ViewCamera)
    draggablePositions(m_app).load(m_app);
  // Remote-desktop and camera windows: the launch's first tab, now that the core is up.
  if (auto* tabs = ConnectionTabPageState::of(m_app)) tabs->start();
  if (auto* tools = ToolTabPageState::of(m_app)) tools->start();
  if (auto* terminals = TerminalTabPageState::of(m_app)) terminals->start();
  showPage(
      [this]() -> QWidget* {
        if (m_app.plan().windowType == WindowType::RemoteDesktop) {
          initInputSource();
          return new ConnectionTabPage(m_app);
        }
        if (m_app.plan().windowType == WindowType::ViewCamera) {
          initInputSource();
          return new ViewCameraTabPage(m_app);
        }
        if (m_app.plan().windowType == WindowType::FileTransfer) return new FileManagerTabPage(m_app);
        if (m_app.plan().windowType == WindowType::PortForward) return new PortForwardTabPage(m_app);
        // The last of the five kinds a session window is started for (LaunchPlan).
        return new TerminalTabPage(m_app);
      },
      title);
  // Windows 7 draws no frame of the app's own: the system's title bar comes back there.
  if (m_app.platformFFI().hasBridge() && kUseCompatibleUiMode(m_app)) showSessionTitleBar(true);
  if (m_app.plan().windowType && m_app.plan().windowId) {
    const WindowType type = *m_app.plan().windowType;
    const bool hasPeerFrames = type == WindowType::RemoteDesktop || type == WindowType::ViewCamera;
    // A session opened onto a given screen rectangle is placed there by its tab page instead.
    if (!hasPeerFrames) {
      co_await restoreOwnWindowPosition(type, m_app.plan().windowId);
    } else if (const Json& params = m_app.plan().launchParams(); !params.contains("screen_rect")) {
      const auto id = params.find("id");
      const auto display = params.find("display");
      // Read before the co_await: GCC 12 evaluates both arms of a conditional inside its operand.
      std::optional<int> displayIndex;
      if (display != params.end() && display->is_number_integer()) displayIndex = display->get<int>();
      std::optional<QString> peerId;
      if (id != params.end() && id->is_string()) peerId = QString::fromStdString(id->get<std::string>());
      co_await restoreOwnWindowPosition(type, m_app.plan().windowId, displayIndex, peerId);
    }
  }
  if (auto* view = m_app.engine().view()) view->window()->show();
  finishStart();
}

#include "moc_window_start.cpp"
