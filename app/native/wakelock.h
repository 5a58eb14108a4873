#pragma once
// The app's side of the wake-lock plugin: asks the platform to keep the display awake, or to let
// it sleep, over the "wakelock" channel. Calls fail with the channel's PlatformError or
// MissingPluginError.

#include <qcoro/qcorotask.h>

#include <memory>

namespace uiengine {
class Engine;
class MethodChannel;
} // namespace uiengine

class Wakelock {
public:
  explicit Wakelock(uiengine::Engine& engine);
  ~Wakelock();
  Wakelock(const Wakelock&) = delete;
  Wakelock& operator=(const Wakelock&) = delete;

  QCoro::Task<void> toggle(bool enable);

private:
  QCoro::Task<bool> isEnabled();

  std::unique_ptr<uiengine::MethodChannel> m_channel;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QCoro::Task<bool> isEnabled(Wakelock& self) { return self.isEnabled(); }
  };
};
