/*
 * Keeps the list of incoming clients under one mutex and tells the manager of changes through JSON
 * events. The methods that report a change share one pattern: lock, find the client, change it,
 * build the event, unlock, then send. Sending comes after the unlock because the mutex is not
 * recursive and a sink may call back into this object. Refusing a login, removing a disconnected
 * client and switching a permission change the list without an event. One key table drives both
 * directions of a client's JSON form.
 */
#include "service/core_cm_clients.h"
#include "stores/core_json_text.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace core {
namespace {

using json = nlohmann::ordered_json;

// The client travels as JSON text inside the event, not as a nested object, so the receiver has to
// parse it a second time.
json clientEvent(const char* name, const CmClient& client) {
  return json{{"name", name}, {"client", core::jsonText(client.toJson())}};
}

// Both values go out as texts: id 3 with close false gives "id": "3" and "close": "false".
json removeEvent(int32_t id, bool close) {
  return json{{"name", "on_client_remove"}, {"id", std::to_string(id)}, {"close", close ? "true" : "false"}};
}

// The record's keys after "id", in the order the core writes them.
struct CmClientKey {
  const char* key;
  // Each row sets exactly one of the two member pointers. Readers of the table test flag and
  // otherwise use text, so a row with neither would go through a null member pointer.
  bool CmClient::*flag;
  std::string CmClient::*text;
};

// Row order is output order, since ordered_json keeps insertion order. A new field needs a row
// here to be written and read at all.
constexpr CmClientKey kCmClientKeys[] = {
    {"authorized", &CmClient::authorized, nullptr},
    {"is_file_transfer", &CmClient::isFileTransfer, nullptr},
    {"is_view_camera", &CmClient::isViewCamera, nullptr},
    {"is_terminal", &CmClient::isTerminal, nullptr},
    {"port_forward", nullptr, &CmClient::portForward},
    {"name", nullptr, &CmClient::name},
    {"avatar", nullptr, &CmClient::avatar},
    {"peer_id", nullptr, &CmClient::peerId},
    {"keyboard", &CmClient::keyboard, nullptr},
    {"clipboard", &CmClient::clipboard, nullptr},
    {"audio", &CmClient::audio, nullptr},
    {"file", &CmClient::file, nullptr},
    {"restart", &CmClient::restart, nullptr},
    {"recording", &CmClient::recording, nullptr},
    {"block_input", &CmClient::blockInput, nullptr},
    {"privacy_mode", &CmClient::privacyMode, nullptr},
    {"disconnected", &CmClient::disconnected, nullptr},
    {"from_switch", &CmClient::fromSwitch, nullptr},
    {"in_voice_call", &CmClient::inVoiceCall, nullptr},
    {"incoming_voice_call", &CmClient::incomingVoiceCall, nullptr},
};

} // namespace

json CmClient::toJson() const {
  json record{{"id", id}};
  for (const CmClientKey& k : kCmClientKeys) {
    if (k.flag) record[k.key] = this->*k.flag;
    else record[k.key] = this->*k.text;
  }
  return record;
}

// Overwrites a default client with what the record holds: {"id": 5, "audio": false} gives client 5
// with audio off and keyboard still on. Keys outside the table are ignored.
CmClient CmClient::fromJson(const json& record) {
  if (!record.is_object()) throw std::invalid_argument("a client record is a JSON object");
  CmClient client;
  if (const auto it = record.find("id"); it != record.end()) {
    if (!it->is_number_integer()) throw std::invalid_argument("\"id\" is not an integer");
    // Read as 64 bits so that 2147483648 is still seen as too large, not cut to 32 bits before the
    // check.
    const int64_t id = it->get<int64_t>();
    if (id < 0 || id > std::numeric_limits<int32_t>::max()) throw std::invalid_argument("\"id\" is outside 32 bits");
    client.id = static_cast<int32_t>(id);
  }
  for (const CmClientKey& k : kCmClientKeys) {
    const auto it = record.find(k.key);
    if (it == record.end()) continue;
    // The row decides the wanted type, so "keyboard": 1 throws instead of counting as true.
    if (k.flag ? !it->is_boolean() : !it->is_string())
      throw std::invalid_argument(std::string("\"") + k.key + "\" is not a " + (k.flag ? "boolean" : "text"));
    if (k.flag) client.*k.flag = it->get<bool>();
    else client.*k.text = it->get<std::string>();
  }
  return client;
}

