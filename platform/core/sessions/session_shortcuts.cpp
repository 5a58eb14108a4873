/*
 * Turns the stored shortcut option into bindings and decides for each key event whether the peer
 * gets it. reload() normalises the bindings, match() compares a key and its modifiers with them,
 * and onKey() adds per-session memory of held and fired keys. The bindings are shared by the
 * sessions and have their own lock, which onKey() takes while holding the session's lock; keep
 * that order.
 */
#include "sessions/session_shortcuts.h"

#include "ops/core_state.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace tavrisol {
namespace {

using json = nlohmann::ordered_json;

// Serves as both the list of accepted modifier names and their canonical order.
constexpr std::array<const char*, 4> kModOrder{"primary", "ctrl", "alt", "shift"};

// Binding key names of keyboard-page usages.
std::optional<std::string> keyName(uint32_t u) {
  // Letters run from usage 4 ("a") to 29 ("z"). Digits start at 30 with "digit1", so 38 is
  // "digit9", and zero follows at 39 with a case of its own.
  if (u >= 4 && u <= 29) return std::string(1, char('a' + (u - 4)));
  if (u >= 30 && u <= 38) return "digit" + std::to_string(u - 29);
  if (u >= 58 && u <= 69) return "f" + std::to_string(u - 57);
  switch (u) {
  case 39: return "digit0";
  case 40:
  case 88: return "enter";
  case 42: return "backspace";
  case 43: return "tab";
  case 44: return "space";
  case 73: return "insert";
  case 74: return "home";
  case 75: return "page_up";
  case 76: return "delete";
  case 77: return "end";
  case 78: return "page_down";
  case 79: return "arrow_right";
  case 80: return "arrow_left";
  case 81: return "arrow_down";
  case 82: return "arrow_up";
  default: return std::nullopt;
  }
}

bool isModifier(uint32_t u) { return u >= 0xE0 && u <= 0xE7; }

const core::StateInstaller kLoadAtStart([](core::CoreState& state) {
  coreKeyboardShortcuts().reload(state.options.localOption("keyboard-shortcuts"));
});

} // namespace

void KeyboardShortcuts::reload(const std::string& optionText) {
  std::vector<Binding> bindings;
  // With exceptions off, unreadable text gives a discarded value that is no object, so isTrue
  // fails and the bindings end up empty.
  const json doc = json::parse(optionText, nullptr, false);
  const auto isTrue = [&](const char* key) {
    return doc.is_object() && doc.contains(key) && doc[key].is_boolean() && doc[key].get<bool>();
  };
  if (isTrue("enabled") && !isTrue("pass_through") && doc.contains("bindings") && doc["bindings"].is_array()) {
    for (const json& b : doc["bindings"]) {
      if (!b.is_object() || !b.contains("action") || !b["action"].is_string() || !b.contains("key") ||
          !b["key"].is_string() || !b.contains("mods") || !b["mods"].is_array())
        continue;
      std::set<std::string> mods;
      bool valid = true;
      for (const json& m : b["mods"]) {
        valid = valid && m.is_string() &&
                std::find(kModOrder.begin(), kModOrder.end(), m.get<std::string>()) != kModOrder.end();
        if (valid) mods.insert(m.get<std::string>());
      }
      // One unknown modifier drops the whole binding, and so does an empty list: a bare key must
      // never be taken from the peer.
      if (!valid || mods.empty()) continue;
      Binding binding{b["action"].get<std::string>(), b["key"].get<std::string>(), {}};
      // Rebuilt in canonical order without duplicates, so match() can compare lists directly:
      // ["shift", "primary"] becomes ["primary", "shift"].
      for (const char* m : kModOrder)
        if (mods.count(m)) binding.mods.push_back(m);
      bindings.push_back(std::move(binding));
    }
  }
  // Parsing is done by now, so the lock covers just the swap and key events hardly wait.
  std::lock_guard lock(mutex_);
  bindings_ = std::move(bindings);
}

std::optional<std::string> KeyboardShortcuts::match(uint32_t usbHid, bool ctrl, bool alt, bool shift) const {
  // The low 16 bits are the usage: 0x00070004 gives 4, which is "a".
  const auto name = keyName(usbHid & 0xFFFF);
  if (!name) return std::nullopt;
  std::vector<std::string> pressed;
  // Pushed in the order of kModOrder, with Ctrl counted as "primary"; the comparison below relies
  // on that order.
  if (ctrl) pressed.push_back("primary");
  if (alt) pressed.push_back("alt");
  if (shift) pressed.push_back("shift");
  std::lock_guard lock(mutex_);
  for (const Binding& b : bindings_)
    if (b.key == *name && b.mods == pressed) return b.action;
  return std::nullopt;
}

KeyboardShortcuts& coreKeyboardShortcuts() {
  static KeyboardShortcuts* shortcuts = new KeyboardShortcuts; // never destroyed: handlers may run at exit
  return *shortcuts;
}

// Example: Ctrl down is sent, A down fires, repeats of A and its release are swallowed, and Ctrl
// up is sent. The peer thus never sees a release of A without its press.
SessionShortcutKeys::Verdict SessionShortcutKeys::onKey(const KeyboardShortcuts& shortcuts, uint32_t usbHid, bool down,
                                                        std::string& action) {
  const uint32_t key = usbHid & 0xFFFF;
  std::lock_guard lock(mutex_);
  if (!down) {
    held_.erase(key);
    return fired_.erase(key) ? Verdict::swallow : Verdict::send;
  }
  if (fired_.count(key)) return Verdict::swallow; // repeats of a fired key
  const bool repeat = held_.count(key) > 0;
  held_.insert(key);
  // A key that was already down cannot fire when a modifier joins it later, since its press has
  // gone to the peer.
  if (repeat || isModifier(key)) return Verdict::send;
  const auto held = [&](uint32_t left, uint32_t right) { return held_.count(left) || held_.count(right); };
  auto matched = shortcuts.match(key, held(0xE0, 0xE4), held(0xE2, 0xE6), held(0xE1, 0xE5));
  if (!matched) return Verdict::send;
  fired_.insert(key);
  action = *matched;
  return Verdict::fired;
}

} // namespace tavrisol
