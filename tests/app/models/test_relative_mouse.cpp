// Relative mouse mode over the real session object and the stand-in core: the checks for turning it
// on, the pointer lock (clip and re-centre through the core), batched deltas with their remainder,
// the exit by Ctrl+Alt on the session view's key path, the lock that cannot be placed, disposal, and
// an enable that a turn-off overtakes. The window's geometry is given: a frame at (100, 100) of
// 1000 x 700 whose one view fills it at ratio 1.
#include "common/options.h"
#include "desktop/widgets/raw_key_focus_scope.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "models/pointer_event.h"
#include "models/relative_mouse_model.h"
#include "models/session_clock.h"
#include "models/window_keys.h"

#include "pointer_fixture.h"
#include "session_fixture.h"
#include "test_main.h"

#include <QApplication>

#include <uiengine/keyboard_state.h>

#include <QKeyEvent>
#include <QTest>

#include <chrono>
#include <limits>

using namespace std::chrono_literals;

namespace {

const char* kRelativePeer = "700800950";
const QRectF kRelFrame(100, 100, 1000, 700);
const QSizeF kRelImage(800, 600);

std::string relativePeerJson() {
  return std::string("{\"id\": \"") + kRelativePeer +
         "\", \"version\": \"1.4.5\", \"platform\": \"Windows\", \"frame_interval_ms\": 5000, "
         "\"displays\": [{\"width\": 1920, \"height\": 1080}]}";
}

QCoro::Task<std::optional<QRectF>> frameNow(QRectF frame) { co_return frame; }

// The frame once the timer's wait is over; none when the wait was cut short.
QCoro::Task<std::optional<QRectF>> frameAfter(SessionTimer* timer, QRectF frame) {
  const bool waited = co_await timer->sleep(50ms);
  if (!waited) co_return std::nullopt;
  co_return frame;
}

// The session view's key focus scope, fed Qt key events by X11 scan code.
class RelativeKeySink : public RawKeySink {
public:
  explicit RelativeKeySink(FFI& ffi) : m_ffi(&ffi) {}
  void handleKeyEvent(const uiengine::KeyEvent& event) override {
    if (m_ffi) m_ffi->inputModel().handleKeyEvent(event);
  }

private:
  QPointer<FFI> m_ffi;
};

constexpr quint32 kRelScanControlLeft = 37, kRelScanAltLeft = 64;

QString relMove(int x, int y) {
  return JS((std::string("{'type':'move_relative','x':'") + std::to_string(x) + "','y':'" + std::to_string(y) + "'}")
                .c_str());
}

} // namespace

class TestRelativeMouse : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<SessionFixture> f;
  std::unique_ptr<FFI> ffi;

  std::unique_ptr<PointerLogs> m_pointerLogs;
  PointerLogs& logs() { return *m_pointerLogs; }
  InputModel& input() { return ffi->inputModel(); }
  QStringList mouse() { return logs().mouse(ffi->sessionId); }
  static QString enableMarker() { return JS("{'relative_mouse_mode':'1','type':'move_relative','x':'0','y':'0'}"); }
  static QString disableMarker() { return JS("{'relative_mouse_mode':'0'}"); }

  // A hover at the image's local point; the image region sits below the tab bar.
  void hoverAt(double x, double y) { input().onPointHoverImage(pointerAt(x, y)); }
  bool turnOn() {
    if (!input().setRelativeMouseMode(true)) return false;
    return waitUntil([&] { return input().relativeMouseMode() && mouse().contains(enableMarker()); });
  }
  // The first hover engages the lock: clipped to the image, the cursor put at its centre, and the
  // jump that follows is not sent.
  bool engage() {
    hoverAt(400, 300);
    return waitUntil([&] { return RelativeMouseModel::TestAccess::skipNextMove(input().relativeMouse()); });
  }
  QStringList toastTexts() {
    QStringList out;
    for (const auto& t : f->ui.toasts) out << t.text;
    return out;
  }
  QString translated(const char* key) { return translate(f->app(), QString::fromLatin1(key)); }

