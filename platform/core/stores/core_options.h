#pragma once
// The option stores of the installation: main, local, UI-local and user defaults, each its own
// file in the config folder, with the build's built-in and fixed options over them, and the
// secrets (two-factor secret, bot token, permanent password, unlock PIN) in a file of their own so
// that no listing of options ever carries them.

#include "stores/core_build.h"
#include "stores/core_option_store.h"

#include <QString>

#include <array>
#include <initializer_list>
#include <string>
#include <utility>

namespace core {

class CoreOptions {
public:
  CoreOptions(const QString& dir, CoreBuild build);

  const CoreBuild& build() const { return build_; }

  // Main options. "2fa" and "bot" are kept with the secrets: writing them stores the secret, and
  // reading them answers the empty text.
  std::string option(const std::string& key) const;
  // False when the build fixes the key; nothing is written then. Throws std::runtime_error when
  // the file could not be written (the option keeps its value).
  bool setOption(const std::string& key, const std::string& value);
  // Puts back what a main option held before, unless it was changed again since it was set to
  // `written`. False when it was, or when the build fixes it or the file could not be written.
  bool restoreOption(const std::string& key, const std::string& written, const std::string& before);
  // Every main option (secrets left out), with the fixed values over the stored ones.
  nlohmann::ordered_json options() const;

  // The writers below answer false when the build fixes the key, and throw std::runtime_error like
  // setOption when the file could not be written.
  std::string localOption(const std::string& key) const;
  bool setLocalOption(const std::string& key, const std::string& value);

  std::string uiLocalOption(const std::string& key) const;
  bool setUiLocalOption(const std::string& key, const std::string& value);

  // An unset key that a new session has a start value for ("view_style", "codec-preference", ...)
  // answers that value, as the session would use it.
  std::string userDefaultOption(const std::string& key) const;
  // The start value of a session setting; empty for any other key.
  static std::string sessionStartDefault(const std::string& key);
  bool setUserDefaultOption(const std::string& key, const std::string& value);

  std::string buildinOption(const std::string& key) const;
  bool isOptionFixed(const std::string& key) const;

  // Secrets: never listed, never logged. A write that could not be stored throws std::runtime_error.
  std::string secret(const std::string& key) const;
  void setSecret(const std::string& key, const std::string& value);
  // Several secrets in one write (a hash and its salt): all of them are stored, or none is. False
  // when the file could not be written.
  bool setSecrets(std::initializer_list<std::pair<std::string, std::string>> values);
  // The same, made only while the secret `key` still holds expected, in the same step. False when
  // it held something else or the file could not be written.
  bool replaceSecrets(const std::string& key, const std::string& expected,
                      std::initializer_list<std::pair<std::string, std::string>> values);

  // A peer's secret options ("rdp_password"): kept with the secrets, never in the peers' file, so
  // that no peer list or peer configuration carries them.
  std::string peerSecret(const std::string& id, const std::string& key) const;
  void setPeerSecret(const std::string& id, const std::string& key, const std::string& value);
  // Every secret option of the peer (a removed peer).
  void forgetPeerSecrets(const std::string& id);

  // The proxy: address, user name, password; all empty when none is set. Written together; throws
  // std::runtime_error when they could not be stored.
  std::array<std::string, 3> socks() const;
  void setSocks(const std::string& proxy, const std::string& username, const std::string& password);

private:
  const std::string* fixedValue(const std::string& key) const;
  // The build's fixed value, else what the store holds; writes are refused for fixed keys.
  std::string storedUnlessFixed(const CoreOptionStore& store, const std::string& key) const;
  bool writeUnlessFixed(CoreOptionStore& store, const std::string& key, const std::string& value);

  CoreBuild build_;
  CoreOptionStore main_;
  CoreOptionStore local_;
  CoreOptionStore uiLocal_;
  CoreOptionStore userDefault_;
  CoreOptionStore secrets_;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static CoreOptionStore& secrets(CoreOptions& self) { return self.secrets_; }
  };
};

} // namespace core
