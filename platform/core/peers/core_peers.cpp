/*
 * Keeps what the core knows about remote peers in one JSON document, peers.json, and builds the
 * peer lists shown to the app from it. Records sit under "peers" by id, beside the last id
 * connected to, the favourites and the peers found on the local network. Methods work on the
 * document inside read or update callbacks of the store, and the helpers tolerate missing keys and
 * values of the wrong type. Ids of newly recorded connections are also queued in memory, under a
 * mutex of their own, until they are taken.
 */
#include "peers/core_peers.h"
#include "stores/core_json_text.h"

#include <QDateTime>

#include <algorithm>
#include <unordered_set>

namespace core {
namespace {

using json = nlohmann::ordered_json;

std::string textAt(const json& obj, const char* key) {
  if (!obj.is_object()) return {};
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The pointer leads into the document, so it is good only inside the store callback and until the
// document is changed. A record that is not an object counts as missing.
const json* recordOf(const json& doc, const std::string& id) {
  const auto peers = doc.find("peers");
  if (peers == doc.end() || !peers->is_object()) return nullptr;
  const auto it = peers->find(id);
  return it != peers->end() && it->is_object() ? &*it : nullptr;
}

// The record of a peer, created empty (not stored) when missing.
json& recordFor(json& doc, const std::string& id) {
  // Values of the wrong type are replaced, so the result is an object in every case. Adding
  // another peer may move the records, so the reference must not be kept across that.
  json& peers = doc["peers"];
  if (!peers.is_object()) peers = json::object();
  json& record = peers[id];
  if (!record.is_object()) record = json{{"stored", false}};
  return record;
}

json infoJson(const PeerInfo& info) {
  return json{{"username", info.username}, {"hostname", info.hostname}, {"platform", info.platform}};
}

// A record alone does not make a peer a known one: setting an option for an unknown id creates a
// record with "stored" false, which peerExists() and recentPeers() pass over. Null is accepted, so
// the result of recordOf() can be passed straight in.
bool isStored(const json* record) {
  if (!record) return false;
  const auto it = record->find("stored");
  return it != record->end() && it->is_boolean() && it->get<bool>();
}

// A peer's last access, in milliseconds since the epoch as the clock gives them. The file comes
// from outside: a time no clock gives (negative, past the year 9999, or beyond 64 bits) counts
// as never, so that peer sorts last and later connections still order after one another. Capping
// it instead would pin every later connection to the same time and lose their order.
constexpr int64_t kLatestAccessTime = 253'402'300'799'999; // 9999-12-31 23:59:59.999 UTC

int64_t accessTimeOf(const json& record) {
  const auto it = record.find("access_time");
  if (it == record.end() || !it->is_number_integer()) return 0;
  // Unsigned values are compared before the cast, since one beyond the signed range could turn
  // negative. 253402300799999 is kept, 253402300800000 gives 0.
  if (it->is_number_unsigned()) {
    const uint64_t time = it->get<uint64_t>();
    return time <= uint64_t(kLatestAccessTime) ? int64_t(time) : 0;
  }
  const int64_t time = it->get<int64_t>();
  return time >= 0 && time <= kLatestAccessTime ? time : 0;
}

std::vector<std::string> idList(const json& doc, const char* key) {
  std::vector<std::string> ids;
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_array()) return ids;
  for (const auto& item : *it)
    if (item.is_string()) ids.push_back(item.get<std::string>());
  return ids;
}

} // namespace

CorePeers::CorePeers(const QString& dir, Clock clock)
    : store_(dir + QStringLiteral("/peers.json")), clock_(std::move(clock)) {
  // An empty clock is replaced, so the methods can call it without a test; a caller may pass its
  // own to control the recorded times.
  if (!clock_) clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

void CorePeers::recordConnection(const std::string& id, const PeerInfo& info) {
  const int64_t now = clock_();
  store_.update([&](json& doc) {
    json& record = recordFor(doc, id);
    record["stored"] = true;
    record["info"] = infoJson(info);
    // Two connections within one clock tick still keep their order.
    int64_t latest = 0;
    // The search covers the peer's own earlier time too, so reconnecting to the newest peer also
    // moves its time forward.
    for (const auto& [otherId, other] : doc["peers"].items())
      if (other.is_object()) latest = std::max(latest, accessTimeOf(other));
    // If the clock says 1000 and the latest record holds 1000, the new time is 1001. The same
    // happens when the clock was set back to 900, so the newest connection still sorts first.
    record["access_time"] = std::max(now, latest + 1);
    doc["last_remote_id"] = id;
    return true;
  });
  // The queue is touched only after the store's update has returned, so the two are not held
  // together. An id waits there once however often it connects.
  std::lock_guard lock(newStoredMutex_);
  if (std::find(newStored_.begin(), newStored_.end(), id) == newStored_.end()) newStored_.push_back(id);
}

void CorePeers::recordConnection(const std::string& id, const PeerInfo& info, const std::string& alias,
                                 const std::string& hash) {
  // The plain overload marks the peer as stored and queues its id; the second update then adds to
  // that record. An empty hash or alias leaves the earlier value as it was.
  recordConnection(id, info);
  store_.update([&](json& doc) {
    json& record = recordFor(doc, id);
    if (!hash.empty()) record["hash"] = hash;
    if (!alias.empty()) {
      json& options = record["options"];
      if (!options.is_object()) options = json::object();
      options["alias"] = alias;
    }
    return true;
  });
}

bool CorePeers::peerExists(const std::string& id) const {
  return store_.read([&](const json& doc) { return isStored(recordOf(doc, id)); });
}

// Tests for the key, not for its content: removing the last peer leaves an empty "peers" object,
// so the answer stays false afterwards.
bool CorePeers::neverHeldPeers() const {
  return store_.read([](const json& doc) { return !doc.contains("peers"); });
}

// Erases the record with its options, password and port forwards. The id is also taken off the
// queue, so takeNewStoredPeers() will not report a peer that is gone. Entries in the favourites
// and the local network list are separate and stay.
void CorePeers::removePeer(const std::string& id) {
  store_.update([&](json& doc) {
    auto peers = doc.find("peers");
    if (peers == doc.end() || !peers->is_object() || !peers->contains(id)) return false;
    peers->erase(id);
    return true;
  });
  std::lock_guard lock(newStoredMutex_);
  std::erase(newStored_, id);
}

std::string CorePeers::lastRemoteId() const {
  return store_.read([](const json& doc) { return textAt(doc, "last_remote_id"); });
}

// A missing record, group or key, or a value that is not text, reads as the empty text, so callers
// cannot tell an unset option from an empty one.
std::string CorePeers::groupOption(const char* group, const std::string& id, const std::string& key) const {
  return store_.read([&](const json& doc) {
    const json* record = recordOf(doc, id);
    return record ? textAt(record->value(group, json::object()), key.c_str()) : std::string();
  });
}

void CorePeers::setGroupOption(const char* group, const std::string& id, const std::string& key,
                               const std::string& value) {
  store_.update([&](json& doc) {
    // Clearing an option of an unknown peer must not create a record. Setting "rdp_port" to "3390"
    // for an unknown id does create one, with "stored" false; setting it to "" changes nothing.
    if (value.empty() && !recordOf(doc, id)) return false;
    json& options = recordFor(doc, id)[group];
    if (!options.is_object()) options = json::object();
    if (value.empty())
      options.erase(key);
    else
      options[key] = value;
    return true;
  });
}

std::string CorePeers::peerOption(const std::string& id, const std::string& key) const {
  return groupOption("options", id, key);
}

void CorePeers::setPeerOption(const std::string& id, const std::string& key, const std::string& value) {
  setGroupOption("options", id, key, value);
}

std::string CorePeers::peerUiOption(const std::string& id, const std::string& key) const {
  return groupOption("ui_options", id, key);
}

void CorePeers::setPeerUiOption(const std::string& id, const std::string& key, const std::string& value) {
  setGroupOption("ui_options", id, key, value);
}

bool CorePeers::hasPassword(const std::string& id) const { return !rememberedPassword(id).empty(); }

std::string CorePeers::rememberedPassword(const std::string& id) const {
  return store_.read([&](const json& doc) {
    const json* record = recordOf(doc, id);
    return record ? textAt(*record, "password") : std::string();
  });
}

void CorePeers::rememberPassword(const std::string& id, const std::string& stored) {
  store_.update([&](json& doc) {
    // With no record there is nothing to clear. On an existing record an empty text is written as
    // it is, and hasPassword() takes that as no password.
    if (stored.empty() && !recordOf(doc, id)) return false;
    recordFor(doc, id)["password"] = stored;
    return true;
  });
}

void CorePeers::forgetPassword(const std::string& id) {
  store_.update([&](json& doc) {
    // Checked first because recordFor() would otherwise create a record just to erase a key from
    // it.
    if (!recordOf(doc, id)) return false;
    recordFor(doc, id).erase("password");
    return true;
  });
}

void CorePeers::addPortForward(const std::string& id, int32_t localPort, const std::string& remoteHost,
                               int32_t remotePort) {
  store_.update([&](json& doc) {
    json& forwards = recordFor(doc, id)["port_forwards"];
    if (!forwards.is_array()) forwards = json::array();
    json kept = json::array();
    // A peer has one forward for each local port, so an entry with the same port is dropped before
    // the new one is appended. Adding port 80 to forwards for 80 and 81 leaves 81 first and the
    // new 80 last. Items that are not arrays are carried over untouched.
    for (const auto& item : forwards)
      if (!(item.is_array() && !item.empty() && item[0] == localPort)) kept.push_back(item);
    kept.push_back(json::array({localPort, remoteHost, remotePort}));
    forwards = std::move(kept);
    return true;
  });
}

void CorePeers::removePortForward(const std::string& id, int32_t localPort) {
  store_.update([&](json& doc) {
    if (!recordOf(doc, id)) return false;
    json& forwards = recordFor(doc, id)["port_forwards"];
    if (!forwards.is_array()) return false;
    json kept = json::array();
    for (const auto& item : forwards)
      if (!(item.is_array() && !item.empty() && item[0] == localPort)) kept.push_back(item);
    // Filtering only drops items, so a difference in size is enough to tell that the port was
    // present; the sizes must be compared before the move.
    const bool changed = kept.size() != forwards.size();
    forwards = std::move(kept);
    return changed;
  });
}

// The result has the same shape for an unknown id, with empty texts and no forwards, so the reader
// needs no special case.
json CorePeers::peerConfig(const std::string& id) const {
  return store_.read([&](const json& doc) {
    const json* record = recordOf(doc, id);
    json info = record ? record->value("info", json::object()) : json::object();
    json out{{"id", id},
             {"info", json{{"username", textAt(info, "username")},
                           {"hostname", textAt(info, "hostname")},
                           {"platform", textAt(info, "platform")}}},
             {"port_forwards", json::array()}};
    if (record && record->contains("port_forwards") && (*record)["port_forwards"].is_array())
      out["port_forwards"] = (*record)["port_forwards"];
    return out;
  });
}

// Neither the remembered password nor its hash leaves the core in a peer list.
json CorePeers::peerObject(const std::string& id, const json* record) const {
  // A null record is allowed and gives an entry with the id and blank details; favPeers() and
  // lanPeers() depend on this for ids without a record.
  const json info = record ? record->value("info", json::object()) : json::object();
  const json options = record ? record->value("options", json::object()) : json::object();
  return json{{"id", id},
              {"hash", ""},
              {"password", ""},
              {"username", textAt(info, "username")},
              {"hostname", textAt(info, "hostname")},
              {"platform", textAt(info, "platform")},
              {"alias", textAt(options, "alias")},
              {"tags", json::array()},
              {"forceAlwaysRelay", textAt(options, "force-always-relay") == "Y" ? "true" : "false"},
              {"rdpPort", textAt(options, "rdp_port")},
              {"rdpUsername", textAt(options, "rdp_username")},
              {"loginName", ""},
              {"device_group_name", ""},
              {"note", ""},
              {"same_server", nullptr}};
}

json CorePeers::recentPeers() const {
  return store_.read([&](const json& doc) {
    // The records are taken as they are met: looking each id up again is linear in an ordered object.
    struct Stored {
      int64_t time;
      const std::string* id;
      const json* record;
    };
    std::vector<Stored> order;
    const auto peers = doc.find("peers");
    if (peers != doc.end() && peers->is_object())
      for (auto it = peers->begin(); it != peers->end(); ++it)
        if (isStored(&it.value())) order.push_back({accessTimeOf(it.value()), &it.key(), &it.value()});
    // Newest first. The sort is stable, so peers with equal times, such as several whose time
    // counts as 0, keep the document's order: times 5, 0, 9, 0 come out as 9, 5, 0, 0.
    std::stable_sort(order.begin(), order.end(), [](const Stored& a, const Stored& b) { return a.time > b.time; });
    json out = json::array();
    for (const Stored& peer : order) out.push_back(peerObject(*peer.id, peer.record));
    return out;
  });
}

json CorePeers::favPeers() const {
  return store_.read([&](const json& doc) {
    json out = json::array();
    // Keeps the order of the stored favourites. One without a record is still listed, by its id
    // alone.
    for (const auto& id : idList(doc, "fav")) out.push_back(peerObject(id, recordOf(doc, id)));
    return out;
  });
}

json CorePeers::lanPeers() const {
  return store_.read([&](const json& doc) {
    json out = json::array();
    const auto lan = doc.find("lan");
    if (lan == doc.end() || !lan->is_array()) return out;
    for (const auto& found : *lan) {
      if (!found.is_object()) continue;
      const std::string id = textAt(found, "id");
      json peer = peerObject(id, recordOf(doc, id));
      // The names come from the discovery entry even where the record has others, while the alias
      // and the relay and RDP settings remain those of the record.
      for (const char* key : {"username", "hostname", "platform"}) peer[key] = textAt(found, key);
      out.push_back(std::move(peer));
    }
    return out;
  });
}

std::string CorePeers::recentPeersForAb(const std::string& filter) const {
  // A filter that is not an array, or that holds no text, leaves ids empty, and then every recent
  // peer passes. So "[]" selects all of them, while ["42"] selects only peer 42.
  const json wanted = core::parseJsonOrDiscarded(filter);
  std::vector<std::string> ids;
  if (wanted.is_array())
    for (const auto& item : wanted)
      if (item.is_string()) ids.push_back(item.get<std::string>());
  json out = json::array();
  for (auto& peer : recentPeers())
    if (ids.empty() || std::find(ids.begin(), ids.end(), peer["id"].get<std::string>()) != ids.end())
      out.push_back(std::move(peer));
  // The address book keeps the hash of each peer it syncs; only this list carries it.
  store_.read([&](const json& doc) {
    // The hashes are looked up in a second read, after recentPeers() has finished its own. A peer
    // removed in between simply keeps its blank hash.
    for (auto& peer : out)
      if (const json* record = recordOf(doc, peer["id"].get<std::string>())) peer["hash"] = textAt(*record, "hash");
    return 0;
  });
  // An empty result is the empty text, not "[]".
  return out.empty() ? std::string() : core::jsonText(out);
}

// The swap empties the queue under the lock, so an id is handed out once for each time it was
// queued. Ids recorded while the JSON is being made wait for the next call, and an id already
// taken is queued again when it next connects.
std::string CorePeers::takeNewStoredPeers() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(newStoredMutex_);
    ids.swap(newStored_);
  }
  if (ids.empty()) return {};
  return core::jsonText(json(ids));
}

