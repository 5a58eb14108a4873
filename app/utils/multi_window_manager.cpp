/*
 * Opens, reuses, tracks and closes the session windows, with an id list for each session kind and
 * two sets for the active and the hidden windows. A session request becomes a launch text, which
 * goes to an open window as a tab, to a hidden window of the same kind, or to a newly made window.
 * New ids enter their list at once; registering and unregistering update the sets and then tell
 * the listeners. Many steps suspend, so loops walk copies of the lists, which may change
 * meanwhile. Closing stores window frames through two replaceable hooks.
 */
#include "utils/multi_window_manager.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "common/window_titles.h"
#include "context/app_context.h"
#include "plugins/casement/casement.h"
#include "foundation/json_text.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>

#include <QColor>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

Q_LOGGING_CATEGORY(lcWindows, "brisen.shell.windows")

namespace {

const QString kTabsOption = QStringLiteral("enable-open-new-connections-in-tabs");

// closeAllSubWindows walks this whole list; closeWindows returns at once for Main and Unknown,
// which have no id list.
constexpr std::array<WindowType, 7> kAllWindowTypes{WindowType::Main,       WindowType::RemoteDesktop, WindowType::FileTransfer,
                                                    WindowType::ViewCamera, WindowType::PortForward,   WindowType::Terminal,
                                                    WindowType::Unknown};

} // namespace

// The two error types with a code are tried first, so the log keeps the code beside the message;
// what() serves the rest.
QString loggableError(const std::exception& error) {
  if (const auto* core = dynamic_cast<const CoreCallError*>(&error))
    return QStringLiteral("CoreCallError(%1, %2)").arg(core->code(), core->message());
  if (const auto* platform = dynamic_cast<const uiengine::PlatformError*>(&error))
    return QStringLiteral("PlatformException(%1, %2)").arg(platform->code, platform->message);
  return QString::fromUtf8(error.what());
}

// Keeps ids unique and in the order they were added; false means the id was already there and
// nothing changed.
bool WindowIdSet::add(int id) {
  if (contains(id)) return false;
  m_ids.push_back(id);
  return true;
}

bool WindowIdSet::remove(int id) {
  auto it = std::find(m_ids.begin(), m_ids.end(), id);
  if (it == m_ids.end()) return false;
  m_ids.erase(it);
  return true;
}

bool WindowIdSet::contains(int id) const { return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end(); }

// The default hooks hold the context by reference, so it must outlive this manager. The leading ::
// picks the free functions; without it the names would mean the members that call these hooks.
TavriSolMultiWindowManager::TavriSolMultiWindowManager(AppContext& app)
    : m_app(app),
      m_restoreWindowPosition([&app](WindowType type, std::optional<int> windowId, std::optional<int> display,
                                     std::optional<QString> peerId) {
        return ::restoreWindowPosition(app, type, windowId, display, std::move(peerId));
      }),
      m_saveWindowPosition([&app](WindowType type, std::optional<int> windowId) {
        // Closing windows: written at once, not after the quiet second.
        return ::saveWindowPosition(app, type, windowId, true);
      }) {}

// Held by shared pointer, so the copy made in notifyActiveWindow shares the listeners instead of
// duplicating what they captured.
void TavriSolMultiWindowManager::addActiveWindowListener(ActiveWindowListener listener) {
  activeWindowListeners.push_back(std::make_shared<const ActiveWindowListener>(std::move(listener)));
}

// The one map from kind to list. As a template it gives a const manager a pointer to a const list
// and a mutable one a writable list; the null is cast to that same type so that every return
// agrees.
template <class Manager> auto* TavriSolMultiWindowManager::idsIn(Manager& manager, WindowType type) {
  using List = decltype(&manager.remoteDesktopWindowIds);
  switch (type) {
  case WindowType::RemoteDesktop: return &manager.remoteDesktopWindowIds;
  case WindowType::FileTransfer: return &manager.fileTransferWindowIds;
  case WindowType::ViewCamera: return &manager.viewCameraWindowIds;
  case WindowType::PortForward: return &manager.portForwardWindowIds;
  case WindowType::Terminal: return &manager.terminalWindowIds;
  case WindowType::Main:
  case WindowType::Unknown: break;
  }
  return List(nullptr);
}

