// Session operations of the wire: input and remote control. Everything that reaches the peer is
// kept in the session's input log, in order; secrets are kept only as their length.

#include "sessions/session_core.h"
#include "sessions/session_input.h"
#include "sessions/session_shortcuts.h"
#include "sessions/session_wire.h"

namespace tavrisol {
namespace {

// The recorded entries give just a name and argument names, while the acting ones have code of
// their own. An operation that carries a secret needs an acting entry, so that it can log the
// length in place of the text.
const HandlerRegistration kInputHandlers[] = {
    recorded("session_send_mouse", {"msg"}),
    recorded("session_send_pointer", {"msg"}),
    recorded("session_input_key", {"name", "down", "press", "alt", "ctrl", "shift", "command"}),
    // A key that makes one of the user's shortcuts goes back to the app as "shortcut_triggered"
    // instead of to the peer, and so do its repeats and its key-up.
    acting("session_handle_toolkit_key_event",
           [](Session& s, const CoreRequest& r) {
             // Handed to onKey for the name of the shortcut's action, and read only when the
             // verdict is fired.
             std::string action;
             // The shortcuts are fetched again for each key event, so none are held here between
             // events. The verdict rests on the key code and the down flag; the character and the
             // lock modes are not passed to it.
             const auto verdict =
                 s.input().shortcutKeys().onKey(coreKeyboardShortcuts(), uint32_t(r.integer(2)), r.flag(4), action);
             if (verdict == SessionShortcutKeys::Verdict::fired)
               s.sendEvent({{"name", "shortcut_triggered"}, {"action", action}});
             // A fired shortcut also returns here, after its event was sent. A verdict that is
             // neither fired nor send ends without an event or a log entry, which is how repeats
             // and the key-up of a shortcut are kept from the peer.
             if (verdict != SessionShortcutKeys::Verdict::send) return;
             s.input().record("session_handle_toolkit_key_event", {{"character", r.arg(1).toJson()},
                                                                   {"usb_hid", r.arg(2).toJson()},
                                                                   {"lock_modes", r.arg(3).toJson()},
                                                                   {"down_or_up", r.arg(4).toJson()}});
           }),
    recorded("session_handle_toolkit_raw_key_event",
             {"name", "platform_code", "position_code", "lock_modes", "down_or_up"}),
    recorded("session_input_string", {"value"}),
    recorded("session_enter_or_leave", {"enter"}),
    recorded("session_ctrl_alt_del", {}),
    recorded("session_lock_screen", {}),
    recorded("session_elevate_direct", {}),
    recorded("session_send_selected_session_id", {"sid"}),
    recorded("session_switch_sides", {}),
    acting("session_input_os_password",
           [](Session& s, const CoreRequest& r) {
             // The length is the size of the text in bytes, so a character outside ASCII counts as
             // more than one in UTF-8.
             s.input().record("session_input_os_password", {{"length", r.text(1).size()}});
           }),
    acting("session_elevate_with_logon",
           [](Session& s, const CoreRequest& r) {
             // The user name is logged as it is; of the password just the length is kept, under a
             // key that says so.
             s.input().record("session_elevate_with_logon",
                              {{"username", r.text(1)}, {"password_length", r.text(2).size()}});
           }),
    acting("session_restart_remote_device",
           [](Session& s, const CoreRequest&) {
             // Logged first, so the request stands in the log ahead of anything peerRestarts
             // brings about.
             s.input().record("session_restart_remote_device");
             s.peerRestarts();
           }),
    {"session_get_keyboard_mode",
     [](const CoreRequest& r) {
       return withSession(r, 0, CoreValue(), [](Session& s) { return textOrNull(s.input().keyboardMode()); });
     }},
    acting("session_set_keyboard_mode",
           [](Session& s, const CoreRequest& r) {
             // The log entry is made before the mode is checked. An unsupported mode therefore
             // shows in the log while the stored setting stays as it was.
             s.input().record("session_set_keyboard_mode", {{"value", r.text(1)}});
             s.input().setKeyboardMode(r.text(1));
           }),
    {"session_is_keyboard_mode_supported",
     [](const CoreRequest& r) {
       // The answer is false both for a session that is not found and for one that has no peer
       // yet.
       return withSession(r, 0, CoreValue(false),
                          [&](Session& s) { return CoreValue(s.input().isKeyboardModeSupported(r.text(1))); });
     }},
    {"session_get_reverse_mouse_wheel_sync",
     [](const CoreRequest& r) {
       // Setting the wheel direction or the trackpad speed below makes no log entry, unlike
       // setting the keyboard mode.
       return withSession(r, 0, CoreValue(), [](Session& s) { return textOrNull(s.input().reverseMouseWheel()); });
     }},
    acting("session_set_reverse_mouse_wheel",
           [](Session& s, const CoreRequest& r) { s.input().setReverseMouseWheel(r.text(1)); }),
    {"session_get_trackpad_speed",
     [](const CoreRequest& r) {
       return withSession(r, 0, CoreValue(), [](Session& s) {
         auto v = s.input().trackpadSpeed();
         // Stored text that is not a whole number, such as "120%", gives the same empty value as a
         // speed that was never set.
         return v ? CoreValue(int64_t(*v)) : CoreValue();
       });
     }},
    acting("session_set_trackpad_speed",
           [](Session& s, const CoreRequest& r) { s.input().setTrackpadSpeed(int(r.integer(1))); }),
};

} // namespace
} // namespace tavrisol
