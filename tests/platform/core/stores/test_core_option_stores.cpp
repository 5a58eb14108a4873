// The option stores of the stand-in core: empty for unset keys, kept across restarts in owner-only
// files, shared between instances (processes), with the build's fixed and built-in options.

#include "file_size_limit.h"
#include "test_json.h"
#include "platform/core/stores/core_build.h"
#include "platform/core/stores/core_config_dir.h"
#include "platform/core/stores/core_option_store.h"
#include "platform/core/stores/core_options.h"
#include "test_main.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <thread>

using namespace core;
using json = nlohmann::ordered_json;

namespace {

// Both bits an owner needs to read and rewrite a file. The restart test demands them through
// testFlags(), because ownerOnly() checks only that nobody else has access.
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Masks the permissions with the six group and other bits and accepts only a zero result, so the
// owner's bits play no part. A file of mode 0600 and a folder of mode 0700 both pass, while 0640
// fails on ReadGroup.
bool ownerOnly(const QString& path) {
  const auto perms = QFileInfo(path).permissions();
  const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  return (perms & others) == 0;
}

} // namespace

// The slots run against real files below one temporary folder that lives as long as the test
// object. A restart or a second process is played by building another CoreOptions or
// CoreOptionStore over the same path, so what the new object answers must have come from the disk.
// Settings of the build are passed in as a CoreBuild, which keeps most slots independent of the
// environment; the two that test the environment change variables themselves.
class TestCoreOptionStores : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  // A subfolder rather than the temporary folder itself, so that init() can delete it whole while
  // tmp_ stays valid. After init() it does not exist, so the stores have to create it on their
  // first write.
  QString dir() const { return tmp_.path() + QStringLiteral("/cfg"); }

