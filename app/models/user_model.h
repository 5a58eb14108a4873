#pragma once
// The account of one window on the API server: who is logged in, the user's names and avatar, and
// the last failure of asking the server. The login lives in two local options of the core,
// "access_token" and "user_info"; the app works with the model of the window's app-wide session
// object. One refresh of the current user runs at a time per window (AppContext's account guards).

#include "common/account_records.h"
#include "foundation/rx.h"
#include "utils/http_service.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class AppContext;
class FFI;
class QLoggingCategory;

class UserModel {
public:
  explicit UserModel(FFI& ffi);
  UserModel(const UserModel&) = delete;
  UserModel& operator=(const UserModel&) = delete;

  Rx<QString> userName; // empty: logged out
  Rx<QString> displayName;
  Rx<QString> avatar;
  Rx<QString> networkError; // the last failure of refreshCurrentUser; cleared when userName changes
  Rx<bool> errorFromServer{false}; // that failure was the server's own "error"

  // The time-out of the account's requests (tests shorten it); the logout waits 2 s at most.
  std::chrono::milliseconds requestTimeout = kHttpTimeout;
  static constexpr std::chrono::milliseconds kLogoutTimeout{2000};

  bool isLogin() const { return !userName().isEmpty(); }
  QString displayNameOrUserName() const;
  // The account menu's label: "<display> (@<name>)", or the name alone.
  QString accountLabelWithHandle() const;

  // Re-reads the current user from the server, then pulls the address books and device groups.
  QCoro::Task<void> refreshCurrentUser();
  // POST /api/login. Throws RequestException for a refusal, the decoder's error for an answer that
  // is no JSON map (after a red "HTTP <status>" toast when the status was not 200).
  QCoro::Task<LoginResponse> login(LoginRequest request);
  // Reads a login answer; an "access_token" answer with a user fills the fields and "user_info".
  // The token is the caller's to store.
  LoginResponse getLoginResponseFromAuthBody(const nlohmann::ordered_json& body);
  // Tells the server (at most kLogoutTimeout), then logs out locally whatever it answered.
  QCoro::Task<void> logOut(std::optional<QString> apiServer = std::nullopt);
  // Clears the stored login and the fields; with alsoOtherModels the address books and groups too.
  // The fields are cleared even when the store is not: answers the reason of the refusal then.
  QCoro::Task<std::optional<QString>> reset(bool alsoOtherModels);
  // The reset the program starts itself when the server refused the token (not awaited): a login the
  // store keeps is a warning line in the caller's category, "<what> failed: " and the reason.
  void startReset(bool alsoOtherModels, const QLoggingCategory& category, const char* what);

  // The map stored in "user_info", or none.
  static std::optional<nlohmann::ordered_json> getLocalUserInfo(AppContext& app);
  // Pulls the address books and the accessible devices of the window's app-wide session object.
  static QCoro::Task<void> updateOtherModels(AppContext& app);
  // The server's OpenID Connect options as a JSON array of maps {"name"[, "icon"]}. Throws
  // RequestException for a status outside 2xx, the decoder's error for a malformed list.
  static QCoro::Task<nlohmann::ordered_json> queryOidcLoginOptions(AppContext& app);
  // The same on a list as the server sends it.
  static nlohmann::ordered_json oidcOptionsFromBody(const QString& body);

private:
  void parseAndUpdateUser(const UserPayload& user);
  void updateLocalUserInfo();

  FFI& m_ffi;
};
