#pragma once
// A SessionClock for tests: time moves only when the test moves it.

#include "models/session_clock.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A clock that moves only when told: timers fire in the order they fall due, each at its time.
class ManualClock final : public SessionClock {
public:
  TimePoint now() const override { return m_now; }
  std::unique_ptr<SessionTimer> makeTimer() override { return std::make_unique<Timer>(*this); }

  // Moves time on, firing what falls due on the way.
  void advance(std::chrono::milliseconds by) {
    const TimePoint target = m_now + by;
    for (;;) {
      Timer* next = nullptr;
      for (Timer* t : m_timers)
        if (t->due && *t->due <= target && (!next || *t->due < *next->due)) next = t;
      if (!next) break;
      m_now = *next->due;
      next->due.reset();
      auto f = std::exchange(next->onTimeout, nullptr);
      if (f) f();
    }
    m_now = target;
  }
  int activeTimers() const {
    return int(std::count_if(m_timers.begin(), m_timers.end(), [](Timer* t) { return t->due.has_value(); }));
  }

private:
  class Timer final : public SessionTimer {
  public:
    explicit Timer(ManualClock& clock) : m_clock(clock) { m_clock.m_timers.push_back(this); }
    ~Timer() override {
      dropSleeper();
      std::erase(m_clock.m_timers, this);
    }
    bool isActive() const override { return due.has_value(); }
    std::optional<TimePoint> due;
    std::function<void()> onTimeout;

  protected:
    void doStart(std::chrono::milliseconds delay, std::function<void()> f) override {
      due = m_clock.m_now + delay;
      onTimeout = std::move(f);
    }
    void doStop() override {
      due.reset();
      onTimeout = nullptr;
    }

  private:
    ManualClock& m_clock;
  };

  TimePoint m_now{};
  std::vector<Timer*> m_timers;
};
