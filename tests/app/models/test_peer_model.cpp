// The peer record's JSON forms: what every peer list, cache and the address book read and write.
#include "models/peer_model.h"
#include "models/peer_tab_model.h"
#include "test_main.h"

#include <QTest>

#include <nlohmann/json.hpp>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

Json fullPeerJson() {
  return Json::parse(R"({"id":"123","hash":"h","password":"p","username":"u","hostname":"host","platform":"Linux",
    "alias":"a","tags":["x","y"],"forceAlwaysRelay":"true","rdpPort":"3389","rdpUsername":"ru","loginName":"ln",
    "device_group_name":"g","note":"n","same_server":true})");
}

QByteArray keysOf(const Json& map) {
  QByteArray keys;
  for (auto it = map.begin(); it != map.end(); ++it) keys += QByteArray::fromStdString(it.key()) + ',';
  return keys;
}

} // namespace

class TestPeerModel : public QObject {
  Q_OBJECT

private slots:
  void fromJsonReadsEveryField() {
    const Peer peer = Peer::fromJson(fullPeerJson());
    QCOMPARE(peer.id, QStringLiteral("123"));
    QCOMPARE(peer.hash, QStringLiteral("h"));
    QCOMPARE(peer.password, QStringLiteral("p"));
    QCOMPARE(peer.hostname, QStringLiteral("host"));
    QCOMPARE(peer.tags, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    QVERIFY(peer.forceAlwaysRelay);
    QCOMPARE(peer.rdpPort, QStringLiteral("3389"));
    QCOMPARE(peer.device_group_name, QStringLiteral("g"));
    QCOMPARE(peer.note, QStringLiteral("n"));
    QCOMPARE(peer.same_server, std::optional<bool>(true));
    QVERIFY(!peer.online);
    // Written back in the writer's order with the same values.
    QCOMPARE(QByteArray::fromStdString(peer.toJson().dump()), QByteArray::fromStdString(fullPeerJson().dump()));
  }

  void fromJsonOfLooseInput_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("relay");
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("sameServer"); // -1 absent
    QTest::newRow("empty map") << QByteArray("{}") << false << QString() << -1;
    QTest::newRow("nulls read as empty") << QByteArray(R"({"id":null,"tags":null,"same_server":null})") << false
                                         << QString() << -1;
    QTest::newRow("relay as a boolean is off") << QByteArray(R"({"forceAlwaysRelay":true})") << false << QString()
                                               << -1;
    QTest::newRow("relay as other text is off") << QByteArray(R"({"forceAlwaysRelay":"yes"})") << false << QString()
                                                << -1;
    QTest::newRow("note of another type is empty") << QByteArray(R"({"note":5})") << false << QString() << -1;
    QTest::newRow("same_server false") << QByteArray(R"({"same_server":false})") << false << QString() << 0;
  }
  void fromJsonOfLooseInput() {
    QFETCH(QByteArray, json);
    QFETCH(bool, relay);
    QFETCH(QString, note);
    QFETCH(int, sameServer);
    const Peer peer = Peer::fromJson(Json::parse(json.toStdString()));
    QVERIFY(peer.id.isEmpty());
    QVERIFY(peer.tags.isEmpty());
    QCOMPARE(peer.forceAlwaysRelay, relay);
    QCOMPARE(peer.note, note);
    QCOMPARE(peer.same_server.has_value(), sameServer >= 0);
    if (sameServer >= 0) QCOMPARE(*peer.same_server, sameServer == 1);
  }

  // A list reader drops the whole answer on these, rather than keep a half-read peer.
  void fromJsonRejectsWrongTypes_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not an object") << QByteArray(R"(["id"])");
    QTest::newRow("id a number") << QByteArray(R"({"id":5})");
    QTest::newRow("tags not a list") << QByteArray(R"({"tags":"a,b"})");
    QTest::newRow("tag not a text") << QByteArray(R"({"tags":[1]})");
    QTest::newRow("same_server a text") << QByteArray(R"({"same_server":"true"})");
  }
  void fromJsonRejectsWrongTypes() {
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Peer::fromJson(Json::parse(json.toStdString())));
  }

  void writersKeepTheirKeysAndOrder() {
    const Peer peer = Peer::fromJson(fullPeerJson());
    QCOMPARE(keysOf(peer.toJson()), QByteArray("id,hash,password,username,hostname,platform,alias,tags,"
                                               "forceAlwaysRelay,rdpPort,rdpUsername,loginName,device_group_name,"
                                               "note,same_server,"));
    QCOMPARE(peer.toJson()["forceAlwaysRelay"], Json("true"));
    QCOMPARE(keysOf(peer.toCustomJson(true)), QByteArray("id,username,hostname,platform,alias,tags,hash,"));
    QCOMPARE(keysOf(peer.toCustomJson(false)), QByteArray("id,username,hostname,platform,alias,tags,"));
    QCOMPARE(keysOf(peer.toGroupCacheJson()), QByteArray("id,username,hostname,platform,loginName,device_group_name,"));
    Peer plain;
    QVERIFY(plain.toJson()["same_server"].is_null());
    QCOMPARE(plain.toJson()["forceAlwaysRelay"], Json("false"));
  }

  void getIdPrefersTheAlias() {
    Peer peer;
    peer.id = QStringLiteral("123");
    QCOMPARE(peer.getId(), QStringLiteral("123"));
    peer.alias = QStringLiteral("Den");
    QCOMPARE(peer.getId(), QStringLiteral("Den"));
  }

  void tabIndexTextForm() {
    QCOMPARE(toString(PeerTabIndex::recent), QStringLiteral("PeerTabIndex.recent"));
    QCOMPARE(toString(PeerTabIndex::group), QStringLiteral("PeerTabIndex.group"));
    QCOMPARE(int(PeerTabIndex::ab), 3);
  }
};

BRISEN_TEST_MAIN(TestPeerModel)
#include "test_peer_model.moc"
