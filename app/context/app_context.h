#pragma once
// Everything one window owns. The app library is loaded once per process and run afresh for every
// window, so nothing per window may be static: it all hangs off this object. It only holds them:
// the window's start (main/window_start.h) makes it, gives it the objects whose types live on the
// floors above, and runs the start routine.

#include "context/dependency_container.h"
#include "foundation/option_rules.h"
#include "foundation/rx.h"
#include "consts.h"
#include "context/launch_plan.h"
#include "context/peer_view_state.h"
#include "context/state_global.h"
#include "native/window_manager.h"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SessionClock;

class QUrl;

namespace uiengine {
class Engine;
}

enum class ThemeMode { light, dark, system };

class FFI;
class LoginDialogPending;
class PlatformFFI;
class TavriSolMultiWindowManager;
struct CursorWindowState;
struct WindowKeys;

// The account's guards, one per window: one refresh of the current user at a time, and one login
// dialog whose result every caller awaits.
struct AccountGuards {
  bool refreshingUser = false;
  std::shared_ptr<LoginDialogPending> loginDialog;
};

class AppContext : public QObject {
  Q_OBJECT
public:
  // What the window's maker needs to make its platform object.
  struct Options {
    QString coreLibraryPath; // empty: libtavrisol.so in the program's folder
    std::optional<QString> documentsDir;
    std::optional<QString> deviceName;
    // Hands a URL to a browser, true when it did; none: the desktop's.
    std::function<bool(const QUrl&)> openUrl;
    // The clocks of the window's own delays: a frame's quiet second before it is saved, and the update
    // check's wait; none: Qt's timers.
    std::shared_ptr<SessionClock> frameSaveClock;
    std::shared_ptr<SessionClock> updateCheckClock;
    // How often the HTTP service asks the core about a request it runs; none: every 100 ms. Tests
    // that make many requests ask more often.
    std::optional<std::chrono::milliseconds> httpPollInterval;
  };

  // The context lives as long as the window's engine. Made by makeWindowContext (main/), which
  // gives it what follows; a context made alone has none of those objects.
  AppContext(uiengine::Engine& engine, QStringList arguments);
  ~AppContext() override;

  uiengine::Engine& engine() const { return m_engine; }
  const QStringList& bootArgs() const { return m_bootArgs; }
  const LaunchPlan& plan() const { return m_plan; }

  // Per-window values of the entry.
  std::optional<int> currentWindowId() const { return m_plan.windowId; }
  std::optional<WindowType> currentWindowType() const { return m_plan.windowType; }
  std::optional<DesktopType> currentDesktopType() const { return m_plan.desktopType; }

  PlatformFFI& platformFFI() { return *m_platformFFI; }
  bool hasPlatformFFI() const { return m_platformFFI != nullptr; }
  StateGlobal& stateGlobal() { return m_stateGlobal; }
  DependencyContainer& container() { return m_container; }
  // Asks the core once; the window's maker gives it its question.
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
  AccountGuards& accountGuards() { return m_accountGuards; }
  // The peer views' card form, search text and sort key of this window.
  PeerViewState& peerViewState() { return m_peerViewState; }
  // Builds the window's current page again; false when nothing was shown through a page maker.
  bool rebuildPage() { return m_rebuildPage && m_rebuildPage(); }

  // Given once by the window's maker, in this order: the objects the context holds without
  // knowing their types, and the hooks through which it reaches the window's start.
  void setPlatformFFI(std::shared_ptr<PlatformFFI> platformFFI) { m_platformFFI = std::move(platformFFI); }
  void setTavriSolWinManager(std::shared_ptr<TavriSolMultiWindowManager> manager) {
    m_tavriSolWinManager = std::move(manager);
  }
  void setWindowKeys(std::shared_ptr<WindowKeys> keys) { m_windowKeys = std::move(keys); }
  // The state is made on first use.
  void setCursorWindowStateMaker(std::function<std::shared_ptr<CursorWindowState>()> make) {
    m_makeCursorWindowState = std::move(make);
  }
  // Finds the app-wide session object (the container's, under no tag).
  void setGlobalFFILookup(std::function<FFI&()> lookup) { m_findGlobalFFI = std::move(lookup); }
  void setPageRebuilder(std::function<bool()> rebuild) { m_rebuildPage = std::move(rebuild); }
  void setUrlOpener(std::function<bool(const QUrl&)> open) { m_openUrl = std::move(open); }
  // The opener the window's maker gave; none: the desktop's (launchUrl, common/).
  const std::function<bool(const QUrl&)>& urlOpener() const { return m_openUrl; }
  void setDelayClocks(std::shared_ptr<SessionClock> frameSave, std::shared_ptr<SessionClock> updateCheck) {
    m_frameSaveClock = std::move(frameSave);
    m_updateCheckClock = std::move(updateCheck);
  }
  // The clocks the window's maker gave; null: Qt's timers.
  const std::shared_ptr<SessionClock>& frameSaveClock() const { return m_frameSaveClock; }
  const std::shared_ptr<SessionClock>& updateCheckClock() const { return m_updateCheckClock; }
  void setHttpPollInterval(std::chrono::milliseconds interval) { m_httpPollInterval = interval; }
  std::chrono::milliseconds httpPollInterval() const { return m_httpPollInterval; }
  // The start routine has finished: started() turns true and startRoutineFinished is emitted.
  void setStarted();

signals:
  void startRoutineFinished();

private:
  uiengine::Engine& m_engine;
  QStringList m_bootArgs;
  LaunchPlan m_plan;
  std::shared_ptr<PlatformFFI> m_platformFFI;
  StateGlobal m_stateGlobal;
  PeerViewState m_peerViewState;
  DependencyContainer m_container;
  BuildFlags m_buildFlags{[] { return false; }};
  Rx<ThemeMode> m_themeMode{ThemeMode::system};
  bool m_started = false;
  WindowManager m_windowManager;
  std::shared_ptr<TavriSolMultiWindowManager> m_tavriSolWinManager;
  std::shared_ptr<WindowKeys> m_windowKeys;
  std::function<std::shared_ptr<CursorWindowState>()> m_makeCursorWindowState;
  std::shared_ptr<CursorWindowState> m_cursorWindowState; // made on first use
  std::function<FFI&()> m_findGlobalFFI;
  std::function<bool()> m_rebuildPage;
  std::function<bool(const QUrl&)> m_openUrl;
  std::shared_ptr<SessionClock> m_frameSaveClock;
  std::shared_ptr<SessionClock> m_updateCheckClock;
  std::chrono::milliseconds m_httpPollInterval{100};
  AccountGuards m_accountGuards;

  // True once the start routine has finished.
  bool started() const { return m_started; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool started(const AppContext& self) { return self.started(); }
  };
};