void CoreCmClients::setEventSink(EventSink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void CoreCmClients::setElevationOffer(std::function<bool()> offer) {
  std::lock_guard lock(mutex_);
  elevationOffer_ = std::move(offer);
}

void CoreCmClients::postEvent(const json& event) const { send(event); }

void CoreCmClients::send(const json& event) const {
  // Copied under the lock and called without it, so a handler may use this object or even replace
  // the sink without a deadlock. An event already under way still goes to the old sink.
  EventSink sink;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
  }
  if (sink) sink(event);
}

// The caller must hold mutex_. The pointer leads into the vector, so it is good only until
// clients_ next grows or shrinks.
CmClient* CoreCmClients::findLocked(int32_t id) {
  const auto it = std::find_if(clients_.begin(), clients_.end(), [&](const CmClient& c) { return c.id == id; });
  return it == clients_.end() ? nullptr : &*it;
}

int32_t CoreCmClients::addClient(CmClient client) {
  json event;
  std::function<bool()> offer;
  {
    std::lock_guard lock(mutex_);
    // An id already taken is replaced as well. After clients 1 and 5 nextId_ is 6, so a second 5
    // becomes 6 and nextId_ moves on to 7.
    if (client.id == 0 || findLocked(client.id)) client.id = nextId_;
    nextId_ = std::max(nextId_, client.id + 1);
    clients_.push_back(client);
    event = clientEvent("add_connection", client);
    offer = elevationOffer_;
  }
  send(event);
  // The offer runs without the lock, so it may query this object, and after "add_connection", so
  // the manager knows the client first.
  if (offer && offer()) send(json{{"name", "show_elevation"}, {"show", "true"}});
  return client.id;
}

void CoreCmClients::markDisconnected(int32_t id) {
  {
    std::lock_guard lock(mutex_);
    CmClient* client = findLocked(id);
    // A repeated call sends nothing. The marked record stays in the list, so count() includes it
    // until another call drops it.
    if (!client || client->disconnected) return;
    client->disconnected = true;
    client->inVoiceCall = client->incomingVoiceCall = false;
  }
  send(removeEvent(id, false));
}

void CoreCmClients::requestVoiceCall(int32_t id) {
  json event;
  {
    std::lock_guard lock(mutex_);
    CmClient* client = findLocked(id);
    if (!client || client->disconnected) return;
    client->incomingVoiceCall = true;
    event = clientEvent("update_voice_call_state", *client);
  }
  send(event);
}

void CoreCmClients::authorize(int32_t id) {
  json event;
  {
    std::lock_guard lock(mutex_);
    CmClient* client = findLocked(id);
    if (!client) return;
    client->authorized = true;
    // The event name is that of a new client, now with "authorized" true. A repeated call sends it
    // again.
    event = clientEvent("add_connection", *client);
  }
  send(event);
}

// The id is not looked up and the text is not stored; it only passes through to the sink.
void CoreCmClients::receiveChat(int32_t id, const std::string& text) const {
  send(json{{"name", "chat_server_mode"}, {"id", std::to_string(id)}, {"text", text}});
}

std::string CoreCmClients::clientsState() const {
  std::lock_guard lock(mutex_);
  json list = json::array();
  for (const auto& client : clients_) list.push_back(client.toJson());
  return core::jsonText(list);
}

std::size_t CoreCmClients::count() const {
  std::lock_guard lock(mutex_);
  return clients_.size();
}

std::optional<std::string> CoreCmClients::checkLength(std::size_t shown) const {
  // count() takes the lock itself, so this method must not hold it.
  const std::size_t held = count();
  if (held == shown) return std::nullopt;
  return "the core holds " + std::to_string(held) + " clients";
}

std::optional<CmClient> CoreCmClients::client(int32_t id) const {
  std::lock_guard lock(mutex_);
  for (const auto& client : clients_)
    if (client.id == id) return client;
  return std::nullopt;
}

