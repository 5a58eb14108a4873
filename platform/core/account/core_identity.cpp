/*
 * Makes the ID and UUID on first use, draws one-time passwords, and checks the permanent password,
 * two-factor codes, bot token and PIN before they count. One mutex guards the strings held in
 * memory; the methods ending in Locked expect their caller to hold it. It is not recursive, so
 * code holding it must not call myId(), uuid() or deviceName(). A permanent password check picks
 * its algorithm from the stored hash and, on success, may pass the password on to be hashed again.
 */
#include "account/core_identity.h"

#include "stores/core_options.h"
#include "account/core_totp.h"
#include "stores/core_domain_log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

#include <sodium.h>

namespace core {
namespace {

using json = nlohmann::ordered_json;

// Slow for a guesser, quick enough for a login: libsodium's interactive passes, the memory a build setting.
constexpr unsigned long long kPasswordHashOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
// The cast comes before the shift, so that the product is computed in size_t and not in int: 64
// MiB becomes 67108864 bytes.
constexpr std::size_t kPasswordHashMemory = std::size_t(BRISEN_PASSWORD_HASH_MIB) << 20;
static_assert(kPasswordHashMemory >= 8u << 20, "a password hash of less than 8 MiB is cheap to guess");

// Draws each character on its own from the operating system's random source. The alphabet must not
// be empty, since an index into it is drawn.
std::string randomText(std::size_t length, std::string_view alphabet) {
  std::string out;
  auto* random = QRandomGenerator::system();
  for (std::size_t i = 0; i < length; ++i)
    out += alphabet[random->bounded(static_cast<quint32>(alphabet.size()))];
  return out;
}

// Hashes of earlier versions: SHA-256 of the salt and the password, in hex.
std::string legacyHash(const std::string& salt, const std::string& password) {
  return QCryptographicHash::hash(QByteArray::fromStdString(salt + password), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

bool isSlowHash(const std::string& stored) { return stored.starts_with("$argon2"); }

// Argon2id with its salt and costs in the text it makes; empty when it could not be made (no memory).
std::string slowHash(const std::string& password) {
  // sodium_init() gives 1 when the library is already initialised, so only a negative value is a
  // failure.
  if (sodium_init() < 0) return {};
  // The text libsodium writes here ends with a zero byte, which lets the array be returned as a C
  // string.
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), kPasswordHashOps, kPasswordHashMemory) != 0) return {};
  return out;
}

bool validIdForm(const std::string& id) {
  // One letter and 5 to 15 more characters, so 6 to 16 in all: "abc123" passes, "123456" does not.
  // The all-digit IDs that ensureIdentityLocked() draws would not pass; the form is for IDs a user
  // picks.
  static const QRegularExpression form(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]{5,15}$"));
  return form.match(QString::fromStdString(id)).hasMatch();
}

// Counts UTF-16 units, not bytes: "é" counts 1, a character outside the basic plane 2.
std::size_t utf8Length(const std::string& text) { return static_cast<std::size_t>(QString::fromStdString(text).size()); }

} // namespace

CoreIdentity::CoreIdentity(const QString& dir, CoreOptions& options, Clock clock)
    : options_(options), clock_(std::move(clock)), file_(dir + QStringLiteral("/identity.json")) {
  // Calling an empty std::function throws, so a missing clock is replaced once here.
  if (!clock_) clock_ = [] { return QDateTime::currentSecsSinceEpoch(); };
}

