#pragma once
// The per-engine queue shared with posting threads, and the process-wide port table.

#include "uiengine/value.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

namespace uiengine {

struct PortMessage {
  int64_t port;
  Value message;
};
using QueueItem = std::variant<PortMessage, std::function<void()>>;

class EngineQueue {
public:
  explicit EngineQueue(QObject* receiver) : m_receiver(receiver) {}

  // False once the engine is gone.
  bool push(QueueItem item);
  // Runs queued items in order until the queue is empty. GUI thread only.
  void drain();
  void detach(); // the engine is going away
  // Drops what is queued and leaves the queue open; false when nothing was queued.
  bool dropQueued();

private:
  void deliver(PortMessage& message);

  std::mutex m_mutex;
  std::deque<QueueItem> m_items;
  QObject* m_receiver; // guarded by m_mutex; null after detach
  bool m_drainScheduled = false;
};

} // namespace uiengine
