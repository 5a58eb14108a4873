#pragma once
// The tabs of a remote-desktop window: one RemotePage per peer, made from the window's launch
// arguments and from the main window's "new_remote_desktop" calls. The window's tab state answers
// every inter-window call addressed to the window, keeps the title, the remote count and full
// screen in step with the tabs, asks before the window closes and closes (hides) the window when
// its last tab is gone. The camera window is its twin (view_camera_tab_page.h).
//
// The state lives in the window's container from the window's start, before the core is up, so
// that calls that come early wait for it (`start`) instead of getting lost; the screen element
// ConnectionTabPage is the window's body, built again on "rebuild".

#include "foundation/rx.h"
#include "consts.h"
#include "desktop/pages/remote_page.h"
#include "desktop/pages/session_window_tabs.h"

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>
#include <uiengine/codec.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AppContext;
class DesktopTabFrame;
class MenuEntryBase;
class SessionClock;
struct SessionLaunch;

class ConnectionTabPageState : public QObject, public SessionWindowTabs {
  Q_OBJECT
public:
  // Closing an emptied window: at most this many requests, this far apart.
  static constexpr int kCloseWindowAttempts = 20;
  static constexpr int kCloseWindowIntervalMs = 100;
  static constexpr int kBringToFrontDelayMs = 100;

  // Makes the window's tab controller (in its container) and frame; kind: RemoteDesktop or
  // ViewCamera.
  ConnectionTabPageState(AppContext& app, WindowType kind);
  ~ConnectionTabPageState() override;

  // Installs the state of this window's kind in its container; answers it.
  static ConnectionTabPageState& install(AppContext& app);
  // The window's state, or null in a window of another kind.
  static ConnectionTabPageState* of(AppContext& app);

  bool isCamera() const { return m_kind == WindowType::ViewCamera; }
  int windowId() const;
  DesktopTabController& controller() const override;
  DesktopTabFrame& frame() const { return m_frame; }
  FFI* sessionOf(const QString& key) const override;

  // The window's core is up: the launch's first tab is made, and the calls waiting are answered.
  void start();

  // The window's inter-window handler.
  QCoro::Task<uiengine::Value> handleCall(uiengine::MethodCall call, int fromWindowId);

  // The page of the tab with that key, and of the selected tab.
  SessionPageBase* page(const QString& key) const;
  SessionPageBase* selectedPage() const;

  // A tab's close button and its menu's "Close": the end-of-connection note first.
  QCoro::Task<bool> closeTab(QString peerId);
  // After the controller removed a tab (not after clear).
  void onRemoveId(const QString& peerId);
  int updateRemoteCount();
  // Closes (hides) the emptied window: at most 20 requests 100 ms apart, stopping once it holds
  // a tab again or is hidden.
  QCoro::Task<void> loopCloseWindow();

  // The tab's right-click menu: its entries (closeMenu runs when an entry is done), and the menu.
  std::vector<std::shared_ptr<MenuEntryBase>> tabMenuEntries(const QString& peerId, std::function<void()> closeMenu);
  QWidget* buildTabMenu(const QString& peerId);
  // The tab's tooltip: the connection text and the fingerprint.
  QString tabTooltip(const QString& peerId) const;
  // The shown label of a peer's tab (its alias and host), kept per peer.
  Rx<QString>* tabLabel(const QString& label);

  // The time the sessions of tabs made from now on run on; none (the default): Qt's timers.
  std::shared_ptr<SessionClock> sessionClock;

signals:
  void ready();

protected:
  // The log prefix of the window's calls.
  QString logPrefix() const;
  QString openerMethod() const;

private:
  std::unique_ptr<SessionPageBase> makePage(const SessionLaunch& launch);
  void addTab(const SessionLaunch& launch);
  void onSelected(const QString& key);
  void disposeGonePages();
  uiengine::Value newSession(const QString& launchJson);
  QCoro::Task<void> placeWindow(QString peerId, int tabCountBefore, std::optional<int> display,
                                std::optional<QRectF> screenRect);
  QCoro::Task<uiengine::Value> remoteWindowCoords();
  uiengine::Value cachedSessionData(const QString& argument);

  AppContext& m_app;
  WindowType m_kind;
  DesktopTabFrame& m_frame;
  std::shared_ptr<DesktopTabController> m_controller;
  bool m_started = false;
  int m_closeRequests = 0;
  std::optional<QString> m_launchPeerId;
  std::optional<int> m_launchDisplay;
  std::vector<QPointer<SessionPageBase>> m_pages; // pages not yet disposed
  std::map<QString, std::shared_ptr<Rx<QString>>> m_labels;

  int closeRequests() const { return m_closeRequests; }
  // The window's close button: true when the window may close (its tabs then are cleared).
  QCoro::Task<bool> handleWindowCloseButton();

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static int closeRequests(const ConnectionTabPageState& self) { return self.closeRequests(); }
    static QCoro::Task<bool> handleWindowCloseButton(ConnectionTabPageState& self) { return self.handleWindowCloseButton(); }
  };
};

// The frameless session window's frame: the border, the thin lines some systems need, and (except
// in the compatible UI mode) the bands along its top that resize it by dragging, as wide as the
// window's resize-edge size when built, or following it.
QWidget* sessionWindowFrame(AppContext& app, QWidget* content, bool followResizeEdge = true);

// Fingerprints are shown 40 characters to a line.
QString fingerprintTooltipText(const QString& fingerprint);

// The window's body: the tab strip over the pages, in the window's frame.
class ConnectionTabPage : public QWidget {
  Q_OBJECT
public:
  explicit ConnectionTabPage(AppContext& app, QWidget* parent = nullptr);
};

// Shown in the strip's tail while the selected tab's session is in relative mouse mode: how to get
// out of it.
class RelativeMouseModeHint : public QWidget {
  Q_OBJECT
public:
  RelativeMouseModeHint(AppContext& app, DesktopTabController& controller, QWidget* parent = nullptr);
  void refresh();

private:
  AppContext& m_app;
  DesktopTabController& m_controller;
};