void CoreCmClients::loginRes(int32_t id, bool accept) {
  if (accept) {
    authorize(id);
    return;
  }
  // Locked only on this path: authorize takes the same mutex, and locking before that call would
  // deadlock.
  std::lock_guard lock(mutex_);
  std::erase_if(clients_, [&](const CmClient& c) { return c.id == id; });
}

bool CoreCmClients::switchPermission(int32_t id, const std::string& name, bool enabled) {
  std::lock_guard lock(mutex_);
  CmClient* client = findLocked(id);
  if (!client) return false;
  // Stays null for a name outside the list, such as "authorized", so only permissions can be
  // switched here and not the client's state.
  bool CmClient::*flag = nullptr;
  if (name == "keyboard") flag = &CmClient::keyboard;
  if (name == "clipboard") flag = &CmClient::clipboard;
  if (name == "audio") flag = &CmClient::audio;
  if (name == "file") flag = &CmClient::file;
  if (name == "restart") flag = &CmClient::restart;
  if (name == "recording") flag = &CmClient::recording;
  if (name == "block_input") flag = &CmClient::blockInput;
  if (name == "privacy_mode") flag = &CmClient::privacyMode;
  if (!flag) return false;
  client->*flag = enabled;
  return true;
}

void CoreCmClients::closeConnection(int32_t id) {
  {
    std::lock_guard lock(mutex_);
    // An unknown id ends here, so closing the same client twice sends one event.
    if (!findLocked(id)) return;
    std::erase_if(clients_, [&](const CmClient& c) { return c.id == id; });
  }
  send(removeEvent(id, true));
}

void CoreCmClients::removeDisconnected(int32_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(clients_, [&](const CmClient& c) { return c.id == id && c.disconnected; });
}

void CoreCmClients::handleIncomingVoiceCall(int32_t id, bool accept) {
  json event;
  {
    std::lock_guard lock(mutex_);
    CmClient* client = findLocked(id);
    // Only a pending request can be answered. Accepting turns incoming/in call from true/false
    // into false/true, refusing into false/false, and the manager hears the result either way.
    if (!client || !client->incomingVoiceCall) return;
    client->incomingVoiceCall = false;
    client->inVoiceCall = accept;
    event = clientEvent("update_voice_call_state", *client);
  }
  send(event);
}

void CoreCmClients::closeVoiceCall(int32_t id) {
  json event;
  {
    std::lock_guard lock(mutex_);
    CmClient* client = findLocked(id);
    // Covers a running call and one still waiting for an answer; with neither there is nothing to
    // report.
    if (!client || (!client->inVoiceCall && !client->incomingVoiceCall)) return;
    client->inVoiceCall = client->incomingVoiceCall = false;
    event = clientEvent("update_voice_call_state", *client);
  }
  send(event);
}

void CoreCmClients::sendChat(int32_t id, const std::string& text) {
  bool echo = false;
  {
    std::lock_guard lock(mutex_);
    const CmClient* client = findLocked(id);
    if (!client) return;
    // Decided under the lock but answered after it, because receiveChat sends through a method
    // that takes the same mutex.
    echo = client->name == "echo" || client->peerId == "echo";
    chats_.emplace_back(id, text);
    // Only the latest messages are kept; the stand-in has no peer to deliver them to.
    if (chats_.size() > 100) chats_.erase(chats_.begin());
  }
  if (echo) receiveChat(id, text);
}

std::vector<std::pair<int32_t, std::string>> CoreCmClients::sentChats() const {
  std::lock_guard lock(mutex_);
  return chats_;
}

void CoreCmClients::noteRemoteClick(double msSinceEpoch) {
  std::lock_guard lock(mutex_);
  lastRemoteClick_ = msSinceEpoch;
}

double CoreCmClients::lastRemoteClick() const {
  std::lock_guard lock(mutex_);
  return lastRemoteClick_;
}

void CoreCmClients::noteCall(json call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  // A long-running manager keeps calling; tests read only the latest.
  if (calls_.size() > 1000) calls_.erase(calls_.begin());
}

json CoreCmClients::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// The event sink and the elevation offer stay set, and no removal events go out for the dropped
// clients.
void CoreCmClients::clear() {
  std::lock_guard lock(mutex_);
  clients_.clear();
  chats_.clear();
  calls_ = json::array();
  nextId_ = 1;
  lastRemoteClick_ = 0;
}

} // namespace core
