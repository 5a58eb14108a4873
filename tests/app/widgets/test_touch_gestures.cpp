// Touch gestures over the remote image: the recognizers and their arena on a clock driven by hand
// (scripts of pointer events, the callbacks they cause), and the touch region over real sessions with
// a demo peer (one 1920 x 1080 display in a 960 x 700 view, "adaptive", scale 0.5): Qt touch events to
// what reaches the stand-in core.
#include "widgets/gestures.h"
#include "widgets/remote_input_touch.h"
#include "desktop/widgets/raw_pointer_mouse_region.h"
#include "models/canvas_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/peer_info.h"

#include "test_main.h"
#include "tests/app/models/pointer_fixture.h"
#include "tests/app/models/session_fixture.h"

#include <QApplication>

#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace touch_gestures_test {

// The region's local positions are the window's less this, so that a mix-up shows.
const QPointF kScriptLocalOffset(10, 20);

QString pointText(QPointF p) { return QStringLiteral("%1,%2").arg(p.x()).arg(p.y()); }

// A detector with the recognizers of `set` ("all": the touch region's six, in its order), each
// callback writing a line: "<name>[ <local x,y> | <delta> | <scale>]".
struct GestureRig {
  explicit GestureRig(const QString& set) {
    const bool all = set == QLatin1String("all");
    if (all) {
      auto& tap = detector.add<TapGestureRecognizer>();
      tap.onTapDown = [this](const GesturePositionDetails& d) { log << "tapDown " + pointText(d.localPosition); };
      tap.onTapUp = [this](const GesturePositionDetails& d) { log << "tapUp " + pointText(d.localPosition); };
      tap.onTap = [this] { log << QStringLiteral("tap"); };
      auto& doubleTap = detector.add<DoubleTapGestureRecognizer>();
      doubleTap.onDoubleTapDown = [this](const GesturePositionDetails& d) {
        log << "doubleTapDown " + pointText(d.localPosition);
      };
      doubleTap.onDoubleTap = [this] { log << QStringLiteral("doubleTap"); };
      auto& longPress = detector.add<LongPressGestureRecognizer>();
      longPress.onLongPressDown = [this](const GesturePositionDetails& d) {
        log << "longPressDown " + pointText(d.localPosition);
      };
      longPress.onLongPress = [this] { log << QStringLiteral("longPress"); };
      longPress.onLongPressUp = [this] { log << QStringLiteral("longPressUp"); };
      longPress.onLongPressMoveUpdate = [this](const DragUpdateDetails& d) {
        log << "longPressMove " + pointText(d.localPosition);
      };
    }
    if (all || set == QLatin1String("holdTapMove")) {
      auto& hold = detector.add<HoldTapMoveGestureRecognizer>();
      hold.onHoldDragStart = [this](const DragStartDetails&) { log << QStringLiteral("holdDragStart"); };
      hold.onHoldDragUpdate = [this](const DragUpdateDetails& d) { log << "holdDragUpdate " + pointText(d.delta); };
      hold.onHoldDragEnd = [this](const DragEndDetails&) { log << QStringLiteral("holdDragEnd"); };
    }
    if (all || set == QLatin1String("doubleFinerTap")) {
      auto& two = detector.add<DoubleFinerTapGestureRecognizer>();
      two.onDoubleFinerTapDown = [this](const GesturePositionDetails& d) {
        log << "twoFingerTapDown " + pointText(d.localPosition);
      };
      two.onDoubleFinerTap = [this](const GesturePositionDetails&) { log << QStringLiteral("twoFingerTap"); };
    }
    if (all || set == QLatin1String("custom")) {
      auto& custom = detector.add<CustomTouchGestureRecognizer>();
      custom.onOneFingerPanStart = [this](const DragStartDetails& d) {
        log << "panStart " + pointText(d.localPosition);
      };
      custom.onOneFingerPanUpdate = [this](const DragUpdateDetails& d) { log << "panUpdate " + pointText(d.delta); };
      custom.onOneFingerPanEnd = [this](const DragEndDetails&) { log << QStringLiteral("panEnd"); };
      custom.onOneFingerPanCancel = [this] { log << QStringLiteral("panCancel"); };
      custom.onTwoFingerScaleStart = [this](const ScaleStartDetails&) { log << QStringLiteral("scaleStart"); };
      custom.onTwoFingerScaleUpdate = [this](const ScaleUpdateDetails& d) {
        log << QStringLiteral("scaleUpdate %1").arg(d.scale, 0, 'f', 2);
      };
      custom.onTwoFingerScaleEnd = [this](const ScaleEndDetails&) { log << QStringLiteral("scaleEnd"); };
      custom.onThreeFingerVerticalDragUpdate = [this](const DragUpdateDetails& d) {
        log << QStringLiteral("threeUpdate %1").arg(d.delta.y());
      };
    }
  }

