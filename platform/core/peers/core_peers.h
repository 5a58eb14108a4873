#pragma once
// The peers the core keeps for the user, in one file: the stored (recent) peers with their
// options, window frames, remembered password and port forwards; the favourites; the discovered
// peers; the last peer connected to.

#include "stores/core_json_store.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace core {

struct PeerInfo {
  std::string username;
  std::string hostname;
  std::string platform;
};

class CorePeers {
public:
  using Clock = std::function<int64_t()>; // milliseconds since the epoch

  explicit CorePeers(const QString& dir, Clock clock = {});

  // A connection to the peer: stores (or refreshes) its record, makes it the most recent one and
  // the last remote id, and counts it among the new stored peers.
  void recordConnection(const std::string& id, const PeerInfo& info);
  // The same for a full record from a test, with the password hash that the address book's sync
  // reads (no peer list shows it).
  void recordConnection(const std::string& id, const PeerInfo& info, const std::string& alias, const std::string& hash);
  bool peerExists(const std::string& id) const;
  // True until the store first holds a peer; a store whose peers were all removed is not new.
  bool neverHeldPeers() const;
  void removePeer(const std::string& id);
  std::string lastRemoteId() const;

  // Per-peer options ("alias", "force-always-relay", "rdp_port", ...); the empty text when unset.
  std::string peerOption(const std::string& id, const std::string& key) const;
  void setPeerOption(const std::string& id, const std::string& key, const std::string& value);
  std::string peerUiOption(const std::string& id, const std::string& key) const;
  void setPeerUiOption(const std::string& id, const std::string& key, const std::string& value);

  // The remembered password, kept as the opaque text the session layer gives.
  bool hasPassword(const std::string& id) const;
  void rememberPassword(const std::string& id, const std::string& stored);
  std::string rememberedPassword(const std::string& id) const;
  void forgetPassword(const std::string& id);

  // Port forwards: [local port, remote host, remote port], one per local port.
  void addPortForward(const std::string& id, int32_t localPort, const std::string& remoteHost, int32_t remotePort);
  void removePortForward(const std::string& id, int32_t localPort);

  // The stored configuration: {"id", "info": {"username", "hostname", "platform"}, "port_forwards"}.
  nlohmann::ordered_json peerConfig(const std::string& id) const;

  // Peer objects in the form the app's peer record reads, as JSON arrays.
  nlohmann::ordered_json recentPeers() const; // most recent first
  nlohmann::ordered_json favPeers() const;    // in favourite order
  nlohmann::ordered_json lanPeers() const;
  // The stored peers whose ids stand in the JSON list `filter`; "[]" (or any text that is not a
  // list) asks for all of them, with their hashes. The empty text when there are none.
  std::string recentPeersForAb(const std::string& filter) const;
  // The ids stored since the previous call, as a JSON list text; the empty text when none.
  std::string takeNewStoredPeers();

  std::vector<std::string> favourites() const;
  void storeFavourites(const std::vector<std::string>& ids);

  // The outcome of a search of the local network: the peers found are added to (or refreshed in)
  // the discovered list.
  void discover(const std::vector<std::pair<std::string, PeerInfo>>& found);
  void addDiscovered(const std::string& id, const PeerInfo& info);
  void removeDiscovered(const std::string& id);

  // Many peers at once, for tests: added to "recent" (the first the most recent), "fav" (after the
  // favourites there are) or "lan", in one write of the file. False for another list name.
  struct AddedPeer {
    std::string id;
    std::string alias;
    PeerInfo info;
  };
  bool addPeers(const std::string& list, const std::vector<AddedPeer>& peers);

  // The ids split into online and offline ones, each joined with ",".
  static std::pair<std::string, std::string> onlineStates(const std::vector<std::string>& ids,
                                                          const std::function<bool(const std::string&)>& isOnline);

private:
  // One text in the record's object `group` ("options" or "ui_options"); an empty value unsets it.
  std::string groupOption(const char* group, const std::string& id, const std::string& key) const;
  void setGroupOption(const char* group, const std::string& id, const std::string& key, const std::string& value);
  nlohmann::ordered_json peerObject(const std::string& id, const nlohmann::ordered_json* record) const;

  CoreJsonStore store_;
  Clock clock_;
  mutable std::mutex newStoredMutex_;
  std::vector<std::string> newStored_;
};

} // namespace core
