// The peer record's JSON forms: what every peer list, cache and the address book read and write.
#include "models/peer_model.h"
#include "models/peer_tab_model.h"
#include "message_log.h"
#include "test_main.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

// One record with each key that toJson writes, in the same order, because a test compares the two
// texts byte for byte. Note the mixed forms: forceAlwaysRelay is the text "true", while
// same_server is a real boolean.
Json fullPeerJson() {
  return Json::parse(R"({"id":"123","hash":"h","password":"p","username":"u","hostname":"host","platform":"Linux",
    "alias":"a","tags":["x","y"],"forceAlwaysRelay":"true","rdpPort":"3389","rdpUsername":"ru","loginName":"ln",
    "device_group_name":"g","note":"n","same_server":true})");
}

// The peers travel as JSON text inside the event, not as a nested array, hence the dump.
Json loadEvent(const Json& peers) { return Json{{"name", "load_recent_peers"}, {"peers", peers.dump()}}; }

// Both lists are comma-separated ids in one text, and an empty text stands for no ids.
Json onlineAnswer(const char* onlines, const char* offlines) {
  return Json{{"name", "callback_query_onlines"}, {"onlines", onlines}, {"offlines", offlines}};
}

// Joins the keys in the order they were written, with a comma after each one. The expected texts
// therefore end in a comma too.
QByteArray keysOf(const Json& map) {
  QByteArray keys;
  for (auto it = map.begin(); it != map.end(); ++it) keys += QByteArray::fromStdString(it.key()) + ',';
  return keys;
}

} // namespace

