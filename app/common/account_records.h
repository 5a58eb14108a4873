#pragma once
// What the account side exchanges with the API server: the user, the login request and answer, an
// OpenID Connect option, and the error of a refused request. Plain values; fromJson throws the JSON
// library's type error for a field of the wrong kind, and no partial record comes back.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <exception>
#include <optional>
#include <string>

class TavrisolImpl;

enum class UserStatus { kDisabled = 0, kUnverified = -1, kNormal = 1 };
QString toString(UserStatus status); // "UserStatus.kNormal"

struct UserPayload {
  QString name;
  QString displayName;
  QString avatar;
  QString email;
  UserStatus status = UserStatus::kNormal;
  bool isAdmin = false;

  static UserPayload fromJson(const nlohmann::ordered_json& json);
  // {"name", "display_name", "avatar", "status"}: what "user_info" keeps.
  nlohmann::ordered_json toJson() const;
  // {"name", "display_name"}: a user of the device-group cache.
  nlohmann::ordered_json toGroupCacheJson() const;
  QString displayNameOrName() const;
};

struct LoginRequest {
  std::optional<QString> username;
  std::optional<QString> password;
  QString id;
  QString uuid;
  bool autoLogin = true;
  QString type; // "account" or "email_code"
  std::optional<QString> verificationCode;
  std::optional<QString> tfaCode;
  std::optional<QString> secret;

  // The keys in the server's order, "deviceInfo" last: the core's device information, or {} when
  // the core cannot give a JSON map (a login never fails for it).
  nlohmann::ordered_json toJson(TavrisolImpl& core) const;
  // The same with the core's device text given.
  nlohmann::ordered_json toJsonWithDeviceInfo(const std::optional<QString>& deviceInfoText) const;
};

struct LoginResponse {
  std::optional<QString> accessToken;
  std::optional<QString> type; // "access_token" or "email_check"
  std::optional<QString> tfaType; // "email_check" (or none) or "tfa_check"
  std::optional<QString> secret;
  std::optional<UserPayload> user;

  static LoginResponse fromJson(const nlohmann::ordered_json& json);
};

// One OpenID Connect option of the server; the icon is an inline SVG.
struct ConfigOP {
  QString name;
  std::optional<QString> icon;

  static ConfigOP fromJson(const nlohmann::ordered_json& json);
};

// A refused account request: the status (0 for a 200 that carried "error") and the server's text.
class RequestException : public std::exception {
public:
  RequestException(int statusCode, QString error);

  const QString& error() const { return m_error; }
  QString toString() const; // "RequestException, statusCode: <code>, error: <error>"
  const char* what() const noexcept override { return m_what.c_str(); }

private:
  int m_statusCode;
  QString m_error;
  std::string m_what;
};

// A failure's text for the user and the debug log. A JSON parse error loses the excerpt of the input
// the parser read last: the input of a login answer carries the access token.
QString accountErrorText(const std::exception& e);
