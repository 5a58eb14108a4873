// The general operations: the global event stream, translation, versions, the build's switches,
// the UI-local store, installation and a few questions about sessions and peers.

#include "ops/core_op_support.h"
#include "stores/core_json_text.h"
#include "stores/core_domain_log.h"
#include "general/core_translation.h"
#include "general/core_versions.h"
#include "wire/core_worker.h"


namespace core::ops {
namespace {

using json = nlohmann::ordered_json;

// Local-store keys of preferences that the app reads through operations of their own.
constexpr const char* kKbLayoutKey = "kb-layout-type";
// Flag 0 of the voice input operations picks between these two keys: false takes this one, true
// takes the next.
constexpr const char* kVoiceInputKey = "voice-call-input";
constexpr const char* kCmVoiceInputKey = "cm-voice-call-input";

// Each row ties an operation name to a handler that turns the request's arguments into an answer.
// A handler that returns std::nullopt gives no answer at once; whatever follows travels through
// the request's port, which the handler must hand on before it returns.
const tavrisol::HandlerRegistration kGeneralHandlers[] = {
    {"start_global_event_stream",
     [](const CoreRequest& r) -> Answer {
       // Opens the stream on the caller's port under the name in argument 0. Other handlers
       // address a stream by such a name, as query_onlines does with "main".
       state().events.open(r.text(0), r.port);
       return std::nullopt; // the stream stays open for the window's life
     }},
    {"translate", [](const CoreRequest& r) { return text(translate(r.text(0), r.text(1))); }},
    {"version_to_number", [](const CoreRequest& r) { return integer(versionToNumber(r.text(0))); }},
    {"get_double_click_time", [](const CoreRequest&) { return integer(500); }},
    {"get_local_kb_layout_type", [](const CoreRequest&) { return text(state().options.localOption(kKbLayoutKey)); }},
    {"set_local_kb_layout_type",
     [](const CoreRequest& r) {
       const std::string type = r.text(0);
       // The comparison is exact, so "iso" or an empty text leaves the stored layout as it was.
       // The caller gets the same empty answer either way and has to read the option back to see
       // which value holds.
       if (type == "ISO" || type == "Not ISO") state().options.setLocalOption(kKbLayoutKey, type);
       return nothing();
     }},
    {"get_local_ui_option", [](const CoreRequest& r) { return text(state().options.uiLocalOption(r.text(0))); }},
    {"set_local_ui_option",
     [](const CoreRequest& r) {
       state().options.setUiLocalOption(r.text(0), r.text(1));
       return nothing();
     }},
    {"get_next_texture_key", [](const CoreRequest&) { return integer(state().service.nextTextureKey()); }},
    {"get_voice_call_input_device",
     [](const CoreRequest& r) { return text(state().options.localOption(r.flag(0) ? kCmVoiceInputKey : kVoiceInputKey)); }},
    {"set_voice_call_input_device",
     [](const CoreRequest& r) {
       // The key must be chosen exactly as in get_voice_call_input_device; otherwise a device
       // would be saved under one key and looked up under the other.
       state().options.setLocalOption(r.flag(0) ? kCmVoiceInputKey : kVoiceInputKey, r.text(1));
       return nothing();
     }},
    tavrisol::DefaultAnswer{"host_stop_system_key_propagate"},
    {"install_install_me",
     [](const CoreRequest& r) -> Answer {
       // Copying the program and registering the service take up to a minute: on a thread of their
       // own, not in front of every window's calls.
       tavrisol::CoreWorker::longJobs().enqueue([port = r.port, options = r.text(0), folder = r.text(1)] {
         // The job runs after the handler has returned, so it works on its own copies of the port
         // and the two texts and never touches the request. An exception can no longer reach the
         // caller through the handler either, which is why it is caught here and sent to the port.
         try {
           state().installer.installMe(options, folder);
         } catch (const std::exception& e) {
           qCInfo(lcCoreDomain) << "installation failed:" << e.what();
           // The return after this keeps a failed installation from also setting the printer flag
           // and posting a success.
           tavrisol::postError(port, "EXECUTE_ASYNC", e.what());
           return;
         }
         // The printer driver's state follows the " printer" option, as the "install-printer" command sets it.
         const QStringList words = QString::fromStdString(options).split(u' ', Qt::SkipEmptyParts);
         const json supported = state().facts.get("printer_driver_supported");
         // Whole words are compared: "desktop printer" matches, "noprinter" does not, and doubled
         // spaces do no harm because empty parts are skipped. The type test has to come before
         // get<bool>(), which throws on a value that is not a boolean, and this code stands
         // outside the try block.
         if (words.contains(QStringLiteral("printer")) && supported.is_boolean() && supported.get<bool>())
           state().service.setPrinterDriverInstalled(true);
         // Success is an empty item. It is posted after the printer flag is set, so a caller that
         // waits for it and then asks "is-printer-installed" sees the new state.
         tavrisol::postItem(port, tavrisol::CoreValue());
       });
       // No answer yet: the job posts the error or the empty item when it ends.
       return std::nullopt;
     }},
    {"install_install_options",
     [](const CoreRequest&) {
       // The values are the texts "1" and "0", not booleans: both shortcuts start switched on and
       // the printer switched off.
       return text(core::dumpJson(json{{"STARTMENUSHORTCUTS", "1"}, {"DESKTOPSHORTCUTS", "1"}, {"PRINTER", "0"}}));
     }},
    {"install_install_path", [](const CoreRequest&) { return text(state().installer.installPath().toStdString()); }},
    {"install_run_without_install",
     [](const CoreRequest&) {
       state().installer.runWithoutInstall();
       return nothing();
     }},
    {"install_show_run_without_install",
     [](const CoreRequest&) { return flag(state().options.build().showRunWithoutInstall); }},
    {"is_custom_client", [](const CoreRequest&) { return flag(state().options.build().customClient); }},
    {"is_disable_ab", [](const CoreRequest&) { return flag(state().options.build().disableAb); }},
    {"is_disable_account", [](const CoreRequest&) { return flag(state().options.build().disableAccount); }},
    {"is_disable_group_panel", [](const CoreRequest&) { return flag(state().options.build().disableGroupPanel); }},
    {"is_disable_installation",
     [](const CoreRequest&) { return flag(state().options.build().disableInstallation); }},
    {"is_disable_settings", [](const CoreRequest&) { return flag(state().options.build().disableSettings); }},
    {"is_incoming_only", [](const CoreRequest&) { return flag(state().options.build().incomingOnly); }},
    {"is_outgoing_only", [](const CoreRequest&) { return flag(state().options.build().outgoingOnly); }},
    tavrisol::DefaultAnswer{"is_preset_password"}, // this build presets no password
    {"is_support_multi_ui_session",
     [](const CoreRequest& r) { return flag(versionToNumber(r.text(0)) >= versionToNumber("1.2.4")); }},
    {"option_synced", [](const CoreRequest&) { return flag(true); }},
    {"peer_get_sessions_count",
     [](const CoreRequest& r) {
       // The second argument arrives as a wide integer and is narrowed to the int the hook takes;
       // the count is widened again for the answer.
       return integer(static_cast<int64_t>(state().hooks().sessionsCount(r.text(0), static_cast<int>(r.integer(1)))));
     }},
    {"query_onlines",
     [](const CoreRequest& r) {
       // The hook is passed as the test that sorts the asked IDs into two lists, online first.
       // Swapping the two names in the binding would compile and report every peer the wrong way
       // round.
       const auto [onlines, offlines] = CorePeers::onlineStates(textsOf(r.arg(0)), state().hooks().isPeerOnline);
       // The lists travel only in this event; the operation's own answer is empty, so a caller has
       // to listen on the "main" stream for the result.
       state().events.postTo("main", json{{"name", "callback_query_onlines"}, {"onlines", onlines}, {"offlines", offlines}});
       return nothing();
     }},
    {"send_url_scheme",
     [](const CoreRequest&) {
       // Links reach the main process through its own deep-link hand-over; this core has no
       // channel to another process.
       qCDebug(lcCoreDomain) << "url scheme handed over";
       return nothing();
     }},
    {"set_cur_session_id",
     [](const CoreRequest& r) {
       state().setCurrentSessionId(r.uuidText(0));
       return nothing();
     }},
    {"will_session_close_close_session",
     [](const CoreRequest& r) { return flag(state().hooks().willCloseSession(r.uuidText(0))); }},
};

} // namespace
} // namespace core::ops
