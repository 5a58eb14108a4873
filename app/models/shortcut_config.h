#pragma once
// The stored keyboard-shortcut configuration (local option "keyboard-shortcuts"): its parsed form,
// the platform's filter of bindings, and the helpers of the stored format that the settings share.

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

inline constexpr const char* kShortcutOptionKey = "keyboard-shortcuts";

// What the running platform cannot do of the shortcut actions.
class ShortcutPlatformCapabilities {
public:
  explicit ShortcutPlatformCapabilities(std::set<QString> excludedActionIds = {})
      : m_excluded(std::move(excludedActionIds)) {}
  const std::set<QString>& excludedActionIds() const { return m_excluded; }

private:
  std::set<QString> m_excluded;
};

// One valid binding: an action, a key name and its modifiers as stored.
struct ShortcutBinding {
  QString action;
  QString key;
  QStringList mods; // each of "primary", "ctrl", "alt", "shift"
  bool operator==(const ShortcutBinding&) const = default;
};

class ShortcutConfig {
public:
  ShortcutConfig() = default; // the empty configuration: off, not passed through, no bindings
  ShortcutConfig(bool enabled, bool passThrough, std::vector<ShortcutBinding> bindings)
      : m_enabled(enabled), m_passThrough(passThrough), m_bindings(std::move(bindings)) {}

  bool enabled() const { return m_enabled; }
  bool passThrough() const { return m_passThrough; }
  const std::vector<ShortcutBinding>& bindings() const { return m_bindings; }

  // The configuration of a stored text; anything unreadable is the empty configuration.
  static ShortcutConfig parse(const QString& text);
  // Without the bindings of the action table's ids that the platform filter drops; ids the table
  // does not know stay.
  ShortcutConfig forPlatform(const ShortcutPlatformCapabilities& capabilities) const;

  bool operator==(const ShortcutConfig&) const = default;

private:
  bool m_enabled = false;
  bool m_passThrough = false;
  std::vector<ShortcutBinding> m_bindings;
};

// The ids of the shortcut action table, in table order (the settings' groups flattened).
std::span<const char* const> shortcutActionIds();
// The table's ids that the platform can run: without the excluded ones and "reset_canvas".
std::vector<QString> filterShortcutActionIdsForPlatform(const ShortcutPlatformCapabilities& capabilities);

// The valid binding maps of a stored "bindings" value, each copied with its text keys (other keys
// kept); anything else in a list, and anything but a list, is dropped.
nlohmann::ordered_json shortcutBindingMapsFrom(const nlohmann::ordered_json& value);
std::vector<ShortcutBinding> shortcutBindingsFrom(const nlohmann::ordered_json& value);
// The binding maps of the core's default list whose action the platform can run.
nlohmann::ordered_json filterDefaultBindingsForPlatform(const nlohmann::ordered_json& list,
                                                        const ShortcutPlatformCapabilities& capabilities);
// Defaults are seeded once: only while the stored object has never had "bindings".
bool shouldSeedDefaultShortcutBindings(const nlohmann::ordered_json& stored);
// The modifier names present, in the order "primary", "ctrl", "alt", "shift".
QStringList canonicalShortcutModsForSave(const std::set<QString>& mods);
// The binding key name of a keyboard-page key, or none (Escape and every other page have none).
std::optional<QString> physicalKeyName(uint32_t usbHid);
