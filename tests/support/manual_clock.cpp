/*
 * Timers enlist with their clock when made and leave it when destroyed, so it must outlive them;
 * advance() runs their callbacks inline.
 */
#include "manual_clock.h"

#include <algorithm>
#include <utility>

std::unique_ptr<SessionTimer> ManualClock::makeTimer() { return std::make_unique<Timer>(*this); }

void ManualClock::advance(std::chrono::milliseconds by) {
  const TimePoint target = m_now + by;
  for (;;) {
    // Searched afresh each round, as a callback may change the timers: in advance(10), one due at
    // 3 that restarts for 4 fires again at 7.
    Timer* next = nullptr;
    for (Timer* t : m_timers)
      if (t->due && *t->due <= target && (!next || *t->due < *next->due)) next = t;
    if (!next) break;
    m_now = *next->due;
    // Cleared before the call, so the callback can restart or destroy its own timer.
    next->due.reset();
    auto f = std::exchange(next->onTimeout, nullptr);
    if (f) f();
  }
  m_now = target;
}

int ManualClock::activeTimers() const {
  return int(std::count_if(m_timers.begin(), m_timers.end(), [](Timer* t) { return t->due.has_value(); }));
}

ManualClock::Timer::Timer(ManualClock& clock) : m_clock(clock) { m_clock.m_timers.push_back(this); }

ManualClock::Timer::~Timer() {
  dropSleeper();
  std::erase(m_clock.m_timers, this);
}

void ManualClock::Timer::doStart(std::chrono::milliseconds delay, std::function<void()> f) {
  due = m_clock.m_now + delay;
  onTimeout = std::move(f);
}

void ManualClock::Timer::doStop() {
  due.reset();
  onTimeout = nullptr;
}
