// The connection manager's incoming clients as the app meets them through the core's C interface:
// played steps and the events they post on the "cm" stream, the manager's calls noted in order,
// acceptance, the echo client, the facts behind a few answers, and the demo that cm_init plays.

#include "bridge_fixture.h"
#include "generated_bridge/tavrisol_impl.h"
#include "test_json.h"
#include "test_main.h"

#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace {

// The events the "cm" stream brought, with the JSON texts inside them read, up to the marker that
// ends a batch.
struct CmStreamEvents {
  // Kept in order of arrival, end markers included, so a test can index it directly or cut it at a
  // marker.
  std::vector<json> items;

  // Counts markers instead of looking for one, so a test that plays a second batch can wait for
  // count 2. The items must be JSON objects, as value() throws on other types.
  bool sawEnd(int count = 1) const {
    int ends = 0;
    for (const auto& item : items) ends += item.value("name", "") == "end" ? 1 : 0;
    return ends >= count;
  }
  // The events before the first end marker.
  std::vector<json> beforeEnd() const {
    // If no marker has arrived, the loop runs through and all events so far are returned, so
    // callers wait for sawEnd() first.
    std::vector<json> out;
    for (const auto& item : items) {
      if (item.value("name", "") == "end") break;
      out.push_back(item);
    }
    return out;
  }
};

// The stream nests records as JSON text inside JSON. Reading them here turns a "client" of
// "{\"id\":1}" into an object, so tests can write event["client"]["id"]. A text that is no JSON
// event comes back as a discarded value.
json readCmEvent(const std::string& text) {
  json event = test_json::parseOrDiscarded(text);
  for (const char* key : {"client", "transfer", "remove", "create_dir", "rename"}) {
    // A missing key is passed over, and so is one that already holds an object or number, since
    // only texts can be read further.
    if (!event.contains(key) || !event[key].is_string()) continue;
    const json inner = test_json::parseOrDiscarded(event[key].get<std::string>());
    // Text that does not parse stays as it was. The file_log row with 'not json' relies on this.
    if (!inner.is_discarded()) event[key] = inner;
  }
  return event;
}

// Every key of `expected` is in `actual` with a matching value; objects inside compare the same way.
bool cmEventMatches(const json& actual, const json& expected) {
  // Values other than objects, arrays included, must be equal as a whole; the leniency about
  // additional keys is for objects alone.
  if (!expected.is_object()) return actual == expected;
  if (!actual.is_object()) return false;
  for (const auto& [key, value] : expected.items())
    if (!actual.contains(key) || !cmEventMatches(actual[key], value)) return false;
  // Reached when no expected key failed, so an empty expected object matches any object, and
  // {'client': {'id': 5}} matches a full record whose id is 5.
  return true;
}

// Written with single quotes like the other step texts, so it has to go through js() before it is
// played.
const char* kEndStep = "{'event': {'name': 'end'}}";

// The steps with the end marker after them.
std::string cmStepsThenEnd(const QByteArray& steps) {
  // The marker goes in before the last ']', with a comma only if a step is already there: "[]"
  // becomes a list of one, "[{...}]" a list of two. The text must hold a ']', or insert() throws,
  // so broken step texts are played without this helper.
  std::string text = js(steps.constData());
  text.insert(text.rfind(']'), (text.find('{') == std::string::npos ? "" : ", ") + js(kEndStep));
  return text;
}

} // namespace

// A test opens a BridgeWindow on the shared core, subscribes with listenCm(), and plays steps or
// calls the manager through the bridge. It then waits for an end marker and compares what arrived.
// Steps run in order and their events share one stream, so a marker proves that nothing earlier is
// still under way; that is how a test can show that no event was posted without waiting a fixed
// time. init() resets the core, so ids start at 1 again in every slot and data row.
class TestCoreCm : public QObject {
  Q_OBJECT

  StandInCore core;

