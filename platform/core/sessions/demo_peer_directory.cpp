/*
 * Keeps an ordered list of peers and a map from id to list position, both guarded by one mutex, so
 * that lookups need no search while ids() and peerRecords() follow the list's order. Readers get
 * copies, which later changes do not reach. The Locked helpers expect the mutex to be held and
 * keep map and list in step.
 */
#include "sessions/demo_peer_directory.h"


namespace tavrisol {

DemoPeerDirectory::DemoPeerDirectory() : DemoPeerDirectory(defaultDemoPeers()) {}

// Takes no lock: no other thread can know the object while it is being built.
DemoPeerDirectory::DemoPeerDirectory(std::vector<DemoPeer> peers) : peers_(std::move(peers)) { reindexLocked(); }

void DemoPeerDirectory::reindexLocked() {
  index_.clear();
  // The first peer of an id wins, as a search from the front found it.
  for (std::size_t i = 0; i < peers_.size(); ++i) index_.emplace(peers_[i].id, i);
}

std::optional<DemoPeer> DemoPeerDirectory::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = index_.find(id);
  if (it == index_.end()) return std::nullopt;
  return peers_[it->second];
}

bool DemoPeerDirectory::isOnline(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = index_.find(id);
  return it != index_.end() && peers_[it->second].online;
}

void DemoPeerDirectory::putLocked(DemoPeer peer) {
  auto it = index_.find(peer.id);
  if (it != index_.end()) {
    peers_[it->second] = std::move(peer);
    return;
  }
  // The size before the push is the new peer's position, and the id is read before the peer is
  // moved from: with 3 peers held, the next one is indexed as 3.
  index_.emplace(peer.id, peers_.size());
  peers_.push_back(std::move(peer));
}

void DemoPeerDirectory::put(DemoPeer peer) {
  std::lock_guard lock(mutex_);
  putLocked(std::move(peer));
}

void DemoPeerDirectory::putAll(std::vector<DemoPeer> peers) {
  std::lock_guard lock(mutex_);
  peers_.reserve(peers_.size() + peers.size());
  for (auto& peer : peers) putLocked(std::move(peer));
}

void DemoPeerDirectory::replaceAll(std::vector<DemoPeer> peers) {
  std::lock_guard lock(mutex_);
  peers_ = std::move(peers);
  reindexLocked();
}

bool DemoPeerDirectory::setOnline(const std::string& id, bool online) {
  OnlineListener listener;
  {
    std::lock_guard lock(mutex_);
    auto it = index_.find(id);
    if (it == index_.end()) return false;
    peers_[it->second].online = online;
    // A copy, so that the call after unlocking does not race with setOnlineListener.
    listener = onlineListener_;
  }
  // Outside the lock: the listener reads the directory again.
  if (listener) listener(id, online);
  return true;
}

std::vector<std::string> DemoPeerDirectory::ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& p : peers_) out.push_back(p.id);
  return out;
}

nlohmann::ordered_json DemoPeerDirectory::peerRecords() const {
  std::lock_guard lock(mutex_);
  auto out = nlohmann::ordered_json::array();
  for (const auto& p : peers_) out.push_back(p.peerRecord());
  return out;
}

void DemoPeerDirectory::setOnlineListener(OnlineListener listener) {
  std::lock_guard lock(mutex_);
  onlineListener_ = std::move(listener);
}

} // namespace tavrisol
