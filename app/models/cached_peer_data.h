#pragma once
// What a window hands to another window that takes over its session: enough of the session's state
// to replay it as if the core had just sent the events.

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <optional>

class CachedPeerData {
public:
  CachedPeerData();
  ~CachedPeerData();
  CachedPeerData(const CachedPeerData&);
  CachedPeerData& operator=(const CachedPeerData&);

  nlohmann::ordered_json& peerInfo() { return *m_peerInfo; }
  nlohmann::ordered_json& lastCursorId() { return *m_lastCursorId; }
  // Shared with FfiModel::permissions: one and the same map.
  std::shared_ptr<std::map<QString, bool>> permissions = std::make_shared<std::map<QString, bool>>();
  bool secure = false;
  bool direct = false;
  QString streamType;

  // A JSON object with exactly the keys "updatePrivacyMode", "peerInfo", "lastCursorId",
  // "permissions", "secure", "direct", "streamType".
  QString toString() const;
  // None for anything else than that shape; logs why, never the text.
  static std::optional<CachedPeerData> fromString(const QString& text);

  bool operator==(const CachedPeerData& other) const;

private:
  std::unique_ptr<nlohmann::ordered_json> m_updatePrivacyMode;
  std::unique_ptr<nlohmann::ordered_json> m_peerInfo;
  std::unique_ptr<nlohmann::ordered_json> m_lastCursorId;
};
