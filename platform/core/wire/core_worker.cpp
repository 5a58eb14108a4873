/*
 * Runs queued jobs one at a time, in order, on a thread that each of the two process-wide workers
 * owns. The mutex guards the queue and both flags; one condition wakes the thread for work, the
 * other tells waiters that it is idle.
 */
#include "wire/core_worker.h"

namespace tavrisol {

CoreWorker& CoreWorker::instance() {
  static CoreWorker worker;
  return worker;
}

CoreWorker& CoreWorker::longJobs() {
  static CoreWorker worker;
  return worker;
}

void CoreWorker::waitAllIdle() {
  // In the reverse order, the first worker could be found idle just before a long job queued its
  // answer there.
  longJobs().waitIdle();
  instance().waitIdle();
}

// The thread is the last member declared, so the mutex, conditions and flags that it uses exist
// before it starts.
CoreWorker::CoreWorker() : m_thread([this] { run(); }) {}

CoreWorker::~CoreWorker() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_jobs.clear(); // the process is ending: nobody is left to receive them
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CoreWorker::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void CoreWorker::waitIdle() {
  // A job waiting for its own worker would never return, since the worker stays busy until that
  // job ends.
  if (std::this_thread::get_id() == m_thread.get_id()) return;
  std::unique_lock lock(m_mutex);
  m_idle.wait(lock, [this] { return (m_jobs.empty() && !m_busy) || m_stopping; });
}

void CoreWorker::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
    if (m_stopping) break;
    auto job = std::move(m_jobs.front());
    m_jobs.pop_front();
    m_busy = true;
    // Jobs run without the lock, so they can queue further jobs.
    lock.unlock();
    job();
    // Destroys the job's captures while still busy and unlocked, so they are gone once a waiter
    // returns.
    job = nullptr;
    lock.lock();
    m_busy = false;
    if (m_jobs.empty()) m_idle.notify_all();
  }
  m_idle.notify_all();
}

} // namespace tavrisol
