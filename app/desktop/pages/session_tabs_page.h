#pragma once
// A session window's tabs until the session pages land: one tab per opened session over the
// window's DesktopTabController, keyed by peer id (terminal tabs by "<peer id>_<terminal number>"),
// each with a page that knows its peer, session and display; and the window's page, a DesktopTab
// over them. Closing a window of several tabs asks first, as the local option says.

#include "common/launch_arguments.h"
#include "consts.h"
#include "desktop/widgets/tabbar_widget_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AppContext;
class BlockableOverlayState;
class DesktopTab;
class DesktopTabFrame;
class FFI;
class RemoteSessionView;

// Stands for the remote, camera and other session pages: what the window's calls ask of a tab.
class SessionTabPage : public QWidget, public TabSessionPage {
  Q_OBJECT
public:
  SessionTabPage(QString peerId, QUuid sessionId, std::optional<int> display, bool camera, QWidget* parent = nullptr);

  const QString& peerId() const { return m_peerId; }
  const QUuid& sessionId() const { return m_sessionId; }
  bool isCameraPage() const override { return m_camera; }
  std::optional<int> currentDisplay() const override { return m_display; }

  // The session object of a remote or camera page; null for other pages and once it is gone.
  FFI* ffi() const;
  RemoteSessionView* view() const { return m_view; }
  const std::shared_ptr<BlockableOverlayState>& overlayState() const { return m_overlayState; }
  // Shows the session's frames under an overlay that takes its dialogs and chat window.
  void showSession(AppContext& app, FFI& ffi);

private:
  QString m_peerId;
  QUuid m_sessionId;
  std::optional<int> m_display;
  bool m_camera;
  QPointer<FFI> m_ffi;
  RemoteSessionView* m_view = nullptr;
  std::shared_ptr<BlockableOverlayState> m_overlayState;
};

class SessionTabs : public std::enable_shared_from_this<SessionTabs> {
public:
  // Makes the window's tab controller and frame; one per session window, in its container.
  static SessionTabs& install(AppContext& app, WindowType kind);
  static DesktopTabType tabTypeOf(WindowType kind);

  SessionTabs(AppContext& app, DesktopTabFrame& frame, WindowType kind);
  ~SessionTabs();

  WindowType kind() const { return m_kind; }
  DesktopTabController& controller() const;
  DesktopTabFrame& frame() const { return m_frame; }

  // Adds the launch's session as the selected tab; a key that is there already is only selected.
  // Answers whether a tab was added.
  bool add(const SessionLaunch& launch);
  QString keyOf(const SessionLaunch& launch);
  QStringList keys() const;
  bool contains(const QString& key) const { return keys().contains(key); }
  // The page of the selected tab, or null.
  const SessionTabPage* selectedPage() const;
  std::vector<const SessionTabPage*> pages() const;

  // The session object of the tab, made by its page in remote and camera windows; null otherwise.
  FFI* sessionOf(const QString& key) const;
  // The tab's session moves to another window: closing the tab leaves the core's session open.
  void keepCoreSessionOnClose(const QString& key);

  // Terminal windows: the next number for a terminal tab without one.
  int nextTerminalId() { return m_nextTerminalId++; }
  void noteTerminalId(int id) { m_nextTerminalId = std::max(m_nextTerminalId, id + 1); }

private:
  struct OpenSession {
    std::shared_ptr<FFI> ffi;
    bool closeSession = true;
  };
  void openSession(const QString& key, const SessionLaunch& launch, SessionTabPage& page);
  void startSession(const QString& key, SessionLaunch launch);
  // Sessions whose tabs are gone are closed; they live on until their close has run.
  void disposeGoneSessions();
  static QCoro::Task<void> closeGoneSession(std::weak_ptr<SessionTabs> tabs, QPointer<FFI> ffi, bool closeSession);

  AppContext& m_app;
  DesktopTabFrame& m_frame;
  WindowType m_kind;
  int m_nextTerminalId = 1;
  std::map<QString, OpenSession> m_sessions;
  std::map<const FFI*, std::shared_ptr<FFI>> m_closing;
  std::unique_ptr<QObject> m_life; // the context of the subscriptions and timers
};

class SessionTabsPage : public QWidget {
  Q_OBJECT
public:
  explicit SessionTabsPage(AppContext& app, QWidget* parent = nullptr);
  DesktopTab* tab() const { return m_tab; }

private:
  DesktopTab* m_tab;
};
