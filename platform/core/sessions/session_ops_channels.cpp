// Session operations of the wire: terminals, port forwards and the remote-desktop tunnel, chat,
// voice calls, the audit note and print jobs.

#include "sessions/session_channels.h"
#include "sessions/session_core.h"
#include "sessions/session_input.h"
#include "sessions/session_wire.h"

namespace tavrisol {
namespace {

// Argument 0 names the session, so an operation's own arguments count from 1. The acting entries
// have callbacks that return nothing; the entries in braces at the end return a value to the
// caller.
const HandlerRegistration kChannelHandlers[] = {
    acting("session_open_terminal",
           [](Session& s, const CoreRequest& r) {
             // Arguments 2 and 3 become unsigned 32-bit values; the resize operation passes its
             // arguments in the same places, so the two must stay in step.
             s.channels().openTerminal(int(r.integer(1)), uint32_t(r.integer(2)), uint32_t(r.integer(3)));
           }),
    acting("session_send_terminal_input",
           [](Session& s, const CoreRequest& r) { s.channels().sendTerminalInput(int(r.integer(1)), r.text(2)); }),
    acting("session_resize_terminal",
           [](Session& s, const CoreRequest& r) {
             s.channels().resizeTerminal(int(r.integer(1)), uint32_t(r.integer(2)), uint32_t(r.integer(3)));
           }),
    acting("session_close_terminal",
           [](Session& s, const CoreRequest& r) { s.channels().closeTerminal(int(r.integer(1))); }),
    acting("session_add_port_forward",
           [](Session& s, const CoreRequest& r) {
             // The removal below passes argument 1 alone, so that number is what identifies a
             // forward once it is added.
             s.channels().addPortForward(int(r.integer(1)), r.text(2), int(r.integer(3)));
           }),
    acting("session_remove_port_forward",
           [](Session& s, const CoreRequest& r) { s.channels().removePortForward(int(r.integer(1))); }),
    acting("session_new_rdp", [](Session& s, const CoreRequest&) { s.input().record("session_new_rdp"); }),
    acting("session_send_chat", [](Session& s, const CoreRequest& r) { s.channels().sendChat(r.text(1)); }),
    acting("session_request_voice_call", [](Session& s, const CoreRequest&) { s.channels().requestVoiceCall(); }),
    acting("session_close_voice_call", [](Session& s, const CoreRequest&) { s.channels().closeVoiceCall(); }),
    acting("session_send_note", [](Session& s, const CoreRequest& r) { s.channels().sendNote(r.text(1)); }),
    acting("session_set_audit_guid", [](Session& s, const CoreRequest& r) { s.channels().setAuditGuid(r.text(1)); }),
    acting("session_printer_response",
           [](Session& s, const CoreRequest& r) {
             // Arguments 2 and 3 are both text, so the compiler would not notice if they were
             // swapped.
             s.channels().printerResponse(int(r.integer(1)), r.text(2), r.text(3));
           }),
    {"session_get_audit_guid",
     [](const CoreRequest& r) {
       // The empty text is the fallback for a session that is not found, of the same kind as the
       // callback's own answer.
       return withSession(r, 0, CoreValue(std::string()),
                          [](Session& s) { return CoreValue(s.channels().auditGuid()); });
     }},
    {"session_get_audit_server_sync",
     [](const CoreRequest& r) {
       // The callback reads argument 1 through a reference to r, so it has to run before this
       // handler returns. The audit getters beside it take no argument and capture nothing.
       return withSession(r, 0, CoreValue(std::string()),
                          [&](Session& s) { return CoreValue(s.channels().auditServer(r.text(1))); });
     }},
    {"session_get_last_audit_note",
     [](const CoreRequest& r) {
       // An empty answer can mean that there is no such session or that its last note is empty;
       // the caller cannot tell which.
       return withSession(r, 0, CoreValue(std::string()),
                          [](Session& s) { return CoreValue(s.channels().lastAuditNote()); });
     }},
};

} // namespace
} // namespace tavrisol
