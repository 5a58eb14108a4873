#include "models/peer_model.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

using Json = nlohmann::ordered_json;

namespace {

QString text(const Json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return QString();
  if (!it->is_string()) throw std::invalid_argument(std::string("peer key \"") + key + "\" is not a text");
  return QString::fromStdString(it->get<std::string>());
}

QStringList textList(const Json& map, const char* key) {
  QStringList list;
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return list;
  if (!it->is_array()) throw std::invalid_argument(std::string("peer key \"") + key + "\" is not a list");
  for (const Json& item : *it) {
    if (!item.is_string()) throw std::invalid_argument(std::string("peer key \"") + key + "\" holds a non-text");
    list.append(QString::fromStdString(item.get<std::string>()));
  }
  return list;
}

Json textArray(const QStringList& list) {
  Json array = Json::array();
  for (const QString& item : list) array.push_back(item.toStdString());
  return array;
}

} // namespace

Peer Peer::fromJson(const Json& map) {
  if (!map.is_object()) throw std::invalid_argument("a peer is not an object");
  Peer peer;
  peer.id = text(map, "id");
  peer.hash = text(map, "hash");
  peer.password = text(map, "password");
  peer.username = text(map, "username");
  peer.hostname = text(map, "hostname");
  peer.platform = text(map, "platform");
  peer.alias = text(map, "alias");
  peer.tags = textList(map, "tags");
  const auto relay = map.find("forceAlwaysRelay");
  peer.forceAlwaysRelay = relay != map.end() && relay->is_string() && relay->get<std::string>() == "true";
  peer.rdpPort = text(map, "rdpPort");
  peer.rdpUsername = text(map, "rdpUsername");
  peer.loginName = text(map, "loginName");
  peer.device_group_name = text(map, "device_group_name");
  const auto note = map.find("note");
  if (note != map.end() && note->is_string()) peer.note = QString::fromStdString(note->get<std::string>());
  const auto sameServer = map.find("same_server");
  if (sameServer != map.end() && !sameServer->is_null()) {
    if (!sameServer->is_boolean()) throw std::invalid_argument("peer key \"same_server\" is not a bool");
    peer.same_server = sameServer->get<bool>();
  }
  return peer;
}

Json Peer::toJson() const {
  Json map = Json::object();
  map["id"] = id.toStdString();
  map["hash"] = hash.toStdString();
  map["password"] = password.toStdString();
  map["username"] = username.toStdString();
  map["hostname"] = hostname.toStdString();
  map["platform"] = platform.toStdString();
  map["alias"] = alias.toStdString();
  map["tags"] = textArray(tags);
  map["forceAlwaysRelay"] = forceAlwaysRelay ? "true" : "false";
  map["rdpPort"] = rdpPort.toStdString();
  map["rdpUsername"] = rdpUsername.toStdString();
  map["loginName"] = loginName.toStdString();
  map["device_group_name"] = device_group_name.toStdString();
  map["note"] = note.toStdString();
  map["same_server"] = same_server ? Json(*same_server) : Json(nullptr);
  return map;
}

Json Peer::toCustomJson(bool includingHash) const {
  Json map = Json::object();
  map["id"] = id.toStdString();
  map["username"] = username.toStdString();
  map["hostname"] = hostname.toStdString();
  map["platform"] = platform.toStdString();
  map["alias"] = alias.toStdString();
  map["tags"] = textArray(tags);
  if (includingHash) map["hash"] = hash.toStdString();
  return map;
}

Json Peer::toGroupCacheJson() const {
  Json map = Json::object();
  map["id"] = id.toStdString();
  map["username"] = username.toStdString();
  map["hostname"] = hostname.toStdString();
  map["platform"] = platform.toStdString();
  map["loginName"] = loginName.toStdString();
  map["device_group_name"] = device_group_name.toStdString();
  return map;
}