  // The collection is shared between the test and the listener, so an event delivered late still
  // finds it alive after the test has let go of its own pointer.
  std::shared_ptr<CmStreamEvents> listenCm(BridgeWindow& window) {
    auto events = std::make_shared<CmStreamEvents>();
    window.bridge().startGlobalEventStream(QStringLiteral("cm")).listen([events](QString text) {
      events->items.push_back(readCmEvent(text.toStdString()));
    });
    // Comes after the subscription and before a caller plays its first step, so that the early
    // events find a listener.
    core.waitIdle();
    return events;
  }

  // Plays the end marker and waits for it: every event posted before it has arrived then.
  bool playEnd(const CmStreamEvents& events, int count = 1) {
    // Gives false when the step is refused or the marker does not arrive in time. count is the
    // number of markers played so far: a second call must pass 2, because with 1 the first marker
    // would satisfy the wait at once.
    return core.cmPlay("[" + js(kEndStep) + "]") && waitUntil([&] { return events.sawEnd(count); });
  }

private slots:
  void init() {
    // Clients, the call log and the facts live in the shared core, so without this one test's
    // state would show up in the next.
    core.reset();
    // The variable belongs to the process and outlasts a test. Left set, it would make a later
    // cmInit() play a demo that test did not ask for.
    qunsetenv("BRISENDESK_CM_DEMO");
  }

  void stepsPostTheirEvents_data() {
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QByteArray>("expected"); // the events, each matched by the keys it names
    // The one row that spells out the whole record: the permissions default to true except
    // privacy_mode, and every state flag starts false.
    QTest::newRow("add: defaults and the next id")
        << QByteArray("[{'add': {'name': 'ann', 'peer_id': '123'}}]")
        << QByteArray("[{'name': 'add_connection', 'client': {'id': 1, 'authorized': false, 'is_file_transfer': false,"
                      " 'is_view_camera': false, 'is_terminal': false, 'port_forward': '', 'name': 'ann', 'avatar': '',"
                      " 'peer_id': '123', 'keyboard': true, 'clipboard': true, 'audio': true, 'file': true,"
                      " 'restart': true, 'recording': true, 'block_input': true, 'privacy_mode': false,"
                      " 'disconnected': false, 'from_switch': false, 'in_voice_call': false,"
                      " 'incoming_voice_call': false}}]");
    // The second 5 becomes 6 and the step without an id gets 7, so numbering goes on from the
    // highest id in use and does not fall back to the free 1.
    QTest::newRow("add: an id of its own, a taken one gets the next")
        << QByteArray("[{'add': {'id': 5}}, {'add': {'id': 5}}, {'add': {}}]")
        << QByteArray("[{'client': {'id': 5}}, {'client': {'id': 6}}, {'client': {'id': 7}}]");
    // Acceptance has no event of its own: add_connection is posted again with the same id and the
    // full record, now authorized.
    QTest::newRow("authorize")
        << QByteArray("[{'add': {'name': 'ann'}}, {'after_ms': 20, 'authorize': 1}]")
        << QByteArray("[{'name': 'add_connection', 'client': {'id': 1, 'authorized': false}},"
                      " {'name': 'add_connection', 'client': {'id': 1, 'name': 'ann', 'authorized': true}}]");
    QTest::newRow("authorize: an unknown id is nothing")
        << QByteArray("[{'authorize': 4}]") << QByteArray("[]");
    // Five steps but four events: client 1 is already disconnected when the last step runs, so
    // nothing more is posted for it. "close" is the text 'false' when the client stays listed and
    // 'true' when it goes.
    QTest::newRow("disconnect keeps, remove drops")
        << QByteArray("[{'add': {}}, {'add': {}}, {'disconnect': 1}, {'remove': 2}, {'disconnect': 1}]")
        << QByteArray("[{'name': 'add_connection'}, {'name': 'add_connection'},"
                      " {'name': 'on_client_remove', 'id': '1', 'close': 'false'},"
                      " {'name': 'on_client_remove', 'id': '2', 'close': 'true'}]");
    QTest::newRow("chat")
        << QByteArray("[{'add': {}}, {'chat': [1, 'hello there']}]")
        << QByteArray("[{'name': 'add_connection'}, {'name': 'chat_server_mode', 'id': '1', 'text': 'hello there'}]");
    // An incoming call is only offered: in_voice_call stays false until somebody accepts.
    QTest::newRow("voice_call")
        << QByteArray("[{'add': {'authorized': true}}, {'voice_call': 1}]")
        << QByteArray("[{'name': 'add_connection'}, {'name': 'update_voice_call_state',"
                      " 'client': {'id': 1, 'incoming_voice_call': true, 'in_voice_call': false}}]");
    // No client 2 was added here; file logs are passed on without looking up their connId.
    QTest::newRow("file_log")
        << QByteArray("[{'file_log': {'transfer': {'connId': 2, 'id': 1, 'finishedSize': 5}}},"
                      " {'file_log': {'rename': {'connId': 2, 'path': '/a', 'newName': 'b'}}}]")
        << QByteArray("[{'name': 'cm_file_transfer_log', 'transfer': {'connId': 2, 'id': 1, 'finishedSize': 5}},"
                      " {'name': 'cm_file_transfer_log', 'rename': {'connId': 2, 'path': '/a', 'newName': 'b'}}]");
    QTest::newRow("file_log: a text goes as it is")
        << QByteArray("[{'file_log': {'remove': 'not json'}}]")
        << QByteArray("[{'name': 'cm_file_transfer_log', 'remove': 'not json'}]");
    // Nothing is converted on the way: 'true' stays a text and 1 stays a number.
    QTest::newRow("event as it is")
        << QByteArray("[{'event': {'name': 'show_elevation', 'show': 'true', 'extra': 1}}]")
        << QByteArray("[{'name': 'show_elevation', 'show': 'true', 'extra': 1}]");
    // The fact stands in the same step as the add and already applies to it. Authorizing later
    // posts no second show_elevation, which the check on the number of events would catch.
    QTest::newRow("can_elevate offers elevation to new clients")
        << QByteArray("[{'fact': {'can_elevate': true}, 'add': {}}, {'authorize': 1}]")
        << QByteArray("[{'name': 'add_connection'}, {'name': 'show_elevation', 'show': 'true'},"
                      " {'name': 'add_connection', 'client': {'authorized': true}}]");
    // The second chat has no delay of its own but must not overtake the first, which is held for
    // 60 ms.
    QTest::newRow("later steps wait for earlier ones")
        << QByteArray("[{'after_ms': 60, 'chat': [1, 'first']}, {'chat': [1, 'second']}]")
        << QByteArray("[{'text': 'first'}, {'text': 'second'}]");
  }

