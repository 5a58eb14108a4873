#include "sessions/demo_peer_directory.h"

#include <algorithm>

namespace tavrisol {

DemoPeerDirectory::DemoPeerDirectory() : DemoPeerDirectory(defaultDemoPeers()) {}

DemoPeerDirectory::DemoPeerDirectory(std::vector<DemoPeer> peers) : peers_(std::move(peers)) {}

std::optional<DemoPeer> DemoPeerDirectory::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(peers_.begin(), peers_.end(), [&](const DemoPeer& p) { return p.id == id; });
  if (it == peers_.end()) return std::nullopt;
  return *it;
}

void DemoPeerDirectory::put(DemoPeer peer) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(peers_.begin(), peers_.end(), [&](const DemoPeer& p) { return p.id == peer.id; });
  if (it == peers_.end())
    peers_.push_back(std::move(peer));
  else
    *it = std::move(peer);
}

void DemoPeerDirectory::replaceAll(std::vector<DemoPeer> peers) {
  std::lock_guard lock(mutex_);
  peers_ = std::move(peers);
}

bool DemoPeerDirectory::setOnline(const std::string& id, bool online) {
  OnlineListener listener;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(peers_.begin(), peers_.end(), [&](const DemoPeer& p) { return p.id == id; });
    if (it == peers_.end()) return false;
    it->online = online;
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
