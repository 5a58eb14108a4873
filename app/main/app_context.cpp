/*
 * Brings one window up from its launch arguments. The constructor parses them into a plan and
 * builds the platform object from it; start() then picks a routine by the plan's kind. A routine
 * first awaits initEnv(), then puts its page into the view, shapes and shows the native window,
 * and ends in finishStart(), which logs the result and emits startRoutineFinished. Core failures
 * on the way are logged and replaced by defaults, so the window still comes up.
 */
#include "main/app_context.h"

#include "common/window_titles.h"
#include "desktop/pages/window_pages.h"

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

// A plan without a window id is passed on as -1.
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

// The order matters: the plan is read from m_bootArgs, since the parameter has been moved from by
// then, and the platform object needs the plan. Members initialise in the order the class declares
// them, so the declarations must keep this order too.
AppContext::AppContext(uiengine::Engine& engine, QStringList arguments, Options options)
    : QObject(&engine), m_engine(engine), m_bootArgs(std::move(arguments)), m_plan(planLaunch(m_bootArgs)),
      m_platformFFI(std::make_unique<PlatformFFI>(engine, platformOptions(options, m_plan))),
      m_buildFlags([this] {
        // Without a bridge, or when the call throws, the answer is false.
        try {
          return m_platformFFI->hasBridge() && m_platformFFI->ffiBind().isCustomClient();
        } catch (const std::exception& e) {
          qCDebug(lcApp) << "isCustomClient failed:" << e.what();
          return false;
        }
      }) {
  if (m_plan.windowId) m_stateGlobal.windowId = *m_plan.windowId;
  m_stateGlobal.readInputSource = [this]() -> QString {
    try {
      return m_platformFFI->ffiBind().mainGetInputSource();
    } catch (const std::exception& e) {
      qCDebug(lcApp) << "mainGetInputSource failed:" << e.what();
      return {};
    }
  };
  // Unlike the read above, a failed write throws to whoever awaits the task. The parameters are
  // copied into the coroutine's frame, but the captured this stays in the lambda object, so use
  // nothing of it after the co_await.
  m_stateGlobal.writeInputSource = [this](QUuid sessionId, QString value) -> QCoro::Task<void> {
    co_await m_platformFFI->ffiBind().mainSetInputSource(sessionId, value);
  };
}

AppContext::~AppContext() = default;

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
  case LaunchPlan::Kind::SessionWindow: runMultiWindow(); break;
  case LaunchPlan::Kind::ConnectionManager:
    qCDebug(lcApp) << "--cm started";
    runConnectionManagerScreen();
    break;
  case LaunchPlan::Kind::Install: runInstallPage(); break;
  case LaunchPlan::Kind::Main: runMainApp(); break;
  }
}

