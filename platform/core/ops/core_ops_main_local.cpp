// The main operations on the local machine's capabilities: displays, the mouse pointer, codecs,
// textures, privacy mode, sound and wallpaper. The stand-in drives no hardware, so it reports what
// it can do honestly: nothing beyond the ordinary.

#include "ops/core_op_support.h"

namespace core::ops {
namespace {

constexpr const char* kRestoreTokenKey = "wayland-restore-token";

const tavrisol::HandlerRegistration kLocalHandlers[] = {
    {"main_audio_support_loopback", [](const CoreRequest&) { return flag(state().facts.get("audio_loopback") == true); }},
    tavrisol::DefaultAnswer{"main_check_hwcodec"},
    tavrisol::DefaultAnswer{"main_check_mouse_time"},
    // The stand-in sees no remote input of its own: the fact says when the last one came.
    {"main_get_mouse_time",
     [](const CoreRequest&) {
       const auto time = state().facts.get("mouse_time");
       return real(time.is_number() ? time.get<double>() : 0.0);
     }},
    // main_clip_cursor and main_set_cursor_position: core_ops_main_pointer.cpp.
    {"main_current_is_wayland", [](const CoreRequest&) { return flag(qEnvironmentVariable("XDG_SESSION_TYPE") == "wayland"); }},
    tavrisol::DefaultAnswer{"main_default_privacy_mode_impl"},
    {"main_supported_privacy_mode_impls",
     [](const CoreRequest&) { return text(embeddedJsonText(state().facts.get("privacy_mode_impls"))); }},
    tavrisol::DefaultAnswer{"main_get_displays"},
    {"main_get_main_display", [](const CoreRequest&) { return text(state().mainDisplay()); }},
    {"main_get_use_texture_render", [](const CoreRequest&) { return flag(state().useTextureRender()); }},
    tavrisol::DefaultAnswer{"main_has_file_clipboard"},
    tavrisol::DefaultAnswer{"main_has_gpu_texture_render"},
    tavrisol::DefaultAnswer{"main_has_hwcodec"},
    tavrisol::DefaultAnswer{"main_has_vram"},
    {"main_supported_hwdecodings",
     [](const CoreRequest&) { return text(embeddedJsonText(state().facts.get("hwdecodings"))); }},
    {"main_is_can_input_monitoring", [](const CoreRequest&) { return flag(true); }},
    {"main_is_can_screen_recording", [](const CoreRequest&) { return flag(true); }},
    {"main_is_process_trusted", [](const CoreRequest&) { return flag(true); }},
    tavrisol::DefaultAnswer{"main_support_remove_wallpaper"},
    tavrisol::DefaultAnswer{"main_test_wallpaper"},
    {"main_handle_wayland_screencast_restore_token",
     [](const CoreRequest& r) {
       if (r.text(0) != kRestoreTokenKey) return text("unknown key");
       const std::string action = r.text(1);
       if (action == "get") return text(state().options.secret(kRestoreTokenKey));
       if (action == "clear") {
         state().options.setSecret(kRestoreTokenKey, "");
         return text("");
       }
       return text("unknown action");
     }},
};

} // namespace
} // namespace core::ops
