// The stand-in core's behaviour as the app meets it through the real C interface: option stores
// shared by windows, the global events that loads, theme and language changes send, online
// answers, identity, and HTTP through the core against a loopback server.

#include "bridge_fixture.h"

#include "platform/core/peers/core_peers.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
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

// Holds each request until released, then answers 201 with a small JSON body.
class HoldingServer : public QObject {
public:
  HoldingServer() {
    server.listen(QHostAddress::LocalHost, 0);
    connect(&server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
          received += socket->readAll();
          if (received.contains("\r\n\r\n") && !held.contains(socket)) held << socket;
        });
      }
    });
  }
  void release() {
    for (QTcpSocket* socket : held) {
      socket->write("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: 8\r\n"
                    "Connection: close\r\n\r\n{\"id\":7}");
      socket->disconnectFromHost();
    }
    held.clear();
  }
  QString url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
  }

  QTcpServer server;
  QByteArray received;
  QList<QTcpSocket*> held;
};

} // namespace

class TestCoreWire : public QObject {
  Q_OBJECT

  QTemporaryDir config_;
  bool configured_ = qputenv("BRISENDESK_CONFIG_DIR", QFile::encodeName(config_.path()));
  StandInCore core;

  std::pair<CoreSubscription, std::shared_ptr<Events>> listenGlobal(BridgeWindow& window, const QString& appType) {
    auto events = std::make_shared<Events>();
    auto stream = window.bridge().startGlobalEventStream(appType);
    auto subscription = stream.listen([events](QString text) {
      events->items.push_back(json::parse(text.toStdString(), nullptr, false));
    });
    core.waitIdle();
    return {subscription, events};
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
    const json all = json::parse(await(second.bridge().mainGetOptions()).toStdString());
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
    core::CorePeers(config_.path()).recordConnection("111222333", {"ann", "ann-pc", "Linux"});
    BridgeWindow main(core);
    BridgeWindow remote(core);
    auto [mainSub, mainEvents] = listenGlobal(main, QStringLiteral("main"));
    auto [remoteSub, remoteEvents] = listenGlobal(remote, QStringLiteral("remote,3"));

    await(main.bridge().mainLoadRecentPeers());
    QVERIFY(waitUntil([&] { return !mainEvents->named("load_recent_peers").empty(); }));
    json peers = json::parse(mainEvents->named("load_recent_peers").back()["peers"].get<std::string>());
    QCOMPARE(peers.size(), std::size_t(1));
    QCOMPARE(peers[0]["id"], json("111222333"));
    QCOMPARE(peers[0]["hostname"], json("ann-pc"));

    await(main.bridge().mainStoreFav({QStringLiteral("444"), QStringLiteral("111222333")}));
    QCOMPARE(await(main.bridge().mainGetFav()).toStringList(), (QStringList{"444", "111222333"}));
    await(main.bridge().mainLoadFavPeers());
    QVERIFY(waitUntil([&] { return !mainEvents->named("load_fav_peers").empty(); }));
    peers = json::parse(mainEvents->named("load_fav_peers").back()["peers"].get<std::string>());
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

    settleFor(50);
    QVERIFY(remoteEvents->named("load_recent_peers").empty());
    QVERIFY(remoteEvents->named("callback_query_onlines").empty());
  }

  void themeAndLanguageReachTheOtherWindows() {
    BridgeWindow main(core);
    BridgeWindow remote(core);
    BridgeWindow files(core);
    auto [mainSub, mainEvents] = listenGlobal(main, QStringLiteral("main"));
    auto [remoteSub, remoteEvents] = listenGlobal(remote, QStringLiteral("remote,1"));
    auto [filesSub, filesEvents] = listenGlobal(files, QStringLiteral("file transfer"));

    await(main.bridge().mainChangeTheme(QStringLiteral("dark")));
    QVERIFY(waitUntil([&] { return !remoteEvents->named("theme").empty() && !filesEvents->named("theme").empty(); }));
    QCOMPARE(remoteEvents->named("theme").back()["dark"], json("dark"));
    await(main.bridge().mainChangeLanguage(QStringLiteral("en")));
    QVERIFY(waitUntil([&] { return !remoteEvents->named("language").empty() && !filesEvents->named("language").empty(); }));
    settleFor(50);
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

    const json status = json::parse(await(first.bridge().mainGetConnectStatus()).toStdString());
    QVERIFY(status["status_num"].is_number_integer());
    QVERIFY(status["video_conn_count"].is_number_integer());
    QVERIFY(first.bridge().versionToNumber(QStringLiteral("1.2.0")) < first.bridge().versionToNumber(QStringLiteral("1.2.4")));
    QCOMPARE(first.bridge().translate(QStringLiteral("Some unknown text"), QStringLiteral("en")),
             QStringLiteral("Some unknown text"));
  }

  void httpThroughTheCore() {
    HoldingServer server;
    BridgeWindow window(core);
    TavrisolImpl& bridge = window.bridge();
    const QString url = server.url(QStringLiteral("/api/ab/peers"));
    await(bridge.mainHttpRequest(url, QStringLiteral("post"), QStringLiteral("{\"a\":1}"),
                                 QStringLiteral(R"({"Content-Type":"application/json","Authorization":"Bearer t"})")));
    QCOMPARE(await(bridge.mainGetHttpStatus(url)), std::optional<QString>(QStringLiteral(" ")));
    QVERIFY(waitUntil([&] { return !server.held.isEmpty(); }));
    QVERIFY(server.received.startsWith("POST /api/ab/peers HTTP/1.1"));
    QVERIFY(server.received.contains("Authorization: Bearer t"));
    QCOMPARE(await(bridge.mainGetHttpStatus(url)), std::optional<QString>(QStringLiteral(" ")));
    server.release();

    std::optional<QString> outcome;
    QVERIFY(waitUntil([&] {
      outcome = await(bridge.mainGetHttpStatus(url));
      return outcome != std::optional<QString>(QStringLiteral(" "));
    }));
    QVERIFY(outcome.has_value());
    const json response = json::parse(outcome->toStdString());
    QCOMPARE(response["status_code"], json(201));
    QCOMPARE(response["body"], json(R"({"id":7})"));
    QCOMPARE(response["headers"]["content-type"], json("application/json"));

    // A request that cannot reach anyone ends as none.
    quint16 closedPort = 0;
    {
      QTcpServer probe;
      probe.listen(QHostAddress::LocalHost, 0);
      closedPort = probe.serverPort();
    }
    const QString refused = QStringLiteral("http://127.0.0.1:%1/api/login").arg(closedPort);
    await(bridge.mainHttpRequest(refused, QStringLiteral("get"), std::nullopt, QStringLiteral("{}")));
    QVERIFY(waitUntil([&] { return !await(bridge.mainGetHttpStatus(refused)).has_value(); }));
  }
};

QTEST_MAIN(TestCoreWire)
#include "test_core_wire.moc"