// Runs before each read of the ID or UUID, so a missing, empty or non-string value is filled in
// first. Values already there are kept, and both are checked and filled in one update. The caller
// holds mutex_.
void CoreIdentity::ensureIdentityLocked() {
  file_.update([](json& doc) {
    bool changed = false;
    // The order matters: operator[] would insert a missing key, and get_ref throws on a value that
    // is no string.
    if (!doc.contains("id") || !doc["id"].is_string() || doc["id"].get_ref<const std::string&>().empty()) {
      // The first digit is never 0, so the ID lies between 100000000 and 999999999 and keeps its
      // nine digits when read as a number.
      doc["id"] = randomText(1, "123456789") + randomText(8, "0123456789");
      changed = true;
    }
    if (!doc.contains("uuid") || !doc["uuid"].is_string() || doc["uuid"].get_ref<const std::string&>().empty()) {
      doc["uuid"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
      changed = true;
    }
    return changed;
  });
}

std::string CoreIdentity::myId() {
  std::lock_guard lock(mutex_);
  ensureIdentityLocked();
  return file_.read([](const json& doc) { return doc.value("id", std::string()); });
}

std::string CoreIdentity::uuid() {
  std::lock_guard lock(mutex_);
  ensureIdentityLocked();
  return file_.read([](const json& doc) { return doc.value("uuid", std::string()); });
}

// Surrounding white space is cut before the form is checked. The change finishes under the lock
// before this returns, so a later asyncStatus() reads its outcome.
void CoreIdentity::changeId(const std::string& newId) {
  std::lock_guard lock(mutex_);
  asyncStatus_ = " ";
  const QString trimmed = QString::fromStdString(newId).trimmed();
  const std::string id = trimmed.toStdString();
  if (!validIdForm(id)) {
    asyncStatus_ = "id-invalid-format";
    return;
  }
  // Makes the UUID too if the file has none yet.
  ensureIdentityLocked();
  const bool written = file_.update([&](json& doc) {
    doc["id"] = id;
    return true;
  });
  asyncStatus_ = written ? "" : "id-change-failed";
}

std::string CoreIdentity::asyncStatus() const {
  std::lock_guard lock(mutex_);
  return asyncStatus_;
}

void CoreIdentity::setDeviceId(const std::string& id) {
  std::lock_guard lock(mutex_);
  deviceId_ = id;
}

void CoreIdentity::setDeviceName(const std::string& name) {
  std::lock_guard lock(mutex_);
  deviceName_ = name;
}

std::string CoreIdentity::deviceName() const {
  std::lock_guard lock(mutex_);
  // Setting an empty name brings the computer's host name back.
  return deviceName_.empty() ? QSysInfo::machineHostName().toStdString() : deviceName_;
}

// Takes no lock itself, because deviceName() does.
json CoreIdentity::loginDeviceInfo() const {
  return json{{"os", QSysInfo::prettyProductName().toStdString()}, {"type", "client"}, {"name", deviceName()}};
}

namespace {

struct PasswordShape {
  std::size_t length = 6;
  bool numeric = false;
};

// Only the exact texts "8" and "10" change the length; anything else, the empty text included,
// leaves 6.
PasswordShape temporaryPasswordShape(const CoreOptions& options) {
  const std::string lengthText = options.option("temporary-password-length");
  PasswordShape shape;
  if (lengthText == "8") shape.length = 8;
  if (lengthText == "10") shape.length = 10;
  shape.numeric = options.option("allow-numeric-one-time-password") == "Y";
  return shape;
}

// With the numeric option off, an all-digit password still fits, so turning the option off keeps
// the current password while turning it on replaces one with letters. The empty password never
// fits, as its length is 0.
bool hasShape(const std::string& password, const PasswordShape& shape) {
  const bool allDigits = password.find_first_not_of("0123456789") == std::string::npos;
  return password.size() == shape.length && (!shape.numeric || allDigits);
}

} // namespace

std::string CoreIdentity::drawTemporaryPasswordLocked() const {
  const PasswordShape shape = temporaryPasswordShape(options_);
  // Letters that cannot be mistaken for digits and the reverse.
  return randomText(shape.length, shape.numeric ? "0123456789" : "abcdefghijkmnpqrstuvwxyz23456789");
}

// The password starts out empty, which fits no shape, so the first call draws one. Later calls
// return the same text until an option changes its shape.
std::string CoreIdentity::temporaryPassword() {
  std::lock_guard lock(mutex_);
  if (!hasShape(temporaryPassword_, temporaryPasswordShape(options_))) temporaryPassword_ = drawTemporaryPasswordLocked();
  return temporaryPassword_;
}

void CoreIdentity::updateTemporaryPassword() {
  std::lock_guard lock(mutex_);
  // Drawn again until it differs, so that an update always retires the old password. With six
  // digits a repeat comes up once in a million draws.
  std::string next = drawTemporaryPasswordLocked();
  while (next == temporaryPassword_) next = drawTemporaryPasswordLocked();
  temporaryPassword_ = next;
}

// An empty password clears the stored one; more than 128 units are refused before any hashing.
bool CoreIdentity::setPermanentPassword(const std::string& password) {
  if (utf8Length(password) > kMaxEncryptLen) return false;
  std::lock_guard lock(mutex_);
  // The hash and its salt change in one write: a hash left with another one's salt never verifies.
  if (password.empty()) return options_.setSecrets({{"permanent-password-salt", ""}, {"permanent-password-hash", ""}});
  const std::string hash = slowHash(password);
  // Without a hash nothing is written, and the password set before stays valid.
  if (hash.empty()) return false;
  // An Argon2 hash holds its own salt.
  return options_.setSecrets({{"permanent-password-salt", ""}, {"permanent-password-hash", hash}});
}

std::pair<unsigned long long, std::size_t> CoreIdentity::passwordHashCost() { return {kPasswordHashOps, kPasswordHashMemory}; }

bool CoreIdentity::permanentPasswordSet() const { return !options_.secret("permanent-password-hash").empty(); }

// Takes no lock, since rehashPermanentPassword() locks mutex_ itself and would deadlock under it.
// With no password set, every attempt fails, the empty one too.
bool CoreIdentity::verifyPermanentPassword(const std::string& password) {
  const std::string hash = options_.secret("permanent-password-hash");
  if (hash.empty() || sodium_init() < 0) return false;
  if (isSlowHash(hash)) {
    if (crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) != 0) return false;
    // Nonzero when the passes or memory in the stored hash differ from today's constants.
    if (crypto_pwhash_str_needs_rehash(hash.c_str(), kPasswordHashOps, kPasswordHashMemory) != 0)
      rehashPermanentPassword(hash, password);
    return true;
  }
  const std::string legacy = legacyHash(options_.secret("permanent-password-salt"), password);
  // Sizes are compared first because sodium_memcmp reads hash.size() bytes from both sides; the
  // legacy hash is 64 hex digits.
  if (legacy.size() != hash.size() || sodium_memcmp(legacy.data(), hash.data(), hash.size()) != 0) return false;
  rehashPermanentPassword(hash, password);
  return true;
}

