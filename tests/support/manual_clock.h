#pragma once
// A SessionClock for tests: time moves only when the test moves it. Compiled once (brisen_app_fixtures).

#include "models/session_clock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A clock that moves only when told: timers fire in the order they fall due, each at its time.
class ManualClock final : public SessionClock {
public:
  TimePoint now() const override { return m_now; }
  std::unique_ptr<SessionTimer> makeTimer() override;

  // Moves time on, firing what falls due on the way.
  void advance(std::chrono::milliseconds by);
  int activeTimers() const;

private:
  class Timer final : public SessionTimer {
  public:
    explicit Timer(ManualClock& clock);
    ~Timer() override;
    bool isActive() const override { return due.has_value(); }
    std::optional<TimePoint> due;
    std::function<void()> onTimeout;

  protected:
    void doStart(std::chrono::milliseconds delay, std::function<void()> f) override;
    void doStop() override;

  private:
    ManualClock& m_clock;
  };

  TimePoint m_now{};
  std::vector<Timer*> m_timers;
};