private slots:
  // Qt Test calls this before each test function and again before each data row. Without it, a row
  // such as "local" would start with the files that the "main" row left behind.
  void init() {
    QDir(dir()).removeRecursively();
  }

  // An empty value and a missing key are one state: setting "" takes the key out instead of
  // storing an empty text.
  void unsetKeyReadsEmptyAndEmptyValueUnsets() {
    CoreOptionStore store(dir() + "/s.json");
    QCOMPARE(store.get("never-written"), std::string());
    store.set("k", "v");
    QCOMPARE(store.get("k"), std::string("v"));
    store.set("k", "");
    QCOMPARE(store.get("k"), std::string());
    // get() answers "" for a missing key and would do so for a stored empty text too, so only the
    // listing shows that the key is really gone.
    QVERIFY(!store.all().contains("k"));
  }

  // One value goes into each of the four stores, and a second instance reads them back.
  void valuesSurviveARestartInOwnerOnlyFiles() {
    {
      // The inner scope ends this instance before the next one is built, so nothing held in its
      // memory can answer the later reads.
      CoreOptions options(dir(), CoreBuild{});
      QVERIFY(options.setOption("api-server", "http://127.0.0.1:9"));
      QVERIFY(options.setLocalOption("access_token", "secret-token"));
      QVERIFY(options.setUiLocalOption("peer-tab-index", "2"));
      QVERIFY(options.setUserDefaultOption("view_style", "adaptive"));
    }
    CoreOptions again(dir(), CoreBuild{});
    QCOMPARE(again.option("api-server"), std::string("http://127.0.0.1:9"));
    QCOMPARE(again.localOption("access_token"), std::string("secret-token"));
    QCOMPARE(again.uiLocalOption("peer-tab-index"), std::string("2"));
    QCOMPARE(again.userDefaultOption("view_style"), std::string("adaptive"));
    // The stores are separate: a key of one is unset in the others.
    QCOMPARE(again.localOption("api-server"), std::string());
    // The reverse direction: access_token went into the local store only, so the main store must
    // not know it.
    QCOMPARE(again.option("access_token"), std::string());

    QVERIFY(ownerOnly(dir()));
    const QStringList files = QDir(dir()).entryList(QDir::Files);
    // Guards the loop below, which would pass without checking anything if the folder were empty
    // or the file had another name.
    QVERIFY(files.contains("options_local.json"));
    // Goes through whatever files the stores left in the folder, not just the known option files,
    // so a side file readable by others fails as well. The file name is the failure message.
    for (const QString& file : files) QVERIFY2(ownerOnly(dir() + "/" + file), qPrintable(file));
    // ownerOnly() would accept a file with no permission bits at all; this requires that the owner
    // can still read and write it.
    QVERIFY(QFileInfo(dir() + "/options_local.json").permissions().testFlags(kOwnerOnly));
  }

  void writeOfOneInstanceIsReadByAnother() {
    // Two instances over one folder stand for two processes (main UI and connection manager).
    CoreOptions first(dir(), CoreBuild{});
    CoreOptions second(dir(), CoreBuild{});
    // This read comes before the write on purpose: it gives the second instance the chance to load
    // its state, so the next read fails if it goes on answering from an old copy.
    QCOMPARE(second.option("approve-mode"), std::string());
    first.setOption("approve-mode", "click");
    QCOMPARE(second.option("approve-mode"), std::string("click"));
    // The same in the other direction, now with a value already present that has to be replaced.
    second.setOption("approve-mode", "password");
    QCOMPARE(first.option("approve-mode"), std::string("password"));
  }

  // Two stores over one file stand for two processes writing at once: each update reads, changes
  // and writes under the other's exclusion, so no key of either is lost.
  void twoWritersLoseNothing() {
    const QString path = dir() + "/shared.json";
    CoreOptionStore first(path);
    CoreOptionStore second(path);
    // The prefixes keep the key sets apart: one thread writes a0 to a149, the other b0 to b149. No
    // key is written twice, so the full count is 2 * 150 = 300 and each lost update lowers it.
    constexpr int kEach = 150;
    const auto writeAll = [](CoreOptionStore& store, const char* prefix) {
      for (int i = 0; i < kEach; ++i) store.set(prefix + std::to_string(i), "v");
    };
    // std::thread copies its arguments, and writeAll takes the store by non-const reference, so
    // std::ref is needed to hand over the store itself.
    std::thread a(writeAll, std::ref(first), "a");
    std::thread b(writeAll, std::ref(second), "b");
    // Both writers must have ended before the counts are taken, and a std::thread destroyed while
    // still joinable ends the process.
    a.join();
    b.join();
    // A fresh store counts what is in the file. The two writers are then asked as well, since each
    // must also see the 150 keys that the other one wrote.
    QCOMPARE(int(CoreOptionStore(path).all().size()), 2 * kEach);
    QCOMPARE(int(first.all().size()), 2 * kEach);
    QCOMPARE(int(second.all().size()), 2 * kEach);
  }

  // A write that does not reach the disk leaves the value as it was, and the caller hears of it,
  // in every store.
  void aFailedWriteKeepsTheFormerValue_data() {
    // The text in this column selects the branch in the get and set lambdas of the test. "socks"
    // is not compared anywhere: it takes the last branch of both, and so would a misspelt name.
    QTest::addColumn<QString>("store");
    QTest::newRow("main") << "main";
    QTest::newRow("local") << "local";
    QTest::newRow("UI local") << "ui-local";
    QTest::newRow("user default") << "user-default";
    QTest::newRow("secret") << "secret";
    QTest::newRow("secret peer option") << "peer-secret";
    QTest::newRow("proxy") << "socks";
  }
  void aFailedWriteKeepsTheFormerValue() {
    QFETCH(QString, store);
    const auto get = [&](const CoreOptions& options) {
      if (store == "main") return options.option("api-server");
      if (store == "local") return options.localOption("api-server");
      if (store == "ui-local") return options.uiLocalOption("api-server");
      if (store == "user-default") return options.userDefaultOption("api-server");
      if (store == "secret") return options.secret("api-server");
      if (store == "peer-secret") return options.peerSecret("123", "rdp_password");
      const auto socks = options.socks();
      return socks[0] + "|" + socks[1] + "|" + socks[2];
    };
    // Results of the setters are dropped here, because the test expects a failed write to arrive
    // as an exception.
    const auto set = [&](CoreOptions& options, const std::string& value) {
      if (store == "main") options.setOption("api-server", value);
      else if (store == "local") options.setLocalOption("api-server", value);
      else if (store == "ui-local") options.setUiLocalOption("api-server", value);
      else if (store == "user-default") options.setUserDefaultOption("api-server", value);
      else if (store == "secret") options.setSecret("api-server", value);
      else if (store == "peer-secret") options.setPeerSecret("123", "rdp_password", value);
      else options.setSocks("10.0.0.1:1080", value, value);
    };
    CoreOptions options(dir(), CoreBuild{});
    set(options, "old");
    // The state is taken as the store reports it, since for the proxy it is the joined text and
    // not plain "old". The next line therefore searches for "old" instead of comparing.
    const std::string before = get(options);
    QVERIFY(before.find("old") != std::string::npos);
    // 4096 characters are four times the limit of 1024 bytes set below, so the write is too large
    // whatever else the file holds.
    const std::string big(4096, 'x');
    {
      // Files may not grow past 1 KiB meanwhile (root passes any permission, not this limit).
      FileSizeLimit limit(1024);
      QVERIFY_THROWS_EXCEPTION(std::runtime_error, set(options, big));
    }
    // The instance whose write failed must not keep the new value in memory. The line after it
    // asks a new instance, which shows that the file was not left cut off or half written.
    QCOMPARE(get(options), before);
    QCOMPARE(get(CoreOptions(dir(), CoreBuild{})), before);
  }

  void corruptFileIsSetAsideAndReadsEmpty() {
    // init() has removed the folder and QFile::open() creates no folders, so it is made here
    // before the broken file is planted.
    QDir().mkpath(dir());
    QFile file(dir() + "/options_main.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    // Closing flushes the buffered text, so the store finds the broken content and not an empty
    // file.
    file.close();
    CoreOptions options(dir(), CoreBuild{});
    QCOMPARE(options.option("anything"), std::string());
    // The unreadable content is kept under another name instead of being overwritten, and the
    // store can then write a good file under the usual name, as the last two lines show.
    QVERIFY(QFile::exists(dir() + "/options_main.json.corrupt"));
    options.setOption("k", "v");
    QCOMPARE(CoreOptions(dir(), CoreBuild{}).option("k"), std::string("v"));
  }

  // The fixed values cover more than one store: theme is read through the local options and
  // approve-mode through the main ones, though neither was ever written.
  void fixedOptionsWinAndRefuseWrites() {
    CoreBuild build = CoreBuild::fromJson(test_json::parse(R"({
      "custom-client": true, "disable-ab": true, "incoming-only": "yes",
      "buildin-options": {"hide-help-cards": "Y", "remove-preset-password-warning": "N", "bad": 3},
      "fixed-options": {"theme": "dark", "approve-mode": "click"}
    })"));
    QVERIFY(build.customClient);
    QVERIFY(build.disableAb);
    QVERIFY(!build.incomingOnly); // not a boolean: the ordinary value stays
    QVERIFY(!build.disableAccount);
    CoreOptions options(dir(), build);
    QVERIFY(options.isOptionFixed("theme"));
    QVERIFY(!options.isOptionFixed("lang"));
    QCOMPARE(options.localOption("theme"), std::string("dark"));
    QVERIFY(!options.setLocalOption("theme", "light"));
    // Read again after the refused write: returning false is not enough, the value must also be
    // unchanged.
    QCOMPARE(options.localOption("theme"), std::string("dark"));
    QCOMPARE(options.option("approve-mode"), std::string("click"));
    // The whole listing has to carry the fixed value too, not just the lookup of a single key.
    QCOMPARE(options.options()["approve-mode"], json("click"));
    QCOMPARE(options.buildinOption("hide-help-cards"), std::string("Y"));
    // "N" comes back as written and is not treated as unset. The entry "bad" is a number, not a
    // text, and so reads as empty, like the key below that was not given at all.
    QCOMPARE(options.buildinOption("remove-preset-password-warning"), std::string("N"));
    QCOMPARE(options.buildinOption("bad"), std::string());
    QCOMPARE(options.buildinOption("hide-stop-service"), std::string());
  }

  // Each of the plain stores answers the fixed value and refuses to write it, and keeps its own keys.
  void plainStoresHonourFixedOptions_data() {
    QTest::addColumn<QString>("store");
    QTest::newRow("local") << "local";
    QTest::newRow("UI local") << "ui-local";
    QTest::newRow("user default") << "user-default";
  }
  void plainStoresHonourFixedOptions() {
    QFETCH(QString, store);
    CoreBuild build;
    build.fixedOptions["theme"] = "dark";
    CoreOptions options(dir(), build);
    // The last branch serves the "user-default" row; set below is built the same way and passes on
    // the store's answer, true for a written value and false for a refused one.
    const auto get = [&](const std::string& key) {
      if (store == "local") return options.localOption(key);
      if (store == "ui-local") return options.uiLocalOption(key);
      return options.userDefaultOption(key);
    };
    const auto set = [&](const std::string& key, const std::string& value) {
      if (store == "local") return options.setLocalOption(key, value);
      if (store == "ui-local") return options.setUiLocalOption(key, value);
      return options.setUserDefaultOption(key, value);
    };
    QCOMPARE(get("theme"), std::string("dark"));
    QVERIFY(!set("theme", "light"));
    QCOMPARE(get("theme"), std::string("dark"));
    // A key that is not fixed is still accepted, so the refusal above concerns the key and not the
    // store as a whole.
    QVERIFY(set("lang", "de"));
    QCOMPARE(get("lang"), std::string("de"));
    // Each store is its own: the key written here is unset in the main options.
    QCOMPARE(options.option("lang"), std::string());
  }

  // The settings show what a new session starts with while the user chose nothing; a choice, or a
  // fixed value, wins, and keys without a start value stay empty.
  void userDefaultsAnswerWhatASessionStartsWith_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("start");
    // The chosen value differs from the start value in each row; otherwise the test could not tell
    // a stored choice from the answer given without one.
    QTest::addColumn<QString>("chosen");
    QTest::newRow("view style") << "view_style" << "original" << "adaptive";
    QTest::newRow("scroll style") << "scroll_style" << "scrollauto" << "scrollbar";
    QTest::newRow("image quality") << "image_quality" << "balanced" << "best";
    QTest::newRow("codec") << "codec-preference" << "auto" << "av1";
    QTest::newRow("no start value") << "show_monitors_toolbar" << "" << "Y";
  }
  // Walks one key through its states: nothing chosen, chosen, choice cleared, fixed by the build.
  // For view_style the answers are "original", "adaptive", "original" and "fixed".
  void userDefaultsAnswerWhatASessionStartsWith() {
    QFETCH(QString, key);
    QFETCH(QString, start);
    QFETCH(QString, chosen);
    CoreOptions options(dir(), CoreBuild{});
    QCOMPARE(options.userDefaultOption(key.toStdString()), start.toStdString());
    QVERIFY(options.setUserDefaultOption(key.toStdString(), chosen.toStdString()));
    QCOMPARE(options.userDefaultOption(key.toStdString()), chosen.toStdString());
    // Clearing brings back the start value and not an empty text, except in the row whose start
    // value is itself empty.
    QVERIFY(options.setUserDefaultOption(key.toStdString(), ""));
    QCOMPARE(options.userDefaultOption(key.toStdString()), start.toStdString());
    CoreBuild build;
    build.fixedOptions[key.toStdString()] = "fixed";
    QCOMPARE(CoreOptions(dir(), build).userDefaultOption(key.toStdString()), std::string("fixed"));
  }

  // An empty object stands for a build that sets nothing, so each field must keep its built-in
  // value.
  void ordinaryBuildHasNoSwitchesAndIsNamed() {
    const CoreBuild build = CoreBuild::fromJson(json::object());
    QVERIFY(!build.customClient && !build.disableAb && !build.disableAccount && !build.disableGroupPanel &&
            !build.disableInstallation && !build.disableSettings && !build.incomingOnly && !build.outgoingOnly);
    QCOMPARE(build.appName, std::string("BrisenDesk"));
    QVERIFY(build.uriPrefix.find("tavrisol") != std::string::npos);
    QVERIFY(!build.buildDate.empty());
  }

  // A switch is on for true or the core's own "Y"; any other value leaves it off.
  void buildSwitchSpellings_data() {
    // Holds raw JSON text, so the rows for texts bring their own quotes. The "Y" row yields
    // {"disable-installation": "Y", "app-name": 7}, while the "true" row puts in a bare boolean.
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("on");
    QTest::newRow("true") << "true" << true;
    QTest::newRow("Y") << R"("Y")" << true;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("N") << R"("N")" << false;
    QTest::newRow("yes") << R"("yes")" << false;
    QTest::newRow("a number") << "1" << false;
    QTest::newRow("null") << "null" << false;
  }
  void buildSwitchSpellings() {
    QFETCH(QString, value);
    QFETCH(bool, on);
    const std::string text = R"({"disable-installation": )" + value.toStdString() + R"(, "app-name": 7})";
    const CoreBuild build = CoreBuild::fromJson(test_json::parse(text));
    QCOMPARE(build.disableInstallation, on);
    QCOMPARE(build.appName, std::string("BrisenDesk")); // not a text: the ordinary name stays
  }

  // Where no installer runs, the build says whether the program counts as installed and which
  // version an update brings; anything else keeps the ordinary build's answer.
  void buildInstallationState_data() {
    QTest::addColumn<QString>("text");
    // The expected state as JSON text, because the field may hold a boolean or a text: dump()
    // gives false without quotes but "lower" with them.
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("newVersion");
    QTest::newRow("ordinary") << "{}" << "false" << "";
    QTest::newRow("installed") << R"({"installed": true, "new-version": "1.2.0"})" << "true" << "1.2.0";
    QTest::newRow("older copy") << R"({"installed": "lower"})" << R"("lower")" << "";
    // Unlike the switches, "installed" does not take "Y" for true, and a version given as a number
    // is ignored.
    QTest::newRow("other kinds") << R"({"installed": "Y", "new-version": 2})" << "false" << "";
  }
  void buildInstallationState() {
    QFETCH(QString, text);
    QFETCH(QString, installed);
    QFETCH(QString, newVersion);
    const CoreBuild build = CoreBuild::fromJson(test_json::parse(text.toStdString()));
    QCOMPARE(QString::fromStdString(build.installed.dump()), installed);
    QCOMPARE(QString::fromStdString(build.newVersion), newVersion);
  }

  void buildSettingsComeFromTheNamedFile() {
    // Lies beside dir(), not in it, so init() does not remove it.
    const QString path = tmp_.filePath("build.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"app-name": "Other", "version": "2.0.1", "disable-installation": "Y"})");
    file.close();
    // The caller's own setting is kept so that it can be put back after the two reads.
    const QByteArray saved = qgetenv("BRISENDESK_BUILD_CONFIG");
    qputenv("BRISENDESK_BUILD_CONFIG", QFile::encodeName(path));
    const CoreBuild custom = CoreBuild::fromEnvironment();
    // A path with no file behind it must give the ordinary build, not an error.
    qputenv("BRISENDESK_BUILD_CONFIG", tmp_.filePath("missing.json").toUtf8());
    const CoreBuild missing = CoreBuild::fromEnvironment();
    // Restored before the comparisons, because a failing QCOMPARE returns from the function at
    // once and would leave the changed variable to the following tests.
    if (saved.isEmpty()) qunsetenv("BRISENDESK_BUILD_CONFIG");
    else qputenv("BRISENDESK_BUILD_CONFIG", saved);
    QCOMPARE(custom.appName, std::string("Other"));
    QCOMPARE(custom.version, std::string("2.0.1"));
    QVERIFY(custom.disableInstallation);
    QCOMPARE(missing.appName, std::string("BrisenDesk"));
    QVERIFY(!missing.disableInstallation);
  }

  // The keys 2fa and bot are accepted by setOption() like ordinary ones, but option() answers
  // empty and options() leaves them out; only secret() gives the value back.
  void secretsAreNeverListedOrReadBack() {
    CoreOptions options(dir(), CoreBuild{});
    options.setOption("custom-rendezvous-server", "id.example.org");
    options.setOption("2fa", "JBFHX9CSUMMI2IFV");
    options.setOption("bot", "12345:abcdefghijklmnopqrstuvwxyz");
    QCOMPARE(options.option("2fa"), std::string());
    QCOMPARE(options.secret("2fa"), std::string("JBFHX9CSUMMI2IFV"));
    const json all = options.options();
    QVERIFY(!all.contains("2fa"));
    QVERIFY(!all.contains("bot"));
    // An ordinary key written the same way is listed, so the two absences above do not come from
    // an empty listing.
    QCOMPARE(all["custom-rendezvous-server"], json("id.example.org"));
    // Clearing through the main store clears the secret.
    options.setOption("2fa", "");
    QCOMPARE(options.secret("2fa"), std::string());
    // Looks into the file itself, as the store's answers alone would not show whether the token
    // had been written there in plain text.
    QFile mainFile(dir() + "/options_main.json");
    QVERIFY(mainFile.open(QIODevice::ReadOnly));
    QVERIFY(!mainFile.readAll().contains("abcdefghijklmnopqrstuvwxyz"));
  }

  // socks() answers server, user and password in this order.
  void socksAreAllOrNothing() {
    CoreOptions options(dir(), CoreBuild{});
    options.setSocks("socks5://127.0.0.1:1080", "user", "pw");
    QCOMPARE(options.socks()[0], std::string("socks5://127.0.0.1:1080"));
    QCOMPARE(options.socks()[2], std::string("pw"));
    // The proxy password must not surface anywhere in the listed options, whatever key it might be
    // under.
    QVERIFY(test_json::dump(options.options()).find("pw") == std::string::npos);
    // Without a server the user and password are dropped, even though this call passes both.
    options.setSocks("", "user", "pw");
    QCOMPARE(options.socks()[1], std::string());
    QCOMPARE(options.socks()[2], std::string());
  }

  void configDirFollowsTheEnvironment() {
    // The trailing slash is deliberate: the answer is expected in the cleaned form, without it.
    qputenv("BRISENDESK_CONFIG_DIR", QFile::encodeName(dir() + "/x/"));
    QCOMPARE(configDir(), QDir::cleanPath(dir() + "/x"));
    qunsetenv("BRISENDESK_CONFIG_DIR");
    QVERIFY(configDir().endsWith("/BrisenDesk"));
    // Two levels are missing here, so the parents have to be created as well; the permissions are
    // checked on the innermost folder.
    QVERIFY(ensurePrivateDir(dir() + "/y/z"));
    QVERIFY(ownerOnly(dir() + "/y/z"));
  }
};

BRISEN_TEST_GUILESS_MAIN(TestCoreOptionStores)
#include "test_core_option_stores.moc"
