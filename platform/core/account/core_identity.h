#pragma once
// Who this computer is and what guards it: its ID and UUID, the device name, the one-time and
// permanent passwords, two-factor login, the notification bot, the settings PIN and the outcome of
// an ID change. The ID and UUID live in their own file; every secret lives with the options'
// secrets, the permanent password only as a slow salted hash (Argon2id).

#include "stores/core_json_store.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace core {

class CoreOptions;

class CoreIdentity {
public:
  using Clock = std::function<int64_t()>; // seconds since the epoch

  // The longest password the core stores, in characters.
  static constexpr std::size_t kMaxEncryptLen = 128;

  CoreIdentity(const QString& dir, CoreOptions& options, Clock clock = {});

  std::string myId();
  std::string uuid();

  // Starts a change of the ID; the outcome is read with asyncStatus(): " " while it runs, the
  // empty text when done, else a message key.
  void changeId(const std::string& newId);
  std::string asyncStatus() const;

  void setDeviceId(const std::string& id);
  void setDeviceName(const std::string& name);
  std::string deviceName() const;
  nlohmann::ordered_json loginDeviceInfo() const;

  // The one-time password, drawn again when its length no longer matches its option.
  std::string temporaryPassword();
  void updateTemporaryPassword();

  // The permanent password is hashed with Argon2id at libsodium's interactive passes and the build's
  // memory (BRISEN_PASSWORD_HASH_MIB). A hash made with other costs, or an earlier version's salted
  // SHA-256, is made again once its password was verified.
  static std::pair<unsigned long long, std::size_t> passwordHashCost(); // passes, bytes
  bool setPermanentPassword(const std::string& password);
  bool permanentPasswordSet() const;
  // Compared in constant time; may rewrite the stored hash (above).
  bool verifyPermanentPassword(const std::string& password);

  // Two-factor login: a new secret stays pending until a code of it is verified.
  std::string generate2Fa();
  bool verify2Fa(const std::string& code);
  bool hasValid2Fa() const;

  // The bot token is checked for its form only: "<digits>:<token>".
  std::string verifyBot(const std::string& token);
  bool hasValidBot() const;

  std::string unlockPin() const;
  // The empty text on success, else a message key.
  std::string setUnlockPin(const std::string& pin);

private:
  void ensureIdentityLocked();
  std::string drawTemporaryPasswordLocked() const;
  void rehashPermanentPassword(const std::string& checked, const std::string& password);

  CoreOptions& options_;
  Clock clock_;
  CoreJsonStore file_;
  mutable std::mutex mutex_;
  std::string asyncStatus_;
  std::string deviceId_;
  std::string deviceName_;
  std::string temporaryPassword_;
  std::string pending2Fa_;
};

} // namespace core
