#pragma once
// The calling side of the window protocol: find a top-level window of another process by class and
// title, and ask it to show itself, come to the front or take a block of data. Plain blocking
// sockets, so a process can do this before (or without) any Qt application object.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace os {

struct WindowHandle {
  QString endpoint; // the socket of the window
  QString className;
  QString title;
  int64_t processId = 0;
};

// The first live window with exactly this class and title; stale endpoints found on the way are
// removed.
std::optional<WindowHandle> FindWindow(const QString& className, const QString& title);

// The process that owns the window (0 when unknown).
int64_t GetWindowProcessId(const WindowHandle& window);

// Shows the window in its normal state (neither minimised nor maximised).
bool ShowWindowNormal(const WindowHandle& window);
bool SetForegroundWindow(const WindowHandle& window);

// Allowing another process to take the foreground needs no permission here.
inline bool AllowSetForegroundWindow(int64_t /*processId*/) { return true; }

// Hands a block of data to the window; true once the window has taken it.
bool SendCopyData(const WindowHandle& window, const QByteArray& data);

} // namespace os
