// The smaller parts of the stand-in core's domain: version numbers, translation, the global event
// streams, connection-manager clients, trusted devices, the account caches and the service.

#include "test_json.h"
#include "platform/core/account/core_account_caches.h"
#include "platform/core/service/core_cm_clients.h"
#include "platform/core/general/core_facts.h"
#include "platform/core/general/core_global_events.h"
#include "platform/core/account/core_identity.h"
#include "platform/core/stores/core_options.h"
#include "platform/core/service/core_service.h"
#include "platform/core/general/core_translation.h"
#include "platform/core/account/core_trusted_devices.h"
#include "platform/core/general/core_versions.h"
#include "test_main.h"

#include <QTemporaryDir>
#include <set>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace core;
using json = nlohmann::ordered_json;

// Each private slot is a test, and a slot ending in _data fills the rows for the test of the same
// name without the ending. The tests build their own core objects and compare what comes back,
// mostly as parsed JSON. Events, ports and the clock are passed in as callbacks, so a test records
// or steers them without windows or waiting. The tests share only the temporary directory and its
// counter.
class TestCoreDomain : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  // Raised before the first test runs, so the first directory is cfg1 and cfg0 is never used.
  int round_ = 0;
  // The path stays the same within one test call, so two objects built there one after the other
  // meet the same files. The account cache test depends on that.
  QString dir() const { return tmp_.path() + QStringLiteral("/cfg%1").arg(round_); }

