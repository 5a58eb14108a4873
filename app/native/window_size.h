#pragma once
// The window-size service of one window: the machine's screens (frame, visible frame, scale
// factor) and the screen this window is on, read from Qt. Coordinates are Qt's desktop coordinates,
// the same in which the window manager and the multi-window plugin report and place window frames,
// so stored frames and screens can be compared directly.

#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

namespace uiengine {
class Engine;
}

struct ScreenInfo {
  QRectF frame; // the whole screen
  QRectF visibleFrame; // without task bars and docks
  double scaleFactor = 1.0; // device pixels per logical pixel
  bool operator==(const ScreenInfo&) const = default;
};

struct WindowInfo {
  QRectF frame; // the window's frame on the desktop
  double scaleFactor = 1.0;
  std::optional<ScreenInfo> screen; // the screen it is on; none without screens
};

class WindowSizeService {
public:
  explicit WindowSizeService(uiengine::Engine& engine) : m_engine(engine) {}

  std::vector<ScreenInfo> screenList() const;
  // Throws std::runtime_error when the window has no frame yet (a headless window).
  WindowInfo windowInfo() const;

  // Replaces the screens that this window sees (a machine with other monitors than this one); an
  // empty function gives back Qt's. Only this window is affected.
  using ScreenSource = std::function<std::vector<ScreenInfo>()>;

private:
  void setScreenSource(ScreenSource source) { m_source = std::move(source); }

  uiengine::Engine& m_engine;
  ScreenSource m_source;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static void setScreenSource(WindowSizeService& self, ScreenSource source) {
      self.setScreenSource(std::move(source));
    }
  };
};

// The screen that holds most of the frame; when none overlaps it, the nearest one. None without screens.
std::optional<ScreenInfo> screenOfFrame(const QRectF& frame, const std::vector<ScreenInfo>& screens);
