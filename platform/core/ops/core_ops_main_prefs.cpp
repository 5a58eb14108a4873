// The main operations on the preferences the core applies itself (language, theme, proxy, input
// source, keyboard shortcuts, settings PIN), the local device lists and the About texts.

#include "stores/core_domain_log.h"
#include "stores/core_json_text.h"
#include "ops/core_op_support.h"
#include "general/core_translation.h"
#include "sessions/session_shortcuts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

namespace core::ops {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kInputSourceKey = "input-source";
constexpr const char* kShareRdpKey = "share-rdp";

// The list is built once, on first use, and returned by reference, so begin() and end() in the
// callers belong to the same vector. It serves both as the check on stored values and as the
// choice offered to the user.
const std::vector<std::string>& inputSources() {
  static const std::vector<std::string> sources{"Input source 1", "Input source 2"};
  return sources;
}

// This core captures no keyboard of its own: unless the user chose otherwise, the app forwards the
// session view's keys ("Input source 2").
constexpr const char* kDefaultInputSource = "Input source 2";

// A stored value counts only if it is in the list. An empty or unknown one gives the default, so
// callers always get a name that main_set_input_source would accept.
std::string currentInputSource() {
  const std::string stored = state().options.localOption(kInputSourceKey);
  const auto& sources = inputSources();
  return std::find(sources.begin(), sources.end(), stored) != sources.end() ? stored : kDefaultInputSource;
}

// For example, binding("close_tab", "w") gives
// {"action":"close_tab","mods":["primary","alt","shift"],"key":"w"}. The modifiers are fixed here,
// so two default bindings differ only by their key, and each key may be used once.
json binding(const char* action, const char* key) {
  return json{{"action", action}, {"mods", json::array({"primary", "alt", "shift"})}, {"key", key}};
}

// Every default binding uses Ctrl+Alt+Shift, which local applications rarely claim.
std::string defaultShortcuts() {
  return core::dumpJson(json::array({binding("send_ctrl_alt_del", "delete"), binding("toggle_fullscreen", "f"),
                      binding("switch_display_next", "arrow_right"), binding("switch_display_prev", "arrow_left"),
                      binding("screenshot", "s"), binding("toggle_chat", "c"), binding("toggle_toolbar", "t"),
                      binding("switch_tab_next", "page_down"), binding("switch_tab_prev", "page_up"),
                      binding("close_tab", "w"), binding("reset_canvas", "r"), binding("refresh", "f5")}));
}

// The folder the user chose applies to outgoing recordings only; incoming ones go to an "incoming"
// folder below the app's default. The path is only worked out here, and the folder is not created.
std::string recordingsFolder(bool incoming) {
  if (!incoming) {
    const std::string chosen = state().options.localOption("video-save-directory");
    if (!chosen.empty()) return chosen;
  }
  QString base = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  // Qt returns an empty path when it cannot determine the location. Without the fallback the
  // result would start with "/" and the app's name, at the root of the file system.
  if (base.isEmpty()) base = QDir::homePath();
  base += QLatin1Char('/') + QString::fromStdString(state().options.build().appName);
  if (incoming) base += QStringLiteral("/incoming");
  return QDir::toNativeSeparators(base).toStdString();
}

// The text depends on nothing but the installation's UUID, so it stays the same for as long as the
// UUID does. The prefix makes the digest differ from a plain hash of the UUID.
std::string fingerprint() {
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString("installation:" + state().identity.uuid()), QCryptographicHash::Sha256);
  QString out;
  for (int i = 0; i < 16; ++i) {
    // The first 16 of the digest's 32 bytes are shown as four lines of four hex pairs: a line
    // break comes before bytes 4, 8 and 12, a space before the others. That makes 32 digits and 15
    // separators, 47 characters in all.
    if (i > 0) out += (i % 4 == 0) ? QStringLiteral("\n") : QStringLiteral(" ");
    out += QString::fromLatin1(digest.mid(i, 1).toHex());
  }
  return out.toStdString();
}