// The first half covers a single Peer: what fromJson accepts or rejects and which keys each writer
// puts out. The rest feeds Peers lists with load events and online answers, and counts the changed
// signal to see when views are told. Expected counts include earlier loads unless the spy was
// created after them.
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
    // The online flag is not part of the JSON. It starts off and is set later by an online answer.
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
    // A null reads like a missing key, and for same_server it means absent, not false.
    QTest::newRow("nulls read as empty") << QByteArray(R"({"id":null,"tags":null,"same_server":null})") << false
                                         << QString() << -1;
    // Just the text "true" turns the relay on. A JSON true reads as off, with no error.
    QTest::newRow("relay as a boolean is off") << QByteArray(R"({"forceAlwaysRelay":true})") << false << QString()
                                               << -1;
    QTest::newRow("relay as other text is off") << QByteArray(R"({"forceAlwaysRelay":"yes"})") << false << QString()
                                                << -1;
    // The note is lenient where the id is not: a number here reads as empty, while a number as id
    // makes fromJson throw.
    QTest::newRow("note of another type is empty") << QByteArray(R"({"note":5})") << false << QString() << -1;
    // False and absent are different answers, so the column holds 0 here and -1 in the rows
    // without a value.
    QTest::newRow("same_server false") << QByteArray(R"({"same_server":false})") << false << QString() << 0;
  }
  void fromJsonOfLooseInput() {
    QFETCH(QByteArray, json);
    QFETCH(bool, relay);
    QFETCH(QString, note);
    QFETCH(int, sameServer);
    const Peer peer = Peer::fromJson(Json::parse(json.toStdString()));
    // No row supplies an id or tags, so both must come out empty whatever else the row holds.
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
    // The elements are checked as well as the list: one number among the tags rejects the whole
    // peer.
    QTest::newRow("tag not a text") << QByteArray(R"({"tags":[1]})");
    QTest::newRow("same_server a text") << QByteArray(R"({"same_server":"true"})");
  }
  void fromJsonRejectsWrongTypes() {
    QFETCH(QByteArray, json);
    // Each row is valid JSON, so the exception comes from fromJson. The library's own type errors
    // do not derive from invalid_argument and would fail this check.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Peer::fromJson(Json::parse(json.toStdString())));
  }

  // Each writer has its own set of keys. The password appears in toJson alone, and toCustomJson
  // appends the hash at the end when its argument is true. Adding a field to a writer or moving
  // one changes these texts.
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
    // An unset same_server is written as null instead of being left out, so the key is still there
    // for readers.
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

  void idAloneWritesEveryKeyWithDefaults() {
    const Peer peer = Peer::fromJson(Json::parse(R"({"id":"123456789"})"));
    const Json out = peer.toJson();
    // The same fifteen keys as in the full record: a missing value is written as its default and
    // the key is not dropped.
    QCOMPARE(out.size(), size_t(15));
    QCOMPARE(out.begin().key(), std::string("id"));
    QCOMPARE(out["id"], Json("123456789"));
    QCOMPARE(out["forceAlwaysRelay"], Json("false"));
    QVERIFY(out["same_server"].is_null());
    QCOMPARE(out["tags"], Json::array());
    QCOMPARE(out["hostname"], Json(""));
    QVERIFY(!peer.online);
  }

  // The online flags outlive a reload for the peers that stay; a new peer starts offline.
  void reloadKeepsOnlineFlags() {
    Peers list(QStringLiteral("recent peer"), QStringLiteral("load_recent_peers"));
    QSignalSpy changed(&list, &Peers::changed);
    list._updatePeers(loadEvent(Json::parse(R"([{"id":"1"},{"id":"2"}])")));
    QCOMPARE(list.peers.size(), size_t(2));
    list._updateOnlineState(onlineAnswer("1,2", ""));
    QVERIFY(list.event == UpdateEvent::online);
    // Peer 3 takes index 0, where peer 1 stood online, and must still start offline. The flag
    // follows the id, not the position.
    list._updatePeers(loadEvent(Json::parse(R"([{"id":"3"},{"id":"2"}])")));
    QVERIFY(list.event == UpdateEvent::load);
    QCOMPARE(list.peers[0]->id, QStringLiteral("3"));
    QVERIFY(!list.peers[0]->online);
    QVERIFY(list.peers[1]->online);
    // One signal for each of the two loads and one for the online answer, although that answer
    // changed two peers.
    QCOMPARE(changed.count(), 3);
  }

  void onlineAnswers_data() {
    QTest::addColumn<QByteArray>("onlines");
    QTest::addColumn<QByteArray>("offlines");
    QTest::addColumn<int>("notified");
    QTest::addColumn<bool>("online");
    QTest::newRow("id twice notifies once") << QByteArray("1,1") << QByteArray("") << 1 << true;
    // The online list is applied first and the offline list after it, so peer 1 ends offline. The
    // views are told once even though the flag ends where it began.
    QTest::newRow("in both lists ends offline") << QByteArray("1") << QByteArray("1") << 1 << false;
    QTest::newRow("unknown id notifies nobody") << QByteArray("9") << QByteArray("") << 0 << false;
    // Peers start offline after a load, so this answer changes nothing and no signal goes out.
    QTest::newRow("already offline notifies nobody") << QByteArray("") << QByteArray("1") << 0 << false;
  }
  void onlineAnswers() {
    QFETCH(QByteArray, onlines);
    QFETCH(QByteArray, offlines);
    QFETCH(int, notified);
    QFETCH(bool, online);
    Peers list(QStringLiteral("fav peer"), QStringLiteral("load_fav_peers"));
    list._updatePeers(loadEvent(Json::parse(R"([{"id":"1"},{"id":"2"}])")));
    // Created after the load, so that the load's own signal is not part of the count.
    QSignalSpy changed(&list, &Peers::changed);
    list._updateOnlineState(onlineAnswer(onlines.constData(), offlines.constData()));
    QCOMPARE(changed.count(), notified);
    QCOMPARE(list.peers[0]->online, online);
    QVERIFY(!list.peers[1]->online);
  }

  void loadEventEdges() {
    Peers list(QStringLiteral("recent peer"), QStringLiteral("load_recent_peers"));
    QSignalSpy changed(&list, &Peers::changed);
    list._updatePeers(loadEvent(Json::parse(R"([{"id":"1"}])")));
    // A wrong type in one peer ("tags" a text) drops the whole list, and the views still hear of it.
    list._updatePeers(loadEvent(Json::parse(R"([{"id":"1"},{"id":"2","tags":"x"}])")));
    // Peer 1 was well formed and had been in the list before, yet it is gone as well.
    QVERIFY(list.peers.empty());
    QCOMPARE(changed.count(), 2);
    // No peers text at all: the core's list stays as it is and nobody is told.
    list._updatePeers(loadEvent(Json::parse(R"([{"id":"1"}])")));
    list._updatePeers(Json{{"name", "load_recent_peers"}});
    QCOMPARE(list.peers.size(), size_t(1));
    // The third signal belongs to the reload just before. The event without peers adds none.
    QCOMPARE(changed.count(), 3);
    // Here the peers key is present but its text is empty. That empties the list, fills ids from
    // the comma-separated text and sends a fourth signal, unlike the event that lacks the key.
    Json withIds{{"name", "load_recent_peers"}, {"peers", ""}, {"ids", "1,2"}};
    list._updatePeers(withIds);
    QVERIFY(list.peers.empty());
    QCOMPARE(list.ids, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    QCOMPARE(changed.count(), 4);
  }

  // The owner's peer objects are shared, so a flag set through the list is seen by the owner.
  void initPeersShareTheOwnersObjects() {
    PeerList owned{std::make_shared<Peer>(Peer::fromJson(Json{{"id", "7"}}))};
    // The callback captures the owner's list by reference, so that list is declared first and
    // outlives this one.
    Peers list(QStringLiteral("address book peer"), QStringLiteral("load_address_book_peers"), [&owned] { return owned; });
    // The peer is already there without a load event: the list asked the callback while it was
    // being constructed.
    QCOMPARE(list.peers.size(), size_t(1));
    list._updateOnlineState(onlineAnswer("7", ""));
    QVERIFY(owned[0]->online);
    list._updatePeers(Json{{"name", "load_address_book_peers"}});
    // Compares the addresses, since an equal copy would look right here but miss flags set later
    // through the list.
    QCOMPARE(list.peers[0].get(), owned[0].get());
    QVERIFY(list.peers[0]->online);
  }

  // Peer texts carry hashes and passwords: a decode failure must not quote them in the log.
  void decodeFailureKeepsSecretsOutOfTheLog_data() {
    QTest::addColumn<QByteArray>("text");
    // The secret stands right before the break, where a parser's error message tends to quote the
    // text it last read.
    QTest::newRow("broken JSON") << QByteArray(R"([{"id":"1","password":"s3cret-pw" oops}])");
    QTest::newRow("wrong shape") << QByteArray(R"({"id":"1","hash":"s3cret-pw"})");
    // The secret is also the value of the wrong type, so a message that quotes the rejected value
    // would show it.
    QTest::newRow("wrong type") << QByteArray(R"([{"id":"1","hash":"s3cret-pw","note":"n","same_server":"s3cret-pw"}])");
  }
  void decodeFailureKeepsSecretsOutOfTheLog() {
    QFETCH(QByteArray, text);
    // Turns the category's debug output on, so that the failure message is written and can be
    // examined.
    QLoggingCategory::setFilterRules(QStringLiteral("brisen.models.peers.debug=true"));
    MessageLog log;
    QVERIFY(Peers::_decodePeers(text.toStdString()).empty());
    // Restores the default filter rules before the checks, because a failing check returns from
    // the test at once and would leave them changed for later ones.
    QLoggingCategory::setFilterRules(QString());
    // One message must have been logged. Without this check, finding no secret would prove nothing
    // about a log that stayed empty.
    QCOMPARE(log.count(QStringLiteral("peers():")), 1);
    QCOMPARE(log.count(QStringLiteral("s3cret")), 0);
  }

  void tabIndexTextForm() {
    QCOMPARE(toString(PeerTabIndex::recent), QStringLiteral("PeerTabIndex.recent"));
    QCOMPARE(toString(PeerTabIndex::group), QStringLiteral("PeerTabIndex.group"));
    // Pins the number behind the enumerator, so inserting a tab before it or reordering them fails
    // here.
    QCOMPARE(int(PeerTabIndex::ab), 3);
  }
};

BRISEN_TEST_MAIN(TestPeerModel)
#include "test_peer_model.moc"
