/*
 * Answers options by laying the build's fixed values over five stores, each with its own file.
 * Reads of stored options look for a fixed value first, and writes to a fixed key are refused
 * before a store is touched. The two secret main keys are sent to the secrets store when written
 * and kept out of reads and listings of the main store. Peer secrets and the proxy live in that
 * same secrets store under keys of their own, and are not subject to fixed values.
 */
#include "stores/core_options.h"

#include <stdexcept>
#include <string_view>
#include <vector>

namespace core {
namespace {

// Setting, restoring, reading and listing main options must agree on these keys; options() names
// them again in its own list, so a new secret key has to be added in both places.
bool isSecretMainKey(const std::string& key) { return key == "2fa" || key == "bot"; }

// What a new session starts with while the user has chosen nothing: the settings show these as
// chosen, and sessions read them through the user defaults.
struct SessionStartDefault {
  const char* key;
  const char* value;
};
constexpr SessionStartDefault kSessionStartDefaults[] = {
    {"view_style", "original"},
    {"scroll_style", "scrollauto"},
    {"image_quality", "balanced"},
    {"codec-preference", "auto"},
};

} // namespace

CoreOptions::CoreOptions(const QString& dir, CoreBuild build)
    : build_(std::move(build)), main_(dir + QStringLiteral("/options_main.json")),
      local_(dir + QStringLiteral("/options_local.json")), uiLocal_(dir + QStringLiteral("/options_ui_local.json")),
      userDefault_(dir + QStringLiteral("/options_user_default.json")), secrets_(dir + QStringLiteral("/secrets.json")) {
}

// Answers a pointer so that a key fixed to the empty text differs from a key that is not fixed
// (null). It points into build_, which keeps ownership.
const std::string* CoreOptions::fixedValue(const std::string& key) const {
  const auto it = build_.fixedOptions.find(key);
  return it == build_.fixedOptions.end() ? nullptr : &it->second;
}

std::string CoreOptions::option(const std::string& key) const {
  if (const auto* fixed = fixedValue(key)) return *fixed;
  if (isSecretMainKey(key)) return {};
  return main_.get(key);
}

bool CoreOptions::setOption(const std::string& key, const std::string& value) {
  return writeUnlessFixed(isSecretMainKey(key) ? secrets_ : main_, key, value);
}

// The comparison and the write are one step in the store. After a change from "N" to "Y",
// restoring with written "Y" and before "N" puts "N" back, but does nothing if the option has
// since become empty.
bool CoreOptions::restoreOption(const std::string& key, const std::string& written, const std::string& before) {
  if (fixedValue(key)) return false;
  return (isSecretMainKey(key) ? secrets_ : main_).replace(key, written, before);
}

nlohmann::ordered_json CoreOptions::options() const {
  nlohmann::ordered_json all = main_.all();
  for (const auto& [key, value] : build_.fixedOptions) all[key] = value;
  // Erased last, so that neither a stored nor a fixed value of these keys gets into the listing.
  for (const char* secretKey : {"2fa", "bot"}) all.erase(secretKey);
  return all;
}

std::string CoreOptions::storedUnlessFixed(const CoreOptionStore& store, const std::string& key) const {
  if (const auto* fixed = fixedValue(key)) return *fixed;
  return store.get(key);
}

bool CoreOptions::writeUnlessFixed(CoreOptionStore& store, const std::string& key, const std::string& value) {
  // A fixed key is an expected refusal and answers false; only a failed write throws.
  if (fixedValue(key)) return false;
  // The caller hears of a write that did not reach the disk, rather than a success nothing keeps.
  if (!store.set(key, value)) throw std::runtime_error("the option \"" + key + "\" could not be stored");
  return true;
}

std::string CoreOptions::localOption(const std::string& key) const { return storedUnlessFixed(local_, key); }

bool CoreOptions::setLocalOption(const std::string& key, const std::string& value) {
  return writeUnlessFixed(local_, key, value);
}

std::string CoreOptions::uiLocalOption(const std::string& key) const { return storedUnlessFixed(uiLocal_, key); }

bool CoreOptions::setUiLocalOption(const std::string& key, const std::string& value) {
  return writeUnlessFixed(uiLocal_, key, value);
}

std::string CoreOptions::userDefaultOption(const std::string& key) const {
  std::string value = storedUnlessFixed(userDefault_, key);
  // Tests the value rather than the key, so a key fixed to the empty text gets the start value
  // too. With nothing stored or fixed, "view_style" answers "original".
  if (value.empty()) value = sessionStartDefault(key);
  return value;
}

std::string CoreOptions::sessionStartDefault(const std::string& key) {
  for (const auto& entry : kSessionStartDefaults)
    if (key == entry.key) return entry.value;
  return {};
}

bool CoreOptions::setUserDefaultOption(const std::string& key, const std::string& value) {
  return writeUnlessFixed(userDefault_, key, value);
}

// Comes from the build alone: neither the stores nor the fixed options are asked.
std::string CoreOptions::buildinOption(const std::string& key) const {
  const auto it = build_.buildinOptions.find(key);
  return it == build_.buildinOptions.end() ? std::string() : it->second;
}

bool CoreOptions::isOptionFixed(const std::string& key) const { return fixedValue(key) != nullptr; }

std::string CoreOptions::secret(const std::string& key) const { return secrets_.get(key); }

void CoreOptions::setSecret(const std::string& key, const std::string& value) {
  // The message leaves out the key, which for a peer's secret contains the peer's id.
  if (!secrets_.set(key, value)) throw std::runtime_error("a secret could not be stored");
}

bool CoreOptions::setSecrets(std::initializer_list<std::pair<std::string, std::string>> values) {
  return secrets_.set(values);
}

bool CoreOptions::replaceSecrets(const std::string& key, const std::string& expected,
                                 std::initializer_list<std::pair<std::string, std::string>> values) {
  return secrets_.replace(key, expected, values);
}

namespace {

constexpr std::string_view kPeerSecretPrefix = "peer-secret:";

// "peer-secret:<key>:<id>": the key has no colon, the id may.
std::string peerSecretKey(const std::string& id, const std::string& key) {
  // Key "rdp_password" and id "host:21" give "peer-secret:rdp_password:host:21". A colon in the
  // key would make forgetPeerSecrets() split the name in the wrong place.
  return std::string(kPeerSecretPrefix) + key + ":" + id;
}

} // namespace

std::string CoreOptions::peerSecret(const std::string& id, const std::string& key) const {
  return secrets_.get(peerSecretKey(id, key));
}

void CoreOptions::setPeerSecret(const std::string& id, const std::string& key, const std::string& value) {
  setSecret(peerSecretKey(id, key), value);
}

void CoreOptions::forgetPeerSecrets(const std::string& id) {
  std::vector<std::string> keys;
  // items() only refers to the document, so the document needs a name to outlive the loop.
  const nlohmann::ordered_json all = secrets_.all();
  for (const auto& [name, value] : all.items()) {
    if (!name.starts_with(kPeerSecretPrefix)) continue;
    // The search starts after the prefix, whose own colon would otherwise be found. The first
    // colon from there ends the key, and all that follows is compared as the id, so "12" does not
    // match a secret of "123".
    const std::size_t colon = name.find(':', kPeerSecretPrefix.size());
    if (colon != std::string::npos && name.compare(colon + 1, std::string::npos, id) == 0) keys.push_back(name);
  }
  for (const std::string& key : keys) secrets_.set(key, std::string());
}

std::array<std::string, 3> CoreOptions::socks() const {
  return {secrets_.get("socks-proxy"), secrets_.get("socks-username"), secrets_.get("socks-password")};
}

// An empty proxy clears the user name and password as well, whatever was passed for them.
void CoreOptions::setSocks(const std::string& proxy, const std::string& username, const std::string& password) {
  // One write: a proxy with another one's credentials would be sent them.
  if (!secrets_.set({{"socks-proxy", proxy},
                     {"socks-username", proxy.empty() ? std::string() : username},
                     {"socks-password", proxy.empty() ? std::string() : password}}))
    throw std::runtime_error("the proxy could not be stored");
}

} // namespace core
