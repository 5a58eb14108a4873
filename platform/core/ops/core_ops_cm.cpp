// The connection-manager operations, answered from the core's list of incoming clients.

#include "ops/core_op_support.h"

namespace core::ops {
namespace {

int32_t connId(const CoreRequest& r) { return static_cast<int32_t>(r.integer(0)); }

const tavrisol::HandlerRegistration kCmHandlers[] = {
    tavrisol::DefaultAnswer{"cm_can_elevate"}, // nothing to elevate here
    tavrisol::DefaultAnswer{"cm_check_click_time"},
    {"cm_get_click_time", [](const CoreRequest&) { return real(state().cmClients.lastRemoteClick()); }},
    {"cm_check_clients_length",
     [](const CoreRequest& r) {
       return textOrNull(state().cmClients.checkLength(static_cast<std::size_t>(std::max<int64_t>(0, r.integer(0)))));
     }},
    {"cm_get_clients_length",
     [](const CoreRequest&) { return integer(static_cast<int64_t>(state().cmClients.count())); }},
    {"cm_get_clients_state", [](const CoreRequest&) { return text(state().cmClients.clientsState()); }},
    {"cm_close_connection",
     [](const CoreRequest& r) {
       state().cmClients.closeConnection(connId(r));
       return nothing();
     }},
    {"cm_close_connection_window",
     [](const CoreRequest& r) {
       state().cmClients.closeConnection(connId(r));
       return nothing();
     }},
    {"cm_close_voice_call",
     [](const CoreRequest& r) {
       state().cmClients.closeVoiceCall(connId(r));
       return nothing();
     }},
    tavrisol::DefaultAnswer{"cm_elevate_portable"},
    tavrisol::DefaultAnswer{"cm_switch_back"},
    {"cm_get_config",
     [](const CoreRequest& r) {
       // The manager starts hidden only when the build says so.
       if (r.text(0) == "hide_cm") return text(state().options.buildinOption("hide-cm") == "Y" ? "true" : "false");
       return text("");
     }},
    {"cm_handle_incoming_voice_call",
     [](const CoreRequest& r) {
       state().cmClients.handleIncomingVoiceCall(connId(r), r.flag(1));
       return nothing();
     }},
    tavrisol::DefaultAnswer{"cm_init"},
    {"cm_login_res",
     [](const CoreRequest& r) {
       state().cmClients.loginRes(connId(r), r.flag(1));
       return nothing();
     }},
    {"cm_remove_disconnected_connection",
     [](const CoreRequest& r) {
       state().cmClients.removeDisconnected(connId(r));
       return nothing();
     }},
    {"cm_send_chat",
     [](const CoreRequest& r) {
       state().cmClients.sendChat(connId(r), r.text(1));
       return nothing();
     }},
    {"cm_switch_permission",
     [](const CoreRequest& r) {
       state().cmClients.switchPermission(connId(r), r.text(1), r.flag(2));
       return nothing();
     }},
};

} // namespace
} // namespace core::ops