// Last step of the four start routines. Plans of kind Invalid and EmptySessionWindow return from
// start() without it, so they emit no startRoutineFinished. The flag is set before the signal, so
// a slot already finds it true.
void AppContext::finishStart() {
  m_startRoutineDone = true;
  // One line per window, so a started program shows which window it became and how it was shown.
  QString shown = QStringLiteral("no view");
  if (auto* view = m_engine.view()) {
    const QWidget* window = view->window();
    shown = QStringLiteral("title \"%1\" | %2x%3 %4")
                .arg(window->windowTitle())
                .arg(window->width())
                .arg(window->height())
                .arg(window->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
  }
  const QString kind = m_plan.desktopType ? toString(*m_plan.desktopType) : QStringLiteral("no desktop type");
  qCInfo(lcApp).noquote() << "window ready:" << kind << "| events" << m_platformFFI->globalStreamName() << "|"
                          << shown;
  emit startRoutineFinished();
}

// Awaited before a routine builds its page. A failed init does not reach the caller, so later code
// must ask hasBridge() before it uses the core.
QCoro::Task<void> AppContext::initEnv(QString appType) {
  try {
    co_await m_platformFFI->init(appType);
  } catch (const std::exception& e) {
    // Without its core the window cannot do anything useful; it still shows what it can.
    qCWarning(lcApp).noquote() << "initialize failed:" << e.what();
  }
  // The plan decides here, not appType. An empty desktopType compares unequal to main, so such a
  // window registers the handlers too.
  if (m_plan.desktopType != DesktopType::main) registerEventHandlers();
}

void AppContext::registerEventHandlers() {
  m_platformFFI->registerEventHandler(QStringLiteral("theme"), QStringLiteral("theme"), [this](const Json& event) -> QCoro::Task<void> {
    auto it = event.find("dark");
    if (it == event.end()) co_return;
    const std::string dark = it->is_string() ? it->get<std::string>() : std::string();
    // An event without "dark" has left the mode alone above. A value that is not a string, such as
    // true, has become "" and selects system, as does an unknown word.
    m_themeMode.set(dark == "light" ? ThemeMode::light : dark == "dark" ? ThemeMode::dark : ThemeMode::system);
    co_return;
  });
  m_platformFFI->registerEventHandler(QStringLiteral("language"), QStringLiteral("language"), [this](const Json&) -> QCoro::Task<void> {
    emit languageChanged();
    co_return;
  });
}

// Callers must not touch the page afterwards, as it is deleted when there is no view.
void AppContext::showPage(QWidget* page, const QString& title) {
  auto* view = m_engine.view();
  if (!view) {
    delete page; // a headless engine has nowhere to show it
    return;
  }
  view->setContent(page);
  QWidget* window = view->window();
  window->setWindowTitle(title);
}

QCoro::Task<void> AppContext::runMainApp() {
  co_await initEnv(QStringLiteral("main"));
  showPage(makeWindowPage(WindowPageKind::DesktopTabPage, QStringLiteral("Home")), getWindowName(*this));
  if (auto* view = m_engine.view()) {
    QWidget* window = view->window();
    window->show();
    window->activateWindow();
  }
  finishStart();
}

QCoro::Task<void> AppContext::runConnectionManagerScreen() {
  co_await initEnv(QStringLiteral("cm"));
  showPage(makeWindowPage(WindowPageKind::DesktopServerPage, QStringLiteral("Connection Manager")), QString());
  // Stays false without a bridge or after a failed read, so the window is then shown.
  bool hide = false;
  if (m_platformFFI->hasBridge()) {
    try {
      hide = co_await m_platformFFI->ffiBind().cmGetConfig() == QLatin1String("true");
    } catch (const std::exception& e) {
      qCDebug(lcApp) << "cmGetConfig failed:" << e.what();
    }
  }
  if (auto* view = m_engine.view()) {
    QWidget* window = view->window();
    window->resize(300, 490);
    if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // QRect::right() is the last pixel inside the area, hence the + 1: with an area from x = 0
      // and 1920 wide, right() is 1919 and the window starts at 1620, filling 1620 to 1919.
      window->move(area.right() - 300 + 1, area.top());
    }
    // Changing a window flag hides a visible window, so this has to come before the show calls.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, !hide);
    if (hide) {
      // Transparent first, so that nothing is seen while the window is shown minimised and then
      // hidden.
      window->setWindowOpacity(0.0);
      window->showMinimized();
      window->hide();
    } else {
      window->setWindowOpacity(1.0);
      window->show();
    }
  }
  finishStart();
}

QCoro::Task<void> AppContext::runInstallPage() {
  co_await initEnv(QStringLiteral("main"));
  showPage(makeWindowPage(WindowPageKind::InstallPage, QStringLiteral("Install")), QString());
  if (auto* view = m_engine.view()) {
    QWidget* window = view->window();
    window->resize(800, 600);
    if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
      // Needs the resize above, since rect() gives the window's half size. On a 1920 by 1040 area
      // at the origin the centres are (959, 519) and (399, 299), which puts the corner at (560,
      // 220).
      window->move(screen->availableGeometry().center() - window->rect().center());
    }
    window->setWindowOpacity(1.0);
    window->show();
  }
  finishStart();
}

// The plan's appType serves both as the type given to init and as the page's text. No size or
// position is set here.
QCoro::Task<void> AppContext::runMultiWindow() {
  co_await initEnv(m_plan.appType);
  showPage(makeWindowPage(WindowPageKind::SessionTabPage, m_plan.appType), getWindowName(*this));
  if (auto* view = m_engine.view()) view->window()->show();
  finishStart();
}
