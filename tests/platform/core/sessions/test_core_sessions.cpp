// Sessions of the stand-in core with demo peers, driven directly: connecting and logging in, the
// session's events, the frame hand-shake, textures, scripted peers, and the side channels.

#include "platform/core/sessions/demo_peer_cursors.h"
#include "platform/core/sessions/session_channels.h"
#include "platform/core/sessions/session_files.h"
#include "platform/core/sessions/session_input.h"
#include "platform/core/sessions/session_registry.h"
#include "platform/core/frames/session_png.h"
#include "platform/core/frames/session_video.h"
#include "session_stream_recorder.h"
#include "tavrisol_texture.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fstream>
#include <thread>

using namespace tavrisol;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// All displays get the same name, so a test tells them apart by index and size. x is where the
// display starts: testPeer places the second one at 64, right after the 64 wide first one.
DemoDisplay testDisplay(int x, int w, int h, std::vector<std::pair<int, int>> resolutions) {
  return DemoDisplay::native(x, w, h, "display", std::move(resolutions));
}

// Small displays and a fast frame rate keep the tests quick.
DemoPeer testPeer(const std::string& id, const std::string& password = "") {
  DemoPeer p;
  p.id = id;
  p.alias = "Test peer";
  p.username = "tester";
  p.hostname = "test-host";
  p.platform = "Windows";
  p.version = "1.4.2";
  p.password = password;
  // Display 0 is 64x48, so one of its frames is 64 * 48 * 4 = 12288 bytes. The 32x24 entry is the
  // size the resolution test switches to; a size missing from this list is ignored.
  p.displays.push_back(testDisplay(0, 64, 48, {{64, 48}, {32, 24}}));
  // Display 1 differs from display 0 in size and is the only one with a scaled size, so the tests
  // can check that the scaled fields are sent just where they are set.
  DemoDisplay scaled = testDisplay(64, 80, 60, {{80, 60}});
  scaled.scaledWidth = 40;
  scaled.scaledHeight = 30;
  p.displays.push_back(scaled);
  // The camera's size matches neither display, so the frame size alone shows which picture a
  // session gets.
  p.cameras.push_back(testDisplay(0, 16, 12, {}));
  p.keyboardModes = {"legacy", "map"};
  p.features = {{"privacy_mode", true}};
  // At 5 ms a frame, the waits of 40 to 60 ms used below span about 8 to 12 frames. That is what
  // gives a check that nothing more arrived its meaning.
  p.frameInterval = 5ms;
  return p;
}

// Sets no session kind, which gives an ordinary desktop session with video. Tests for cameras,
// terminals and file transfer set their flag on the result before starting.
SessionAddParams desktop(const std::string& peerId, const std::string& password = "") {
  SessionAddParams a;
  a.peerId = peerId;
  a.password = password;
  return a;
}

// Tests that need a second session in the same registry use an id that differs in its first
// character.
const char* kSid = "0b1f3c2a-5d6e-4f70-8a91-b2c3d4e5f607";

// Holding the session by shared_ptr lets a test go on calling it after the registry has closed and
// dropped it. The recorder lives on the heap so that its address stays the same when Started is
// returned or moved.
struct Started {
  std::shared_ptr<Session> session;
  std::unique_ptr<SessionStreamRecorder> recorder;
};

// Adds the session under sid and starts it at once with the recorder's stream. Without displays
// the stream is not limited to particular ones. Tests that need only the registry or a side
// channel call registry.add themselves and never start the session.
Started start(SessionRegistry& registry, SessionAddParams params, const std::string& sid = kSid,
              std::optional<std::vector<int>> displays = std::nullopt) {
  // The braces evaluate left to right, so the session is added before its recorder is created.
  Started s{registry.add(sid, std::move(params)), std::make_unique<SessionStreamRecorder>()};
  s.session->start(s.recorder->stream(), displays);
  return s;
}

// Takes a copy so that a frame can be compared after the core has moved on. Call it between a
// frame's notice and its acknowledgement, while size and bytes belong to the same frame. A display
// without bytes, whether unknown or showing an empty frame, gives an empty vector.
std::vector<uint8_t> copyFrame(Session& s, int display) {
  size_t size = s.video().rgbaSize(uint64_t(display));
  const uint8_t* data = s.video().rgba(display);
  if (!data) return {};
  return std::vector<uint8_t>(data, data + size);
}

// Receives texture draws and records what it saw. The counters are atomic because draw runs on
// another thread while the test polls them. target points back at this object, so the counter must
// stay where it is, and must be unregistered before it goes out of scope.
struct TextureCounter {
  std::atomic<int> draws{0};
  std::atomic<int> width{0};
  std::atomic<int> height{0};
  std::atomic<bool> onTestThread{false};
  // Set when the counter is constructed, so it names the thread the test itself runs on.
  std::thread::id testThread = std::this_thread::get_id();
  TavrisolTextureTarget target{this, &TextureCounter::draw};
  // Static, so that it fits the plain function pointer in target; user is the this pointer stored
  // there.
  static void draw(void* user, const uint8_t* rgba, int32_t w, int32_t h, int32_t stride) {
    auto* self = static_cast<TextureCounter*>(user);
    if (std::this_thread::get_id() == self->testThread) self->onTestThread = true;
    // Touch every byte, so a dangling frame shows up under the sanitizer.
    volatile uint8_t sum = 0;
    // The volatile sum keeps the compiler from dropping reads whose result nobody uses. The loop
    // covers stride * h bytes, so any padding at the end of the rows is read too.
    for (int32_t i = 0; i < stride * h; ++i) sum = uint8_t(sum + rgba[i]);
    self->width = w;
    self->height = h;
    // Counted last: a test that sees the new number of draws can rely on width and height having
    // been stored already.
    self->draws++;
  }
};

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data fills the rows
// for the slot of the same name. Tests build their own registry and peers, which is why the same
// ids can be used again. The registry is declared before the sessions and recorders, so it is
// destroyed after them. A failing check returns from the slot at once, skipping whatever follows
// it.
class TestCoreSessions : public QObject {
  Q_OBJECT

private slots:
  void openPeerSendsItsEventsInOrderThenFrames() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    // The first frame comes after the opening events, so once it is noticed the six names compared
    // below have been recorded.
    QVERIFY(s.recorder->waitForRgba(0, 1));

