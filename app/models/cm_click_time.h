#pragma once
// The connection manager's guard against its own window being operated from the remote side: the
// remote user's pointer moves the local one, so a click on the window may be theirs. A click counts
// only when the core saw no remote click near it.

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>

class AppContext;
class FFI;

// Milliseconds since the epoch, the scale of the core's click time; tests give their own.
using CmWallClock = std::function<int64_t()>;

// The local option "allow-remote-cm-modification": the remote side may operate the window.
bool allowRemoteCMModification(AppContext& app);

// Runs `action` when the click was the local user's: at once when remote changes are allowed, else
// after asking the core about the click and waiting 120 ms (on the session's clock) for its answer.
// Answers whether the action ran. Nothing is shown when it does not; a failed core call is logged.
QCoro::Task<bool> checkClickTime(FFI& ffi, int64_t connId, std::function<void()> action, CmWallClock wallClock = {});
