/*
 * Runs one-shot timers that serve plain callbacks and sleeping coroutines alike. A sleep goes
 * through start() as a callback does, and its coroutine is resumed with true when the timeout
 * fires, or with false when a new start, a stop or the timer's destruction cuts it short.
 */
#include "foundation/session_clock.h"

#include <utility>

SessionTimer::~SessionTimer() = default;

void SessionTimer::start(std::chrono::milliseconds delay, std::function<void()> onTimeout) {
  dropSleeper();
  doStart(delay, std::move(onTimeout));
}

void SessionTimer::stop() {
  dropSleeper();
  doStop();
}

void SessionTimer::dropSleeper() {
  if (!m_sleeper) return;
  // Both fields are emptied before the resume, since the coroutine may at once sleep on this timer
  // again.
  auto handle = std::exchange(m_sleeper, {});
  *std::exchange(m_sleepResult, nullptr) = false;
  handle.resume();
}

void SessionTimer::SleepAwaiter::await_suspend(std::coroutine_handle<> handle) {
  // start() must come before the handle is stored: it drops the current sleeper, which would
  // otherwise be this very coroutine, resumed with false.
  timer.start(delay, [t = &timer] {
    if (!t->m_sleeper) return;
    auto h = std::exchange(t->m_sleeper, {});
    *std::exchange(t->m_sleepResult, nullptr) = true;
    h.resume();
  });
  timer.m_sleeper = handle;
  timer.m_sleepResult = &result;
}

namespace {

class QtSessionTimer final : public SessionTimer {
public:
  QtSessionTimer() {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      // The callback may start the timer again or destroy its owner: take it out first.
      auto f = std::exchange(m_onTimeout, nullptr);
      if (f) f();
    });
  }
  ~QtSessionTimer() override {
    m_timer.stop();
    // The base destructor resumes nobody, so a coroutine still asleep is let go here.
    dropSleeper();
  }
  bool isActive() const override { return m_timer.isActive(); }

protected:
  void doStart(std::chrono::milliseconds delay, std::function<void()> onTimeout) override {
    m_onTimeout = std::move(onTimeout);
    m_timer.start(delay);
  }
  void doStop() override {
    m_timer.stop();
    m_onTimeout = nullptr;
  }

private:
  QTimer m_timer;
  std::function<void()> m_onTimeout;
};

} // namespace

std::unique_ptr<SessionTimer> QtSessionClock::makeTimer() { return std::make_unique<QtSessionTimer>(); }
