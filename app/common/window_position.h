#pragma once
// Where each window was: its frame stored through the core as a UI option, one per window kind
// and, for remote-desktop and camera windows, one per peer; saved as windows move, resize and
// close, restored when they open.

#include "consts.h"
#include "native/window_size.h"

#include <QLatin1StringView>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>
#include <uiengine/value.h>

#include <memory>
#include <optional>
#include <vector>

class AppContext;

// How far a restored session window is moved per window id and per display, so that windows of
// one kind opened from one stored frame do not cover each other.
inline constexpr double kNewWindowOffset = 56.0;

// The inter-window call that asks a session window how far its last restore moved it from the
// stored frames; answered by restoredFrameStep.
inline constexpr QLatin1StringView kFrameStepMethod("get_frame_step");

// Frames kept only when they overlap a screen by this much in both directions.
inline constexpr double kMinVisibleOverlap = 10.0;
// Any saved position beyond this distance from the origin is a hidden window's, not a real one.
inline constexpr double kMaxSavedCoordinate = 10000.0;
// A stored width or height outside 1..kMaxRestoredExtent is replaced by the default size.
inline constexpr double kMaxRestoredExtent = 6480.0;
inline constexpr double kDefaultRestoredWidth = 1280.0;
inline constexpr double kDefaultRestoredHeight = 720.0;

// A stored window frame. Every field may be absent.
class LastWindowPosition {
public:
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> offsetWidth; // left edge
  std::optional<double> offsetHeight; // top edge
  std::optional<bool> isMaximized;
  std::optional<bool> isFullscreen;

  // {"width", "height", "offsetWidth", "offsetHeight", "isMaximized", "isFullscreen"}, in this
  // order, absent fields null, numbers as reals (1280.0).
  nlohmann::ordered_json toJson() const;
  QString toString() const;
  // Absent for the empty text and for anything that is not that object with each key null or of
  // its type: a number written without a decimal point is an integer and is refused. A refused
  // text is logged.
  static std::optional<LastWindowPosition> loadFromString(const QString& text);

  bool equals(const LastWindowPosition& other) const { return *this == other; }
  bool operator==(const LastWindowPosition&) const = default;
};

// "Main", "RemoteDesktop", "FileTransfer", "ViewCamera", "PortForward", "Terminal", "Unknown".
QString windowTypeName(WindowType type);
// "wm_", then "incoming_" in an incoming-only build or else "outgoing_" in an outgoing-only build.
QString windowFramePrefixFor(bool incomingOnly, bool outgoingOnly);
// The prefix of this build, asked of the core each time.
QString windowFramePrefix(AppContext& app);
// The storage key of a window kind: the prefix and the kind's name.
QString windowFrameKey(AppContext& app, WindowType type);

// Stores the window's frame. `windowId` is required for every kind but Main; a session window is
// driven through the multi-window plugin, the main window through its window manager. Bursts are
// debounced (1 s of quiet); an unchanged frame writes nothing.
QCoro::Task<void> saveWindowPosition(AppContext& app, WindowType type, std::optional<int> windowId = {});
// As above; with `flush` a pending or changed frame is written at once (a closing window).
QCoro::Task<void> saveWindowPosition(AppContext& app, WindowType type, std::optional<int> windowId, bool flush);

// Puts the window where its kind (or, for remote-desktop and camera windows with a peer, that
// peer) was last stored; the main window is centred when nothing was stored.
QCoro::Task<void> restoreWindowPosition(AppContext& app, WindowType type, std::optional<int> windowId = {},
                                        std::optional<int> display = {}, std::optional<QString> peerId = {});

// How far the last restore of this window moved it from the kind's frame ("kind") and from its
// peer's own frame ("peer"), so that saving it takes back exactly that: {"kind": 112.0, "peer": 56.0}.
uiengine::Value restoredFrameStep(AppContext& app);
// This window was placed where no stored frame put it (sent to a screen): its saves take no step back.
void forgetRestoredFrameStep(AppContext& app);

// The size a stored frame restores to: 1280 by 720 for an absent or absurd width or height.
QSizeF adjustRestoreMainWindowSize(std::optional<double> width, std::optional<double> height);
// The stored position if a window of `size` there would be seen on one of the screens with its top
// edge, where it is dragged from, on that screen too; absent otherwise.
std::optional<QPointF> adjustRestoreMainWindowOffset(std::optional<double> left, std::optional<double> top,
                                                     QSizeF size, const std::vector<ScreenInfo>& screens);
