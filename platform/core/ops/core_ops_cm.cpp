// The connection-manager operations, answered from the core's list of incoming clients. The calls
// that act on a client are noted, in order, for tests (tavrisol_test_cm_log).

#include "ops/core_op_support.h"
#include "service/core_cm_demo.h"

#include <initializer_list>

namespace core::ops {
namespace {

using json = nlohmann::ordered_json;

int32_t connId(const CoreRequest& r) { return static_cast<int32_t>(r.integer(0)); }

// Notes the call as {"op", "id", the arguments after the connection id by these names}.
void noteCmCall(const CoreRequest& r, std::initializer_list<const char*> names) {
  json call{{"op", r.op}, {"id", connId(r)}};
  std::size_t index = 1;
  for (const char* name : names) call[name] = r.arg(index++).toJson();
  state().cmClients.noteCall(std::move(call));
}

// A handler of a call on a client that only needs noting.
tavrisol::CoreHandler notedCmCall() {
  return [](const CoreRequest& r) {
    noteCmCall(r, {});
    return nothing();
  };
}

const tavrisol::HandlerRegistration kCmHandlers[] = {
    {"cm_can_elevate",
     [](const CoreRequest&) {
       const json canElevate = state().facts.get("can_elevate");
       return flag(canElevate.is_boolean() && canElevate.get<bool>());
     }},
    // No remote user's click reaches the stand-in to compare with.
    {"cm_check_click_time", notedCmCall()},
    {"cm_get_click_time",
     [](const CoreRequest&) {
       const json clickTime = state().facts.get("click_time");
       return real(clickTime.is_number() ? clickTime.get<double>() : state().cmClients.lastRemoteClick());
     }},
    {"cm_check_clients_length",
     [](const CoreRequest& r) {
       return textOrNull(state().cmClients.checkLength(static_cast<std::size_t>(std::max<int64_t>(0, r.integer(0)))));
     }},
    {"cm_get_clients_length",
     [](const CoreRequest&) { return integer(static_cast<int64_t>(state().cmClients.count())); }},
    {"cm_get_clients_state", [](const CoreRequest&) { return text(state().cmClients.clientsState()); }},
    {"cm_close_connection",
     [](const CoreRequest& r) {
       noteCmCall(r, {});
       state().cmClients.closeConnection(connId(r));
       return nothing();
     }},
    {"cm_close_connection_window",
     [](const CoreRequest& r) {
       noteCmCall(r, {});
       state().cmClients.closeConnection(connId(r));
       return nothing();
     }},
    {"cm_close_voice_call",
     [](const CoreRequest& r) {
       noteCmCall(r, {});
       state().cmClients.closeVoiceCall(connId(r));
       return nothing();
     }},
    // Nothing to elevate or switch back to here.
    {"cm_elevate_portable", notedCmCall()},
    {"cm_switch_back", notedCmCall()},
    {"cm_get_config",
     [](const CoreRequest& r) {
       // The manager starts hidden only when the build says so.
       if (r.text(0) == "hide_cm") return text(state().options.buildinOption("hide-cm") == "Y" ? "true" : "false");
       return text("");
     }},
    {"cm_handle_incoming_voice_call",
     [](const CoreRequest& r) {
       noteCmCall(r, {"accept"});
       state().cmClients.handleIncomingVoiceCall(connId(r), r.flag(1));
       return nothing();
     }},
    {"cm_init",
     [](const CoreRequest&) {
       playCmDemo(state().cmPlayer);
       return nothing();
     }},
    {"cm_login_res",
     [](const CoreRequest& r) {
       noteCmCall(r, {"res"});
       state().cmClients.loginRes(connId(r), r.flag(1));
       return nothing();
     }},
    {"cm_remove_disconnected_connection",
     [](const CoreRequest& r) {
       noteCmCall(r, {});
       state().cmClients.removeDisconnected(connId(r));
       return nothing();
     }},
    {"cm_send_chat",
     [](const CoreRequest& r) {
       noteCmCall(r, {"text"});
       state().cmClients.sendChat(connId(r), r.text(1));
       return nothing();
     }},
    {"cm_switch_permission",
     [](const CoreRequest& r) {
       noteCmCall(r, {"name", "enabled"});
       state().cmClients.switchPermission(connId(r), r.text(1), r.flag(2));
       return nothing();
     }},
};

} // namespace
} // namespace core::ops
