// The session view's pointer region: Qt's mouse, wheel and gesture events as the input model's
// pointer events (in a real offscreen window, below a 28-pixel tab bar), and the whole road from a
// Qt click to the stand-in core's input log over a real session with the demo Windows peer.
#include "desktop/widgets/raw_key_focus_scope.h"
#include "desktop/widgets/raw_pointer_mouse_region.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "models/window_keys.h"

#include "tests/app/models/pointer_fixture.h"
#include "tests/app/models/session_fixture.h"
#include "test_main.h"

#include <QApplication>

#include <uiengine/keyboard_state.h>

#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

namespace {

constexpr int kRegionTabBar = 28;

// What the region handed on: "<what> <bits> <kind> <window x>,<window y> <local x>,<local y>", and
// for wheels and gestures their deltas and scale.
class RecordingPointerSink : public RawPointerSink {
public:
  QStringList log;
  void onPointDown(const PointerEvent& e) override { log << line("down", e); }
  void onPointUp(const PointerEvent& e) override { log << line("up", e); }
  void onPointMove(const PointerEvent& e) override { log << line("move", e); }
  void onPointHover(const PointerEvent& e) override { log << line("hover", e); }
  void onPointerSignal(const PointerEvent& e) override {
    log << QStringLiteral("signal %1,%2").arg(e.scrollDelta.x()).arg(e.scrollDelta.y());
  }
  void onPanZoomStart(const PointerEvent& e) override { log << QStringLiteral("start %1").arg(pointerKindName(e.kind)); }
  void onPanZoomUpdate(const PointerEvent& e) override {
    log << QStringLiteral("update %1,%2 %3").arg(e.panDelta.x()).arg(e.panDelta.y()).arg(e.scale);
  }
  void onPanZoomEnd(const PointerEvent&) override { log << QStringLiteral("end"); }

private:
  static QString line(const char* what, const PointerEvent& e) {
    return QStringLiteral("%1 %2 %3 %4,%5 %6,%7")
        .arg(QLatin1String(what))
        .arg(e.buttons)
        .arg(pointerKindName(e.kind))
        .arg(e.position.x())
        .arg(e.position.y())
        .arg(e.localPosition.x())
        .arg(e.localPosition.y());
  }
};

// A window with a tab bar of 28 pixels and the region below it.
struct RegionWindow {
  explicit RegionWindow(RawPointerSink& sink, QSize size = QSize(400, 300)) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* tabBar = new QWidget;
    tabBar->setFixedHeight(kRegionTabBar);
    layout->addWidget(tabBar);
    region = new RawPointerMouseRegion(sink, new QWidget);
    layout->addWidget(region, 1);
    window.resize(size);
    window.show();
  }
  bool exposed() { return QTest::qWaitForWindowExposed(&window); }
  QWindow* handle() { return window.windowHandle(); }
  QWidget window;
  RawPointerMouseRegion* region = nullptr;
};

Qt::MouseButton buttonOf(QChar c) {
  switch (c.toLatin1()) {
  case 'L': return Qt::LeftButton;
  case 'R': return Qt::RightButton;
  case 'M': return Qt::MiddleButton;
  case 'B': return Qt::BackButton;
  default: return Qt::ForwardButton;
  }
}

constexpr quint32 kRegionScanControlLeft = 37;

class RecordingCameraSink : public CameraPointerSink {
public:
  QStringList log;
  void onHover(QPointF local) override { log << QStringLiteral("hover %1,%2").arg(local.x()).arg(local.y()); }
};

void sendRegionMouse(QWidget* to, QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent event(type, local, to->mapTo(to->window(), local), to->mapToGlobal(local), button, held, Qt::NoModifier);
  QApplication::sendEvent(to, &event);
}

} // namespace

class TestRawPointerRegion : public QObject {
  Q_OBJECT

  StandInCore core;

