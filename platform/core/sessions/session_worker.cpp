/*
 * Runs posted tasks one at a time on its own thread, earliest due time first and in posting order
 * among equals. Posters push under mutex_ and signal wake_; the loop runs each task unlocked, then
 * signals ran_ for waitDue().
 */
#include "sessions/session_worker.h"

namespace tavrisol {

// The mutex, queue and flags that run() uses are declared before thread_, so they exist when the
// loop starts.
SessionWorker::SessionWorker() : thread_([this] { run(); }) {}

SessionWorker::~SessionWorker() { stop(); }

void SessionWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  ran_.notify_all();
  if (isWorkerThread()) return; // a task stopping its own worker: the loop ends after it
  // The destructor may follow an explicit stop(); the flag lets one call join and makes concurrent
  // ones wait for it.
  std::call_once(joined_, [this] { thread_.join(); });
}

void SessionWorker::post(Task task) { postAfter(std::chrono::milliseconds(0), std::move(task)); }

void SessionWorker::postAfter(std::chrono::milliseconds delay, Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push(Entry{Clock::now() + delay, nextSeq_++, std::move(task)});
  }
  wake_.notify_all();
}

bool SessionWorker::isWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

void SessionWorker::waitDue() {
  if (isWorkerThread()) return;
  std::unique_lock lock(mutex_);
  const auto now = Clock::now();
  ran_.wait(lock, [&] { return stopping_ || (!running_ && (queue_.empty() || queue_.top().due > now)); });
}

void SessionWorker::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (queue_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto due = queue_.top().due;
    if (Clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    // top() is const, but moving the task out is harmless: the order depends on due and seq only.
    Task task = std::move(const_cast<Entry&>(queue_.top()).task);
    queue_.pop();
    running_ = true;
    lock.unlock();
    task();
    task = nullptr; // captured state dies outside the lock too
    lock.lock();
    running_ = false;
    ran_.notify_all();
  }
  // Dropped tasks may own sessions; let them go without holding the lock.
  auto rest = std::move(queue_);
  lock.unlock();
}

} // namespace tavrisol
