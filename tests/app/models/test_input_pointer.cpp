// The pointer side of a session's input model over the real session object and the stand-in core:
// presses, releases, drags and hovers on the remote image as the peer gets them, the peer-control
// protection, the display's edges, wheel steps, trackpad pans and pinches, the fling after the
// fingers lift, and the direct moves and scrolls of the touch surfaces.
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "models/pointer_event.h"
#include "models/scroll_style.h"
#include "models/session_clock.h"

#include "pointer_fixture.h"
#include "session_fixture.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

const char* kPointerPeer = "700800940";

std::string pointerPeerJson() {
  return std::string("{\"id\": \"") + kPointerPeer +
         "\", \"version\": \"1.4.5\", \"platform\": \"Windows\", \"frame_interval_ms\": 5000, "
         "\"displays\": [{\"width\": 1920, \"height\": 1080}]}";
}

QString moveText(const char* x, const char* y, const char* buttons = "") {
  return JS((std::string("{'buttons':'") + buttons + "','type':'','x':'" + x + "','y':'" + y + "'}").c_str());
}
QString buttonText(const char* type, const char* buttons) {
  return JS((std::string("{'buttons':'") + buttons + "','type':'" + type + "','x':'0','y':'0'}").c_str());
}
QString wheelText(const char* x, const char* y) {
  return QStringLiteral(R"({"type": "wheel", "x": "%1", "y": "%2"})").arg(QLatin1String(x), QLatin1String(y));
}
QString trackpadText(const char* x, const char* y) {
  return QStringLiteral(R"({"type": "trackpad", "x": "%1", "y": "%2"})").arg(QLatin1String(x), QLatin1String(y));
}

QCoro::Task<std::optional<QRectF>> pointerFrameNow(QRectF frame) { co_return frame; }

// The other windows' coordinates once the timer's wait is over; none when it was cut short.
QCoro::Task<QStringList> coordsAfter(SessionTimer* timer, QStringList texts) {
  const bool waited = co_await timer->sleep(50ms);
  if (!waited) co_return QStringList();
  co_return texts;
}

} // namespace

class TestInputPointer : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<SessionFixture> f;
  std::unique_ptr<FFI> ffi;

  std::unique_ptr<PointerLogs> m_pointerLogs;
  PointerLogs& logs() { return *m_pointerLogs; }
  InputModel& input() { return ffi->inputModel(); }

  // Steps of pointer events at remote points, e.g. "h:10,10 d1:10,10 m3:12,10 u0:12,10":
  // h hover, d press (mouse), t press (touch), m move with buttons held, u release, x leaving the
  // image there, v view-only switched on; the digits are the buttons held after the event.
  void play(const QString& steps) {
    for (const QString& step : steps.split(u' ', Qt::SkipEmptyParts)) {
      const QChar op = step.at(0);
      const QStringList parts = step.mid(1).split(u':');
      const int buttons = parts.value(0).isEmpty() ? 0 : parts.value(0).toInt();
      const QStringList xy = parts.value(1).split(u',');
      const double x = xy.value(0).toDouble();
      const double y = xy.value(1).toDouble();
      switch (op.toLatin1()) {
      case 'h': input().onPointHoverImage(pointerAt(x, y, buttons)); break;
      case 'd': input().onPointDownImage(pointerAt(x, y, buttons)); break;
      case 't': input().onPointDownImage(pointerAt(x, y, buttons, PointerKind::touch)); break;
      case 'm': input().onPointMoveImage(pointerAt(x, y, buttons)); break;
      case 'u': input().onPointUpImage(pointerAt(x, y, buttons)); break;
      case 'x': input().tryMoveEdgeOnExit(pointerAt(x, y).position); break;
      case 'v': ffi->ffiModel().viewOnly = true; break;
      default: QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
      }
    }
  }

  // This window at (0, 0, 1920, 1108) and another of the same peer right of it: that one's record.
  QString placeAnotherWindowToTheRight() {
    RemoteWindowCoords other;
    other.windowRect = QRectF(1920, 0, 1920, 1108);
    other.remoteRect = QRectF(1920, 0, 1920, 1080);
    other.canvas = CanvasCoords::fromCanvasModel(ffi->canvasModel());
    input().pointerWindow.windowId = [] { return std::optional<int>(1); };
    input().pointerWindow.frame = [] { return pointerFrameNow(QRectF(0, 0, 1920, 1108)); };
    return other.toJsonText();
  }