    auto names = s.recorder->eventNames();
    std::vector<std::string> head(names.begin(), names.begin() + 6);
    QCOMPARE(head, (std::vector<std::string>{"connection_ready", "permission", "peer_info", "msgbox", "switch_display",
                                             "cursor_position"}));
    auto ready = *s.recorder->lastEvent("connection_ready");
    // Simple event fields travel as text, even flags and numbers: the string "true" is expected
    // here, not a JSON boolean.
    QCOMPARE(ready["secure"], json("true"));
    QCOMPARE(ready["stream_type"], json(""));
    QCOMPARE((*s.recorder->lastEvent("permission"))["keyboard"], json("true"));
    QCOMPARE((*s.recorder->lastEvent("msgbox"))["text"], json("Connected, waiting for image..."));

    auto info = *s.recorder->lastEvent("peer_info");
    // Lists and objects inside peer_info are JSON text within a string, so displays, features and
    // resolutions have to be parsed a second time before they can be read.
    for (const char* key : {"version", "username", "hostname", "platform", "sas_enabled", "current_display", "displays",
                            "features", "resolutions", "platform_additions"})
      QVERIFY2(info.contains(key) && info[key].is_string(), key);
    QCOMPARE(info["platform"], json("Windows"));
    QCOMPARE(info["current_display"], json("0"));
    auto displays = json::parse(info["displays"].get<std::string>());
    QCOMPARE(displays.size(), size_t(2));
    QCOMPARE(displays[0]["width"], json(64));
    QCOMPARE(displays[1]["width"], json(80));
    // Without a scaled size the key is left out altogether rather than sent as zero.
    QVERIFY(!displays[0].contains("scaled_width"));
    QCOMPARE(displays[1]["scaled_width"], json(40));
    QCOMPARE(json::parse(info["features"].get<std::string>())["privacy_mode"], json(true));
    // The parsed text is an object that again has a resolutions key. It holds the sizes of current
    // display 0 only: 64x48 and 32x24, but not the 80x60 of display 1.
    auto resolutions = json::parse(info["resolutions"].get<std::string>())["resolutions"];
    QCOMPARE(resolutions, json::parse(R"([{"width":64,"height":48},{"width":32,"height":24}])"));

    auto sw = *s.recorder->lastEvent("switch_display");
    QCOMPARE(sw["display"], json("0"));
    QCOMPARE(sw["width"], json("64"));
    QCOMPARE(sw["original_height"], json("48"));

