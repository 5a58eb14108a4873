// The connection manager's server model: client records as the core writes them, the connection
// events, the 500 ms poll that shows, hides and closes the window, and the password text, against
// the stand-in core on a clock driven by hand.
#include "models/ffi.h"
#include "models/server_model.h"
#include "common/formatter/id_formatter.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "generated_bridge/tavrisol_impl.h"

#include "bridge_fixture.h"
#include "manual_clock.h"
#include "message_log.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "tests/app/widgets/dialog_window.h"
#include "wait_until.h"
#include "main/window_start.h"

#include <nlohmann/json.hpp>

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace server_model_test {

using Json = nlohmann::ordered_json;

// A whole record with the core's defaults; tests change what they look at.
Json clientRecord(int64_t id, bool authorized, const std::string& peer = "100200300") {
  // An ordered_json keeps its keys in the order written here. clientToJsonRoundTrips compares
  // whole dumps as text, so these 21 keys have to stay in the order in which Client::toJson writes
  // them.
  return Json{{"id", id},
              {"authorized", authorized},
              {"is_file_transfer", false},
              {"is_view_camera", false},
              {"is_terminal", false},
              {"port_forward", ""},
              {"name", "Alice Example"},
              {"avatar", ""},
              {"peer_id", peer},
              {"keyboard", true},
              {"clipboard", true},
              {"audio", true},
              {"file", true},
              {"restart", true},
              {"recording", true},
              {"block_input", true},
              {"privacy_mode", false},
              {"disconnected", false},
              {"from_switch", false},
              {"in_voice_call", false},
              {"incoming_voice_call", false}};
}

// The record travels as JSON text inside the event, not as a nested object, so the model decodes
// twice: the event is already parsed, and the "client" text is parsed by the handler. The decode
// failure tests put their broken text in that place.
Json addEvent(const Json& record) { return Json{{"name", "add_connection"}, {"client", record.dump()}}; }
Json voiceEvent(const Json& record) { return Json{{"name", "update_voice_call_state"}, {"client", record.dump()}}; }
// Both fields are text, the id included. That is why clientRemoval can send "x1" as an id and
// "yes" as a close mark.
Json removeEvent(const std::string& id, const std::string& close) {
  return Json{{"name", "on_client_remove"}, {"id", id}, {"close", close}};
}

// The parameters are taken by value because a coroutine keeps its own copies in its frame. The
// shared pointer then keeps the list alive for as long as a call or a hook still refers to it.
QCoro::Task<void> noteWindowCall(std::shared_ptr<QStringList> calls, QString what) {
  calls->append(what);
  co_return;
}

// A connection-manager window (not started: no poll of its own runs beside the test's) whose core
// is initialised, and a session object of it on a clock driven by hand, its window hooks recorded.
struct CmWindow {
  explicit CmWindow(bool cm = true) : window(cm ? QStringList{QStringLiteral("--cm")} : QStringList{}) {}
  // The order matters: the bridge is initialised first, and the session object is built only once
  // the bridge is there, since it is given the window's context. The hooks are replaced last,
  // before a test sends its first event. A false result makes the init() of the test class fail
  // the test.
  bool init() {
    await(window.app->platformFFI().init(QStringLiteral("cm")));
    if (!window.app->platformFFI().hasBridge()) return false;
    ffi = std::make_unique<FFI>(*window.app, std::nullopt, clock);
    ServerModel::CmWindowHooks& hooks = model().cmWindow;
    hooks.show = [c = calls] { return noteWindowCall(c, QStringLiteral("show")); };
    hooks.hide = [c = calls] { return noteWindowCall(c, QStringLiteral("hide")); };
    hooks.close = [c = calls] { return noteWindowCall(c, QStringLiteral("close")); };
    hooks.toFront = [c = calls] { return noteWindowCall(c, QStringLiteral("toFront")); };
    hooks.minimise = [c = calls] { return noteWindowCall(c, QStringLiteral("minimise")); };
    return true;
  }
  ServerModel& model() { return ffi->serverModel(); }
  TavrisolImpl& bridge() { return window.app->platformFFI().ffiBind(); }
  // This counts entries equal to the whole name. The hooks append from coroutines, so a test that
  // expects a call waits for the count with waitUntil, and one that expects none drains the core
  // first.
  int count(const char* call) const { return int(calls->count(QString::fromLatin1(call))); }
  // The keys come in tab order, which after a drag differs from the order of the model's clients.
  // Each key is the client's id as text, for example "5".
  QStringList tabKeys() {
    QStringList keys;
    for (const TabInfo& t : model().tabController.state().value().tabs) keys << t.key;
    return keys;
  }
  // Waiting for the write to finish means that a later updatePasswordModel reads the new value.
  void setOption(const char* key, const char* value) {
    await(bridge().mainSetOption(QString::fromLatin1(key), QString::fromLatin1(value)));
  }

  // Members are destroyed in reverse order of declaration, so the window, declared first, outlives
  // the session object that was built on its context.
  DialogWindow window;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
  std::unique_ptr<FFI> ffi; // before the window's context
};

} // namespace server_model_test

using namespace server_model_test;

// Qt Test calls init() and cleanup() around every test function and, where a _data function
// supplies rows, around every row. Each row therefore begins with a window, a model, a clock and a
// call list of its own.
class TestServerModel : public QObject {
  Q_OBJECT

  StandInCore core;
  // This is a pointer so that it can be rebuilt for each row and dropped early, as
  // onlyTheWindowsOwnSessionObjectPolls does before it builds a window of another kind.
  std::unique_ptr<CmWindow> w;

