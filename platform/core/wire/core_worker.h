#pragma once
// The stand-in core's worker thread: every reply and stream item is posted from here, in the order
// the jobs were queued, as a real core posts from its own threads.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tavrisol {

class CoreWorker {
public:
  static CoreWorker& instance();
  // A second worker for operations that take seconds (installing, registering the service), so
  // that every other call of every window is not queued behind them. Its jobs post through
  // postItem/postError, which the first worker delivers.
  static CoreWorker& longJobs();
  // Waits for the long jobs, then for the worker that posts their answers.
  static void waitAllIdle();

  void enqueue(std::function<void()> job);
  // Returns once every job queued before the call has run.
  void waitIdle();

  ~CoreWorker();

private:
  CoreWorker();
  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<std::function<void()>> m_jobs;
  bool m_busy = false;
  bool m_stopping = false;
  std::thread m_thread;
};

} // namespace tavrisol
