/*
 * Turns the server's account JSON into plain records and back, and gives failures a text. Each
 * fromJson demands a map before it reads fields, through helpers that accept an absent or null
 * text but throw on a wrong kind; LoginResponse hands its nested user on to UserPayload. A login
 * request goes the other way, fetching the core's device text and passing it to a builder that
 * needs no core. Trouble with that text is logged and leaves an empty map, while errors in an
 * answer reach the caller.
 */
#include "common/account_records.h"

#include "foundation/json_text.h"
#include "generated_bridge/tavrisol_impl.h"

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

Q_LOGGING_CATEGORY(lcAccountRecords, "brisen.account.records")

namespace {

using Json = nlohmann::ordered_json;

// Throws the library's type error when the value is no map.
const Json::object_t& accountMapOf(const Json& json) { return json.get_ref<const Json::object_t&>(); }

// Absent or null: none; a text: the text; anything else: the library's type error.
std::optional<QString> accountOptionalText(const Json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

QString accountText(const Json& json, const char* key) { return accountOptionalText(json, key).value_or(QString()); }

} // namespace

QString toString(UserStatus status) {
  switch (status) {
  case UserStatus::kDisabled: return QStringLiteral("UserStatus.kDisabled");
  case UserStatus::kUnverified: return QStringLiteral("UserStatus.kUnverified");
  case UserStatus::kNormal: break;
  }
  return QStringLiteral("UserStatus.kNormal");
}

UserPayload UserPayload::fromJson(const Json& json) {
  // find() on a value that is no map just finds nothing, so without this check a list or a number
  // would pass as a user with empty fields.
  accountMapOf(json);
  UserPayload user;
  user.name = accountText(json, "name");
  user.displayName = accountText(json, "display_name");
  user.avatar = accountText(json, "avatar");
  user.email = accountText(json, "email");
  // Read for their kinds only: the app keeps neither.
  accountText(json, "note");
  accountOptionalText(json, "verifier");
  // Only the numbers 0 and -1 mean something else; a status sent as text ("0") is normal.
  if (const auto it = json.find("status"); it != json.end() && it->is_number()) {
    if (*it == 0) user.status = UserStatus::kDisabled;
    else if (*it == -1) user.status = UserStatus::kUnverified;
  }
  // Unlike the texts, a wrong kind does not throw here: 1 or "true" simply means no admin.
  if (const auto it = json.find("is_admin"); it != json.end()) user.isAdmin = it->is_boolean() && it->get<bool>();
  return user;
}

Json UserPayload::toJson() const {
  // The status goes out as its number (1, 0 or -1), which fromJson reads back. Email and isAdmin
  // are left out, so a user restored from this has their defaults.
  return Json{{"name", name.toStdString()},
              {"display_name", displayName.toStdString()},
              {"avatar", avatar.toStdString()},
              {"status", int(status)}};
}

Json UserPayload::toGroupCacheJson() const {
  return Json{{"name", name.toStdString()}, {"display_name", displayName.toStdString()}};
}

QString UserPayload::displayNameOrName() const { return displayName.trimmed().isEmpty() ? name : displayName; }

Json LoginRequest::toJson(TavrisolImpl& core) const {
  std::optional<QString> info;
  try {
    info = core.mainGetLoginDeviceInfo();
  } catch (const std::exception& e) {
    qCDebug(lcAccountRecords).noquote() << "Failed to decode get device info:" << e.what();
  }
  return toJsonWithDeviceInfo(info);
}

Json LoginRequest::toJsonWithDeviceInfo(const std::optional<QString>& deviceInfoText) const {
  Json out = Json::object();
  // An unset optional leaves its key out, while a set but empty text is still sent.
  if (username) out["username"] = username->toStdString();
  if (password) out["password"] = password->toStdString();
  out["id"] = id.toStdString();
  out["uuid"] = uuid.toStdString();
  out["autoLogin"] = true; // every login asks to stay logged in
  out["type"] = type.toStdString();
  if (verificationCode) out["verificationCode"] = verificationCode->toStdString();
  if (tfaCode) out["tfaCode"] = tfaCode->toStdString();
  if (secret) out["secret"] = secret->toStdString();
  Json info = Json::object();
  if (deviceInfoText) {
    try {
      Json parsed = json_text::parse(*deviceInfoText);
      if (parsed.is_object()) info = std::move(parsed);
      else qCDebug(lcAccountRecords) << "Failed to decode get device info: not a map";
    } catch (const std::exception& e) {
      qCDebug(lcAccountRecords).noquote() << "Failed to decode get device info:" << accountErrorText(e);
    }
  }
  out["deviceInfo"] = std::move(info);
  return out;
}

LoginResponse LoginResponse::fromJson(const Json& json) {
  accountMapOf(json);
  LoginResponse response;
  response.accessToken = accountOptionalText(json, "access_token");
  response.type = accountOptionalText(json, "type");
  response.tfaType = accountOptionalText(json, "tfa_type");
  response.secret = accountOptionalText(json, "secret");
  if (const auto it = json.find("user"); it != json.end() && !it->is_null()) response.user = UserPayload::fromJson(*it);
  return response;
}

ConfigOP ConfigOP::fromJson(const Json& json) {
  accountMapOf(json);
  ConfigOP op;
  // at() throws for a missing name and get() for a null one, so no option exists without a name;
  // the icon may be absent.
  op.name = QString::fromStdString(json.at("name").get<std::string>());
  op.icon = accountOptionalText(json, "icon");
  return op;
}

// m_what is built by toString(), which reads the other two members. They must stay declared before
// it, since members are initialised in declaration order.
RequestException::RequestException(int statusCode, QString error)
    : m_statusCode(statusCode), m_error(std::move(error)), m_what(toString().toStdString()) {}

QString RequestException::toString() const {
  return QStringLiteral("RequestException, statusCode: %1, error: %2").arg(m_statusCode).arg(m_error);
}

QString accountErrorText(const std::exception& e) {
  QString text = QString::fromUtf8(e.what());
  if (dynamic_cast<const nlohmann::ordered_json::parse_error*>(&e)) {
    // Everything from this mark on goes, including whatever the parser adds after the excerpt;
    // other exceptions keep their whole text.
    const qsizetype at = text.indexOf(QLatin1String("; last read:"));
    if (at >= 0) text.truncate(at);
  }
  return text;
}