private slots:
  // One window serves every test (its start is most of a test's time); each test has a fresh core
  // and a session of its own.
  void initTestCase() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->start());
  }
  void init() {
    core.reset();
    QVERIFY(f->resetPeers({pointerPeerJson()}));
    ffi = f->connect(kPointerPeer, SessionFixture::Ready::frameAndPeerInfo);
    QVERIFY(ffi);
    // Past the peer's first pointer report and the second of protection that follows it.
    f->clock->advance(3000ms);
    placeCanvas(*ffi, QSizeF(1920, 1080));
    QVERIFY(ffi->ffiModel().displaysRect().has_value());
    m_pointerLogs = std::make_unique<PointerLogs>(PointerLogs{*f});
    m_pointerLogs->skipStartMessages(ffi->sessionId);
  }
  void cleanup() {
    m_pointerLogs.reset();
    ffi.reset();
  }
  void cleanupTestCase() {
    f.reset();
    core.reset();
  }

  // Presses, releases and drags as the peer gets them, and the buttons it holds afterwards.
  void mouseRoute_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("pressedAfter");
    QTest::newRow("a first press moves there first")
        << "d1:100,100 u0:100,100"
        << QStringList{moveText("100", "100"), buttonText("down", "left"), buttonText("up", "left")} << 0;
    QTest::newRow("a drag carries its button")
        << "h:10,10 d1:10,10 m1:50,60 u0:50,60"
        << QStringList{moveText("10", "10"), buttonText("down", "left"), moveText("50", "60", "left"),
                       buttonText("up", "left")}
        << 0;
    QTest::newRow("two buttons at once: no button, nothing held")
        << "h:10,10 d3:10,10" << QStringList{moveText("10", "10"), buttonText("down", "")} << 0;
    QTest::newRow("a hover is truncated") << "h:100.7,200.2" << QStringList{moveText("100", "200")} << 0;
    QTest::newRow("a second button during a drag")
        << "h:10,10 d1:10,10 m3:10,10 m1:10,10 u0:10,10"
        << QStringList{moveText("10", "10"), buttonText("down", "left"), buttonText("down", "right"),
                       buttonText("up", "right"), buttonText("up", "left")}
        << 0;
    // Left let go and right pressed in one event: two changes, the release first (not B − L,
    // which would press left again and leave it held).
    QTest::newRow("left released and right pressed in one move")
        << "h:10,10 d1:10,10 m2:10,10"
        << QStringList{moveText("10", "10"), buttonText("down", "left"), buttonText("up", "left"),
                       buttonText("down", "right")}
        << 2;
    QTest::newRow("a touch press, then a mouse release") << "t1:10,10 u0:10,10" << QStringList{} << 0;
    // A release whose press reached the peer goes out whatever came between.
    QTest::newRow("a touch press between a mouse press and its release")
        << "h:10,10 d1:10,10 t1:10,10 u0:10,10"
        << QStringList{moveText("10", "10"), buttonText("down", "left"), buttonText("up", "left")} << 0;
    QTest::newRow("a touch press during a drag, a button let go as a move")
        << "h:10,10 d1:10,10 m3:10,10 t3:10,10 m1:10,10 u0:10,10"
        << QStringList{moveText("10", "10"), buttonText("down", "left"), buttonText("down", "right"),
                       buttonText("up", "right"), buttonText("up", "left")}
        << 0;
    QTest::newRow("view-only switched on during a drag: only the release")
        << "h:10,10 d1:10,10 v m1:50,60 u0:50,60"
        << QStringList{moveText("10", "10"), buttonText("down", "left"), buttonText("up", "left")} << 0;
    QTest::newRow("view-only switched on during a drag: a button let go as a move")
        << "h:10,10 d1:10,10 m3:10,10 v m1:10,10 u0:10,10"
        << QStringList{moveText("10", "10"), buttonText("down", "left"), buttonText("down", "right"),
                       buttonText("up", "right"), buttonText("up", "left")}
        << 0;
    QTest::newRow("view-only: a press after it and its release go nowhere")
        << "h:10,10 d1:10,10 u0:10,10 v d2:10,10 m0:10,10 d1:10,10 u0:10,10"
        << QStringList{moveText("10", "10"), buttonText("down", "left"), buttonText("up", "left")} << 0;
  }
  void mouseRoute() {
    QFETCH(QString, steps);
    QFETCH(QStringList, expected);
    QFETCH(int, pressedAfter);
    play(steps);
    QCOMPARE(logs().mouseOnceAtLeast(ffi->sessionId, int(expected.size())).join(u'\n'), expected.join(u'\n'));
    QCOMPARE(input().pressedButtons, pressedAfter);
  }

  // While the peer's own pointer moved less than a second ago, moves and presses drop; the release
  // of a press that went out still goes. Afterwards slow steps stay dropped until one of 13 pixels.
  void peerControlProtection() {
    const auto peerMoves = [&] {
      ffi->cursorModel().updateCursorPosition(nlohmann::ordered_json{{"x", "5"}, {"y", "5"}},
                                              QString::fromLatin1(kPointerPeer));
    };
    // The peer's reports of the connection's first two seconds protect nothing.
    peerMoves();
    f->clock->advance(2000ms);
    play("h:100,100 d1:100,100");
    QCOMPARE(logs().mouseOnceAtLeast(ffi->sessionId, 2).size(), 2);
    peerMoves();
    QVERIFY(ffi->cursorModel().isPeerControlProtected());
    play("m1:300,300 m3:300,300 m1:300,300 u0:300,300");
    QCOMPARE(input().pressedButtons, 0);
    f->clock->advance(1000ms);
    QVERIFY(!ffi->cursorModel().isPeerControlProtected());
    play("h:310,310 h:322,322 h:335,322 h:336,322");
    const QStringList expected{moveText("100", "100"), buttonText("down", "left"), buttonText("up", "left"),
                               moveText("335", "322"), moveText("336", "322")};
    QCOMPARE(logs().mouseOnceAtLeast(ffi->sessionId, int(expected.size())).join(u'\n'), expected.join(u'\n'));
  }

  // The display (0, 0, 1920, 1080): snapped within 5 pixels, dropped beyond, by the peer's platform.
  void edges_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("x 1923, Windows") << "Windows" << "h:1923,500" << QStringList{moveText("1920", "500")};
    QTest::newRow("x 1926, Windows") << "Windows" << "h:1926,500" << QStringList{};
    QTest::newRow("x 1923, Linux") << "Linux" << "h:1923,500" << QStringList{moveText("1919", "500")};
    QTest::newRow("one pixel left of the image") << "Windows" << "h:-1,500" << QStringList{moveText("0", "500")};
    // The press reached the peer: its release must too, or the button stays held there.
    QTest::newRow("right released at x 1926, Windows")
        << "Windows" << "h:100,100 d2:100,100 m2:1926,500 u0:1926,500"
        << QStringList{moveText("100", "100"), buttonText("down", "right"), buttonText("up", "right")};
    QTest::newRow("left released at x 1926, Windows")
        << "Windows" << "h:100,100 d1:100,100 m1:1926,500 u0:1926,500"
        << QStringList{moveText("100", "100"), buttonText("down", "left"), buttonText("up", "left")};
    QTest::newRow("leaving across the left edge")
        << "Windows" << "h:100,500 x:-30,500" << QStringList{moveText("100", "500"), moveText("0", "500")};
  }
  void edges() {
    QFETCH(QString, platform);
    QFETCH(QString, steps);
    QFETCH(QStringList, expected);
    ffi->ffiModel().peerInfo().platform = platform;
    play(steps);
    QCOMPARE(logs().mouseOnceAtLeast(ffi->sessionId, int(expected.size())).join(u'\n'), expected.join(u'\n'));
    QCOMPARE(input().pressedButtons, 0);
  }

  // Two wheel signals some time apart: steps of more than one only for fast wheels of "Mac OS" peers.
  void wheel_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("refocus"); // the session view loses and regains key focus between the two
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("Mac OS, 30 ms") << "Mac OS" << QPointF(0, 200) << 30 << false
                                   << QStringList{wheelText("0", "-1"), wheelText("0", "-3")};
    QTest::newRow("Mac OS, 30 ms, after a focus change") << "Mac OS" << QPointF(0, 200) << 30 << true
                                                         << QStringList{wheelText("0", "-1"), wheelText("0", "-1")};
    QTest::newRow("Mac OS, 60 ms") << "Mac OS" << QPointF(0, 200) << 60 << false
                                   << QStringList{wheelText("0", "-1"), wheelText("0", "-2")};
    QTest::newRow("Mac OS, 100 ms") << "Mac OS" << QPointF(0, 200) << 100 << false
                                    << QStringList{wheelText("0", "-1"), wheelText("0", "-1")};
    QTest::newRow("Mac OS, 100 px at 60 ms: too slow")
        << "Mac OS" << QPointF(0, 100) << 60 << false << QStringList{wheelText("0", "-1"), wheelText("0", "-1")};
    QTest::newRow("Windows, a notch down") << "Windows" << QPointF(0, 100) << 30 << false
                                           << QStringList{wheelText("0", "-1"), wheelText("0", "-1")};
    QTest::newRow("Windows, a notch up") << "Windows" << QPointF(0, -100) << 30 << false
                                         << QStringList{wheelText("0", "1"), wheelText("0", "1")};
    QTest::newRow("horizontal") << "Windows" << QPointF(-50, 0) << 30 << false
                                << QStringList{wheelText("1", "0"), wheelText("1", "0")};
  }
  void wheel() {
    QFETCH(QString, platform);
    QFETCH(QPointF, delta);
    QFETCH(int, gapMs);
    QFETCH(bool, refocus);
    QFETCH(QStringList, expected);
    ffi->ffiModel().peerInfo().platform = platform;
    PointerEvent e = pointerAt(100, 100);
    e.scrollDelta = delta;
    input().onPointerSignalImage(e);
    if (refocus) {
      input().enterOrLeave(false);
      input().enterOrLeave(true);
    }
    f->clock->advance(std::chrono::milliseconds(gapMs));
    input().onPointerSignalImage(e);
    QCOMPARE(logs().mouseOnceAtLeast(ffi->sessionId, int(expected.size())).join(u'\n'), expected.join(u'\n'));
  }

  // Trackpad updates: "p<x>,<y>" a pan, "s<scale>[@<x>,<y>]" a pinch (with that pan); "S" and "E" the
  // gesture's start and end at the remote point (100, 100).
  void trackpad_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("mouse");
    QTest::addColumn<QStringList>("pointer");
    QTest::newRow("pan (3.4, 0.5), Windows") << "Windows" << "S p3.4,0.5" << QStringList{trackpadText("3", "0")}
                                             << QStringList{};
    QTest::newRow("pan (0.3, 0.05): one step") << "Windows" << "S p0.3,0.05" << QStringList{trackpadText("1", "0")}
                                               << QStringList{};
    QTest::newRow("pan (0.08, 0.02): nothing") << "Windows" << "S p0.08,0.02" << QStringList{} << QStringList{};
    // The pinch's event also pans: the pan is not sent with a scale change.
    QTest::newRow("pinch 1.0 to 1.12, Windows")
        << "Windows" << "S s1.12@5,0" << QStringList{} << QStringList{JS("{'k':'touch','v':{'t':'scale','v':120}}")};
    QTest::newRow("a pan after the pinch, Windows")
        << "Windows" << "S s1.12 s1.12@5,0" << QStringList{trackpadText("5", "0")}
        << QStringList{JS("{'k':'touch','v':{'t':'scale','v':120}}")};
    QTest::newRow("Android: touch pans, no scale")
        << "Android" << "S p3,0 s1.12 E" << QStringList{}
        << QStringList{JS("{'k':'touch','v':{'t':'pan_start','v':{'x':100,'y':100}}}"),
                       JS("{'k':'touch','v':{'t':'pan_update','v':{'x':3,'y':0}}}"),
                       JS("{'k':'touch','v':{'t':'pan_end','v':{'x':100,'y':100}}}")};
  }
  void trackpad() {
    QFETCH(QString, platform);
    QFETCH(QString, steps);
    QFETCH(QStringList, mouse);
    QFETCH(QStringList, pointer);
    ffi->ffiModel().peerInfo().platform = platform;
    double scale = 1.0;
    for (const QString& step : steps.split(u' ')) {
      PointerEvent e = pointerAt(100, 100);
      e.kind = PointerKind::trackpad;
      e.scale = scale;
      if (step == QLatin1String("S")) {
        input().onPointerPanZoomStart(e);
      } else if (step == QLatin1String("E")) {
        input().onPointerPanZoomEnd(e);
      } else if (step.startsWith(u'p')) {
        const QStringList xy = step.mid(1).split(u',');
        e.panDelta = QPointF(xy[0].toDouble(), xy[1].toDouble());
        input().onPointerPanZoomUpdate(e);
      } else {
        const QStringList parts = step.mid(1).split(u'@');
        scale = parts[0].toDouble();
        e.scale = scale;
        if (parts.size() > 1) {
          const QStringList xy = parts[1].split(u',');
          e.panDelta = QPointF(xy[0].toDouble(), xy[1].toDouble());
        }
        input().onPointerPanZoomUpdate(e);
      }
    }
    QCOMPARE(logs().mouseOnceAtLeast(ffi->sessionId, int(mouse.size())).join(u'\n'), mouse.join(u'\n'));
    QCOMPARE(logs().pointerOnceAtLeast(ffi->sessionId, int(pointer.size())).join(u'\n'), pointer.join(u'\n'));
  }

  // To a "Linux" peer pans are scaled by 0.06 and their fractions carried: (5, 0) sends nothing for
  // three updates (0.3, 0.6, 0.9) and "x": "1" on the fourth, which leaves 0.2.
  void linuxTrackpadCarriesFractions() {
    ffi->ffiModel().peerInfo().platform = QStringLiteral("Linux");
    PointerEvent e = pointerAt(100, 100);
    e.kind = PointerKind::trackpad;
    input().onPointerPanZoomStart(e);
    e.panDelta = QPointF(5, 0);
    const QList<double> remainders{0.3, 0.6, 0.9, 0.2};
    for (int i = 0; i < remainders.size(); ++i) {
      input().onPointerPanZoomUpdate(e);
      const QStringList sent = i < 3 ? QStringList{} : QStringList{trackpadText("1", "0")};
      QCOMPARE(logs().mouseOnceAtLeast(ffi->sessionId, int(sent.size())), sent);
      QVERIFY2(std::fabs(input().linuxTrackpadRemainder.x() - remainders[i]) < 1e-9,
               qPrintable(QString::number(input().linuxTrackpadRemainder.x())));
    }
  }

  // Lifting the fingers after a fast last pan: a fling of steps 30 ms apart, decaying by 0.97 each,
  // until a step truncates to nothing.
  void fling_data() {
    QTest::addColumn<QPointF>("lastPan");
    QTest::addColumn<int>("steps");
    QTest::newRow("(10, 0): 75 steps") << QPointF(10, 0) << 75;
    QTest::newRow("(2, 0): none") << QPointF(2, 0) << 0;
  }
  void fling() {
    QFETCH(QPointF, lastPan);
    QFETCH(int, steps);
    PointerEvent e = pointerAt(100, 100);
    e.kind = PointerKind::trackpad;
    input().onPointerPanZoomStart(e);
    e.panDelta = lastPan;
    input().onPointerPanZoomUpdate(e);
    input().onPointerPanZoomEnd(e);
    QCOMPARE(logs().pointerOnceAtLeast(ffi->sessionId, 1), QStringList{JS("{'k':'touch','v':{'t':'scale','v':0}}")});
    QCOMPARE(logs().mouseOnceAtLeast(ffi->sessionId, 1).size(), 1);
    // Each step 30 ms after the one before: none at 29 ms, one at 30.
    for (int step = 1; step <= steps; ++step) {
      f->clock->advance(29ms);
      core.drain();
      QCOMPARE(logs().mouse(ffi->sessionId).size(), step);
      f->clock->advance(1ms);
      QVERIFY(waitUntil([&] { return logs().mouse(ffi->sessionId).size() >= step + 1; }));
      QCOMPARE(logs().mouse(ffi->sessionId).size(), step + 1);
      if (step == 1) QCOMPARE(logs().mouse(ffi->sessionId).value(1), trackpadText("9", "0"));
      if (step == 2) QCOMPARE(logs().mouse(ffi->sessionId).value(2), trackpadText("9", "0")); // 9.409
    }
    for (int i = 0; i < 10; ++i) f->clock->advance(30ms);
    const QStringList got = logs().mouseOnceAtLeast(ffi->sessionId, 1 + steps);
    QCOMPARE(got.size(), 1 + steps);
    if (steps > 0) QCOMPARE(got.last(), trackpadText("1", "0"));
    QVERIFY(!input().flingRunning);
  }

  // A new gesture's end while a fling runs stops that fling at once, without blocking the window
  // (the UI thread would only wait for a flag that cannot change while it waits).
  void flingStopsWithoutWaiting() {
    PointerEvent e = pointerAt(100, 100);
    e.kind = PointerKind::trackpad;
    input().onPointerPanZoomStart(e);
    e.panDelta = QPointF(10, 0);
    input().onPointerPanZoomUpdate(e);
    input().onPointerPanZoomEnd(e);
    f->clock->advance(30ms);
    QVERIFY(input().flingRunning);
    QCOMPARE(logs().mouseOnceAtLeast(ffi->sessionId, 2).size(), 2);
    QElapsedTimer clock;
    clock.start();
    input().waitLastFlingDone();
    QVERIFY2(clock.elapsed() < 50, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!input().flingRunning);
    QVERIFY(!input().flingTimer().isActive());
    f->clock->advance(300ms);
    core.drain();
    QCOMPARE(logs().mouse(ffi->sessionId).size(), 2);
  }

  // A press while the geometry fetched for the last drag is still on its way: that geometry does not
  // land in the new drag's list, whose own fetch does.
  void aStaleGeometryFetchIsDropped() {
    std::vector<std::unique_ptr<SessionTimer>> timers;
    const QString text = placeAnotherWindowToTheRight();
    input().pointerWindow.otherRemoteWindowCoords = [&] {
      timers.push_back(f->clock->makeTimer());
      return coordsAfter(timers.back().get(), QStringList{text});
    };
    play("h:10,10 d1:10,10 m1:20,20"); // the first drag's fetch starts
    play("u0:20,20 d1:30,30"); // a new press clears the list
    f->clock->advance(50ms);
    core.drain();
    QCOMPARE(timers.size(), size_t(1));
    QCOMPARE(input().otherWindowCoords.size(), size_t(0));
    QVERIFY(!input().currentWindowFrame);
    play("m1:40,40"); // the new drag's own fetch
    f->clock->advance(50ms);
    QVERIFY(waitUntil([&] { return input().currentWindowFrame.has_value(); }));
    QCOMPARE(input().otherWindowCoords.size(), size_t(1));
    QCOMPARE(input().otherWindowCoords.front().relativeOffset, QPointF(1920, 0));
    input().pointerWindow.otherRemoteWindowCoords = nullptr;
  }

  // A drag that crosses into another window of the same peer (right of this one) goes on there with
  // that window's canvas; up to this window's edge it stays here, whatever the device pixel ratio:
  // the frames are in Qt's units, as the positions are.
  void dragIntoAnotherWindow_data() {
    QTest::addColumn<double>("ratio");
    QTest::newRow("ratio 1") << 1.0;
    QTest::newRow("ratio 2") << 2.0;
  }
  void dragIntoAnotherWindow() {
    QFETCH(double, ratio);
    ffi->canvasModel().devicePixelRatio = ratio;
    const QString text = placeAnotherWindowToTheRight();
    input().pointerWindow.otherRemoteWindowCoords = [text]() -> QCoro::Task<QStringList> { co_return QStringList{text}; };
    play("h:100,100 d1:100,100 m1:110,100");
    QVERIFY(waitUntil([&] { return input().currentWindowFrame.has_value(); }));
    play("m1:1000,500 m1:1950,500");
    const QStringList expected{moveText("100", "100"), buttonText("down", "left"), moveText("110", "100", "left"),
                               moveText("1000", "500", "left"), moveText("1950", "500", "left")};
    QCOMPARE(logs().mouseOnceAtLeast(ffi->sessionId, int(expected.size())).join(u'\n'), expected.join(u'\n'));
    input().pointerWindow.otherRemoteWindowCoords = nullptr;
  }

  // The three style names, exactly; anything else is an argument error that names the text.
  void scrollStyleFromText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("style"); // -1: the error
    QTest::newRow("scrollbar") << "scrollbar" << int(ScrollStyle::scrollbar);
    QTest::newRow("scrollauto") << "scrollauto" << int(ScrollStyle::scrollauto);
    QTest::newRow("scrolledge") << "scrolledge" << int(ScrollStyle::scrolledge);
    QTest::newRow("letter case counts") << "ScrollAuto" << -1;
    QTest::newRow("empty") << "" << -1;
  }
  void scrollStyleFromText() {
    QFETCH(QString, text);
    QFETCH(int, style);
    if (style >= 0) {
      QCOMPARE(int(scrollStyleFromString(text)), style);
      QCOMPARE(scrollStyleName(scrollStyleFromString(text)), text);
      return;
    }
    try {
      scrollStyleFromString(text);
      QFAIL("no error");
    } catch (const std::invalid_argument& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Unknown ScrollStyle string value: '%1'").arg(text));
    }
  }

  // The touch surfaces' direct moves: truncated toward zero; a coordinate with no whole number
  // (not finite, or beyond the core's 32 bits) sends nothing rather than a wrapped number.
  void moveMouse_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("(10.9, -3.7)") << 10.9 << -3.7 << QStringList{JS("{'x':'10','y':'-3'}")};
    QTest::newRow("huge x") << 1e300 << 5.0 << QStringList{};
    QTest::newRow("beyond 32 bits") << 3e9 << 5.0 << QStringList{};
    QTest::newRow("not a number") << 5.0 << std::numeric_limits<double>::quiet_NaN() << QStringList{};
    QTest::newRow("infinite") << -std::numeric_limits<double>::infinity() << 5.0 << QStringList{};
  }
  void moveMouse() {
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(QStringList, expected);
    await(input().moveMouse(x, y));
    await(input().scroll(-2));
    expected << JS((std::string("{'id':'") + kPointerPeer + "','type':'wheel','y':'-2'}").c_str());
    QCOMPARE(logs().mouseOnceAtLeast(ffi->sessionId, int(expected.size())).join(u'\n'), expected.join(u'\n'));
  }
};

BRISEN_TEST_MAIN(TestInputPointer)
#include "test_input_pointer.moc"