  // Polls once the clock says so and waits until the step has hidden or shown the window.
  bool pollOnce(std::chrono::milliseconds advance, int hidesAndShowsBefore) {
    // Moving the clock only starts the step. The step then waits for answers from the core, so its
    // end is seen by the hide or show it finishes with. The caller has to take the count before
    // this call, or a quick step would be missed and the wait would run out.
    w->clock->advance(advance);
    return waitUntil([&] { return w->count("hide") + w->count("show") > hidesAndShowsBefore; });
  }

private slots:
  void init() {
    core.reset();
    w = std::make_unique<CmWindow>();
    QVERIFY(w->init());
    // Filter rules hold for the whole process and replace those set earlier, so cleanup() sets an
    // empty text to take this one back.
    QLoggingCategory::setFilterRules(QStringLiteral("brisen.cm.server.debug=true"));
  }
  void cleanup() {
    QLoggingCategory::setFilterRules(QString());
    w.reset();
  }

  // The record as the core writes it.

  void clientOptionalKeysHaveDefaults() {
    Json record = clientRecord(1, false);
    record["is_terminal"] = true;
    record["avatar"] = "data:image/png;base64,AA==";
    record["privacy_mode"] = true;
    record.erase("is_terminal");
    record.erase("avatar");
    record.erase("privacy_mode");
    // The three erased keys are optional and read as false or an empty text. Other keys are not:
    // clientRecordFails shows that a record without from_switch is refused.
    const auto c = Client::fromJson(record);
    QCOMPARE(c->isTerminal, false);
    QCOMPARE(c->avatar, QString());
    QCOMPARE(c->privacyMode, false);
    QCOMPARE(c->name, QStringLiteral("Alice Example"));
  }

