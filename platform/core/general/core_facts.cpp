#include "general/core_facts.h"
#include "stores/core_build.h"
#include "stores/core_json_text.h"

namespace core {
namespace {

struct FactDefault {
  const char* name;
  const char* json; // null: the build settings' value
};

// One row per fact; its operation's answer reads it.
constexpr FactDefault kFactDefaults[] = {
    {"audio_loopback", "false"}, // main_audio_support_loopback: whether the machine's own sound can be captured
    {"can_elevate", "false"}, // cm_can_elevate; true also offers elevation ("show_elevation") to new clients
    {"click_time", "null"}, // cm_get_click_time in ms since the epoch; null: the latest click the manager noted
    // main_supported_hwdecodings, as its JSON text: the hardware decoders, none here
    {"hwdecodings", R"({"h264":false,"h265":false})"},
    {"installed", nullptr}, // main_is_installed, main_is_installed_lower_version: false, true or "lower"
    {"mouse_time", "0"}, // main_get_mouse_time: the latest remote mouse input, ms since the epoch (0: none)
    {"new-version", nullptr}, // main_get_new_version: the version an update brings, "" for none
    // "is-support-printer-driver": this system has no virtual printer driver to take
    {"printer_driver_supported", "false"},
    // what "install-printer" ends in: "ok" installs the driver; any other text is the failure's "msg"
    {"printer_install_result", R"("The printer driver is not available on this system.")"},
    {"privacy_mode_impls", "[]"}, // main_supported_privacy_mode_impls: [[impl, tip], ...]
    // main_get_sound_inputs: the names of the audio inputs; two made-up ones, so that a person trying
    // the program sees the chooser
    {"sound_inputs", R"(["Demo Microphone", "Demo Line In"])"},
    {"update-hosts", nullptr}, // the hosts an update's download URL may name: a list of texts
    {"update-public-key", nullptr}, // the Ed25519 key updates are signed with: a text, "" for none
    // main_get_connect_status's "video_conn_count": incoming clients that watch the screen
    {"video_conn_count", "0"},
};

const FactDefault* findFactDefault(const std::string& name) {
  for (const FactDefault& row : kFactDefaults)
    if (name == row.name) return &row;
  return nullptr;
}

} // namespace

bool CoreFacts::isFact(const std::string& name) { return findFactDefault(name) != nullptr; }

bool CoreFacts::set(const std::string& name, nlohmann::ordered_json value) {
  if (!isFact(name)) return false;
  std::lock_guard lock(mutex_);
  set_[name] = std::move(value);
  return true;
}

nlohmann::ordered_json CoreFacts::get(const std::string& name) const {
  {
    std::lock_guard lock(mutex_);
    const auto it = set_.find(name);
    if (it != set_.end()) return it->second;
  }
  const FactDefault* row = findFactDefault(name);
  if (!row) return nlohmann::ordered_json();
  if (row->json) return parseJson(row->json);
  // Facts without a fixed default start as the build settings say.
  const CoreBuild& build = CoreBuild::current();
  if (name == "installed") return build.installed;
  if (name == "update-hosts") return nlohmann::ordered_json(build.updateHosts);
  if (name == "update-public-key") return nlohmann::ordered_json(build.updatePublicKey);
  return nlohmann::ordered_json(build.newVersion);
}

void CoreFacts::reset() {
  std::lock_guard lock(mutex_);
  set_.clear();
}

} // namespace core
