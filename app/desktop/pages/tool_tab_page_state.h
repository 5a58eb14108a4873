#pragma once
// What the file-transfer and port-forward windows share: one tab per peer over the window's tab
// controller (key and label the peer id), the first tab from the launch arguments once the
// window's core is up, the tabs the main window's calls add, the inter-window handler, and the
// closing of the window when its last tab goes. The two kinds differ in the page a tab shows, in
// what a call for a peer that has a tab does, and in what closing a tab or the window asks first:
// FileManagerTabPageState (file_manager_tab_page.h) and PortForwardTabPageState
// (port_forward_tab_page.h).

#include "consts.h"
#include "desktop/pages/session_window_tabs.h"

#include <qcoro/qcorotask.h>
#include <uiengine/codec.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class AppContext;
class DesktopTabFrame;
class SessionClock;
struct SessionLaunch;
struct TabInfo;

class ToolTabPageState : public QObject, public SessionWindowTabs {
  Q_OBJECT
public:
  ~ToolTabPageState() override;

  // Installs the state of this window's kind (file transfer or port forward) in its container.
  static ToolTabPageState& install(AppContext& app);
  // The window's state, or null in a window of another kind.
  static ToolTabPageState* of(AppContext& app);

  WindowType kind() const { return m_kind; }
  int windowId() const;
  DesktopTabController& controller() const override;
  DesktopTabFrame& frame() const { return m_frame; }
  FFI* sessionOf(const QString& key) const override;
  QObject* page(const QString& key) const { return controller().widget(key); }

  // The window's core is up: the launch's first tab is made, and the calls waiting are answered.
  void start();

  // The window's inter-window handler.
  QCoro::Task<uiengine::Value> handleCall(uiengine::MethodCall call, int fromWindowId);
  // The window's close button: true when the window may close (its tabs then are cleared).
  virtual QCoro::Task<bool> handleWindowCloseButton() = 0;
  // After the controller removed a tab (not after clear): the window closes with its last tab.
  void onRemoveId(const QString& key);

  // The time the sessions of tabs made from now on run on; none (the default): Qt's timers.
  std::shared_ptr<SessionClock> sessionClock;

signals:
  void ready();

protected:
  ToolTabPageState(AppContext& app, WindowType kind, DesktopTabType tabType);

  virtual QString logPrefix() const = 0;
  virtual QString openerMethod() const = 0;
  virtual QString tabAsset(bool selected) const = 0;
  virtual QWidget* makePage(const SessionLaunch& launch) = 0;
  // The session object of one of this window's pages.
  virtual FFI* sessionOfPage(QObject* page) const = 0;
  virtual void disposePage(QObject* page) = 0;
  // A call for a peer that has a tab: answers whether a tab is still to be added (the controller
  // then selects the existing one).
  virtual bool addForExisting(const QString& peerId) = 0;
  // The tab's close control; none: the strip removes the tab.
  virtual std::function<void()> closeCallback(const QString& peerId) = 0;

  void addTab(const SessionLaunch& launch);
  AppContext& m_app;

private:
  void onSelected(const QString& key);
  void disposeGonePages();
  uiengine::Value newSession(const QString& launchJson);

  WindowType m_kind;
  DesktopTabFrame& m_frame;
  std::shared_ptr<DesktopTabController> m_controller;
  bool m_started = false;
  std::vector<QPointer<QObject>> m_pages; // pages not yet disposed

  bool started() const { return m_started; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool started(const ToolTabPageState& self) { return self.started(); }
  };
};

// The window's body: the tab strip over the pages, in the window's frame.
class ToolTabPage : public QWidget {
  Q_OBJECT
public:
  explicit ToolTabPage(AppContext& app, QWidget* parent = nullptr);
};
