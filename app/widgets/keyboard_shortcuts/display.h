#pragma once
// Keyboard shortcuts as menus show them: the hint of an action's binding ("Ctrl+Alt+Del"), read from
// the local option "keyboard-shortcuts". The option is read on every call (one synchronous core
// call) and decoded only when its text changed; the window keeps one cache (ShortcutDisplay::of).

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppContext;

class ShortcutDisplay {
public:
  using OptionReader = std::function<QString()>;
  explicit ShortcutDisplay(OptionReader readOption);
  ~ShortcutDisplay();
  ShortcutDisplay(const ShortcutDisplay&) = delete;
  ShortcutDisplay& operator=(const ShortcutDisplay&) = delete;

  // The window's own, reading through its core; made on first use.
  static ShortcutDisplay& of(AppContext& app);

  // The hint of the first binding of the action, or none: no option, an unreadable one, no binding,
  // or (with requireEnabled) shortcuts off or passed through to the peer.
  std::optional<QString> formatFor(const QString& actionId, bool requireEnabled = true);
  // "delete" is "Del", "digit7" is "7", "f5" is "F5", ... (the key names of a stored binding).
  static QString keyDisplay(const QString& keyName);
  // "Ctrl" for "primary" and "ctrl", "Alt", "Shift"; empty for anything else.
  static QString modifierDisplay(const QString& mod);
  // The shown modifiers in the order primary, ctrl, alt, shift, then the key, joined by "+".
  static QString hintFor(const nlohmann::ordered_json& binding);

private:
  // How many times the option was decoded (the cache's misses).
  int decodeCount() const { return m_decodes; }

  OptionReader m_read;
  std::optional<QString> m_cachedText;
  std::unique_ptr<nlohmann::ordered_json> m_cachedParse; // null: the text did not decode to an object
  int m_decodes = 0;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static int decodeCount(const ShortcutDisplay& self) { return self.decodeCount(); }
  };
};