std::vector<std::string> CorePeers::favourites() const {
  return store_.read([](const json& doc) { return idList(doc, "fav"); });
}

// Replaces the whole list. Empty ids are dropped and the first of any duplicates keeps its place:
// "7", "", "3", "7" is stored as "7", "3".
void CorePeers::storeFavourites(const std::vector<std::string>& ids) {
  store_.update([&](json& doc) {
    // One entry per id, in the order given.
    std::vector<std::string> unique;
    for (const auto& id : ids)
      if (!id.empty() && std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
    doc["fav"] = unique;
    return true;
  });
}

bool CorePeers::addPeers(const std::string& list, const std::vector<AddedPeer>& peers) {
  // An unknown list name is turned down before the clock or the store is touched.
  if (list != "recent" && list != "fav" && list != "lan") return false;
  const int64_t now = clock_();
  store_.update([&](json& doc) {
    if (list == "lan") {
      json& lan = doc["lan"];
      if (!lan.is_array()) lan = json::array();
      // Entries are appended without a search for the same id, unlike in addDiscovered().
      for (const auto& peer : peers)
        lan.push_back(json{{"id", peer.id}, {"username", peer.info.username}, {"hostname", peer.info.hostname},
                           {"platform", peer.info.platform}});
      return true;
    }
    // Starts at the present and is raised above every access time on record, so the batch sorts
    // ahead of all earlier connections.
    int64_t latest = now;
    if (list == "recent")
      for (const auto& [otherId, other] : doc["peers"].items())
        if (other.is_object()) latest = std::max(latest, accessTimeOf(other) + 1);
    // Both keys exist before a reference is taken: adding a key to the document may move its values.
    doc["peers"];
    if (list == "fav") doc["fav"];
    json& records = doc["peers"];
    if (!records.is_object()) records = json::object();
    json* fav = list == "fav" ? &doc["fav"] : nullptr;
    if (fav && !fav->is_array()) *fav = json::array();
    const auto count = static_cast<int64_t>(peers.size());
    // New ids are appended without a search each: the ordered object looks keys up linearly.
    std::unordered_set<std::string> known;
    // The set must hold each id already in the object, because the loop appends whatever it
    // reports as new, and a key appended twice would leave two records for one peer.
    for (auto it = records.begin(); it != records.end(); ++it) known.insert(it.key());
    auto& object = records.get_ref<json::object_t&>();
    for (int64_t i = 0; i < count; ++i) {
      const AddedPeer& peer = peers[static_cast<size_t>(i)];
      json* found = nullptr;
      if (known.insert(peer.id).second) {
        // Calls the underlying container's emplace_back directly to avoid the key search of the
        // ordered object. The pointer taken next is used for this turn only, since a later append
        // may move the records.
        object.json::object_t::Container::emplace_back(peer.id, json{{"stored", false}});
        found = &object.back().second;
      } else {
        // Also reached when the same id comes twice in the batch: the second entry then updates
        // the record the first one added.
        found = &recordFor(doc, peer.id);
      }
      json& record = *found;
      record["info"] = infoJson(peer.info);
      // A given alias replaces the whole options object of the peer, while an empty alias leaves
      // the options alone.
      if (!peer.alias.empty()) record["options"] = json{{"alias", peer.alias}};
      if (list == "recent") {
        record["stored"] = true;
        // The first peer given gets the latest time: with latest 1000 and three peers the times
        // are 1003, 1002 and 1001, so recentPeers() lists them in the order given.
        record["access_time"] = latest + count - i;
      } else {
        // A favourite that was unknown until now keeps "stored" false, so it shows among the
        // favourites but not among the recent peers.
        fav->push_back(peer.id);
      }
    }
    return true;
  });
  return true;
}

void CorePeers::discover(const std::vector<std::pair<std::string, PeerInfo>>& found) {
  for (const auto& [id, info] : found) addDiscovered(id, info);
}

void CorePeers::addDiscovered(const std::string& id, const PeerInfo& info) {
  store_.update([&](json& doc) {
    json& lan = doc["lan"];
    if (!lan.is_array()) lan = json::array();
    json entry{{"id", id}, {"username", info.username}, {"hostname", info.hostname}, {"platform", info.platform}};
    for (auto& found : lan)
      if (textAt(found, "id") == id) {
        // Finding the same peer again with the same details reports no change to the store.
        // Changed details replace the entry in place, so the peer keeps its position in the list.
        if (found == entry) return false;
        found = std::move(entry);
        return true;
      }
    lan.push_back(std::move(entry));
    return true;
  });
}

void CorePeers::removeDiscovered(const std::string& id) {
  store_.update([&](json& doc) {
    auto lan = doc.find("lan");
    if (lan == doc.end() || !lan->is_array()) return false;
    // Taken before the list is replaced, as the size is the only sign of whether something was
    // removed. All entries with the id go, not just the first.
    const auto before = lan->size();
    json kept = json::array();
    for (const auto& found : *lan)
      if (textAt(found, "id") != id) kept.push_back(found);
    *lan = std::move(kept);
    return lan->size() != before;
  });
}

// Splits the ids into two comma-separated texts, online first, each in the order given. For ids 1,
// 2 and 3 with only 2 online the result is "2" and "1,3". Empty ids are skipped, and without a
// callback all the others count as offline.
std::pair<std::string, std::string> CorePeers::onlineStates(const std::vector<std::string>& ids,
                                                            const std::function<bool(const std::string&)>& isOnline) {
  std::string onlines;
  std::string offlines;
  for (const auto& id : ids) {
    if (id.empty()) continue;
    std::string& target = isOnline && isOnline(id) ? onlines : offlines;
    if (!target.empty()) target += ',';
    target += id;
  }
  return {onlines, offlines};
}

} // namespace core