const tavrisol::HandlerRegistration kPrefHandlers[] = {
    {"main_change_language",
     [](const CoreRequest& r) {
       // The main window gets no event, so it has to switch its own language. Nothing is stored
       // here; the new value is only passed on.
       state().events.postToAllBut("main", json{{"name", "language"}, {"lang", r.text(0)}});
       return nothing();
     }},
    {"main_change_theme",
     [](const CoreRequest& r) {
       // "dark" carries the argument as text, not as a JSON boolean.
       state().events.postToAllBut("main", json{{"name", "theme"}, {"dark", r.text(0)}});
       return nothing();
     }},
    {"main_get_default_keyboard_shortcuts", [](const CoreRequest&) { return text(defaultShortcuts()); }},
    {"main_reload_keyboard_shortcuts",
     [](const CoreRequest&) {
       const std::string stored = state().options.localOption("keyboard-shortcuts");
       // The check decides only whether a line is logged. The reload below runs in every case,
       // also with an empty text, so that shortcuts removed from the store reach the shortcut
       // object too.
       if (!stored.empty() && !json::accept(stored)) qCDebug(lcCoreDomain) << "keyboard shortcuts are not JSON";
       tavrisol::coreKeyboardShortcuts().reload(stored);
       return nothing();
     }},
    {"main_get_fingerprint", [](const CoreRequest&) { return text(fingerprint()); }},
    {"main_get_home_dir", [](const CoreRequest&) { return text(QDir::toNativeSeparators(QDir::homePath()).toStdString()); }},
    tavrisol::DefaultAnswer{"main_set_home_dir"}, // the home folder is the platform's
    {"main_get_langs", [](const CoreRequest&) { return text(languagesJson()); }},
    tavrisol::DefaultAnswer{"main_get_license"},
    // A few printers of this computer, and the app's own virtual one (which the app leaves out).
    {"main_get_printer_names",
     [](const CoreRequest&) {
       // Named as the product shows itself ("BrisenDesk" is shown as "Brisen Viri").
       const std::string app = state().options.build().appName;
       // The suffix is added after the name is chosen, so an app named "Example" gives "Example
       // Printer".
       const std::string own = (app == "BrisenDesk" ? std::string("Brisen Viri") : app) + " Printer";
       return text(json::array({"Office Laser", "Photo Inkjet", own, "Label Printer"}).dump());
     }},
    {"main_get_sound_inputs",
     [](const CoreRequest&) {
       std::vector<std::string> names;
       // A null value loops zero times and gives an empty list, and entries that are not texts are
       // skipped.
       for (const auto& input : state().facts.get("sound_inputs"))
         if (input.is_string()) names.push_back(input.get<std::string>());
       return textList(names);
     }},
    {"main_get_socks",
     [](const CoreRequest&) {
       const auto socks = state().options.socks();
       // Without a first field the answer is an empty list rather than three texts, so the caller
       // can tell from the length whether a proxy is set.
       if (socks[0].empty()) return textList({});
       return textList({socks[0], socks[1], socks[2]});
     }},
    {"main_set_socks",
     [](const CoreRequest& r) {
       state().options.setSocks(r.text(0), r.text(1), r.text(2));
       // This must follow setSocks: applyProxy takes no arguments and so can only work from what
       // the state already holds.
       state().applyProxy();
       return nothing();
     }},
    {"main_get_unlock_pin", [](const CoreRequest&) { return text(state().identity.unlockPin()); }},
    {"main_set_unlock_pin", [](const CoreRequest& r) { return text(state().identity.setUnlockPin(r.text(0))); }},
    {"main_get_input_source", [](const CoreRequest&) { return text(currentInputSource()); }},
    {"main_init_input_source",
     [](const CoreRequest&) {
       // Writes the effective choice back. An empty or unknown value is replaced by the default,
       // while a valid one is stored again unchanged, so repeated calls do no harm.
       state().options.setLocalOption(kInputSourceKey, currentInputSource());
       return nothing();
     }},
    {"main_set_input_source",
     [](const CoreRequest& r) {
       // The value is the second argument; the first is not read. A name outside the list is
       // dropped without an error and the earlier choice stays.
       const std::string value = r.text(1);
       const auto& sources = inputSources();
       if (std::find(sources.begin(), sources.end(), value) != sources.end())
         state().options.setLocalOption(kInputSourceKey, value);
       return nothing();
     }},
    {"main_supported_input_source",
     [](const CoreRequest&) {
       json pairs = json::array();
       // Each source becomes a pair whose two halves are the same text, as in ["Input source
       // 1","Input source 1"].
       for (const auto& source : inputSources()) pairs.push_back(json::array({source, source}));
       return text(core::dumpJson(pairs));
     }},
    {"main_is_share_rdp", [](const CoreRequest&) { return flag(state().options.option(kShareRdpKey) == "Y"); }},
    {"main_set_share_rdp",
     [](const CoreRequest& r) {
       // Off is stored as an empty text, not as "N"; main_is_share_rdp takes anything but "Y" as
       // off.
       state().options.setOption(kShareRdpKey, r.flag(0) ? "Y" : "");
       return nothing();
     }},
    {"main_video_save_directory", [](const CoreRequest& r) { return text(recordingsFolder(r.flag(0))); }},
};

} // namespace
} // namespace core::ops
