// The stand-in core's behaviour as the app meets it through the real C interface: option stores
// shared by windows, the global events that loads, theme and language changes send, online
// answers, identity, HTTP through the core against a loopback server, and the arguments of typed
// methods (the constants they put in included) arriving at the core in C order.

#include "bridge_fixture.h"
#include "generated_bridge/tavrisol_impl.h"
#include "loopback_api_server.h"
#include "test_json.h"
#include "test_main.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace {

// The global events one window hears, parsed.
struct Events {
  std::vector<json> items;
  std::vector<json> named(const std::string& name) const {
    std::vector<json> out;
    for (const auto& item : items)
      if (item.value("name", "") == name) out.push_back(item);
    return out;
  }
};

// Stores a peer as an earlier connection of another instance of the program would have: straight
// into the peers file in the config folder, in the form the core keeps it.
bool storePeerAsAnotherInstance(const QString& configDir, const std::string& id, const json& info) {
  const QString path = configDir + QStringLiteral("/peers.json");
  json doc = json::object();
  QFile existing(path);
  if (existing.open(QIODevice::ReadOnly)) doc = test_json::parseOrDiscarded(existing.readAll().toStdString());
  if (!doc.is_object()) return false;
  doc["peers"][id] = json{{"stored", true}, {"info", info}, {"access_time", QDateTime::currentMSecsSinceEpoch()}};
  doc["last_remote_id"] = id;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const std::string text = test_json::dump(doc);
  file.write(text.data(), qint64(text.size()));
  return file.commit();
}

// A typed method called with chosen arguments; what it answered, as text, where the row checks it.
using TypedCall = std::function<QString(TavrisolImpl&)>;

} // namespace

Q_DECLARE_METATYPE(TypedCall)

class TestCoreWire : public QObject {
  Q_OBJECT

  QTemporaryDir config_;
  bool configured_ = qputenv("BRISENDESK_CONFIG_DIR", QFile::encodeName(config_.path()));
  StandInCore core;

  // The subscription is only a handle: the stream goes on while the window lives.
  std::shared_ptr<Events> listenGlobal(BridgeWindow& window, const QString& appType) {
    auto events = std::make_shared<Events>();
    auto stream = window.bridge().startGlobalEventStream(appType);
    stream.listen([events](QString text) {
      events->items.push_back(test_json::parseOrDiscarded(text.toStdString()));
    });
    core.waitIdle();
    return events;
  }

private slots:
  void initTestCase() { QVERIFY(configured_ && config_.isValid()); }
  void init() { core.reset(); }

  void optionsWrittenInOneWindowAreReadInAnother() {
    BridgeWindow first(core);
    BridgeWindow second(core);
    QCOMPARE(second.bridge().mainGetOptionSync(QStringLiteral("never-written")), QString());
    QCOMPARE(second.bridge().mainGetLocalOption(QStringLiteral("never-written")), QString());
    QCOMPARE(second.bridge().getLocalUiOption(QStringLiteral("never-written")), QString());

    await(first.bridge().mainSetOption(QStringLiteral("approve-mode"), QStringLiteral("click")));
    await(first.bridge().mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("token-1")));
    await(first.bridge().setLocalUiOption(QStringLiteral("peer-tab-index"), QStringLiteral("3")));
    await(first.bridge().mainSetUserDefaultOption(QStringLiteral("view_style"), QStringLiteral("adaptive")));
    await(first.bridge().mainSetPeerOption(QStringLiteral("123456789"), QStringLiteral("rdp_port"), QStringLiteral("3390")));
    first.bridge().mainSetPeerUiOptionSync(QStringLiteral("123456789"), QStringLiteral("wm_RemoteDesktop"), QStringLiteral("{}"));

