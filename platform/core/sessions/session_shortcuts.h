#pragma once
// The user's keyboard shortcuts as the core recognises them in a session's keys: the bindings of
// the local option "keyboard-shortcuts", read when the core starts and again when the app asks it
// to (main_reload_keyboard_shortcuts), and per session the modifiers held and the keys that fired.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrisol {

class KeyboardShortcuts {
public:
  // Takes the stored text; anything unreadable, off or passed through matches nothing.
  void reload(const std::string& optionText);
  // The action bound to the key (USB HID usage, page dropped) with exactly these modifiers.
  std::optional<std::string> match(uint32_t usbHid, bool ctrl, bool alt, bool shift) const;

private:
  struct Binding {
    std::string action;
    std::string key;
    std::vector<std::string> mods; // canonical order: primary, ctrl, alt, shift
  };
  mutable std::mutex mutex_;
  std::vector<Binding> bindings_; // empty while off or passed through
};

// The core's one set of shortcuts.
KeyboardShortcuts& coreKeyboardShortcuts();

// One session's keys on their way to the peer.
class SessionShortcutKeys {
public:
  enum class Verdict { send, swallow, fired };
  // What becomes of a key event: sent to the peer, swallowed (the rest of a key that fired), or
  // fired (`action` set; the key goes no further).
  Verdict onKey(const KeyboardShortcuts& shortcuts, uint32_t usbHid, bool down, std::string& action);

private:
  std::mutex mutex_;
  std::set<uint32_t> held_;
  std::set<uint32_t> fired_;
};

} // namespace tavrisol
