#pragma once
// The time app code runs on: its one-shot timers and "now". The app uses Qt's timers and the
// steady clock; tests give a clock they drive by hand. Timers are owned by the model that starts
// them, so none outlives its model.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

class SessionTimer {
public:
  virtual ~SessionTimer();
  // Replaces whatever was pending (a waiting sleep resumes with false).
  void start(std::chrono::milliseconds delay, std::function<void()> onTimeout);
  void stop();
  virtual bool isActive() const = 0;

  // co_await timer.sleep(d): true when the time passed, false when the timer was stopped, started
  // again or destroyed first. After false the caller must return at once: its owner may be going.
  struct SleepAwaiter {
    SessionTimer& timer;
    std::chrono::milliseconds delay;
    bool result = false;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const noexcept { return result; }
  };
  SleepAwaiter sleep(std::chrono::milliseconds delay) { return SleepAwaiter{*this, delay}; }

protected:
  virtual void doStart(std::chrono::milliseconds delay, std::function<void()> onTimeout) = 0;
  virtual void doStop() = 0;
  // Derived destructors call this first, while the timer is still whole.
  void dropSleeper();

private:
  std::coroutine_handle<> m_sleeper;
  bool* m_sleepResult = nullptr;
};

class SessionClock {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~SessionClock() = default;
  virtual TimePoint now() const = 0;
  virtual std::unique_ptr<SessionTimer> makeTimer() = 0;
};

// Qt's timers on the window's event loop.
class QtSessionClock final : public SessionClock {
public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  std::unique_ptr<SessionTimer> makeTimer() override;
};
