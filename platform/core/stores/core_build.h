#pragma once
// What a build of the core carries and the user cannot change: its name and version, the feature
// switches, the built-in options and the options it fixes. An ordinary build has every switch off,
// no built-in option and no fixed option; a custom build is described by a JSON file named by
// BRISENDESK_BUILD_CONFIG. The runner's exports and the operations read the same one.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace core {

struct CoreBuild {
  std::string appName = "BrisenDesk";
  std::string version = "1.0.0";
  std::string buildDate;
  std::string uriPrefix = "tavrisol://";

  bool customClient = false;
  bool disableAb = false;
  bool disableAccount = false;
  bool disableGroupPanel = false;
  bool disableInstallation = false;
  bool disableSettings = false;
  bool incomingOnly = false;
  bool outgoingOnly = false;

  // Where no installer runs: whether the program counts as installed (false, true, or "lower": an
  // older copy is installed) and the version an update would bring ("" for none).
  nlohmann::ordered_json installed = false;
  std::string newVersion;

  // Updates: the hosts a download URL may name (none: no URL is verified), the URL the update check
  // finds ("" for none), and what installShowRunWithoutInstall answers (true hides "Run without
  // install" on the install page).
  std::vector<std::string> updateHosts;
  std::string updateUrl;
  // The Ed25519 public key (base64 or hex) an update's signature must verify with; "" for none, and
  // then no update is staged.
  std::string updatePublicKey;
  bool showRunWithoutInstall = false;

  std::map<std::string, std::string> buildinOptions;
  // Options whose value the build sets: reads answer it, writes are refused.
  std::map<std::string, std::string> fixedOptions;

  // Keys: "app-name", "version", "custom-client", "disable-ab", "disable-account",
  // "disable-group-panel", "disable-installation", "disable-settings", "incoming-only",
  // "outgoing-only" (booleans, or the core's "Y"/"N"), "installed" (a boolean or "lower"),
  // "new-version" (a text), "update-hosts" (a list of texts), "update-url" (a text),
  // "update-public-key" (a text),
  // "show-run-without-install" (a boolean), "buildin-options" and "fixed-options" (objects of
  // texts). Anything missing or of another type keeps the ordinary build's value.
  static CoreBuild fromJson(const nlohmann::ordered_json& doc);
  // The ordinary build, or the one described by the file named in BRISENDESK_BUILD_CONFIG.
  static CoreBuild fromEnvironment();
  // fromEnvironment() read once for the process, so the runner's exports and the operations can
  // never see two different builds.
  static const CoreBuild& current();
};

} // namespace core
