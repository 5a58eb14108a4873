// Frames of the stand-in core's sessions: the hand-shake (a frame stays untouched until handed
// back), empty and delayed frames, switching displays and resolutions, cameras, sessions without
// video, textures drawn on the core's thread, and screenshots written as PNG.

#include "session_fixture.h"
#include "test_json.h"
#include "platform/core/frames/session_png.h"
#include "platform/core/frames/session_video.h"
#include "tavrisol_texture.h"
#include "test_main.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace tavrisol;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Follows pictures from the session to the two places they can go: a buffer announced by a notice,
// which the receiver reads and hands back with nextRgba, or a registered texture that the session
// draws into from its own thread. In the buffer tests the recorder counts notices per display, and
// the next one depends on the previous frame being handed back. For textures this struct stands in
// for the window's texture: its target carries a callback and a pointer to the struct, so it must
// outlive its registration. The last tests cover pictures written to disk.
struct TextureCounter {
  // Atomic, like the fields below, because the drawing thread writes them while the test thread
  // reads them.
  std::atomic<int> draws{0};
  std::atomic<int> width{0};
  std::atomic<int> height{0};
  std::atomic<bool> onTestThread{false};
  // Taken when the counter is built, so it has to be built on the thread that runs the test.
  std::thread::id testThread = std::this_thread::get_id();
  TavrisolTextureTarget target{this, &TextureCounter::draw};
  // Static, so that it fits a plain function pointer; the object comes back through the user
  // argument.
  static void draw(void* user, const uint8_t* rgba, int32_t w, int32_t h, int32_t stride) {
    auto* self = static_cast<TextureCounter*>(user);
    if (std::this_thread::get_id() == self->testThread) self->onTestThread = true;
    // Touch every byte, so a dangling frame shows up under the sanitizer.
    volatile uint8_t sum = 0;
    // Reads stride times height bytes. The sum is volatile so that the compiler cannot drop the
    // reads as unused.
    for (int32_t i = 0; i < stride * h; ++i) sum = uint8_t(sum + rgba[i]);
    self->width = w;
    self->height = h;
    // Raised last, so whoever sees a new count also finds the width and height already set.
    self->draws++;
  }
};

} // namespace

