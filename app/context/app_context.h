#pragma once
// Everything one window owns. The app library is loaded once per process and run afresh for every
// window, so nothing per window may be static: it all hangs off this object.

#include "context/dependency_container.h"
#include "foundation/option_rules.h"
#include "foundation/rx.h"
#include "consts.h"
#include "context/launch_plan.h"
#include "models/platform_model.h"
#include "models/state_model.h"
#include "native/window_manager.h"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace uiengine {
class Engine;
}

enum class ThemeMode { light, dark, system };

class AppContext;
class FFI;
class TavriSolMultiWindowManager;
struct CursorWindowState;
struct WindowKeys;

// How a window is first shown: a hidden title bar, except in the compatible mode of Windows 7.
WindowOptions getHiddenTitleBarWindowOptions(AppContext& app, bool isMainWindow = false,
                                             std::optional<QSize> size = std::nullopt, bool center = false,
                                             std::optional<bool> alwaysOnTop = std::nullopt);

class AppContext : public QObject {
  Q_OBJECT
public:
  struct Options {
    QString coreLibraryPath; // empty: libtavrisol.so in the program's folder
    std::optional<QString> documentsDir;
    std::optional<QString> deviceName;
  };

  // The context lives as long as the window's engine.
  AppContext(uiengine::Engine& engine, QStringList arguments, Options options = {});
  ~AppContext() override;

  uiengine::Engine& engine() const { return m_engine; }
  const QStringList& bootArgs() const { return m_bootArgs; }
  const LaunchPlan& plan() const { return m_plan; }

  // Per-window values of the entry.
  std::optional<int> currentWindowId() const { return m_plan.windowId; }
  std::optional<WindowType> currentWindowType() const { return m_plan.windowType; }
  std::optional<DesktopType> currentDesktopType() const { return m_plan.desktopType; }

  PlatformFFI& platformFFI() { return *m_platformFFI; }
  StateGlobal& stateGlobal() { return m_stateGlobal; }
  DependencyContainer& container() { return m_container; }
  BuildFlags& buildFlags() { return m_buildFlags; }
  Rx<ThemeMode>& themeMode() { return m_themeMode; }
  // Drives this window's top-level frame (main, connection-manager and install windows).
  WindowManager& windowManager() { return m_windowManager; }
  // This window's manager of the other windows (the registry of session windows in the main one).
  TavriSolMultiWindowManager& tavriSolWinManager() { return *m_tavriSolWinManager; }
  // The window's keyboard state, shortcut configuration and fired shortcut keys.
  WindowKeys& windowKeys() { return *m_windowKeys; }
  // The window's remote-cursor state: the cursor models' numbers and the built-in cursors.
  CursorWindowState& cursorWindowState();
  // The window's app-wide session object, made by the window's start and never started; its
  // server, chat, account and peer-list models serve the window. Throws DependencyNotFound before.
  FFI& globalFFI();
  // Builds the window's current page again; false when nothing was shown through a page maker.
  bool rebuildPage();

  // The connection manager's window comes and goes with its clients. Before the start-up call has
  // run, later calls do nothing.
  QCoro::Task<void> showCmWindow(bool isStartup = false);
  QCoro::Task<void> hideCmWindow(bool isStartup = false);
  bool cmWindowStartupDone() const { return m_cmWindowStartupDone; }

  // Starts the window the arguments ask for; completes once its start routine has been started.
  void start();
  // Completes when the start routine has finished (for tests and the shell).
  bool started() const { return m_startRoutineDone; }

signals:
  void startRoutineFinished();
  void languageChanged();

private:
  QCoro::Task<void> initEnv(QString appType);
  void initGlobalFFI();
  QCoro::Task<void> runMainApp();
  QCoro::Task<void> runConnectionManagerScreen();
  QCoro::Task<void> runInstallPage();
  QCoro::Task<void> runMultiWindow();
  void registerEventHandlers();
  void showPage(QWidget* page, const QString& title);
  void finishStart();
  QCoro::Task<void> startMainWindow();
  QCoro::Task<void> placeCmWindow();
  QCoro::Task<void> restoreOwnWindowPosition(WindowType type, std::optional<int> windowId = std::nullopt,
                                             std::optional<int> display = std::nullopt,
                                             std::optional<QString> peerId = std::nullopt);

  // Shows the page and keeps its maker, so that the page can be built again (rebuildPage).
  void showPage(std::function<QWidget*()> makePage, const QString& title);

  uiengine::Engine& m_engine;
  QStringList m_bootArgs;
  LaunchPlan m_plan;
  std::unique_ptr<PlatformFFI> m_platformFFI;
  StateGlobal m_stateGlobal;
  DependencyContainer m_container;
  BuildFlags m_buildFlags;
  Rx<ThemeMode> m_themeMode{ThemeMode::system};
  bool m_startRoutineDone = false;
  WindowManager m_windowManager;
  bool m_cmWindowStartupDone = false;
  std::unique_ptr<TavriSolMultiWindowManager> m_tavriSolWinManager;
  std::unique_ptr<WindowKeys> m_windowKeys;
  std::shared_ptr<CursorWindowState> m_cursorWindowState; // made on first use
  std::function<QWidget*()> m_makePage;
  QString m_pageTitle;
};
