#pragma once
// The window's manager of other windows, one per window (AppContext::tavriSolWinManager). In the main
// window it is the registry of session windows: it opens a session as a tab of an open window, in a
// hidden window that it reuses, or in a new window; keeps which windows are shown or hidden; tells its
// listeners when that changes; and closes every session window when the process ends. In a session
// window its lists stay empty and it only reaches the main window (`call` with Main is window 0).
//
// Everything runs on the one GUI thread, and operations interleave at every wait: walks over the id
// lists and the listener list go over copies, so a list that grows or shrinks meanwhile is never
// read out of range.

#include "common/launch_arguments.h"
#include "common/window_position.h" // kNewWindowOffset, with the restoring that uses it
#include "consts.h"

#include <utility>
#include <uiengine/value.h>

#include <QLoggingCategory>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcWindows)

class AppContext;

// The reply of one inter-window call made through the manager; absent when no window was called.
struct MultiWindowCallResult {
  std::optional<uiengine::Value> result;
};

// What a caller asks of an opener (newRemoteDesktop, newFileTransfer, ...). Each opener reads
// only the fields its session's launch map has: switchUuid is the remote desktop's alone, connToken
// every kind's but the remote desktop's, isRDP the port forward's alone.
struct NewSessionRequest {
  QString peerId;
  std::optional<bool> forceRelay;
  QString loginMethod;
  std::optional<QString> password;
  std::optional<bool> isSharedPassword;
  std::optional<QString> connToken;
  std::optional<QString> switchUuid;
  bool isRDP = false;
};

// Where and how a session whose launch JSON is written goes: `method` is the call that hands it to
// an open window; a session given a screen rectangle places its window itself.
struct SessionPlacement {
  WindowType type = WindowType::RemoteDesktop;
  QString method;
  QString peerId;
  QString launchJson;
  bool openInTabs = false;
  std::optional<QRectF> screenRect;
};

// A window answered a probe with something other than a boolean.
class MultiWindowCallError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An error as it may be logged: a core's or another window's error by its code and message only,
// since their details may carry the call's arguments.
QString loggableError(const std::exception& error);

// Window ids in the order they were added, each once.
class WindowIdSet {
public:
  bool add(int id);
  bool remove(int id);
  bool contains(int id) const;
  bool isEmpty() const { return m_ids.empty(); }
  // "{0, 3}", in the order the ids came.
  QString toString() const;

private:
  std::vector<int> m_ids;

  size_t size() const { return m_ids.size(); }
  const std::vector<int>& values() const { return m_ids; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static size_t size(const WindowIdSet& self) { return self.size(); }
    static const std::vector<int>& values(const WindowIdSet& self) { return self.values(); }
  };
};

class TavriSolMultiWindowManager {
public:
  using ActiveWindowListener = std::function<QCoro::Task<void>()>;
  // The window-position operations, given by the window (tests give their own).
  using RestoreWindowPositionFn = std::function<QCoro::Task<void>(
      WindowType type, std::optional<int> windowId, std::optional<int> display, std::optional<QString> peerId)>;
  using SaveWindowPositionFn = std::function<QCoro::Task<void>(WindowType type, std::optional<int> windowId)>;

  explicit TavriSolMultiWindowManager(AppContext& app);
  TavriSolMultiWindowManager(const TavriSolMultiWindowManager&) = delete;
  TavriSolMultiWindowManager& operator=(const TavriSolMultiWindowManager&) = delete;

  WindowIdSet hiddenWindowIds; // closed by the user, kept hidden for reuse
  WindowIdSet activeWindowIds; // shown now; 0 is the main window
  std::vector<std::shared_ptr<const ActiveWindowListener>> activeWindowListeners;
  std::vector<int> remoteDesktopWindowIds; // in creation order
  std::vector<int> fileTransferWindowIds;
  std::vector<int> viewCameraWindowIds;
  std::vector<int> portForwardWindowIds;
  std::vector<int> terminalWindowIds;

  void addActiveWindowListener(ActiveWindowListener listener);

  // A copy of the kind's ids: [0] for Main, none for Unknown.
  std::vector<int> findWindowsByType(WindowType type) const;

