/*
 * Keeps per-peer session data in maps in memory and supplies the toggle flip that the store
 * interface shares with its implementations. Each MemoryPeerStore method holds one mutex for its
 * whole body and returns copies, so callers never hold references into the maps. Reading something
 * absent gives empty text or an empty list and creates no entry.
 */
#include "sessions/session_options.h"

namespace tavrisol {

// toggle() and setToggle() are separate store calls, so flipMutex_ joins them; without it two
// simultaneous flips could read the same value and cancel no change. An unset toggle reads as
// false, so its first flip stores "Y".
bool SessionPeerStore::flipToggle(const std::string& peer, const std::string& key) {
  std::lock_guard lock(flipMutex_);
  bool value = !toggle(peer, key);
  setToggle(peer, key, value);
  return value;
}

std::string MemoryPeerStore::option(const std::string& peer, const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = options_.find({peer, key});
  return it == options_.end() ? std::string() : it->second;
}

void MemoryPeerStore::setOption(const std::string& peer, const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  options_[{peer, key}] = value;
}

std::string MemoryPeerStore::uiOption(const std::string& peer, const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = uiOptions_.find({peer, key});
  return it == uiOptions_.end() ? std::string() : it->second;
}

void MemoryPeerStore::setUiOption(const std::string& peer, const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  uiOptions_[{peer, key}] = value;
}

std::string MemoryPeerStore::rememberedPassword(const std::string& peer) const {
  std::lock_guard lock(mutex_);
  auto it = remembered_.find(peer);
  return it == remembered_.end() ? std::string() : it->second;
}

void MemoryPeerStore::rememberPassword(const std::string& peer, const std::string& digest) {
  std::lock_guard lock(mutex_);
  remembered_[peer] = digest;
}

void MemoryPeerStore::forgetPassword(const std::string& peer) {
  std::lock_guard lock(mutex_);
  remembered_.erase(peer);
}

nlohmann::ordered_json MemoryPeerStore::portForwards(const std::string& peer) const {
  std::lock_guard lock(mutex_);
  auto list = nlohmann::ordered_json::array();
  // The inner map is sorted by local port, so the list is too: 8080 to "db" port 80 becomes [8080,
  // "db", 80].
  if (auto it = forwards_.find(peer); it != forwards_.end())
    for (const auto& [local, target] : it->second) list.push_back({local, target.first, target.second});
  return list;
}

void MemoryPeerStore::addPortForward(const std::string& peer, int32_t localPort, const std::string& remoteHost,
                                     int32_t remotePort) {
  std::lock_guard lock(mutex_);
  // Creates the peer's entry when needed; a second forward on the same local port replaces the
  // first.
  forwards_[peer][localPort] = {remoteHost, remotePort};
}

void MemoryPeerStore::removePortForward(const std::string& peer, int32_t localPort) {
  std::lock_guard lock(mutex_);
  if (auto it = forwards_.find(peer); it != forwards_.end()) it->second.erase(localPort);
}

} // namespace tavrisol
