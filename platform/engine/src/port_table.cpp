/*
 * Maps process-wide port ids to a handler and the queue of the engine that opened them. post puts
 * the message on that queue from the calling thread, and takeForDelivery later hands out the
 * handler for it. Ids only count up, so a late message cannot reach a newer port. One mutex guards
 * the map.
 */
#include "port_table.h"

#include "engine_queue.h"

namespace uiengine {

PortTable& PortTable::instance() {
  static PortTable table;
  return table;
}

int64_t PortTable::open(const std::shared_ptr<EngineQueue>& queue, Handler handler, bool oneShot) {
  std::lock_guard lock(m_mutex);
  const int64_t id = m_nextId++;
  m_ports.emplace(id, Entry{queue, std::make_shared<Handler>(std::move(handler)), oneShot, false});
  return id;
}

bool PortTable::post(int64_t port, Value message) {
  std::lock_guard lock(m_mutex);
  auto it = m_ports.find(port);
  if (it == m_ports.end() || it->second.taken) return false;
  auto queue = it->second.queue.lock();
  if (!queue || !queue->push(PortMessage{port, std::move(message)})) return false;
  // Set only after push succeeds, so a refused message does not use up the port, and under the
  // same lock as the check, so two threads cannot both post.
  if (it->second.oneShot) it->second.taken = true; // later posts to a one-shot port are refused
  return true;
}

// Sharing ownership keeps the handler alive if its port is closed while it runs.
std::shared_ptr<PortTable::Handler> PortTable::takeForDelivery(int64_t port) {
  std::lock_guard lock(m_mutex);
  auto it = m_ports.find(port);
  if (it == m_ports.end()) return nullptr;
  auto handler = it->second.handler;
  if (it->second.oneShot) m_ports.erase(it);
  return handler;
}

bool PortTable::isOpen(int64_t port) {
  std::lock_guard lock(m_mutex);
  auto it = m_ports.find(port);
  return it != m_ports.end() && !it->second.taken;
}

void PortTable::close(int64_t port) {
  std::shared_ptr<Handler> handler; // destroyed outside the lock: it may close other ports
  {
    std::lock_guard lock(m_mutex);
    auto it = m_ports.find(port);
    if (it == m_ports.end()) return;
    handler = std::move(it->second.handler);
    m_ports.erase(it);
  }
}

void PortTable::closeAllOf(const EngineQueue* queue) {
  std::vector<std::shared_ptr<Handler>> handlers;
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_ports.begin(); it != m_ports.end();) {
      auto owner = it->second.queue.lock();
      // Entries whose queue has expired go too, whichever engine opened them.
      if (!owner || owner.get() == queue) {
        handlers.push_back(std::move(it->second.handler));
        it = m_ports.erase(it);
      } else {
        ++it;
      }
    }
  }
}

} // namespace uiengine
