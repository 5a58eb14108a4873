// The peers the stand-in core keeps: recent order, favourites, discovered peers, per-peer options,
// remembered passwords and port forwards, in the JSON form the app's peer record reads.

#include "test_json.h"
#include "platform/core/peers/core_peers.h"
#include "platform/core/sessions/demo_peer.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace core;
using json = nlohmann::ordered_json;

// The slots build a CorePeers over a temporary folder with make(), feed it connections, options,
// favourites or discovered peers, and compare the JSON lists and texts it hands back. Qt Test
// calls init() before every slot and every data row, so none of them sees another's files. A
// restart is played by building a second store inside the same slot, over the same folder. The
// clock stands still throughout, so the order of two connections made in one slot must come from
// the store itself.
class TestCorePeers : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  // No test moves this on: connections made within one test share the time 1000, which is later
  // than the 500 written for "old" in the damaged-file test.
  int64_t now_ = 1'000;
  int round_ = 0;
  // Only names the folder, cfg1 for the first round, and does not create it. Tests that need it to
  // exist call mkpath() themselves.
  QString dir() const { return tmp_.path() + QStringLiteral("/cfg%1").arg(round_); }
  CorePeers make() {
    // The clock captures this, so the store reads the fixture's now_ when it asks for the time,
    // and must not outlive the fixture. Two calls in one test give two stores on one folder.
    return CorePeers(dir(), [this] { return now_; });
  }

  // Keeps the list's order, so comparing the result checks order as well as membership. Every
  // entry must have a text "id": on a const JSON object, operator[] with a missing key is
  // undefined.
  static std::vector<std::string> ids(const json& list) {
    std::vector<std::string> out;
    for (const auto& peer : list) out.push_back(peer["id"].get<std::string>());
    return out;
  }

