#pragma once
// The thread on which sessions run: connection steps, peer events and frames are tasks here, so
// a session's items leave in the order its tasks ran, and the app's threads never wait for them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace tavrisol {

class SessionWorker {
public:
  using Clock = std::chrono::steady_clock;
  using Task = std::function<void()>;

  SessionWorker();
  ~SessionWorker(); // stops
  // Drops the pending tasks and waits for a running one; later posts are dropped too.
  void stop();
  SessionWorker(const SessionWorker&) = delete;
  SessionWorker& operator=(const SessionWorker&) = delete;

  // Runs the task as soon as possible, after the tasks posted before it.
  void post(Task task);
  // Runs the task once the delay has passed; tasks due at the same time keep their posting order.
  void postAfter(std::chrono::milliseconds delay, Task task);
  bool isWorkerThread() const;
  // Returns once the tasks already due when it was called have run; tasks that wait for a later
  // time are not waited for (the tests' idle barrier). Not from the worker itself.
  void waitDue();

private:
  struct Entry {
    Clock::time_point due;
    uint64_t seq;
    Task task;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const { return a.due != b.due ? a.due > b.due : a.seq > b.seq; }
  };

  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ran_;
  bool running_ = false;
  std::priority_queue<Entry, std::vector<Entry>, Later> queue_;
  uint64_t nextSeq_ = 0;
  bool stopping_ = false;
  std::thread thread_;
  std::once_flag joined_;
};

} // namespace tavrisol
