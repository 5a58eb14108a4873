/*
 * Picks a monitor for a rectangle, then either reports its work area or fits the rectangle to it.
 * Both public functions overwrite their arguments and share one lookup, which falls back from the
 * nearest monitor to the primary and then to a constant.
 */
#include "runner/work_area.h"

#include <algorithm>

namespace {

os::Rect workAreaFor(const Point& origin, const Size& size, const os::MonitorSource& monitors) {
  // The window system keeps edges as signed numbers; the unsigned values wrap into them.
  const os::Rect rect{int32_t(origin.x), int32_t(origin.y), int32_t(origin.x + size.width),
                      int32_t(origin.y + size.height)};
  auto monitor = os::MonitorFromRect(monitors, rect, os::MonitorFallback::Nearest);
  if (!monitor) monitor = os::PrimaryMonitor(monitors);
  return monitor ? monitor->workArea : kFallbackWorkArea;
}

} // namespace

void WorkAreaOfMonitor(Point& origin, Size& size, const os::MonitorSource& monitors) {
  const os::Rect area = workAreaFor(origin, size, monitors);
  origin = {uint32_t(area.left), uint32_t(area.top)};
  // Subtracting as unsigned survives negative edges: left -1920 and right 0 give 1920.
  size = {uint32_t(area.right) - uint32_t(area.left), uint32_t(area.bottom) - uint32_t(area.top)};
}

void ClampToWorkArea(Point& origin, Size& size, const os::MonitorSource& monitors) {
  const os::Rect area = workAreaFor(origin, size, monitors);
  origin.x = std::max(origin.x, uint32_t(area.left));
  origin.y = std::max(origin.y, uint32_t(area.top));
  // Uses the origin already moved above: at x 100 in a 1280 wide area, a width of 1280 becomes
  // 1180.
  size.width = std::min(size.width, uint32_t(area.right) - origin.x);
  size.height = std::min(size.height, uint32_t(area.bottom) - origin.y);
}