  // A session with the demo Windows peer on the window's own clock (as in the program), its first
  // frame shown and its canvas at (0, 0) in 1280x720; null when it does not come up.
  static std::unique_ptr<FFI> startDemoWindowsSession(SessionFixture& f) {
    auto ffi = f.makeSession(std::nullopt, false);
    SessionStartOptions o;
    o.id = QStringLiteral("100200300");
    ffi->start(o);
    if (!waitUntil([&] { return ffi->imageModel().image() && ffi->ffiModel().peerInfo().loaded(); }, 10000))
      return nullptr;
    placeCanvas(*ffi, QSizeF(1280, 720));
    return ffi;
  }

private slots:
  // Qt mouse events on the window, "P<b>@x,y" press, "R<b>@x,y" release, "M@x,y" move, "D<b>@x,y"
  // double click (L, R, M for middle, B back, F forward), at window positions.
  void buttons_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a click") << "PL@10,40 RL@10,40"
                             << QStringList{"down 1 mouse 10,40 10,12", "up 0 mouse 10,40 10,12"};
    QTest::newRow("a second button while the first is held, released in turn")
        << "PL@10,40 PR@10,40 RL@10,40 RR@10,40"
        << QStringList{"down 1 mouse 10,40 10,12", "move 3 mouse 10,40 10,12", "move 2 mouse 10,40 10,12",
                       "up 0 mouse 10,40 10,12"};
    QTest::newRow("side buttons keep Qt's bits") << "PB@10,40 PF@10,40 RF@10,40 RB@10,40"
                                                 << QStringList{"down 8 mouse 10,40 10,12", "move 24 mouse 10,40 10,12",
                                                                "move 8 mouse 10,40 10,12", "up 0 mouse 10,40 10,12"};
    QTest::newRow("a hover and a drag")
        << "M@20,50 PL@20,50 M@30,60 RL@30,60"
        << QStringList{"hover 0 mouse 20,50 20,22", "down 1 mouse 20,50 20,22", "move 1 mouse 30,60 30,32",
                       "up 0 mouse 30,60 30,32"};
    QTest::newRow("a double click: two presses")
        << "DL@10,40" << QStringList{"down 1 mouse 10,40 10,12", "up 0 mouse 10,40 10,12", "down 1 mouse 10,40 10,12",
                                     "up 0 mouse 10,40 10,12"};
  }
  void buttons() {
    QFETCH(QString, steps);
    QFETCH(QStringList, expected);
    RecordingPointerSink sink;
    RegionWindow w(sink);
    QVERIFY(w.exposed());
    int downsSeen = 0;
    w.region->onPointerDown = [&](const PointerEvent&) { ++downsSeen; };
    Qt::MouseButtons held;
    for (const QString& step : steps.split(u' ')) {
      const QStringList at = step.mid(step.indexOf(u'@') + 1).split(u',');
      const QPoint pos(at[0].toInt(), at[1].toInt());
      const QChar op = step.at(0);
      if (op == u'M') {
        QTest::mouseMove(w.handle(), pos);
        continue;
      }
      const Qt::MouseButton b = buttonOf(step.at(1));
      if (op == u'P') {
        QTest::mousePress(w.handle(), b, Qt::NoModifier, pos);
        held |= b;
      } else if (op == u'R') {
        QTest::mouseRelease(w.handle(), b, Qt::NoModifier, pos);
        held &= ~b;
      } else {
        QTest::mouseDClick(w.handle(), b, Qt::NoModifier, pos);
      }
    }
    // Qt may report the pointer's arrival as a hover first: only what the buttons did is compared.
    QStringList got = sink.log;
    if (!steps.startsWith(u'M')) got.removeIf([](const QString& l) { return l.startsWith(QLatin1String("hover")); });
    QCOMPARE(got, expected);
    QCOMPARE(downsSeen, int(expected.filter(QStringLiteral("down ")).size()));
  }

  // The page's pointer-down handler runs before the input model sees the press, in view-only
  // sessions too (it takes key focus; the model drops the press there).
  void pointerDownHandlerRunsFirst_data() {
    QTest::addColumn<bool>("viewOnly");
    QTest::newRow("in control") << false;
    QTest::newRow("view only") << true;
  }
  void pointerDownHandlerRunsFirst() {
    QFETCH(bool, viewOnly);
    RecordingPointerSink sink;
    RegionWindow w(sink);
    QVERIFY(w.exposed());
    w.region->isViewOnly = [viewOnly] { return viewOnly; };
    QStringList order;
    w.region->onPointerDown = [&](const PointerEvent& e) {
      order << QStringLiteral("page %1 after %2 in the sink").arg(e.buttons).arg(sink.log.size());
    };
    sendRegionMouse(w.region, QEvent::MouseButtonPress, QPointF(10, 12), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(order, QStringList{QStringLiteral("page 1 after 0 in the sink")});
    QCOMPARE(sink.log, QStringList{QStringLiteral("down 1 mouse 10,40 10,12")});
  }

  // The region's cursor: the one given, unless the session is view only or none was given, when it
  // shows the cursor of what lies beneath. The rule applies again on every enter.
  void cursorRule_data() {
    QTest::addColumn<bool>("given");
    QTest::addColumn<bool>("viewOnly");
    QTest::addColumn<bool>("ownCursor");
    QTest::newRow("given, in control") << true << false << true;
    QTest::newRow("given, view only") << true << true << false;
    QTest::newRow("none given") << false << false << false;
  }
  void cursorRule() {
    QFETCH(bool, given);
    QFETCH(bool, viewOnly);
    QFETCH(bool, ownCursor);
    RecordingPointerSink sink;
    RegionWindow w(sink);
    QVERIFY(w.exposed());
    bool viewOnlyNow = viewOnly;
    w.region->isViewOnly = [&] { return viewOnlyNow; };
    if (given) w.region->cursor = QCursor(Qt::CrossCursor);
    w.region->updateCursor();
    QCOMPARE(w.region->testAttribute(Qt::WA_SetCursor), ownCursor);
    if (ownCursor) QCOMPARE(w.region->QWidget::cursor().shape(), Qt::CrossCursor);
    // The session turns view only (or back): the next enter follows.
    viewOnlyNow = !viewOnly;
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 33), w.region->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(w.region, &enter);
    QCOMPARE(w.region->testAttribute(Qt::WA_SetCursor), given && !viewOnlyNow);
  }

  // A press that Qt or the system made from a touch is a touch pointer; a pen's is a stylus.
  void pointerKinds_data() {
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<int>("pointerType");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("mouse") << int(QInputDevice::DeviceType::Mouse) << int(QPointingDevice::PointerType::Generic)
                           << int(Qt::MouseEventNotSynthesized) << "down 1 mouse 5,33 5,5";
    QTest::newRow("made by Qt from a touch") << int(QInputDevice::DeviceType::TouchScreen)
                                             << int(QPointingDevice::PointerType::Finger)
                                             << int(Qt::MouseEventSynthesizedByQt) << "down 1 touch 5,33 5,5";
    QTest::newRow("made by the system from a touch") << int(QInputDevice::DeviceType::Mouse)
                                                     << int(QPointingDevice::PointerType::Generic)
                                                     << int(Qt::MouseEventSynthesizedBySystem) << "down 1 touch 5,33 5,5";
    QTest::newRow("a pen") << int(QInputDevice::DeviceType::Stylus) << int(QPointingDevice::PointerType::Pen)
                           << int(Qt::MouseEventSynthesizedByQt) << "down 1 stylus 5,33 5,5";
  }
  void pointerKinds() {
    QFETCH(int, deviceType);
    QFETCH(int, pointerType);
    QFETCH(int, source);
    QFETCH(QString, expected);
    RecordingPointerSink sink;
    RegionWindow w(sink);
    QVERIFY(w.exposed());
    QPointingDevice device(QStringLiteral("test device"), 4711, QInputDevice::DeviceType(deviceType),
                           QPointingDevice::PointerType(pointerType), QInputDevice::Capability::Position, 1, 3);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 33), QPointF(5, 33), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier, Qt::MouseEventSource(source), &device);
    QApplication::sendEvent(w.region, &press);
    QCOMPARE(sink.log, QStringList{expected});
  }

  // Wheel notches of 120 add up; each whole one is a signal of 100 pixels, positive down and right.
  void wheel_data() {
    QTest::addColumn<QList<QPoint>>("angleDeltas");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a notch toward the user") << QList<QPoint>{{0, -120}} << QStringList{"signal 0,100"};
    QTest::newRow("a notch away") << QList<QPoint>{{0, 120}} << QStringList{"signal 0,-100"};
    QTest::newRow("two halves make one") << QList<QPoint>{{0, 60}, {0, 60}} << QStringList{"signal 0,-100"};
    QTest::newRow("two notches at once") << QList<QPoint>{{0, -240}} << QStringList{"signal 0,100", "signal 0,100"};
    QTest::newRow("horizontal") << QList<QPoint>{{-120, 0}} << QStringList{"signal 100,0"};
    QTest::newRow("less than a notch") << QList<QPoint>{{0, 40}} << QStringList{};
  }
  void wheel() {
    QFETCH(QList<QPoint>, angleDeltas);
    QFETCH(QStringList, expected);
    RecordingPointerSink sink;
    RegionWindow w(sink);
    QVERIFY(w.exposed());
    for (const QPoint& delta : angleDeltas) {
      QWheelEvent e(QPointF(5, 5), QPointF(5, 33), QPoint(), delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
      QApplication::sendEvent(w.region, &e);
    }
    QCOMPARE(sink.log, expected);
  }

  // Touchpad scrolling (wheel events with a phase) and native zoom and pan gestures: a start,
  // updates with the pan since the last and the scale since the start, an end.
  void panZoom_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("touchpad scrolling") << "scroll" << QStringList{"start trackpad", "update 3,-2 1", "update 0,5 1", "end"};
    QTest::newRow("native gestures") << "gesture"
                                     << QStringList{"start trackpad", "update 0,0 1.1", "update 0,0 1.21", "update 4,1 1.21",
                                                    "end"};
  }
  void panZoom() {
    QFETCH(QString, source);
    QFETCH(QStringList, expected);
    RecordingPointerSink sink;
    RegionWindow w(sink);
    QVERIFY(w.exposed());
    const QPointF local(5, 5);
    const QPointF global(5, 33);
    if (source == QLatin1String("scroll")) {
      auto send = [&](Qt::ScrollPhase phase, QPoint pixels) {
        QWheelEvent e(local, global, pixels, pixels, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(w.region, &e);
      };
      send(Qt::ScrollBegin, QPoint());
      send(Qt::ScrollUpdate, QPoint(3, -2));
      send(Qt::ScrollUpdate, QPoint(0, 5));
      send(Qt::ScrollEnd, QPoint());
      send(Qt::ScrollMomentum, QPoint(0, 7)); // the system's own fling: the model makes its own
    } else {
      QPointingDevice pad(QStringLiteral("test touchpad"), 4712, QInputDevice::DeviceType::TouchPad,
                          QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 2, 0);
      auto send = [&](Qt::NativeGestureType type, double value, QPointF delta) {
        QNativeGestureEvent e(type, &pad, 2, local, local, global, value, delta);
        QApplication::sendEvent(w.region, &e);
      };
      send(Qt::BeginNativeGesture, 0, QPointF());
      send(Qt::ZoomNativeGesture, 0.1, QPointF());
      send(Qt::ZoomNativeGesture, 0.1, QPointF());
      send(Qt::PanNativeGesture, 0, QPointF(4, 1));
      send(Qt::EndNativeGesture, 0, QPointF());
    }
    QCOMPARE(sink.log, expected);
  }

  // The whole road: a real offscreen window over a session with the demo Windows peer (scale 1,
  // canvas at (0, 0), tab bar 28). A press at (100, 128) reaches the peer as a move to (100, 100)
  // and the press; with Ctrl held on the view's key path, both carry it.
  void endToEnd_data() {
    QTest::addColumn<bool>("ctrlHeld");
    QTest::newRow("plain") << false;
    QTest::newRow("Ctrl held") << true;
  }
  void endToEnd() {
    QFETCH(bool, ctrlHeld);
    core.reset();
    SessionFixture f(core);
    QVERIFY(f.start());
    f.peers.reset();
    await(f.app().stateGlobal().setInputSource(QUuid(), QStringLiteral("Input source 2")));
    auto ffi = startDemoWindowsSession(f);
    QVERIFY(ffi);

    InputModelPointerSink sink(*ffi);
    RegionWindow w(sink, QSize(1280, 720 + kRegionTabBar));
    QVERIFY(w.exposed());
    class KeySink : public RawKeySink {
    public:
      explicit KeySink(FFI& ffi) : m_ffi(&ffi) {}
      void handleKeyEvent(const uiengine::KeyEvent& event) override {
        if (m_ffi) m_ffi->inputModel().handleKeyEvent(event);
      }
      QPointer<FFI> m_ffi;
    } keySink(*ffi);
    RawKeyFocusScope keys(f.app().windowKeys().keyboard, keySink, {});
    if (ctrlHeld) {
      QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, kRegionScanControlLeft, 0, 0);
      QApplication::sendEvent(&keys, &down);
      QVERIFY(ffi->inputModel().ctrl());
    }
    const std::string ctrl = ctrlHeld ? ",'ctrl':'true'" : "";
    PointerLogs logs{f};
    logs.skipStartMessages(ffi->sessionId);
    QTest::mousePress(w.handle(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 128));
    const QStringList expected{JS(("{'buttons':'','type':'','x':'100','y':'100'" + ctrl + "}").c_str()),
                               JS(("{'buttons':'left','type':'down','x':'0','y':'0'" + ctrl + "}").c_str())};
    QCOMPARE(logs.mouseOnceAtLeast(ffi->sessionId, 2).join(u'\n'), expected.join(u'\n'));
    QTest::mouseRelease(w.handle(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 128));
    QCOMPARE(logs.mouseOnceAtLeast(ffi->sessionId, 3).value(2),
             JS(("{'buttons':'left','type':'up','x':'0','y':'0'" + ctrl + "}").c_str()));
    if (ctrlHeld) {
      QKeyEvent up(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, kRegionScanControlLeft, 0, 0);
      QApplication::sendEvent(&keys, &up);
    }
    await(ffi->close());
  }

  // The camera twin: a press runs only the page's handler, a hover only moves the local cursor (y
  // kept at the top edge, x not), and drags, releases and wheels are not taken.
  void cameraRegion() {
    RecordingCameraSink sink;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* tabBar = new QWidget;
    tabBar->setFixedHeight(kRegionTabBar);
    layout->addWidget(tabBar);
    auto* region = new CameraRawPointerMouseRegion(sink, new QWidget);
    layout->addWidget(region, 1);
    QStringList pageLog;
    region->onPointerDown = [&](const PointerEvent& e) {
      pageLog << QStringLiteral("down %1 %2,%3").arg(e.buttons).arg(e.position.x()).arg(e.position.y());
    };
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    sendRegionMouse(region, QEvent::MouseMove, QPointF(30, 40), Qt::NoButton, Qt::NoButton);
    sendRegionMouse(region, QEvent::MouseMove, QPointF(-7, -5), Qt::NoButton, Qt::NoButton);
    QCOMPARE(sink.log, (QStringList{QStringLiteral("hover 30,40"), QStringLiteral("hover -7,0")}));

    sendRegionMouse(region, QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(pageLog, QStringList{QStringLiteral("down 1 10,38")});
    sendRegionMouse(region, QEvent::MouseMove, QPointF(12, 10), Qt::NoButton, Qt::LeftButton);
    sendRegionMouse(region, QEvent::MouseButtonRelease, QPointF(12, 10), Qt::LeftButton, Qt::NoButton);
    QWheelEvent wheel(QPointF(12, 10), region->mapToGlobal(QPointF(12, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(region, &wheel);
    QCOMPARE(sink.log.size(), 2);
    QCOMPARE(pageLog.size(), 1);
  }

  // Through the session's input model a camera hover reaches the peer as nothing at all.
  void cameraHoverSendsNothing() {
    core.reset();
    SessionFixture f(core);
    QVERIFY(f.start());
    f.peers.reset();
    auto ffi = startDemoWindowsSession(f);
    QVERIFY(ffi);
    PointerLogs logs{f};
    logs.skipStartMessages(ffi->sessionId);
    const int before = int(logs.mouse(ffi->sessionId).size());
    InputModelCameraPointerSink sink(*ffi);
    CameraRawPointerMouseRegion region(sink, new QWidget);
    region.resize(1280, 720);
    region.show();
    QVERIFY(QTest::qWaitForWindowExposed(&region));
    sendRegionMouse(&region, QEvent::MouseMove, QPointF(300, 200), Qt::NoButton, Qt::NoButton);
    sendRegionMouse(&region, QEvent::MouseMove, QPointF(310, -20), Qt::NoButton, Qt::NoButton);
    settleFor(100); // a camera region sends no mouse message
    core.waitIdle();
    QCOMPARE(int(logs.mouse(ffi->sessionId).size()), before);
    await(ffi->close());
  }

  // A double click as Qt sends it reaches the peer as two presses and two releases.
  void doubleClickEndToEnd() {
    core.reset();
    SessionFixture f(core);
    QVERIFY(f.start());
    f.peers.reset();
    auto ffi = startDemoWindowsSession(f);
    QVERIFY(ffi);
    InputModelPointerSink sink(*ffi);
    RegionWindow w(sink, QSize(1280, 720 + kRegionTabBar));
    QVERIFY(w.exposed());
    QTest::mouseDClick(w.handle(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 228));
    PointerLogs logs{f};
    const auto count = [&](const char* type) {
      return int(logs.mouse(ffi->sessionId).filter(QStringLiteral("\"type\":\"%1\"").arg(QLatin1String(type))).size());
    };
    QVERIFY(waitUntil([&] { return count("up") >= 2; }));
    settleFor(50); // a press or release too many would show
    core.waitIdle();
    QCOMPARE(count("down"), 2);
    QCOMPARE(count("up"), 2);
    await(ffi->close());
  }
};

BRISEN_TEST_MAIN(TestRawPointerRegion)
#include "test_raw_pointer_region.moc"