  // "d1@x,y" down, "m1@x,y" move, "M1@x,y" move with more of its frame to come, "u1" up, "c1" cancel,
  // "+ms" time passes.
  void run(const QString& script) {
    for (const QString& step : script.split(u' ', Qt::SkipEmptyParts)) {
      if (step.startsWith(u'+')) {
        clock.advance(std::chrono::milliseconds(step.mid(1).toInt()));
        continue;
      }
      const QChar op = step.at(0);
      const int at = step.indexOf(u'@');
      const int pointer = step.mid(1, at < 0 ? -1 : at - 1).toInt();
      GesturePointerEvent e;
      e.pointer = pointer;
      if (at >= 0) {
        const QStringList xy = step.mid(at + 1).split(u',');
        e.position = QPointF(xy.at(0).toDouble(), xy.at(1).toDouble());
      } else {
        e.position = positions[pointer];
      }
      e.localPosition = e.position - kScriptLocalOffset;
      e.delta = e.position - positions[pointer];
      switch (op.toLatin1()) {
      case 'd':
        e.phase = PointerPhase::down;
        e.delta = QPointF();
        break;
      case 'm': e.phase = PointerPhase::move; break;
      case 'M':
        e.phase = PointerPhase::move;
        e.moreInFrame = true;
        break;
      case 'u':
        e.phase = PointerPhase::up;
        e.buttons = 0;
        break;
      default:
        e.phase = PointerPhase::cancel;
        e.buttons = 0;
        break;
      }
      positions[pointer] = e.position;
      detector.handleEvent(e);
    }
  }
  QStringList watched(const QStringList& names) const {
    QStringList out;
    for (const QString& line : log)
      if (names.contains(line.section(u' ', 0, 0))) out << line;
    return out;
  }

  ManualClock clock;
  RawGestureDetector detector{clock};
  QStringList log;
  std::map<int, QPointF> positions;
};

const char* const kTouchPeer = "900100310";
const char* const kTouchCameraPeer = "900100311";

// A window of 960 x 700 holding the touch region around the pointer region.
struct TouchWindow {
  TouchWindow(FFI& ffi, bool camera, std::shared_ptr<SessionClock> clock) : sink(ffi) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pointer = new RawPointerMouseRegion(sink, new QWidget);
    region = new RawTouchGestureDetectorRegion(pointer, ffi, camera, std::move(clock));
    layout->addWidget(region);
    window.resize(960, 700);
    window.show();
  }
  InputModelPointerSink sink;
  QWidget window;
  RawTouchGestureDetectorRegion* region = nullptr;
};

} // namespace touch_gestures_test

using namespace touch_gestures_test;

class TestTouchGestures : public QObject {
  Q_OBJECT

  StandInCore core;
  QPointingDevice* touchScreen = nullptr;
  std::unique_ptr<SessionFixture> f;

