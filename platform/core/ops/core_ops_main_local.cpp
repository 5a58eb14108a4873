// The main operations on the local machine's capabilities: displays, the mouse pointer, codecs,
// textures, privacy mode, sound and wallpaper. The stand-in drives no hardware, so it reports what
// it can do honestly: nothing beyond the ordinary.

#include "ops/core_op_support.h"

namespace core::ops {
namespace {

constexpr const char* kRestoreTokenKey = "wayland-restore-token";

const tavrisol::HandlerRegistration kLocalHandlers[] = {
    {"main_audio_support_loopback", [](const CoreRequest&) { return flag(false); }},
    {"main_check_hwcodec", [](const CoreRequest&) { return nothing(); }},
    {"main_check_mouse_time", [](const CoreRequest&) { return nothing(); }},
    // No input of the local user is observed, so none is recent.
    {"main_get_mouse_time", [](const CoreRequest&) { return real(0.0); }},
    {"main_clip_cursor", [](const CoreRequest&) { return flag(false); }},
    {"main_set_cursor_position", [](const CoreRequest&) { return flag(false); }},
    {"main_current_is_wayland", [](const CoreRequest&) { return flag(qEnvironmentVariable("XDG_SESSION_TYPE") == "wayland"); }},
    {"main_default_privacy_mode_impl", [](const CoreRequest&) { return text(""); }},
    {"main_supported_privacy_mode_impls", [](const CoreRequest&) { return text("[]"); }},
    {"main_get_displays", [](const CoreRequest&) { return text(""); }},
    {"main_get_main_display", [](const CoreRequest&) { return text(""); }},
    {"main_get_use_texture_render", [](const CoreRequest&) { return flag(state().useTextureRender()); }},
    {"main_has_file_clipboard", [](const CoreRequest&) { return flag(false); }},
    {"main_has_gpu_texture_render", [](const CoreRequest&) { return flag(false); }},
    {"main_has_hwcodec", [](const CoreRequest&) { return flag(false); }},
    {"main_has_vram", [](const CoreRequest&) { return flag(false); }},
    {"main_supported_hwdecodings", [](const CoreRequest&) { return text(R"({"h264":false,"h265":false})"); }},
    {"main_is_can_input_monitoring", [](const CoreRequest&) { return flag(true); }},
    {"main_is_can_screen_recording", [](const CoreRequest&) { return flag(true); }},
    {"main_is_process_trusted", [](const CoreRequest&) { return flag(true); }},
    {"main_support_remove_wallpaper", [](const CoreRequest&) { return flag(false); }},
    {"main_test_wallpaper", [](const CoreRequest&) { return nothing(); }},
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
