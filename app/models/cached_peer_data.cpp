/*
 * Copies, compares and converts to and from JSON text the state one session window hands to
 * another. The three JSON members sit behind pointers because the header only forward-declares
 * their type, so construction, destruction and copying are written out here. toString and
 * fromString mirror each other, so a new field has to be added to both, and to the copy
 * constructor, the assignment and the comparison too.
 */
#include "models/cached_peer_data.h"

#include "models/session_json.h"

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcCachedPeerData, "brisen.session.handover")

using Json = nlohmann::ordered_json;

CachedPeerData::CachedPeerData()
    : m_updatePrivacyMode(std::make_unique<Json>(Json::object())), m_peerInfo(std::make_unique<Json>(Json::object())),
      m_lastCursorId(std::make_unique<Json>(Json::object())) {}

CachedPeerData::~CachedPeerData() = default;

// Gives the copy a permissions map of its own, so a later change to either object's permissions
// does not reach the other. The source's map is dereferenced and must not be null.
CachedPeerData::CachedPeerData(const CachedPeerData& o)
    : permissions(std::make_shared<std::map<QString, bool>>(*o.permissions)), secure(o.secure), direct(o.direct),
      streamType(o.streamType), m_updatePrivacyMode(std::make_unique<Json>(*o.m_updatePrivacyMode)),
      m_peerInfo(std::make_unique<Json>(*o.m_peerInfo)), m_lastCursorId(std::make_unique<Json>(*o.m_lastCursorId)) {}

// Unlike the copy constructor, this writes into the existing map and JSON objects, so whoever
// shares this object's permissions pointer sees the new values.
CachedPeerData& CachedPeerData::operator=(const CachedPeerData& o) {
  if (this == &o) return *this;
  *m_updatePrivacyMode = *o.m_updatePrivacyMode;
  *m_peerInfo = *o.m_peerInfo;
  *m_lastCursorId = *o.m_lastCursorId;
  *permissions = *o.permissions;
  secure = o.secure;
  direct = o.direct;
  streamType = o.streamType;
  return *this;
}

bool CachedPeerData::operator==(const CachedPeerData& o) const {
  // Key order counts in the JSON members, as ordered_json keeps an object as a sequence:
  // {"a":1,"b":2} differs from {"b":2,"a":1}. Permissions compare by content, not by pointer.
  return *m_updatePrivacyMode == *o.m_updatePrivacyMode && *m_peerInfo == *o.m_peerInfo &&
         *m_lastCursorId == *o.m_lastCursorId && *permissions == *o.permissions && secure == o.secure &&
         direct == o.direct && streamType == o.streamType;
}

QString CachedPeerData::toString() const {
  Json perms = Json::object();
  for (const auto& [k, v] : *permissions) perms[k.toStdString()] = v;
  Json out{{"updatePrivacyMode", *m_updatePrivacyMode},
           {"peerInfo", *m_peerInfo},
           {"lastCursorId", *m_lastCursorId},
           {"permissions", perms},
           {"secure", secure},
           {"direct", direct},
           {"streamType", streamType.toStdString()}};
  return QString::fromStdString(out.dump());
}

std::optional<CachedPeerData> CachedPeerData::fromString(const QString& text) {
  try {
    const Json j = Json::parse(text.toStdString());
    if (!j.is_object()) throw std::invalid_argument("not an object");
    auto object = [&](const char* key) -> const Json& {
      // A missing key makes at() throw, which the catch below turns into none like the explicit
      // checks.
      const Json& v = j.at(key);
      if (!v.is_object()) throw std::invalid_argument(std::string(key) + " is not an object");
      return v;
    };
    // Filled locally and returned only after the last check, so the caller gets a complete record
    // or none.
    CachedPeerData data;
    *data.m_updatePrivacyMode = object("updatePrivacyMode");
    *data.m_peerInfo = object("peerInfo");
    *data.m_lastCursorId = object("lastCursorId");
    for (const auto& [k, v] : object("permissions").items()) {
      if (!v.is_boolean()) throw std::invalid_argument("a permission is not a boolean");
      (*data.permissions)[QString::fromStdString(k)] = v.get<bool>();
    }
    if (!j.at("secure").is_boolean() || !j.at("direct").is_boolean() || !j.at("streamType").is_string())
      throw std::invalid_argument("secure, direct or streamType of the wrong type");
    data.secure = j.at("secure").get<bool>();
    data.direct = j.at("direct").get<bool>();
    data.streamType = QString::fromStdString(j.at("streamType").get<std::string>());
    return data;
  } catch (const std::exception& e) {
    // The error and the length only: the text carries the peer's password hash and permissions.
    qCWarning(lcCachedPeerData).noquote()
        << QStringLiteral("Failed to parse CachedPeerData: %1 (%2 chars)").arg(describeJsonError(e)).arg(text.size());
    return std::nullopt;
  }
}
