/*
 * Turns the stored shortcut configuration, JSON text, into a ShortcutConfig and fits bindings to a
 * platform. Everything read from JSON passes through shortcutBindingMapsFrom, which drops
 * malformed entries one by one, so later code can take fields without checks. Platform filtering
 * combines the action table with the capabilities' excluded ids. The remaining helpers serve
 * saving: modifiers in a fixed order and stable names for physical keys.
 */
#include "models/shortcut_config.h"

#include "models/shortcut_action_table.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

using Json = nlohmann::ordered_json;

namespace {

// Left out on every platform, whatever the capabilities say, although the action table lists it.
constexpr const char* kResetCanvas = "reset_canvas";
// Both the set of accepted modifier names and the order they are saved in.
constexpr std::array<const char*, 4> kModOrder{"primary", "ctrl", "alt", "shift"};

bool isValidBinding(const Json& item) {
  if (!item.is_object()) return false;
  const auto action = item.find("action");
  const auto key = item.find("key");
  const auto mods = item.find("mods");
  if (action == item.end() || !action->is_string() || key == item.end() || !key->is_string()) return false;
  if (mods == item.end() || !mods->is_array()) return false;
  // An empty list passes, so a binding without modifiers is valid; one unknown modifier rejects
  // the whole binding.
  return std::all_of(mods->begin(), mods->end(), [](const Json& m) {
    return m.is_string() && std::find(kModOrder.begin(), kModOrder.end(), m.get<std::string>()) != kModOrder.end();
  });
}

// The value must be a string, as get throws otherwise; isValidBinding has ensured that for the
// callers here.
QString text(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

} // namespace

std::span<const char* const> shortcutActionIds() { return keyboardShortcutActionIds(); }

std::vector<QString> filterShortcutActionIdsForPlatform(const ShortcutPlatformCapabilities& capabilities) {
  std::vector<QString> ids;
  for (const char* id : keyboardShortcutActionIds()) {
    const QString s = QString::fromLatin1(id);
    if (s != QLatin1String(kResetCanvas) && !capabilities.excludedActionIds().count(s)) ids.push_back(s);
  }
  return ids;
}

// Keeps valid entries whole and in order, including fields this code does not know. Input that is
// not an array gives an empty array.
Json shortcutBindingMapsFrom(const Json& value) {
  Json out = Json::array();
  if (!value.is_array()) return out;
  for (const Json& item : value)
    if (isValidBinding(item)) out.push_back(item);
  return out;
}

std::vector<ShortcutBinding> shortcutBindingsFrom(const Json& value) {
  std::vector<ShortcutBinding> out;
  // Indexing a const JSON object requires the key to exist, which the filtering here guarantees.
  for (const Json& item : shortcutBindingMapsFrom(value)) {
    ShortcutBinding b{text(item["action"]), text(item["key"]), {}};
    for (const Json& m : item["mods"]) b.mods.push_back(text(m));
    out.push_back(std::move(b));
  }
  return out;
}

Json filterDefaultBindingsForPlatform(const Json& list, const ShortcutPlatformCapabilities& capabilities) {
  Json out = Json::array();
  for (const Json& item : shortcutBindingMapsFrom(list)) {
    const QString action = text(item["action"]);
    if (action != QLatin1String(kResetCanvas) && !capabilities.excludedActionIds().count(action)) out.push_back(item);
  }
  return out;
}

// A stored empty list counts as the user's choice and is not seeded again; only a missing
// "bindings" key or a non-object is.
bool shouldSeedDefaultShortcutBindings(const Json& stored) { return !stored.is_object() || !stored.contains("bindings"); }

// Walks the fixed order instead of the set, so {"shift", "ctrl"} gives ctrl, shift. Names outside
// that order are dropped.
QStringList canonicalShortcutModsForSave(const std::set<QString>& mods) {
  QStringList out;
  for (const char* m : kModOrder)
    if (mods.count(QString::fromLatin1(m))) out << QString::fromLatin1(m);
  return out;
}

std::optional<QString> physicalKeyName(uint32_t usbHid) {
  // The high 16 bits hold the HID usage page and 0x07 is the keyboard page; the low 16 bits are
  // the key. So 0x00070004 leaves 4 and gives "a".
  if ((usbHid >> 16) != 0x07) return std::nullopt;
  const uint32_t u = usbHid & 0xFFFF;
  if (u >= 4 && u <= 29) return QString(QChar(char16_t('a' + (u - 4))));
  // Covers digits 1 to 9 (30 gives "digit1"); zero follows nine in the HID table and is handled as
  // 39 below.
  if (u >= 30 && u <= 38) return QStringLiteral("digit%1").arg(u - 29);
  if (u >= 58 && u <= 69) return QStringLiteral("f%1").arg(u - 57);
  switch (u) {
  case 39: return QStringLiteral("digit0");
  // The main Enter and the keypad's share one name, so a binding answers to both.
  case 40:
  case 88: return QStringLiteral("enter");
  case 42: return QStringLiteral("backspace");
  case 43: return QStringLiteral("tab");
  case 44: return QStringLiteral("space");
  case 73: return QStringLiteral("insert");
  case 74: return QStringLiteral("home");
  case 75: return QStringLiteral("page_up");
  case 76: return QStringLiteral("delete");
  case 77: return QStringLiteral("end");
  case 78: return QStringLiteral("page_down");
  case 79: return QStringLiteral("arrow_right");
  case 80: return QStringLiteral("arrow_left");
  case 81: return QStringLiteral("arrow_down");
  case 82: return QStringLiteral("arrow_up");
  default: return std::nullopt;
  }
}

ShortcutConfig ShortcutConfig::parse(const QString& text) {
  if (text.isEmpty()) return {};
  // The last argument turns exceptions off, so broken text yields a discarded value.
  const Json doc = Json::parse(text.toStdString(), nullptr, false);
  if (!doc.is_object()) return {}; // a decoding error is discarded, not an object
  const auto isTrue = [&](const char* key) {
    const auto it = doc.find(key);
    // Only a real JSON true counts; the string "true" or the number 1 reads as false.
    return it != doc.end() && it->is_boolean() && it->get<bool>();
  };
  const auto bindings = doc.find("bindings");
  return ShortcutConfig(isTrue("enabled"), isTrue("pass_through"),
                        bindings == doc.end() ? std::vector<ShortcutBinding>{} : shortcutBindingsFrom(*bindings));
}

ShortcutConfig ShortcutConfig::forPlatform(const ShortcutPlatformCapabilities& capabilities) const {
  const std::vector<QString> kept = filterShortcutActionIdsForPlatform(capabilities);
  std::vector<ShortcutBinding> out;
  for (const ShortcutBinding& b : m_bindings) {
    const auto ids = keyboardShortcutActionIds();
    const bool inTable = std::any_of(ids.begin(), ids.end(), [&](const char* id) { return b.action == QLatin1String(id); });
    // Drops only actions the table knows and the platform leaves out. An id missing from the table
    // is kept, so filtering does not lose bindings it cannot judge.
    const bool dropped = inTable && std::find(kept.begin(), kept.end(), b.action) == kept.end();
    if (!dropped) out.push_back(b);
  }
  return ShortcutConfig(m_enabled, m_passThrough, std::move(out));
}