// An older or cheaper hash is replaced once the password it checked is known, unless the password
// was changed meanwhile.
void CoreIdentity::rehashPermanentPassword(const std::string& checked, const std::string& password) {
  // Hashed before the lock is taken, so the slow step does not hold up the other methods.
  const std::string hash = slowHash(password);
  if (hash.empty()) return;
  std::lock_guard lock(mutex_);
  // Checked and written in one step of the store: another process may set a password meanwhile.
  if (options_.replaceSecrets("permanent-password-hash", checked,
                              {{"permanent-password-salt", ""}, {"permanent-password-hash", hash}}))
    return;
  // Not written, the checked hash and its salt stay and go on verifying.
  if (options_.secret("permanent-password-hash") == checked)
    qCWarning(lcCoreDomain) << "the permanent password's hash could not be renewed";
}

std::string CoreIdentity::generate2Fa() {
  // 20 bytes are 160 bits, which make exactly 32 base32 characters with no bits left over.
  QByteArray key(20, '\0');
  // fillRange counts 32-bit words, not bytes: 20 / 4 = 5.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), key.size() / 4);
  const std::string secret = base32Encode(key);
  // myId() locks mutex_, so it has to run before the guard below.
  const std::string id = myId();
  std::lock_guard lock(mutex_);
  // Replaces a secret still pending, whose codes stop verifying; the stored one stays until
  // verify2Fa() succeeds.
  pending2Fa_ = secret;
  return "otpauth://totp/BrisenDesk:" + id + "?secret=" + secret + "&issuer=BrisenDesk";
}

bool CoreIdentity::verify2Fa(const std::string& code) {
  std::lock_guard lock(mutex_);
  const std::string trimmed = QString::fromStdString(code).trimmed().toStdString();
  // A wrong code leaves the secret pending, so the user can try again.
  if (pending2Fa_.empty() || !totpVerify(pending2Fa_, trimmed, clock_())) return false;
  options_.setSecret("2fa", pending2Fa_);
  pending2Fa_.clear();
  return true;
}

// An empty secret decodes to nothing, so an unset one counts as invalid.
bool CoreIdentity::hasValid2Fa() const { return base32Decode(options_.secret("2fa")).has_value(); }

std::string CoreIdentity::verifyBot(const std::string& token) {
  // At least five digits, a colon and at least 20 more characters. A token that fails, the empty
  // one included, leaves the stored one as it is.
  static const QRegularExpression form(QStringLiteral("^[0-9]{5,}:[A-Za-z0-9_-]{20,}$"));
  const QString trimmed = QString::fromStdString(token).trimmed();
  if (!form.match(trimmed).hasMatch()) return "bot-token-invalid";
  options_.setSecret("bot", trimmed.toStdString());
  return {};
}

bool CoreIdentity::hasValidBot() const { return !options_.secret("bot").empty(); }

std::string CoreIdentity::unlockPin() const { return options_.secret("unlock-pin"); }

std::string CoreIdentity::setUnlockPin(const std::string& pin) {
  const std::size_t length = utf8Length(pin);
  // Length 0 passes, so an empty PIN can replace an earlier one; 1 to 3 are refused and 4 to 128
  // stored.
  if (length > 0 && length < 4) return "unlock-pin-too-short";
  if (length > kMaxEncryptLen) return "unlock-pin-too-long";
  options_.setSecret("unlock-pin", pin);
  return {};
}

} // namespace core
