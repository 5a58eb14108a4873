#include "service/core_cm_clients.h"
#include "stores/core_json_text.h"

#include <algorithm>

namespace core {
namespace {

using json = nlohmann::ordered_json;

json clientEvent(const char* name, const CmClient& client) {
  return json{{"name", name}, {"client", core::jsonText(client.toJson())}};
}

json removeEvent(int32_t id, bool close) {
  return json{{"name", "on_client_remove"}, {"id", std::to_string(id)}, {"close", close ? "true" : "false"}};
}

} // namespace

json CmClient::toJson() const {
  return json{{"id", id},
              {"authorized", authorized},
              {"is_file_transfer", isFileTransfer},
              {"is_view_camera", isViewCamera},
              {"is_terminal", isTerminal},
              {"port_forward", portForward},
              {"name", name},
              {"avatar", avatar},
              {"peer_id", peerId},
              {"keyboard", keyboard},
              {"clipboard", clipboard},
              {"audio", audio},
              {"file", file},
              {"restart", restart},
              {"recording", recording},
              {"block_input", blockInput},
              {"privacy_mode", privacyMode},
              {"disconnected", disconnected},
              {"from_switch", fromSwitch},
              {"in_voice_call", inVoiceCall},
              {"incoming_voice_call", incomingVoiceCall}};
}

void CoreCmClients::setEventSink(EventSink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void CoreCmClients::send(const json& event) const {
  EventSink sink;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
  }
  if (sink) sink(event);
}

CmClient* CoreCmClients::findLocked(int32_t id) {
  const auto it = std::find_if(clients_.begin(), clients_.end(), [&](const CmClient& c) { return c.id == id; });
  return it == clients_.end() ? nullptr : &*it;
}

int32_t CoreCmClients::addClient(CmClient client) {
  json event;
  {
    std::lock_guard lock(mutex_);
    if (client.id == 0 || findLocked(client.id)) client.id = nextId_;
    nextId_ = std::max(nextId_, client.id + 1);
    clients_.push_back(client);
    event = clientEvent("add_connection", client);
  }
  send(event);
  return client.id;
}

void CoreCmClients::markDisconnected(int32_t id) {
  {
    std::lock_guard lock(mutex_);
    CmClient* client = findLocked(id);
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
  std::lock_guard lock(mutex_);
  if (accept) {
    if (CmClient* client = findLocked(id)) client->authorized = true;
    return;
  }
  std::erase_if(clients_, [&](const CmClient& c) { return c.id == id; });
}

bool CoreCmClients::switchPermission(int32_t id, const std::string& name, bool enabled) {
  std::lock_guard lock(mutex_);
  CmClient* client = findLocked(id);
  if (!client) return false;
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
    if (!client || (!client->inVoiceCall && !client->incomingVoiceCall)) return;
    client->inVoiceCall = client->incomingVoiceCall = false;
    event = clientEvent("update_voice_call_state", *client);
  }
  send(event);
}

void CoreCmClients::sendChat(int32_t id, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (!findLocked(id)) return;
  chats_.emplace_back(id, text);
  // Only the latest messages are kept; the stand-in has no peer to deliver them to.
  if (chats_.size() > 100) chats_.erase(chats_.begin());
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

} // namespace core
