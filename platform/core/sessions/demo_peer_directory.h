#pragma once
// The demo peers a core knows, shared by all its sessions. Thread-safe: sessions read it from the
// worker, tests change it from their own thread.

#include "sessions/demo_peer.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrisol {

class DemoPeerDirectory {
public:
  DemoPeerDirectory(); // the default demo peers
  explicit DemoPeerDirectory(std::vector<DemoPeer> peers);

  std::optional<DemoPeer> find(const std::string& id) const;
  // Whether the peer is known and answers; without copying its record.
  bool isOnline(const std::string& id) const;
  // Adds the peer or replaces the one with its id.
  void put(DemoPeer peer);
  // The same for many peers under one lock (tests add thousands).
  void putAll(std::vector<DemoPeer> peers);
  void replaceAll(std::vector<DemoPeer> peers);
  // Changes whether the peer answers; listeners hear of every change. False for an unknown id.
  bool setOnline(const std::string& id, bool online);
  std::vector<std::string> ids() const;
  // The peers as the recent-peer list keeps them, for a core that starts with an empty list.
  nlohmann::ordered_json peerRecords() const;

  using OnlineListener = std::function<void(const std::string& id, bool online)>;
  void setOnlineListener(OnlineListener listener);

private:
  mutable std::mutex mutex_;
  void putLocked(DemoPeer peer);
  void reindexLocked();

  std::vector<DemoPeer> peers_;
  std::unordered_map<std::string, std::size_t> index_; // id -> position in peers_
  OnlineListener onlineListener_;
};

} // namespace tavrisol
