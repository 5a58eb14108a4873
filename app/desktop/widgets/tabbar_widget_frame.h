#pragma once
// The window behind a tab strip: one per window, made with the window's tab controller when the
// window starts, and kept in the window's dependency container for the window's life (not the
// strip's, so that a rebuilt page or a window without a view keeps it). It hears the window's
// events, keeps focus, minimised and maximised state, saves the window's frame as it moves and
// resizes, runs the close flows of the main window and of session windows, and owns the pages of
// the tabs: a page whose tab has gone is deleted.

#include "consts.h"
#include "models/desktop_tab_controller.h"
#include "desktop/widgets/tabbar_widget_rules.h"
#include "native/window_manager.h"
#include "plugins/casement/multi_window_listener.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppContext;
class Casement;

class DesktopTabFrame : public QObject, private WindowListener, private MultiWindowListener {
  Q_OBJECT
public:
  // Stores the window's frame; `flush` writes at once instead of after the quiet second.
  using SaveFrame = std::function<QCoro::Task<void>(WindowType type, std::optional<int> windowId, bool flush)>;

  struct Options {
    SaveFrame saveFrame = {};                             // none: the window-position store
    std::shared_ptr<tabbar::TabWindowOps> window = {};     // none: the window's own
    bool listen = true;                                   // hear the window's plugin (tests drive events)
    int maximizedCheckDelayMs = 500;
  };

  DesktopTabFrame(AppContext& app, std::shared_ptr<DesktopTabController> controller, Options options);
  DesktopTabFrame(AppContext& app, std::shared_ptr<DesktopTabController> controller);
  ~DesktopTabFrame() override;

  // Makes the window's controller and frame and registers both in the window's container.
  static DesktopTabFrame& install(AppContext& app, DesktopTabType type);
  // The window's frame, or null before install.
  static DesktopTabFrame* of(AppContext& app);

  DesktopTabController& controller() const { return *m_controller; }
  std::shared_ptr<DesktopTabController> sharedController() const { return m_controller; }
  DesktopTabType tabType() const { return m_controller->tabType(); }
  bool isMainWindow() const { return tabbar::isMainWindow(tabType()); }
  tabbar::TabWindowOps& window() const { return *m_window; }
  std::shared_ptr<tabbar::TabWindowOps> sharedWindow() const { return m_window; }

  // Asked before the window closes while it has tabs; false keeps it. Set by the window's page.
  tabbar::CloseQuestion onWindowCloseButton;

  // A window event by its plugin's name ("focus", "moved", "close", ...); others are ignored.
  void handleWindowEvent(const QString& eventName);
  // The close flow; completes when it has run to its end (or stopped on a "no").
  QCoro::Task<void> closeWindow();
  // Stores the frame of this window; a failure is logged and swallowed.
  QCoro::Task<void> saveFrame(bool flush);

  // The tab pages are the frame's: kept across rebuilt strips, deleted when their tab goes.
  void keepPage(QObject* page);

signals:
  // The close flow ended; `closed` false when the window stayed.
  void closeFlowFinished(bool closed);

private:
  void onWindowEvent(const QString& eventName) override; // both listeners
  void setMaximized(bool maximized);
  void checkMaximized();
  void dropGonePages(const DesktopTabState& state);
  QCoro::Task<bool> closeMainWindow();
  QCoro::Task<bool> closeSessionWindow();

  AppContext& m_app;
  std::shared_ptr<DesktopTabController> m_controller;
  std::shared_ptr<tabbar::TabWindowOps> m_window;
  SaveFrame m_saveFrame;
  QPointer<WindowManager> m_windowManager;
  QPointer<Casement> m_casement;
  std::vector<QPointer<QObject>> m_pages;
  // Pages whose tab went, waiting for their deferred delete: a window that ends first takes them.
  std::vector<QPointer<QObject>> m_dropped;
  bool m_maximizedRead = false;

  // The window's maximised state, read once a while after the frame was made, has been taken into
  // the window's state (or the read failed): from here on only window events change it.
  bool maximizedRead() const { return m_maximizedRead; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool maximizedRead(const DesktopTabFrame& self) { return self.maximizedRead(); }
  };
};