private slots:
  // Qt Test calls this before each test function and again before each data row, so options or
  // caches stored by one do not reach the next.
  void init() { ++round_; }

  // The installation facts start as the build says (the ordinary build here: not installed, no
  // update) until a test or a played step sets them.
  void installationFactsStartFromTheBuild() {
    CoreFacts facts;
    QCOMPARE(facts.get("installed"), json(false));
    QCOMPARE(facts.get("new-version"), json(""));
    // Values are set as texts, so "installed" goes from the JSON boolean false to a string. The
    // comparisons tell the two types apart, and after the reset the boolean has to be back.
    QVERIFY(facts.set("installed", "lower"));
    QVERIFY(facts.set("new-version", "1.3.0"));
    QCOMPARE(facts.get("installed"), json("lower"));
    QCOMPARE(facts.get("new-version"), json("1.3.0"));
    facts.reset();
    QCOMPARE(facts.get("installed"), json(false));
  }

  void versionNumbersOrderLikeVersions_data() {
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("newer");
    QTest::newRow("patch") << "1.2.0" << "1.2.4";
    // Compared as text, "1.2.10" would come before "1.2.9"; the parts have to count as numbers.
    QTest::newRow("two digits") << "1.2.9" << "1.2.10";
    // A patch of 99 must still weigh less than one step of the minor part.
    QTest::newRow("minor over patch") << "1.2.99" << "1.3.0";
    // The two sides may have different numbers of parts: 2.0 has no patch and still beats 1.4.8.
    QTest::newRow("major") << "1.4.8" << "2.0";
    QTest::newRow("empty") << "" << "0.0.1";
    QTest::newRow("fourth part") << "1.3.8" << "1.3.8.1";
    QTest::newRow("suffix ignored") << "1.2.3-beta" << "1.2.4";
  }
  void versionNumbersOrderLikeVersions() {
    QFETCH(QString, older);
    QFETCH(QString, newer);
    QVERIFY(versionToNumber(older.toStdString()) < versionToNumber(newer.toStdString()));
  }

  void equalVersionsAreEqualNumbers() {
    // A missing part counts as zero, and so an empty version is 0, the lowest number these tests
    // use.
    QCOMPARE(versionToNumber("1.2"), versionToNumber("1.2.0"));
    QCOMPARE(versionToNumber(""), int64_t(0));
    // A release candidate equals its release here, so an update from 1.2.3-rc1 to 1.2.3 does not
    // show in the numbers.
    QCOMPARE(versionToNumber("1.2.3-rc1"), versionToNumber("1.2.3"));
  }

  void translation_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("key") << "empty_recent_tip" << "No recent sessions yet. Start one to see it here.";
    QTest::newRow("phrase") << "Remote Desktop" << "Remote Desktop";
    QTest::newRow("unknown key") << "no-such-key-tip" << "no-such-key-tip";
    // The word in braces is carried over into the translated text. When no template matches, as in
    // the next row, the name comes back whole with its braces.
    QTest::newRow("template") << "new-version-of-{BrisenDesk}-tip" << "A new version of BrisenDesk is available";
    QTest::newRow("unknown template") << "nothing-{X}-here" << "nothing-{X}-here";
    QTest::newRow("empty") << "" << "";
  }
  void translation() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(translate(name.toStdString(), "en_US")), expected);
    // The rows hold one expectation for both languages, so "de" has to give the same English text,
    // and an unknown name has to come back as it is in either.
    QCOMPARE(QString::fromStdString(translate(name.toStdString(), "de")), expected);
  }

  void languagesAreAJsonListOfPairs() {
    const json langs = test_json::parse(languagesJson());
    QVERIFY(langs.is_array() && !langs.empty());
    // Only the first of the two is checked to be a text; the type of the second is left open.
    for (const auto& pair : langs) QVERIFY(pair.is_array() && pair.size() == 2 && pair[0].is_string());
  }

  void globalEventsReachTheirWindows() {
    std::vector<std::pair<int64_t, std::string>> posted;
    std::vector<int64_t> closed;
    std::set<int64_t> gone;
    // The first callback delivers a text to a port and says by its result whether the port still
    // exists; false makes the events drop that window. The second is told which port was closed
    // when a stream is replaced.
    CoreGlobalEvents events({[&](int64_t port, const std::string& text) {
                               if (gone.count(port)) return false;
                               posted.emplace_back(port, text);
                               return true;
                             },
                             [&](int64_t port) { closed.push_back(port); }});
    events.open("main", 1);
    events.open("remote,3", 2);
    events.open("cm", 3);
    // The result is the number of windows reached, here the single "main" on port 1.
    QCOMPARE(events.postTo("main", json{{"name", "load_recent_peers"}, {"peers", "[]"}}), 1);
    // The whole text can be compared because ordered_json writes keys in the order they were
    // added. The peers value stays a text holding JSON, not a nested list.
    QCOMPARE(posted.back(), std::make_pair(int64_t(1), std::string(R"({"name":"load_recent_peers","peers":"[]"})")));
    posted.clear();
    QCOMPARE(events.postToAllBut("main", json{{"name", "theme"}, {"dark", "dark"}}), 2);
    QCOMPARE(posted.size(), std::size_t(2));
    for (const auto& [port, text] : posted) QVERIFY(port != 1);

    // A window that opens its stream again replaces (and ends) the old one.
    events.open("main", 10);
    // Only the old port 1 is closed; the new port 10 must not appear here, and the next event goes
    // to it alone.
    QCOMPARE(closed, std::vector<int64_t>{1});
    posted.clear();
    events.postTo("main", json{{"name", "x"}});
    QCOMPARE(posted.size(), std::size_t(1));
    QCOMPARE(posted[0].first, int64_t(10));

    // A port that is gone is forgotten.
    gone.insert(2);
    // Three windows are open, on ports 10, 2 and 3. Port 2 refuses the event, so two are reached
    // and "remote,3" is missing from the types below.
    QCOMPARE(events.postToAll(json{{"name", "language"}}), 2);
    QCOMPARE(events.appTypes(), (std::vector<std::string>{"cm", "main"}));
  }

  void cmClientsFollowTheManagersDecisions() {
    CoreCmClients clients;
    std::vector<json> events;
    // The sink is set before the first client is added, since the test also counts the event that
    // adding one sends.
    clients.setEventSink([&](const json& event) { events.push_back(event); });
    CmClient incoming;
    incoming.name = "Ann";
    incoming.peerId = "123456789";
    const int32_t id = clients.addClient(incoming);
    QCOMPARE(id, 1);
    QCOMPARE(events.size(), std::size_t(1));
    QCOMPARE(events[0]["name"], json("add_connection"));
    // The record travels as a text inside the event, so it has to be parsed a second time.
    const json record = test_json::parse(events[0]["client"].get<std::string>());
    QCOMPARE(record["id"], json(1));
    QCOMPARE(record["peer_id"], json("123456789"));
    // All 21 keys are written, also those left at their defaults. A new field in the record
    // changes this count and the one in the test of default records.
    QCOMPARE(record.size(), std::size_t(21));

    // The caller passes the number of clients it knows of. With one client, 1 matches and gives
    // nothing, while 0 differs and gives a value.
    QVERIFY(!clients.checkLength(1).has_value());
    QVERIFY(clients.checkLength(0).has_value());
    QCOMPARE(test_json::parse(clients.clientsState()).size(), std::size_t(1));

    clients.loginRes(id, true);
    QVERIFY(clients.client(id)->authorized);
    QVERIFY(clients.switchPermission(id, "keyboard", false));
    QVERIFY(!clients.client(id)->keyboard);
    // An unknown permission and an unknown client are both answered with false rather than an
    // exception.
    QVERIFY(!clients.switchPermission(id, "self-destruct", true));
    QVERIFY(!clients.switchPermission(99, "keyboard", true));

    clients.requestVoiceCall(id);
    // The call begins with the accepted answer: the flag is on afterwards, and the newest event
    // has to report the call state.
    clients.handleIncomingVoiceCall(id, true);
    QVERIFY(clients.client(id)->inVoiceCall);
    QCOMPARE(events.back()["name"], json("update_voice_call_state"));
    clients.closeVoiceCall(id);
    QVERIFY(!clients.client(id)->inVoiceCall);

    clients.sendChat(id, "hello");
    QCOMPARE(clients.sentChats().back().second, std::string("hello"));

    clients.closeConnection(id);
    QCOMPARE(clients.count(), std::size_t(0));
    // Closing removes the record at once and reports close as "true". The id and the flag are
    // texts in this event, unlike the numeric id in the client record.
    QCOMPARE(events.back(), (json{{"name", "on_client_remove"}, {"id", "1"}, {"close", "true"}}));
  }

  void cmRefusedAndDisconnectedClients() {
    CoreCmClients clients;
    std::vector<json> events;
    clients.setEventSink([&](const json& event) { events.push_back(event); });
    const int32_t first = clients.addClient({});
    const int32_t second = clients.addClient({});
    QVERIFY(first != second);
    // A refused login takes the client off the list, where an accepted one keeps it and marks it
    // authorized.
    clients.loginRes(first, false);
    QVERIFY(!clients.client(first));
    clients.removeDisconnected(second); // still connected: kept
    QVERIFY(clients.client(second));
    // Losing the connection takes two steps: the removal is announced with close "false" while the
    // record stays, marked as disconnected, and removeDisconnected then deletes it.
    clients.markDisconnected(second);
    QCOMPARE(events.back(), (json{{"name", "on_client_remove"}, {"id", std::to_string(second)}, {"close", "false"}}));
    QVERIFY(clients.client(second)->disconnected);
    clients.removeDisconnected(second);
    QCOMPARE(clients.count(), std::size_t(0));
    QCOMPARE(clients.lastRemoteClick(), 0.0);
  }

  void cmClientRecordsTakeDefaultsForMissingKeys_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("changed"); // the keys that differ from a default client's record
    QTest::addColumn<QByteArray>("error"); // empty when the record reads
    QTest::newRow("empty") << QByteArray("{}") << QByteArray("{}") << QByteArray();
    QTest::newRow("some keys") << QByteArray(R"({"name": "ann", "authorized": true, "privacy_mode": true, "id": 7})")
                               << QByteArray(R"({"name": "ann", "authorized": true, "privacy_mode": true, "id": 7})")
                               << QByteArray();
    QTest::newRow("every key kept") << QByteArray(R"({"keyboard": false, "port_forward": "10.0.0.5:22", "from_switch": true})")
                                    << QByteArray(R"({"keyboard": false, "port_forward": "10.0.0.5:22", "from_switch": true})")
                                    << QByteArray();
    QTest::newRow("id as text") << QByteArray(R"({"id": "3"})") << QByteArray() << QByteArray(R"("id" is not an integer)");
    // 4294967297 is 2^32 + 1. Cut down to 32 bits it would become 1, the id of another client, so
    // it has to be refused instead.
    QTest::newRow("id beyond 32 bits") << QByteArray(R"({"id": 4294967297})") << QByteArray()
                                       << QByteArray(R"("id" is outside 32 bits)");
    // -1 would fit a signed 32-bit number, yet it is refused with the same message, so negative
    // ids never get in.
    QTest::newRow("negative id") << QByteArray(R"({"id": -1})") << QByteArray() << QByteArray(R"("id" is outside 32 bits)");
    QTest::newRow("flag as number") << QByteArray(R"({"keyboard": 1})") << QByteArray()
                                    << QByteArray(R"("keyboard" is not a boolean)");
    QTest::newRow("text as flag") << QByteArray(R"({"name": true})") << QByteArray() << QByteArray(R"("name" is not a text)");
    QTest::newRow("not an object") << QByteArray("[]") << QByteArray() << QByteArray("a client record is a JSON object");
  }

  void cmClientRecordsTakeDefaultsForMissingKeys() {
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, changed);
    QFETCH(QByteArray, error);
    try {
      const json read = CmClient::fromJson(test_json::parse(record.toStdString())).toJson();
      // Reached only when fromJson did not throw, so a row that expects an error fails here.
      QVERIFY2(error.isEmpty(), "the record read");
      json expected = CmClient{}.toJson();
      const json changes = test_json::parse(changed.toStdString());
      // The expected record is a default one with the row's changes laid over it. Assigning to a
      // key that exists keeps its place, which matters because ordered_json compares objects with
      // their key order.
      for (const auto& [key, value] : changes.items()) expected[key] = value;
      QCOMPARE(read, expected);
      QCOMPARE(read.size(), std::size_t(21));
    } catch (const std::invalid_argument& e) {
      // A row that should read fails here if it throws, because its expected error is empty. Other
      // exception types are not caught and fail the test as well.
      QCOMPARE(QByteArray(e.what()), error);
    }
  }

  void cmClientsOfferElevationAndAnswerEcho() {
    CoreCmClients clients;
    std::vector<json> events;
    clients.setEventSink([&](const json& event) { events.push_back(event); });
    bool canElevate = false;
    // The callback reads canElevate by reference when it is called, so the test can change the
    // answer between two clients.
    clients.setElevationOffer([&] { return canElevate; });
    CmClient echo;
    echo.name = "echo";
    const int32_t first = clients.addClient(echo);
    QCOMPARE(events.size(), std::size_t(1));
    canElevate = true;
    CmClient other;
    other.peerId = "123";
    const int32_t second = clients.addClient(other);
    // The first client gave one event, as no elevation was on offer. The second gives two, its
    // add_connection and then show_elevation, which makes three.
    QCOMPARE(events.size(), std::size_t(3));
    QCOMPARE(events[2], (json{{"name", "show_elevation"}, {"show", "true"}}));

    clients.sendChat(first, "ping");
    QCOMPARE(events.back(), (json{{"name", "chat_server_mode"}, {"id", std::to_string(first)}, {"text", "ping"}}));
    // Only the client named "echo" gets its chat back as an event. The count went from three to
    // four with "ping" and must stay there.
    clients.sendChat(second, "not echoed");
    QCOMPARE(events.size(), std::size_t(4));

    clients.loginRes(second, true);
    // An accepted login sends add_connection again for a client already announced, so a receiver
    // has to update its entry rather than add another.
    QCOMPARE(events.back()["name"], json("add_connection"));
    QCOMPARE(test_json::parse(events.back()["client"].get<std::string>())["authorized"], json(true));

    clients.clear();
    QCOMPARE(clients.count(), std::size_t(0));
    // Clearing also starts the ids over, so an id kept from before can name a different client.
    QCOMPARE(clients.addClient({}), 1);
  }

  void trustedDevicesExpireAndRenew() {
    int64_t now = 1'000'000;
    CoreOptions options(dir(), CoreBuild{});
    options.setOption("trusted-device-expiration-days", "1");
    // The clock is a callback on the local variable, in milliseconds, so a day passes by adding to
    // it.
    CoreTrustedDevices devices(dir(), options, [&] { return now; });
    QCOMPARE(devices.devicesJson(), std::string(R"({"devices":[]})"));
    devices.add({1, 2, 3}, "111", "laptop", "Windows");
    now += 1000;
    devices.add({4, 5}, "222", "phone", "Android");
    json list = test_json::parse(devices.devicesJson())["devices"];
    QCOMPARE(list.size(), std::size_t(2));
    QCOMPARE(list[0]["record_id"], test_json::parse("[1,2,3]"));
    QCOMPARE(list[0]["expires_at"], json(1'000'000 + 86'400'000));

    // The first device was added at 1,000,000 and expires at 87,400,000; the second, added 1,000
    // later, expires at 87,401,000. The clock now stands at 87,400,500, between the two.
    now += 86'400'000 - 500; // the first one has expired, the second not yet
    // Devices are named by a JSON list of their ids, each a list of byte values. The new term
    // counts from the present time, not from the old expiry.
    devices.renew("[[4,5]]");
    list = test_json::parse(devices.devicesJson())["devices"];
    QCOMPARE(list.size(), std::size_t(1));
    QCOMPARE(list[0]["expires_at"], json(now + 86'400'000));

    // Text that is not JSON must not make renew throw; the removal after it still has to work.
    devices.renew("not json");
    devices.remove("[[4,5]]");
    QCOMPARE(test_json::parse(devices.devicesJson())["devices"].size(), std::size_t(0));
    // Added so that clear has something to delete, as the list is empty by now.
    devices.add({9}, "3", "n", "p");
    devices.clear();
    QCOMPARE(test_json::parse(devices.devicesJson())["devices"].size(), std::size_t(0));
  }

  void accountCachesComeBackUnchanged() {
    const std::string ab = R"({"access_token":"t1","ab_entries":[{"name":"My"}]})";
    {
      // The first object lives only in this block. The second one, built on the same directory,
      // can therefore only know what was written to disk.
      CoreAccountCaches caches(dir());
      QCOMPARE(caches.loadAb(), std::string());
      caches.saveAb(ab);
      caches.saveGroup(R"({"access_token":"t1"})");
    }
    CoreAccountCaches caches(dir());
    QCOMPARE(caches.loadAb(), ab);
    caches.clearAb();
    QCOMPARE(caches.loadAb(), std::string());
    // Clearing one cache must leave the other as it was saved.
    QCOMPARE(caches.loadGroup(), std::string(R"({"access_token":"t1"})"));
    caches.clearGroup();
    QCOMPARE(caches.loadGroup(), std::string());
  }

  void apiServerAndConnectStatus() {
    CoreOptions options(dir(), CoreBuild{});
    CoreIdentity identity(dir(), options);
    CoreService service(options, identity);
    QCOMPARE(service.apiServer(), std::string(CoreService::kDefaultApiServer));
    options.setOption("custom-rendezvous-server", "id.example.org:21116");
    QCOMPARE(service.apiServer(), std::string("http://id.example.org"));
    options.setOption("api-server", " https://api.example.org// ");
    // An API server that is set wins over the derived one. The blanks around it and both slashes
    // at its end are taken off.
    QCOMPARE(service.apiServer(), std::string("https://api.example.org"));

    json status = test_json::parse(service.connectStatusJson());
    QCOMPARE(status["status_num"], json(-1)); // not started yet
    service.startService();
    service.setVideoConnCount(2);
    status = test_json::parse(service.connectStatusJson());
    QCOMPARE(status["status_num"], json(1));
    QCOMPARE(status["video_conn_count"], json(2));
    options.setOption("stop-service", "Y");
    // The option is looked at when the status is asked for: the service was started, and setting
    // it is enough to bring back -1.
    QCOMPARE(test_json::parse(service.connectStatusJson())["status_num"], json(-1));

    const int64_t job = service.nextTransferJobId();
    // Ids have to differ from call to call; no order is required of them.
    QVERIFY(service.nextTransferJobId() != job);
    QVERIFY(service.nextTextureKey() != service.nextTextureKey());
  }

  void serverAddresses_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("valid");
    QTest::newRow("host") << "id.example.org" << true;
    QTest::newRow("host and port") << "id.example.org:21116" << true;
    QTest::newRow("ipv4") << "10.0.0.1:80" << true;
    QTest::newRow("ipv6") << "[::1]:8080" << true;
    // Without brackets the colons belong to the address, and the last 1 must not be taken for a
    // port.
    QTest::newRow("bare ipv6") << "::1" << true;
    QTest::newRow("empty") << "" << false;
    // A port has to lie between 1 and 65535, which rules out both 0 and 70000.
    QTest::newRow("port zero") << "host:0" << false;
    QTest::newRow("port too big") << "host:70000" << false;
    QTest::newRow("blank inside") << "bad host" << false;
    QTest::newRow("scheme") << "http://host" << false;
  }
  void serverAddresses() {
    QFETCH(QString, server);
    QFETCH(bool, valid);
    // testIfValidServer returns an error text, so an empty one means that the address is valid.
    QCOMPARE(CoreService::testIfValidServer(server.toStdString()).empty(), valid);
  }

  void relayMarkIsRemoved() {
    QCOMPARE(CoreService::handleRelayId("123456789/r"), std::string("123456789"));
    QCOMPARE(CoreService::handleRelayId("123456789"), std::string("123456789"));
    // The mark is only cut off when an id stands before it; alone it is returned unchanged, so the
    // result never becomes empty here.
    QCOMPARE(CoreService::handleRelayId("/r"), std::string("/r"));
  }
};

// The class with Q_OBJECT is declared in a .cpp file, so the code moc generates for it has to be
// included below, after the class is complete.
BRISEN_TEST_GUILESS_MAIN(TestCoreDomain)
#include "test_core_domain.moc"
