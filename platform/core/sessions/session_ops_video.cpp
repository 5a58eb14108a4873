// Session operations of the wire: displays, frames and textures, image quality and view settings,
// cursor images, privacy mode, virtual displays, recording and screenshots.

#include "frames/frame_store.h"
#include "stores/core_json_text.h"
#include "sessions/session_core.h"
#include "sessions/session_input.h"
#include "frames/session_video.h"
#include "sessions/session_wire.h"
#include "stores/core_options.h"

#include <limits>

namespace tavrisol {
namespace {

using nlohmann::ordered_json;

// The null answer of session_switch_display, used both as its fallback and as its result.
const CoreValue kNothing;

// Accepts the text only if std::stoi consumes it to the end: "50" uses 2 of 2 characters and gives
// 50, while "50%" uses 2 of 3 and gives none. Empty text and numbers too large for an int make
// stoi throw, which ends in none as well, so callers never see an exception for a badly stored
// setting.
std::optional<int> number(const std::string& text) {
  try {
    size_t used = 0;
    int v = std::stoi(text, &used);
    if (used == text.size()) return v;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// A setting the peer keeps as text; the answer reads it back.
HandlerRegistration setter(const char* op, const char* key) {
  // A null argument is stored as empty text, which sessionSetting treats as unset, so sending null
  // brings back the user's default. The lambda keeps the bare `key` pointer, so pass a string
  // literal or other text that outlives the handler.
  return acting(op, [key](Session& s, const CoreRequest& r) {
    s.context().options.setOption(s.peerId(), key, r.arg(1).isNull() ? std::string() : r.text(1));
  });
}
HandlerRegistration numberSetter(const char* op, const char* key) {
  return acting(op, [key](Session& s, const CoreRequest& r) {
    // The store holds text, so the number goes in as decimal digits and number() parses it on the
    // way back.
    s.context().options.setOption(s.peerId(), key, std::to_string(r.integer(1)));
  });
}
// A text setting, none while neither the peer nor the user's defaults have one.
HandlerRegistration optionalGetter(const char* op, const char* key) {
  // The empty fallback works as a marker: sessionSetting returns "" here only if the peer's value
  // and the user's default are both empty, and that becomes null. An option stored as "" therefore
  // also reads as null.
  return {op, [key](const CoreRequest& r) {
            return withSession(r, 0, CoreValue(), [&](Session& s) {
              auto v = sessionSetting(s, key, "");
              return v.empty() ? CoreValue() : CoreValue(v);
            });
          }};
}
// A setting a new session has a start value for (the user defaults answer it while unset).
HandlerRegistration getter(const char* op, const char* key) {
  // Null here means that the session is gone. For a live session the value comes from the peer,
  // then the user's default, then the start value compiled into CoreOptions.
  return {op, [key](const CoreRequest& r) {
            return withSession(r, 0, CoreValue(), [&](Session& s) {
              return CoreValue(sessionSetting(s, key, core::CoreOptions::sessionStartDefault(key)));
            });
          }};
}

// Built during static initialisation, before any session exists, so the entries capture nothing
// but op names and setting keys and look the session up on each call. Argument 0 is the session id
// unless an entry says otherwise.
const HandlerRegistration kVideoHandlers[] = {
    // Frames and textures: sync calls, answered on the caller's thread.
    {"session_get_rgba_size",
     [](const CoreRequest& r) {
       // Frames a test put for a session the core does not hold come from the frame store.
       uint64_t display = unsignedArg(r, 1);
       // Computed before the session lookup because withSession takes its fallback by value. The
       // range check comes before the cast, so a large index cannot wrap round to another display:
       // -1 arrives as 18446744073709551615, exceeds 2147483647 and gives size 0.
       CoreValue stored(int64_t(display <= uint64_t(std::numeric_limits<int32_t>::max())
                                    ? FrameStore::instance().frameSize(r.uuidText(0), int32_t(display))
                                    : 0));
       // A live session's own size wins, even when it is 0; the stored size answers only for an
       // unknown session.
       return withSession(r, 0, stored, [&](Session& s) { return CoreValue(int64_t(s.video().rgbaSize(display))); });
     }},
    acting("session_next_rgba", [](Session& s, const CoreRequest& r) { s.video().nextRgba(unsignedArg(r, 1)); }),
    acting("session_register_pixelbuffer_texture",
           [](Session& s, const CoreRequest& r) {
             // The wire carries this pointer-sized value as a plain integer. The casts through
             // uint64_t to uintptr_t keep its bits on a 64-bit platform.
             s.video().registerTexture(TextureKind::pixelbuffer, unsignedArg(r, 1), uintptr_t(unsignedArg(r, 2)));
           }),
    acting("session_register_gpu_texture",
           [](Session& s, const CoreRequest& r) {
             s.video().registerTexture(TextureKind::gpu, unsignedArg(r, 1), uintptr_t(unsignedArg(r, 2)));
           }),
    acting("session_refresh", [](Session& s, const CoreRequest& r) { s.video().refresh(unsignedArg(r, 1)); }),
    acting("session_request_new_display_init_msgs",
           [](Session& s, const CoreRequest& r) { s.video().requestInitMessages(unsignedArg(r, 1)); }),
    // The first argument is the fixed "is desktop" flag; the session id is the second.
    {"session_switch_display",
     [](const CoreRequest& r) {
       return withSession(r, 1, kNothing, [&](Session& s) {
         // An argument that is not an i32 list gives an empty vector, which is still logged and
         // passed to showDisplays.
         auto displays = intListArg(r, 2);
         // Logged by hand because recorded() expects the session id at argument 0 and starts
         // naming at argument 1, while here the flag comes first.
         s.input().record("session_switch_display", {{"is_desktop", r.flag(0)}, {"value", displays}});
         s.video().showDisplays(displays);
         return kNothing;
       });
     }},
    acting("session_change_resolution",
           [](Session& s, const CoreRequest& r) {
             // Narrowed once, so that the log and the video side get the same int values.
             int display = int(r.integer(1)), width = int(r.integer(2)), height = int(r.integer(3));
             s.input().record("session_change_resolution",
                              {{"display", display}, {"width", width}, {"height", height}});
             s.video().changeResolution(display, width, height);
           }),
    recorded("session_set_size", {"display", "width", "height"}),
    recorded("session_on_waiting_for_image_dialog_show", {}),
    {"session_get_cursor_shape",
     [](const CoreRequest& r) {
       // Null covers both a missing session and an unknown cursor id; the caller cannot tell them
       // apart.
       return withSession(r, 0, CoreValue(),
                          [&](Session& s) { return cursorShapeValue(s.video().cursorShape(r.text(1))); });
     }},

    // Quality, codec and view settings, kept with the peer.
    {"session_alternative_codecs",
     [](const CoreRequest& r) {
       // The answer is JSON text in both cases, so a caller can parse it without checking for
       // null; "{}" names no codec at all.
       return withSession(r, 0, CoreValue(std::string("{}")), [](Session&) {
         return CoreValue(core::dumpJson(ordered_json{{"vp8", true}, {"av1", true}, {"h264", false}, {"h265", false}}));
       });
     }},
    acting("session_change_prefer_codec",
           [](Session& s, const CoreRequest&) {
             // The call brings no codec of its own: the preference is read from the settings at
             // this moment, so a new choice has to be stored before this op is called.
             s.input().record("session_change_prefer_codec", {{"codec", sessionSetting(s, "codec-preference", core::CoreOptions::sessionStartDefault("codec-preference"))}});
           }),
    getter("session_get_image_quality", "image_quality"),
    setter("session_set_image_quality", "image_quality"),
    getter("session_get_view_style", "view_style"),
    setter("session_set_view_style", "view_style"),
    getter("session_get_scroll_style", "scroll_style"),
    setter("session_set_scroll_style", "scroll_style"),
    optionalGetter("session_get_displays_as_individual_windows", "displays_as_individual_windows"),
    setter("session_set_displays_as_individual_windows", "displays_as_individual_windows"),
    optionalGetter("session_get_use_all_my_displays_for_the_remote_session",
                   "use_all_my_displays_for_the_remote_session"),
    setter("session_set_use_all_my_displays_for_the_remote_session", "use_all_my_displays_for_the_remote_session"),
    numberSetter("session_set_edge_scroll_edge_thickness", "edge-scroll-edge-thickness"),
    {"session_get_edge_scroll_edge_thickness",
     [](const CoreRequest& r) {
       return withSession(r, 0, CoreValue(), [](Session& s) {
         // With no fallback, an unset thickness is "", which number() refuses, so the answer is
         // null instead of an invented default.
         auto v = number(sessionSetting(s, "edge-scroll-edge-thickness", ""));
         return v ? CoreValue(int64_t(*v)) : CoreValue();
       });
     }},
    numberSetter("session_set_custom_image_quality", "custom_image_quality"),
    {"session_get_custom_image_quality",
     [](const CoreRequest& r) {
       return withSession(r, 0, CoreValue(), [](Session& s) {
         // Two defaults cover two cases: "50" stands in for an unset option, value_or(50) for
         // stored text that is no whole int. So "80" answers [80], and "80%" answers [50].
         auto v = number(sessionSetting(s, "custom_image_quality", "50"));
         return CoreValue(Int32List{{v.value_or(50)}});
       });
     }},
    // The custom-quality dialog reads it back as the peer option "custom-fps".
    numberSetter("session_set_custom_fps", "custom-fps"),

    // Privacy mode and virtual displays.
    acting("session_toggle_privacy_mode",
           [](Session& s, const CoreRequest& r) { s.video().togglePrivacyMode(r.text(1), r.flag(2)); }),
    acting("session_toggle_virtual_display",
           [](Session& s, const CoreRequest& r) { s.video().toggleVirtualDisplay(int(r.integer(1)), r.flag(2)); }),

    // Recording and screenshots.
    {"session_get_is_recording",
     [](const CoreRequest& r) {
       // A closed session answers false, not null, so the caller gets a bool either way.
       return withSession(r, 0, CoreValue(false), [](Session& s) { return CoreValue(s.video().isRecording()); });
     }},
    acting("session_record_screen", [](Session& s, const CoreRequest& r) { s.video().recordScreen(r.flag(1)); }),
    acting("session_take_screenshot",
           [](Session& s, const CoreRequest& r) { s.video().takeScreenshot(unsignedArg(r, 1)); }),
    {"session_handle_screenshot",
     [](const CoreRequest& r) {
       // Here the fallback is a message, because the op answers with text.
       return withSession(r, 0, CoreValue(std::string("No such session")),
                          [&](Session& s) { return CoreValue(s.video().handleScreenshot(r.text(1))); });
     }},
};

} // namespace
} // namespace tavrisol
