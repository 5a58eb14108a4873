// The main operations on identity and security: the ID and its change, the passwords, two-factor
// login, the bot, the device and the account's OpenID Connect login.

#include "ops/core_op_support.h"
#include "stores/core_domain_log.h"

#include <stdexcept>

namespace core::ops {
namespace {

std::string resolveAvatar(const std::string& avatar) {
  if (avatar.starts_with("http://") || avatar.starts_with("https://")) return avatar;
  if (avatar.starts_with("data:image/") && avatar.find(',') != std::string::npos) return avatar;
  // A path on the API server.
  if (avatar.starts_with("/") && !avatar.starts_with("//")) return state().service.apiServer() + avatar;
  return {};
}

const tavrisol::HandlerRegistration kIdentityHandlers[] = {
    {"main_get_my_id", [](const CoreRequest&) { return text(state().identity.myId()); }},
    {"main_get_uuid", [](const CoreRequest&) { return text(state().identity.uuid()); }},
    {"main_change_id",
     [](const CoreRequest& r) {
       state().identity.changeId(r.text(0));
       return nothing();
     }},
    {"main_get_async_status", [](const CoreRequest&) { return text(state().identity.asyncStatus()); }},
    {"main_device_id",
     [](const CoreRequest& r) {
       state().identity.setDeviceId(r.text(0));
       return nothing();
     }},
    {"main_device_name",
     [](const CoreRequest& r) {
       state().identity.setDeviceName(r.text(0));
       return nothing();
     }},
    {"main_get_login_device_info",
     [](const CoreRequest&) { return text(jsonText(state().identity.loginDeviceInfo())); }},
    {"main_get_temporary_password", [](const CoreRequest&) { return text(state().identity.temporaryPassword()); }},
    {"main_update_temporary_password",
     [](const CoreRequest&) {
       state().identity.updateTemporaryPassword();
       return nothing();
     }},
    {"main_set_permanent_password_with_result",
     [](const CoreRequest& r) { return flag(state().identity.setPermanentPassword(r.text(0))); }},
    {"main_max_encrypt_len", [](const CoreRequest&) { return integer(CoreIdentity::kMaxEncryptLen); }},
    {"main_generate2fa", [](const CoreRequest&) { return text(state().identity.generate2Fa()); }},
    {"main_verify2fa", [](const CoreRequest& r) { return flag(state().identity.verify2Fa(r.text(0))); }},
    {"main_has_valid_2fa_sync", [](const CoreRequest&) { return flag(state().identity.hasValid2Fa()); }},
    {"main_verify_bot", [](const CoreRequest& r) { return text(state().identity.verifyBot(r.text(0))); }},
    {"main_has_valid_bot_sync", [](const CoreRequest&) { return flag(state().identity.hasValidBot()); }},
    // The user of this machine owns the stand-in; there is no elevation to ask for.
    {"main_check_super_user_permission", [](const CoreRequest&) { return flag(true); }},
    {"main_resolve_avatar_url", [](const CoreRequest& r) { return text(resolveAvatar(r.text(0))); }},
    {"main_account_auth",
     [](const CoreRequest& r) {
       state().accountAuth.start(r.text(0), r.flag(1));
       return nothing();
     }},
    {"main_account_auth_cancel",
     [](const CoreRequest&) {
       state().accountAuth.cancel();
       return nothing();
     }},
    {"main_account_auth_result",
     [](const CoreRequest&) {
       std::string answer = state().accountAuth.result();
       // The core keeps the token of a provider login before the app sees the body.
       if (const std::string token = accessTokenOfAuthResult(answer); !token.empty()) {
         // The answer still goes to the app, which keeps the login's token itself.
         try {
           state().options.setLocalOption("access_token", token);
         } catch (const std::runtime_error& e) {
           qCWarning(lcCoreDomain) << e.what();
         }
       }
       return text(std::move(answer));
     }},
};

} // namespace
} // namespace core::ops