    QCOMPARE(await(second.bridge().mainGetOption(QStringLiteral("approve-mode"))), QStringLiteral("click"));
    QCOMPARE(second.bridge().mainGetLocalOption(QStringLiteral("access_token")), QStringLiteral("token-1"));
    QCOMPARE(second.bridge().getLocalUiOption(QStringLiteral("peer-tab-index")), QStringLiteral("3"));
    QCOMPARE(second.bridge().mainGetUserDefaultOption(QStringLiteral("view_style")), QStringLiteral("adaptive"));
    QCOMPARE(second.bridge().mainGetPeerOptionSync(QStringLiteral("123456789"), QStringLiteral("rdp_port")),
             QStringLiteral("3390"));
    QCOMPARE(second.bridge().mainGetPeerUiOptionSync(QStringLiteral("123456789"), QStringLiteral("wm_RemoteDesktop")),
             QStringLiteral("{}"));
    QCOMPARE(second.bridge().mainGetPeerUiOptionSync(QStringLiteral("987654321"), QStringLiteral("wm_RemoteDesktop")),
             QString());
    const json all = test_json::parse(await(second.bridge().mainGetOptions()).toStdString());
    QCOMPARE(all["approve-mode"], json("click"));
    QVERIFY(!second.bridge().mainIsOptionFixed(QStringLiteral("approve-mode")));

    // Kept in the config folder, readable by the owner only: the local store holds the token.
    const QFileInfo local(config_.path() + "/options_local.json");
    QVERIFY(local.exists());
    QCOMPARE(local.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    // The empty text unsets.
    await(first.bridge().mainSetOption(QStringLiteral("approve-mode"), QString()));
    QCOMPARE(second.bridge().mainGetOptionSync(QStringLiteral("approve-mode")), QString());
  }

  void loadsAnswerWithTheirEventsToTheMainWindow() {
    // A peer stored by an earlier connection (written by another instance, as a second process would).
    QVERIFY(storePeerAsAnotherInstance(config_.path(), "111222333",
                                       json{{"username", "ann"}, {"hostname", "ann-pc"}, {"platform", "Linux"}}));
    BridgeWindow main(core);
    BridgeWindow remote(core);
    auto mainEvents = listenGlobal(main, QStringLiteral("main"));
    auto remoteEvents = listenGlobal(remote, QStringLiteral("remote,3"));

    await(main.bridge().mainLoadRecentPeers());
    QVERIFY(waitUntil([&] { return !mainEvents->named("load_recent_peers").empty(); }));
    json peers = test_json::parse(mainEvents->named("load_recent_peers").back()["peers"].get<std::string>());
    QCOMPARE(peers.size(), std::size_t(1));
    QCOMPARE(peers[0]["id"], json("111222333"));
    QCOMPARE(peers[0]["hostname"], json("ann-pc"));

    await(main.bridge().mainStoreFav({QStringLiteral("444"), QStringLiteral("111222333")}));
    QCOMPARE(await(main.bridge().mainGetFav()).toStringList(), (QStringList{"444", "111222333"}));
    await(main.bridge().mainLoadFavPeers());
    QVERIFY(waitUntil([&] { return !mainEvents->named("load_fav_peers").empty(); }));
    peers = test_json::parse(mainEvents->named("load_fav_peers").back()["peers"].get<std::string>());
    QCOMPARE(peers.size(), std::size_t(2));
    QCOMPARE(peers[0]["id"], json("444"));

    await(main.bridge().mainLoadLanPeers());
    QVERIFY(waitUntil([&] { return !mainEvents->named("load_lan_peers").empty(); }));
    QVERIFY(mainEvents->named("load_lan_peers").back()["peers"].is_string());

    // Removing a peer is followed by a fresh list without it.
    await(main.bridge().mainRemovePeer(QStringLiteral("111222333")));
    QVERIFY(!await(main.bridge().mainPeerExists(QStringLiteral("111222333"))));
    await(main.bridge().mainLoadRecentPeers());
    QVERIFY(waitUntil([&] { return mainEvents->named("load_recent_peers").size() == 2; }));
    QCOMPARE(mainEvents->named("load_recent_peers").back()["peers"], json("[]"));

    await(main.bridge().queryOnlines({QStringLiteral("555"), QStringLiteral("666")}));
    QVERIFY(waitUntil([&] { return !mainEvents->named("callback_query_onlines").empty(); }));
    const json onlines = mainEvents->named("callback_query_onlines").back();
    QVERIFY(onlines["onlines"].is_string() && onlines["offlines"].is_string());
    QCOMPARE(onlines["onlines"].get<std::string>().size() + onlines["offlines"].get<std::string>().size(),
             std::string("555,666").size());

    // The remote window hears none of that. Its stream keeps the core's order, so a theme change,
    // which it does hear, comes after anything the core had sent it before.
    await(main.bridge().mainChangeTheme(QStringLiteral("light")));
    QVERIFY(waitUntil([&] { return !remoteEvents->named("theme").empty(); }));
    QVERIFY(remoteEvents->named("load_recent_peers").empty());
    QVERIFY(remoteEvents->named("load_fav_peers").empty());
    QVERIFY(remoteEvents->named("callback_query_onlines").empty());
  }

