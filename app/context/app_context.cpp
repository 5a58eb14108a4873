#include "context/app_context.h"

#include "models/deep_links.h"
#include "common/detached_task.h"
#include "common/options.h"
#include "common/software_update.h"
#include "common/theme.h"
#include "common/widgets/dialog_registration.h"
#include "common/widgets/overlay.h"
#include "common/window_position.h"
#include "common/window_titles.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/main_window_calls.h"
#include "desktop/pages/remote_tab_page.h"
#include "desktop/pages/session_tabs_page.h"
#include "desktop/pages/session_window_calls.h"
#include "desktop/pages/view_camera_tab_page.h"
#include "desktop/pages/window_pages.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/window_keys.h"
#include "plugins/casement/casement.h"
#include "utils/multi_window_manager.h"

#include <nlohmann/json.hpp>
#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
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

} // namespace

AppContext::AppContext(uiengine::Engine& engine, QStringList arguments, Options options)
    : QObject(&engine), m_engine(engine), m_bootArgs(std::move(arguments)), m_plan(planLaunch(m_bootArgs)),
      m_platformFFI(std::make_unique<PlatformFFI>(engine, platformOptions(options, m_plan))),
      m_buildFlags([this] {
        try {
          return m_platformFFI->hasBridge() && m_platformFFI->ffiBind().isCustomClient();
        } catch (const std::exception& e) {
          qCDebug(lcApp) << "isCustomClient failed:" << e.what();
          return false;
        }
      }),
      m_windowManager(engine, this) {
  if (m_plan.windowId) m_stateGlobal.windowId = *m_plan.windowId;
  m_stateGlobal.readInputSource = [this]() -> QString {
    try {
      return m_platformFFI->ffiBind().mainGetInputSource();
    } catch (const std::exception& e) {
      qCDebug(lcApp) << "mainGetInputSource failed:" << e.what();
      return {};
    }
  };
  m_stateGlobal.writeInputSource = [this](QUuid sessionId, QString value) -> QCoro::Task<void> {
    co_await m_platformFFI->ffiBind().mainSetInputSource(sessionId, value);
  };
  m_tavriSolWinManager = std::make_unique<TavriSolMultiWindowManager>(*this);
  m_windowKeys = std::make_unique<WindowKeys>([this]() -> TavrisolImpl& { return m_platformFFI->ffiBind(); });
  // Session windows are driven through the multi-window plugin, the main window (-1) through its
  // window manager; the answer is not waited for.
  m_stateGlobal.requestWindowFullscreen = [this](int windowId, bool fullscreen) {
    if (windowId >= 0)
      startDetached(Casement::forEngine(m_engine).controller(windowId).setFullscreen(fullscreen), lcApp(),
                    "switching full screen");
    else startDetached(m_windowManager.setFullScreen(fullscreen), lcApp(), "switching full screen");
  };
  // Before any session object is made: each takes its copy of the dialogs when it is made.
  registerSessionDialogs(*this);
}

AppContext::~AppContext() {
  // What the container holds (session pages, sessions still closing) ends while the rest of the
  // window is whole: their ends use it.
  // Objects that look things up while they go find nothing; what they put meanwhile goes with
  // the members.
  DependencyContainer ending = std::move(m_container);
  m_container = DependencyContainer();
}

CursorWindowState& AppContext::cursorWindowState() {
  if (!m_cursorWindowState) m_cursorWindowState = std::make_shared<CursorWindowState>();
  return *m_cursorWindowState;
}