class TestCoreSessionsVideo : public QObject {
  Q_OBJECT

private slots:
  // Three rounds of wait, copy, wait again, compare and hand back. The fourth frame is waited for
  // but not handed back, which is why three acknowledgements are expected at the end.
  void aFrameStaysUntouchedUntilAcknowledgedAndTheNextComesOnlyAfter() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    std::vector<uint8_t> previous;
    for (size_t n = 1; n <= 3; ++n) {
      QVERIFY(s.recorder->waitForRgba(0, n));
      // Four bytes per pixel: 64 * 48 * 4 is 12288.
      QCOMPARE(s.session->video().rgbaSize(0), size_t(64 * 48 * 4));
      auto frame = copyFrame(*s.session, 0);
      QCOMPARE(frame.size(), size_t(64 * 48 * 4));
      // Many frame intervals later: no second notice, and the bytes are the same.
      QVERIFY(!s.recorder->waitForRgba(0, n + 1, 60ms));
      QCOMPARE(copyFrame(*s.session, 0), frame);
      // On the first pass previous is still empty, so the comparison starts to mean something with
      // the second frame.
      QVERIFY2(frame != previous, "the picture changes from frame to frame");
      previous = frame;
      s.session->video().nextRgba(0);
    }
    QVERIFY(s.recorder->waitForRgba(0, 4));
    auto counts = s.session->video().counts(0);
    QCOMPARE(counts.acks, uint64_t(3));
    QCOMPARE(counts.strayAcks, uint64_t(0));
  }

  void anAcknowledgementWithNothingInFlightChangesNothing() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    // This call answers the notice. The next one finds nothing left to answer and is counted as
    // stray, and the one for display 7 does not touch display 0's counts.
    s.session->video().nextRgba(0);
    s.session->video().nextRgba(0); // a second one for the same notice
    s.session->video().nextRgba(7); // a display without frames
    QVERIFY(s.recorder->waitForRgba(0, 2));
    // A stray acknowledgement must not be saved up: if it were, the second frame would count as
    // handed back at once and a third would follow.
    QVERIFY(!s.recorder->waitForRgba(0, 3, 50ms));
    QCOMPARE(s.session->video().counts(0).strayAcks, uint64_t(1));
    QCOMPARE(s.session->video().rgba(7), nullptr);
    QCOMPARE(s.session->video().rgbaSize(7), size_t(0));
  }

  void anEmptyFrameHasSizeZeroAndIsAcknowledgedLikeAnyOther() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    s.session->video().sendEmptyFrame(0); // waits for the frame in flight
    s.session->video().nextRgba(0);
    QVERIFY(s.recorder->waitForRgba(0, 2));
    // The notice came although there are no bytes: size 0 and a null pointer. A receiver has to
    // cope with that and still hand the frame back, or the next real one does not come.
    QCOMPARE(s.session->video().rgbaSize(0), size_t(0));
    QCOMPARE(s.session->video().rgba(0), nullptr);
    s.session->video().nextRgba(0);
    QVERIFY(s.recorder->waitForRgba(0, 3));
    QCOMPARE(s.session->video().rgbaSize(0), size_t(64 * 48 * 4));
    QCOMPARE(s.session->video().counts(0).acks, uint64_t(2));
  }

  void aDelayedFrameComesLate() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    s.session->video().delayNextFrame(0, 200ms);
    // Taken before the frame is handed back, so the measured time cannot come out shorter than the
    // delay.
    auto acked = std::chrono::steady_clock::now();
    s.session->video().nextRgba(0);
    QVERIFY(s.recorder->waitForRgba(0, 2));
    QVERIFY(std::chrono::steady_clock::now() - acked >= 200ms);
  }


  void switchingDisplayAndResolutionAnnounceTheNewSize() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    // Display 0's first frame is still not handed back at this point. Displays keep separate
    // hand-shakes, so display 1 can send its own regardless.
    s.session->video().showDisplays({1});
    QVERIFY(s.recorder->waitForRgba(1, 1));
    auto sw = *s.recorder->lastEvent("switch_display");
    QCOMPARE(sw["display"], json("1"));
    QCOMPARE(sw["width"], json("80"));
    QCOMPARE(s.session->video().rgbaSize(1), size_t(80 * 60 * 4));

    s.session->video().showDisplays({0}); // announced again
    // Releases the frame held since the start, without which display 0 could not send its second
    // one.
    s.session->video().nextRgba(0);
    s.session->video().changeResolution(0, 32, 24);
    // Four announcements in all: one on connecting, one for display 1, one for going back to
    // display 0 and one for the new resolution.
    QVERIFY(s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "switch_display") == 4; }));
    QCOMPARE((*s.recorder->lastEvent("switch_display"))["width"], json("32"));
    // The original width stays at 64 while the current one drops to 32, so the receiver can still
    // tell the native size.
    QCOMPARE((*s.recorder->lastEvent("switch_display"))["original_width"], json("64"));
    QVERIFY(s.recorder->waitForRgba(0, 2));
    QCOMPARE(s.session->video().rgbaSize(0), size_t(32 * 24 * 4));

    // A size the display does not offer, and a display the peer lacks, change nothing.
    s.session->video().changeResolution(0, 1000, 1000);
    s.session->video().changeResolution(5, 32, 24);
    s.session->video().showDisplays({9});
    QVERIFY(!s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "switch_display") > 4; }, 50ms));
    QCOMPARE(s.session->video().shownDisplays(), std::vector<int>{0});
  }

  // Both displays send a first frame without waiting for each other, and the first in the list is
  // reported as the current one.
  void aStreamLimitedToDisplaysStartsWithThem() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"), kSid, std::vector<int>{0, 1});
    QVERIFY(s.recorder->waitForRgba(0, 1));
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
    // The peer's display would give 64 * 48 * 4 bytes. The camera's 16 * 12 * 4, or 768, shows
    // where the picture comes from.
    QCOMPARE(s.session->video().rgbaSize(0), size_t(16 * 12 * 4));
  }

  // The quality values come as a core sends them: delay and target bitrate as bare decimal numbers,
  // since the panel adds "ms" and "kb" itself.
  void qualityStatusSendsBareNumbers() {
    auto peer = testPeer("111");
    // A short interval, so that three reports arrive quickly.
    peer.qualityInterval = 10ms;
    SessionRegistry registry({peer});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "update_quality_status") >= 3; }));
    // Accepts non-empty text made of the digits 0 to 9. A missing key, a JSON number, "12ms", "-1"
    // and "1.5" are all turned down.
    const auto bareNumber = [](const json& e, const char* key) {
      const auto it = e.find(key);
      if (it == e.end() || !it->is_string()) return false;
      const std::string text = it->get<std::string>();
      return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    int seen = 0;
    for (const json& e : s.recorder->events()) {
      // is_object() is asked first because value() throws on anything that is not an object.
      if (!e.is_object() || e.value("name", std::string()) != "update_quality_status") continue;
      ++seen;
      QVERIFY2(bareNumber(e, "delay"), e.dump().c_str());
      QVERIFY2(bareNumber(e, "target_bitrate"), e.dump().c_str());
    }
    // Guards against the loop passing just because it found no report to check.
    QVERIFY(seen >= 3);
  }

  // The session still logs in and gets peer_info, but no box about waiting for an image, as none
  // will come.
  void sessionsWithoutVideoGetNoFrames() {
    SessionRegistry registry({testPeer("111")});
    auto params = desktop("111");
    params.isTerminal = true;
    auto s = start(registry, params);
    QVERIFY(s.recorder->waitForEvent("peer_info"));
    QVERIFY(!s.recorder->waitForRgba(0, 1, 50ms));
    QVERIFY(!s.recorder->lastEvent("msgbox"));
    QCOMPARE(s.session->common("is_screenshot_supported"), std::optional<std::string>("false"));
  }

  void texturesAreDrawnOnTheCoreThreadUntilZeroIsRegistered() {
    SessionRegistry registry({testPeer("111")});
    // Set before the session starts, so that the choice is there when a texture is registered.
    // Until then frames still arrive as buffers, as the wait below shows.
    registry.context().useTextureRender = [] { return true; };
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    TextureCounter texture;
    // The target's address travels as an integer. The first buffer frame is not handed back in
    // this test, yet drawing goes on, so textures do not depend on that hand-shake.
    s.session->video().registerTexture(TextureKind::pixelbuffer, 0, reinterpret_cast<uintptr_t>(&texture.target));
    QVERIFY(s.recorder->waitFor([](const auto& items) {
      for (const auto& item : items)
        if (auto* t = std::get_if<SessionTextureItem>(&item)) return t->display == 0 && !t->gpu;
      return false;
    }));
    QTRY_VERIFY(texture.draws >= 3);
    QCOMPARE(texture.width.load(), 64);
    QCOMPARE(texture.height.load(), 48);
    QVERIFY(!texture.onTestThread);

    // Zero takes the texture away. The count is read after the call returns and must not move
    // again, so no drawing may still be under way by then. The counter also leaves scope before
    // the session does.
    s.session->video().registerTexture(TextureKind::pixelbuffer, 0, 0);
    int after = texture.draws;
    // The test peer's frames fall due every few milliseconds: several would have been drawn.
    QTest::qWait(40);
    QCOMPARE(texture.draws.load(), after);
    // One texture notice for the switch, not one per frame.
    size_t notices = 0;
    // Adds 1 for a texture notice and 0 for other items.
    for (const auto& item : s.recorder->items()) notices += std::holds_alternative<SessionTextureItem>(item);
    QCOMPARE(notices, size_t(1));
  }

  void aGpuTextureIsUsedOnlyWhenTheCoreCanDrawOne() {
    // Before the registry: its sessions' threads ask for it until the registry ends.
    std::atomic<bool> gpu{false};
    SessionRegistry registry({testPeer("111")});
    registry.context().useTextureRender = [] { return true; };
    registry.context().gpuTextureRender = [&] { return gpu.load(); };
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    TextureCounter texture;
    s.session->video().registerTexture(TextureKind::gpu, 0, reinterpret_cast<uintptr_t>(&texture.target));
    // The test peer's frames fall due every few milliseconds: several would have been drawn.
    QTest::qWait(40);
    // The registration is accepted, but nothing is drawn while the core says it cannot draw on the
    // GPU.
    QCOMPARE(texture.draws.load(), 0);
    gpu = true;
    // Asks for a new picture now that the answer has changed; the texture registered earlier is
    // used without registering it again.
    s.session->video().refresh(0);
    QTRY_VERIFY(texture.draws > 0);
    QVERIFY(s.recorder->waitFor([](const auto& items) {
      for (const auto& item : items)
        if (auto* t = std::get_if<SessionTextureItem>(&item)) return t->gpu;
      return false;
    }));
    // The counter is destroyed before the session and the registry, so it has to be unregistered
    // while it still exists.
    s.session->video().registerTexture(TextureKind::gpu, 0, 0);
  }


  void screenshotIsSavedAsPng() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForRgba(0, 1));
    s.session->video().takeScreenshot(0);
    QVERIFY(s.recorder->waitForEvent("screenshot"));
    QCOMPARE((*s.recorder->lastEvent("screenshot"))["msg"], json(""));
    QTemporaryDir dir;
    auto path = (dir.path() + "/shot.png").toStdString();
    // An empty string means success; otherwise the result is an error text, as in the two failing
    // calls below.
    QCOMPARE(s.session->video().handleScreenshot("0:" + path), std::string());
    QImage image(QString::fromStdString(path));
    QCOMPARE(image.size(), QSize(64, 48));
    QCOMPARE(qAlpha(image.pixel(10, 10)), 255);
    // Taken once, disposed of once.
    QVERIFY(!s.session->video().handleScreenshot("0:" + path).empty());
    // A new picture is taken because the first save used up the old one. Without it the call below
    // would fail for that reason and not for the path.
    s.session->video().takeScreenshot(0);
    QVERIFY(!s.session->video().handleScreenshot("0:" + dir.path().toStdString() + "/missing/dir/x.png").empty());
  }

  // Every channel of every pixel survives the file, transparency included, in row order.
  void pngKeepsThePixelsAsGiven() {
    // Three by two pixels, 24 bytes. The blue pixel with alpha 0 is the telling one: its colour
    // would be lost if colours were multiplied by alpha on the way.
    const std::vector<uint8_t> rgba = {
        255, 0,   0,   255, /**/ 0,  255, 0,   128, /**/ 0,  0,  255, 0,
        10,  20,  30,  40,  /**/ 50, 60,  70,  80,  /**/ 90, 100, 110, 255,
    };
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/pixels.png").toStdString();
    QCOMPARE(savePng(path, 3, 2, rgba.data()), std::string());
    // Brings the loaded image into the byte order of the input, so that rows can be compared
    // directly.
    const QImage image = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGBA8888);
    QCOMPARE(image.size(), QSize(3, 2));
    // A row is 3 * 4 = 12 bytes, so row 1 starts at byte 12 of the input.
    for (int y = 0; y < 2; ++y)
      QCOMPARE(QByteArray(reinterpret_cast<const char*>(image.constScanLine(y)), 12),
               QByteArray(reinterpret_cast<const char*>(rgba.data()) + 12 * y, 12));

    QCOMPARE(savePng(path, 0, 2, rgba.data()), std::string("The screenshot is empty"));
    const std::string unwritable = dir.path().toStdString() + "/missing/dir/x.png";
    // Only the start of the message is compared, up to and including the path. The check after it
    // makes sure that a failed save leaves no file behind.
    QVERIFY(savePng(unwritable, 3, 2, rgba.data()).starts_with("Cannot write " + unwritable));
    QVERIFY(!QFile::exists(QString::fromStdString(unwritable)));
  }
};

BRISEN_TEST_MAIN(TestCoreSessionsVideo)
#include "test_core_sessions_video.moc"
