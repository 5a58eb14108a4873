#pragma once
// The launch JSON with which the main window opens a session window or adds a session to an open
// one, written and read here only. Receivers on other windows read the keys by name, and a few of
// them tell an absent key from a null one, so the writers keep the key order and presence of each
// writer exactly; "screen_rect" values are reals (1280.0), every other number an integer.

#include "consts.h"
#include "foundation/uri_links.h" // loggablePeerId

#include <QRectF>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <stdexcept>
#include <vector>

namespace uiengine {
class Value;
}

// A launch JSON that a session window cannot use (a key of the wrong kind, a required key missing).
class LaunchArgumentsError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What the main window knows of a session it opens: newSession's launch map.
struct SessionLaunchRequest {
  WindowType type = WindowType::RemoteDesktop;
  QString peerId;
  std::optional<QString> password;
  std::optional<bool> forceRelay;
  std::optional<QString> switchUuid;
  std::optional<bool> isRDP;
  std::optional<bool> isSharedPassword;
  std::optional<QString> connToken;
  QString loginMethod;
};

// "type", "id", "password", "forceRelay" always (null when absent); "switch_uuid", "isRDP",
// "isSharedPassword", "connToken" only when given; "loginMethod" only when not empty.
QString newSessionLaunchJson(const SessionLaunchRequest& request);

// A terminal's: "isSharedPassword" and "connToken" are always there, null when absent.
QString newTerminalLaunchJson(const QString& peerId, const std::optional<QString>& password,
                              std::optional<bool> forceRelay, std::optional<bool> isSharedPassword,
                              const std::optional<QString>& connToken, const QString& loginMethod);

// A session moved out of a tab into a window of its own.
QString moveTabLaunchJson(WindowType type, const QString& peerId, int tabWindowId, const QUuid& sessionId);

// One display of a peer in a window of its own: "displays" is [display], or every display when
// display is -1; "screen_rect" only with a rectangle.
QString openMonitorLaunchJson(WindowType type, const QString& peerId, int tabWindowId, int display, int displayCount,
                              const std::optional<QRectF>& screenRect);

// A session window's request to the main window to open one of its peer's displays elsewhere
// ("open_monitor_session"); the kind is the sender's.
QString openMonitorRequestJson(int windowId, const QString& peerId, int display, int displayCount, WindowType windowType,
                               const std::optional<QRectF>& screenRect);

// What a session window reads of its launch JSON. Keys a kind does not read stay absent.
struct SessionLaunch {
  QString id;
  std::optional<QString> password;
  QString loginMethod; // absent reads as empty
  std::optional<bool> forceRelay;
  std::optional<bool> isSharedPassword;
  std::optional<QString> connToken; // camera, file transfer, port forward and terminal windows
  std::optional<QString> switchUuid; // remote-desktop windows
  std::optional<QUuid> sessionId; // remote-desktop and camera windows
  std::optional<int> tabWindowId;
  std::optional<int> display;
  std::optional<std::vector<int>> displays;
  std::optional<QRectF> screenRect;
  std::optional<bool> isRDP; // port-forward windows, required there
  std::optional<int> terminalId; // terminal windows
};

// Throws LaunchArgumentsError for a value of the wrong kind, a missing "id", in a port-forward
// window a missing "isRDP", and in a terminal window a "terminalId" outside 1 to 2^31 - 1.
SessionLaunch readSessionLaunch(const nlohmann::ordered_json& params, WindowType kind);
SessionLaunch readSessionLaunch(const QString& launchJson, WindowType kind);

// "screen_rect" {"l", "t", "r", "b"} of a launch map as a rectangle; absent without the key.
// Throws LaunchArgumentsError when the entry is not four numbers.
std::optional<QRectF> parseParamScreenRect(const nlohmann::ordered_json& params);

// An inter-window call's argument as it may be logged: passwords and tokens masked, in JSON texts
// and in maps alike.
QString loggableCallArgument(const uiengine::Value& argument);

