#pragma once
// Window kinds.

#include <QString>

// The "type" of a session window's launch arguments; every other number is Unknown.
enum class WindowType { Main = 0, RemoteDesktop = 1, FileTransfer = 2, ViewCamera = 3, PortForward = 4, Terminal = 5, Unknown = 6 };
WindowType windowTypeFromInt(long long type);
QString toString(WindowType type); // "WindowType.RemoteDesktop"

enum class DesktopType { main, remote, fileTransfer, viewCamera, cm, portForward, terminal };
QString toString(DesktopType type); // "DesktopType.remote"