  // As a real core: the service runs once the main window asks, or before any window when the
  // program is installed (its service is a process of its own).
  void serviceStartsWhenAskedOrInstalled_data() {
    QTest::addColumn<bool>("installed");
    QTest::newRow("not installed") << false;
    QTest::newRow("installed") << true;
  }
  void serviceStartsWhenAskedOrInstalled() {
    QFETCH(bool, installed);
    QVERIFY(core.setFact("installed", installed ? "true" : "false"));
    BridgeWindow window(core);
    const auto status = [&] {
      return test_json::parse(await(window.bridge().mainGetConnectStatus()).toStdString())["status_num"];
    };
    QCOMPARE(status(), json(-1));
    await(window.bridge().mainInit(QStringLiteral("/home/u/Documents"), QString()));
    QCOMPARE(status(), json(installed ? 1 : -1));
    await(window.bridge().mainStartService());
    QCOMPARE(status(), json(1));
  }

  void themeAndLanguageReachTheOtherWindows() {
    BridgeWindow main(core);
    BridgeWindow remote(core);
    BridgeWindow files(core);
    auto mainEvents = listenGlobal(main, QStringLiteral("main"));
    auto remoteEvents = listenGlobal(remote, QStringLiteral("remote,1"));
    auto filesEvents = listenGlobal(files, QStringLiteral("file transfer"));

    await(main.bridge().mainChangeTheme(QStringLiteral("dark")));
    QVERIFY(waitUntil([&] { return !remoteEvents->named("theme").empty() && !filesEvents->named("theme").empty(); }));
    QCOMPARE(remoteEvents->named("theme").back()["dark"], json("dark"));
    await(main.bridge().mainChangeLanguage(QStringLiteral("en")));
    QVERIFY(waitUntil([&] { return !remoteEvents->named("language").empty() && !filesEvents->named("language").empty(); }));
    // The main window, which made both changes, hears neither: an answer of its own comes after
    // anything the core had sent it before.
    await(main.bridge().mainLoadLanPeers());
    QVERIFY(waitUntil([&] { return !mainEvents->named("load_lan_peers").empty(); }));
    QVERIFY(mainEvents->named("theme").empty());
    QVERIFY(mainEvents->named("language").empty());
  }

  void identityIsSharedByTheWindows() {
    BridgeWindow first(core);
    BridgeWindow second(core);
    const QString id = await(first.bridge().mainGetMyId());
    QVERIFY(!id.isEmpty());
    QCOMPARE(await(second.bridge().mainGetMyId()), id);
    const QString password = await(first.bridge().mainGetTemporaryPassword());
    QCOMPARE(password.size(), 6);
    await(second.bridge().mainUpdateTemporaryPassword());
    const QString renewed = await(first.bridge().mainGetTemporaryPassword());
    QVERIFY(renewed != password);

    first.bridge().mainChangeId(QStringLiteral("x"));
    QCOMPARE(await(first.bridge().mainGetAsyncStatus()), QStringLiteral("id-invalid-format"));
    QVERIFY(first.bridge().translate(QStringLiteral("id-invalid-format"), QStringLiteral("en")) !=
            QStringLiteral("id-invalid-format"));
    QCOMPARE(await(second.bridge().mainGetMyId()), id);

    const json status = test_json::parse(await(first.bridge().mainGetConnectStatus()).toStdString());
    QVERIFY(status["status_num"].is_number_integer());
    QVERIFY(status["video_conn_count"].is_number_integer());
    QVERIFY(first.bridge().versionToNumber(QStringLiteral("1.2.0")) < first.bridge().versionToNumber(QStringLiteral("1.2.4")));
    QCOMPARE(first.bridge().translate(QStringLiteral("Some unknown text"), QStringLiteral("en")),
             QStringLiteral("Some unknown text"));
  }