  // One inter-window call to a window of the kind: its first active one, else its first.
  QCoro::Task<MultiWindowCallResult> call(WindowType type, QString method, uiengine::Value arguments = {});

  // Builds the launch JSON and opens the session: probes the kind's windows with "active_session"
  // when it has several or tabs are off, then places it with placeSession.
  QCoro::Task<MultiWindowCallResult> newSession(SessionLaunchRequest request, QString method);
  // The placement: a tab of an open window, a hidden window reused, or a new window.
  QCoro::Task<MultiWindowCallResult> placeSession(SessionPlacement placement);
  // Creates a session window, lists it and reports it active; answers its id.
  QCoro::Task<int> newSessionWindow(WindowType type, QString peerId, QString launchJson, bool withScreenRect);

  QCoro::Task<MultiWindowCallResult> newRemoteDesktop(NewSessionRequest request);
  QCoro::Task<MultiWindowCallResult> newFileTransfer(NewSessionRequest request);
  QCoro::Task<MultiWindowCallResult> newViewCamera(NewSessionRequest request);
  QCoro::Task<MultiWindowCallResult> newPortForward(NewSessionRequest request);
  // Terminals never go into another window's tabs and never reuse a hidden window: the newest
  // terminal window showing the peer comes to the front, otherwise a new window opens.
  QCoro::Task<MultiWindowCallResult> newTerminal(NewSessionRequest request);

  QCoro::Task<void> registerActiveWindow(int windowId);
  QCoro::Task<void> unregisterActiveWindow(int windowId);
  // Runs the listeners in order, each awaited; a failing one fails the change that ran it.
  QCoro::Task<void> notifyActiveWindow();

  // Closes the session windows of every kind, the kinds at the same time.
  QCoro::Task<void> closeAllSubWindows();
  QCoro::Task<void> closeWindows(WindowType type);
  // Forgets every window of the kind (Main and Unknown have no list of their own).
  void clearWindowType(WindowType type);

  // In a session window: the other remote-desktop windows' coordinates, as the main window gathers
  // them (each a JSON text of the session's window coordinates).
  QCoro::Task<QStringList> getOtherRemoteWindowCoordsFromMain();
  // In the main window: what every active remote-desktop window but the asking one answers.
  QCoro::Task<QStringList> getOtherRemoteWindowCoords(int askingWindowId);

  // A session of a tab moved into a window of its own (remote desktop and camera only).
  QCoro::Task<void> moveTabToNewWindow(int tabWindowId, QString peerId, QUuid sessionId, WindowType kind);
  // One display of a peer in a window of its own, unless a window already shows that display.
  QCoro::Task<void> openMonitorSession(int tabWindowId, QString peerId, int display, int displayCount,
                                       std::optional<QRectF> screenRect, int kind);

  QCoro::Task<void> restoreWindowPosition(WindowType type, std::optional<int> windowId = std::nullopt,
                                          std::optional<int> display = std::nullopt,
                                          std::optional<QString> peerId = std::nullopt);
  QCoro::Task<void> saveWindowPosition(WindowType type, std::optional<int> windowId = std::nullopt);

private:
  template <class Manager> static auto* idsIn(Manager& manager, WindowType type); // the kind's own list
  std::vector<int>* idsOf(WindowType type);
  QCoro::Task<bool> probeActiveSession(int windowId, QString peerId);

  AppContext& m_app;
  RestoreWindowPositionFn m_restoreWindowPosition;
  SaveWindowPositionFn m_saveWindowPosition;

  void setWindowPositionHooks(RestoreWindowPositionFn restore, SaveWindowPositionFn save);

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static void setWindowPositionHooks(TavriSolMultiWindowManager& self, RestoreWindowPositionFn restore, SaveWindowPositionFn save) {
      self.setWindowPositionHooks(std::move(restore), std::move(save));
    }
  };
};

// The user's close of the main window while its listener runs: the window is reported inactive and
// hidden, and the listener ends the process once no window is shown. False when the main window
// was not reported active or has no listener yet: it is closed as it is.
QCoro::Task<bool> hideMainWindowUntilSessionsEnd(AppContext& app);
