/*
 * Lists the screens Qt knows as monitors and picks the one that belongs to a rectangle or point.
 * The lookups take a MonitorSource, so they work on whatever list it supplies. A match is sought
 * by largest overlap, then by the rectangle's corner, and only then does the fallback decide.
 */
#include "os/monitors.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace os {

namespace {

// Right and bottom are exclusive: a screen 1920 wide at 0 gets right 1920, where QRect::right()
// would say 1919.
Rect fromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

int64_t overlapArea(const Rect& a, const Rect& b) {
  // Computed in 64 bits so that differences and areas of 32-bit coordinates do not overflow.
  const int64_t w = std::min<int64_t>(a.right, b.right) - std::max<int64_t>(a.left, b.left);
  const int64_t h = std::min<int64_t>(a.bottom, b.bottom) - std::max<int64_t>(a.top, b.top);
  return (w > 0 && h > 0) ? w * h : 0;
}

// Squared distance between two rectangles; 0 when they touch or overlap.
int64_t distance2(const Rect& a, const Rect& b) {
  // At most one of the two gaps is positive for ordinary rectangles. From right edge 100 to left
  // edge 130 dx is 30; overlapping spans give 0.
  const int64_t dx = std::max<int64_t>({0, int64_t(b.left) - a.right, int64_t(a.left) - b.right});
  const int64_t dy = std::max<int64_t>({0, int64_t(b.top) - a.bottom, int64_t(a.top) - b.bottom});
  return dx * dx + dy * dy;
}

} // namespace

std::vector<Monitor> ScreenMonitorSource::monitors() const {
  std::vector<Monitor> result;
  // Without a GUI application there are no screens to ask, so the list is empty.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return result;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* screen : QGuiApplication::screens()) {
    Monitor m;
    m.bounds = fromQRect(screen->geometry());
    m.workArea = fromQRect(screen->availableGeometry());
    m.dpi = uint32_t(std::lround(kDefaultDpi * screen->devicePixelRatio()));
    m.primary = screen == primary;
    result.push_back(m);
  }
  return result;
}

const MonitorSource& SystemMonitors() {
  static const ScreenMonitorSource source;
  return source;
}

std::optional<Monitor> PrimaryMonitor(const MonitorSource& source) {
  for (const Monitor& m : source.monitors())
    if (m.primary) return m;
  return std::nullopt;
}

std::optional<Monitor> MonitorFromRect(const MonitorSource& source, const Rect& rect, MonitorFallback fallback) {
  const std::vector<Monitor> all = source.monitors();
  const Monitor* best = nullptr;
  int64_t bestArea = 0;
  for (const Monitor& m : all) {
    const int64_t area = overlapArea(rect, m.bounds);
    // The strict comparison keeps out monitors that merely touch, and on equal areas the first
    // listed wins.
    if (area > bestArea) {
      best = &m;
      bestArea = area;
    }
  }
  // An empty rectangle overlaps nothing: a monitor that contains its corner is the one.
  if (!best) {
    for (const Monitor& m : all) {
      if (rect.left >= m.bounds.left && rect.left < m.bounds.right && rect.top >= m.bounds.top &&
          rect.top < m.bounds.bottom) {
        best = &m;
        break;
      }
    }
  }
  if (best) return *best;
  switch (fallback) {
  case MonitorFallback::None: return std::nullopt;
  case MonitorFallback::Primary: return PrimaryMonitor(source);
  case MonitorFallback::Nearest: {
    const Monitor* nearest = nullptr;
    int64_t nearestDistance = 0;
    for (const Monitor& m : all) {
      const int64_t d = distance2(rect, m.bounds);
      // Squared distances order like real ones, so no root is needed. Ties keep the earlier
      // monitor.
      if (!nearest || d < nearestDistance) {
        nearest = &m;
        nearestDistance = d;
      }
    }
    if (nearest) return *nearest;
    return std::nullopt;
  }
  }
  return std::nullopt;
}

std::optional<Monitor> MonitorFromPoint(const MonitorSource& source, int32_t x, int32_t y, MonitorFallback fallback) {
  // A point is an empty rectangle, so its overlap is 0 and the corner test decides. With a monitor
  // spanning 0 to 1920, x = 1919 is inside and x = 1920 is not.
  return MonitorFromRect(source, Rect{x, y, x, y}, fallback);
}

} // namespace os
