/*
 * Holds the bindable actions as one constant array of rows and hands it out in two forms, the full
 * rows for display and the bare ids for checks against stored bindings. The id list is derived
 * from the rows at compile time, so a row added, removed or moved changes both forms together and
 * no second list needs care. Both accessors return views of static data, so a call allocates
 * nothing and its result stays valid for the whole run.
 */
#include "models/shortcut_action_table.h"

#include <array>

namespace {

// Order here is display order, so rows of one group, and within it of one subgroup, have to stay
// adjacent; a null subgroup puts the action directly under its group. The ids are matched as plain
// strings by the handlers' registration and by the platform filter, so renaming one also orphans
// bindings already stored under the old id. The two privacy mode rows use as labels the same tip
// keys that privacyMode1 and privacyMode2 look up.
constexpr ShortcutTableRow kShortcutTableRows[] = {
    {"Monitor", nullptr, "switch_display_next", "Switch to next display"},
    {"Monitor", nullptr, "switch_display_prev", "Switch to previous display"},
    {"Monitor", nullptr, "switch_display_all", "All monitors"},
    {"Control Actions", nullptr, "send_clipboard_keystrokes", "Send clipboard keystrokes"},
    {"Control Actions", nullptr, "reset_canvas", "Reset canvas"},
    {"Control Actions", nullptr, "send_ctrl_alt_del", "Insert Ctrl + Alt + Del"},
    {"Control Actions", nullptr, "restart_remote", "Restart remote device"},
    {"Control Actions", nullptr, "insert_lock", "Insert Lock"},
    {"Control Actions", nullptr, "toggle_block_input", "Block user input"},
    {"Control Actions", nullptr, "switch_sides", "Switch Sides"},
    {"Control Actions", nullptr, "refresh", "Refresh"},
    {"Control Actions", nullptr, "toggle_recording", "Toggle session recording"},
    {"Control Actions", nullptr, "screenshot", "Take screenshot"},
    {"Display", "View Mode", "view_mode_original", "Scale original"},
    {"Display", "View Mode", "view_mode_adaptive", "Scale adaptive"},
    {"Display", "View Mode", "view_mode_custom", "Scale custom"},
    {"Display", "Image Quality", "image_quality_best", "Good image quality"},
    {"Display", "Image Quality", "image_quality_balanced", "Balanced"},
    {"Display", "Image Quality", "image_quality_low", "Optimize reaction time"},
    {"Display", "Codec", "codec_auto", "Auto"},
    {"Display", "Codec", "codec_vp8", "VP8"},
    {"Display", "Codec", "codec_vp9", "VP9"},
    {"Display", "Codec", "codec_av1", "AV1"},
    {"Display", "Codec", "codec_h264", "H264"},
    {"Display", "Codec", "codec_h265", "H265"},
    {"Display", "Virtual display", "plug_out_all_virtual_displays", "Plug out all"},
    {"Display", nullptr, "toggle_show_remote_cursor", "Show remote cursor"},
    {"Display", nullptr, "toggle_follow_remote_cursor", "Follow remote cursor"},
    {"Display", nullptr, "toggle_follow_remote_window", "Follow remote window focus"},
    {"Display", nullptr, "toggle_zoom_cursor", "Zoom cursor"},
    {"Display", nullptr, "toggle_quality_monitor", "Show quality monitor"},
    {"Display", nullptr, "toggle_mute", "Mute"},
    {"Display", nullptr, "toggle_enable_file_copy_paste", "Enable file copy and paste"},
    {"Display", nullptr, "toggle_disable_clipboard", "Disable clipboard"},
    {"Display", nullptr, "toggle_lock_after_session_end", "Lock after session end"},
    {"Display", nullptr, "toggle_true_color", "True color (4:4:4)"},
    {"Display", "Privacy mode", "privacy_mode_1", "privacy_mode_impl_mag_tip"},
    {"Display", "Privacy mode", "privacy_mode_2", "privacy_mode_impl_virtual_display_tip"},
    {"Keyboard", "Keyboard mode", "keyboard_mode_legacy", "Legacy mode"},
    {"Keyboard", "Keyboard mode", "keyboard_mode_map", "Map mode"},
    {"Keyboard", "Keyboard mode", "keyboard_mode_translate", "Translate mode"},
    {"Keyboard", nullptr, "toggle_view_only", "View Mode"},
    {"Keyboard", nullptr, "toggle_show_my_cursor", "Show my cursor"},
    {"Keyboard", nullptr, "toggle_swap_ctrl_cmd", "Swap control-command key"},
    {"Keyboard", nullptr, "toggle_relative_mouse_mode", "Relative mouse mode"},
    {"Keyboard", nullptr, "toggle_reverse_mouse_wheel", "Reverse mouse wheel"},
    {"Keyboard", nullptr, "toggle_swap_left_right_mouse", "swap-left-right-mouse"},
    {"Chat", nullptr, "toggle_chat", "Text chat"},
    {"Chat", nullptr, "toggle_voice_call", "Voice call"},
    {"Other", nullptr, "pin_toolbar", "Pin Toolbar"},
    {"Other", nullptr, "toggle_fullscreen", "Toggle fullscreen"},
    {"Other", nullptr, "toggle_toolbar", "Toggle toolbar"},
    {"Other", nullptr, "close_tab", "Close tab"},
    {"Other", nullptr, "switch_tab_next", "Switch to next tab"},
    {"Other", nullptr, "switch_tab_prev", "Switch to previous tab"},
};

// Runs during compilation, which is why the row array has to be constexpr too. The pointers are
// copied, not the text, and ids[i] belongs to row i: ids[0] is "switch_display_next".
constexpr auto kShortcutTableIds = [] {
  std::array<const char*, std::size(kShortcutTableRows)> ids{};
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = kShortcutTableRows[i].id;
  return ids;
}();

} // namespace

// The span carries the array's length, so callers need no end marker.
std::span<const ShortcutTableRow> shortcutTableRows() { return kShortcutTableRows; }

// Elements are null-terminated literals in static storage, so a single pointer may be kept as well
// as the span.
std::span<const char* const> keyboardShortcutActionIds() { return kShortcutTableIds; }