QString WindowIdSet::toString() const {
  QStringList ids;
  for (int id : m_ids) ids << QString::number(id);
  return u'{' + ids.join(QStringLiteral(", ")) + u'}';
}

// Null for Main and Unknown, so callers test the pointer before they use it.
std::vector<int>* TavriSolMultiWindowManager::idsOf(WindowType type) { return idsIn(*this, type); }

// Main is fixed as window 0 and stands in no list. The result is a copy, so a caller can keep it
// across a suspension while the member list grows or shrinks.
std::vector<int> TavriSolMultiWindowManager::findWindowsByType(WindowType type) const {
  if (type == WindowType::Main) return {0};
  if (const std::vector<int>* ids = idsIn(*this, type)) return *ids;
  return {};
}

QCoro::Task<MultiWindowCallResult> TavriSolMultiWindowManager::call(WindowType type, QString method,
                                                                    uiengine::Value arguments) {
  const std::vector<int> ids = findWindowsByType(type);
  if (ids.empty()) co_return MultiWindowCallResult{};
  // The first active window in list order wins, else the first listed. With ids 3, 5 and 8 and
  // only 5 and 8 active, the target is 5; with none active it is 3.
  auto active = std::find_if(ids.begin(), ids.end(), [this](int id) { return activeWindowIds.contains(id); });
  const int target = active != ids.end() ? *active : ids.front();
  uiengine::Value reply = co_await Casement::forEngine(m_app.engine()).invokeMethod(target, method, std::move(arguments));
  co_return MultiWindowCallResult{std::move(reply)};
}

QCoro::Task<bool> TavriSolMultiWindowManager::probeActiveSession(int windowId, QString peerId) {
  const uiengine::Value answer =
      co_await Casement::forEngine(m_app.engine()).invokeMethod(windowId, QStringLiteral("active_session"), uiengine::Value(peerId));
  // Any answer but a boolean throws rather than counting as "not shown". The exception passes
  // through newSession and ends the request there, while newTerminal catches it when it derives
  // from std::exception.
  if (!answer.isBool())
    throw MultiWindowCallError(QStringLiteral("window %1 answered active_session with %2, not a boolean")
                                   .arg(windowId)
                                   .arg(answer.toString())
                                   .toStdString());
  co_return answer.asBool();
}

QCoro::Task<MultiWindowCallResult> TavriSolMultiWindowManager::newSession(SessionLaunchRequest request, QString method) {
  const QString launchJson = newSessionLaunchJson(request);
  // Only the remote desktop follows the option; the other kinds that come through here always open
  // in tabs.
  const bool openInTabs = request.type == WindowType::RemoteDesktop ? mainGetLocalBoolOptionSync(m_app, kTabsOption) : true;
  const std::vector<int> ids = findWindowsByType(request.type);
  // A single window with tabs on is not asked first: placeSession hands it the session in any
  // case. With two windows, or with tabs off, each is asked in turn, since the peer may already be
  // shown in one that placeSession would not pick.
  if (ids.size() > 1 || !openInTabs) {
    for (int id : ids) {
      // The window that shows the peer has brought itself to the front.
      const bool shown = co_await probeActiveSession(id, request.peerId);
      if (shown) co_return MultiWindowCallResult{};
    }
  }
  co_return co_await placeSession({.type = request.type,
                                   .method = std::move(method),
                                   .peerId = request.peerId,
                                   .launchJson = launchJson,
                                   .openInTabs = openInTabs});
}

