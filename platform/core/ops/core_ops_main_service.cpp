// The main operations on the core's start, its service and network, HTTP through the core, the
// program's name and version, installation and update.

#include "stores/core_domain_log.h"
#include "ops/core_op_support.h"

namespace core::ops {
namespace {

using json = nlohmann::ordered_json;

const tavrisol::HandlerRegistration kServiceHandlers[] = {
    // An installed program's service runs in a process of its own, up before any window: the
    // stand-in's starts with the first window of an installation (stopped still when
    // "stop-service" is on). Otherwise it starts only when the main window asks.
    {"main_init",
     [](const CoreRequest&) {
       if (state().isInstalled()) state().service.startService();
       return nothing();
     }},
    tavrisol::DefaultAnswer{"main_check_connect_status"},
    {"main_start_service",
     [](const CoreRequest&) {
       state().service.startService();
       return nothing();
     }},
    {"main_get_connect_status",
     [](const CoreRequest&) {
       const json watching = state().facts.get("video_conn_count");
       if (watching.is_number_integer()) state().service.setVideoConnCount(watching.get<int>());
       return text(state().service.connectStatusJson());
     }},
    tavrisol::DefaultAnswer{"main_get_error"},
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
    {"main_get_new_version",
     [](const CoreRequest&) {
       const json version = state().facts.get("new-version");
       return text(version.is_string() ? version.get<std::string>() : std::string());
     }},
    {"main_get_software_update_url",
     [](const CoreRequest&) {
       // No update server to ask: the check finishes at once with the build's update URL, if any.
       state().events.postTo("main", json{{"name", "check_software_update_finish"}, {"url", state().options.build().updateUrl}});
       return nothing();
     }},
    {"main_uri_prefix_sync", [](const CoreRequest&) { return text(state().options.build().uriPrefix); }},
    // "lower" is installed too, as an older copy.
    {"main_is_installed", [](const CoreRequest&) { return flag(state().isInstalled()); }},
    {"main_is_installed_lower_version", [](const CoreRequest&) { return flag(state().facts.get("installed") == "lower"); }},
    tavrisol::DefaultAnswer{"main_goto_install"},
    tavrisol::DefaultAnswer{"main_update_me"},
    {"main_create_shortcut",
     [](const CoreRequest&) {
       qCInfo(lcCoreDomain) << "desktop shortcut requested; the stand-in core makes none";
       return nothing();
     }},
    {"main_hide_dock", [](const CoreRequest&) { return flag(true); }},
    tavrisol::DefaultAnswer{"main_on_main_window_close"},
};

} // namespace
} // namespace core::ops