  void httpThroughTheCore() {
    loopback::HoldingServer server;
    QVERIFY(server.isListening());
    BridgeWindow window(core);
    TavrisolImpl& bridge = window.bridge();
    const QString url = server.url(QStringLiteral("/api/ab/peers"));
    await(bridge.mainHttpRequest(url, QStringLiteral("post"), QStringLiteral("{\"a\":1}"),
                                 QStringLiteral(R"({"Content-Type":"application/json","Authorization":"Bearer t"})")));
    QCOMPARE(await(bridge.mainGetHttpStatus(url)), std::optional<QString>(QStringLiteral(" ")));
    QVERIFY(waitUntil([&] { return server.received().endsWith("{\"a\":1}"); }));
    QVERIFY(server.received().startsWith("POST /api/ab/peers HTTP/1.1"));
    QVERIFY(server.received().contains("Authorization: Bearer t"));
    QCOMPARE(await(bridge.mainGetHttpStatus(url)), std::optional<QString>(QStringLiteral(" ")));
    server.release({201, {}, R"({"id":7})"});

    std::optional<QString> outcome;
    QVERIFY(waitUntil([&] {
      outcome = await(bridge.mainGetHttpStatus(url));
      return outcome != std::optional<QString>(QStringLiteral(" "));
    }));
    QVERIFY(outcome.has_value());
    const json response = test_json::parse(outcome->toStdString());
    QCOMPARE(response["status_code"], json(201));
    QCOMPARE(response["body"], json(R"({"id":7})"));
    QCOMPARE(response["headers"]["content-type"], json("application/json"));

    // A request that cannot reach anyone ends as none.
    loopback::RefusedPort closedPort;
    QVERIFY(closedPort.isValid());
    const QString refused = closedPort.url(QStringLiteral("/api/login"));
    await(bridge.mainHttpRequest(refused, QStringLiteral("get"), std::nullopt, QStringLiteral("{}")));
    QVERIFY(waitUntil([&] { return !await(bridge.mainGetHttpStatus(refused)).has_value(); }));
  }

  // What the core receives of a typed method's call: the caller's arguments and the row's
  // constants, each in its C place.
  // Installing copies the whole program and registers its service, which may take a minute: the
  // core's other calls answer meanwhile.
  void otherCallsAnswerWhileInstalling() {
    QTemporaryDir target;
    QVERIFY(target.isValid());
    // No service manager to register with: the installation fails after the copy, which is enough.
    qputenv("BRISENDESK_SCM_DIR", "/dev/null/services");
    BridgeWindow window(core);
    auto install = settle(window.bridge().installInstallMe(QString(), target.filePath(QStringLiteral("BrisenDesk"))));
    auto option = settle(window.bridge().mainGetOption(QStringLiteral("never-written")));
    QVERIFY(waitUntil([&] { return option->done; }));
    QVERIFY(!install->done);
    QVERIFY(waitUntil([&] { return install->done; }, 60000));
    qunsetenv("BRISENDESK_SCM_DIR");
    QVERIFY(QFileInfo(target.filePath(QStringLiteral("BrisenDesk/libtavrisol.so"))).isFile());
  }