// Tries the choices in order: a tab in an open window when tabs are on, else a hidden window of
// the kind, else a new window. Hidden windows are not looked for separately in the tab branch, as
// call() picks among all listed ones.
QCoro::Task<MultiWindowCallResult> TavriSolMultiWindowManager::placeSession(SessionPlacement placement) {
  const WindowType type = placement.type;
  if (placement.openInTabs) {
    // The window picked adds a tab and comes to the front, which reports it active ("show").
    if (!findWindowsByType(type).empty())
      co_return co_await call(type, std::move(placement.method), uiengine::Value(placement.launchJson));
    co_await newSessionWindow(type, std::move(placement.peerId), std::move(placement.launchJson), false);
    co_return MultiWindowCallResult{};
  }
  if (!hiddenWindowIds.isEmpty()) {
    const std::vector<int> ids = findWindowsByType(type);
    // The hidden set mixes all kinds, so the search goes through this kind's list: with hidden 4
    // and 6 and this kind's ids 2 and 6, window 6 is reused.
    auto hidden = std::find_if(ids.begin(), ids.end(), [this](int id) { return hiddenWindowIds.contains(id); });
    if (hidden != ids.end()) {
      const int id = *hidden;
      // The stored frame is applied before the session is handed over. It is skipped when a screen
      // rectangle was asked for, as it would compete with that place.
      if (!placement.screenRect) co_await restoreWindowPosition(type, id, std::nullopt, placement.peerId);
      Casement& casement = Casement::forEngine(m_app.engine());
      co_await casement.invokeMethod(id, placement.method, uiengine::Value(placement.launchJson));
      // A remote-desktop window places and shows itself when it takes the session.
      if (placement.method != QLatin1String("new_remote_desktop")) co_await casement.controller(id).show();
      // The sets are updated as soon as the task starts; only the listeners' work is left
      // detached, so the session request does not wait for it.
      startDetached(registerActiveWindow(id), lcWindows(), "registering a reused window");
      co_return MultiWindowCallResult{};
    }
  }
  co_await newSessionWindow(type, std::move(placement.peerId), std::move(placement.launchJson),
                            placement.screenRect.has_value());
  co_return MultiWindowCallResult{};
}

// The launch text goes in with the creation, so a new window needs no separate session call. The
// returned id is for callers that want it; a failure in the later steps reaches the caller with
// the id already listed.
QCoro::Task<int> TavriSolMultiWindowManager::newSessionWindow(WindowType type, QString peerId, QString launchJson,
                                                              bool withScreenRect) {
  WindowControllerMainImpl window = co_await Casement::forEngine(m_app.engine()).createWindow(launchJson);
  const int id = window.windowId();
  // Listed at once: a request that comes while this window is being placed finds it, and a window
  // whose placing fails is still closed with the others.
  if (auto* ids = idsOf(type)) ids->push_back(id);
  startDetached(registerActiveWindow(id), lcWindows(), "registering a new window");
  co_await window.setInitBackgroundColor(QColor(0, 0, 0));
  if (!withScreenRect) {
    // A window given a screen rectangle moves itself there.
    co_await window.setFrame(QRectF(0, 0, 1280 + 20 * id, 720 + 20 * id));
    // Centring follows the sizing because the position depends on the size. The size grows with
    // the id: window 1 is 1300 x 740 and window 3 is 1340 x 780.
    co_await window.center();
  }
  co_await window.setTitle(getWindowNameWithId(m_app, peerId, type));
  co_return id;
}

namespace {

// The launch map of a kind whose launch carries a connection token (every kind but the remote desktop).
SessionLaunchRequest tokenLaunchRequest(WindowType type, NewSessionRequest request) {
  // isRDP and switchUuid are not carried over by this function; newPortForward sets the first
  // itself, and newRemoteDesktop fills its own launch with the second.
  SessionLaunchRequest launch;
  launch.type = type;
  launch.peerId = std::move(request.peerId);
  launch.forceRelay = request.forceRelay;
  launch.loginMethod = std::move(request.loginMethod);
  launch.password = std::move(request.password);
  launch.isSharedPassword = request.isSharedPassword;
  launch.connToken = std::move(request.connToken);
  return launch;
}

} // namespace

// Fills the launch by hand instead of through tokenLaunchRequest because it passes a switchUuid
// and no connection token.
QCoro::Task<MultiWindowCallResult> TavriSolMultiWindowManager::newRemoteDesktop(NewSessionRequest request) {
  SessionLaunchRequest launch;
  launch.type = WindowType::RemoteDesktop;
  launch.peerId = std::move(request.peerId);
  launch.forceRelay = request.forceRelay;
  launch.loginMethod = std::move(request.loginMethod);
  launch.password = std::move(request.password);
  launch.isSharedPassword = request.isSharedPassword;
  launch.switchUuid = std::move(request.switchUuid);
  co_return co_await newSession(std::move(launch), QStringLiteral("new_remote_desktop"));
}

QCoro::Task<MultiWindowCallResult> TavriSolMultiWindowManager::newFileTransfer(NewSessionRequest request) {
  co_return co_await newSession(tokenLaunchRequest(WindowType::FileTransfer, std::move(request)),
                                QStringLiteral("new_file_transfer"));
}

