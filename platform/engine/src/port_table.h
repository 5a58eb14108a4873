#pragma once
// Every open receive port of the process. Ports of all engines share one id space so that the
// core's one post function reaches the right window.

#include "uiengine/engine.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace uiengine {

class EngineQueue;

class PortTable {
public:
  static PortTable& instance();

  using Handler = Engine::PortHandler;
  int64_t open(const std::shared_ptr<EngineQueue>& queue, Handler handler, bool oneShot);
  // Queues the message on the owning engine; false when the port is closed or unknown.
  bool post(int64_t port, Value message);
  // The handler for a message that is being delivered, or null when the port closed meanwhile.
  std::shared_ptr<Handler> takeForDelivery(int64_t port);
  bool isOpen(int64_t port);
  void close(int64_t port);
  void closeAllOf(const EngineQueue* queue);

private:
  struct Entry {
    std::weak_ptr<EngineQueue> queue;
    std::shared_ptr<Handler> handler;
    bool oneShot = false;
    bool taken = false; // a one-shot port that has accepted its message
  };
  std::mutex m_mutex;
  std::unordered_map<int64_t, Entry> m_ports;
  int64_t m_nextId = 1001;
};

} // namespace uiengine