  // A session to the demo peer (its camera for a camera session), its canvas "adaptive" in a view of 960
  // x 700: scale 0.5, the image 80 pixels below the view's top.
  std::unique_ptr<FFI> connectTouchSession(bool camera) {
    auto ffi = f->makeSession();
    SessionStartOptions o;
    o.id = QString::fromLatin1(camera ? kTouchCameraPeer : kTouchPeer);
    o.isViewCamera = camera;
    ffi->start(o);
    if (!waitUntil([&] { return ffi->imageModel().image() && ffi->ffiModel().peerInfo().loaded(); }, 10000))
      return nullptr;
    CanvasModel& canvas = ffi->canvasModel();
    await(f->bridge().sessionSetViewStyle(ffi->sessionId, QStringLiteral("adaptive")));
    canvas.windowSize = [] { return QSizeF(960, 700 + kPointerTabBar); };
    canvas.windowDevicePixelRatio = [] { return 1.0; };
    await(canvas.updateViewStyle(false));
    if (canvas.scale != 0.5 || canvas.x != 0 || canvas.y != 80) return nullptr;
    return ffi;
  }
  // The region's point over the image's point (x, y) of the painted (half-size) image.
  static QPoint overImage(FFI& ffi, double x, double y) {
    return QPoint(int(ffi.canvasModel().x + x), int(ffi.canvasModel().y + y));
  }
  // Mouse messages with a button or a wheel, as "<type> <buttons>" / "wheel <y>".
  static QStringList buttonMessages(const QStringList& mouse) {
    QStringList out;
    for (const QString& text : mouse) {
      const auto m = nlohmann::json::parse(text.toStdString());
      const std::string type = m.value("type", std::string());
      if (type == "wheel")
        out << QStringLiteral("wheel %1").arg(QString::fromStdString(m.value("y", std::string())));
      else if (!type.empty())
        out << QString::fromStdString(type + " " + m.value("buttons", std::string()));
    }
    return out;
  }

private slots:
  void initTestCase() { touchScreen = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen); }
  // Qt keeps registered devices for the process; the device unregisters itself when deleted.
  void cleanupTestCase() { delete std::exchange(touchScreen, nullptr); }
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    const std::string display = "{\"x\": 0, \"y\": 0, \"width\": 1920, \"height\": 1080}";
    QVERIFY(f->startWith(
        {std::string("{\"id\": \"") + kTouchPeer + "\", \"frame_interval_ms\": 5000, \"displays\": [" + display + "]}",
         std::string("{\"id\": \"") + kTouchCameraPeer + "\", \"frame_interval_ms\": 5000, \"displays\": [" + display +
             "], \"cameras\": [" + display + "]}"}));
  }
  void cleanup() {
    f.reset();
    core.reset();
  }

  // ---- the recognizers, on a clock driven by hand

  void recognizers_data() {
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("watch");
    QTest::addColumn<QStringList>("expected");
    const QStringList twoFinger{"twoFingerTapDown", "twoFingerTap"};
    const QStringList hold{"holdDragStart", "holdDragUpdate", "holdDragEnd"};
    const QStringList custom{"panStart", "panUpdate", "panEnd", "panCancel", "scaleStart", "scaleUpdate", "scaleEnd"};

    QTest::newRow("two fingers tap together: one tap-down (the second finger's), one tap")
        << "doubleFinerTap"
        << "d1@100,100 d2@150,100 +50 u1 u2 +300" << twoFinger
        << QStringList{"twoFingerTapDown 140,80", "twoFingerTap"};
    QTest::newRow("the same among all the region's recognizers")
        << "all"
        << "d1@100,100 d2@150,100 +50 u1 u2 +300" << twoFinger
        << QStringList{"twoFingerTapDown 140,80", "twoFingerTap"};
    QTest::newRow("three fingers: no two-finger tap")
        << "doubleFinerTap"
        << "d1@100,100 d2@150,100 d3@200,100 +50 u1 u2 u3 +300" << twoFinger
        << QStringList{"twoFingerTapDown 140,80", "twoFingerTapDown 190,80"};
    QTest::newRow("one of two fingers slides 20 pixels: no two-finger tap")
        << "doubleFinerTap"
        << "d1@100,100 d2@150,100 +20 m2@170,100 +30 u1 u2 +300" << twoFinger << QStringList{"twoFingerTapDown 140,80"};
    QTest::newRow("fingers lifted after the 300 ms: no two-finger tap")
        << "doubleFinerTap"
        << "d1@100,100 d2@150,100 +310 u1 u2 +300" << twoFinger << QStringList{"twoFingerTapDown 140,80"};

    QTest::newRow("second press 120 pixels from the tap: ignored")
        << "holdTapMove"
        << "d1@100,100 +50 u1 +50 d2@220,100 +300 m2@260,100 u2 +400" << hold << QStringList{};
    QTest::newRow("second press under 40 ms after the first: a new first tap")
        << "holdTapMove"
        << "d1@100,100 +10 u1 +20 d2@100,100 +50 u2 +50 d3@100,100 +300" << hold << QStringList{"holdDragStart"};
    QTest::newRow("second press held 290 ms: nothing yet")
        << "holdTapMove"
        << "d1@100,100 +50 u1 +50 d2@100,100 +290" << hold << QStringList{};
    QTest::newRow("second press held 300 ms: the drag starts")
        << "holdTapMove"
        << "d1@100,100 +50 u1 +50 d2@100,100 +300" << hold << QStringList{"holdDragStart"};
    QTest::newRow("second press moved 18 pixels: nothing")
        << "holdTapMove"
        << "d1@100,100 +50 u1 +50 d2@100,100 +100 m2@118,100" << hold << QStringList{};
    QTest::newRow("second press moved 19 pixels: start at once, then the update")
        << "holdTapMove"
        << "d1@100,100 +50 u1 +50 d2@100,100 +100 m2@119,100" << hold
        << QStringList{"holdDragStart", "holdDragUpdate 19,0"};
    QTest::newRow("second press let go before its hold time: no start afterwards")
        << "holdTapMove"
        << "d1@100,100 +50 u1 +50 d2@100,100 +100 u2 +400" << hold << QStringList{"holdDragEnd"};
    QTest::newRow("first tap not followed within 300 ms: forgotten")
        << "holdTapMove"
        << "d1@100,100 +50 u1 +300 d2@100,100 +400" << hold << QStringList{};
    QTest::newRow("hold-tap-move among all the region's recognizers")
        << "all"
        << "d1@100,100 +50 u1 +50 d2@100,100 +300" << (hold + custom) << QStringList{"holdDragStart"};

    QTest::newRow("one finger drags: the pan starts at once")
        << "all"
        << "d1@100,100 +10 m1@140,100 +10 m1@150,100 u1" << custom
        << QStringList{"panStart 130,80", "panUpdate 40,0", "panUpdate 10,0", "panEnd"};
    QTest::newRow("one finger lifted from a pinch: the scale goes on until 200 "
                  "ms of quiet")
        << "all"
        << "d1@100,100 d2@200,100 +10 M1@60,100 m2@240,100 +10 u2 +50 "
           "m1@65,100 +50 m1@70,100 +250 m1@80,100"
        << custom << QStringList{"scaleStart",       "scaleUpdate 1.80", "scaleEnd",      "scaleUpdate 1.00",
                                 "scaleUpdate 1.00", "panStart 60,80",   "panUpdate 10,0"};
    QTest::newRow("three fingers: vertical updates of the focal point at once")
        << "all"
        << "d1@100,100 d2@150,100 d3@200,100 +10 M1@70,100 M2@150,100 "
           "m3@230,100 +10 M1@70,101 M2@150,101 m3@230,101"
        << QStringList{"threeUpdate", "scaleStart", "panStart"} << QStringList{"threeUpdate 0", "threeUpdate 1"};

    QTest::newRow("a tap: down, up and tap once the arena is won")
        << "all"
        << "d1@100,100 +30 u1 +400" << QStringList{"tapDown", "tapUp", "tap", "doubleTap", "longPress"}
        << QStringList{"tapDown 90,80", "tapUp 90,80", "tap"};
    QTest::newRow("a double tap: the second press reports its down, its "
                  "release the double tap")
        << "all"
        << "d1@100,100 +30 u1 +60 d2@105,100 +30 u2 +400"
        << QStringList{"doubleTapDown", "doubleTap", "tapUp", "longPress"}
        << QStringList{"doubleTapDown 95,80", "doubleTap"};
    QTest::newRow("a long press: down at once, the tap's down at 100 ms, the "
                  "long press at 500")
        << "all"
        << "d1@100,100 +500 m1@120,100 u1"
        << QStringList{"longPressDown", "tapDown", "tapUp", "longPress", "longPressMove", "longPressUp"}
        << QStringList{"longPressDown 90,80", "tapDown 90,80", "longPress", "longPressMove 110,80", "longPressUp"};
  }
  void recognizers() {
    QFETCH(QString, set);
    QFETCH(QString, script);
    QFETCH(QStringList, watch);
    QFETCH(QStringList, expected);
    GestureRig rig(set);
    rig.run(script);
    QCOMPARE(rig.watched(watch), expected);
  }

  // An arena: the last member left wins, a held arena waits for its release before the sweep.
  void arena() {
    struct Member : GestureArenaMember {
      QString name;
      QStringList* log;
      void acceptGesture(int p) override { *log << QStringLiteral("%1 won %2").arg(name).arg(p); }
      void rejectGesture(int p) override { *log << QStringLiteral("%1 lost %2").arg(name).arg(p); }
    };
    QStringList log;
    Member a, b, c;
    a.name = "a", b.name = "b", c.name = "c";
    a.log = b.log = c.log = &log;
    GestureArena arena;
    const auto ea = arena.add(1, &a);
    arena.add(1, &b);
    arena.close(1);
    ea.resolve(GestureDisposition::rejected);
    QCOMPARE(log, (QStringList{"a lost 1", "b won 1"}));
    QVERIFY(!GestureArena::TestAccess::isOpen(arena, 1));

    log.clear();
    arena.add(2, &a);
    arena.add(2, &b);
    const auto ec = arena.add(2, &c);
    arena.close(2);
    arena.hold(2);
    arena.sweep(2);
    QVERIFY(log.isEmpty());
    arena.release(2);
    QCOMPARE(log, (QStringList{"a won 2", "b lost 2", "c lost 2"}));
    ec.resolve(GestureDisposition::accepted); // decided already: nothing
    QCOMPARE(log.size(), 3);
  }

  // ---- the region over real sessions

  // A touch (or pen) tap at the image's point (480, 250) is a click at (960, 500) on the peer, once the
  // arena settles (300 ms: no second tap came). A camera region over a camera session sends nothing.
  void tapEndToEnd_data() {
    QTest::addColumn<bool>("camera");
    QTest::addColumn<bool>("pen");
    QTest::newRow("remote") << false << false;
    QTest::newRow("remote, a pen") << false << true;
    QTest::newRow("camera") << true << false;
  }
  void tapEndToEnd() {
    QFETCH(bool, camera);
    QFETCH(bool, pen);
    auto ffi = connectTouchSession(camera);
    QVERIFY(ffi);
    TouchWindow w(*ffi, camera, f->clock);
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    PointerLogs logs{*f};
    logs.skipStartMessages(ffi->sessionId);
    const QPoint at = overImage(*ffi, 480, 250);
    if (pen) {
      QPointingDevice stylus(QStringLiteral("test pen"), 4713, QInputDevice::DeviceType::Stylus,
                             QPointingDevice::PointerType::Pen, QInputDevice::Capability::Position, 1, 2);
      auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
        QTabletEvent e(type, &stylus, QPointF(at), w.region->mapToGlobal(QPointF(at)), held ? 0.5 : 0.0, 0, 0, 0, 0, 0,
                       Qt::NoModifier, Qt::LeftButton, held);
        QApplication::sendEvent(w.region, &e);
        return e.isAccepted();
      };
      QVERIFY(send(QEvent::TabletPress, Qt::LeftButton));
      QVERIFY(send(QEvent::TabletRelease, Qt::NoButton));
      // A pen above the glass is left to the pointer region.
      QVERIFY(!send(QEvent::TabletMove, Qt::NoButton));
    } else {
      QTest::touchEvent(&w.window, touchScreen).press(0, at, w.region);
      QTest::touchEvent(&w.window, touchScreen).release(0, at, w.region);
    }
    f->clock->advance(std::chrono::milliseconds(400));
    if (camera) {
      settleFor(150); // a camera region sends nothing
      core.waitIdle();
      QCOMPARE(logs.mouse(ffi->sessionId), QStringList{});
      QCOMPARE(logs.pointer(ffi->sessionId), QStringList{});
    } else {
      const QStringList expected{JS("{'x':'960','y':'500'}"), JS("{'type':'down','buttons':'left'}"),
                                 JS("{'type':'up','buttons':'left'}")};
      QCOMPARE(logs.mouseOnceAtLeast(ffi->sessionId, 3).join(u'\n'), expected.join(u'\n'));
    }
    await(ffi->close());
  }

  // Pinches go to the peer as touch scale steps of the change since the last update (x 1000, cut toward
  // zero) and a 0 with a left release at the end; a new pinch counts from 1 again. A camera region sends
  // none of it.
  void pinchEndToEnd_data() {
    QTest::addColumn<bool>("camera");
    QTest::newRow("remote") << false;
    QTest::newRow("camera") << true;
  }
  void pinchEndToEnd() {
    QFETCH(bool, camera);
    auto ffi = connectTouchSession(camera);
    QVERIFY(ffi);
    TouchWindow w(*ffi, camera, f->clock);
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    PointerLogs logs{*f};
    logs.skipStartMessages(ffi->sessionId);
    const int y = overImage(*ffi, 0, 250).y();
    auto pinch = [&](int fromHalfSpan, std::initializer_list<int> halfSpans) {
      QTest::touchEvent(&w.window, touchScreen)
          .press(0, QPoint(480 - fromHalfSpan, y), w.region)
          .press(1, QPoint(480 + fromHalfSpan, y), w.region);
      for (int half : halfSpans)
        QTest::touchEvent(&w.window, touchScreen)
            .move(0, QPoint(480 - half, y), w.region)
            .move(1, QPoint(480 + half, y), w.region);
      QTest::touchEvent(&w.window, touchScreen)
          .release(0, QPoint(480 - *(halfSpans.end() - 1), y), w.region)
          .release(1, QPoint(480 + *(halfSpans.end() - 1), y), w.region);
    };
    pinch(100, {150, 125}); // scale 1.5, then 1.25
    // The recognizer splits fingers anew once 200 ms have passed since the last pinch ended.
    f->clock->advance(std::chrono::milliseconds(250));
    pinch(100, {110}); // a new pinch: 1.1
    if (camera) {
      settleFor(150); // a camera region sends nothing
      core.waitIdle();
      QCOMPARE(logs.pointer(ffi->sessionId), QStringList{});
      QCOMPARE(logs.mouse(ffi->sessionId), QStringList{});
    } else {
      const QStringList expected{
          JS("{'k':'touch','v':{'t':'scale','v':500}}"), JS("{'k':'touch','v':{'t':'scale','v':-250}}"),
          JS("{'k':'touch','v':{'t':'scale','v':0}}"), JS("{'k':'touch','v':{'t':'scale','v':100}}"),
          JS("{'k':'touch','v':{'t':'scale','v':0}}")};
      QCOMPARE(logs.pointerOnceAtLeast(ffi->sessionId, 5).join(u'\n'), expected.join(u'\n'));
      QCOMPARE(buttonMessages(logs.mouseOnceAtLeast(ffi->sessionId, 2)), (QStringList{"up left", "up left"}));
    }
    await(ffi->close());
  }

  // Three fingers dragged down in steps of one pixel: a wheel step of +1 each time a quarter of the
  // travel passes 1 (after the 5th and the 10th pixel), none for 4 pixels.
  void threeFingerScroll_data() {
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("10 pixels") << 10 << QStringList{"wheel 1", "wheel 1"};
    QTest::newRow("4 pixels") << 4 << QStringList{};
    QTest::newRow("10 pixels up") << -10 << QStringList{"wheel -1", "wheel -1"};
  }
  void threeFingerScroll() {
    QFETCH(int, pixels);
    QFETCH(QStringList, expected);
    auto ffi = connectTouchSession(false);
    QVERIFY(ffi);
    TouchWindow w(*ffi, false, f->clock);
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    PointerLogs logs{*f};
    logs.skipStartMessages(ffi->sessionId);
    int y = 300;
    QTest::touchEvent(&w.window, touchScreen)
        .press(0, QPoint(400, y), w.region)
        .press(1, QPoint(450, y), w.region)
        .press(2, QPoint(500, y), w.region);
    // Spread apart sideways: the gesture is the fingers' from here, with no vertical travel yet.
    QTest::touchEvent(&w.window, touchScreen)
        .move(0, QPoint(370, y), w.region)
        .move(1, QPoint(450, y), w.region)
        .move(2, QPoint(530, y), w.region);
    QCOMPARE(RawTouchGestureDetectorRegion::TestAccess::customGestureState(*w.region), GestureState::threeFingerVerticalDrag);
    const int step = pixels > 0 ? 1 : -1;
    for (int i = 0; i < std::abs(pixels); ++i) {
      y += step;
      QTest::touchEvent(&w.window, touchScreen)
          .move(0, QPoint(370, y), w.region)
          .move(1, QPoint(450, y), w.region)
          .move(2, QPoint(530, y), w.region);
    }
    QTest::touchEvent(&w.window, touchScreen)
        .release(0, QPoint(370, y), w.region)
        .release(1, QPoint(450, y), w.region)
        .release(2, QPoint(530, y), w.region);
    QVERIFY(waitUntil([&] { return RawTouchGestureDetectorRegion::TestAccess::pendingActions(*w.region) == 0; }));
    QTRY_COMPARE(buttonMessages(logs.mouse(ffi->sessionId)).filter(QStringLiteral("wheel")), expected);
    settleFor(30); // a message too many would show
    core.waitIdle();
    QCOMPARE(buttonMessages(logs.mouse(ffi->sessionId)).filter(QStringLiteral("wheel")), expected);
    await(ffi->close());
  }

  // A short drag whose events come faster than the core answers: the press of the drag (waiting for its
  // pointer moves first) must still reach the peer before the release, and the left button ends up
  // released.
  void quickDragKeepsItsOrder() {
    auto ffi = connectTouchSession(false);
    QVERIFY(ffi);
    TouchWindow w(*ffi, false, f->clock);
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    PointerLogs logs{*f};
    logs.skipStartMessages(ffi->sessionId);
    const QPoint from = overImage(*ffi, 300, 200);
    const QPoint to = from + QPoint(60, 0);
    // No event processing between the steps: nothing of the core's answers arrives on the way.
    QTest::touchEvent(&w.window, touchScreen).press(0, from, w.region).commit(false);
    QTest::touchEvent(&w.window, touchScreen).move(0, to, w.region).commit(false);
    QTest::touchEvent(&w.window, touchScreen).release(0, to, w.region).commit(false);
    QVERIFY(waitUntil([&] { return RawTouchGestureDetectorRegion::TestAccess::pendingActions(*w.region) == 0; }));
    QTRY_COMPARE(buttonMessages(logs.mouse(ffi->sessionId)), (QStringList{"down left", "up left"}));
    settleFor(30); // a message too many would show
    core.waitIdle();
    QCOMPARE(buttonMessages(logs.mouse(ffi->sessionId)), (QStringList{"down left", "up left"}));
    await(ffi->close());
  }
};

BRISEN_TEST_MAIN(TestTouchGestures)
#include "test_touch_gestures.moc"