  void stepsPostTheirEvents() {
    QFETCH(QByteArray, steps);
    QFETCH(QByteArray, expected);
    BridgeWindow window(core);
    auto events = listenCm(window);
    QVERIFY(core.cmPlay(cmStepsThenEnd(steps)));
    QVERIFY(waitUntil([&] { return events->sawEnd(); }));
    const std::vector<json> got = events->beforeEnd();
    const json want = test_json::parse(js(expected.constData()));
    // Comparing the sizes first makes a surplus event fail the test, and keeps the loop below
    // within both lists, since QCOMPARE leaves the function on a mismatch.
    QCOMPARE(json(got).size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      QVERIFY2(cmEventMatches(got[i], want[i]), (test_json::dump(got[i]) + " lacks " + test_json::dump(want[i])).c_str());
  }

  void disconnectedClientsStayListedRemovedOnesGo() {
    BridgeWindow window(core);
    auto events = listenCm(window);
    // Client 1 is only disconnected and stays in the list with its flag set, while client 2 is
    // removed, so one entry of two remains.
    QVERIFY(core.cmPlay(js("[{'add': {'name': 'a'}}, {'add': {'name': 'b'}}, {'disconnect': 1}, {'remove': 2}]")));
    QVERIFY(playEnd(*events));
    const json state = test_json::parse(await(window.bridge().cmGetClientsState()).toStdString());
    QCOMPARE(state.size(), std::size_t(1));
    QCOMPARE(state[0]["name"], json("a"));
    QCOMPARE(state[0]["disconnected"], json(true));
    QCOMPARE(await(window.bridge().cmGetClientsLength()), int64_t(1));
  }

  // A list is accepted or refused as a whole. Several rows therefore start with a valid add: if
  // steps were checked one at a time while playing, that client would appear before the bad step
  // was reached.
  void malformedStepsPlayNothing_data() {
    QTest::addColumn<QByteArray>("steps");
    QTest::newRow("not JSON") << QByteArray("[{'add': ");
    QTest::newRow("not a list") << QByteArray("{'add': {}}");
    QTest::newRow("a step that is no object") << QByteArray("[{'add': {}}, 3]");
    QTest::newRow("unknown kind") << QByteArray("[{'add': {}}, {'authorise': 1}]");
    QTest::newRow("two kinds") << QByteArray("[{'add': {}, 'chat': [1, 'x']}]");
    QTest::newRow("no kind") << QByteArray("[{'after_ms': 5}]");
    QTest::newRow("chat with a text id") << QByteArray("[{'chat': ['1', 'x']}]");
    QTest::newRow("record with a wrong type") << QByteArray("[{'add': {}}, {'add': {'name': 5}}]");
    // 4294967297 is 2 to the power of 32 plus 1. Cut to 32 bits it would be 1, the id of the
    // client just added, and would disconnect it.
    QTest::newRow("id beyond 32 bits") << QByteArray("[{'add': {}}, {'disconnect': 4294967297}]");
    QTest::newRow("negative delay") << QByteArray("[{'add': {}, 'after_ms': -1}]");
    // A fact beside an add is allowed, as the can_elevate row above shows, so the misspelt name
    // alone makes this step fail.
    QTest::newRow("unknown fact") << QByteArray("[{'add': {}, 'fact': {'can_elevat': true}}]");
    QTest::newRow("file_log not an object") << QByteArray("[{'file_log': 'x'}]");
  }

  void malformedStepsPlayNothing() {
    QFETCH(QByteArray, steps);
    BridgeWindow window(core);
    auto events = listenCm(window);
    QVERIFY(!core.cmPlay(js(steps.constData())));
    // The marker is a fresh play, so it also shows that the core still takes steps after refusing
    // a list.
    QVERIFY(playEnd(*events));
    QCOMPARE(events->beforeEnd().size(), std::size_t(0));
    // Looks at the list as well, in case a client was added without an event being posted.
    QCOMPARE(await(window.bridge().cmGetClientsLength()), int64_t(0));
  }

  void theManagersCallsAreLoggedInOrder() {
    BridgeWindow window(core);
    auto events = listenCm(window);
    QVERIFY(core.cmPlay(js("[{'add': {'name': 'ann'}}]")));
    QVERIFY(playEnd(*events));
    TavrisolImpl& b = window.bridge();
    // Each call is awaited before the next is made, so the order of the log is the order of these
    // lines.
    await(b.cmSendChat(1, QStringLiteral("hi")));
    await(b.cmLoginRes(1, true));
    await(b.cmSwitchPermission(1, QStringLiteral("keyboard"), false));
    await(b.cmHandleIncomingVoiceCall(1, true));
    await(b.cmCloseVoiceCall(1));
    await(b.cmCheckClickTime(1));
    await(b.cmSwitchBack(1));
    await(b.cmElevatePortable(1));
    // Reading the list acts on no client: not logged.
    await(b.cmGetClientsState());
    await(b.cmRemoveDisconnectedConnection(1));
    await(b.cmCloseConnectionWindow(1));
    await(b.cmCloseConnection(1));
    // The whole log is compared, so an additional entry, such as one for the list read above,
    // fails as surely as a missing one.
    QCOMPARE(test_json::parse(core.cmLog()),
             test_json::parse(js("[{'op': 'cm_send_chat', 'id': 1, 'text': 'hi'},"
                                 " {'op': 'cm_login_res', 'id': 1, 'res': true},"
                                 " {'op': 'cm_switch_permission', 'id': 1, 'name': 'keyboard', 'enabled': false},"
                                 " {'op': 'cm_handle_incoming_voice_call', 'id': 1, 'accept': true},"
                                 " {'op': 'cm_close_voice_call', 'id': 1},"
                                 " {'op': 'cm_check_click_time', 'id': 1},"
                                 " {'op': 'cm_switch_back', 'id': 1},"
                                 " {'op': 'cm_elevate_portable', 'id': 1},"
                                 " {'op': 'cm_remove_disconnected_connection', 'id': 1},"
                                 " {'op': 'cm_close_connection_window', 'id': 1},"
                                 " {'op': 'cm_close_connection', 'id': 1}]")));
    core.reset();
    // An emptied log reads as an empty JSON list, not as an empty text.
    QCOMPARE(core.cmLog(), std::string("[]"));
  }

  void acceptanceIsFollowedByTheAuthorizedRecord() {
    BridgeWindow window(core);
    auto events = listenCm(window);
    // privacy_mode is off by default, so setting it for ann shows that the record posted on
    // acceptance carries the client's own values and is not built anew.
    QVERIFY(core.cmPlay(js("[{'add': {'name': 'ann', 'privacy_mode': true}}, {'add': {'name': 'bob'}}]")));
    QVERIFY(playEnd(*events));
    await(window.bridge().cmLoginRes(1, true));
    await(window.bridge().cmLoginRes(2, false));
    // This marker is played after both answers, so a refusal that did post something would be
    // among the events by now.
    QVERIFY(playEnd(*events, 2));
    std::vector<json> after;
    for (const json& e : events->items) {
      // The arrivals and the acceptance are separated by the first marker. With the markers left
      // out, the acceptance is at index 2.
      if (e.value("name", "") != "end") after.push_back(e);
    }
    QCOMPARE(after.size(), std::size_t(3)); // two arrivals, one acceptance; a refusal says nothing
    QCOMPARE(after[2]["name"], json("add_connection"));
    QCOMPARE(after[2]["client"]["id"], json(1));
    QCOMPARE(after[2]["client"]["authorized"], json(true));
    QCOMPARE(after[2]["client"]["privacy_mode"], json(true));
    // The refused client has left the list without an event, so of two only the accepted one is
    // counted.
    QCOMPARE(await(window.bridge().cmGetClientsLength()), int64_t(1));
  }

  void anEchoClientAnswersChats_data() {
    QTest::addColumn<QByteArray>("client");
    QTest::addColumn<bool>("answers");
    QTest::newRow("named echo") << QByteArray("{'name': 'echo', 'peer_id': '123'}") << true;
    QTest::newRow("peer id echo") << QByteArray("{'name': 'ann', 'peer_id': 'echo'}") << true;
    // The comparison is exact, so 'Echo' with a capital is an ordinary name and gets no answer.
    QTest::newRow("anyone else") << QByteArray("{'name': 'Echo', 'peer_id': '123'}") << false;
  }

  void anEchoClientAnswersChats() {
    QFETCH(QByteArray, client);
    QFETCH(bool, answers);
    BridgeWindow window(core);
    auto events = listenCm(window);
    // Only the row's text needs js(); the wrapping is already written with double quotes.
    QVERIFY(core.cmPlay("[{\"add\": " + js(client.constData()) + "}]"));
    QVERIFY(playEnd(*events));
    await(window.bridge().cmSendChat(1, QStringLiteral("ping 1")));
    await(window.bridge().cmSendChat(1, QStringLiteral("ping 2")));
    // Needed most by the row without answers: zero chats means something only once a marker played
    // after both messages has arrived.
    QVERIFY(playEnd(*events, 2));
    std::vector<json> chats;
    for (const json& e : events->items) {
      if (e.value("name", "") == "chat_server_mode") chats.push_back(e);
    }
    if (!answers) {
      QCOMPARE(chats.size(), std::size_t(0));
      return;
    }
    QCOMPARE(chats.size(), std::size_t(2));
    // Compared as a whole, so an additional key would fail, and the id must be the text "1" and
    // not a number.
    QCOMPARE(chats[0], (json{{"name", "chat_server_mode"}, {"id", "1"}, {"text", "ping 1"}}));
    QCOMPARE(chats[1]["text"], json("ping 2"));
  }

  void factsGiveTheAnswers_data() {
    QTest::addColumn<QByteArray>("fact");
    // Written with single quotes like the steps and turned by js() before it is set.
    QTest::addColumn<QByteArray>("value"); // empty: the default
    QTest::addColumn<QString>("answer");
    QTest::newRow("audio_loopback default") << QByteArray("audio_loopback") << QByteArray() << QStringLiteral("false");
    QTest::newRow("audio_loopback") << QByteArray("audio_loopback") << QByteArray("true") << QStringLiteral("true");
    QTest::newRow("can_elevate default") << QByteArray("can_elevate") << QByteArray() << QStringLiteral("false");
    QTest::newRow("can_elevate") << QByteArray("can_elevate") << QByteArray("true") << QStringLiteral("true");
    QTest::newRow("click_time default") << QByteArray("click_time") << QByteArray() << describe(0.0);
    // The number is far beyond 32 bits but below 2 to the power of 53, so a double holds it to the
    // last digit, and a narrower type on the way would show.
    QTest::newRow("click_time") << QByteArray("click_time") << QByteArray("1700000000123")
                                << describe(1700000000123.0);
    QTest::newRow("mouse_time default") << QByteArray("mouse_time") << QByteArray() << describe(0.0);
    QTest::newRow("mouse_time") << QByteArray("mouse_time") << QByteArray("1700000000050") << describe(1700000000050.0);
    QTest::newRow("privacy_mode_impls default") << QByteArray("privacy_mode_impls") << QByteArray()
                                                << QStringLiteral("[]");
    QTest::newRow("privacy_mode_impls")
        << QByteArray("privacy_mode_impls") << QByteArray("[['privacy_mode_impl_mag', 'privacy_mode_impl_mag_tip']]")
        << QString::fromStdString(js("[['privacy_mode_impl_mag','privacy_mode_impl_mag_tip']]"));
    // Without the fact, two built-in names are offered. The list is joined with '|' so that one
    // text column can hold the answer of every fact.
    QTest::newRow("sound_inputs default") << QByteArray("sound_inputs") << QByteArray()
                                          << QStringLiteral("Demo Microphone|Demo Line In");
    QTest::newRow("sound_inputs") << QByteArray("sound_inputs") << QByteArray("['Microphone', 'Line in']")
                                  << QStringLiteral("Microphone|Line in");
  }

  void factsGiveTheAnswers() {
    QFETCH(QByteArray, fact);
    QFETCH(QByteArray, value);
    QFETCH(QString, answer);
    BridgeWindow window(core);
    // In the default rows setFact() is not called at all, so the answer is what the core gives
    // after a reset.
    if (!value.isEmpty()) QVERIFY(core.setFact(fact.constData(), js(value.constData())));
    TavrisolImpl& b = window.bridge();
    QString got;
    // Exactly one of these conditions holds for a row. A row with a fact not handled here would
    // leave the text empty and fail the comparison.
    if (fact == "audio_loopback") got = describe(b.mainAudioSupportLoopback());
    if (fact == "can_elevate") got = describe(b.cmCanElevate());
    if (fact == "click_time") got = describe(await(b.cmGetClickTime()));
    if (fact == "mouse_time") got = describe(await(b.mainGetMouseTime()));
    if (fact == "privacy_mode_impls") got = b.mainSupportedPrivacyModeImpls();
    if (fact == "sound_inputs") got = await(b.mainGetSoundInputs()).toStringList().join(QLatin1Char('|'));
    QCOMPARE(got, answer);
  }

  void factsAreNamedAndJson() {
    // The misspelt name is refused although its value is fine; the next line has a known name and
    // a value that is no JSON. Neither may change the fact.
    QVERIFY(!core.setFact("can_elevat", "true"));
    QVERIFY(!core.setFact("can_elevate", "tru"));
    QVERIFY(core.setFact("can_elevate", "true"));
    BridgeWindow window(core);
    QVERIFY(window.bridge().cmCanElevate());
    core.reset();
    // The same window is asked again, so the answer follows the core's present facts and is not
    // kept from the first call.
    QVERIFY(!window.bridge().cmCanElevate());
  }

  void theDemoFileIsPlayedFromCmInit() {
    // The folder is deleted when this object goes out of scope, so it has to stay until cmInit()
    // has had the steps played.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("steps.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(js("[{'add': {'name': 'from the file'}}, {'after_ms': 10, 'chat': [1, 'hi']}]").c_str());
    // Closed before cmInit() so that the buffered text is on disk when the file is read.
    file.close();
    qputenv("BRISENDESK_CM_DEMO", QFile::encodeName(path));
    BridgeWindow window(core);
    // The listener comes before cmInit(), because that call starts the demo.
    auto events = listenCm(window);
    await(window.bridge().cmInit());
    // The file holds no end marker, so the wait is for the number of events its two steps post.
    QVERIFY(waitUntil([&] { return events->items.size() == 2; }));
    QCOMPARE(events->items[0]["client"]["name"], json("from the file"));
    QCOMPARE(events->items[1]["text"], json("hi"));
  }

  void aBadDemoFilePlaysNothing_data() {
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("[{'add'");
    // The first step is valid, which shows that a demo file, like a played list, is taken whole or
    // not at all.
    QTest::newRow("a malformed step") << QByteArray("[{'add': {}}, {'add': {'id': 'x'}}]");
  }

  void aBadDemoFilePlaysNothing() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("steps.json"));
    if (!content.isEmpty()) {
      // The file lives only inside this block; leaving it closes the file and writes out its text
      // before cmInit() runs.
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(js(content.constData()).c_str());
    }
    qputenv("BRISENDESK_CM_DEMO", QFile::encodeName(path));
    BridgeWindow window(core);
    auto events = listenCm(window);
    await(window.bridge().cmInit());
    // If any of the file's steps had been queued, their events would arrive ahead of this marker.
    QVERIFY(playEnd(*events));
    QCOMPARE(events->beforeEnd().size(), std::size_t(0));
    QCOMPARE(await(window.bridge().cmGetClientsLength()), int64_t(0));
  }

  void theBuiltInDemoBringsItsThreeClients() {
    // The value "1" asks for the built-in demo, where the other tests put the path of a steps
    // file.
    qputenv("BRISENDESK_CM_DEMO", "1");
    BridgeWindow window(core);
    auto events = listenCm(window);
    await(window.bridge().cmInit());
    // At least three and not exactly three, since the demo goes on and a chat may already have
    // arrived when the wait looks.
    QVERIFY(waitUntil([&] { return events->items.size() >= 3; }));
    std::vector<json> clients;
    for (std::size_t i = 0; i < 3; ++i) clients.push_back(events->items[i]["client"]);
    QCOMPARE(clients[0]["authorized"], json(false));
    QCOMPARE(clients[1]["is_file_transfer"], json(true));
    QCOMPARE(clients[1]["authorized"], json(true));
    QCOMPARE(clients[2]["from_switch"], json(true));
    QCOMPARE(clients[2]["authorized"], json(true));
    // Its chats and file log follow; a reset ends them.
    QVERIFY(waitUntil([&] {
      for (const json& e : events->items)
        if (e.value("name", "") == "cm_file_transfer_log") return true;
      return false;
    }));
    // Index 3 exists: the first three events are the clients checked above, and the wait has found
    // a file log event besides them.
    QVERIFY(events->items[3].value("name", "") == "chat_server_mode");
    QCOMPARE(events->items[3]["id"], json("1"));
  }

  // init() clears the variable only before a test, so after the last one it is cleared here.
  void cleanupTestCase() { qunsetenv("BRISENDESK_CM_DEMO"); }
};

BRISEN_TEST_MAIN(TestCoreCm)
#include "test_core_cm.moc"
