#pragma once
// A one-shot completion that coroutines wait on: completed or failed once (later calls do nothing),
// its waiters resumed at once, in the order they came. Its owner going first fails the waiters with
// WindowEndedSignal, so that each unwinds to where it was started and no frame is left behind.

#include "generated_bridge/window_ended_signal.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

template <class T> class Completer {
public:
  Completer() : m_state(std::make_shared<State>()) {}
  ~Completer() {
    if (m_state && !m_state->done) fail(std::make_exception_ptr(WindowEndedSignal{}));
  }
  Completer(const Completer&) = delete;
  Completer& operator=(const Completer&) = delete;

  bool isPending() const { return !m_state->done; }

  void complete(T value) {
    if (m_state->done) return;
    m_state->value = std::move(value);
    finish();
  }
  void fail(std::exception_ptr error) {
    if (m_state->done) return;
    m_state->error = std::move(error);
    finish();
  }

  // The value (a copy for each waiter), or the failure.
  QCoro::Task<T> wait() const {
    // A named awaiter: GCC 12 destroys a temporary awaiter in a co_await expression twice.
    Awaiter awaiter{m_state};
    co_return co_await awaiter;
  }

private:
  struct State {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
  };
  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
    T await_resume() const {
      if (state->error) std::rethrow_exception(state->error);
      return *state->value;
    }
  };

  void finish() {
    m_state->done = true;
    // A waiter may drop this completer: the state stays with this call.
    const std::shared_ptr<State> state = m_state;
    const auto waiters = std::exchange(state->waiters, {});
    for (std::coroutine_handle<> waiter : waiters) waiter.resume();
  }

  std::shared_ptr<State> m_state;
};

// A completion without a value (QCoro's tasks keep std::monostate for themselves).
struct CompleterDone {};
using DoneCompleter = Completer<CompleterDone>;
