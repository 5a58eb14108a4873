/*
 * Turns the stored shortcut settings into the short key text shown for an action. formatFor()
 * reads the option, decodes it again only if the text differs from the cached one, applies the on
 * and pass-through switches when asked, and passes the first matching binding to hintFor(), which
 * builds the text from modifierDisplay() and keyDisplay(). The text and its decoded form are
 * cached together and must change together.
 */
#include "widgets/keyboard_shortcuts/display.h"

#include "common/options.h"
#include "context/app_context.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/shortcut_config.h"

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include <exception>

Q_LOGGING_CATEGORY(lcShortcutDisplay, "brisen.shortcuts.display")

using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kShortcutDisplayModOrder[] = {"primary", "ctrl", "alt", "shift"};

} // namespace

ShortcutDisplay::ShortcutDisplay(OptionReader readOption) : m_read(std::move(readOption)) {}

// Defined here because the header only forward-declares the JSON type, and the unique_ptr needs
// the complete type to delete it.
ShortcutDisplay::~ShortcutDisplay() = default;

ShortcutDisplay& ShortcutDisplay::of(AppContext& app) {
  DependencyContainer& container = app.container();
  if (auto* kept = container.tryFind<ShortcutDisplay>()) return *kept;
  // The container is the window's: the reader cannot outlive the context it reads through.
  return container.put(std::make_shared<ShortcutDisplay>([&app] {
    return core(app).mainGetLocalOption(QString::fromLatin1(kShortcutOptionKey));
  }));
}

std::optional<QString> ShortcutDisplay::formatFor(const QString& actionId, bool requireEnabled) {
  QString text;
  try {
    text = m_read();
  } catch (const std::exception& e) {
    qCDebug(lcShortcutDisplay).noquote() << "reading the shortcut settings failed:" << e.what();
    return std::nullopt;
  }
  if (text.isEmpty()) return std::nullopt;
  // An empty optional differs from every text, so the first call always decodes.
  if (m_cachedText != text) {
    ++m_decodes;
    m_cachedText = text;
    m_cachedParse.reset();
    Json decoded = Json::parse(text.toStdString(), nullptr, false);
    // A failed parse is cached as well: the same malformed text is not decoded again.
    if (decoded.is_object()) {
      // A missing list is passed on as null, and the result is written back, so the const lookup
      // of "bindings" below always finds its key. That loop also relies on each kept binding
      // having a string "action".
      Json bindings = shortcutBindingMapsFrom(decoded.value("bindings", Json()));
      decoded["bindings"] = std::move(bindings);
      m_cachedParse = std::make_unique<Json>(std::move(decoded));
    }
  }
  if (!m_cachedParse) return std::nullopt;
  const Json& object = *m_cachedParse;
  if (requireEnabled) {
    // Only a JSON true counts: a missing "enabled" means off, a missing "pass_through" means not
    // passed through, and the string "true" is false for both.
    const auto exactlyTrue = [&](const char* key) {
      const auto it = object.find(key);
      return it != object.end() && it->is_boolean() && it->get<bool>();
    };
    if (!exactlyTrue("enabled") || exactlyTrue("pass_through")) return std::nullopt;
  }
  const std::string wanted = actionId.toStdString();
  for (const Json& binding : object["bindings"])
    if (binding["action"].get_ref<const std::string&>() == wanted) return hintFor(binding);
  return std::nullopt;
}

QString ShortcutDisplay::hintFor(const Json& binding) {
  QStringList parts;
  const auto mods = binding.find("mods");
  const auto has = [&](const char* mod) {
    if (mods == binding.end() || !mods->is_array()) return false;
    for (const Json& m : *mods)
      if (m.is_string() && m.get_ref<const std::string&>() == mod) return true;
    return false;
  };
  // Walking the fixed order, not the stored one, makes the text independent of how the binding was
  // saved: mods ["shift", "primary"] with key "delete" give "Ctrl+Shift+Del". Unknown modifiers
  // are left out.
  for (const char* mod : kShortcutDisplayModOrder)
    if (has(mod)) parts << modifierDisplay(QString::fromLatin1(mod));
  const auto key = binding.find("key");
  if (key != binding.end() && key->is_string()) parts << keyDisplay(QString::fromStdString(key->get<std::string>()));
  return parts.join(QLatin1Char('+'));
}

QString ShortcutDisplay::modifierDisplay(const QString& mod) {
  if (mod == QLatin1String("primary") || mod == QLatin1String("ctrl")) return QStringLiteral("Ctrl");
  if (mod == QLatin1String("alt")) return QStringLiteral("Alt");
  if (mod == QLatin1String("shift")) return QStringLiteral("Shift");
  return {};
}

QString ShortcutDisplay::keyDisplay(const QString& keyName) {
  static constexpr std::pair<const char*, const char*> kShown[] = {
      {"delete", "Del"},   {"backspace", "Backspace"}, {"enter", "Enter"},       {"tab", "Tab"},
      {"space", "Space"},  {"arrow_left", "Left"},     {"arrow_right", "Right"}, {"arrow_up", "Up"},
      {"arrow_down", "Down"}, {"home", "Home"},        {"end", "End"},           {"page_up", "PgUp"},
      {"page_down", "PgDn"}, {"insert", "Ins"}};
  for (const auto& [name, shown] : kShown)
    if (keyName == QLatin1String(name)) return QString::fromLatin1(shown);
  if (keyName.startsWith(QLatin1String("digit"))) return keyName.mid(5);
  // A name outside the table is only uppercased, so "a" shows as "A".
  return keyName.toUpper();
}