private slots:
  void init() { ++round_; }

  void recentPeersAreNewestFirstAndSurviveARestart() {
    {
      // The inner scope ends this store before the next one opens the folder, so what the second
      // reports can only come from what was kept on disk.
      CorePeers peers = make();
      peers.recordConnection("111", {"ann", "host-a", "Linux"});
      peers.recordConnection("222", {"bob", "host-b", "Windows"});
      // Same clock tick: the later connection still counts as more recent.
      peers.recordConnection("333", {"cy", "host-c", "Mac OS"});
      // A second connection moves 111 to the front instead of listing it twice, and its new
      // hostname replaces host-a. With all four at time 1000 the order becomes 111, 333, 222.
      peers.recordConnection("111", {"ann", "host-a2", "Linux"});
    }
    CorePeers again = make();
    QCOMPARE(ids(again.recentPeers()), (std::vector<std::string>{"111", "333", "222"}));
    QCOMPARE(again.lastRemoteId(), std::string("111"));
    QCOMPARE(again.recentPeers()[0]["hostname"], json("host-a2"));
  }

  // A peers file comes from outside: an access time no clock gives counts as never, so it neither
  // overflows the next connection's time nor keeps that connection from being the most recent.
  void anAccessTimeNoClockGivesCountsAsNever_data() {
    // The time travels as text and is pasted into the JSON as it stands, because
    // 18446744073709551615 would not fit a signed 64-bit column.
    QTest::addColumn<QString>("stored");
    QTest::newRow("largest 64-bit signed") << "9223372036854775807";
    QTest::newRow("largest 64-bit unsigned") << "18446744073709551615";
    // In milliseconds since 1970 this is the first instant of the year 10000 in UTC, one past the
    // last that belongs to 9999.
    QTest::newRow("past the year 9999") << "253402300800000";
    QTest::newRow("negative") << "-5";
  }
  void anAccessTimeNoClockGivesCountsAsNever() {
    QFETCH(QString, stored);
    // QFile::open does not create missing folders, and no store has run in this round yet, so the
    // folder is made by hand.
    QVERIFY(QDir().mkpath(dir()));
    QFile file(dir() + QStringLiteral("/peers.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The two raw literals join into one document, and arg() puts the row's number in place of %1:
    // the last row gives "access_time": -5 for "bad", while "old" keeps a believable 500.
    file.write(QStringLiteral(R"({"peers": {"bad": {"stored": true, "access_time": %1}, )"
                              R"("old": {"stored": true, "access_time": 500}}})")
                   .arg(stored)
                   .toUtf8());
    // Closing writes out the buffered text. Without it the store could read an empty or partial
    // file.
    file.close();

    CorePeers peers = make();
    peers.recordConnection("111", {});
    peers.recordConnection("222", {}); // same clock tick
    // 222 and 111 share time 1000 with the later call first, "old" follows with 500, and "bad"
    // comes last because it counts as never reached. Had its huge time been believed, it would
    // lead the list.
    QCOMPARE(ids(peers.recentPeers()), (std::vector<std::string>{"222", "111", "old", "bad"}));
    QCOMPARE(peers.lastRemoteId(), std::string("222"));
    // The damaged peer keeps its record; only its time is not believed.
    QVERIFY(peers.peerExists("bad"));
  }

  // Options are set under their own names and read back under the record's: rdp_port comes out as
  // rdpPort, and force-always-relay "Y" as forceAlwaysRelay "true", a text and not a JSON boolean.
  void peerObjectsHaveTheKeysThePeerRecordReads() {
    CorePeers peers = make();
    peers.recordConnection("111", {"ann", "host-a", "Linux"});
    peers.setPeerOption("111", "alias", "Office");
    peers.setPeerOption("111", "force-always-relay", "Y");
    peers.setPeerOption("111", "rdp_port", "3390");
    peers.rememberPassword("111", "stored-digest");
    const json peer = peers.recentPeers()[0];
    // Keys nothing was set for, such as note, must still be present as texts. contains() goes
    // first since indexing a const object by a missing key is undefined, and the key doubles as
    // the failure message.
    for (const char* key : {"id", "hash", "password", "username", "hostname", "platform", "alias", "rdpPort",
                            "rdpUsername", "loginName", "device_group_name", "note"})
      QVERIFY2(peer.contains(key) && peer[key].is_string(), key);
    QVERIFY(peer["tags"].is_array());
    QCOMPARE(peer["alias"], json("Office"));
    QCOMPARE(peer["forceAlwaysRelay"], json("true"));
    QCOMPARE(peer["rdpPort"], json("3390"));
    QCOMPARE(peer["platform"], json("Linux"));
    // The remembered password never leaves the core in a list.
    QVERIFY(test_json::dump(peer).find("stored-digest") == std::string::npos);
  }

  // The demo peers are listed in a store that never held a peer, also when its folder is already
  // there, and once only; a user's own peers, or a list the user emptied, stay as they are.
  void demoPeersJoinOnlyANewStore_data() {
    // "before" names what an earlier start left behind, "listed" is what the later call must
    // return, and "recent" is the list expected after it, newest first.
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QStringList>("recent");
    const QStringList demo{"100200300", "200300400", "300400500"};
    QTest::newRow("no folder") << "none" << true << demo;
    QTest::newRow("an empty folder") << "empty folder" << true << demo;
    QTest::newRow("a peer of the user's") << "own peer" << false << QStringList{"555000111"};
    QTest::newRow("every peer removed") << "emptied" << false << QStringList{};
    QTest::newRow("listed before") << "listed" << false << demo;
  }
  void demoPeersJoinOnlyANewStore() {
    QFETCH(QString, before);
    QFETCH(bool, listed);
    QFETCH(QStringList, recent);
    {
      CorePeers peers = make();
      if (before == QLatin1String("empty folder")) QVERIFY(QDir().mkpath(dir()));
      // The "emptied" row passes through here and the next line too: its peer is recorded and then
      // removed, so the store is empty but has held a peer.
      if (before == QLatin1String("own peer") || before == QLatin1String("emptied"))
        peers.recordConnection("555000111", {"ann", "desk", "Linux"});
      if (before == QLatin1String("emptied")) peers.removePeer("555000111");
      // The first listing must return true. The later start on the same folder then gets false and
      // still shows the three demo peers, not six.
      if (before == QLatin1String("listed")) QVERIFY(tavrisol::listDemoPeersInANewStore(peers, tavrisol::defaultDemoPeers()));
    }
    CorePeers peers = make(); // a later start
    QCOMPARE(tavrisol::listDemoPeersInANewStore(peers, tavrisol::defaultDemoPeers()), listed);
    std::vector<std::string> expected;
    for (const QString& id : recent) expected.push_back(id.toStdString());
    const json list = peers.recentPeers();
    QCOMPARE(ids(list), expected);
    // The guard keeps list[0] from being read when the list is empty, and skips the row that holds
    // the user's own peer.
    if (!expected.empty() && expected.front() == "100200300") QCOMPARE(list[0]["alias"], json("Demo Windows"));
    // Holds for all rows: the store has by now held the demo peers, the user's peer, or one since
    // removed.
    QVERIFY(!peers.neverHeldPeers());
  }

  void removingAPeerDropsItsRecordButNotTheOthers() {
    CorePeers peers = make();
    peers.recordConnection("111", {});
    peers.recordConnection("222", {});
    // A password is remembered first so that the removal has more than the plain record to take
    // away.
    peers.rememberPassword("111", "x");
    QVERIFY(peers.peerExists("111"));
    peers.removePeer("111");
    QVERIFY(!peers.peerExists("111"));
    QVERIFY(!peers.hasPassword("111"));
    QCOMPARE(ids(peers.recentPeers()), std::vector<std::string>{"222"});
  }

  // Setting an option keeps data for an id without making it a peer: the option reads back, yet
  // peerExists() is false and the recent list stays empty.
  void optionsOfAPeerNeverConnectedToDoNotMakeItRecent() {
    CorePeers peers = make();
    peers.setPeerOption("999", "alias", "Printer room");
    QCOMPARE(peers.peerOption("999", "alias"), std::string("Printer room"));
    QVERIFY(!peers.peerExists("999"));
    QVERIFY(peers.recentPeers().empty());
    // An option never set and a peer never heard of both read as an empty text, so a caller cannot
    // tell them apart by the value.
    QCOMPARE(peers.peerOption("999", "rdp_username"), std::string());
    QCOMPARE(peers.peerOption("nobody", "alias"), std::string());
    peers.setPeerUiOption("999", "wm_RemoteDesktop", "{\"width\":800}");
    QCOMPARE(peers.peerUiOption("999", "wm_RemoteDesktop"), std::string("{\"width\":800}"));
    QCOMPARE(peers.peerUiOption("999", "wm_FileTransfer"), std::string());
  }

  void optionsAndUiOptionsAreKeptApart() {
    CorePeers peers = make();
    peers.recordConnection("111", {});
    // The same key goes into both groups with different values. If they shared storage, the second
    // write would overwrite "adaptive".
    peers.setPeerOption("111", "view_style", "adaptive");
    peers.setPeerUiOption("111", "view_style", "original");
    QCOMPARE(peers.peerOption("111", "view_style"), std::string("adaptive"));
    QCOMPARE(peers.peerUiOption("111", "view_style"), std::string("original"));
    peers.setPeerUiOption("111", "view_style", ""); // empty unsets, in its own group only
    QCOMPARE(peers.peerUiOption("111", "view_style"), std::string());
    QCOMPARE(peers.peerOption("111", "view_style"), std::string("adaptive"));
    peers.setPeerOption("111", "view_style", "");
    QCOMPARE(peers.peerOption("111", "view_style"), std::string());
    QVERIFY(peers.peerExists("111"));
  }

  void rememberedPasswordCanBeForgotten() {
    CorePeers peers = make();
    peers.recordConnection("111", {});
    QVERIFY(!peers.hasPassword("111"));
    peers.rememberPassword("111", "digest");
    QVERIFY(peers.hasPassword("111"));
    // Forgetting drops the password alone; the peer's record must outlast it, unlike removePeer().
    peers.forgetPassword("111");
    QVERIFY(!peers.hasPassword("111"));
    QVERIFY(peers.peerExists("111"));
  }

  void favouritesKeepOrderOnceEachAndShowUnstoredIds() {
    CorePeers peers = make();
    peers.recordConnection("222", {"bob", "host-b", "Windows"});
    // The first occurrence decides the place, while the repeat and the empty id are dropped: 333,
    // 222, 333, "" is kept as 333, 222.
    peers.storeFavourites({"333", "222", "333", ""});
    QCOMPARE(peers.favourites(), (std::vector<std::string>{"333", "222"}));
    const json favs = peers.favPeers();
    QCOMPARE(ids(favs), (std::vector<std::string>{"333", "222"}));
    QCOMPARE(favs[1]["hostname"], json("host-b"));
    // 333 has no stored record, so it is listed with an empty hostname instead of being left out.
    QCOMPARE(favs[0]["hostname"], json(""));
    // Storing replaces the whole list, so an empty one clears the favourites.
    peers.storeFavourites({});
    QVERIFY(peers.favPeers().empty());
  }

  void discoveredPeersCanBeFoundAndRemoved() {
    CorePeers peers = make();
    peers.discover({{"100", {"u", "h1", "Windows"}}, {"200", {"u", "h2", "Linux"}}});
    // A later discovery merges into the list: 100 gets its new hostname in its old place, and 200
    // stays although this call does not name it.
    peers.discover({{"100", {"u", "h1-renamed", "Windows"}}});
    json lan = peers.lanPeers();
    QCOMPARE(ids(lan), (std::vector<std::string>{"100", "200"}));
    QCOMPARE(lan[0]["hostname"], json("h1-renamed"));
    peers.removeDiscovered("100");
    QCOMPARE(ids(peers.lanPeers()), std::vector<std::string>{"200"});
  }

  void portForwardsAreKeptPerLocalPort() {
    CorePeers peers = make();
    peers.addPortForward("111", 8080, "localhost", 80);
    peers.addPortForward("111", 2222, "10.0.0.2", 22);
    // Local port 8080 is used again, so ["localhost", 80] gives way to ["web", 8000] and two
    // entries remain, not three. An entry is local port, host, remote port.
    peers.addPortForward("111", 8080, "web", 8000);
    json config = peers.peerConfig("111");
    QCOMPARE(config["port_forwards"], test_json::parse(R"([[2222,"10.0.0.2",22],[8080,"web",8000]])"));
    peers.removePortForward("111", 2222);
    config = peers.peerConfig("111");
    QCOMPARE(config["port_forwards"], test_json::parse(R"([[8080,"web",8000]])"));
    // An unknown id still gets a complete document, with an empty hostname and an empty list, so
    // readers need no special case.
    const json unknown = peers.peerConfig("none");
    QCOMPARE(unknown["info"]["hostname"], json(""));
    QVERIFY(unknown["port_forwards"].is_array() && unknown["port_forwards"].empty());
  }

  void recentPeersForTheAddressBook() {
    CorePeers peers = make();
    // The argument is a JSON list of wanted ids, and an empty list asks for all. With nothing to
    // give, the answer is an empty text and not "[]".
    QCOMPARE(peers.recentPeersForAb("[]"), std::string());
    peers.recordConnection("111", {});
    peers.recordConnection("222", {});
    QCOMPARE(ids(test_json::parse(peers.recentPeersForAb("[]"))), (std::vector<std::string>{"222", "111"}));
    QCOMPARE(ids(test_json::parse(peers.recentPeersForAb(R"(["111","nobody"])"))), std::vector<std::string>{"111"});
    QCOMPARE(peers.recentPeersForAb(R"(["nobody"])"), std::string());
    // Not a list: every stored peer.
    QCOMPARE(test_json::parse(peers.recentPeersForAb("garbage")).size(), std::size_t(2));
  }

  void newStoredPeersAreHandedOutOnce() {
    CorePeers peers = make();
    QCOMPARE(peers.takeNewStoredPeers(), std::string());
    peers.recordConnection("111", {});
    peers.recordConnection("222", {});
    // The repeat adds nothing: 111 keeps its first place, so the answer is 111, 222, while the
    // recent list would lead with 111 for being the latest.
    peers.recordConnection("111", {});
    QCOMPARE(peers.takeNewStoredPeers(), std::string(R"(["111","222"])"));
    QCOMPARE(peers.takeNewStoredPeers(), std::string());
  }

  // Many peers in one write: recent keeps the given order ahead of older peers, favourites follow
  // those there are, and an unknown list name adds nothing.
  void addedPeersJoinTheirList() {
    CorePeers peers = make();
    peers.recordConnection("old", {"u", "h", "Linux"});
    // An entry is id, alias, then username, hostname and platform. "old" was recorded in the same
    // clock tick, yet both newcomers go ahead of it, in the order given.
    QVERIFY(peers.addPeers("recent", {{"1", "office", {"ann", "PC1", "Linux"}}, {"2", "", {"", "", "Windows"}}}));
    const json recent = peers.recentPeers();
    QCOMPARE(ids(recent), (std::vector<std::string>{"1", "2", "old"}));
    QCOMPARE(recent[0]["alias"], json("office"));
    QCOMPARE(recent[0]["hostname"], json("PC1"));
    peers.storeFavourites({"old"});
    // Favourites are extended at the end, unlike the recent list, where additions go to the front.
    QVERIFY(peers.addPeers("fav", {{"3", "", {"bo", "h3", "Mac OS"}}}));
    QCOMPARE(ids(peers.favPeers()), (std::vector<std::string>{"old", "3"}));
    QCOMPARE(peers.favPeers()[1]["username"], json("bo"));
    QVERIFY(peers.addPeers("lan", {{"4", "", {"x", "h4", "Android"}}}));
    QCOMPARE(ids(peers.lanPeers()), (std::vector<std::string>{"4"}));
    QVERIFY(!peers.addPeers("ab", {{"5", "", {}}}));
    // The three are 1, 2 and old: 3 and 4 went to their own lists without becoming recent, and 5
    // was refused.
    QCOMPARE(peers.recentPeers().size(), size_t(3));
  }

  // Favourites added to an empty store: the document gains its lists while they are filled.
  void favouritesAddedToAnEmptyStore() {
    CorePeers peers = make();
    QVERIFY(peers.addPeers("fav", {{"7", "", {"ann", "h7", "Linux"}}, {"8", "", {"bo", "h8", "Windows"}}}));
    QCOMPARE(ids(peers.favPeers()), (std::vector<std::string>{"7", "8"}));
    QVERIFY(peers.addPeers("recent", {{"9", "", {"cy", "h9", "Linux"}}}));
    QCOMPARE(ids(peers.favPeers()), (std::vector<std::string>{"7", "8"})); // recent leaves them alone
  }

  void onlineStatesSplitTheIds() {
    // The empty id is skipped before the predicate counts, since "" != "2" would otherwise put it
    // among the online ones. The results are comma-joined texts.
    const auto [onlines, offlines] =
        CorePeers::onlineStates({"1", "2", "", "3"}, [](const std::string& id) { return id != "2"; });
    QCOMPARE(onlines, std::string("1,3"));
    QCOMPARE(offlines, std::string("2"));
    // With no ids the predicate is never needed, so an empty one is accepted.
    QCOMPARE(CorePeers::onlineStates({}, {}).first, std::string());
  }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included below
// for its slots to be found.
BRISEN_TEST_GUILESS_MAIN(TestCorePeers)
#include "test_core_peers.moc"
