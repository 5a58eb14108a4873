#pragma once
// How a window starts. makeWindowContext makes the window's context whole: the objects whose types
// live above the context, and the hooks through which the context reaches back here. WindowStart
// then runs the start routine the launch arguments ask for, and shows and hides the connection
// manager's window as its clients come and go.

#include "context/app_context.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/install_page.h"
#include "native/window_manager.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class RefreshWrapperState;

namespace uiengine {
class Engine;
}

// What the start routines hand to the pages they start with.
struct WindowStartOptions {
  InstallPageOptions installPage;
  // The main window's settings pages.
  SettingPageTiming settingPage;
};

// The window's context with all it holds, and its WindowStart; the engine is its parent.
std::unique_ptr<AppContext> makeWindowContext(uiengine::Engine& engine, QStringList arguments,
                                              AppContext::Options options = {}, WindowStartOptions start = {});

// How a window is first shown: a hidden title bar, except in the compatible mode of Windows 7.
WindowOptions getHiddenTitleBarWindowOptions(AppContext& app, bool isMainWindow = false,
                                             std::optional<QSize> size = std::nullopt, bool center = false,
                                             std::optional<bool> alwaysOnTop = std::nullopt);

class WindowStart : public QObject {
  Q_OBJECT
public:
  // The context's start routines, made with it by makeWindowContext.
  static WindowStart& of(AppContext& app);

  // Starts the window the arguments ask for; returns once its start routine has been started.
  // AppContext::started() turns true when the routine has finished.
  void start();

  // The connection manager's window comes and goes with its clients. Before the start-up call has
  // run, later calls do nothing.
  QCoro::Task<void> showCmWindow(bool isStartup = false);
  QCoro::Task<void> hideCmWindow(bool isStartup = false);

  // Builds the window's current page again; false when nothing was shown through a page maker.
  bool rebuildPage();

private:
  bool cmWindowStartupDone() const { return m_cmWindowStartupDone; }

  WindowStart(AppContext& app, WindowStartOptions options);
  friend std::unique_ptr<AppContext> makeWindowContext(uiengine::Engine&, QStringList, AppContext::Options,
                                                       WindowStartOptions);

  QCoro::Task<void> initEnv(QString appType);
  void initGlobalFFI();
  QCoro::Task<void> runMainApp();
  QCoro::Task<void> runConnectionManagerScreen();
  QCoro::Task<void> runInstallPage();
  QCoro::Task<void> runMultiWindow();
  void registerEventHandlers();
  void showPage(QWidget* page, const QString& title);
  // Shows the page under a RefreshWrapperState that keeps its maker, so that the page can be built
  // again (rebuildPage).
  void showPage(std::function<QWidget*()> makePage, const QString& title);
  // A remote-desktop or camera screen has the core choose the window's input source, then reads it.
  void initInputSource();
  // A session window's system title bar, through the multi-window plugin; not awaited.
  void showSessionTitleBar(bool show);
  void finishStart();
  QCoro::Task<void> startMainWindow();
  QCoro::Task<void> placeCmWindow();
  QCoro::Task<void> restoreOwnWindowPosition(WindowType type, std::optional<int> windowId = std::nullopt,
                                             std::optional<int> display = std::nullopt,
                                             std::optional<QString> peerId = std::nullopt);

  AppContext& m_app;
  WindowStartOptions m_options;
  bool m_cmWindowStartupDone = false;
  QPointer<RefreshWrapperState> m_pageRoot; // the root of the page shown through a page maker

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool cmWindowStartupDone(const WindowStart& self) { return self.cmWindowStartupDone(); }
  };
};
