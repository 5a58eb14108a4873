#pragma once
// Window placement in logical pixels: the work area of a monitor, and keeping a window inside it.

#include "os/monitors.h"

#include <cstdint>

struct Point {
  uint32_t x = 0;
  uint32_t y = 0;
};

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Without monitor information the work area is this.
inline constexpr os::Rect kFallbackWorkArea{0, 0, 1280, 984};

// The work area of the monitor nearest the rectangle origin..origin + size (else the primary, else
// the fallback), returned as its origin and size.
void WorkAreaOfMonitor(Point& origin, Size& size, const os::MonitorSource& monitors = os::SystemMonitors());

// Moves the origin into that work area and shortens the size so the window ends inside it.
// Coordinates compare as unsigned 32-bit numbers, as the window system's placement does.
void ClampToWorkArea(Point& origin, Size& size, const os::MonitorSource& monitors = os::SystemMonitors());