private slots:
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->startWith({relativePeerJson()}));
    ffi = f->connect(kRelativePeer, SessionFixture::Ready::frameAndPeerInfo);
    QVERIFY(ffi);
    f->clock->advance(3000ms);
    placeCanvas(*ffi, QSizeF(1920, 1080));
    input().pointerWindow.windowId = [] { return std::optional<int>(1); };
    input().pointerWindow.frame = [] { return frameNow(kRelFrame); };
    input().pointerWindow.view = [] { return std::optional<RelativeMouseView>(RelativeMouseView{1.0, kRelFrame.size(), QPointF()}); };
    input().updateImageSize(kRelImage);
    m_pointerLogs = std::make_unique<PointerLogs>(PointerLogs{*f});
    m_pointerLogs->skipStartMessages(ffi->sessionId);
  }
  void cleanup() {
    m_pointerLogs.reset();
    ffi.reset();
    f.reset();
    core.reset();
  }

  // On: the exit hint, the enable marker; the first movement clips the pointer to the image and puts
  // it at the image's centre in the screen's pixels. The frame comes in Qt's units: at a ratio of 2
  // it is scaled about its screen's top-left, as the view's size and the image's offsets are.
  void turningOnLocksThePointer_data() {
    QTest::addColumn<QRectF>("frame"); // Qt's units
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSizeF>("viewSize"); // Qt's units
    QTest::addColumn<QPointF>("screenOrigin");
    QTest::addColumn<QRect>("clip"); // left, top, right, bottom in .x(), .y(), .width(), .height()
    QTest::addColumn<QPoint>("centre");
    // The image region's top-left is (0, 28) in the view; the image is 800 x 600.
    QTest::newRow("ratio 1") << kRelFrame << 1.0 << kRelFrame.size() << QPointF() << QRect(100, 128, 900, 728)
                             << QPoint(500, 428);
    QTest::newRow("ratio 2") << kRelFrame << 2.0 << kRelFrame.size() << QPointF() << QRect(200, 256, 1800, 1456)
                             << QPoint(1000, 856);
    QTest::newRow("ratio 2, a second screen right of the first")
        << QRectF(2020, 100, 1000, 700) << 2.0 << kRelFrame.size() << QPointF(1920, 0)
        << QRect(2120, 256, 3720, 1456) << QPoint(2920, 856);
    // Borders: 10 pixels at the sides and the bottom, 30 at the top.
    QTest::newRow("ratio 2, a frame with borders") << kRelFrame << 2.0 << QSizeF(990, 680) << QPointF()
                                                   << QRect(210, 286, 1810, 1486) << QPoint(1010, 886);
  }
  void turningOnLocksThePointer() {
    QFETCH(QRectF, frame);
    QFETCH(double, ratio);
    QFETCH(QSizeF, viewSize);
    QFETCH(QPointF, screenOrigin);
    QFETCH(QRect, clip);
    QFETCH(QPoint, centre);
    input().pointerWindow.frame = [frame] { return frameNow(frame); };
    input().pointerWindow.view = [=] {
      return std::optional<RelativeMouseView>(RelativeMouseView{ratio, viewSize * ratio, screenOrigin});
    };
    QVERIFY(turnOn());
    // The exit hint sits in the window's centre.
    QCOMPARE(toastTexts(), QStringList{translated("rel-mouse-exit-{Ctrl+Alt}-tip")});
    QCOMPARE(f->ui.toasts.front().alignment, kToastCentreAlignment);
    QVERIFY(engage());
    const auto log = logs().corePointer();
    QVERIFY2(log.is_array() && log.size() == 2, log.dump().c_str());
    // The image region's top-left is (0, 28) in the window, whose frame starts at (100, 100).
    const nlohmann::json clipped{{"op", "main_clip_cursor"}, {"left", clip.x()},        {"top", clip.y()},
                                 {"right", clip.width()},     {"bottom", clip.height()}, {"enable", true},
                                 {"answer", true}};
    const nlohmann::json placed{{"op", "main_set_cursor_position"}, {"x", centre.x()}, {"y", centre.y()}, {"answer", true}};
    QCOMPARE(QString::fromStdString(log[0].dump()), QString::fromStdString(clipped.dump()));
    QCOMPARE(QString::fromStdString(log[1].dump()), QString::fromStdString(placed.dump()));
    QVERIFY(RelativeMouseModel::TestAccess::clipActive(input().relativeMouse()));
  }

  void refusals_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("imageSize");
    QTest::addColumn<QString>("toast");
    QTest::newRow("1.4.4") << "Windows" << "1.4.4" << true << "rel-mouse-not-supported-peer-tip";
    QTest::newRow("Linux") << "Linux" << "1.4.5" << true << "rel-mouse-not-supported-peer-tip";
    QTest::newRow("no version") << "Windows" << "" << true << "rel-mouse-not-supported-peer-tip";
    QTest::newRow("no image yet") << "Windows" << "1.4.5" << false << "rel-mouse-not-ready-tip";
  }
  void refusals() {
    QFETCH(QString, platform);
    QFETCH(QString, version);
    QFETCH(bool, imageSize);
    QFETCH(QString, toast);
    ffi->ffiModel().peerInfo().platform = platform;
    ffi->ffiModel().peerInfo().version = version;
    if (!imageSize) {
      // A fresh session: its model has never been told an image size.
      auto other = f->makeSession();
      other->ffiModel().peerInfo().platform = platform;
      other->ffiModel().peerInfo().version = version;
      QVERIFY(!other->inputModel().setRelativeMouseMode(true));
      QCOMPARE(toastTexts(), QStringList{translate(f->app(), toast)});
      return;
    }
    QVERIFY(!input().isRelativeMouseModeSupported());
    QVERIFY(!input().setRelativeMouseMode(true));
    core.drain();
    QVERIFY(!input().relativeMouseMode());
    QCOMPARE(toastTexts(), QStringList{translate(f->app(), toast)});
    QVERIFY(!mouse().contains(enableMarker()));
    QCOMPARE(f->ui.toasts.front().alignment, kToastDefaultAlignment);
  }

  // Sub-pixel moves add up: 0.4 three times sends 1 with the third, in one batch, 0.2 left over; one
  // move of 25000 sends 10000 and keeps the rest for later batches.
  void batches_data() {
    QTest::addColumn<QList<double>>("moves");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<double>("remainder");
    QTest::newRow("0.4 three times") << QList<double>{0.4, 0.4, 0.4} << QStringList{relMove(1, 0)} << 0.2;
    QTest::newRow("25000 at once") << QList<double>{25000} << QStringList{relMove(10000, 0)} << 15000.0;
  }
  void batches() {
    QFETCH(QList<double>, moves);
    QFETCH(QStringList, sent);
    QFETCH(double, remainder);
    QVERIFY(turnOn());
    QVERIFY(engage());
    double x = 400;
    hoverAt(x, 300); // the jump after the re-centre: not sent
    for (double dx : moves) {
      x += dx;
      hoverAt(x, 300);
    }
    f->clock->advance(15ms);
    core.drain();
    QCOMPARE(mouse().last(), enableMarker());
    f->clock->advance(1ms);
    QVERIFY(waitUntil([&] { return mouse().size() == 2; }));
    QCOMPARE(mouse().mid(1), sent);
    QVERIFY(std::fabs(RelativeMouseModel::TestAccess::accumulator(input().relativeMouse()).x - remainder) < 1e-9);
  }

  // The remainder is clamped before it is truncated: a movement too large for an int still leaves
  // one step's worth in its own direction, and one that is not a number changes nothing.
  void accumulatorClampsBeforeTruncating() {
    RelativeMouseAccumulator acc;
    QCOMPARE(acc.add(1e300, 0), std::optional<RelativeMouseDelta>(RelativeMouseDelta{10000, 0}));
    acc.reset();
    QCOMPARE(acc.add(-5e9, 2.5), std::optional<RelativeMouseDelta>(RelativeMouseDelta{-10000, 2}));
    acc.reset();
    QCOMPARE(acc.add(std::numeric_limits<double>::quiet_NaN(), 1), std::nullopt);
    QCOMPARE(acc.add(0.5, 0.5), std::nullopt);
    QCOMPARE(acc.add(0.5, 0.5), std::optional<RelativeMouseDelta>(RelativeMouseDelta{1, 1}));
  }

  // Ctrl held, then Alt: the mode goes off and Alt never reaches the peer; Alt alone is sent.
  void ctrlThenAltExits_data() {
    QTest::addColumn<bool>("ctrlFirst");
    QTest::newRow("Ctrl then Alt") << true;
    QTest::newRow("Alt alone") << false;
  }
  void ctrlThenAltExits() {
    QFETCH(bool, ctrlFirst);
    await(f->app().stateGlobal().setInputSource(QUuid(), QStringLiteral("Input source 2")));
    QVERIFY(turnOn());
    RelativeKeySink sink(*ffi);
    RawKeyFocusScope scope(f->app().windowKeys().keyboard, sink, {});
    auto press = [&](quint32 scan) {
      QKeyEvent e(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, scan, 0, 0);
      QApplication::sendEvent(&scope, &e);
    };
    if (ctrlFirst) press(kRelScanControlLeft);
    press(kRelScanAltLeft);
    QVERIFY(waitUntil([&] { return !f->peers.logged(ffi->sessionId, "session_handle_toolkit_key_event").empty(); }));
    core.drain();
    QStringList usages;
    for (const auto& e : f->peers.logged(ffi->sessionId, "session_handle_toolkit_key_event"))
      usages << QString::number(e["usb_hid"].get<int>());
    QCOMPARE(usages, ctrlFirst ? QStringList{"224"} : QStringList{"226"});
    QCOMPARE(input().relativeMouseMode(), !ctrlFirst);
    // The marker carries the modifiers held, as every relative-mode message does.
    const QString marker = JS("{'relative_mouse_mode':'0','ctrl':'true'}");
    if (ctrlFirst) QVERIFY(waitUntil([&] { return mouse().contains(marker); }));
    core.drain();
    QCOMPARE(mouse().contains(marker), ctrlFirst);
  }

  // A cursor the system will not place: three tries 100 ms apart, then the mode goes off with a toast.
  void threeFailedRecentresTurnItOff() {
    logs().failPointer(true);
    QVERIFY(turnOn());
    hoverAt(400, 300);
    QVERIFY(waitUntil([&] { return logs().corePointer().size() >= 2; }));
    f->clock->advance(100ms);
    core.drain();
    QVERIFY(input().relativeMouseMode());
    f->clock->advance(100ms);
    QVERIFY(waitUntil([&] { return !input().relativeMouseMode(); }));
    int placings = 0;
    for (const auto& e : logs().corePointer())
      if (e["op"] == "main_set_cursor_position") {
        ++placings;
        QCOMPARE(e["answer"].get<bool>(), false);
      }
    QCOMPARE(placings, 3);
    QVERIFY(toastTexts().contains(translated("rel-mouse-lock-failed-tip")));
    QVERIFY(waitUntil([&] { return mouse().contains(disableMarker()); }));
  }

  // Closing the session while on sends the disable marker and releases the clip once, however often
  // disposal runs.
  void disposingTwiceSendsOneMarker() {
    QVERIFY(turnOn());
    QVERIFY(engage());
    int disabled = 0;
    input().onRelativeMouseModeDisabled = [&] { ++disabled; };
    input().disposeRelativeMouseMode();
    input().disposeRelativeMouseMode();
    QVERIFY(waitUntil([&] { return mouse().contains(disableMarker()); }));
    core.drain();
    QCOMPARE(mouse().count(disableMarker()), 1);
    int releases = 0;
    for (const auto& e : logs().corePointer())
      if (e["op"] == "main_clip_cursor" && !e["enable"].get<bool>()) ++releases;
    QCOMPARE(releases, 1);
    QVERIFY(!input().relativeMouseMode());
    QCOMPARE(disabled, 1); // the page's callback ran once and went with the mode
  }

  // Turned off while the window's frame is still being read: the enable that was on its way does not
  // turn the mode back on afterwards.
  void turningOffCancelsAPendingEnable() {
    auto wait = f->clock->makeTimer();
    SessionTimer* timer = wait.get();
    input().pointerWindow.frame = [timer] { return frameAfter(timer, kRelFrame); };
    QVERIFY(input().setRelativeMouseMode(true));
    QVERIFY(input().setRelativeMouseMode(false));
    f->clock->advance(50ms);
    core.drain();
    QVERIFY(!input().relativeMouseMode());
    QVERIFY(!mouse().contains(enableMarker()));
    QCOMPARE(mouse().count(disableMarker()), 1);
    input().pointerWindow.frame = nullptr;
  }

  // After a batch goes out, a last position within min(w, h) × 0.1 (kept within 20 to 100) of an
  // edge puts the cursor back at the centre; farther in it stays.
  void nearEdgeRecentre_data() {
    QTest::addColumn<QSizeF>("image");
    QTest::addColumn<QPointF>("last");
    QTest::addColumn<bool>("recentred");
    QTest::newRow("1000 x 600, 50 from the right: within 60") << QSizeF(1000, 600) << QPointF(950, 300) << true;
    QTest::newRow("1000 x 600, 70 from the right") << QSizeF(1000, 600) << QPointF(930, 300) << false;
    QTest::newRow("1000 x 600, 59 from the top") << QSizeF(1000, 600) << QPointF(500, 59) << true;
    QTest::newRow("150 x 100, 15 from the right: within 20, not 10") << QSizeF(150, 100) << QPointF(135, 50) << true;
    QTest::newRow("150 x 100, 25 from the right") << QSizeF(150, 100) << QPointF(125, 50) << false;
  }
  void nearEdgeRecentre() {
    QFETCH(QSizeF, image);
    QFETCH(QPointF, last);
    QFETCH(bool, recentred);
    input().updateImageSize(image);
    QVERIFY(turnOn());
    QVERIFY(engage());
    const QPointF centre(image.width() / 2, image.height() / 2);
    hoverAt(centre.x(), centre.y()); // the jump after the re-centre: not sent
    hoverAt(last.x(), last.y());
    f->clock->advance(16ms);
    const QPointF d = last - centre;
    QVERIFY(waitUntil([&] { return mouse().contains(relMove(int(d.x()), int(d.y()))); }));
    core.drain();
    int placings = 0;
    for (const auto& e : logs().corePointer())
      if (e["op"] == "main_set_cursor_position") ++placings;
    QCOMPARE(placings, recentred ? 2 : 1);
    QCOMPARE(RelativeMouseModel::TestAccess::skipNextMove(input().relativeMouse()), recentred);
  }

  // Window blur releases the clip; focus recomputes the centre without placing the cursor; the next
  // movement clips and centres again.
  void blurAndFocus() {
    QVERIFY(turnOn());
    QVERIFY(engage());
    const auto ops = [&] {
      QStringList out;
      for (const auto& e : logs().corePointer()) {
        const std::string op = e["op"].get<std::string>();
        out << QString::fromStdString(op == "main_clip_cursor" ? (e["enable"].get<bool>() ? "clip" : "release")
                                                               : std::string("place"));
      }
      return out;
    };
    QCOMPARE(ops(), (QStringList{"clip", "place"}));
    input().onWindowBlur();
    QVERIFY(!input().pointerInsideImage);
    QVERIFY(!RelativeMouseModel::TestAccess::clipActive(input().relativeMouse()));
    QCOMPARE(ops(), (QStringList{"clip", "place", "release"}));
    // The window moved 100 pixels right meanwhile.
    input().pointerWindow.frame = [] { return frameNow(kRelFrame.translated(100, 0)); };
    input().onWindowFocus();
    QVERIFY(waitUntil([&] { return RelativeMouseModel::TestAccess::lockCentre(input().relativeMouse()) == std::optional<QPointF>(QPointF(600, 428)); }));
    core.drain();
    QCOMPARE(ops(), (QStringList{"clip", "place", "release"}));
    QVERIFY(input().relativeMouseMode());
    hoverAt(410, 300);
    QVERIFY(waitUntil([&] { return ops().size() == 5; }));
    QCOMPARE(ops(), (QStringList{"clip", "place", "release", "clip", "place"}));
    QCOMPARE(logs().corePointer()[4]["x"].get<int>(), 600);
    QVERIFY(RelativeMouseModel::TestAccess::clipActive(input().relativeMouse()));
  }

  // A move or button message the core refuses turns the mode off (marker and clip release); a
  // refused enable marker is only logged.
  void aFailedMessage_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("staysOn");
    QTest::newRow("a move") << "move" << false;
    QTest::newRow("a button") << "button" << false;
    QTest::newRow("the enable marker") << "marker" << true;
  }
  void aFailedMessage() {
    QFETCH(QString, what);
    QFETCH(bool, staysOn);
    const std::string refused =
        nlohmann::json::array({nlohmann::json::array({1, "E_TEST", "refused", nullptr})}).dump();
    if (what == QLatin1String("marker")) {
      core.scriptPosts("session_send_mouse", refused);
      QVERIFY(input().setRelativeMouseMode(true));
      QVERIFY(waitUntil([&] { return input().relativeMouseMode(); }));
      core.drain(); // the refused marker's answer has come back
    } else {
      QVERIFY(turnOn());
    }
    QVERIFY(engage());
    if (what != QLatin1String("marker")) core.scriptPosts("session_send_mouse", refused);
    if (what == QLatin1String("button")) {
      input().onPointDownImage(pointerAt(400, 300, 1));
    } else {
      hoverAt(400, 300); // the jump after the re-centre: not sent
      hoverAt(420, 300);
      f->clock->advance(16ms);
    }
    if (staysOn) {
      f->clock->advance(16ms);
      QVERIFY(waitUntil([&] { return mouse().contains(relMove(20, 0)); }));
      QVERIFY(input().relativeMouseMode());
      QVERIFY(!mouse().contains(disableMarker()));
      return;
    }
    QVERIFY(waitUntil([&] { return !input().relativeMouseMode(); }));
    QVERIFY(waitUntil([&] { return mouse().contains(disableMarker()); }));
    QVERIFY(!RelativeMouseModel::TestAccess::clipActive(input().relativeMouse()));
  }

  // Two toggles 100 ms apart: the second is ignored; at 150 ms it counts.
  void toggleDebounce() {
    input().toggleRelativeMouseMode();
    QVERIFY(waitUntil([&] { return input().relativeMouseMode(); }));
    f->clock->advance(100ms);
    input().toggleRelativeMouseMode();
    QVERIFY(input().relativeMouseMode());
    f->clock->advance(50ms);
    input().toggleRelativeMouseMode();
    QVERIFY(!input().relativeMouseMode());
  }
};

BRISEN_TEST_MAIN(TestRelativeMouse)
#include "test_relative_mouse.moc"