  void clientRecordFails_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // JSON; empty: the key is left out
    QTest::addColumn<bool>("fails");
    QTest::newRow("no from_switch") << "from_switch" << "" << true;
    QTest::newRow("id as text") << "id" << "\"3\"" << true;
    QTest::newRow("privacy_mode as a number") << "privacy_mode" << "1" << true;
    QTest::newRow("avatar as a number") << "avatar" << "5" << true;
    // 4294967297 is 2^32 + 1. Cut down to 32 bits it would become 1, the id of another possible
    // client, so it has to be refused and not narrowed.
    QTest::newRow("id beyond 32 bits") << "id" << "4294967297" << true;
    // This is one below the smallest 32-bit number and would wrap round to 2147483647, the very id
    // that the next row accepts.
    QTest::newRow("id below 32 bits") << "id" << "-2147483649" << true;
    QTest::newRow("largest 32-bit id") << "id" << "2147483647" << false;
    // A null avatar counts as one left out, while a number in its place, as in the row above, is
    // an error.
    QTest::newRow("null avatar") << "avatar" << "null" << false;
  }
  void clientRecordFails() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, fails);
    Json record = clientRecord(1, false);
    // The column holds JSON text and not a plain value, so the quotes in "\"3\"" make a string and
    // a bare 5 makes a number. An empty column cannot be parsed as JSON, which leaves it free to
    // mean that the key is removed.
    if (value.isEmpty()) record.erase(key.toStdString());
    else record[key.toStdString()] = Json::parse(value.toStdString());
    bool threw = false;
    // Only ClientRecordError counts as a refusal. An exception of another type, such as one of the
    // JSON library's own, would pass this handler and not be taken for the expected result.
    try {
      Client::fromJson(record);
    } catch (const ClientRecordError&) {
      threw = true;
    }
    QCOMPARE(threw, fails);
  }

  void clientType_data() {
    QTest::addColumn<bool>("file");
    QTest::addColumn<bool>("camera");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QString>("portForward");
    QTest::addColumn<int>("type");
    // The rows fix the order in which the flags are asked: file transfer, camera, terminal, port
    // forward, and remote when none is set. Most rows also set a flag that ranks lower. The camera
    // row, for instance, has a terminal and a forward as well and still has to read as camera.
    QTest::newRow("file and camera") << true << true << false << "" << int(ClientType::file);
    QTest::newRow("camera") << false << true << true << "10.0.0.5:22" << int(ClientType::camera);
    QTest::newRow("terminal and a forward") << false << false << true << "10.0.0.5:22" << int(ClientType::terminal);
    QTest::newRow("forward") << false << false << false << "10.0.0.5:22" << int(ClientType::portForward);
    QTest::newRow("remote") << false << false << false << "" << int(ClientType::remote);
  }
  void clientType() {
    QFETCH(bool, file);
    QFETCH(bool, camera);
    QFETCH(bool, terminal);
    QFETCH(QString, portForward);
    QFETCH(int, type);
    Json record = clientRecord(1, false);
    record["is_file_transfer"] = file;
    record["is_view_camera"] = camera;
    record["is_terminal"] = terminal;
    record["port_forward"] = portForward.toStdString();
    QCOMPARE(int(Client::fromJson(record)->type()), type);
  }

  void clientToJsonRoundTrips() {
    // Every value differs from its default, so a key written from the wrong field shows.
    Json record = clientRecord(77, true, "peer-9");
    record["is_file_transfer"] = true;
    record["is_terminal"] = true;
    record["port_forward"] = "10.0.0.5:22";
    record["avatar"] = "https://example.com/a.png";
    record["keyboard"] = false;
    record["audio"] = false;
    record["restart"] = false;
    record["block_input"] = false;
    record["privacy_mode"] = true;
    record["from_switch"] = true;
    record["incoming_voice_call"] = true;
    const auto c = Client::fromJson(record);
    // The unread count belongs to the window and not to the record. It is set here so that a
    // toJson that wrote it would give 22 keys and a different text.
    c->unreadChatMessageCount.set(5);
    const Json written = c->toJson();
    QCOMPARE(written.size(), size_t(21));
    // Comparing the dumps checks keys, values and order at once, and a failure prints both records
    // in full.
    QCOMPARE(QString::fromStdString(written.dump()), QString::fromStdString(record.dump()));
  }

  // Connection events.

  // Accepting a waiting client keeps its one tab, raises the window and minimises it 3 s after the
  // last acceptance, unless the pointer moved over the window meanwhile or the window stays hidden.
  void acceptanceMinimises_data() {
    QTest::addColumn<int>("acceptances");
    QTest::addColumn<bool>("pointerActivity");
    QTest::addColumn<bool>("hideCm");
    QTest::addColumn<int>("minimised");
    QTest::newRow("one acceptance") << 1 << false << false << 1;
    QTest::newRow("pointer activity first") << 1 << true << false << 0;
    // The second acceptance comes while the first one's wait still runs. One minimise is expected
    // in the end and not two, so both acceptances share a single timer.
    QTest::newRow("two acceptances") << 2 << false << false << 1;
    QTest::newRow("two acceptances then activity") << 2 << true << false << 0;
    QTest::newRow("hidden window") << 1 << false << true << 0;
  }
  void acceptanceMinimises() {
    QFETCH(int, acceptances);
    QFETCH(bool, pointerActivity);
    QFETCH(bool, hideCm);
    QFETCH(int, minimised);
    ServerModel& m = w->model();
    m.hideCm = hideCm;
    // The clients come in unauthorised first. A client that only waits for an answer starts no
    // timer, which the minimisePending check below confirms.
    for (int id = 1; id <= acceptances; ++id) m.addConnection(addEvent(clientRecord(id, false, "peer" + std::to_string(id))));
    QCOMPARE(w->tabKeys().size(), acceptances);
    QVERIFY(!m.minimisePending());
    for (int id = 1; id <= acceptances; ++id) {
      // The same id arrives again, now authorised. The model has to find the listed client and
      // change it, so the number of tabs stays as it was.
      m.addConnection(addEvent(clientRecord(id, true, "peer" + std::to_string(id))));
      w->clock->advance(1000ms);
    }
    QCOMPARE(w->tabKeys(), (acceptances == 1 ? QStringList{"1"} : QStringList{"1", "2"}));
    QVERIFY(m.clientById(1)->authorized);
    // Each client has sent two events by now, its request and its acceptance, so at least two
    // raises per client are awaited.
    if (!hideCm) QVERIFY(waitUntil([&] { return w->count("toFront") >= 2 * acceptances; }));
    if (pointerActivity) m.cancelMinimise();
    // The loop has already moved the clock 1000 ms per acceptance. With one acceptance this gives
    // 1000 + 1999 = 2999 ms, with two 2000 + 999 = 2999 ms. Either way it is 1 ms short of three
    // seconds after the first acceptance, so nothing may have been minimised yet.
    w->clock->advance(1999ms - 1000ms * (acceptances - 1));
    QCOMPARE(w->count("minimise"), 0);
    w->clock->advance(10s);
    QCOMPARE(w->count("minimise"), minimised);
    QVERIFY(!m.minimisePending());
    if (hideCm) {
      // Work still under way has to end before an absence is checked, or a raise that came late
      // would go unseen.
      core.drain();
      QCOMPARE(w->count("toFront"), 0);
    }
  }

  // A read of the list minimises the window for each client it lists authorised that was not
  // listed authorised before: a connection manager that starts with authorised clients goes out of
  // the way; a refresh listing the same clients again (the poll's) does not restart it. The
  // clients: 'a' authorised, 'w' waiting, ids from 1. Pointer activity cancels the first read's.
  void readingTheListMinimises_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("refresh"); // none when empty
    QTest::addColumn<bool>("pending");
    QTest::addColumn<int>("minimised");
    QTest::newRow("a first read of authorised clients") << "aa" << "" << true << 1;
    // The timer does start here, because two authorised clients are new to the list, but the third
    // client is waiting when it runs out, so nothing is minimised.
    QTest::newRow("a first read with one waiting") << "aaw" << "" << true << 0;
    // The first read's timer is cancelled before the refresh, and the refresh lists nobody newly
    // authorised, so no timer is pending after it.
    QTest::newRow("a refresh of clients listed already") << "aa" << "aa" << false << 0;
    QTest::newRow("a refresh finding a waiting client authorised") << "aw" << "aa" << true << 1;
    QTest::newRow("a refresh adding an authorised client") << "a" << "aa" << true << 1;
  }
  void readingTheListMinimises() {
    QFETCH(QString, first);
    QFETCH(QString, refresh);
    QFETCH(bool, pending);
    QFETCH(int, minimised);
    ServerModel& m = w->model();
    // The text is turned into a list position by position: "aw" gives client 1 authorised and
    // client 2 waiting. A letter at the same position in both reads therefore stands for the same
    // client.
    const auto read = [&](const QString& clients) {
      Json list = Json::array();
      for (qsizetype i = 0; i < clients.size(); ++i)
        list.push_back(clientRecord(i + 1, clients[i] == QLatin1Char('a'), "peer" + std::to_string(i + 1)));
      // A script is an array of posts, and each post is an array led by a code: 0 goes with a
      // result, and closeAllCompletesPastAFailedClose uses 1 for an error. The list itself is
      // passed as text within the post, hence the second dump.
      core.scriptPosts("cm_get_clients_state", Json::array({Json::array({0, list.dump()})}).dump());
      await(m.updateClientState());
      QCOMPARE(w->tabKeys().size(), clients.size());
    };
    read(first);
    if (!refresh.isEmpty()) {
      QVERIFY(m.minimisePending());
      // The first read has left a timer running. With that one cancelled, a timer found pending
      // further down can only come from the refresh.
      m.cancelMinimise();
      read(refresh);
    }
    QCOMPARE(m.minimisePending(), pending);
    w->clock->advance(10s);
    QVERIFY(!m.minimisePending());
    core.drain();
    QCOMPARE(w->count("minimise"), minimised);
  }

  // An authorised connection or an acceptance minimises the window, but the timer minimises
  // nothing while a client still waits for an answer (whose request would go out of sight). A
  // client that went no longer waits.
  void minimiseWithNoneWaiting_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("minimised");
    QTest::newRow("an acceptance while another waits") << "accept 1, 2 waits" << 0;
    QTest::newRow("a request after an acceptance") << "accept 1, then 2 asks" << 0;
    QTest::newRow("an acceptance beside a waiting client that went") << "accept 1, 2 went" << 1;
  }
  void minimiseWithNoneWaiting() {
    QFETCH(QString, steps);
    QFETCH(int, minimised);
    ServerModel& m = w->model();
    m.addConnection(addEvent(clientRecord(1, false, "a")));
    // In two of the rows client 2 is already waiting when client 1 is accepted. In the remaining
    // one it asks afterwards, while the timer is running, which shows that waiting clients are
    // looked for when the timer runs out and not when it starts.
    if (steps != QLatin1String("accept 1, then 2 asks")) m.addConnection(addEvent(clientRecord(2, false, "b")));
    // The close mark "false" ends the connection but keeps the tab. That is why the check below
    // finds both tabs in every row, although client 2 no longer counts as waiting in this one.
    if (steps == QLatin1String("accept 1, 2 went")) m.onClientRemove(removeEvent("2", "false"));
    m.addConnection(addEvent(clientRecord(1, true, "a")));
    if (steps == QLatin1String("accept 1, then 2 asks")) m.addConnection(addEvent(clientRecord(2, false, "b")));
    QCOMPARE(w->tabKeys(), (QStringList{"1", "2"}));
    QVERIFY(m.minimisePending());
    w->clock->advance(10s);
    QVERIFY(!m.minimisePending());
    core.drain();
    QCOMPARE(w->count("minimise"), minimised);
  }

  void authorizedAgainChangesPrivacyModeOnly() {
    ServerModel& m = w->model();
    m.addConnection(addEvent(clientRecord(1, true)));
    // Five seconds are more than the three of the minimise timer, so the timer started by the
    // first event is over and cannot be mistaken for one started by the second.
    w->clock->advance(5s);
    QVERIFY(waitUntil([&] { return w->count("toFront") == 1; }));
    // The list is cleared only after the first raise has been seen. Cleared earlier, it could
    // still receive that raise, and the final comparison with an empty list would fail.
    w->calls->clear();
    QSignalSpy changed(&m, &ServerModel::changed);
    Json again = clientRecord(1, true);
    again["privacy_mode"] = true;
    m.addConnection(addEvent(again));
    QCOMPARE(changed.count(), 1);
    QVERIFY(m.clientById(1)->privacyMode);
    QCOMPARE(w->tabKeys(), QStringList{"1"});
    QCOMPARE(m.clients.size(), size_t(1));
    QVERIFY(!m.minimisePending());
    // The second event may change the client and announce it, but it must not touch the window: no
    // raise, no show and no new minimise.
    core.drain();
    QCOMPARE(*w->calls, QStringList());
  }

  void clientRemoval_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("close");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<bool>("disconnected"); // client 1's mark, when listed
    QTest::addColumn<QString>("logged");
    // Only the exact text "true" takes the client and its tab away. Any other text, as "yes" shows
    // two rows down, keeps both and marks the client as disconnected.
    QTest::newRow("ended, kept") << "1" << "false" << QStringList{"1", "2"} << true << "";
    QTest::newRow("closed") << "1" << "true" << QStringList{"2"} << false << "";
    QTest::newRow("another close text") << "1" << "yes" << QStringList{"1", "2"} << true << "";
    QTest::newRow("unknown id") << "9" << "true" << QStringList{"1", "2"} << false << "";
    // An id that is not a number is logged and changes nothing, whereas an unknown but well-formed
    // id such as 9 is passed over without a message being expected.
    QTest::newRow("not a number") << "x1" << "true" << QStringList{"1", "2"} << false << "onClientRemove failed,error:";
  }
  void clientRemoval() {
    QFETCH(QString, id);
    QFETCH(QString, close);
    QFETCH(QStringList, tabs);
    QFETCH(bool, disconnected);
    QFETCH(QString, logged);
    ServerModel& m = w->model();
    m.addConnection(addEvent(clientRecord(1, false, "peer1")));
    m.addConnection(addEvent(clientRecord(2, false, "peer2")));
    MessageLog log;
    m.onClientRemove(removeEvent(id.toStdString(), close.toStdString()));
    QCOMPARE(w->tabKeys(), tabs);
    QCOMPARE(int(m.clients.size()), tabs.size());
    // In the "closed" row client 1 is gone, so its mark is not looked at and the false in that row
    // has no effect.
    if (auto c = m.clientById(1)) QCOMPARE(c->disconnected, disconnected);
    if (!logged.isEmpty()) QCOMPARE(log.count(logged), 1);
    QCOMPARE(w->count("hide"), 0); // a client is left
  }

  void lastClientClosedHidesTheWindow() {
    ServerModel& m = w->model();
    m.addConnection(addEvent(clientRecord(1, false)));
    m.onClientRemove(removeEvent("1", "true"));
    QVERIFY(m.clients.empty());
    // No polling was started in this test, so the hide can only come from the removal itself.
    QVERIFY(waitUntil([&] { return w->count("hide") == 1; }));
  }

  void disconnectedPeersNewConnectionReplacesIt() {
    ServerModel& m = w->model();
    int removed = 0;
    m.tabController.onRemoved = [&](int index, const QString& key) {
      ++removed;
      // The tabs are "3" and "1" when the replacement happens, so the old tab of peer1 sits at
      // index 1. QCOMPARE in a lambda returns from the lambda only, but the failure is still
      // recorded for the test.
      QCOMPARE(index, 1);
      QCOMPARE(key, QStringLiteral("1"));
    };
    m.addConnection(addEvent(clientRecord(3, true, "other")));
    m.addConnection(addEvent(clientRecord(1, true, "peer1")));
    // The ended client stays listed, marked as disconnected. That mark together with the same peer
    // id lets the next connection take its place. Client 3 stays because its peer is another.
    m.onClientRemove(removeEvent("1", "false"));
    m.addConnection(addEvent(clientRecord(2, false, "peer1")));
    QCOMPARE(w->tabKeys(), (QStringList{"3", "2"}));
    QCOMPARE(m.clients.size(), size_t(2));
    QCOMPARE(m.clients[1]->id, int64_t(2));
    QCOMPARE(removed, 1);
  }

  void voiceCallState_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<int>("raised");
    QTest::newRow("incoming call") << 1 << true << true << 1;
    QTest::newRow("call ends") << 1 << false << true << 0;
    // The record carries both call flags, but client 2 is not listed. Nothing may be copied to
    // client 1, nothing announced, and no client added.
    QTest::newRow("unlisted id") << 2 << true << false << 0;
  }
  void voiceCallState() {
    QFETCH(int, id);
    QFETCH(bool, incoming);
    QFETCH(bool, copied);
    QFETCH(int, raised);
    ServerModel& m = w->model();
    m.addConnection(addEvent(clientRecord(1, true)));
    // The raise caused by adding the client has to arrive before the list is cleared, or it would
    // be counted as one of the voice call's.
    QVERIFY(waitUntil([&] { return w->count("toFront") == 1; }));
    w->calls->clear();
    QSignalSpy changed(&m, &ServerModel::changed);
    Json record = clientRecord(id, true);
    record["in_voice_call"] = true;
    record["incoming_voice_call"] = incoming;
    m.updateVoiceCallState(voiceEvent(record));
    const auto c = m.clientById(1);
    QCOMPARE(c->inVoiceCall, copied);
    QCOMPARE(c->incomingVoiceCall, copied && incoming);
    QCOMPARE(changed.count(), copied ? 1 : 0);
    if (raised) QVERIFY(waitUntil([&] { return w->count("toFront") == raised; }));
    // For the rows that expect no raise this gives a late one the time to appear. For the first
    // row it shows that no second one follows.
    core.drain();
    QCOMPARE(w->count("toFront"), raised);
  }

  void loginResponseAcceptsTheClient() {
    ServerModel& m = w->model();
    m.addConnection(addEvent(clientRecord(4, false)));
    m.sendLoginResponse(m.clientById(4));
    // The client is marked as authorised by the call itself. No event from the core has come in
    // between.
    QVERIFY(m.clientById(4)->authorized);
    QVERIFY(waitUntil([&] { return core.calls("cm_login_res") == 1; }));
    // The arguments are the client's id followed by the answer, true for accepting.
    QCOMPARE(QString::fromStdString(core.lastArgs("cm_login_res")), QStringLiteral("[4,true]"));
  }

  void jumpToSelectsTheClientsTab() {
    ServerModel& m = w->model();
    m.addConnection(addEvent(clientRecord(5, false, "a")));
    m.addConnection(addEvent(clientRecord(9, false, "b")));
    m.jumpTo(5);
    QCOMPARE(m.tabController.state().value().selected, 0);
    // An id that is not listed leaves the selection where it was, so the tab of client 5 stays
    // selected.
    m.jumpTo(42);
    QCOMPARE(m.tabController.state().value().selected, 0);
    m.jumpTo(9);
    QCOMPARE(m.tabController.state().value().selected, 1);
  }

  // A dragged tab no longer sits at its client's index: removals and jumps go by the client.
  void aDraggedTabStillFollowsItsClient() {
    ServerModel& m = w->model();
    m.addConnection(addEvent(clientRecord(5, false, "a")));
    m.addConnection(addEvent(clientRecord(7, false, "b")));
    m.addConnection(addEvent(clientRecord(9, false, "c")));
    // Moving the first tab to the end turns 5, 7, 9 into 7, 9, 5, while the clients were added in
    // the order 5, 7, 9. From here on a tab index and a client index no longer mean the same
    // client.
    QVERIFY(m.tabController.moveTab(0, 2));
    QCOMPARE(w->tabKeys(), (QStringList{"7", "9", "5"}));
    m.jumpTo(5);
    QCOMPARE(m.tabController.state().value().selected, 2);
    // Client 7 was added second but has the first tab. Removing the tab at the client's old index
    // 1 would take away "9", which the next check would show.
    m.onClientRemove(removeEvent("7", "true"));
    QCOMPARE(w->tabKeys(), (QStringList{"9", "5"}));
    QVERIFY(!m.clientById(7));
    QVERIFY(m.clientById(5) && m.clientById(9));
  }

  // A refresh of the core's list keeps what the window holds of the clients that stay.
  void clientStateKeepsTheStayingClientsPageUnreadAndSelection() {
    ServerModel& m = w->model();
    std::vector<std::unique_ptr<QWidget>> pages;
    int built = 0;
    // The pages are owned by the vector in this test, and the model gets a bare pointer. Counting
    // the calls shows which clients had a page built for them.
    m.buildClientPage = [&](const std::shared_ptr<Client>&) {
      ++built;
      pages.push_back(std::make_unique<QWidget>());
      return pages.back().get();
    };
    m.addConnection(addEvent(clientRecord(4, true, "a")));
    m.addConnection(addEvent(clientRecord(6, true, "b")));
    m.addConnection(addEvent(clientRecord(8, true, "c")));
    m.clientById(4)->unreadChatMessageCount.set(3);
    m.jumpTo(4);
    QObject* page4 = m.tabController.widget(QStringLiteral("4"));
    QVERIFY(page4);
    const Client* record4 = m.clientById(4).get(); // the tab's badge watches this object
    Json renamed = clientRecord(4, true, "a");
    renamed["name"] = "Ana Renamed";
    // Against the listed 4, 6 and 8 this list renames 4, leaves out 6, keeps 8 and adds 10, so one
    // refresh covers a change, a removal and an addition.
    const Json list = Json::array({renamed, clientRecord(8, true, "c"), clientRecord(10, false, "d")});
    core.scriptPosts("cm_get_clients_state", Json::array({Json::array({0, list.dump()})}).dump());
    await(m.updateClientState());
    QCOMPARE(w->tabKeys(), (QStringList{"4", "8", "10"}));
    QCOMPARE(m.tabController.widget(QStringLiteral("4")), page4);
    // Three pages were built for the first three clients and one for client 10. Building new pages
    // for clients 4 and 8 as well would give 6.
    QCOMPARE(built, 4); // only the new client's page
    // The listed object has to be updated in place. With a new object the badge would go on
    // watching the old one and the unread count would be lost.
    QCOMPARE(m.clientById(4).get(), record4);
    QCOMPARE(m.clientById(4)->name, QStringLiteral("Ana Renamed"));
    QCOMPARE(m.clientById(4)->unreadChatMessageCount(), 3);
    QCOMPARE(m.tabController.state().value().selected, 0);
  }

  // Event texts and the core's list carry names: what fails to decode is logged without its text.
  void decodeFailuresAreLoggedWithoutTheText_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<int>("clients");
    QTest::newRow("event, broken JSON") << "add" << "{\"name\": \"Secret Name\", " << "Failed to call loginRequest,error:" << 1;
    QTest::newRow("event, bad record") << "add" << "{\"id\": 7, \"name\": \"Secret Name\"}"
                                      << "Failed to call loginRequest,error:" << 1;
    // \q is no valid JSON escape. The JSON library quotes the text it last read in its error
    // message, so logging that message as it is would put the name into the log.
    QTest::newRow("event, bad escape") << "add" << "{\"name\": \"Secret Name\\q\"}" << "Failed to call loginRequest,error:" << 1;
    QTest::newRow("voice, broken JSON") << "voice" << "[\"Secret Name\"" << "updateVoiceCallState failed:" << 1;
    QTest::newRow("voice, bad escape") << "voice" << "[\"Secret Name\\q\"]" << "updateVoiceCallState failed:" << 1;
    QTest::newRow("list, broken JSON") << "list" << "[{\"name\": \"Secret Name\"" << "Failed to decode clientsJson" << 1;
    QTest::newRow("list, no list") << "list" << "{\"name\": \"Secret Name\"}" << "Failed to decode clientsJson" << 1;
    // Here the list itself decodes, so it replaces the old one, and only its bad element is left
    // out. That gives 0 clients, while a text that is no list at all leaves the one client in
    // place.
    QTest::newRow("list, bad element") << "list" << "[{\"id\": 7, \"name\": \"Secret Name\"}]"
                                       << "Failed to decode clientJson" << 0;
  }
  void decodeFailuresAreLoggedWithoutTheText() {
    QFETCH(QString, step);
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QFETCH(int, clients);
    ServerModel& m = w->model();
    // One valid client is listed beforehand, so the count at the end tells whether a failure left
    // the model's list alone or emptied it.
    m.addConnection(addEvent(clientRecord(1, false)));
    MessageLog log;
    if (step == QLatin1String("add")) {
      m.addConnection(Json{{"name", "add_connection"}, {"client", text.toStdString()}});
    } else if (step == QLatin1String("voice")) {
      m.updateVoiceCallState(Json{{"name", "update_voice_call_state"}, {"client", text.toStdString()}});
    } else {
      core.scriptPosts("cm_get_clients_state", Json::array({Json::array({0, text.toStdString()})}).dump());
      await(m.updateClientState());
    }
    QCOMPARE(log.count(logged), 1);
    QCOMPARE(log.count(QStringLiteral("Secret")), 0);
    QCOMPARE(int(m.clients.size()), clients);
  }

  void clientStateReplacesTheList() {
    ServerModel& m = w->model();
    m.addConnection(addEvent(clientRecord(1, false)));
    // Client 1 is missing from the core's list and has to go, although no removal event was sent
    // for it.
    const Json list = Json::array({clientRecord(4, true, "a"), clientRecord(6, false, "b")});
    core.scriptPosts("cm_get_clients_state", Json::array({Json::array({0, list.dump()})}).dump());
    QSignalSpy changed(&m, &ServerModel::changed);
    await(m.updateClientState());
    QCOMPARE(w->tabKeys(), (QStringList{"4", "6"}));
    QCOMPARE(m.clients.size(), size_t(2));
    // The whole refresh is announced once, not once for each client that goes or comes.
    QCOMPARE(changed.count(), 1);
    QVERIFY(waitUntil([&] { return w->count("show") >= 2; })); // the add's and the refresh's
  }

  void closeAllCompletesPastAFailedClose() {
    ServerModel& m = w->model();
    m.addConnection(addEvent(clientRecord(1, false, "a")));
    m.addConnection(addEvent(clientRecord(2, false, "b")));
    int removed = 0;
    m.tabController.onRemoved = [&](int, const QString&) { ++removed; };
    core.scriptPosts("cm_close_connection", "[[1, \"E_CLOSE\", \"refused\", null]]");
    MessageLog log;
    await(m.closeAll());
    QCOMPARE(core.calls("cm_close_connection"), int64_t(2));
    QCOMPARE(log.count(QStringLiteral("cmCloseConnection failed")), 1);
    QVERIFY(m.clients.empty());
    QCOMPARE(w->tabKeys(), QStringList());
    // Clearing all tabs does not go through onRemoved, unlike the single replacement in
    // disconnectedPeersNewConnectionReplacesIt.
    QCOMPARE(removed, 0);
  }

  // The poll.

  // With no client the window is hidden by every poll and closed by the 13th empty one only; a
  // client found by a poll starts the count again.
  void emptyPollsHideAndCloseAtThe13th_data() {
    QTest::addColumn<int>("clientAt"); // 0: none
    QTest::addColumn<int>("closedAt");
    QTest::newRow("no client") << 0 << 13;
    // Polls 1 to 9 are empty and poll 10 finds the client, which sets the count back to 0. Polls
    // 11 to 23 are the next 13 empty ones, so the window closes at the 23rd.
    QTest::newRow("a client at the 10th") << 10 << 23;
  }
  void emptyPollsHideAndCloseAtThe13th() {
    QFETCH(int, clientAt);
    QFETCH(int, closedAt);
    ServerModel& m = w->model();
    m.startPolling();
    // Three polls more than needed are run, to show that the window is closed once and not again
    // by each poll that follows.
    for (int poll = 1; poll <= closedAt + 3; ++poll) {
      if (poll == clientAt) {
        m.addConnection(addEvent(clientRecord(1, false)));
        core.scriptPosts("cm_check_clients_length", "[[0, null]]"); // the core lists it too
      }
      const int before = w->count("hide") + w->count("show");
      // The first step is due as soon as polling starts, so it needs no time to pass. Each later
      // one needs the full 500 ms.
      QVERIFY2(pollOnce(poll == 1 ? 0ms : 500ms, before), qPrintable(QString::number(poll)));
      if (poll == clientAt) {
        QCOMPARE(m.emptyPollCount, int64_t(0));
        // The client is taken away again right after its poll, so that the polls after it are
        // empty and the count can run up a second time.
        m.onClientRemove(removeEvent("1", "true"));
      }
      QCOMPARE(w->count("close"), poll >= closedAt ? 1 : 0);
    }
  }

  // A step still waiting for the core lets the ticks pass; the next one after its end polls again.
  void tickWhileAStepRunsIsSkipped() {
    ServerModel& m = w->model();
    // An empty script posts no answer, so the step that makes this call stays suspended until the
    // test posts one itself.
    core.scriptPosts("cm_check_clients_length", "[]"); // held
    m.startPolling();
    w->clock->advance(0ms);
    QVERIFY(waitUntil([&] { return core.calls("cm_check_clients_length") == 1; }));
    // Each step reads the connect status, so this count tells how many steps have begun. It is
    // taken while the first step hangs.
    const int64_t statusReads = core.calls("main_get_connect_status");
    // Four ticks pass in these two seconds. Were they queued and not dropped, the count would rise
    // now or after the held step ends, and the exact check for one more read at the end would
    // fail.
    for (int i = 0; i < 4; ++i) w->clock->advance(500ms);
    core.drain();
    QCOMPARE(core.calls("main_get_connect_status"), statusReads);
    // The answer goes to the port of the held call. This lets the first step run to its end, which
    // shows as the first hide.
    QVERIFY(core.post(core.lastPort("cm_check_clients_length"), "[0, null]"));
    QVERIFY(waitUntil([&] { return w->count("hide") == 1; }));
    w->clock->advance(500ms);
    QVERIFY(waitUntil([&] { return w->count("hide") == 2; }));
    QCOMPARE(core.calls("main_get_connect_status"), statusReads + 1);
    // The poll's timers are the model's: none is left once it is gone.
    w->ffi.reset();
    QCOMPARE(w->clock->activeTimers(), 0);
  }

  // The status number is stored and announced when it changes.
  void pollReadsTheConnectStatus() {
    ServerModel& m = w->model();
    // The status is JSON text within the post, so it is decoded a second time by the model, like
    // the list of clients.
    core.scriptPosts("main_get_connect_status", Json::array({Json::array({0, "{\"status_num\": 1}"})}).dump());
    QSignalSpy changed(&m, &ServerModel::changed);
    m.startPolling();
    // The step ends by hiding the window, as there is no client. Waiting for that makes sure that
    // the status read earlier in the same step has been handled.
    QVERIFY(pollOnce(0ms, 0));
    QCOMPARE(m.connectStatus, int64_t(1));
    QVERIFY(changed.count() >= 1);
  }

  // A session object of a session page does not poll.
  void aSessionObjectDoesNotPoll() {
    core.drain();
    // Two seconds would be enough for several polls. The core is drained after them so that a call
    // already under way would be counted.
    w->clock->advance(2s);
    core.drain();
    QVERIFY(!ServerModel::TestAccess::isPolling(w->model()));
    QCOMPARE(core.calls("main_get_connect_status"), int64_t(0));
  }

  // Only the window's own session object polls, and only the connection manager's has the
  // window's hooks.
  void onlyTheWindowsOwnSessionObjectPolls_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("polls");
    QTest::newRow("main window") << QStringList{} << true;
    QTest::newRow("connection manager") << QStringList{"--cm"} << true;
    QTest::newRow("install window") << QStringList{"--install"} << false; // no screen of it reads the model
  }
  void onlyTheWindowsOwnSessionObjectPolls() {
    QFETCH(QStringList, args);
    QFETCH(bool, polls);
    const bool cm = args.contains(QStringLiteral("--cm"));
    // The fixture's window goes before another one is built on the same core. The pointer stays
    // empty from here on, so nothing in this test may use it, and cleanup() finds nothing left to
    // destroy.
    w.reset();
    DialogWindow window(args);
    WindowStart::of(*window.app).start();
    // Starting a whole window takes several steps that wait for the core, so the limit given here
    // is a long 15 seconds.
    QVERIFY(waitUntil([&] { return AppContext::TestAccess::started(*window.app); }, 15000));
    ServerModel& global = window.app->globalFFI().serverModel();
    QCOMPARE(ServerModel::TestAccess::isPolling(global), polls);
    QCOMPARE(bool(global.cmWindow.show), cm);
    QCOMPARE(bool(global.cmWindow.close), cm);
    // A second session object in the same window must neither poll nor get the hooks, even where
    // the window's own one does. Otherwise every open session would poll beside it and could close
    // the window.
    FFI session(*window.app);
    QVERIFY(!ServerModel::TestAccess::isPolling(session.serverModel()));
    QVERIFY(!session.serverModel().cmWindow.show);
  }

  // The password text.

  void passwordField_data() {
    QTest::addColumn<QString>("stopService");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("approveMode");
    QTest::addColumn<bool>("hasTemporary");
    QTest::addColumn<QString>("expected"); // "<temporary>": the core's temporary password
    QTest::addColumn<bool>("notifies");
    // A temporary password exists in the first three rows as well. The dash shows that a stopped
    // service, permanent passwords only, or approval by click each keep it from being displayed.
    QTest::newRow("service stopped") << "Y" << "" << "" << true << "-" << true;
    QTest::newRow("permanent password") << "" << "use-permanent-password" << "" << true << "-" << true;
    QTest::newRow("approve by click") << "" << "" << "click" << true << "-" << true;
    QTest::newRow("temporary password") << "" << "use-temporary-password" << "password" << true << "<temporary>" << true;
    // Nothing read differs from the start: the text stays and nobody hears of it.
    QTest::newRow("no temporary password") << "" << "" << "" << false << "Generating ..." << false;
  }
  void passwordField() {
    QFETCH(QString, stopService);
    QFETCH(QString, method);
    QFETCH(QString, approveMode);
    QFETCH(bool, hasTemporary);
    QFETCH(QString, expected);
    QFETCH(bool, notifies);
    w->setOption("stop-service", stopService.toUtf8().constData());
    w->setOption("verification-method", method.toUtf8().constData());
    w->setOption("approve-mode", approveMode.toUtf8().constData());
    // The password is not known when the rows are written, so the placeholder is exchanged for
    // what the core returns now, before the model reads it.
    if (expected == QLatin1String("<temporary>")) expected = await(w->bridge().mainGetTemporaryPassword());
    if (!hasTemporary) core.scriptPosts("main_get_temporary_password", "[[0, \"\"]]");
    ServerModel& m = w->model();
    QSignalSpy changed(&m, &ServerModel::changed);
    await(m.updatePasswordModel());
    // This guards the comparison below: with an empty expected text it could hold without a
    // password ever having been read.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(m.passwordField.value(), expected);
    QCOMPARE(m.approveMode, approveMode);
    QCOMPARE(changed.count(), notifies ? 1 : 0);
  }

  void temporaryPasswordLengthChangeRenewsOnce() {
    ServerModel& m = w->model();
    w->setOption("temporary-password-length", "6");
    // The first reading finds 6, which is also what an unset length reads as, so there is no
    // change and no new password. The second reading confirms that repeating it asks for none
    // either.
    await(m.updatePasswordModel());
    await(m.updatePasswordModel());
    QCOMPARE(core.calls("main_update_temporary_password"), int64_t(0));
    QCOMPARE(m.temporaryPasswordLength(), QStringLiteral("6"));
    w->setOption("temporary-password-length", "8");
    // The change from 6 to 8 asks the core for a new password in the first of these readings. The
    // second finds 8 already stored in the model and asks for nothing, so the total stays at 1.
    await(m.updatePasswordModel());
    await(m.updatePasswordModel());
    QCOMPARE(core.calls("main_update_temporary_password"), int64_t(1));
    QCOMPARE(m.temporaryPasswordLength(), QStringLiteral("8"));
  }

  void storedSettingsOutsideTheRulesReadAsDefaults_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("readMethod");
    QTest::addColumn<QString>("readLength");
    // A length of 7 is not among the accepted values and reads as 6, just as an empty one does,
    // while 10 in the last row is kept.
    QTest::newRow("unknown values") << "use-no-password" << "7" << "use-both-passwords" << "6";
    QTest::newRow("empty") << "" << "" << "use-both-passwords" << "6";
    QTest::newRow("known values") << "use-temporary-password" << "10" << "use-temporary-password" << "10";
  }
  void storedSettingsOutsideTheRulesReadAsDefaults() {
    QFETCH(QString, method);
    QFETCH(QString, length);
    QFETCH(QString, readMethod);
    QFETCH(QString, readLength);
    w->setOption("verification-method", method.toUtf8().constData());
    w->setOption("temporary-password-length", length.toUtf8().constData());
    await(w->model().updatePasswordModel());
    QCOMPARE(w->model().verificationMethod(), readMethod);
    QCOMPARE(w->model().temporaryPasswordLength(), readLength);
  }

  // The setters only write: the next poll reads the values back.
  void settersWriteTheOptions() {
    ServerModel& m = w->model();
    QSignalSpy changed(&m, &ServerModel::changed);
    await(m.setApproveMode(QStringLiteral("click")));
    await(m.setVerificationMethod(QStringLiteral("use-permanent-password")));
    await(m.setTemporaryPasswordLength(QStringLiteral("10")));
    await(m.switchAllowNumericOneTimePassword());
    // The options have been written by now, but the model has not read them. It still shows an
    // empty approve mode and has announced nothing.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m.approveMode, QString());
    QCOMPARE(w->bridge().mainGetOptionSync(QStringLiteral("approve-mode")), QStringLiteral("click"));
    QCOMPARE(w->bridge().mainGetOptionSync(QStringLiteral("verification-method")), QStringLiteral("use-permanent-password"));
    QCOMPARE(w->bridge().mainGetOptionSync(QStringLiteral("temporary-password-length")), QStringLiteral("10"));
    await(m.updatePasswordModel());
    // The switch reverses the stored setting, which was off at the start, and the model learns of
    // it only through this reading.
    QVERIFY(m.allowNumericOneTimePassword);
    QCOMPARE(m.approveMode, QStringLiteral("click"));
  }

  void fetchIdShowsTheOwnId() {
    ServerModel& m = w->model();
    QCOMPARE(m.serverId.value(), m.idPlaceholder);
    const QString id = await(w->bridge().mainGetMyId());
    QVERIFY(!id.isEmpty());
    QSignalSpy changed(&m, &ServerModel::changed);
    await(m.fetchID());
    // The second fetch brings the same id, so it must not be announced again. One change is
    // expected for the two calls.
    await(m.fetchID());
    QCOMPARE(m.serverId.value(), formatID(id));
    // The formatted id contains a space, so the comparison above was made with a text that really
    // had been grouped and not with the plain id.
    QVERIFY(m.serverId.value().contains(u' '));
    QCOMPARE(changed.count(), 1);
  }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code that moc generates for it has to
// be included here, after the full definition.
BRISEN_TEST_MAIN(TestServerModel)
#include "test_server_model.moc"
