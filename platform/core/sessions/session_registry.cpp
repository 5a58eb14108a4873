/*
 * Owns the sessions by id along with the worker, peers, options and parked terminals they share
 * through one context. Lookups copy shared pointers under the mutex, and calls into sessions
 * happen after it is released. Closing or replacing a session removes it from the map first, then
 * closes it and lets the worker hold it for a grace period. On the way down, terminals and tunnels
 * end before the worker stops.
 */
#include "sessions/session_registry.h"

#include "sessions/session_channels.h"

namespace tavrisol {

SessionRegistry::SessionRegistry() : SessionRegistry(defaultDemoPeers()) {}

// Members are built in declaration order, so the peers, options and worker exist before context_
// is given them; keep context_ declared after them.
SessionRegistry::SessionRegistry(std::vector<DemoPeer> peers, std::unique_ptr<SessionPeerStore> store)
    : peers_(std::move(peers)), options_(store ? std::move(store) : std::make_unique<MemoryPeerStore>()),
      worker_(std::make_unique<SessionWorker>()), context_{*worker_, peers_, *options_} {
  context_.terminalParking = parking_.get();
  peers_.setOnlineListener([this](const std::string& id, bool online) {
    if (online) return;
    // sessionsOf returns copies taken under the lock, so a session may call back into the registry
    // here without deadlock.
    for (auto& s : sessionsOf(id)) s->peerWentOffline();
  });
}

SessionRegistry::~SessionRegistry() {
  // The listener captures `this`, so it is removed before anything it reaches is taken apart.
  peers_.setOnlineListener(nullptr);
  endTerminals();
  // Stop the worker first: its tasks reach into the sessions and the shared parts.
  worker_.reset();
}

std::shared_ptr<Session> SessionRegistry::add(const std::string& sessionId, SessionAddParams params) {
  auto session = std::make_shared<Session>(context_, sessionId, std::move(params));
  std::shared_ptr<Session> replaced;
  {
    std::lock_guard lock(mutex_);
    auto& slot = sessions_[sessionId];
    // Swapped under the lock, so find() sees either the old or the new session, never a gap.
    replaced = std::exchange(slot, session);
  }
  if (replaced) {
    replaced->close();
    // The empty task exists for its capture: holding the pointer keeps the frame buffers alive
    // until the worker drops the task, after 5000 ms.
    worker_->postAfter(kClosedFramesGrace, [keep = replaced] {});
  }
  return session;
}

std::string SessionRegistry::addExisted(const std::string& peerId, const std::string& sessionId,
                                        bool isViewCamera) const {
  auto session = find(sessionId);
  if (!session) return "No session " + sessionId;
  if (session->peerId() != peerId) return "Session " + sessionId + " is not with " + peerId;
  // Compares two bools, so a mismatch in either direction is refused and isViewCamera picks the
  // message.
  if ((session->kind() == SessionKind::viewCamera) != isViewCamera)
    return isViewCamera ? "Session " + sessionId + " is not a camera view"
                        : "Session " + sessionId + " is a camera view";
  return std::string();
}

std::shared_ptr<Session> SessionRegistry::find(const std::string& sessionId) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(sessionId);
  return it == sessions_.end() ? nullptr : it->second;
}

void SessionRegistry::close(const std::string& sessionId) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(sessionId);
    // An unknown id is ignored, so closing twice is harmless.
    if (it == sessions_.end()) return;
    session = std::move(it->second);
    sessions_.erase(it);
  }
  session->close();
  worker_->postAfter(kClosedFramesGrace, [keep = session] {});
}

std::vector<std::shared_ptr<Session>> SessionRegistry::sessionsOf(const std::string& peerId) const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Session>> out;
  for (const auto& [id, s] : sessions_)
    if (s->peerId() == peerId) out.push_back(s);
  return out;
}

void SessionRegistry::shutdown() {
  endTerminals();
  worker_->stop();
}

void SessionRegistry::endTerminals() {
  // Shells report through their sessions to the worker: they go before it stops.
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, s] : sessions_) sessions.push_back(s);
  }
  for (auto& s : sessions) {
    s->channels().endTerminals();
    s->channels().stopTunnels(); // their threads end before the core does
  }
  // Cleared before the parking is destroyed, so the context never holds a dangling pointer. Both
  // steps can be repeated, as when the destructor follows shutdown().
  context_.terminalParking = nullptr;
  parking_.reset();
}

std::vector<std::string> SessionRegistry::ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, s] : sessions_) out.push_back(id);
  return out;
}

size_t SessionRegistry::count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

} // namespace tavrisol
