// Session operations of the wire: adding, streaming, logging in, reconnecting and closing a
// session, and the settings and facts the core keeps for it.

#include "sessions/session_core.h"
#include "sessions/session_input.h"
#include "sessions/session_wire.h"
#include "stores/core_options.h"

namespace tavrisol {
namespace {

using Answer = std::optional<CoreValue>;

// Shared by both ways to start a stream. The returned nullopt means that the call itself gives no
// value: what follows goes out through the request's port. Displays are nullopt when the caller
// named none, which differs from an empty list.
Answer startStream(const CoreRequest& r, std::optional<std::vector<int>> displays) {
  auto session = sessionOf(r, 0);
  if (!session) {
    // The caller is listening on the port for a stream, so the failure is posted there and not
    // thrown.
    postError(r.port, "NO_SESSION", "No session " + r.uuidText(0) + " was added"); // ends the stream
    return std::nullopt;
  }
  // From here on the session holds the stream made from the port, and the list of displays is
  // moved into it.
  session->start(portStream(r.port), std::move(displays));
  return std::nullopt; // the session posts its items, and the end, itself
}

const HandlerRegistration kLifecycleHandlers[] = {
    {"session_add_sync",
     [](const CoreRequest& r) -> Answer {
       std::string id = r.uuidText(0);
       // An unusable id arrives as an empty text. It is refused before any parameter is read, so
       // no session is added under an empty id.
       if (id.empty()) throw CoreFailure("INVALID_SESSION_ID", "A session id is 16 bytes");
       // The fields are filled by position, 1 to 12, so a new argument in the middle would shift
       // all that follow it.
       SessionAddParams p;
       p.peerId = r.text(1);
       p.isFileTransfer = r.flag(2);
       p.isViewCamera = r.flag(3);
       p.isPortForward = r.flag(4);
       p.isRdp = r.flag(5);
       p.isTerminal = r.flag(6);
       p.switchUuid = r.text(7);
       p.forceRelay = r.flag(8);
       p.password = r.text(9);
       p.isSharedPassword = r.flag(10);
       // A null token leaves the field as it was constructed, so that no token and an empty token
       // are not mixed up.
       if (!r.arg(11).isNull()) p.connToken = r.text(11);
       p.loginMethod = r.text(12);
       // The parameters, password included, are moved into the call and must not be read
       // afterwards. The empty text below is reached only if add does not throw.
       coreSessions().add(id, std::move(p));
       return CoreValue(std::string());
     }},
    {"session_add_existed_sync",
     [](const CoreRequest& r) -> Answer {
       // The peer id comes first here, the session id second.
       std::string id = r.uuidText(1);
       // This operation reports failure as its result text, with empty text for success, so a bad
       // id is returned here where session_add_sync throws.
       if (id.empty()) return CoreValue(std::string("A session id is 16 bytes"));
       // Argument 2 is not passed on; the flag is argument 3.
       std::string failure = coreSessions().addExisted(r.text(0), id, r.flag(3));
       return CoreValue(failure);
     }},
    {"session_start", [](const CoreRequest& r) { return startStream(r, std::nullopt); }},
    {"session_start_with_displays", [](const CoreRequest& r) { return startStream(r, intListArg(r, 2)); }},
    {"session_close",
     [](const CoreRequest& r) -> Answer {
       std::string id = r.uuidText(0);
       // Closing with an unusable id does nothing and gives the same answer as a real close, so
       // the caller need not check first.
       if (!id.empty()) coreSessions().close(id);
       return CoreValue();
     }},
    acting("session_login",
           [](Session& s, const CoreRequest& r) { s.login(r.text(1), r.text(2), r.text(3), r.flag(4)); }),
    acting("session_send2fa", [](Session& s, const CoreRequest& r) { s.sendSecondFactor(r.text(1), r.flag(2)); }),
    acting("session_reconnect", [](Session& s, const CoreRequest& r) { s.reconnect(r.flag(1)); }),
    {"session_get_common_sync",
     [](const CoreRequest& r) {
       return withSession(r, 0, CoreValue(), [&](Session& s) { return textOrNull(s.common(r.text(1))); });
     }},
    acting("session_set_common", [](Session& s, const CoreRequest& r) { s.setCommon(r.text(1), r.text(2)); }),
    {"session_get_conn_session_id",
     [](const CoreRequest& r) {
       // A session that is not found reads as an empty text here, while the token below falls back
       // to an empty value.
       return withSession(r, 0, CoreValue(std::string()), [](Session& s) { return CoreValue(s.connSessionId()); });
     }},
    {"session_get_conn_token",
     [](const CoreRequest& r) {
       return withSession(r, 0, CoreValue(), [](Session& s) { return textOrNull(s.connToken()); });
     }},
    {"session_get_enable_trusted_devices",
     [](const CoreRequest& r) {
       return withSession(r, 0, CoreValue(false), [](Session& s) { return CoreValue(s.enableTrustedDevices()); });
     }},
    {"session_get_remember",
     [](const CoreRequest& r) {
       // The fallback is an empty value and not false, so a missing session can be told from one
       // that is not remembered.
       return withSession(r, 0, CoreValue(), [](Session& s) { return CoreValue(s.remember()); });
     }},
    {"session_get_platform",
     [](const CoreRequest& r) {
       return withSession(r, 0, CoreValue(std::string()), [&](Session& s) { return CoreValue(s.platform(r.flag(1))); });
     }},
    {"session_is_multi_ui_session",
     [](const CoreRequest& r) {
       // The answer is false whether or not the session exists; the callback does not look at it.
       return withSession(r, 0, CoreValue(false), [](Session&) { return CoreValue(false); });
     }},
    // Unset options read as the empty text: "touch-mode" counts any other answer as on.
    {"session_get_option",
     [](const CoreRequest& r) {
       return withSession(r, 0, CoreValue(), [&](Session& s) {
         // A setting the session starts with ("codec-preference") reads as what it uses while unset.
         const std::string key = r.text(1);
         // An empty start value marks a setting without one. Such a key is read straight from the
         // peer's options; a key with a start value goes through sessionSetting, which is given
         // that value as well.
         const std::string start = core::CoreOptions::sessionStartDefault(key);
         return CoreValue(start.empty() ? s.context().options.option(s.peerId(), key) : sessionSetting(s, key, start));
       });
     }},
    {"session_get_peer_option",
     [](const CoreRequest& r) {
       // Reads the same options as session_get_option but without the start value, so an unset
       // "codec-preference" reads as empty here.
       return withSession(r, 0, CoreValue(std::string()),
                          [&](Session& s) { return CoreValue(s.context().options.option(s.peerId(), r.text(1))); });
     }},
    acting("session_peer_option",
           [](Session& s, const CoreRequest& r) { s.context().options.setOption(s.peerId(), r.text(1), r.text(2)); }),
    {"session_get_toggle_option",
     [](const CoreRequest& r) {
       // This and the sync form below read the same toggle and differ in the fallback: an empty
       // value here, false there.
       return withSession(r, 0, CoreValue(),
                          [&](Session& s) { return CoreValue(s.context().options.toggle(s.peerId(), r.text(1))); });
     }},
    {"session_get_toggle_option_sync",
     [](const CoreRequest& r) {
       return withSession(r, 0, CoreValue(false),
                          [&](Session& s) { return CoreValue(s.context().options.toggle(s.peerId(), r.text(1))); });
     }},
    acting("session_toggle_option", [](Session& s, const CoreRequest& r) { s.toggleOption(r.text(1)); }),
    {"session_get_ui_option",
     [](const CoreRequest& r) {
       return withSession(r, 0, CoreValue(), [&](Session& s) {
         auto v = s.context().options.uiOption(s.peerId(), r.text(1));
         // An empty text turns into an empty value, so an option stored as empty cannot be told
         // from one that was never set. session_get_option keeps the empty text instead.
         return v.empty() ? CoreValue() : CoreValue(v);
       });
     }},
    acting("session_set_ui_option",
           [](Session& s, const CoreRequest& r) { s.context().options.setUiOption(s.peerId(), r.text(1), r.text(2)); }),
};

} // namespace
} // namespace tavrisol