  void typedMethodsPassTheirArgumentsInCOrder_data() {
    QTest::addColumn<QByteArray>("op");
    QTest::addColumn<TypedCall>("call");
    QTest::addColumn<QString>("args"); // JSON in single quotes; SID stands for the session id
    QTest::addColumn<QString>("answer");
    const auto row = [](const char* op, TypedCall call, const char* args, const char* answer) {
      QTest::newRow(op) << QByteArray(op) << std::move(call) << QString::fromUtf8(args) << QString::fromUtf8(answer);
    };
    const auto s = [](const char* text) { return QString::fromUtf8(text); };

    // The connection manager starts hidden only when the build says so.
    row("cm_get_config", [](TavrisolImpl& b) { return await(b.cmGetConfig()); }, "['hide_cm']", "false");
    row("main_get_env", [](TavrisolImpl& b) { return b.mainGetEnv(); }, "['DISABLE_TAVRISOL_RESTORE_WINDOW_POSITION']",
        "");
    // The core sets the variable in its own process, which is this one.
    row("main_set_env",
        [](TavrisolImpl& b) {
          qunsetenv("IS_TERMINAL_ADMIN");
          b.mainSetEnv();
          return QString::fromLocal8Bit(qgetenv("IS_TERMINAL_ADMIN"));
        },
        "['IS_TERMINAL_ADMIN','Y']", "Y");
    row("main_set_home_dir",
        [](TavrisolImpl& b) {
          await(b.mainSetHomeDir());
          return QString();
        },
        "['']", "");
    row("main_account_auth",
        [s](TavrisolImpl& b) {
          await(b.mainAccountAuth(s("github")));
          return QString();
        },
        "['github',true]", "");
    // Nothing stored under the token's key yet.
    row("main_handle_wayland_screencast_restore_token",
        [s](TavrisolImpl& b) { return await(b.mainHandleWaylandScreencastRestoreToken(s("get"))); },
        "['wayland-restore-token','get']", "");

    // Session calls reach the core whether or not it holds the session; none is open here.
    row("session_add_existed_sync",
        [s](TavrisolImpl& b) {
          const QString failure = b.sessionAddExistedSync(s("peer"), kSessionId, {0, 1}, true);
          return failure.isEmpty() ? s("added") : s("refused");
        },
        "['peer',SID,{'i32':[0,1]},true]", "refused");
    row("session_get_common_sync",
        [s](TavrisolImpl& b) { return b.sessionGetCommonSync(kSessionId, s("login_method")).value_or(s("none")); },
        "[SID,'login_method','']", "none");
    row("session_get_ui_option",
        [s](TavrisolImpl& b) { return await(b.sessionGetUiOption(kSessionId)).value_or(s("none")); },
        "[SID,'custom_scale_percent']", "none");
    row("session_set_common",
        [s](TavrisolImpl& b) {
          await(b.sessionSetCommon(kSessionId, s("N")));
          return QString();
        },
        "[SID,'continue-insecure-connection','N']", "");
    row("session_switch_display",
        [](TavrisolImpl& b) {
          await(b.sessionSwitchDisplay(kSessionId, {1}));
          return QString();
        },
        "[true,SID,{'i32':[1]}]", "");
    row("session_read_dir_to_remove_recursive",
        [s](TavrisolImpl& b) {
          await(b.sessionReadDirToRemoveRecursive(kSessionId, 3, s("/d"), false));
          return QString();
        },
        "[SID,3,'/d',false,true]", "");
    row("session_send_files",
        [s](TavrisolImpl& b) {
          await(b.sessionSendFiles(kSessionId, 9, s("/a"), s("/b"), true, false, true));
          return QString();
        },
        "[SID,9,'/a','/b',0,true,false,true]", "");
  }

  void typedMethodsPassTheirArgumentsInCOrder() {
    QFETCH(QByteArray, op);
    QFETCH(TypedCall, call);
    QFETCH(QString, args);
    QFETCH(QString, answer);
    BridgeWindow window(core);
    QCOMPARE(call(window.bridge()), answer);
    args.replace(QStringLiteral("SID"), QString::fromStdString(sessionIdJson()));
    QCOMPARE(QString::fromStdString(core.lastArgs(op.constData())), QString::fromStdString(js(qPrintable(args))));
  }
};

BRISEN_TEST_MAIN(TestCoreWire)
#include "test_core_wire.moc"
