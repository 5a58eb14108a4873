// The main operations on the core's start, its service and network, HTTP through the core, the
// program's name and version, installation and update.

#include "stores/core_domain_log.h"
#include "ops/core_op_support.h"

namespace core::ops {
namespace {

using json = nlohmann::ordered_json;

const tavrisol::HandlerRegistration kServiceHandlers[] = {
    {"main_init", [](const CoreRequest&) { return nothing(); }},
    {"main_check_connect_status", [](const CoreRequest&) { return nothing(); }},
    {"main_start_service",
     [](const CoreRequest&) {
       state().service.startService();
       return nothing();
     }},
    {"main_get_connect_status", [](const CoreRequest&) { return text(state().service.connectStatusJson()); }},
    {"main_get_error", [](const CoreRequest&) { return text(""); }},
    {"main_get_api_server", [](const CoreRequest&) { return text(state().service.apiServer()); }},
    {"main_test_if_valid_server",
     [](const CoreRequest& r) { return text(CoreService::testIfValidServer(r.text(0))); }},
    {"main_handle_relay_id", [](const CoreRequest& r) { return text(CoreService::handleRelayId(r.text(0))); }},
    {"main_is_using_public_server",
     [](const CoreRequest&) { return flag(state().options.option("custom-rendezvous-server").empty()); }},
    {"main_get_proxy_status", [](const CoreRequest&) { return flag(!state().options.socks()[0].empty()); }},
    {"main_http_request",
     [](const CoreRequest& r) {
       const CoreValue& body = r.arg(2);
       state().http.request(r.text(0), r.text(1), body.isNull() ? std::nullopt : std::optional<std::string>(body.text()),
                            r.text(3));
       return nothing();
     }},
    {"main_get_http_status", [](const CoreRequest& r) { return textOrNull(state().http.status(r.text(0))); }},
    {"main_get_app_name", [](const CoreRequest&) { return text(state().options.build().appName); }},
    {"main_get_app_name_sync", [](const CoreRequest&) { return text(state().options.build().appName); }},
    {"main_get_version", [](const CoreRequest&) { return text(state().options.build().version); }},
    {"main_get_build_date", [](const CoreRequest&) { return text(state().options.build().buildDate); }},
    {"main_get_new_version", [](const CoreRequest&) { return text(""); }},
    {"main_get_software_update_url",
     [](const CoreRequest&) {
       // No update server: the check finishes at once without an address.
       state().events.postTo("main", json{{"name", "check_software_update_finish"}, {"url", ""}});
       return nothing();
     }},
    {"main_uri_prefix_sync", [](const CoreRequest&) { return text(state().options.build().uriPrefix); }},
    {"main_is_installed", [](const CoreRequest&) { return flag(false); }},
    {"main_is_installed_lower_version", [](const CoreRequest&) { return flag(false); }},
    {"main_goto_install", [](const CoreRequest&) { return flag(false); }},
    {"main_update_me", [](const CoreRequest&) { return flag(false); }},
    {"main_create_shortcut",
     [](const CoreRequest&) {
       qCInfo(lcCoreDomain) << "desktop shortcut requested; the stand-in core makes none";
       return nothing();
     }},
    {"main_hide_dock", [](const CoreRequest&) { return flag(true); }},
    {"main_on_main_window_close", [](const CoreRequest&) { return nothing(); }},
};

} // namespace
} // namespace core::ops