QCoro::Task<MultiWindowCallResult> TavriSolMultiWindowManager::newViewCamera(NewSessionRequest request) {
  co_return co_await newSession(tokenLaunchRequest(WindowType::ViewCamera, std::move(request)),
                                QStringLiteral("new_view_camera"));
}

QCoro::Task<MultiWindowCallResult> TavriSolMultiWindowManager::newPortForward(NewSessionRequest request) {
  // Read before the request is moved away, since tokenLaunchRequest does not copy this flag.
  const bool isRDP = request.isRDP;
  SessionLaunchRequest launch = tokenLaunchRequest(WindowType::PortForward, std::move(request));
  launch.isRDP = isRDP;
  co_return co_await newSession(std::move(launch), QStringLiteral("new_port_forward"));
}

QCoro::Task<MultiWindowCallResult> TavriSolMultiWindowManager::newTerminal(NewSessionRequest request) {
  // New ids are appended, so walking backwards meets the newest first. The copy lets the member
  // list change while a window is being asked.
  const std::vector<int> ids = terminalWindowIds; // newest first below
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    // True only when that window's selected tab belongs to the peer; it has come to the front.
    bool shown = false;
    try {
      shown = co_await probeActiveSession(*it, request.peerId);
    } catch (const std::exception& e) {
      // A window closed for good (its strip's close ends it) cannot show the peer: it leaves the
      // list instead of failing every later request.
      qCDebug(lcWindows).noquote() << QStringLiteral("terminal window %1 did not answer: %2").arg(*it).arg(loggableError(e));
      // Only the member list is changed; the loop's iterators belong to the copy and stay valid.
      std::erase(terminalWindowIds, *it);
    }
    if (shown) co_return MultiWindowCallResult{};
  }
  // Built while the request is whole, because the next call moves the peer id out. Terminals do
  // not go through placeSession: when no window shows the peer, a new one is made even if others
  // are open.
  const QString launchJson = newTerminalLaunchJson(request.peerId, request.password, request.forceRelay,
                                                   request.isSharedPassword, request.connToken, request.loginMethod);
  co_await newSessionWindow(WindowType::Terminal, std::move(request.peerId), launchJson, false);
  co_return MultiWindowCallResult{};
}

// An id leaves the hidden set as it enters the active one, and both changes come before the
// listeners run, so they see the finished state.
QCoro::Task<void> TavriSolMultiWindowManager::registerActiveWindow(int windowId) {
  activeWindowIds.add(windowId);
  hiddenWindowIds.remove(windowId);
  co_await notifyActiveWindow();
}

QCoro::Task<void> TavriSolMultiWindowManager::unregisterActiveWindow(int windowId) {
  activeWindowIds.remove(windowId);
  // Window 0, the main one, stays out of the hidden set, which placeSession searches for session
  // windows to reuse.
  if (windowId != 0) hiddenWindowIds.add(windowId);
  co_await notifyActiveWindow();
}

QCoro::Task<void> TavriSolMultiWindowManager::notifyActiveWindow() {
  // A copy that keeps each listener alive while it runs.
  const auto listeners = activeWindowListeners;
  // Listeners run one after another in the order they were added. One that throws keeps the later
  // ones from running, and its exception reaches the caller; one added during the round first runs
  // in the next.
  for (const auto& listener : listeners) co_await (*listener)();
}

QCoro::Task<void> TavriSolMultiWindowManager::closeAllSubWindows() {
  // Tasks start at once: the kinds close at the same time, each one window after another.
  std::vector<QCoro::Task<void>> closing;
  for (WindowType type : kAllWindowTypes) closing.push_back(closeWindows(type));
  // Every kind has already started by now, so this only waits for the ends, and the order of
  // waiting does not slow the closing.
  for (auto& task : closing) co_await std::move(task);
}