    // The cursor image comes before the first frame, with the arrow's size and pixels.
    bool cursorSeen = false;
    // The loop stops at the first frame notice, so cursorSeen becomes true only if a cursor item
    // came before it.
    for (const auto& item : s.recorder->items()) {
      if (auto* c = std::get_if<SessionCursorItem>(&item)) {
        QCOMPARE(c->id, std::string(kDemoArrowCursorId));
        // Four bytes for each pixel, with no padding between rows.
        QCOMPARE(c->colors.size(), size_t(c->width * c->height * 4));
        cursorSeen = true;
      }
      if (std::holds_alternative<SessionRgbaItem>(item)) break;
    }
    QVERIFY(cursorSeen);
    // The shape can also be looked up by id after the cursor item has gone by; an unknown id gives
    // an empty optional.
    QVERIFY(s.session->video().cursorShape(kDemoArrowCursorId).has_value());
    QVERIFY(!s.session->video().cursorShape("no-such-cursor").has_value());
  }

  void aFrameStaysUntouchedUntilAcknowledgedAndTheNextComesOnlyAfter() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    std::vector<uint8_t> previous;
    // Each round waits for notice n, checks that n + 1 stays away while n is unacknowledged, and
    // only then acknowledges. Three rounds make three acknowledgements, and the last one releases
    // the fourth notice awaited after the loop.
    for (size_t n = 1; n <= 3; ++n) {
      QVERIFY(s.recorder->waitForRgba(0, n));
      QCOMPARE(s.session->video().rgbaSize(0), size_t(64 * 48 * 4));
      auto frame = copyFrame(*s.session, 0);
      QCOMPARE(frame.size(), size_t(64 * 48 * 4));
      // Many frame intervals later: no second notice, and the bytes are the same.
      QVERIFY(!s.recorder->waitForRgba(0, n + 1, 60ms));
      QCOMPARE(copyFrame(*s.session, 0), frame);
      // previous is empty in the first round, so this check starts to count with the second frame.
      QVERIFY2(frame != previous, "the picture changes from frame to frame");
      previous = frame;
      // The acknowledgement has to come last: after it the core may replace the bytes compared
      // above.
      s.session->video().nextRgba(0);
    }
    QVERIFY(s.recorder->waitForRgba(0, 4));
    auto counts = s.session->video().counts(0);
    // The fourth notice is still unanswered, which leaves three acknowledgements for four notices.
    QCOMPARE(counts.acks, uint64_t(3));
    QCOMPARE(counts.strayAcks, uint64_t(0));
  }

  void anAcknowledgementWithNothingInFlightChangesNothing() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    s.session->video().nextRgba(0);
    s.session->video().nextRgba(0); // a second one for the same notice
    s.session->video().nextRgba(7); // a display without frames
    QVERIFY(s.recorder->waitForRgba(0, 2));
    // If the extra acknowledgement were saved up as credit, notice 2 would count as answered
    // already and a third would follow. Nothing may come, because notice 2 is still in flight.
    QVERIFY(!s.recorder->waitForRgba(0, 3, 50ms));
    // The count is kept for each display: the call for display 7 does not add to the one stray
    // acknowledgement of display 0.
    QCOMPARE(s.session->video().counts(0).strayAcks, uint64_t(1));
    QCOMPARE(s.session->video().rgba(7), nullptr);
    QCOMPARE(s.session->video().rgbaSize(7), size_t(0));
  }

  void anEmptyFrameHasSizeZeroAndIsAcknowledgedLikeAnyOther() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    // Notice 1 is not answered yet, so the empty frame can only go out after the acknowledgement
    // on the next line, as notice 2.
    s.session->video().sendEmptyFrame(0); // waits for the frame in flight
    s.session->video().nextRgba(0);
    QVERIFY(s.recorder->waitForRgba(0, 2));
    QCOMPARE(s.session->video().rgbaSize(0), size_t(0));
    // An empty frame is announced like any other but has no bytes to point to, so a receiver must
    // check the size or the pointer before reading.
    QCOMPARE(s.session->video().rgba(0), nullptr);
    // The empty frame takes part in the hand-shake too: without this acknowledgement the normal
    // frame awaited next would be held back.
    s.session->video().nextRgba(0);
    QVERIFY(s.recorder->waitForRgba(0, 3));
    QCOMPARE(s.session->video().rgbaSize(0), size_t(64 * 48 * 4));
    QCOMPARE(s.session->video().counts(0).acks, uint64_t(2));
  }

  void aDelayedFrameComesLate() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    // The delay is set while frame 1 is still in flight, so it is in place before the
    // acknowledgement lets the next frame go.
    s.session->video().delayNextFrame(0, 200ms);
    // The clock is read before the acknowledgement, so a delay that begins with it lies wholly
    // inside the measured time.
    auto acked = std::chrono::steady_clock::now();
    s.session->video().nextRgba(0);
    QVERIFY(s.recorder->waitForRgba(0, 2));
    QVERIFY(std::chrono::steady_clock::now() - acked >= 200ms);
  }

  void closeSendsCloseLastThenEndsTheStream() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    registry.close(kSid);
    QVERIFY(s.recorder->waitForEnd());
    QCOMPARE(s.recorder->ends(), 1);
    // This copy is also the baseline for the check at the end that no item is added after the
    // close.
    auto items = s.recorder->items();
    // get_if gives null when the last item is not an event, which the next check catches. The
    // pointer reaches into items, so items has to outlive it.
    auto* last = std::get_if<SessionEventItem>(&items.back());
    QVERIFY(last);
    // The closing event is the bare word close, not a JSON object with a name like the other
    // events.
    QCOMPARE(last->text, std::string("close"));
    // The registry has let go of the session; s.session alone keeps the object alive for the calls
    // below.
    QCOMPARE(registry.find(kSid), nullptr);

    // Later calls are harmless and nothing more arrives.
    s.session->video().nextRgba(0);
    s.session->reconnect(false);
    s.session->send(SessionEventItem{R"({"name":"late"})"});
    registry.close(kSid);
    // The wait is meant to time out: it would succeed only if the recording grew beyond the copy
    // taken above.
    QVERIFY(!s.recorder->waitFor([&](const auto& now) { return now.size() > items.size(); }, 60ms));
    QCOMPARE(s.recorder->ends(), 1);
  }

  void passwordPromptWrongPasswordThenRightOne() {
    SessionRegistry registry({testPeer("222", "secret")});
    auto s = start(registry, desktop("222"));
    QVERIFY(s.recorder->waitForEvent("msgbox"));
    QCOMPARE((*s.recorder->lastEvent("msgbox"))["type"], json("input-password"));
    QCOMPARE(s.session->state(), Session::State::awaitingPassword);

    s.session->login("", "", "guess", false);
    // The first prompt stays in the recording, so the count must reach two before lastEvent
    // returns the answer to this guess.
    QVERIFY(s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "msgbox") == 2; }));
    QCOMPARE((*s.recorder->lastEvent("msgbox"))["type"], json("re-input-password"));
    // A wrong password must reveal nothing about the peer.
    QVERIFY(!s.recorder->lastEvent("peer_info"));

    // The last argument asks for the password to be remembered, which remember() confirms below
    // and the second session relies on.
    s.session->login("", "", "secret", true);
    QVERIFY(s.recorder->waitForEvent("peer_info"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    QVERIFY(s.session->remember());

    // The remembered password lets the next session in without asking.
    registry.close(kSid);
    // The new session has another id and is given no password, so getting in shows that the
    // password was kept for the peer and not for the session.
    auto again = start(registry, desktop("222"), "1b1f3c2a-5d6e-4f70-8a91-b2c3d4e5f607");
    QVERIFY(again.recorder->waitForEvent("peer_info"));
    // Many events have no type; value() then yields an empty string where indexing the constant
    // object would not be allowed.
    for (const auto& e : again.recorder->events()) QVERIFY(e.value("type", "") != "input-password");
  }

  void passwordGivenWhenAddingIsTriedFirst_data() {
    QTest::addColumn<QString>("given");
    // An empty firstBox stands for no password box at all: the login is expected to succeed
    // straight away.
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
    if (firstBox.isEmpty()) {
      QVERIFY(s.recorder->waitForEvent("peer_info"));
      // A password passed in when adding the session is used for this login but does not count as
      // one to remember.
      QVERIFY(!s.session->remember());
    } else {
      // The first box already says that the password was wrong, because the given one was tried
      // before anything was asked.
      QVERIFY(s.recorder->waitForEvent("msgbox"));
      QCOMPARE((*s.recorder->lastEvent("msgbox"))["type"], json(firstBox.toStdString()));
    }
  }

  void secondFactorIsAskedAfterThePassword() {
    auto peer = testPeer("333", "secret");
    peer.twoFactor = true;
    // This is the peer setting that enableTrustedDevices() reports back as true below.
    peer.trustedDevices = true;
    SessionRegistry registry({peer});
    auto s = start(registry, desktop("333", "secret"));
    QVERIFY(s.recorder->waitForEvent("msgbox"));
    // The password given to desktop() is right, so the first box already asks for the second
    // factor.
    QCOMPARE((*s.recorder->lastEvent("msgbox"))["type"], json("input-2fa"));
    QVERIFY(s.session->enableTrustedDevices());
    // A code with letters is refused with a second box, but the login stays at this step: the next
    // code is accepted without the password being sent again.
    s.session->sendSecondFactor("12ab", false);
    QVERIFY(s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "msgbox") == 2; }));
    QCOMPARE((*s.recorder->lastEvent("msgbox"))["text"], json("Wrong 2FA Code"));
    s.session->sendSecondFactor("123456", true);
    QVERIFY(s.recorder->waitForEvent("peer_info"));
  }

  void unknownAndOfflinePeersAnswerWithAnError_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("text");
    // No peer has the id 999, while 444 is in the registry but switched off. The two cases differ
    // only in the text of the box.
    QTest::newRow("unknown") << "999"
                             << "ID does not exist";
    QTest::newRow("offline") << "444"
                             << "Remote desktop is offline";
  }
  void unknownAndOfflinePeersAnswerWithAnError() {
    QFETCH(QString, peer);
    QFETCH(QString, text);
    // The offline peer is registered for both rows; the unknown row simply connects to another id.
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
    // Two boxes are expected because the first is the one about waiting for the image, sent on
    // connecting. The second reports the loss of the peer.
    QVERIFY(s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "msgbox") == 2; }));
    QCOMPARE((*s.recorder->lastEvent("msgbox"))["text"], json("Remote desktop is offline"));
    // Frame 1 has to be acknowledged first. With it still in flight no second notice could come
    // anyway, and the check below would prove nothing about being offline.
    s.session->video().nextRgba(0);
    QVERIFY(!s.recorder->waitForRgba(0, 2, 50ms));

    auto firstConnection = s.session->connSessionId();
    registry.peers().setOnline("111", true);
    // The same session and stream are used again, so the recorder's counts carry on: the second
    // peer_info and frame notice 2 belong to the new connection.
    s.session->reconnect(false);
    QVERIFY(s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "peer_info") == 2; }));
    QVERIFY(s.recorder->waitForRgba(0, 2));
    // Every connection gets an id of its own, even though the session id stays the same.
    QVERIFY(s.session->connSessionId() != firstConnection);
  }

  void scriptedEventsFollowTheConnectionInOrder() {
    auto peer = testPeer("111");
    peer.eventsAfterConnect = {R"({"name":"toast","text":"one"})", R"({"name":"toast","text":"two"})"};
    SessionRegistry registry({peer});
    auto s = start(registry, desktop("111"));
    QVERIFY(
        s.recorder->waitFor([](const auto& items) { return SessionStreamRecorder::countEvents(items, "toast") == 2; }));
    // An event sent by hand joins the same stream, behind the scripted ones that have already
    // arrived.
    s.session->send(SessionEventItem{R"({"name":"toast","text":"three"})"});
    QVERIFY(
        s.recorder->waitFor([](const auto& items) { return SessionStreamRecorder::countEvents(items, "toast") == 3; }));
    std::vector<std::string> texts;
    for (const auto& e : s.recorder->events())
      if (e.value("name", "") == "toast") texts.push_back(e["text"]);
    QCOMPARE(texts, (std::vector<std::string>{"one", "two", "three"}));
    auto names = s.recorder->eventNames();
    // find returns the first match, so this compares the earliest toast with the earliest
    // peer_info. If peer_info were missing, its iterator would be the end and the check would
    // fail.
    QVERIFY(std::find(names.begin(), names.end(), "toast") > std::find(names.begin(), names.end(), "peer_info"));
  }

  void switchingDisplayAndResolutionAnnounceTheNewSize() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    // The given list replaces the displays shown so far, so display 0 is no longer shown until it
    // is asked for again.
    s.session->video().showDisplays({1});
    QVERIFY(s.recorder->waitForRgba(1, 1));
    auto sw = *s.recorder->lastEvent("switch_display");
    QCOMPARE(sw["display"], json("1"));
    QCOMPARE(sw["width"], json("80"));
    QCOMPARE(s.session->video().rgbaSize(1), size_t(80 * 60 * 4));

    s.session->video().showDisplays({0}); // announced again
    // This answers display 0's first notice, which was left open across the switch to display 1.
    // Until then display 0 cannot announce a second frame.
    s.session->video().nextRgba(0);
    s.session->video().changeResolution(0, 32, 24);
    // Four announcements in all: on connecting, for display 1, for display 0 again, and for the
    // new resolution.
    QVERIFY(s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "switch_display") == 4; }));
    QCOMPARE((*s.recorder->lastEvent("switch_display"))["width"], json("32"));
    // The original size stays that of the display as described, 64 wide, while width follows the
    // change to 32.
    QCOMPARE((*s.recorder->lastEvent("switch_display"))["original_width"], json("64"));
    QVERIFY(s.recorder->waitForRgba(0, 2));
    QCOMPARE(s.session->video().rgbaSize(0), size_t(32 * 24 * 4));

    // A size the display does not offer, and a display the peer lacks, change nothing.
    s.session->video().changeResolution(0, 1000, 1000);
    s.session->video().changeResolution(5, 32, 24);
    s.session->video().showDisplays({9});
    QVERIFY(!s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "switch_display") > 4; }, 50ms));
    // Asking for a display that does not exist leaves the earlier choice in place instead of
    // clearing it.
    QCOMPARE(s.session->video().shownDisplays(), std::vector<int>{0});
  }

  void aStreamLimitedToDisplaysStartsWithThem() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"), kSid, std::vector<int>{0, 1});
    QVERIFY(s.recorder->waitForRgba(0, 1));
    // Each display has a hand-shake of its own: the first notice for display 1 comes although
    // display 0's has not been acknowledged.
    QVERIFY(s.recorder->waitForRgba(1, 1));
    auto info = *s.recorder->lastEvent("peer_info");
    QCOMPARE(s.session->video().shownDisplays(), (std::vector<int>{0, 1}));
    QCOMPARE(info["current_display"], json("0"));
  }

  void aCameraViewShowsTheCamera() {
    SessionRegistry registry({testPeer("111")});
    auto params = desktop("111");
    params.isViewCamera = true;
    auto s = start(registry, params);
    QVERIFY(s.recorder->waitForRgba(0, 1));
    // 16 * 12 * 4 = 768 bytes is the camera's frame; display 0 would give 12288.
    QCOMPARE(s.session->video().rgbaSize(0), size_t(16 * 12 * 4));
  }

  void sessionsWithoutVideoGetNoFrames() {
    SessionRegistry registry({testPeer("111")});
    auto params = desktop("111");
    params.isTerminal = true;
    auto s = start(registry, params);
    QVERIFY(s.recorder->waitForEvent("peer_info"));
    QVERIFY(!s.recorder->waitForRgba(0, 1, 50ms));
    // The box about waiting for an image is part of sessions with video, so a terminal session
    // must not show it.
    QVERIFY(!s.recorder->lastEvent("msgbox"));
    QCOMPARE(s.session->common("is_screenshot_supported"), std::optional<std::string>("false"));
  }

  void texturesAreDrawnOnTheCoreThreadUntilZeroIsRegistered() {
    SessionRegistry registry({testPeer("111")});
    registry.context().useTextureRender = [] { return true; };
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    TextureCounter texture;
    // The address of the target is passed as an integer; the core calls its draw function with the
    // user pointer from there.
    s.session->video().registerTexture(TextureKind::pixelbuffer, 0, reinterpret_cast<uintptr_t>(&texture.target));
    // The lambda judges only the first texture item it finds, which has to be for display 0 and
    // not for the GPU.
    QVERIFY(s.recorder->waitFor([](const auto& items) {
      for (const auto& item : items)
        if (auto* t = std::get_if<SessionTextureItem>(&item)) return t->display == 0 && !t->gpu;
      return false;
    }));
    // Nothing has acknowledged frame 1, yet the draws go on: textures do not wait for the
    // hand-shake.
    QTRY_VERIFY(texture.draws >= 3);
    QCOMPARE(texture.width.load(), 64);
    QCOMPARE(texture.height.load(), 48);
    QVERIFY(!texture.onTestThread);

    // Zero takes the texture away. It has to happen before the test ends, because texture is
    // declared after the session and is destroyed first.
    s.session->video().registerTexture(TextureKind::pixelbuffer, 0, 0);
    // Reading the count right after the call relies on no draw still being under way once
    // registerTexture has returned.
    int after = texture.draws;
    QTest::qWait(40);
    QCOMPARE(texture.draws.load(), after);
    // One texture notice for the switch, not one per frame.
    size_t notices = 0;
    for (const auto& item : s.recorder->items()) notices += std::holds_alternative<SessionTextureItem>(item);
    QCOMPARE(notices, size_t(1));
  }

  void aGpuTextureIsUsedOnlyWhenTheCoreCanDrawOne() {
    SessionRegistry registry({testPeer("111")});
    registry.context().useTextureRender = [] { return true; };
    // Atomic, because the core may ask for the value on its own thread while the test changes it.
    std::atomic<bool> gpu{false};
    registry.context().gpuTextureRender = [&] { return gpu.load(); };
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    TextureCounter texture;
    s.session->video().registerTexture(TextureKind::gpu, 0, reinterpret_cast<uintptr_t>(&texture.target));
    // A target is registered, but the hook still answers false, so several frame intervals must
    // pass without a draw.
    QTest::qWait(40);
    QCOMPARE(texture.draws.load(), 0);
    gpu = true;
    // Asks for a new frame once the GPU is available, so the core comes to use the target
    // registered earlier.
    s.session->video().refresh(0);
    QTRY_VERIFY(texture.draws > 0);
    // Only the first texture item is judged, so this also shows that no pixelbuffer notice was
    // sent while the GPU was unavailable.
    QVERIFY(s.recorder->waitFor([](const auto& items) {
      for (const auto& item : items)
        if (auto* t = std::get_if<SessionTextureItem>(&item)) return t->gpu;
      return false;
    }));
    // Unregisters before texture goes out of scope, so that no later frame is drawn into a
    // destroyed counter.
    s.session->video().registerTexture(TextureKind::gpu, 0, 0);
  }

  void aNewWindowTakingOverGetsFreshFramesAndTheOldStreamEnds() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    auto oldFrame = copyFrame(*s.session, 0);
    // Keeps the raw pointer next to the copy, just as a window would that is still reading its
    // frame. The frame is deliberately never acknowledged.
    const uint8_t* oldBytes = s.session->video().rgba(0);
    // addExisted answers with an error text, which is empty on success. The three calls after it
    // change one argument each, the peer, the flag and the session id, and each must be refused.
    QCOMPARE(registry.addExisted("111", kSid, false), std::string());
    QVERIFY(!registry.addExisted("222", kSid, false).empty());
    QVERIFY(!registry.addExisted("111", kSid, true).empty());
    QVERIFY(!registry.addExisted("111", "2b1f3c2a-5d6e-4f70-8a91-b2c3d4e5f607", false).empty());

    SessionStreamRecorder taker;
    // Starting a session that already runs hands it to the new stream and ends the old one. The
    // new stream has its own choice of displays.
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
    // The acknowledgement makes the core send the next frame notice, and only that attempt shows
    // it that the receiver now refuses.
    s.session->video().nextRgba(0);
    // The refusal is noticed on another thread, so the state has to be polled.
    QTRY_VERIFY(!s.session->isLive());
    registry.close(kSid);
    // Closing still ends the stream, although its receiver takes no more items.
    QVERIFY(s.recorder->waitForEnd());
  }

  void togglesAndOptionsAreKeptPerPeer() {
    SessionRegistry registry({testPeer("111")});
    // Neither session is started: options belong to the registry and need no connection.
    auto a = registry.add(kSid, desktop("111"));
    auto b = registry.add("1b1f3c2a-5d6e-4f70-8a91-b2c3d4e5f607", desktop("111"));
    QVERIFY(!registry.options().toggle("111", "show-remote-cursor"));
    // flipToggle returns the new state, here true because a toggle that was never set counts as
    // off.
    QVERIFY(registry.options().flipToggle("111", "show-remote-cursor"));
    QVERIFY(registry.options().toggle("111", "show-remote-cursor"));
    registry.options().setOption("111", "codec-preference", "vp9");
    QCOMPARE(registry.options().option("111", "codec-preference"), std::string("vp9"));
    // An option that was never set reads as an empty string, and so does one that was set for
    // another peer only.
    QCOMPARE(registry.options().option("111", "touch-mode"), std::string());
    QCOMPARE(registry.options().option("222", "codec-preference"), std::string());
    QCOMPARE(registry.sessionsOf("111").size(), size_t(2));
  }

  void toggleCommandsAndPrivacyModeReachThePeer() {
    auto peer = testPeer("111");
    peer.platformAdditions = {{"idd_impl", "tavrisol_idd"}};
    // The second peer reports no privacy mode, so the same request can be checked against a peer
    // that refuses it.
    auto linuxPeer = testPeer("222");
    linuxPeer.features = {{"privacy_mode", false}};
    SessionRegistry registry({peer, linuxPeer});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForEvent("peer_info"));

    s.session->toggleOption("block-input");
    QVERIFY(s.recorder->waitForEvent("update_block_input_state"));
    QCOMPARE((*s.recorder->lastEvent("update_block_input_state"))["input_state"], json("on"));
    QVERIFY(!registry.options().toggle("111", "block-input")); // a command, not a stored flag
    // view-only is a plain flag, so unlike block-input it ends up in the stored options.
    s.session->toggleOption("view-only");
    QVERIFY(registry.options().toggle("111", "view-only"));

    s.session->video().togglePrivacyMode("privacy_mode_impl_mag", true);
    // Both the toggle and the chosen implementation are stored for the peer once it has reported
    // the change.
    QVERIFY(s.recorder->waitForEvent("update_privacy_mode"));
    QVERIFY(registry.options().toggle("111", "privacy-mode"));
    QCOMPARE(registry.options().option("111", "privacy-mode-impl-key"), std::string("privacy_mode_impl_mag"));

    // Index 0 plugs in a display under the next number, so two calls give 1 and then 1, 2. Index 3
    // adds exactly that one, unplugging 1 leaves 2, 3, and unplugging -1 removes all of them.
    s.session->video().toggleVirtualDisplay(0, true);
    s.session->video().toggleVirtualDisplay(0, true);
    s.session->video().toggleVirtualDisplay(3, true);
    s.session->video().toggleVirtualDisplay(1, false);
    s.session->video().toggleVirtualDisplay(-1, false);
    // Each of the five calls sends its own update, the last one with an empty list.
    QVERIFY(s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "sync_platform_additions") == 5; }));
    std::vector<json> plugged;
    for (const auto& e : s.recorder->events())
      if (e.value("name", "") == "sync_platform_additions")
        plugged.push_back(json::parse(e["platform_additions"].get<std::string>())["tavrisol_virtual_displays"]);
    // json{1} builds an array with one element, not the number 1; the empty list has to be written
    // as json::array().
    QCOMPARE(plugged, (std::vector<json>{json{1}, json{1, 2}, json{1, 2, 3}, json{2, 3}, json::array()}));

    auto other = start(registry, desktop("222"), "1b1f3c2a-5d6e-4f70-8a91-b2c3d4e5f607");
    QVERIFY(other.recorder->waitForEvent("peer_info"));
    other.session->video().togglePrivacyMode("privacy_mode_impl_mag", true);
    QVERIFY(other.recorder->waitForEvent("toast"));
    QVERIFY(!registry.options().toggle("222", "privacy-mode"));
    auto log = other.session->input().log();
    // The input log holds the request even though the peer refused it and nothing was stored.
    QCOMPARE(log.back()["op"], json("session_toggle_privacy_mode"));
  }

  void theInputLogKeepsTheLatestEntries() {
    SessionRegistry registry({testPeer("111")});
    auto session = registry.add(kSid, desktop("111"));
    // Ten entries more than fit: 0 to 9 are dropped, so the oldest one left is 10 and the newest
    // is total - 1.
    const size_t total = SessionInput::kLogLimit + 10;
    for (size_t i = 0; i < total; ++i) session->input().record("session_send_mouse", {{"msg", std::to_string(i)}});
    auto log = session->input().log();
    QCOMPARE(log.size(), SessionInput::kLogLimit);
    QCOMPARE(log.front()["msg"], json("10"));
    QCOMPARE(log.back()["msg"], json(std::to_string(total - 1)));
  }

  void peersDescribedInJson() {
    auto peer = demoPeerFromJson(json::parse(
        R"({"id": "555", "password": "pw", "displays": [{"width": 10, "height": 8, "scaled_width": 5,)"
        R"( "scaled_height": 4, "resolutions": [[10, 8], [5, 4]]}], "events_after_connect": ["x", {"name": "y"}]})"));
    QCOMPARE(peer.id, std::string("555"));
    QCOMPARE(peer.password, std::string("pw"));
    // Fields the description leaves out take defaults: the peer is online and has at least one
    // keyboard mode.
    QVERIFY(peer.online);
    QCOMPARE(peer.displays.size(), size_t(1));
    QCOMPARE(peer.displays[0].scaledWidth, 5);
    QCOMPARE(peer.displays[0].resolutions.size(), size_t(2));
    // An event given as text is kept as it is, while one given as an object is turned into compact
    // JSON text.
    QCOMPARE(peer.eventsAfterConnect, (std::vector<std::string>{"x", R"({"name":"y"})"}));
    QVERIFY(!peer.keyboardModes.empty());
  }

  void malformedPeersAreRefused_data() {
    QTest::addColumn<QString>("peer");
    QTest::newRow("not an object") << "[]";
    QTest::newRow("no id") << R"({"alias": "a"})";
    QTest::newRow("id not text") << R"({"id": 5})";
    // A display needs a size above zero; the next row shows that there is an upper limit as well.
    QTest::newRow("empty display") << R"({"id": "1", "displays": [{"width": 0, "height": 8}]})";
    QTest::newRow("huge display") << R"({"id": "1", "displays": [{"width": 100000, "height": 8}]})";
    // A resolution must have both width and height; this one has a single number.
    QTest::newRow("bad resolution") << R"({"id": "1", "displays": [{"width": 4, "height": 4, "resolutions": [[4]]}]})";
    QTest::newRow("features not object") << R"({"id": "1", "features": []})";
    QTest::newRow("negative delay") << R"({"id": "1", "frame_interval_ms": -1})";
    QTest::newRow("online not bool") << R"({"id": "1", "online": "yes"})";
  }
  void malformedPeersAreRefused() {
    QFETCH(QString, peer);
    // Each row is well-formed JSON, so parsing succeeds and the refusal comes from
    // demoPeerFromJson. A syntax error would throw another type of exception and fail the test.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, demoPeerFromJson(json::parse(peer.toStdString())));
  }

  void screenshotIsSavedAsPng() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    s.session->video().takeScreenshot(0);
    QVERIFY(s.recorder->waitForEvent("screenshot"));
    // An empty msg means that the screenshot was taken; the picture is held by the session until
    // handleScreenshot collects it.
    QCOMPARE((*s.recorder->lastEvent("screenshot"))["msg"], json(""));
    QTemporaryDir dir;
    auto path = (dir.path() + "/shot.png").toStdString();
    // The result is an error text, empty when the file was written.
    QCOMPARE(s.session->video().handleScreenshot("0:" + path), std::string());
    QImage image(QString::fromStdString(path));
    QCOMPARE(image.size(), QSize(64, 48));
    QCOMPARE(qAlpha(image.pixel(10, 10)), 255);
    // Taken once, disposed of once.
    QVERIFY(!s.session->video().handleScreenshot("0:" + path).empty());
    s.session->video().takeScreenshot(0);
    QVERIFY(!s.session->video().handleScreenshot("0:" + dir.path().toStdString() + "/missing/dir/x.png").empty());
  }

  // Every channel of every pixel survives the file, transparency included, in row order.
  void pngKeepsThePixelsAsGiven() {
    // Three pixels wide and two high, so a row is 12 bytes. The third pixel is blue with alpha 0:
    // a writer that multiplied colours by alpha would lose its 255.
    const std::vector<uint8_t> rgba = {
        255, 0,   0,   255, /**/ 0,  255, 0,   128, /**/ 0,  0,  255, 0,
        10,  20,  30,  40,  /**/ 50, 60,  70,  80,  /**/ 90, 100, 110, 255,
    };
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/pixels.png").toStdString();
    QCOMPARE(savePng(path, 3, 2, rgba.data()), std::string());
    // The loader may pick another pixel format. RGBA8888 puts the bytes in the same order as the
    // input, so they can be compared directly.
    const QImage image = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGBA8888);
    QCOMPARE(image.size(), QSize(3, 2));
    // Rows are compared one at a time through constScanLine, because QImage decides for itself how
    // its rows are laid out in memory.
    for (int y = 0; y < 2; ++y)
      QCOMPARE(QByteArray(reinterpret_cast<const char*>(image.constScanLine(y)), 12),
               QByteArray(reinterpret_cast<const char*>(rgba.data()) + 12 * y, 12));

    QCOMPARE(savePng(path, 0, 2, rgba.data()), std::string("The screenshot is empty"));
    const std::string unwritable = dir.path().toStdString() + "/missing/dir/x.png";
    // Only the start of the message is fixed, so whatever follows the path may differ.
    QVERIFY(savePng(unwritable, 3, 2, rgba.data()).starts_with("Cannot write " + unwritable));
    QVERIFY(!QFile::exists(QString::fromStdString(unwritable)));
  }

  void terminalsEchoAndClose() {
    SessionRegistry registry({testPeer("111")});
    auto params = desktop("111");
    params.isTerminal = true;
    auto s = start(registry, params);
    QVERIFY(s.recorder->waitForEvent("peer_info"));
    // Five responses result from these calls: opened and a greeting from opening, the echo of the
    // input, an error for terminal 2, which was never opened, and closed.
    s.session->channels().openTerminal(1, 24, 80);
    s.session->channels().sendTerminalInput(1, "ls\r");
    s.session->channels().sendTerminalInput(2, "x");
    s.session->channels().closeTerminal(1);
    QVERIFY(s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "terminal_response") == 5; }));
    std::vector<json> responses;
    for (const auto& e : s.recorder->events())
      if (e.value("name", "") == "terminal_response") responses.push_back(e);
    QCOMPARE(responses[0]["type"], json("opened"));
    // This event carries a real JSON boolean, and terminal_id a real number, unlike the text
    // fields of connection_ready.
    QCOMPARE(responses[0]["success"], json(true));
    QCOMPARE(responses[1]["type"], json("data")); // the greeting
    QCOMPARE(responses[2]["type"], json("data"));
    // Terminal output travels as base64. The typed carriage return comes back as \r\n, followed by
    // the reply to the command.
    auto echoed = QByteArray::fromBase64(QByteArray::fromStdString(responses[2]["data"].get<std::string>()));
    QVERIFY(echoed.startsWith("ls\r\nls: command not found"));
    QCOMPARE(responses[3]["type"], json("error"));
    QCOMPARE(responses[3]["terminal_id"], json(2));
    QCOMPARE(responses[4]["type"], json("closed"));
  }

  void chatAndVoiceCallsAreAnswered() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForEvent("peer_info"));
    s.session->channels().sendChat("hello");
    QVERIFY(s.recorder->waitForEvent("chat_client_mode"));
    // The demo peer's answer repeats the message, so finding hello in it shows that the text made
    // the round trip.
    QVERIFY((*s.recorder->lastEvent("chat_client_mode"))["text"].get<std::string>().find("hello") != std::string::npos);
    s.session->channels().requestVoiceCall();
    QVERIFY(s.recorder->waitForEvent("on_voice_call_started"));
    s.session->channels().closeVoiceCall();
    QVERIFY(s.recorder->waitForEvent("on_voice_call_closed"));
    auto names = s.recorder->eventNames();
    // Waiting must be announced before the call starts. The order of the recorded names shows this
    // even though both events have already arrived.
    QVERIFY(std::find(names.begin(), names.end(), "on_voice_call_waiting") <
            std::find(names.begin(), names.end(), "on_voice_call_started"));
  }

  void portForwardsAreKeptWithThePeer() {
    SessionRegistry registry({testPeer("111")});
    auto session = registry.add(kSid, desktop("111"));
    session->channels().addPortForward(8080, "localhost", 80);
    session->channels().addPortForward(2222, "10.0.0.2", 22);
    // The local port is the key, so this changes the target from localhost:80 to web:8000 and
    // leaves two forwards, not three.
    session->channels().addPortForward(8080, "web", 8000); // replaces the forward of that port
    QCOMPARE(session->channels().portForwards(), json::parse(R"([[2222,"10.0.0.2",22],[8080,"web",8000]])"));
    session->channels().removePortForward(2222);
    // Read through the registry this time: the forwards are stored for the peer, so they do not
    // depend on this session.
    QCOMPARE(registry.options().portForwards("111"), json::parse(R"([[8080,"web",8000]])"));
  }

  void remoteFilesStayInsideThePeersFolder_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("listed");
    QTest::newRow("home") << "" << true;
    QTest::newRow("root") << "/" << true;
    QTest::newRow("sub") << "/docs" << true;
    // A drive path is accepted too and leads to the same folder as /docs.
    QTest::newRow("drive") << "C:\\docs" << true;
    QTest::newRow("climbing out") << "/../" << false;
    // The first .. only returns to the root; the second one leaves it, so the path has to be
    // judged as a whole.
    QTest::newRow("climbing out of a sub") << "/docs/../../etc" << false;
    QTest::newRow("link leading out") << "/outside" << false;
    QTest::newRow("missing") << "/nope" << false;
  }
  void remoteFilesStayInsideThePeersFolder() {
    QFETCH(QString, path);
    QFETCH(bool, listed);
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    QVERIFY(QDir(root.path()).mkpath("docs/empty"));
    // The temporary stream is closed at the end of the statement, so all five bytes are in the
    // file before the folder is listed.
    std::ofstream(root.path().toStdString() + "/docs/note.txt") << "hello";
    // The link lies inside the root but points to another folder, so a check of the path's text
    // alone would let it through.
    std::filesystem::create_directory_symlink(elsewhere.path().toStdString(), root.path().toStdString() + "/outside");

    SessionRegistry registry({testPeer("111")});
    // Makes the temporary folder the peer's file root. This is set before the session starts.
    registry.context().peerFilesRoot = [&](const std::string&) {
      return std::filesystem::path(root.path().toStdString());
    };
    auto params = desktop("111");
    params.isFileTransfer = true;
    auto s = start(registry, params);
    QVERIFY(s.recorder->waitForEvent("peer_info"));
    s.session->files().readRemoteDir(path.toStdString(), false);
    // Waits for either answer, so that a row with the wrong outcome fails in the checks below
    // instead of running into the timeout.
    QVERIFY(s.recorder->waitFor([](const auto& items) {
      return SessionStreamRecorder::countEvents(items, "file_dir") +
                 SessionStreamRecorder::countEvents(items, "job_error") >
             0;
    }));
    if (!listed) {
      QVERIFY(!s.recorder->lastEvent("file_dir"));
      // The job id is text in the event, whereas the listing further down has it as a number.
      QCOMPARE((*s.recorder->lastEvent("job_error"))["id"], json("0"));
      return;
    }
    auto event = *s.recorder->lastEvent("file_dir");
    QCOMPARE(event["is_local"], json("false"));
    auto listing = json::parse(event["value"].get<std::string>());
    QCOMPARE(listing["id"], json(0));
    QVERIFY(listing["path"].get<std::string>().rfind("C:\\", 0) == 0); // a Windows peer shows drive paths
    std::set<std::string> names;
    for (const auto& e : listing["entries"]) names.insert(e["name"]);
    // True for both the /docs row and the C:\\docs row, which must list the same entries.
    if (path.contains("docs")) {
      QCOMPARE(names, (std::set<std::string>{"empty", "note.txt"}));
      for (const auto& e : listing["entries"])
        if (e["name"] == "note.txt") {
          // The length of hello.
          QCOMPARE(e["size"], json(5));
          QCOMPARE(e["entry_type"], json(3));
        }
    } else {
      QVERIFY(names.count("docs"));
    }
  }

  void emptyFoldersAndListingsForDeletion() {
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("a/b/empty"));
    QVERIFY(QDir(root.path()).mkpath("a/.hidden-empty"));
    std::ofstream(root.path().toStdString() + "/a/b/file.txt") << "x";
    SessionRegistry registry({testPeer("111")});
    auto session = registry.add(kSid, desktop("111"));

    // Without hidden entries only a/b/empty counts: a and a/b both contain something. Passing true
    // adds a/.hidden-empty as the second result.
    auto empties = json::parse(session->files().readLocalEmptyDirsRecursive(root.path().toStdString() + "/a", false));
    QCOMPARE(empties.size(), size_t(1));
    QCOMPARE(empties[0]["path"], json(root.path().toStdString() + "/a/b/empty"));
    auto withHidden = json::parse(session->files().readLocalEmptyDirsRecursive(root.path().toStdString() + "/a", true));
    QCOMPARE(withHidden.size(), size_t(2));

    // The first path is the real folder and the second the one to show for it; 42 comes back as
    // the listing's id.
    auto listing = listFolder(root.path().toStdString() + "/a", "/a", 42, true, true);
    QCOMPARE(listing["id"], json(42));
    std::set<std::string> names;
    for (const auto& e : listing["entries"]) names.insert(e["name"]);
    // Files in subfolders are listed by their path relative to the listed folder, with forward
    // slashes.
    QVERIFY(names.count("b/file.txt"));
    // A missing local folder is reported by an exception, while a missing remote one arrives as a
    // job_error event.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             session->files().readLocalDir(root.path().toStdString() + "/none", false));
  }
};

// Supplies main(). The moc file included after it is needed because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_MAIN(TestCoreSessions)
#include "test_core_sessions.moc"