void AppContext::start() {
  qCDebug(lcApp).noquote() << "launch args:" << maskedLaunchArguments(m_bootArgs);
  // Each routine goes on by itself; the entry does not wait for it.
  switch (m_plan.kind) {
  case LaunchPlan::Kind::Invalid:
    qCWarning(lcApp).noquote() << "bad launch arguments:" << m_plan.error;
    // Nothing can run in this window: close it rather than leave an empty frame behind.
    if (auto* view = m_engine.view()) QTimer::singleShot(0, view->window(), &QWidget::close);
    return;
  case LaunchPlan::Kind::EmptySessionWindow:
    qCDebug(lcApp) << "session window of an unknown kind: nothing to show";
    return;
  case LaunchPlan::Kind::SessionWindow: startDetached(runMultiWindow(), lcApp(), "the session window's start"); break;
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

QCoro::Task<void> AppContext::startMainWindow() {
  try {
    co_await m_windowManager.ensureInitialized();
    // A close request reaches the app, which decides what closing means.
    co_await m_windowManager.setPreventClose(true); // the window's tab frame hears the request
  } catch (const std::exception& e) {
    logWindowFailure("prevent close", e);
  }
  startDetached(runMainApp(), lcApp(), "the main window's start"); // goes on by itself
}

void AppContext::finishStart() {
  m_startRoutineDone = true;
  // One line per window, so a started program shows which window it became and how it was shown.
  QString shown = QStringLiteral("no view");
  if (auto* view = m_engine.view()) {
    const QWidget* window = view->window();
    shown = QStringLiteral("title \"%1\" | %2x%3 %4")
                .arg(maskedLinkOrId(window->windowTitle())) // a peer id in it may carry its key
                .arg(window->width())
                .arg(window->height())
                .arg(window->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
  }
  const QString kind = m_plan.desktopType ? toString(*m_plan.desktopType) : QStringLiteral("no desktop type");
  qCInfo(lcApp).noquote() << "window ready:" << kind << "| events" << m_platformFFI->globalStreamName() << "|"
                          << shown;
  emit startRoutineFinished();
}

QCoro::Task<void> AppContext::initEnv(QString appType) {
  try {
    co_await m_platformFFI->init(appType);
  } catch (const std::exception& e) {
    // Without its core the window cannot do anything useful; it still shows what it can.
    qCWarning(lcApp).noquote() << "initialize failed:" << e.what();
  }
  initGlobalFFI();
  MyTheme::startWindowTheme(*this); // before the window's first page shows
  if (m_plan.desktopType != DesktopType::main) registerEventHandlers();
}

void AppContext::initGlobalFFI() {
  qCDebug(lcApp) << "_globalFFI init";
  m_container.put(std::make_shared<FFI>(*this));
  qCDebug(lcApp) << "_globalFFI init end";
}

FFI& AppContext::globalFFI() { return m_container.find<FFI>(); }

void AppContext::registerEventHandlers() {
  m_platformFFI->registerEventHandler(QStringLiteral("theme"), QStringLiteral("theme"), [this](const Json& event) -> QCoro::Task<void> {
    auto it = event.find("dark");
    if (it == event.end()) co_return;
    const std::string dark = it->is_string() ? it->get<std::string>() : std::string();
    co_await MyTheme::changeDarkMode(*this, dark == "light"  ? ThemeMode::light
                                            : dark == "dark" ? ThemeMode::dark
                                                             : ThemeMode::system);
  });
  m_platformFFI->registerEventHandler(QStringLiteral("language"), QStringLiteral("language"), [this](const Json&) -> QCoro::Task<void> {
    emit languageChanged();
    co_return;
  });
}

void AppContext::showPage(QWidget* page, const QString& title) {
  auto* view = m_engine.view();
  if (!view) {
    delete page; // a headless engine has nowhere to show it
    return;
  }
  // The title is the app's, not the window's: the native title stays the runner's until the
  // window's own title is set through its window manager.
  page->setWindowTitle(title);
  view->setContent(page);
}

void AppContext::showPage(std::function<QWidget*()> makePage, const QString& title) {
  m_makePage = std::move(makePage);
  m_pageTitle = title;
  showPage(m_makePage(), title);
}

bool AppContext::rebuildPage() {
  if (!m_makePage || !m_engine.view()) return false;
  showPage(m_makePage(), m_pageTitle);
  return true;
}

QCoro::Task<void> AppContext::runMainApp() {
  installMainWindowCalls(*this);
  co_await initEnv(QStringLiteral("main"));
  checkUpdate(*this);
  bool alwaysOnTop = false;
  bool incomingOnly = false;
  if (m_platformFFI->hasBridge()) {
    try {
      co_await m_platformFFI->ffiBind().mainCheckConnectStatus();
      alwaysOnTop = m_platformFFI->ffiBind().mainGetBuildinOption(QStringLiteral("main-window-always-on-top")) ==
                    QLatin1String("Y");
      incomingOnly = m_platformFFI->ffiBind().isIncomingOnly();
    } catch (const std::exception& e) {
      qCDebug(lcApp) << "main window settings from the core failed:" << e.what();
    }
  }
  installDesktopTabPage(*this); // the tabs and the window's frame outlive any one page
  showPage([this] { return new DesktopTabPage(*this); }, getWindowName(*this));
  // Links handed over while the program runs; kept for the window's life under the home page's tag.
  m_container.put(std::shared_ptr<UniLinksSubscription>(listenUniLinks(*this)), QStringLiteral("uni-links"));
  try {
    co_await m_windowManager.waitUntilReadyToShow(getHiddenTitleBarWindowOptions(*this, true, std::nullopt, false, alwaysOnTop));
    co_await restoreOwnWindowPosition(WindowType::Main);
  } catch (const std::exception& e) {
    logWindowFailure("show the main window", e);
  }
  const UriLinkOutcome linked = co_await startUpLink(*this);
  try {
    // A linked session's window is the one to see; a bare link brought this one to the front.
    if (linked == UriLinkOutcome::sessionScheduled) co_await m_windowManager.hide();
    if (linked == UriLinkOutcome::notHandled) co_await showFocused(m_windowManager);
    else co_await m_windowManager.setOpacity(1.0);
    co_await m_windowManager.setTitle(getWindowName(*this));
    co_await m_windowManager.setResizable(!incomingOnly);
  } catch (const std::exception& e) {
    logWindowFailure("show the main window", e);
  }
  // Shown: window 0 is active from here on, so the set of shown windows only becomes empty once
  // the user has closed the main window and every session window; then all of them end. A main
  // window kept hidden for a linked session is not active: closing that session ends the process.
  if (linked == UriLinkOutcome::notHandled) co_await m_tavriSolWinManager->registerActiveWindow(0);
  m_tavriSolWinManager->addActiveWindowListener([this] { return onActiveWindowChanged(*this); });
  finishStart();
}

QCoro::Task<void> AppContext::runConnectionManagerScreen() {
  try {
    co_await m_windowManager.ensureInitialized();
  } catch (const std::exception& e) {
    logWindowFailure("initialise", e);
  }
  co_await initEnv(QStringLiteral("cm"));
  showPage(makeWindowPage(WindowPageKind::DesktopServerPage, QStringLiteral("Connection Manager")), QString());
  bool hide = false;
  if (m_platformFFI->hasBridge()) {
    try {
      hide = co_await m_platformFFI->ffiBind().cmGetConfig() == QLatin1String("true");
    } catch (const std::exception& e) {
      qCDebug(lcApp) << "cmGetConfig failed:" << e.what();
    }
  }
  if (hide) co_await hideCmWindow(true);
  else co_await showCmWindow(true);
  try {
    co_await m_windowManager.setResizable(false);
  } catch (const std::exception& e) {
    logWindowFailure("resizable", e);
  }
  // Links that reach this process are the core's to handle.
  m_container.put(std::shared_ptr<UniLinksSubscription>(listenUniLinks(*this, false)), QStringLiteral("uni-links"));
  finishStart();
}

QCoro::Task<void> AppContext::restoreOwnWindowPosition(WindowType type, std::optional<int> windowId,
                                                      std::optional<int> display, std::optional<QString> peerId) {
  if (!m_platformFFI->hasBridge()) co_return; // the frames are stored in the core
  try {
    co_await restoreWindowPosition(*this, type, windowId, display, std::move(peerId));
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

QCoro::Task<void> AppContext::placeCmWindow() {
  co_await m_windowManager.setSize(kCmWindowSize);
  co_await m_windowManager.setAlignment(WindowAlignment::topRight);
}

QCoro::Task<void> AppContext::showCmWindow(bool isStartup) {
  try {
    if (isStartup) {
      co_await m_windowManager.waitUntilReadyToShow(getHiddenTitleBarWindowOptions(*this, false, kCmWindowSize, false, true));
      tellCoreToHideDock(*m_platformFFI);
      co_await showFocused(m_windowManager);
      co_await placeCmWindow();
      m_cmWindowStartupDone = true;
    } else if (m_cmWindowStartupDone) {
      const double opacity = co_await m_windowManager.getOpacity();
      if (opacity != 1.0) {
        co_await m_windowManager.setOpacity(1.0);
        co_await m_windowManager.focus();
        co_await m_windowManager.minimize();
        co_await placeCmWindow();
        // To the front: restored, shown and focused.
        co_await m_windowManager.restore();
        co_await m_windowManager.show();
        co_await m_windowManager.focus();
      }
    }
  } catch (const std::exception& e) {
    logWindowFailure("show the connection manager", e);
    if (isStartup) m_cmWindowStartupDone = true; // later calls still get their chance
  }
}

QCoro::Task<void> AppContext::hideCmWindow(bool isStartup) {
  try {
    if (isStartup) {
      co_await m_windowManager.setOpacity(0.0);
      co_await m_windowManager.waitUntilReadyToShow(getHiddenTitleBarWindowOptions(*this, false, kCmWindowSize));
      tellCoreToHideDock(*m_platformFFI);
      co_await m_windowManager.minimize();
      co_await m_windowManager.hide();
      m_cmWindowStartupDone = true;
    } else if (m_cmWindowStartupDone) {
      const double opacity = co_await m_windowManager.getOpacity();
      if (opacity != 0.0) {
        co_await m_windowManager.setOpacity(0.0);
        tellCoreToHideDock(*m_platformFFI);
        co_await m_windowManager.minimize();
        co_await m_windowManager.hide();
      }
    }
  } catch (const std::exception& e) {
    logWindowFailure("hide the connection manager", e);
    if (isStartup) m_cmWindowStartupDone = true;
  }
}

QCoro::Task<void> AppContext::runInstallPage() {
  try {
    co_await m_windowManager.ensureInitialized();
  } catch (const std::exception& e) {
    logWindowFailure("initialise", e);
  }
  co_await initEnv(QStringLiteral("main"));
  showPage(makeWindowPage(WindowPageKind::InstallPage, QStringLiteral("Install")), QString());
  try {
    co_await m_windowManager.waitUntilReadyToShow(getHiddenTitleBarWindowOptions(*this, false, QSize(800, 600), true));
    co_await showFocused(m_windowManager);
    co_await m_windowManager.center();
  } catch (const std::exception& e) {
    logWindowFailure("show the install window", e);
  }
  finishStart();
}

QCoro::Task<void> AppContext::runMultiWindow() {
  startSessionWindowCalls(*this); // the main window may call at once
  co_await initEnv(m_plan.appType);
  const QString title = getWindowName(*this);
  // The floating boxes of remote and camera sessions reopen where they were left.
  if (m_plan.windowType == WindowType::RemoteDesktop || m_plan.windowType == WindowType::ViewCamera)
    draggablePositions(*this).load(*this);
  // Remote-desktop and camera windows: the launch's first tab, now that the core is up.
  if (auto* tabs = ConnectionTabPageState::of(*this)) tabs->start();
  showPage(
      [this]() -> QWidget* {
        if (m_plan.windowType == WindowType::RemoteDesktop) return new ConnectionTabPage(*this);
        if (m_plan.windowType == WindowType::ViewCamera) return new ViewCameraTabPage(*this);
        return new SessionTabsPage(*this);
      },
      title);
  if (m_plan.windowType && m_plan.windowId) {
    const WindowType type = *m_plan.windowType;
    const bool hasPeerFrames = type == WindowType::RemoteDesktop || type == WindowType::ViewCamera;
    // A session opened onto a given screen rectangle is placed there by its tab page instead.
    if (!hasPeerFrames) {
      co_await restoreOwnWindowPosition(type, m_plan.windowId);
    } else if (const Json& params = m_plan.launchParams(); !params.contains("screen_rect")) {
      const auto id = params.find("id");
      const auto display = params.find("display");
      // Read before the co_await: GCC 12 evaluates both arms of a conditional inside its operand.
      std::optional<int> displayIndex;
      if (display != params.end() && display->is_number_integer()) displayIndex = display->get<int>();
      std::optional<QString> peerId;
      if (id != params.end() && id->is_string()) peerId = QString::fromStdString(id->get<std::string>());
      co_await restoreOwnWindowPosition(type, m_plan.windowId, displayIndex, peerId);
    }
  }
  if (auto* view = m_engine.view()) view->window()->show();
  finishStart();
}

#include "moc_app_context.cpp"