QCoro::Task<void> TavriSolMultiWindowManager::closeWindows(WindowType type) {
  if (type == WindowType::Main || type == WindowType::Unknown) co_return;
  // Standard exceptions stop here, so trouble with one kind does not make closeAllSubWindows leave
  // its wait for the others.
  try {
    const std::vector<int> ids = findWindowsByType(type);
    Casement& casement = Casement::forEngine(m_app.engine());
    // For terminal ids 4, 7 and 9 all three are closed, but only 9 has its frame saved; for the
    // other kinds each window is saved before it closes.
    for (size_t i = 0; i < ids.size(); ++i) {
      const int id = ids[i];
      qCDebug(lcWindows).noquote() << QStringLiteral("closing multi window, type: %1 id: %2").arg(toString(type)).arg(id);
      // Terminal windows share one stored frame: the last one's is kept.
      if (type != WindowType::Terminal || i + 1 == ids.size()) {
        // A separate try, so a frame that cannot be stored does not keep its window open.
        try {
          co_await saveWindowPosition(type, id);
        } catch (const std::exception& e) {
          qCDebug(lcWindows).noquote() << QStringLiteral("Failed to save window position of %1, %2").arg(id).arg(loggableError(e));
        }
      }
      try {
        WindowControllerMainImpl window = casement.controller(id);
        // The guard is lifted before the close is asked for; in the other order the request would
        // meet it still set.
        co_await window.setPreventClose(false);
        co_await window.close();
        activeWindowIds.remove(id);
      } catch (const std::exception& e) {
        // The windows left stay listed, so a later close finds them again.
        qCWarning(lcWindows).noquote() << QStringLiteral("closing window %1 failed: %2").arg(id).arg(loggableError(e));
        co_return;
      }
    }
    // Only the windows closed here leave the list: one opened meanwhile stays managed.
    if (auto* list = idsOf(type))
      std::erase_if(*list, [&ids](int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
  } catch (const std::exception& e) {
    qCDebug(lcWindows).noquote() << QStringLiteral("Failed to getAllSubWindowIds of %1, %2").arg(toString(type)).arg(loggableError(e));
  }
}

// Only forgets the ids of the kind: no window is closed, and the active and hidden sets are left
// as they are.
void TavriSolMultiWindowManager::clearWindowType(WindowType type) {
  if (auto* ids = idsOf(type)) ids->clear();
}

QCoro::Task<QStringList> TavriSolMultiWindowManager::getOtherRemoteWindowCoordsFromMain() {
  // With no current window id the number sent is 0, the id of the main window.
  const int self = m_app.currentWindowId().value_or(0);
  const MultiWindowCallResult reply =
      co_await call(WindowType::Main, QStringLiteral("remote_window_coords"), uiengine::Value(QString::number(self)));
  QStringList coords;
  // No answer and a null answer both mean no coordinates. Any other shape but a JSON list of texts
  // throws, so a caller never gets a partly read list.
  if (!reply.result || reply.result->isNull()) co_return coords;
  if (!reply.result->isString())
    throw MultiWindowCallError("remote_window_coords answered " + reply.result->toString().toStdString());
  const nlohmann::ordered_json list = json_text::parse(reply.result->asString());
  if (!list.is_array()) throw MultiWindowCallError("remote_window_coords answered no list");
  for (const auto& item : list) {
    if (!item.is_string()) throw MultiWindowCallError("remote_window_coords answered a list of other than texts");
    coords << QString::fromStdString(item.get<std::string>());
  }
  co_return coords;
}

QCoro::Task<QStringList> TavriSolMultiWindowManager::getOtherRemoteWindowCoords(int askingWindowId) {
  QStringList coords;
  // Copied because each question suspends and the list may change before the next one.
  const std::vector<int> ids = remoteDesktopWindowIds;
  Casement& casement = Casement::forEngine(m_app.engine());
  for (int id : ids) {
    // The asker is left out, and so are windows not in the active set. With ids 2, 3 and 4, asker
    // 2 and only 2 and 4 active, just window 4 is asked.
    if (id == askingWindowId || !activeWindowIds.contains(id)) continue;
    const uiengine::Value reply =
        co_await casement.invokeMethod(id, QStringLiteral("remote_window_coords"), uiengine::Value(QString()));
    // A wrong answer costs only that window's entry, unlike in getOtherRemoteWindowCoordsFromMain,
    // where it fails the whole call.
    if (reply.isString()) coords << reply.asString();
    else if (!reply.isNull()) qCDebug(lcWindows) << "remote_window_coords of window" << id << "is not a text";
  }
  co_return coords;
}

QCoro::Task<void> TavriSolMultiWindowManager::moveTabToNewWindow(int tabWindowId, QString peerId, QUuid sessionId,
                                                                 WindowType kind) {
  // Only these two kinds can move a tab out; for the others the call ends without an error.
  if (kind != WindowType::RemoteDesktop && kind != WindowType::ViewCamera) co_return;
  const QString launchJson = moveTabLaunchJson(kind, peerId, tabWindowId, sessionId);
  const QString method = kind == WindowType::ViewCamera ? QStringLiteral("new_view_camera") : QStringLiteral("new_remote_desktop");
  co_await placeSession({.type = kind, .method = method, .peerId = std::move(peerId), .launchJson = launchJson});
}

QCoro::Task<void> TavriSolMultiWindowManager::openMonitorSession(int tabWindowId, QString peerId, int display,
                                                                 int displayCount, std::optional<QRectF> screenRect,
                                                                 int kind) {
  // Any number other than the camera kind's counts as the remote desktop, so an unexpected value
  // still opens a session.
  const WindowType type = kind == int(WindowType::ViewCamera) ? WindowType::ViewCamera : WindowType::RemoteDesktop;
  const std::vector<int> ids = findWindowsByType(type);
  // With one window or none, nobody is asked and the session is placed at once.
  if (ids.size() > 1) {
    nlohmann::ordered_json probe = nlohmann::ordered_json::object();
    probe["id"] = peerId.toStdString();
    probe["display"] = display;
    const QString argument = json_text::dump(probe);
    Casement& casement = Casement::forEngine(m_app.engine());
    for (int id : ids) {
      const uiengine::Value answer =
          co_await casement.invokeMethod(id, QStringLiteral("active_display_session"), uiengine::Value(argument));
      // Only a true answer ends the search. An answer of another type counts as "not shown" here,
      // whereas probeActiveSession would throw.
      if (answer.isBool() && answer.asBool()) co_return;
    }
  }
  const QString launchJson = openMonitorLaunchJson(type, peerId, tabWindowId, display, displayCount, screenRect);
  const QString method = type == WindowType::ViewCamera ? QStringLiteral("new_view_camera") : QStringLiteral("new_remote_desktop");
  // The rectangle goes in twice: the launch text carries it to the window, and the placement tells
  // placeSession and newSessionWindow not to set a frame of their own.
  co_await placeSession(
      {.type = type, .method = method, .peerId = std::move(peerId), .launchJson = launchJson, .screenRect = screenRect});
}

// Replaces both hooks together; an empty function turns that side off. A hook already running goes
// on with its own copy.
void TavriSolMultiWindowManager::setWindowPositionHooks(RestoreWindowPositionFn restore, SaveWindowPositionFn save) {
  m_restoreWindowPosition = std::move(restore);
  m_saveWindowPosition = std::move(save);
}

QCoro::Task<void> TavriSolMultiWindowManager::restoreWindowPosition(WindowType type, std::optional<int> windowId,
                                                                    std::optional<int> display,
                                                                    std::optional<QString> peerId) {
  // A copy: the hook may be replaced while it runs, and a coroutine's captures live in it.
  const RestoreWindowPositionFn restore = m_restoreWindowPosition;
  if (!restore) co_return; // this window keeps no frames
  co_await restore(type, windowId, display, std::move(peerId));
}

QCoro::Task<void> TavriSolMultiWindowManager::saveWindowPosition(WindowType type, std::optional<int> windowId) {
  // Copied for the same reason as in restoreWindowPosition: the member may be replaced while the
  // save is suspended.
  const SaveWindowPositionFn save = m_saveWindowPosition;
  if (!save) co_return;
  co_await save(type, windowId);
}

QCoro::Task<bool> hideMainWindowUntilSessionsEnd(AppContext& app) {
  TavriSolMultiWindowManager& manager = app.tavriSolWinManager();
  // False means that nothing was changed: the main window is not active, or no listener is there
  // to be told that it left.
  if (!manager.activeWindowIds.contains(0) || manager.activeWindowListeners.empty()) co_return false;
  // The listeners have finished with the change before the window is hidden; if one throws, the
  // window is not hidden.
  co_await manager.unregisterActiveWindow(0);
  co_await app.windowManager().hide();
  co_return true;
}
