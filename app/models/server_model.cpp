#include "models/server_model.h"

#include "models/ffi.h"

#include <nlohmann/json.hpp>

#include <QLoggingCategory>

#include <limits>

Q_LOGGING_CATEGORY(lcServerModel, "brisen.cm.server")

namespace server_model_detail {

using Json = nlohmann::ordered_json;

const Json& requiredKey(const Json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) throw ClientRecordError(std::string("missing key \"") + key + "\"");
  return *it;
}

bool readBool(const Json& json, const char* key, std::optional<bool> absent = std::nullopt) {
  const auto it = json.find(key);
  if ((it == json.end() || it->is_null()) && absent) return *absent;
  const Json& value = requiredKey(json, key);
  if (!value.is_boolean()) throw ClientRecordError(std::string("\"") + key + "\" is not a boolean");
  return value.get<bool>();
}

QString readText(const Json& json, const char* key, bool optional = false) {
  const auto it = json.find(key);
  if ((it == json.end() || it->is_null()) && optional) return {};
  const Json& value = requiredKey(json, key);
  if (!value.is_string()) throw ClientRecordError(std::string("\"") + key + "\" is not a string");
  return QString::fromStdString(value.get<std::string>());
}

int64_t readId(const Json& json) {
  const Json& value = requiredKey(json, "id");
  if (!value.is_number_integer()) throw ClientRecordError("\"id\" is not an integer");
  const int64_t id = value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())
                         ? std::numeric_limits<int64_t>::max()
                         : value.get<int64_t>();
  if (id < std::numeric_limits<int32_t>::min() || id > std::numeric_limits<int32_t>::max())
    throw ClientRecordError("\"id\" does not fit 32 bits");
  return id;
}

} // namespace server_model_detail

std::shared_ptr<Client> Client::fromJson(const nlohmann::ordered_json& json) {
  using namespace server_model_detail;
  if (!json.is_object()) throw ClientRecordError("a client record is not a map");
  auto c = std::make_shared<Client>();
  // Read in the record's order: the first bad key ends the read.
  c->id = readId(json);
  c->authorized = readBool(json, "authorized");
  c->isFileTransfer = readBool(json, "is_file_transfer");
  c->isViewCamera = readBool(json, "is_view_camera");
  c->isTerminal = readBool(json, "is_terminal", false);
  c->portForward = readText(json, "port_forward");
  c->name = readText(json, "name");
  c->avatar = readText(json, "avatar", true);
  c->peerId = readText(json, "peer_id");
  c->keyboard = readBool(json, "keyboard");
  c->clipboard = readBool(json, "clipboard");
  c->audio = readBool(json, "audio");
  c->file = readBool(json, "file");
  c->restart = readBool(json, "restart");
  c->recording = readBool(json, "recording");
  c->blockInput = readBool(json, "block_input");
  c->privacyMode = readBool(json, "privacy_mode", false);
  c->disconnected = readBool(json, "disconnected");
  c->fromSwitch = readBool(json, "from_switch");
  c->inVoiceCall = readBool(json, "in_voice_call");
  c->incomingVoiceCall = readBool(json, "incoming_voice_call");
  return c;
}

nlohmann::ordered_json Client::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["id"] = id;
  json["authorized"] = authorized;
  json["is_file_transfer"] = isFileTransfer;
  json["is_view_camera"] = isViewCamera;
  json["is_terminal"] = isTerminal;
  json["port_forward"] = portForward.toStdString();
  json["name"] = name.toStdString();
  json["avatar"] = avatar.toStdString();
  json["peer_id"] = peerId.toStdString();
  json["keyboard"] = keyboard;
  json["clipboard"] = clipboard;
  json["audio"] = audio;
  json["file"] = file;
  json["restart"] = restart;
  json["recording"] = recording;
  json["block_input"] = blockInput;
  json["privacy_mode"] = privacyMode;
  json["disconnected"] = disconnected;
  json["from_switch"] = fromSwitch;
  json["in_voice_call"] = inVoiceCall;
  json["incoming_voice_call"] = incomingVoiceCall;
  return json;
}

ClientType Client::type() const {
  if (isFileTransfer) return ClientType::file;
  if (isViewCamera) return ClientType::camera;
  if (isTerminal) return ClientType::terminal;
  if (!portForward.isEmpty()) return ClientType::portForward;
  return ClientType::remote;
}

ServerModel::ServerModel(FFI& owner) : m_owner(&owner) {}

ServerModel::~ServerModel() = default;

std::shared_ptr<Client> ServerModel::clientById(int64_t id) const {
  for (const auto& c : clients)
    if (c->id == id) return c;
  return nullptr;
}

void ServerModel::jumpTo(int64_t id) {
  for (size_t i = 0; i < clients.size(); ++i)
    if (clients[i]->id == id) {
      tabController.jumpTo(int(i));
      return;
    }
}

void ServerModel::setShowElevation(bool show) {
  if (showElevation == show) return;
  showElevation = show;
  emit changed();
}

// PLACEHOLDERS (base branch only): the connection events' handlers are built next.
void ServerModel::addConnection(const nlohmann::ordered_json&) {}
void ServerModel::onClientRemove(const nlohmann::ordered_json&) {}
void ServerModel::updateVoiceCallState(const nlohmann::ordered_json&) {}

#include "moc_server_model.cpp"
