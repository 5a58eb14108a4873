// Sessions of the stand-in core with demo peers, from start to end: connecting and logging in
// (password, second factor), the session's first events, errors for unknown and offline peers,
// going offline and reconnecting, scripted events, closing, a window taking the session over, and
// demo peers described in JSON.

#include "session_fixture.h"
#include "test_json.h"
#include "platform/core/sessions/demo_peer_cursors.h"
#include "platform/core/frames/session_video.h"
#include "test_main.h"

#include <QString>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <variant>

using namespace tavrisol;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Runs whole sessions against an in-process registry of demo peers and checks what reaches the
// receiving side. A test typically builds a SessionRegistry from peers, starts a session whose
// stream feeds a recorder, waits until the recorder has seen an event or frame, and then compares
// values. Sessions deliver in the background, so a check on recorded items has to follow a wait.
// Checks that nothing happens are waits expected to time out. The last tests skip sessions and
// feed JSON straight to demoPeerFromJson.
class TestCoreSessionsLifecycle : public QObject {
  Q_OBJECT

private slots:
  // Waiting for the first frame before reading the names matters: by then the opening events are
  // recorded, and the slice of six below needs at least six names.
  void openPeerSendsItsEventsInOrderThenFrames() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));

    auto names = s.recorder->eventNames();
    std::vector<std::string> head(names.begin(), names.begin() + 6);
    QCOMPARE(head, (std::vector<std::string>{"connection_ready", "permission", "peer_info", "msgbox", "switch_display",
                                             "cursor_position"}));
    auto ready = *s.recorder->lastEvent("connection_ready");
    // Event values travel as text, so booleans and numbers are compared with strings such as
    // "true" and "0", not with JSON booleans or numbers.
    QCOMPARE(ready["secure"], json("true"));
    QCOMPARE(ready["stream_type"], json(""));
    QCOMPARE((*s.recorder->lastEvent("permission"))["keyboard"], json("true"));
    QCOMPARE((*s.recorder->lastEvent("msgbox"))["text"], json("Connected, waiting for image..."));

    auto info = *s.recorder->lastEvent("peer_info");
    // Nested data follows the same rule: displays, features and resolutions are strings holding
    // JSON, which is why they are parsed a second time below. The key doubles as the failure
    // message, so a missing field is named.
    for (const char* key : {"version", "username", "hostname", "platform", "sas_enabled", "current_display", "displays",
                            "features", "resolutions", "platform_additions"})
      QVERIFY2(info.contains(key) && info[key].is_string(), key);
    QCOMPARE(info["platform"], json("Windows"));
    QCOMPARE(info["current_display"], json("0"));
    auto displays = test_json::parse(info["displays"].get<std::string>());
    QCOMPARE(displays.size(), size_t(2));
    QCOMPARE(displays[0]["width"], json(64));
    QCOMPARE(displays[1]["width"], json(80));
    // The scaled width is left out for a display without one. The second display is 80 wide with a
    // scaled width of 40, so both forms are covered.
    QVERIFY(!displays[0].contains("scaled_width"));
    QCOMPARE(displays[1]["scaled_width"], json(40));
    QCOMPARE(test_json::parse(info["features"].get<std::string>())["privacy_mode"], json(true));
    auto resolutions = test_json::parse(info["resolutions"].get<std::string>())["resolutions"];
    QCOMPARE(resolutions, test_json::parse(R"([{"width":64,"height":48},{"width":32,"height":24}])"));

    // The announced size matches display 0 of the list above, again as text: width "64" and
    // original height "48".
    auto sw = *s.recorder->lastEvent("switch_display");
    QCOMPARE(sw["display"], json("0"));
    QCOMPARE(sw["width"], json("64"));
    QCOMPARE(sw["original_height"], json("48"));

    // The cursor image comes before the first frame, with the arrow's size and pixels.
    bool cursorSeen = false;
    // The walk stops at the first frame item, so a cursor delivered after that frame leaves
    // cursorSeen false and the test fails. Four bytes per pixel are expected in the colors.
    for (const auto& item : s.recorder->items()) {
      if (auto* c = std::get_if<SessionCursorItem>(&item)) {
        QCOMPARE(c->id, std::string(kDemoArrowCursorId));
        QCOMPARE(c->colors.size(), size_t(c->width * c->height * 4));
        cursorSeen = true;
      }
      if (std::holds_alternative<SessionRgbaItem>(item)) break;
    }
    QVERIFY(cursorSeen);
    // The shape can also be looked up by id after it was sent; an unknown id gives an empty
    // optional.
    QVERIFY(s.session->video().cursorShape(kDemoArrowCursorId).has_value());
    QVERIFY(!s.session->video().cursorShape("no-such-cursor").has_value());
  }


  // Closing takes the session out of the registry, but s still holds it, so the calls further down
  // reach a closed session and not a dangling one.
  void closeSendsCloseLastThenEndsTheStream() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    registry.close(kSid);
    QVERIFY(s.recorder->waitForEnd());
    QCOMPARE(s.recorder->ends(), 1);
    // A snapshot of what had arrived by the end of the stream. Its size is the mark that the later
    // wait compares against.
    auto items = s.recorder->items();
    auto* last = std::get_if<SessionEventItem>(&items.back());
    QVERIFY(last);
    // The closing item is the bare word "close", not a JSON object with a name like the other
    // events.
    QCOMPARE(last->text, std::string("close"));
    QCOMPARE(registry.find(kSid), nullptr);

    // Later calls are harmless and nothing more arrives.
    s.session->video().nextRgba(0);
    s.session->reconnect(false);
    s.session->send(SessionEventItem{R"({"name":"late"})"});
    registry.close(kSid);
    // The wait is expected to run out: for 60 ms the recorder must hold no more items than the
    // snapshot did. The end count is then checked again, since a second end would not show up as
    // an item.
    QVERIFY(!s.recorder->waitFor([&](const auto& now) { return now.size() > items.size(); }, 60ms));
    QCOMPARE(s.recorder->ends(), 1);
  }

  // Walks one peer through prompt, refusal and success, then opens a second session on the same
  // registry. What is remembered must therefore outlive the first session.
  void passwordPromptWrongPasswordThenRightOne() {
    SessionRegistry registry({testPeer("222", "secret")});
    auto s = start(registry, desktop("222"));
    QVERIFY(s.recorder->waitForEvent("msgbox"));
    QCOMPARE((*s.recorder->lastEvent("msgbox"))["type"], json("input-password"));
    QCOMPARE(s.session->state(), Session::State::awaitingPassword);

    s.session->login("", "", "guess", false);
    // The first prompt stays recorded, so the answer to the wrong password is recognised by the
    // count reaching two.
    QVERIFY(s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "msgbox") == 2; }));
    QCOMPARE((*s.recorder->lastEvent("msgbox"))["type"], json("re-input-password"));
    QVERIFY(!s.recorder->lastEvent("peer_info"));

    // The last argument asks for the password to be remembered; remember() reports it once the
    // login has gone through.
    s.session->login("", "", "secret", true);
    QVERIFY(s.recorder->waitForEvent("peer_info"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    QVERIFY(s.session->remember());

    // The remembered password lets the next session in without asking.
    registry.close(kSid);
    auto again = start(registry, desktop("222"), "1b1f3c2a-5d6e-4f70-8a91-b2c3d4e5f607");
    QVERIFY(again.recorder->waitForEvent("peer_info"));
    // peer_info has arrived by now, so the login is over and a prompt would already be among the
    // recorded events.
    for (const auto& e : again.recorder->events()) QVERIFY(e.value("type", "") != "input-password");
  }

  // An empty firstBox means that no password box is expected. The wrong password leads straight to
  // "re-input-password", because the one given when adding already counts as the first attempt.
  void passwordGivenWhenAddingIsTriedFirst_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("firstBox");
    QTest::newRow("right") << "secret"
                           << "";
    QTest::newRow("wrong") << "nope"
                           << "re-input-password";
  }
  void passwordGivenWhenAddingIsTriedFirst() {
    QFETCH(QString, given);
    QFETCH(QString, firstBox);
    SessionRegistry registry({testPeer("222", "secret")});
    auto s = start(registry, desktop("222", given.toStdString()));
    // With the right password the test waits for peer_info and not for the absence of a msgbox,
    // since a successful connection sends a msgbox of its own. A password passed this way is not
    // marked as remembered.
    if (firstBox.isEmpty()) {
      QVERIFY(s.recorder->waitForEvent("peer_info"));
      QVERIFY(!s.session->remember());
    } else {
      QVERIFY(s.recorder->waitForEvent("msgbox"));
      QCOMPARE((*s.recorder->lastEvent("msgbox"))["type"], json(firstBox.toStdString()));
    }
  }

  // The right password is supplied up front, so the first box is already the one for the second
  // factor. A wrong code does not end the attempt: it brings a second box, and the session still
  // takes the next code.
  void secondFactorIsAskedAfterThePassword() {
    auto peer = testPeer("333", "secret");
    peer.twoFactor = true;
    peer.trustedDevices = true;
    SessionRegistry registry({peer});
    auto s = start(registry, desktop("333", "secret"));
    QVERIFY(s.recorder->waitForEvent("msgbox"));
    QCOMPARE((*s.recorder->lastEvent("msgbox"))["type"], json("input-2fa"));
    // Mirrors the trustedDevices flag set on the peer above, and is readable while the code is
    // still being asked for.
    QVERIFY(s.session->enableTrustedDevices());
    s.session->sendSecondFactor("12ab", false);
    QVERIFY(s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "msgbox") == 2; }));
    QCOMPARE((*s.recorder->lastEvent("msgbox"))["text"], json("Wrong 2FA Code"));
    s.session->sendSecondFactor("123456", true);
    QVERIFY(s.recorder->waitForEvent("peer_info"));
  }

  // Peer "999" is not in the registry at all, while "444" is there but switched off, so the two
  // rows must give different texts.
  void unknownAndOfflinePeersAnswerWithAnError_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown") << "999"
                             << "ID does not exist";
    QTest::newRow("offline") << "444"
                             << "Remote desktop is offline";
  }
  // Both failures share the same type and title and differ in the text alone. The missing
  // peer_info shows that the session never got as far as logging in.
  void unknownAndOfflinePeersAnswerWithAnError() {
    QFETCH(QString, peer);
    QFETCH(QString, text);
    auto offline = testPeer("444");
    offline.online = false;
    SessionRegistry registry({offline});
    auto s = start(registry, desktop(peer.toStdString()));
    QVERIFY(s.recorder->waitForEvent("msgbox"));
    auto box = *s.recorder->lastEvent("msgbox");
    QCOMPARE(box["type"], json("error"));
    QCOMPARE(box["title"], json("Connection Error"));
    QCOMPARE(box["text"], json(text.toStdString()));
    QVERIFY(!s.recorder->lastEvent("peer_info"));
  }

  void goingOfflineStopsFramesAndAReconnectComesBack() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    QVERIFY(registry.peers().setOnline("111", false));
    QVERIFY(s.recorder->waitForEvent("msgbox"));
    // The connection itself already sent one msgbox, so the one about going offline is the second.
    QVERIFY(s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "msgbox") == 2; }));
    QCOMPARE((*s.recorder->lastEvent("msgbox"))["text"], json("Remote desktop is offline"));
    // Hands the first frame back, so that a frame still in flight cannot be what holds the next
    // one up. The following 50 ms without a second frame are then due to the peer being offline.
    s.session->video().nextRgba(0);
    QVERIFY(!s.recorder->waitForRgba(0, 2, 50ms));

    // Kept for the last check: a reconnect stays in the same session object but must get a new
    // connection id.
    auto firstConnection = s.session->connSessionId();
    registry.peers().setOnline("111", true);
    s.session->reconnect(false);
    // The recorder spans both connections, so counts go on: the second peer_info and the second
    // frame belong to the reconnect.
    QVERIFY(s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "peer_info") == 2; }));
    QVERIFY(s.recorder->waitForRgba(0, 2));
    QVERIFY(s.session->connSessionId() != firstConnection);
  }

  // Two events come from the peer's script and a third is sent through the session afterwards. All
  // three must share one ordered stream.
  void scriptedEventsFollowTheConnectionInOrder() {
    auto peer = testPeer("111");
    peer.eventsAfterConnect = {R"({"name":"toast","text":"one"})", R"({"name":"toast","text":"two"})"};
    SessionRegistry registry({peer});
    auto s = start(registry, desktop("111"));
    QVERIFY(
        s.recorder->waitFor([](const auto& items) { return SessionStreamRecorder::countEvents(items, "toast") == 2; }));
    s.session->send(SessionEventItem{R"({"name":"toast","text":"three"})"});
    QVERIFY(
        s.recorder->waitFor([](const auto& items) { return SessionStreamRecorder::countEvents(items, "toast") == 3; }));
    std::vector<std::string> texts;
    for (const auto& e : s.recorder->events())
      if (e.value("name", "") == "toast") texts.push_back(e["text"]);
    QCOMPARE(texts, (std::vector<std::string>{"one", "two", "three"}));
    auto names = s.recorder->eventNames();
    // find gives end() for a missing name. The text comparison above has already proved that a
    // toast exists, and a missing peer_info would compare as end() and fail the check.
    QVERIFY(std::find(names.begin(), names.end(), "toast") > std::find(names.begin(), names.end(), "peer_info"));
  }


  // The frame is deliberately not handed back before the takeover, so the old window still has it
  // in use when the session changes hands.
  void aNewWindowTakingOverGetsFreshFramesAndTheOldStreamEnds() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    // One copy of the bytes and one raw pointer to the originals: comparing them at the end shows
    // whether the takeover wrote over or reused the old buffer.
    auto oldFrame = copyFrame(*s.session, 0);
    const uint8_t* oldBytes = s.session->video().rgba(0);
    // An empty string means the session may be taken over; otherwise the result is an error text.
    // The three refusals each change one argument: the peer, the flag and the session id.
    QCOMPARE(registry.addExisted("111", kSid, false), std::string());
    QVERIFY(!registry.addExisted("222", kSid, false).empty());
    QVERIFY(!registry.addExisted("111", kSid, true).empty());
    QVERIFY(!registry.addExisted("111", "2b1f3c2a-5d6e-4f70-8a91-b2c3d4e5f607", false).empty());

    SessionStreamRecorder taker;
    // Starting the same session with another stream is what moves it: the old stream ends, and
    // display 1, asked for here, sends its first frame to the new one.
    s.session->start(taker.stream(), std::vector<int>{1});
    QVERIFY(s.recorder->waitForEnd());
    QVERIFY(taker.waitForRgba(1, 1));
    // The old window may still be reading its frame: those bytes stay as they were.
    QCOMPARE(std::vector<uint8_t>(oldBytes, oldBytes + oldFrame.size()), oldFrame);
  }

  void aStreamWhoseReceiverIsGoneGetsNothingMore() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    s.recorder->refuseFromNowOn();
    // Handing the frame back makes the session try to deliver another, and that refused delivery
    // is how it learns that the receiver is gone. It happens in the background, hence the polling
    // check that follows.
    s.session->video().nextRgba(0);
    QTRY_VERIFY(!s.session->isLive());
    // Even a receiver that refuses items must still be told that the stream has ended.
    registry.close(kSid);
    QVERIFY(s.recorder->waitForEnd());
  }


  void peersDescribedInJson() {
    auto peer = demoPeerFromJson(test_json::parse(
        R"({"id": "555", "password": "pw", "displays": [{"width": 10, "height": 8, "scaled_width": 5,)"
        R"( "scaled_height": 4, "resolutions": [[10, 8], [5, 4]]}], "events_after_connect": ["x", {"name": "y"}]})"));
    QCOMPARE(peer.id, std::string("555"));
    QCOMPARE(peer.password, std::string("pw"));
    // Not given in the JSON, like the keyboard modes below: a peer is online and has some keyboard
    // modes by default.
    QVERIFY(peer.online);
    QCOMPARE(peer.displays.size(), size_t(1));
    QCOMPARE(peer.displays[0].scaledWidth, 5);
    QCOMPARE(peer.displays[0].resolutions.size(), size_t(2));
    // A text entry is kept as it stands, while an object is written out as compact JSON, so
    // {"name": "y"} loses its space.
    QCOMPARE(peer.eventsAfterConnect, (std::vector<std::string>{"x", R"({"name":"y"})"}));
    QVERIFY(!peer.keyboardModes.empty());
  }

  // The rows are well-formed JSON, so what gets refused is the shape or the range of a value and
  // not the syntax. Sizes are tried at both extremes, a width of 0 and one of 100000, and the bad
  // resolution has one number where a pair is needed.
  void malformedPeersAreRefused_data() {
    QTest::addColumn<QString>("peer");
    QTest::newRow("not an object") << "[]";
    QTest::newRow("no id") << R"({"alias": "a"})";
    QTest::newRow("id not text") << R"({"id": 5})";
    QTest::newRow("empty display") << R"({"id": "1", "displays": [{"width": 0, "height": 8}]})";
    QTest::newRow("huge display") << R"({"id": "1", "displays": [{"width": 100000, "height": 8}]})";
    QTest::newRow("bad resolution") << R"({"id": "1", "displays": [{"width": 4, "height": 4, "resolutions": [[4]]}]})";
    QTest::newRow("features not object") << R"({"id": "1", "features": []})";
    QTest::newRow("negative delay") << R"({"id": "1", "frame_interval_ms": -1})";
    QTest::newRow("online not bool") << R"({"id": "1", "online": "yes"})";
  }
  void malformedPeersAreRefused() {
    QFETCH(QString, peer);
    // The macro insists on the exception type: something other than std::invalid_argument escaping
    // from here fails the row as well.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, demoPeerFromJson(test_json::parse(peer.toStdString())));
  }

};

BRISEN_TEST_MAIN(TestCoreSessionsLifecycle)
#include "test_core_sessions_lifecycle.moc"
