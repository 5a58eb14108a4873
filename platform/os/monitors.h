#pragma once
// Monitors, their work areas and DPI, from Qt's screens. The source is an interface so that the
// runner's placement rules can be checked against any monitor layout.

#include <cstdint>
#include <optional>
#include <vector>

namespace os {

// Edges as the window system gives them: right and bottom are exclusive.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const Rect&) const = default;
};

inline constexpr uint32_t kDefaultDpi = 96;

struct Monitor {
  Rect bounds;
  Rect workArea; // the bounds less the panels and docks
  uint32_t dpi = kDefaultDpi; // 96 at a scale of 1
  bool primary = false;
};

class MonitorSource {
public:
  virtual ~MonitorSource() = default;
  // Empty when there is no monitor information.
  virtual std::vector<Monitor> monitors() const = 0;
};

// Qt's screens; none while no GUI application exists.
class ScreenMonitorSource : public MonitorSource {
public:
  std::vector<Monitor> monitors() const override;
};

// A fixed layout.
class FixedMonitorSource : public MonitorSource {
public:
  explicit FixedMonitorSource(std::vector<Monitor> monitors) : m_monitors(std::move(monitors)) {}
  std::vector<Monitor> monitors() const override { return m_monitors; }

private:
  std::vector<Monitor> m_monitors;
};

const MonitorSource& SystemMonitors();

enum class MonitorFallback { None, Primary, Nearest };

// The monitor that overlaps the rectangle most; when none overlaps, what the fallback says
// (Nearest: the one closest to the rectangle).
std::optional<Monitor> MonitorFromRect(const MonitorSource& source, const Rect& rect, MonitorFallback fallback);
std::optional<Monitor> MonitorFromPoint(const MonitorSource& source, int32_t x, int32_t y, MonitorFallback fallback);
std::optional<Monitor> PrimaryMonitor(const MonitorSource& source);

} // namespace os
