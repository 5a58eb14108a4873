// Identity and security of the stand-in core: the ID and its change, the one-time and permanent
// passwords, two-factor codes, the bot token and the settings PIN.

#include "file_size_limit.h"
#include "test_json.h"
#include "platform/core/account/core_identity.h"
#include "platform/core/stores/core_options.h"
#include "platform/core/account/core_totp.h"
#include "test_main.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

#include <nlohmann/json.hpp>

#include <sodium.h>

using namespace core;

// Each test builds a CoreOptions and then a CoreIdentity on top of it, in that order, because the
// identity keeps using the options object it is given. A second pair on the same directory plays a
// restarted program or another process, and sees only what the first has written to disk.
class TestCoreIdentity : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  // Raised before each data row, so dir() gives cfg1, cfg2 and so on, and no row finds the files
  // of another.
  int round_ = 0;
  // A fixed clock for the two-factor test. It lies 20 seconds into a 30-second step (1,699,999,980
  // is a multiple of 30), so going back 30 seconds lands in the step just before.
  int64_t now_ = 1'700'000'000;
  QString dir() const { return tmp_.path() + QStringLiteral("/cfg%1").arg(round_); }

private slots:
  void init() { ++round_; }

  void idAndUuidAreMadeOnceAndKept() {
    std::string id;
    std::string uuid;
    {
      CoreOptions options(dir(), CoreBuild{});
      CoreIdentity identity(dir(), options);
      id = identity.myId();
      uuid = identity.uuid();
    }
    QVERIFY(QRegularExpression("^[1-9][0-9]{8}$").match(QString::fromStdString(id)).hasMatch());
    QCOMPARE(uuid.size(), std::size_t(36));
    // The first pair went out of scope above, so the same ID and UUID can only come from the files
    // it left behind.
    CoreOptions options(dir(), CoreBuild{});
    CoreIdentity again(dir(), options);
    QCOMPARE(again.myId(), id);
    QCOMPARE(again.uuid(), uuid);
  }

  void changeId_data() {
    QTest::addColumn<QString>("newId");
    QTest::addColumn<QString>("status");
    // An empty status means the change was accepted; a refused one leaves the error key there.
    QTest::newRow("valid") << "office_pc-1" << "";
    // The spaces are cut off before the check, which leaves six characters, the shortest length
    // accepted here: "abcde" with five is refused.
    QTest::newRow("trimmed") << "  abcdef  " << "";
    // Sixteen characters is the longest ID accepted; the "too long" row has one more.
    QTest::newRow("sixteen") << "a234567890123456" << "";
    QTest::newRow("too short") << "abcde" << "id-invalid-format";
    QTest::newRow("too long") << "a2345678901234567" << "id-invalid-format";
    QTest::newRow("starts with digit") << "1abcdef" << "id-invalid-format";
    QTest::newRow("bad character") << "abc def" << "id-invalid-format";
    QTest::newRow("slash") << "abc/../def" << "id-invalid-format";
  }
  void changeId() {
    QFETCH(QString, newId);
    QFETCH(QString, status);
    CoreOptions options(dir(), CoreBuild{});
    CoreIdentity identity(dir(), options);
    const std::string before = identity.myId();
    // The status is empty before any change too, so an empty status afterwards proves little by
    // itself; the comparison of the ID below shows whether the change took place.
    QCOMPARE(identity.asyncStatus(), std::string());
    identity.changeId(newId.toStdString());
    QCOMPARE(QString::fromStdString(identity.asyncStatus()), status);
    QCOMPARE(identity.myId(), status.isEmpty() ? newId.trimmed().toStdString() : before);
  }

  void temporaryPasswordFollowsItsOption_data() {
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("numeric");
    QTest::addColumn<int>("expected");
    QTest::newRow("unset") << "" << "" << 6;
    QTest::newRow("8") << "8" << "" << 8;
    QTest::newRow("10 numeric") << "10" << "Y" << 10;
    QTest::newRow("unreadable") << "seven" << "" << 6;
  }
  void temporaryPasswordFollowsItsOption() {
    QFETCH(QString, length);
    QFETCH(QString, numeric);
    QFETCH(int, expected);
    CoreOptions options(dir(), CoreBuild{});
    CoreIdentity identity(dir(), options);
    // Read before the options are set, so a six-character password already exists when the length
    // changes.
    const std::string first = identity.temporaryPassword();
    QCOMPARE(first.size(), std::size_t(6));
    options.setOption("temporary-password-length", length.toStdString());
    options.setOption("allow-numeric-one-time-password", numeric.toStdString());
    // No update is requested in between: reading the password must itself notice the new options.
    // In the "8" row the old six-character password gives way to one of eight.
    const std::string now = identity.temporaryPassword();
    QCOMPARE(int(now.size()), expected);
    if (numeric == "Y") QVERIFY(now.find_first_not_of("0123456789") == std::string::npos);
    QCOMPARE(identity.temporaryPassword(), now); // stable until updated
    identity.updateTemporaryPassword();
    QVERIFY(identity.temporaryPassword() != now);
    // A renewed password follows the options as well, not only the one made when they changed.
    QCOMPARE(int(identity.temporaryPassword().size()), expected);
  }

  void permanentPasswordIsKeptAsASaltedHash() {
    {
      CoreOptions options(dir(), CoreBuild{});
      CoreIdentity identity(dir(), options);
      QVERIFY(!identity.permanentPasswordSet());
      QVERIFY(identity.setPermanentPassword("Correct-Horse-9"));
      QVERIFY(identity.permanentPasswordSet());
      // One byte over the limit is refused, and the refusal leaves the earlier password in place,
      // as the check after the reopening shows.
      QVERIFY(!identity.setPermanentPassword(std::string(CoreIdentity::kMaxEncryptLen + 1, 'x')));
    }
    // Searches each file the core left in the directory, not just the secrets file, so a plain
    // copy in the options or elsewhere would be found too.
    for (const QString& name : QDir(dir()).entryList(QDir::Files)) {
      QFile file(dir() + "/" + name);
      QVERIFY(file.open(QIODevice::ReadOnly));
      QVERIFY2(!file.readAll().contains("Correct-Horse-9"), qPrintable(name));
    }
    CoreOptions options(dir(), CoreBuild{});
    CoreIdentity identity(dir(), options);
    QVERIFY(identity.verifyPermanentPassword("Correct-Horse-9"));
    QVERIFY(!identity.verifyPermanentPassword("correct-horse-9"));
    // Setting an empty password succeeds and removes the stored one. After that even an empty
    // attempt must fail, or having no password would let anyone in.
    QVERIFY(identity.setPermanentPassword(""));
    QVERIFY(!identity.permanentPasswordSet());
    QVERIFY(!identity.verifyPermanentPassword(""));
  }

  // Stored as Argon2id, each time with a salt of its own: a stolen secrets file costs a guesser a
  // slow hash per guess.
  void permanentPasswordIsASlowHash() {
    CoreOptions options(dir(), CoreBuild{});
    CoreIdentity identity(dir(), options);
    QVERIFY(identity.setPermanentPassword("Correct-Horse-9"));
    const std::string first = options.secret("permanent-password-hash");
    QVERIFY2(first.starts_with("$argon2id$"), first.c_str());
    // libsodium returns 0 only if the string is valid and was made with exactly these operation
    // and memory costs, so this ties the stored hash to the current settings.
    QCOMPARE(crypto_pwhash_str_needs_rehash(first.c_str(), CoreIdentity::passwordHashCost().first,
                                            CoreIdentity::passwordHashCost().second),
             0);
    // The same password again must give a different string, because the salt is drawn anew and is
    // part of the string.
    QVERIFY(identity.setPermanentPassword("Correct-Horse-9"));
    QVERIFY(options.secret("permanent-password-hash") != first);
    QVERIFY(identity.verifyPermanentPassword("Correct-Horse-9"));
    QVERIFY(!identity.verifyPermanentPassword("Correct-Horse-"));
  }

  // A hash an earlier version stored (salted SHA-256) or one of lower costs still lets its password
  // in, and is replaced by the current hash on that first success, never on a failure.
  void olderHashesVerifyAndAreRewritten_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("salted SHA-256") << "sha256";
    QTest::newRow("Argon2id at the lowest costs") << "argon2id-min";
  }
  void olderHashesVerifyAndAreRewritten() {
    QFETCH(QString, kind);
    const std::string password = "Tr0ub4dor&3";
    std::string old;
    {
      CoreOptions options(dir(), CoreBuild{});
      if (kind == QLatin1String("sha256")) {
        // The older form keeps its salt in a secret of its own and hashes the salt followed by the
        // password, stored as hex.
        options.setSecret("permanent-password-salt", "k3x9q");
        old = QCryptographicHash::hash(QByteArray("k3x9q") + QByteArray::fromStdString(password), QCryptographicHash::Sha256)
                  .toHex()
                  .toStdString();
      } else {
        // sodium_init returns 0 the first time and 1 if it has already run; only a negative result
        // is a failure.
        QVERIFY(sodium_init() >= 0);
        char text[crypto_pwhash_STRBYTES];
        // The minimum costs give a valid Argon2id string that still counts as outdated, so it
        // takes the renewal path without being the SHA-256 form.
        QCOMPARE(crypto_pwhash_str(text, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                                   crypto_pwhash_MEMLIMIT_MIN),
                 0);
        old = text;
      }
      options.setSecret("permanent-password-hash", old);
    }
    CoreOptions options(dir(), CoreBuild{});
    CoreIdentity identity(dir(), options);
    QVERIFY(identity.permanentPasswordSet());
    // Differs from the right password only in the case of its first letter. The failed attempt
    // must leave the old hash as it was.
    QVERIFY(!identity.verifyPermanentPassword("tr0ub4dor&3"));
    QCOMPARE(options.secret("permanent-password-hash"), old);
    QVERIFY(identity.verifyPermanentPassword(password));
    const std::string now = options.secret("permanent-password-hash");
    QVERIFY2(now.starts_with("$argon2id$") && now != old, now.c_str());
    QCOMPARE(crypto_pwhash_str_needs_rehash(now.c_str(), CoreIdentity::passwordHashCost().first,
                                            CoreIdentity::passwordHashCost().second),
             0);
    // The new string carries its own salt, so the separate one is removed. In the Argon2id row it
    // was never set and is empty anyway.
    QCOMPARE(options.secret("permanent-password-salt"), std::string());
    QVERIFY(identity.verifyPermanentPassword(password));
    // A second renewal would draw a new salt and so change the string; an equal string means
    // nothing was written again.
    QCOMPARE(options.secret("permanent-password-hash"), now); // verified again, kept
    QVERIFY(!identity.verifyPermanentPassword("tr0ub4dor&3"));
  }

  // The hash and its salt change together: when the write of a new hash fails (a full disk), the
  // password stored before still verifies, whether a verification renewed it or the user set another.
  void aFailedWriteKeepsTheOldPassword_data() {
    QTest::addColumn<QString>("writer");
    QTest::newRow("hash renewed by a verification") << "verify";
    QTest::newRow("new password set") << "set";
  }
  void aFailedWriteKeepsTheOldPassword() {
    QFETCH(QString, writer);
    const std::string password = "Tr0ub4dor&3";
    const QByteArray salt("k3x9q");
    const std::string legacy =
        QCryptographicHash::hash(salt + QByteArray::fromStdString(password), QCryptographicHash::Sha256).toHex().toStdString();
    CoreOptions options(dir(), CoreBuild{});
    options.setSecret("permanent-password-salt", salt.toStdString());
    options.setSecret("permanent-password-hash", legacy);
    // The secrets' file as it is with the salt taken out: it may not grow past that, so a write of
    // the salt alone would pass and one of the (longer) new hash fails.
    QTemporaryDir scratch;
    // The copy relies on setSecret having written the file by the time it returns.
    QVERIFY(QFile::copy(dir() + "/secrets.json", scratch.filePath("secrets.json")));
    CoreOptions(scratch.path(), CoreBuild{}).setSecret("permanent-password-salt", "");
    const qint64 withoutSalt = QFileInfo(scratch.filePath("secrets.json")).size();
    // Guards the setup: the limit must be above zero and below the current size, or the writes
    // would not fail in the way this test needs.
    QVERIFY(withoutSalt > 0 && withoutSalt < QFileInfo(dir() + "/secrets.json").size());

    CoreIdentity identity(dir(), options);
    {
      // The limit applies inside this block only; the renewal at the end needs to write again.
      const FileSizeLimit limit{rlim_t(withoutSalt)};
      // The two writers report the same failed write differently. A verification still succeeds,
      // since the password was right and only the renewal is lost, while setting a password
      // returns false.
      if (writer == QLatin1String("verify")) QVERIFY(identity.verifyPermanentPassword(password));
      else QVERIFY(!identity.setPermanentPassword("Correct-Horse-9"));
    }
    // The open options object must go back to the old pair as well, not only the file; a hash
    // without its salt could no longer be verified.
    QCOMPARE(options.secret("permanent-password-hash"), legacy);
    QCOMPARE(options.secret("permanent-password-salt"), salt.toStdString());
    // A fresh pair reads what is really on disk, which the values held in memory above do not
    // show.
    CoreOptions reread(dir(), CoreBuild{});
    CoreIdentity restarted(dir(), reread);
    QVERIFY(!restarted.verifyPermanentPassword("Correct-Horse-9"));
    // Runs without the limit, so this success also performs the renewal that failed before.
    QVERIFY(restarted.verifyPermanentPassword(password));
    // Once the disk takes it, the first success renews the hash.
    QVERIFY2(reread.secret("permanent-password-hash").starts_with("$argon2id$"), reread.secret("permanent-password-hash").c_str());
  }

  // Another process (the connection manager's core) may set a new password while a verification
  // renews the old one's hash: the renewal checks and writes in one step, so the new password stays.
  void aRenewedHashKeepsAPasswordSetMeanwhile() {
    const std::string password = "Tr0ub4dor&3";
    const QByteArray salt("k3x9q");
    CoreOptions options(dir(), CoreBuild{});
    options.setSecret("permanent-password-salt", salt.toStdString());
    options.setSecret("permanent-password-hash",
                      QCryptographicHash::hash(salt + QByteArray::fromStdString(password), QCryptographicHash::Sha256)
                          .toHex()
                          .toStdString());
    CoreIdentity identity(dir(), options);
    // A second pair with an options object of its own on the same directory plays the other
    // process: the two share only the files.
    CoreOptions otherOptions(dir(), CoreBuild{});
    CoreIdentity other(dir(), otherOptions);
    bool setMeanwhile = false;
    CoreJsonStore::TestAccess::beforeUpdate(CoreOptionStore::TestAccess::store(CoreOptions::TestAccess::secrets(options)),
                                            [&] {
                                              // std::exchange sets the flag before the password is
                                              // changed and returns its old value, so the first
                                              // update runs the change and later ones pass
                                              // straight through.
                                              if (std::exchange(setMeanwhile, true)) return;
                                              QVERIFY(other.setPermanentPassword("Correct-Horse-9"));
                                            });

    // Still succeeds: the attempt was checked against the old hash before the hook replaced it.
    // What must not happen is that the renewal then writes the old password's hash over the new
    // one.
    QVERIFY(identity.verifyPermanentPassword(password));

    // Shows that the hook really ran; without it the checks below would not cover the overlap.
    QVERIFY(setMeanwhile);
    QVERIFY(!identity.verifyPermanentPassword(password));
    QVERIFY(identity.verifyPermanentPassword("Correct-Horse-9"));
    QCOMPARE(options.secret("permanent-password-salt"), std::string());
    CoreOptions reread(dir(), CoreBuild{});
    CoreIdentity restarted(dir(), reread);
    QVERIFY(restarted.verifyPermanentPassword("Correct-Horse-9"));
  }

  void totpMatchesTheReferenceVector() {
    // RFC 6238, SHA-1 key "12345678901234567890" at 59 s: 94287082, of which 6 digits are used.
    QCOMPARE(totpCode("12345678901234567890", 59), std::string("287082"));
    // The code is text, not a number, so its leading zero has to survive: 081804 must not turn
    // into 81804.
    QCOMPARE(totpCode("12345678901234567890", 1111111109), std::string("081804"));
    const QByteArray key("\x01\x02\xfe\xff\x10", 5);
    // Five bytes are 40 bits, exactly eight base32 characters, so the round trip needs no padding.
    QCOMPARE(*base32Decode(base32Encode(key)), key);
    QVERIFY(!base32Decode("not base32!").has_value());
  }

  void twoFactorTurnsOnOnlyWithAValidCode() {
    CoreOptions options(dir(), CoreBuild{});
    // The identity takes its time from this callback, so the codes computed below from now_ match
    // what it expects, whenever the test runs.
    CoreIdentity identity(dir(), options, [this] { return now_; });
    QVERIFY(!identity.verify2Fa("123456")); // nothing pending
    const std::string text = identity.generate2Fa();
    const auto at = text.find("secret=");
    QVERIFY(at != std::string::npos);
    // Skips the seven characters of "secret=" and reads up to the next '&'. If none follows, the
    // length becomes huge and substr stops at the end of the text.
    const std::string secret = text.substr(at + 7, text.find('&', at) - at - 7);
    const QByteArray key = *base32Decode(secret);
    // Generating a secret does not turn two-factor on; until a code confirms it, the secret is
    // only pending.
    QVERIFY(!identity.hasValid2Fa());
    const std::string good = totpCode(key, now_);
    // Picks a code sure to differ from the current one, even if that happens to be 000000.
    const std::string wrong = good == "000000" ? "000001" : "000000";
    QVERIFY(!identity.verify2Fa(wrong));
    QVERIFY(!identity.hasValid2Fa());
    // The code of the step before is accepted, which allows for a slow user or clock, and the
    // spaces around it are ignored.
    QVERIFY(identity.verify2Fa(" " + totpCode(key, now_ - 30) + " "));
    QVERIFY(identity.hasValid2Fa());
    QVERIFY(!identity.verify2Fa(good)); // the secret is no longer pending
    // Clearing the option is enough to turn two-factor off; the identity looks at the option again
    // instead of remembering its earlier answer.
    options.setOption("2fa", "");
    QVERIFY(!identity.hasValid2Fa());
  }

  void botTokenNeedsItsForm() {
    CoreOptions options(dir(), CoreBuild{});
    CoreIdentity identity(dir(), options);
    QCOMPARE(identity.verifyBot("nonsense"), std::string("bot-token-invalid"));
    QVERIFY(!identity.hasValidBot());
    // An empty result means success. The accepted form is digits, a colon and a part that may hold
    // letters, digits, '_' and '-', with outer spaces ignored.
    QCOMPARE(identity.verifyBot(" 123456789:AAbbCCddEEffGGhhIIjjKKll_-00 "), std::string());
    QVERIFY(identity.hasValidBot());
    options.setOption("bot", "");
    QVERIFY(!identity.hasValidBot());
  }

  void unlockPin() {
    CoreOptions options(dir(), CoreBuild{});
    CoreIdentity identity(dir(), options);
    QCOMPARE(identity.unlockPin(), std::string());
    // A refusal returns an error key and stores nothing, so the PIN read next is still empty.
    QCOMPARE(identity.setUnlockPin("12"), std::string("unlock-pin-too-short"));
    QCOMPARE(identity.unlockPin(), std::string());
    QCOMPARE(identity.setUnlockPin("1234"), std::string());
    QCOMPARE(identity.unlockPin(), std::string("1234"));
    // An empty PIN is not treated as too short: it removes the PIN and reports success.
    QCOMPARE(identity.setUnlockPin(""), std::string());
    QCOMPARE(identity.unlockPin(), std::string());
  }

  void loginDeviceInfoIsAnObjectWithTheDeviceName() {
    CoreOptions options(dir(), CoreBuild{});
    CoreIdentity identity(dir(), options);
    identity.setDeviceName("workstation");
    const auto info = identity.loginDeviceInfo();
    // Checked before the lookup, because reading a key from a const JSON value is only defined if
    // it is an object that has that key.
    QVERIFY(info.is_object());
    QCOMPARE(info["name"], nlohmann::ordered_json("workstation"));
  }
};

// The tests here need no window, hence the main without a GUI. The moc output is included below
// because the Q_OBJECT class is defined in this .cpp file.
BRISEN_TEST_GUILESS_MAIN(TestCoreIdentity)
#include "test_core_identity.moc"
