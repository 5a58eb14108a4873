// The canvas and the remote cursor of a session against the stand-in core: view styles and their
// scale, the cursor's grace period and peer protection, panning, the coordinates windows exchange,
// edge scroll with the main window's bump and with the frame ticker, and the bounded cursor caches.
#include "models/canvas_coords.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/quality_monitor_model.h"
#include "generated_bridge/detached_task.h"
#include "context/shared_state.h"
#include "generated_bridge/tavrisol_impl.h"
#include "generated_bridge/window_ended_signal.h"
#include "models/peer_info.h"
#include "native/custom_cursor.h"
#include "plugins/custom_cursor/custom_cursor_plugin.h"

#include "session_fixture.h"
#include "message_log.h"
#include "test_main.h"
#include "widgets/custom_alert_dialog.h"

#include <nlohmann/json.hpp>

#include <uiengine/mouse_cursors.h>
#include <uiengine/registrar.h>

#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <mutex>

namespace {

// The logging category handed to startDetached in viewStyleUpdateOutlivedByItsSession, where the
// view-style update runs without an owner.
Q_LOGGING_CATEGORY(lcCanvasCursorTest, "brisen.test.canvas")

const char* kCanvasPeer = "900100300";

// A ticker the test ticks by hand.
class HandTicker final : public FrameTicker {
public:
  // Only stores the callback and raises the flag; no time passes by itself. A test calls tick with
  // the timestamps it wants, so the distance a ticker scroll covers is exact and does not depend
  // on the machine's speed.
  void start(std::function<void(std::chrono::microseconds)> onTick) override {
    tick = std::move(onTick);
    active = true;
  }
  // Lowers the flag but keeps the callback. The tests read active to see whether the canvas has
  // stopped its fallback.
  void stop() override { active = false; }
  bool isActive() const override { return active; }
  std::function<void(std::chrono::microseconds)> tick;
  bool active = false;
};

// Four bytes a pixel, alpha included, each set to the same value: 32 x 32 gives 4096 bytes.
// Casting w first makes the whole product a qsizetype instead of an int.
QByteArray solidRgba(int w, int h, char value) { return QByteArray(qsizetype(w) * h * 4, value); }

// How a view-style update ended: whether it came to an end, and any error that left it (a window's
// end is no error: it only unwinds the update).
struct ViewStyleOutcome {
  // Set on both the normal and the failed path, so a test can wait for it and then look at error.
  bool ended = false;
  QString error;
};
// The canvas pointer is used once, to start the update, and not after the first suspension,
// because the model may be destroyed while the update is pending. The outcome is shared and held
// by value in the coroutine's frame, so it can still be written when the session is gone.
QCoro::Task<void> followViewStyleUpdate(CanvasModel* canvas, std::shared_ptr<ViewStyleOutcome> out) {
  auto update = canvas->updateViewStyle(false);
  try {
    co_await update;
  } catch (const WindowEndedSignal&) {
  } catch (const std::exception& e) {
    // Kept as text instead of rethrown: the coroutine runs detached, so the test has no task to
    // await and compares this string with an empty one.
    out->error = QString::fromUtf8(e.what());
  }
  out->ended = true;
}

// The coordinates travel as decimal texts, not JSON numbers. That is why the helper takes strings,
// and why a malformed one such as "x1" can be sent through it as well.
nlohmann::ordered_json positionEvent(const char* x, const char* y) {
  return nlohmann::ordered_json{{"name", "cursor_position"}, {"x", x}, {"y", y}};
}

} // namespace

// Qt Test runs init and cleanup around each test function and again around each data row, so every
// row starts with a reset core and a new fixture. Sessions made by makeSession are set up by
// writing their models directly; connectedCanvasSession is for tests that need answers from the
// core.
class TestCanvasCursor : public QObject {
  Q_OBJECT

  StandInCore core;
  // Rebuilt by init and dropped by cleanup. A test may drop it earlier to end the window, so
  // cleanup has to cope with an empty pointer, which reset does.
  std::unique_ptr<SessionFixture> f;

  std::unique_ptr<FFI> connectedCanvasSession() { return f->connect(kCanvasPeer); }
  // A view of w x h (the tab bar's 28 above it) at the ratio.
  static void setView(CanvasModel& canvas, double w, double h, double ratio = 1) {
    // The canvas asks these two hooks for its window, so no real window has to be resized. The
    // height passed on is 28 more than the view: setView with 1000 x 700 reports a window of 1000
    // x 728, and the canvas size becomes 1000 x 700 again.
    canvas.windowSize = [w, h] { return QSizeF(w, h + 28); };
    canvas.windowDevicePixelRatio = [ratio] { return ratio; };
  }

private slots:
  // A failed check in init makes Qt Test skip the test function for that row, so a core that did
  // not start shows up here and not as a puzzling failure further on.
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    // One display of 1920 x 1080, its frames slow: the cursor and canvas rules need only one.
    QVERIFY(f->startWith({std::string("{\"id\": \"") + kCanvasPeer +
                          "\", \"version\": \"1.4.2\", \"frame_interval_ms\": 5000, "
                          "\"displays\": [{\"x\": 0, \"y\": 0, \"width\": 1920, \"height\": 1080}]}"}));
  }
  // The fixture goes first, while the core still has its state, because ending the sessions may
  // still call into it. Only then is the core reset for the next row.
  void cleanup() {
    f.reset();
    core.reset();
  }

  // ---- view styles

  void viewStyle_data() {
    QTest::addColumn<QSizeF>("view");
    QTest::addColumn<QString>("style");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QString>("customPercent");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<bool>("exceeds");
    // Adaptive takes the smaller of the two ratios: 1280 / 1920 = 0.6667 against 800 / 1080 =
    // 0.7407. The image becomes 1280 x 720, which fills the width and leaves (800 - 720) / 2 = 40
    // above and below.
    QTest::newRow("adaptive fits") << QSizeF(1280, 800) << "adaptive" << 1.0 << "" << 0.6667 << 0.0 << 40.0 << false;
    // Original means one remote pixel to one device pixel, so at ratio 1.5 the scale is 1 / 1.5 =
    // 0.6667. The image is 1280 x 720 in a view of 1000 x 600, centred at (1000 - 1280) / 2 = -140
    // and (600 - 720) / 2 = -60.
    QTest::newRow("original at 1.5") << QSizeF(1000, 600) << "original" << 1.5 << "" << 0.6667 << -140.0 << -60.0
                                     << true;
    // 2000 percent is limited to 1000, a scale of 10. The image is then 19200 x 10800, and
    // centring gives (1000 - 19200) / 2 = -9100 and (600 - 10800) / 2 = -5100.
    QTest::newRow("custom 2000 clamps to 1000") << QSizeF(1000, 600) << "custom" << 1.0 << "2000" << 10.0 << -9100.0
                                                << -5100.0 << true;
    // A percentage that cannot be read counts as 100: the scale is 1 and the offsets are (1000 -
    // 1920) / 2 = -460 and (600 - 1080) / 2 = -240.
    QTest::newRow("custom not a number") << QSizeF(1000, 600) << "custom" << 1.0 << "abc" << 1.0 << -460.0 << -240.0
                                         << true;
  }
  // Style and percentage are stored in the core before the update, because updateViewStyle reads
  // them from there and not from its arguments. The view hooks must also be in place by then, as
  // scale and offsets are derived from them.
  void viewStyle() {
    QFETCH(QSizeF, view);
    QFETCH(QString, style);
    QFETCH(double, ratio);
    QFETCH(QString, customPercent);
    QFETCH(double, scale);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(bool, exceeds);
    auto ffi = connectedCanvasSession();
    QVERIFY(ffi);
    CanvasModel& canvas = ffi->canvasModel();
    await(f->bridge().sessionSetViewStyle(ffi->sessionId, style));
    if (!customPercent.isEmpty())
      await(f->bridge().sessionSetUiOption(ffi->sessionId, QStringLiteral("custom_scale_percent"), customPercent));
    setView(canvas, view.width(), view.height(), ratio);
    int notified = 0;
    QObject::connect(&canvas, &CanvasModel::changed, [&] { ++notified; });
    await(canvas.updateViewStyle(false));
    // Compared to four decimals, since a scale such as 1280 / 1920 has no exact decimal to write
    // in the table.
    QCOMPARE(std::round(canvas.scale * 10000) / 10000, scale);
    QCOMPARE(std::round(canvas.x), x);
    QCOMPARE(std::round(canvas.y), y);
    QCOMPARE(canvas.imageExceedsView(), exceeds);
    // At least one, not exactly one: the first update may announce more than one change. The exact
    // count matters only for the repeat below, which is measured from this point.
    QVERIFY(notified >= 1);
    // The same inputs again: nothing to hear, except for a custom scale, which is read afresh.
    const int before = notified;
    await(canvas.updateViewStyle(false));
    QCOMPARE(notified - before, style == QLatin1String("custom") ? 1 : 0);
  }

  // A "custom" view style reads the scale after the style: the session (and its canvas) may go in
  // between, and the window's end then fails the read. Nothing is written into the gone model.
  void viewStyleUpdateOutlivedByItsSession_data() {
    QTest::addColumn<int>("waitUs");
    // The waits, in microseconds, are spread so that the session's end falls at different points
    // of the update: before the first answer, between the two reads, or after the end. Which row
    // hits which point depends on the machine, so the expectations hold for all of them.
    for (int us : {0, 100, 200, 400, 700, 1000, 1500, 2000, 3000, 5000}) QTest::addRow("after %d us", us) << us;
  }
  void viewStyleUpdateOutlivedByItsSession() {
    QFETCH(int, waitUs);
    auto ffi = connectedCanvasSession();
    QVERIFY(ffi);
    // Done before the update starts, so that the update finds "custom" and goes on to the second
    // read, the one that can be cut off.
    await(f->bridge().sessionSetViewStyle(ffi->sessionId, QStringLiteral("custom")));
    setView(ffi->canvasModel(), 1000, 600);
    auto outcome = std::make_shared<ViewStyleOutcome>();
    bool sessionGone = false;
    int notifiedAfterEnd = 0;
    // Counts a notification only once sessionGone is set. Changes announced while the session
    // still lives are legitimate and add 0.
    QObject::connect(&ffi->canvasModel(), &CanvasModel::changed, [&] { notifiedAfterEnd += sessionGone ? 1 : 0; });
    // Runs detached, so its life is tied neither to this function nor to the session. The shared
    // outcome is the test's only view of it.
    startDetached(followViewStyleUpdate(&ffi->canvasModel(), outcome), lcCanvasCursorTest(), "view style");
    QElapsedTimer clock;
    // Measured in nanoseconds because the shortest waits are fractions of a millisecond: 100 us is
    // 100000 ns. The loop keeps processing events, so answers of the core can arrive and move the
    // update forward while it waits.
    clock.start();
    while (clock.nsecsElapsed() < qint64(waitUs) * 1000) QCoreApplication::processEvents();
    // Set before the session is destroyed, so that a change announced during the destruction
    // itself is counted too.
    sessionGone = true;
    ffi.reset();
    f.reset(); // the window ends: its pending core calls fail and their coroutines resume
    // The update comes to its end, quietly, and tells nobody of a model that is gone.
    QVERIFY(waitUntil([&] { return outcome->ended; }));
    // Also holds when the update finished before the session ended. The end of the window arrives
    // as WindowEndedSignal, which is caught apart and leaves the text empty.
    QCOMPARE(outcome->error, QString());
    QCOMPARE(notifiedAfterEnd, 0);
  }

  // The cursor drawn into the video: the shown display's flag, the first display's when all are
  // shown or the index is stale.
  void cursorEmbeddedFollowsTheDisplay_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("firstEmbeds");
    QTest::addColumn<bool>("secondEmbeds");
    QTest::addColumn<bool>("embedded");
    QTest::newRow("second shown") << 1 << false << true << true;
    QTest::newRow("second shown, first embeds") << 1 << true << false << false;
    QTest::newRow("all shown: the first's") << -1 << true << false << true;
    QTest::newRow("all shown, first does not embed") << -1 << false << true << false;
    QTest::newRow("index past the end: the first's") << 5 << true << false << true;
  }
  void cursorEmbeddedFollowsTheDisplay() {
    QFETCH(int, current);
    QFETCH(bool, firstEmbeds);
    QFETCH(bool, secondEmbeds);
    QFETCH(bool, embedded);
    // No connection is needed: the displays are written straight into the peer info, and
    // cursorEmbedded works from them alone.
    auto ffi = f->makeSession();
    PeerInfo& peer = ffi->ffiModel().peerInfo();
    PeerDisplay first, second;
    first.cursorEmbedded = firstEmbeds;
    second.x = 1920;
    second.cursorEmbedded = secondEmbeds;
    peer.displays.set({first, second});
    // -1 stands for all displays shown. With two displays, 5 is out of range and must fall back to
    // the first display instead of being used as an index.
    peer.currentDisplay = current;
    QCOMPARE(ffi->canvasModel().cursorEmbedded(), embedded);
    ffi.reset();
  }

  // Scrollbar layout: the fractions restart at 0 for "original" and "custom" and are read again at
  // the end of the window's next drawn frame (the scroll views have their new extents then), not
  // before it; other styles and the scroll-auto layout leave them.
  void scrollStyleRefreshWaitsForTheNextFrame_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("scrollAuto");
    QTest::addColumn<bool>("reset");
    QTest::newRow("original") << "original" << false << true;
    QTest::newRow("custom") << "custom" << false << true;
    QTest::newRow("adaptive") << "adaptive" << false << false;
    QTest::newRow("scroll auto") << "original" << true << false;
  }
  // The scroll bar keeps its value of 500 throughout. After a reset to 0, seeing 0.25 again
  // therefore proves that the bar was read afresh, and the moment it returns shows when that
  // happened.
  void scrollStyleRefreshWaitsForTheNextFrame() {
    QFETCH(QString, style);
    QFETCH(bool, scrollAuto);
    QFETCH(bool, reset);
    auto ffi = f->makeSession();
    CanvasModel& canvas = ffi->canvasModel();
    canvas.scrollStyle = scrollAuto ? ScrollStyle::scrollauto : ScrollStyle::scrollbar;
    QScrollBar h(Qt::Horizontal);
    h.setRange(0, 1000);
    // The fraction is the value over the whole content, which is the range plus one page: 500 /
    // (1000 + 1000) = 0.25.
    h.setPageStep(1000);
    h.setValue(500);
    canvas.horizontal().attach(&h);
    canvas.updateScrollPercent();
    QCOMPARE(canvas.scrollX, 0.25);
    f->window.host.hide(); // no frame is drawn while the window is hidden
    // Returns once the fractions are reset, without waiting for the refresh. That follows on its
    // own, after 20 ms and a drawn frame.
    await(canvas.tryUpdateScrollStyle(std::chrono::milliseconds(20), style));
    QCOMPARE(canvas.scrollX, reset ? 0.0 : 0.25);
    // Past the delay the refresh waits for a frame, which a hidden window does not draw. Its timer
    // started before this one of the same delay, so it has fired when this one fires.
    QTimer pastDelay;
    pastDelay.setSingleShot(true);
    // Qt's default coarse timers may fire up to five percent early. A precise one keeps this timer
    // from overtaking the refresh timer it is compared with.
    pastDelay.setTimerType(Qt::PreciseTimer);
    QSignalSpy fired(&pastDelay, &QTimer::timeout);
    pastDelay.start(20);
    QVERIFY(fired.wait());
    core.drain();
    QCOMPARE(canvas.scrollX, reset ? 0.0 : 0.25);
    f->window.host.show();
    // The shown window draws again and releases the refresh. In the rows without a reset the value
    // never left 0.25, so the wait is over at once.
    QVERIFY(waitUntil([&] { return canvas.scrollX == 0.25; }));
    // Ends the session while the scroll bar attached to it still exists. Left to the order of the
    // locals, the bar would be destroyed first.
    ffi.reset();
  }

  void viewStyleEqualityToTwoDecimals_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("equal");
    // Both sizes are rounded to two decimals before they are compared: 1000.004 becomes 1000.00
    // and equals 1000, while 1000.006 becomes 1000.01 and does not.
    QTest::newRow("1000.004") << 1000.004 << true;
    QTest::newRow("1000.006") << 1000.006 << false;
  }
  void viewStyleEqualityToTwoDecimals() {
    QFETCH(double, width);
    QFETCH(bool, equal);
    const ViewStyle a{QStringLiteral("adaptive"), 1000.0, 700.0, 1920, 1080};
    const ViewStyle b{QStringLiteral("adaptive"), width, 700.0, 1920, 1080};
    QCOMPARE(a == b, equal);
    // Equal values must hash alike, or a hash container would miss them. The hash therefore has to
    // round the sizes as the comparison does.
    if (equal) QCOMPARE(qHash(a), qHash(b));
  }

  void moveDesktopMouseFollowsThePointer() {
    auto ffi = f->makeSession();
    CanvasModel& canvas = ffi->canvasModel();
    // The displays are 2000 wide in a view of 1000, so 1000 hang over. The pointer's share of the
    // view's width decides how much of that is scrolled away: at 500 of 1000 it is half, hence x =
    // -500. The height fits exactly and gives nothing to move.
    ffi->ffiModel().lastDisplaysRect = QRectF(0, 0, 2000, 500);
    canvas.size = QSizeF(1000, 500);
    int notified = 0;
    QObject::connect(&canvas, &CanvasModel::changed, [&] { ++notified; });
    canvas.moveDesktopMouse(500, 0);
    QCOMPARE(canvas.x, -500.0);
    QCOMPARE(notified, 1);
    // The same pointer position gives the same offset, so listeners hear nothing the second time.
    canvas.moveDesktopMouse(500, 0);
    QCOMPARE(canvas.x, -500.0);
    QCOMPARE(notified, 1);
  }

  // ---- the cursor's position

  void peerControlGraceAndProtection() {
    // The fixture's clock moves only by advance, so the limits can be tested to the millisecond.
    // An event 1500 ms after the first leaves control here; one at 2000 ms hands it to the peer.
    // Protection then counts from that event: it still holds after 999 ms and is over after 1000.
    auto ffi = f->makeSession();
    CursorModel& cursor = ffi->cursorModel();
    cursor.updateCursorPosition(positionEvent("10", "20"), QString::fromLatin1(kCanvasPeer));
    QCOMPARE(cursor.x, 10.0);
    f->clock->advance(std::chrono::milliseconds(1500));
    cursor.updateCursorPosition(positionEvent("11", "20"), QString::fromLatin1(kCanvasPeer));
    QVERIFY(cursor.gotMouseControl);
    QVERIFY(!cursor.isPeerControlProtected());
    f->clock->advance(std::chrono::milliseconds(500));
    cursor.updateCursorPosition(positionEvent("12", "20"), QString::fromLatin1(kCanvasPeer));
    QVERIFY(!cursor.gotMouseControl);
    f->clock->advance(std::chrono::milliseconds(999));
    QVERIFY(cursor.isPeerControlProtected());
    f->clock->advance(std::chrono::milliseconds(1));
    QVERIFY(!cursor.isPeerControlProtected());
    // Not a decimal text: refused, the position stays.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             cursor.updateCursorPosition(positionEvent("x1", "2"), QString::fromLatin1(kCanvasPeer)));
    // Still the value of the last accepted event, so the text is checked before anything is
    // written to the model.
    QCOMPARE(cursor.x, 12.0);
  }

  void displayOriginMovesThePeersPointer() {
    auto ffi = f->makeSession();
    CursorModel& cursor = ffi->cursorModel();
    std::vector<QPointF> moved;
    // Takes the place of the call that sends the pointer to the peer and records each target, so
    // the test can tell what the peer is told from what the model keeps.
    cursor.input.moveMouse = [&](double x, double y) -> QCoro::Task<void> {
      moved.push_back(QPointF(x, y));
      co_return;
    };
    ffi->canvasModel().size = QSizeF(1080, 720);
    // An arbitrary offset that the reset must replace. It is set again before the second call, so
    // that both calls have something to undo.
    ffi->canvasModel().x = 99;
    cursor.updateDisplayOrigin(1920, 0);
    // The local pointer is placed one unit inside the new display, at 1920 + 1 and 0 + 1, whereas
    // the peer is sent the origin itself, (1920, 0).
    QCOMPARE(QPointF(cursor.x, cursor.y), QPointF(1921, 1));
    // The move is sent without updateDisplayOrigin being awaited, so it may be recorded only after
    // that call has returned.
    QVERIFY(waitUntil([&] { return !moved.empty(); }));
    QCOMPARE(moved.front(), QPointF(1920, 0));
    QCOMPARE(ffi->canvasModel().x, 0.0); // centred again
    ffi->canvasModel().x = 99;
    // With false the pointer stays on the old display's coordinates, but the canvas is still put
    // back.
    cursor.updateDisplayOrigin(0, 0, false);
    QCOMPARE(QPointF(cursor.x, cursor.y), QPointF(1921, 1));
    QCOMPARE(ffi->canvasModel().x, 0.0);
  }

  void panMovesPointerThenCanvas_data() {
    QTest::addColumn<double>("pointerX");
    QTest::addColumn<double>("cursorAfter");
    QTest::addColumn<double>("canvasAfter");
    // The centre of a 1000 wide view is 500. From 600, a pan of 100 takes the pointer to 700 on
    // the remote image while the image shifts by -100, so on screen the pointer stays at 700 - 100
    // = 600.
    QTest::newRow("right of the centre: the image moves") << 600.0 << 700.0 << -100.0;
    // At 300 the pointer has not reached the centre, so it goes to 400 and the image keeps its
    // place.
    QTest::newRow("left of the centre: the pointer moves") << 300.0 << 400.0 << 0.0;
  }
  void panMovesPointerThenCanvas() {
    QFETCH(double, pointerX);
    QFETCH(double, cursorAfter);
    QFETCH(double, canvasAfter);
    auto ffi = f->makeSession();
    await(ffi->imageModel().update(QImage(8, 8, ImageModel::kFormat)));
    // At scale 1 the image is 1920 wide in a view of 1000, which leaves 920 to move. The pan of
    // 100 is well inside that, so no limit affects the expected values.
    ffi->ffiModel().lastDisplaysRect = QRectF(0, 0, 1920, 1080);
    CanvasModel& canvas = ffi->canvasModel();
    setView(canvas, 1000, 700);
    canvas.scale = 1;
    canvas.x = 0;
    canvas.y = 0;
    CursorModel& cursor = ffi->cursorModel();
    cursor.x = pointerX;
    cursor.y = 300;
    await(cursor.updatePan(QPointF(100, 0), QPointF(), false));
    QCOMPARE(cursor.x, cursorAfter);
    QCOMPARE(canvas.x, canvasAfter);
  }

  void touchPanStaysOnTheDisplay_data() {
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<QPointF>("after");
    // 100 - 150 = -50 lies left of the display, so x stops at 0. The height was not touched and
    // remains 500.
    QTest::newRow("one side off: clamped") << QPointF(-150, 0) << QPointF(0, 500);
    // Here x would be -50 and y 500 - 550 = -50. With both outside, the whole step is dropped
    // instead of the pointer being pulled into the corner.
    QTest::newRow("both off: nothing") << QPointF(-150, -550) << QPointF(100, 500);
  }
  void touchPanStaysOnTheDisplay() {
    QFETCH(QPointF, delta);
    QFETCH(QPointF, after);
    auto ffi = f->makeSession();
    ffi->ffiModel().lastDisplaysRect = QRectF(0, 0, 1920, 1080);
    setView(ffi->canvasModel(), 1000, 700);
    CursorModel& cursor = ffi->cursorModel();
    cursor.x = 100;
    cursor.y = 500;
    await(cursor.updatePan(delta, QPointF(10, 10), true));
    QCOMPARE(QPointF(cursor.x, cursor.y), after);
  }

  // A touch pan over another window of the same peer (right of this one) moves the pointer there;
  // up to this window's edge it pans here, whatever the device pixel ratio: the frames are in Qt's
  // units, as the position is.
  void touchPanIntoAnotherWindow_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<double>("cursorAfter"); // 100 when the pan went to the other window
    QTest::newRow("ratio 1, inside") << 1.0 << QPointF(1000, 500) << 110.0;
    // The row that tells the units apart. Were the frame divided by the ratio, this window would
    // end at 1920 / 2 = 960 and a touch at 1000 would count as outside it; in Qt's units it is
    // inside, and the pointer goes from 100 to 110.
    QTest::newRow("ratio 2, inside") << 2.0 << QPointF(1000, 500) << 110.0;
    QTest::newRow("ratio 1, over the other") << 1.0 << QPointF(1950, 500) << 100.0;
    QTest::newRow("ratio 2, over the other") << 2.0 << QPointF(1950, 500) << 100.0;
  }
  void touchPanIntoAnotherWindow() {
    QFETCH(double, ratio);
    QFETCH(QPointF, at);
    QFETCH(double, cursorAfter);
    auto ffi = f->makeSession();
    ffi->ffiModel().lastDisplaysRect = QRectF(0, 0, 1920, 1080);
    setView(ffi->canvasModel(), 1920, 1080, ratio);
    ffi->canvasModel().devicePixelRatio = ratio;
    ffi->canvasModel().scale = 1;
    CursorModel& cursor = ffi->cursorModel();
    // The neighbour begins where this window ends, at 1920, and is 1108 high: the view's 1080 plus
    // the 28 of the tab bar. Its canvas is copied from this one and then given its own scale.
    RemoteWindowCoords other{QRectF(1920, 0, 1920, 1108), CanvasCoords::fromCanvasModel(ffi->canvasModel()),
                             CursorCoords{QPointF(1920, 0)}, QRectF(1920, 0, 1920, 1080)};
    other.canvas.scale = 1;
    other.relativeOffset = QPointF(1920, 0);
    cursor.otherWindowCoords = {other};
    // Both frames must be known before the pan, as the touch position is compared with them to
    // decide which window it belongs to.
    cursor.currentWindowFrame = QRectF(0, 0, 1920, 1108);
    cursor.x = 100;
    cursor.y = 500;
    await(cursor.updatePan(QPointF(10, 0), at, true));
    // A pan that goes to the other window leaves this cursor model at 100; the local case adds the
    // 10 of the delta.
    QCOMPARE(cursor.x, cursorAfter);
  }

  // ---- coordinates between windows

  void coordsJson() {
    // Built from two corners, so the written size is their difference: 110 - 10 = 100 wide and 70
    // - 20 = 50 high. The text comparison fixes the key order and the ".0" as well, because other
    // windows read this form.
    const QRectF rect(QPointF(10, 20), QPointF(110, 70));
    const auto json = rectToJson(rect);
    QCOMPARE(QString::fromStdString(json.dump()), QStringLiteral("{\"l\":10.0,\"t\":20.0,\"w\":100.0,\"h\":50.0}"));
    QCOMPARE(rectFromJson(json), rect);
    CanvasCoords canvas;
    canvas.scrollStyle = ScrollStyle::scrolledge;
    auto written = canvas.toJson();
    QCOMPARE(written["scrollStyle"].get<std::string>(), std::string("scrolledge"));
    // An unknown scroll style is not an error: it is read as scrollauto, and the names are matched
    // exactly, case included.
    written["scrollStyle"] = "ScrollEdge";
    QVERIFY(CanvasCoords::fromJson(written).scrollStyle == ScrollStyle::scrollauto);
    // The offsets must be written as real numbers. The integer 5 is refused although 5.0 is
    // accepted, so a writer must not shorten whole values.
    QVERIFY_THROWS_EXCEPTION(CoordsFormatError,
                             CursorCoords::fromJson(nlohmann::ordered_json{{"offset_x", 5}, {"offset_y", 1.0}}));
    QCOMPARE(CursorCoords::fromJson(nlohmann::ordered_json{{"offset_x", 5.0}, {"offset_y", 1.0}}).offset,
             QPointF(5, 1));
    RemoteWindowCoords record{QRectF(0, 0, 800, 600), canvas, CursorCoords{QPointF(3, 4)}, QRectF(0, 0, 1920, 1080)};
    // An answer is a JSON array whose elements are texts, each holding the JSON of one record. It
    // is encoded twice and must be decoded twice, which is why the bare number in "[1]" is refused
    // further down.
    nlohmann::ordered_json answer = nlohmann::ordered_json::array({record.toJson().dump()});
    const auto read = remoteWindowCoordsFromAnswer(QString::fromStdString(answer.dump()));
    QCOMPARE(read.size(), size_t(1));
    QCOMPARE(read[0].remoteRect, record.remoteRect);
    QCOMPARE(read[0].cursor.offset, QPointF(3, 4));
    QVERIFY_THROWS_EXCEPTION(CoordsFormatError, remoteWindowCoordsFromAnswer(QStringLiteral("[1]")));
  }

  // A session window's own record: without displays it has none to give.
  void remoteWindowCoordsOfASession() {
    auto ffi = f->makeSession();
    QVERIFY(!remoteWindowCoordsAnswer(*ffi, 2, QRectF(0, 0, 800, 600)));
    ffi->ffiModel().lastDisplaysRect = QRectF(1920, 0, 1920, 1080);
    CanvasModel& canvas = ffi->canvasModel();
    setView(canvas, 1000, 700);
    // Takes the size from the hooks set by setView, 1000 x (728 - 28). Without it the record would
    // not carry the view's size that is checked below.
    CanvasModel::TestAccess::updateSize(canvas);
    canvas.scale = 0.5;
    canvas.x = -100;
    canvas.y = 20;
    // The origin is added to the cursor offset. It is set apart from lastDisplaysRect, which
    // supplies the remote rectangle.
    ffi->cursorModel().displayOriginX = 1920;
    QVERIFY(!remoteWindowCoordsAnswer(*ffi, 2, std::nullopt)); // a hidden window
    const auto answer = remoteWindowCoordsAnswer(*ffi, 2, QRectF(10, 20, 1000, 728));
    QVERIFY(answer);
    const auto list = remoteWindowCoordsFromAnswer(
        QString::fromStdString(nlohmann::ordered_json::array({answer->toStdString()}).dump()));
    QCOMPARE(list.size(), size_t(1));
    QCOMPARE(list[0].windowRect, QRectF(10, 20, 1000, 728));
    QCOMPARE(list[0].remoteRect, QRectF(1920, 0, 1920, 1080));
    QCOMPARE(list[0].canvas.scale, 0.5);
    QCOMPARE(list[0].canvas.size, QSizeF(1000, 700));
    // The remote point under the view's top-left corner.
    QCOMPARE(list[0].cursor.offset, QPointF(1920 + 200, -40));
  }

  // ---- edge scroll

  void edgeScroll_data() {
    QTest::addColumn<int>("offset"); // horizontal scroll position, of 0..2000
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<QPoint>("bump");
    QTest::addColumn<double>("scrolled");
    // The edge band is 100 wide, so the inner area ends at 900 and a pointer at 950 is 50 into the
    // band. The canvas scrolls by 50, to 1050, and the pointer is pushed back by one more, -51,
    // which puts it at 899, inside the inner area.
    QTest::newRow("right band") << 1000 << QPointF(950, 400) << QPoint(-51, 0) << 1050.0;
    // Mirrored: 30 is 100 - 30 = 70 into the left band. The position drops from 1000 to 930 and
    // the pointer is pushed right by 71, to 101.
    QTest::newRow("left band") << 1000 << QPointF(30, 400) << QPoint(71, 0) << 930.0;
    // The bar already stands at its maximum, so there is nothing to scroll. The pointer is not
    // bumped, and a running fallback is stopped.
    QTest::newRow("at the end") << 2000 << QPointF(990, 400) << QPoint() << 2000.0;
  }
  void edgeScroll() {
    QFETCH(int, offset);
    QFETCH(QPointF, pointer);
    QFETCH(QPoint, bump);
    QFETCH(double, scrolled);
    auto ffi = f->makeSession();
    CanvasModel& canvas = ffi->canvasModel();
    canvas.size = QSizeF(1000, 800);
    QScrollBar h(Qt::Horizontal), v(Qt::Vertical);
    h.setRange(0, 2000);
    // Page steps equal the view, 1000 x 800, as in a real scroll view. The vertical bar stands in
    // the middle and the pointer stays at y = 400, away from the upper and lower bands, so just
    // the horizontal axis moves.
    h.setPageStep(1000);
    h.setValue(offset);
    v.setRange(0, 2000);
    v.setPageStep(800);
    v.setValue(1000);
    canvas.horizontal().attach(&h);
    canvas.vertical().attach(&v);
    auto owned = std::make_unique<HandTicker>();
    // The canvas takes ownership of the ticker. The raw pointer is taken before the move and stays
    // valid as long as the canvas keeps the ticker.
    HandTicker* ticker = owned.get();
    canvas.initializeEdgeScrollFallback(std::move(owned));
    std::vector<QPoint> bumps;
    // Stands in for the main window moving the real pointer. Returning true reports that the
    // pointer was moved, so the canvas scrolls right away and does not need the ticker.
    canvas.bumpMouse = [&](int dx, int dy) -> QCoro::Task<bool> {
      bumps.push_back(QPoint(dx, dy));
      co_return true;
    };
    canvas.rearmEdgeScroll();
    await(canvas.edgeScrollMouse(500, 400)); // the inner area arms it
    QVERIFY(CanvasModel::TestAccess::edgeScrollState(canvas) == EdgeScrollState::active);
    ticker->active = true; // a running fallback stops when nothing is left to scroll
    await(canvas.edgeScrollMouse(pointer.x(), pointer.y()));
    if (bump.isNull()) {
      QVERIFY(bumps.empty());
      QVERIFY(!ticker->active);
    } else {
      QCOMPARE(bumps.size(), size_t(1));
      QCOMPARE(bumps[0], bump);
    }
    // The position is kept twice: as a real number in the canvas and as an integer in the bar.
    // Both must have moved to the same place.
    QCOMPARE(canvas.getScrollInfo().first.x(), scrolled);
    QCOMPARE(h.value(), int(scrolled));
    canvas.disableEdgeScroll();
    QVERIFY(!ticker->active);
  }

  // Entering edge scroll takes two steps. rearmEdgeScroll goes from inactive to armed, and a
  // pointer seen in the inner area goes from armed to active. A pointer that comes in over the
  // edge therefore does not scroll before it has been inside once.
  void edgeScrollWaitsForTheInnerArea() {
    auto ffi = f->makeSession();
    CanvasModel& canvas = ffi->canvasModel();
    canvas.size = QSizeF(1000, 800);
    QScrollBar h(Qt::Horizontal);
    h.setRange(0, 2000);
    h.setPageStep(1000);
    h.setValue(1000);
    canvas.horizontal().attach(&h);
    int bumps = 0;
    canvas.bumpMouse = [&](int, int) -> QCoro::Task<bool> {
      ++bumps;
      co_return true;
    };
    await(canvas.edgeScrollMouse(20, 400)); // inactive
    canvas.rearmEdgeScroll();
    await(canvas.edgeScrollMouse(20, 400));
    // Moving from one band to the other does not count as having been inside, so the state is
    // still armed afterwards.
    await(canvas.edgeScrollMouse(990, 400));
    QCOMPARE(bumps, 0);
    QVERIFY(CanvasModel::TestAccess::edgeScrollState(canvas) == EdgeScrollState::armed);
    await(canvas.edgeScrollMouse(100, 100)); // the inner area's top-left corner counts as inside
    await(canvas.edgeScrollMouse(20, 400));
    QCOMPARE(bumps, 1);
  }

  // Refused bumps: the ticker scrolls, by velocity x 0.006 a millisecond, in real numbers.
  void edgeScrollTickerAddsUpFractions() {
    auto ffi = f->makeSession();
    CanvasModel& canvas = ffi->canvasModel();
    canvas.size = QSizeF(1000, 800);
    QScrollBar h(Qt::Horizontal);
    h.setRange(0, 2000);
    h.setPageStep(1000);
    h.setValue(1000);
    canvas.horizontal().attach(&h);
    auto owned = std::make_unique<HandTicker>();
    HandTicker* ticker = owned.get();
    canvas.initializeEdgeScrollFallback(std::move(owned));
    int bumps = 0;
    canvas.bumpMouse = [&](int, int) -> QCoro::Task<bool> {
      ++bumps;
      // A refusal means the pointer cannot be moved on this system. The canvas remembers it in
      // bumpMouseSupported and starts the ticker instead of scrolling at once.
      co_return false;
    };
    canvas.rearmEdgeScroll();
    await(canvas.edgeScrollMouse(500, 400));
    await(canvas.edgeScrollMouse(980, 400)); // velocity 80: 0.48 px a millisecond
    QCOMPARE(bumps, 1);
    QVERIFY(!canvas.bumpMouseSupported);
    QVERIFY(ticker->active);
    ticker->tick(std::chrono::microseconds(5000));
    QCOMPARE(canvas.getScrollInfo().first.x(), 1000.0); // the first tick only takes the time
    // Ten steps of 1 ms at 0.48 each add up to 4.8. The tolerance covers the rounding errors of
    // adding such fractions.
    for (int ms = 1; ms <= 10; ++ms) ticker->tick(std::chrono::microseconds(5000 + ms * 1000));
    QVERIFY2(std::abs(canvas.getScrollInfo().first.x() - 1004.8) < 1e-6,
             qPrintable(QString::number(canvas.getScrollInfo().first.x())));
    // The bar holds whole numbers, so 1004.8 shows as 1005. The sum must be kept in the canvas:
    // read back from the bar after each step, 0.48 would be rounded away and the view would never
    // move.
    QCOMPARE(h.value(), 1005);
    // Frames half a millisecond apart: every second one scrolls a millisecond's worth.
    for (int half = 1; half <= 20; ++half) ticker->tick(std::chrono::microseconds(15000 + half * 500));
    QVERIFY2(std::abs(canvas.getScrollInfo().first.x() - 1009.6) < 1e-6,
             qPrintable(QString::number(canvas.getScrollInfo().first.x())));
    // The pointer moves within the band while the ticker runs. This updates the scrolling but must
    // not ask for a bump that has already been refused.
    await(canvas.edgeScrollMouse(985, 400));
    QCOMPARE(bumps, 1); // no more bumps for this canvas
  }

  // ---- cursor shapes

  void cursorKeyAndScaleLimits() {
    CursorData d;
    d.peerId = QStringLiteral("P");
    d.id = QStringLiteral("7");
    d.image = QImage(32, 32, QImage::Format_RGBA8888);
    d.image->fill(Qt::red);
    d.width = d.rasterWidth = 32;
    d.height = d.rasterHeight = 32;
    // The last two numbers are the raster's size after scaling, 32 x 1.5 = 48. Asking for the key
    // also renders the pixels, which the next check sees as 48 x 48 x 4 bytes.
    QCOMPARE(d.updateGetKey(1.5), QStringLiteral("P_7_480000000_480000000_48_48"));
    QCOMPARE(d.pixels->size(), qsizetype(48 * 48 * 4));
    MessageLog log;
    CursorData big;
    big.id = QStringLiteral("9");
    big.width = big.height = 64;
    // The larger side decides: 512 / 64 = 8 is the greatest scale, so 20 is cut to 8. The repeat
    // gives the same answer but no second message, since the cut is logged once.
    QCOMPARE(CursorData::TestAccess::limitScale(big, 20), 8.0);
    QCOMPARE(CursorData::TestAccess::limitScale(big, 20), 8.0);
    QCOMPARE(log.count(QStringLiteral("Cursor 9: rejected scale 20 for 64x64; using 8 (maximum raster side 512).")), 1);
    big.scale = 2;
    // A requested scale of 0 is unusable, and the cursor's current scale is kept.
    QCOMPARE(CursorData::TestAccess::limitScale(big, 0), 2.0);
    // The copy is put back to scale 1 and a 32 x 32 raster, because the call for the key above has
    // already scaled d to 48.
    CursorData small = d;
    small.scale = 1;
    small.rasterWidth = small.rasterHeight = 32;
    // 32 x 0.1 would be about 3 pixels. The side is held at 12, so the scale becomes 12 / 32 =
    // 0.375 and the raster follows it.
    QCOMPARE(CursorData::TestAccess::checkUpdateScale(small, 0.1), 0.375);
    QCOMPARE(QSize(small.rasterWidth, small.rasterHeight), QSize(12, 12));
    // A side of 0 divides nothing.
    CursorData empty;
    empty.scale = 1;
    // Sides of 0 would otherwise end up as divisors in the limits. The current scale is returned
    // instead.
    QCOMPARE(CursorData::TestAccess::limitScale(empty, 3), 1.0);
  }

  void nativeKeyCarriesTheModelNumber() {
    std::vector<std::unique_ptr<FFI>> sessions;
    // A session makes its cursor model at first use, which numbers it.
    for (int i = 0; i < 4; ++i) {
      sessions.push_back(f->makeSession());
      sessions.back()->cursorModel();
    }
    CursorModel& fourth = sessions[3]->cursorModel();
    // Numbers are given in the order in which the cursor models are made, so the fourth is three
    // above the first. Only the difference is checked, not the starting number.
    QCOMPARE(fourth.modelNumber - sessions[0]->cursorModel().modelNumber, 3);
    fourth.peerId = QStringLiteral("P");
    fourth.setId(QStringLiteral("7"));
    await(fourth.updateCursorData(QStringLiteral("7"), 0, 0, 32, 32, solidRgba(32, 32, 1)));
    auto custom = fourth.currentCustomCursorData(1.5);
    QVERIFY(custom);
    // The model's number in front keeps two sessions apart that show the same peer, id and size;
    // without it they would share one native cursor.
    QCOMPARE(fourth.nativeKey(*custom, 1.5),
             QString::number(fourth.modelNumber) + QStringLiteral("_P_7_480000000_480000000_48_48"));
    // A new key takes the id out of the registered ones.
    fourth.registered(*custom);
    QVERIFY(CursorModel::TestAccess::isRegisteredId(fourth, QStringLiteral("7")));
    // Called for its effect, and its result is dropped: ratio 2 changes the size and with it the
    // key, so the cursor registered under the old key no longer counts for this id.
    fourth.nativeKey(*custom, 2);
    QVERIFY(!CursorModel::TestAccess::isRegisteredId(fourth, QStringLiteral("7")));
  }

  void imagesAreBounded_data() {
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<int>("shapes");
    QTest::addColumn<int>("kept");
    // While the remote cursor is not drawn, only the current shape keeps its image, however many
    // have been sent.
    QTest::newRow("not drawn") << false << 3 << 1;
    // One shape more than the limit of 64, so exactly one must go. It is the oldest, "0", as the
    // check at the end shows.
    QTest::newRow("drawn") << true << 65 << 64;
  }
  void imagesAreBounded() {
    QFETCH(bool, drawn);
    QFETCH(int, shapes);
    QFETCH(int, kept);
    auto ffi = f->makeSession();
    CursorModel& cursor = ffi->cursorModel();
    cursor.peerId = QStringLiteral("P");
    if (drawn) {
      // The state has to be created in the container before it can be found and set. It is keyed
      // by peer id, the same "P" that the cursor model carries.
      ShowRemoteCursorState::init(f->app().container(), QStringLiteral("P"));
      ShowRemoteCursorState::find(f->app().container(), QStringLiteral("P")).set(true);
    }
    for (int i = 0; i < shapes; ++i) {
      const QString id = QString::number(i);
      cursor.setId(id);
      await(cursor.updateCursorData(id, 0, 0, 4, 4, solidRgba(4, 4, char(i))));
    }
    QCOMPARE(CursorModel::TestAccess::imageCount(cursor), kept);
    QVERIFY(CursorModel::TestAccess::currentImage(cursor));
    // The shape last shown must survive the trimming, or the current cursor would lose its image.
    QVERIFY(CursorModel::TestAccess::imageIds(cursor).contains(QString::number(shapes - 1)));
    if (drawn) QVERIFY(!CursorModel::TestAccess::imageIds(cursor).contains(QStringLiteral("0")));
    // Pixel buffers of shapes switched away from, not registered: at most 64.
    QVERIFY(CursorModel::TestAccess::pixelHoldingIds(cursor).size() <= CursorModel::kMaxPixelHoldingIds);
    ShowRemoteCursorState::remove(f->app().container(), QStringLiteral("P"));
  }

  void badCursorBytesMakeTheIdUnavailable_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bytes");
    // One byte less than the 256 that 8 x 8 pixels need. The length is compared before the bytes
    // are read as an image.
    QTest::newRow("short") << 8 << 8 << 8 * 8 * 4 - 1;
    QTest::newRow("zero side") << 0 << 8 << 0;
    // The buffer is not empty here, so the negative side itself has to be refused; a check for
    // missing bytes would not be enough.
    QTest::newRow("negative side") << -4 << 8 << 64;
  }
  void badCursorBytesMakeTheIdUnavailable() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bytes);
    auto ffi = f->makeSession();
    CursorModel& cursor = ffi->cursorModel();
    cursor.setId(QStringLiteral("5"));
    await(cursor.updateCursorData(QStringLiteral("5"), 1, 1, width, height, QByteArray(bytes, '\x7f')));
    // The id is marked unavailable, and neither an image nor cursor data is kept for it.
    QCOMPARE(CursorModel::TestAccess::unavailableId(cursor), std::optional<QString>(QStringLiteral("5")));
    QVERIFY(!CursorModel::TestAccess::currentImage(cursor));
    QVERIFY(!CursorModel::TestAccess::cursorData(cursor, QStringLiteral("5")));
  }

  void forgottenShapeAndRefetchAfterClear() {
    auto ffi = connectedCanvasSession();
    QVERIFY(ffi);
    CursorModel& cursor = ffi->cursorModel();
    MessageLog log;
    // The core keeps only what it sent: "42" it never had.
    cursor.setId(QStringLiteral("42"));
    // Returns before the core has answered; the result appears in the model later, hence the wait.
    cursor.restorePixels(QStringLiteral("42"));
    QVERIFY(waitUntil([&] { return CursorModel::TestAccess::unavailableId(cursor) == QStringLiteral("42"); }));
    QCOMPARE(log.count(QStringLiteral("Cursor 42 is not kept by the core")), 1);
    // The demo arrow is kept; a fetch that completes after clear stores nothing.
    cursor.setId(QStringLiteral("1001"));
    cursor.clear();
    const int calls = int(core.calls("session_get_cursor_shape"));
    cursor.restorePixels(QStringLiteral("1001"));
    // Read after the fetch has started, so the clear that follows is the only step expected to
    // change it. A fetch belongs to the generation it started in, and its answer is dropped if the
    // two no longer match.
    const int generation = CursorModel::TestAccess::generation(cursor);
    cursor.clear();
    QVERIFY(waitUntil([&] { return core.calls("session_get_cursor_shape") > calls; }));
    // Being called is not yet having answered. The core is drained first, so the checks below do
    // not pass merely because the answer is still on its way.
    core.drain();
    QCOMPARE(CursorModel::TestAccess::generation(cursor), generation + 1);
    QVERIFY(!CursorModel::TestAccess::cursorData(cursor, QStringLiteral("1001")));
    QCOMPARE(CursorModel::TestAccess::imageCount(cursor), 0);
  }

  // Shapes as a peer sends them, through the core and the session stream.
  void scriptedCursorRecords_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("available");
    QTest::newRow("whole") << 8 << 8 << 256 << true;
    QTest::newRow("one byte short") << 8 << 8 << 255 << false;
    QTest::newRow("zero side") << 0 << 8 << 0 << false;
  }
  void scriptedCursorRecords() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bytes);
    QFETCH(bool, available);
    auto ffi = connectedCanvasSession();
    QVERIFY(ffi);
    CursorModel& cursor = ffi->cursorModel();
    QVERIFY(f->peers.sendCursor(ffi->sessionId, "77", 2, 3, width, height, QByteArray(bytes, '\x40')));
    // Id and shape arrive through the session's stream, so the test waits for both the id and the
    // result that goes with it. Waiting for the id alone could look at the model too early.
    QVERIFY(waitUntil([&] {
      return CursorModel::TestAccess::id(cursor) == QStringLiteral("77") &&
             (available ? CursorModel::TestAccess::cursorData(cursor, QStringLiteral("77")) != nullptr : CursorModel::TestAccess::unavailableId(cursor).has_value());
    }));
    if (available) {
      QCOMPARE(CursorModel::TestAccess::currentImage(cursor)->size(), QSize(width, height));
      QCOMPARE(QPointF(cursor.hotx, cursor.hoty), QPointF(2, 3));
    } else {
      QVERIFY(!CursorModel::TestAccess::cursorData(cursor, QStringLiteral("77")));
    }
  }

  void shapeTheCoreForgotIsUnavailable() {
    auto ffi = connectedCanvasSession();
    QVERIFY(ffi);
    CursorModel& cursor = ffi->cursorModel();
    QVERIFY(f->peers.sendCursor(ffi->sessionId, "78", 0, 0, 4, 4, QByteArray(64, '\x10')));
    QVERIFY(waitUntil([&] { return CursorModel::TestAccess::cursorData(cursor, QStringLiteral("78")) != nullptr; }));
    // Both copies have to go, the core's here and the app's by clear. If either were left, the id
    // could still be shown and nothing would be found missing.
    QVERIFY(f->peers.forgetCursor(ffi->sessionId, "78"));
    cursor.clear(); // the app's copy goes too: the next use fetches it again
    MessageLog log;
    // The event names a shape without carrying its pixels, as when a peer returns to a shape it
    // has sent before. The model then has to ask the core for it.
    QVERIFY(f->peers.sendEvent(ffi->sessionId, "{\"name\": \"cursor_id\", \"id\": \"78\"}"));
    QVERIFY(waitUntil([&] { return CursorModel::TestAccess::unavailableId(cursor) == QStringLiteral("78"); }));
    QCOMPARE(log.count(QStringLiteral("Cursor 78 is not kept by the core")), 1);
    QVERIFY(!CursorModel::TestAccess::currentImage(cursor));
  }

  void demoPeerSwitchesCursorAndReportsQuality() {
    // A second peer beside the one from init, with short intervals: the cursor changes every 150
    // ms and the quality status comes every 100 ms, so the waits below end soon.
    QVERIFY(f->peers.putPeer(std::string("{\"id\": \"900100301\", \"frame_interval_ms\": 5000, ") +
                             "\"cursor_switch_ms\": 150, \"quality_status_ms\": 100, " +
                             "\"displays\": [{\"x\": 0, \"y\": 0, \"width\": 64, \"height\": 48}]}"));
    auto ffi = f->makeSession();
    SessionStartOptions o;
    o.id = QStringLiteral("900100301");
    ffi->start(o);
    CursorModel& cursor = ffi->cursorModel();
    // Drawn as the page draws it: asking for the image fetches a shape whose image was dropped (one
    // image only while the remote cursor is not drawn).
    auto shows = [&](const char* id, QSize size) {
      return waitUntil([&] {
        // The id is compared first, so image() is called just for the shape waited for. The call
        // may return null while the fetch is under way; the next turn of the wait asks again.
        const QImage* image = CursorModel::TestAccess::id(cursor) == QLatin1String(id) ? cursor.image() : nullptr;
        return image && image->size() == size;
      });
    };
    QVERIFY(shows("1002", QSize(7, 16))); // the beam
    QVERIFY(shows("1001", QSize(12, 19))); // the arrow
    // Two shapes have been shown but one image remains, as the remote cursor is not drawn in this
    // session.
    QCOMPARE(CursorModel::TestAccess::imageCount(cursor), 1);
    QVERIFY(waitUntil([&] {
      return QualityMonitorModel::TestAccess::values(ffi->qualityMonitorModel()).codecFormat == QStringLiteral("VP9");
    }));
    QVERIFY(QualityMonitorModel::TestAccess::values(ffi->qualityMonitorModel()).fps.has_value());
  }

  // Model numbers and native cursors belong to their window: a second window counts from where the
  // first began, and one window's clear leaves the other's cursor of the same key.
  void cursorStateIsPerWindow() {
    DialogWindow second;
    QVERIFY(second.start());
    // Each engine has its own registrar and its own native cursors, so the plugin must be
    // registered with both before a cursor can be built in either.
    for (uiengine::Engine* engine : {&f->window.engine, &second.engine})
      CustomCursorPluginRegisterWithRegistrar(engine->registrarForPlugin(kCustomCursorRegistrarName));
    auto a = f->makeSession();
    auto a2 = f->makeSession();
    auto a3 = f->makeSession();
    // Numbered as their cursor models are made, at first use.
    for (FFI* session : {a.get(), a2.get(), a3.get()}) session->cursorModel();
    QCOMPARE(a3->cursorModel().modelNumber, a->cursorModel().modelNumber + 2);
    auto b = std::make_unique<FFI>(*second.app);
    // Each window counts for itself, so its first session gets the same number as the other
    // window's first. This is what makes the two keys below identical.
    QCOMPARE(b->cursorModel().modelNumber, a->cursorModel().modelNumber);
    QVERIFY(&f->app().cursorWindowState() != &second.app->cursorWindowState());
    QVERIFY(f->app().cursorWindowState().preDefaultCursor.cursorData());
    QCOMPARE(f->app().cursorWindowState().preDefaultCursor.cursorData()->hotx, 16.0);
    QString keys[2];
    FFI* sessions[2] = {a.get(), b.get()};
    uiengine::Engine* engines[2] = {&f->window.engine, &second.engine};
    for (int i = 0; i < 2; ++i) {
      CursorModel& cursor = sessions[i]->cursorModel();
      cursor.peerId = QStringLiteral("P");
      cursor.setId(QStringLiteral("7"));
      await(cursor.updateCursorData(QStringLiteral("7"), 1, 1, 8, 8, solidRgba(8, 8, 9)));
      // Builds the cursor for this window's engine from the model's data. The reference already
      // has its key, while the native cursor may appear later, so it is waited for further down.
      const MouseCursorRef ref = buildCursorOfCache(*engines[i], cursor, cursor.currentCustomCursorData(1), 1);
      QVERIFY(ref.key());
      keys[i] = *ref.key();
    }
    // The keys must be equal for the rest to mean anything: with different keys, clearing one
    // window could not touch the other's cursor even in a shared registry.
    QCOMPARE(keys[0], keys[1]);
    QVERIFY(waitUntil([&] {
      return uiengine::MouseCursors::forEngine(*engines[0]).find(keys[0]) &&
             uiengine::MouseCursors::forEngine(*engines[1]).find(keys[1]);
    }));
    a->cursorModel().clear();
    QVERIFY(waitUntil([&] { return !uiengine::MouseCursors::forEngine(*engines[0]).find(keys[0]); }));
    // A removal that reached the wrong window could come late, so pending work is finished before
    // the second cursor is looked up.
    core.drain();
    QVERIFY(uiengine::MouseCursors::forEngine(*engines[1]).find(keys[1]));
    b.reset();
  }

  // ---- quality

  void qualityFps_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("fps");
    // There are three displays but the status names two. The third counts as 0, so the text has
    // one number for each display, in their order.
    QTest::newRow("all three shown") << -1 << "30 25 0";
    QTest::newRow("display 1") << 1 << "25";
  }
  void qualityFps() {
    QFETCH(int, current);
    QFETCH(QString, fps);
    auto ffi = f->makeSession();
    PeerInfo& pi = ffi->ffiModel().peerInfo();
    pi.displays.set(std::vector<PeerDisplay>(3));
    pi.currentDisplay = current;
    QualityMonitorModel& q = ffi->qualityMonitorModel();
    int notified = 0;
    QObject::connect(&q, &QualityMonitorModel::changed, [&] { ++notified; });
    // The value of "fps" is itself a JSON text that maps display indexes to rates, so it is parsed
    // a second time. All fields of one status lead to a single notification.
    q.updateQualityStatus(nlohmann::ordered_json{{"fps", "{\"0\": 30, \"1\": 25}"}, {"speed", "1.2Mb/s"}});
    QCOMPARE(QualityMonitorModel::TestAccess::values(q).fps, std::optional<QString>(fps));
    QCOMPARE(notified, 1);
    // An empty text changes nothing; a number where a text belongs stops there, unheard.
    q.updateQualityStatus(nlohmann::ordered_json{{"speed", ""}, {"delay", 12}, {"chroma", "444"}});
    // The empty speed left the old text in place, and the number in "delay" ended the update, so
    // "chroma" was not taken over and nobody was notified.
    QCOMPARE(QualityMonitorModel::TestAccess::values(q).speed, std::optional<QString>(QStringLiteral("1.2Mb/s")));
    QVERIFY(!QualityMonitorModel::TestAccess::values(q).chroma);
    QCOMPARE(notified, 1);
  }
};

BRISEN_TEST_MAIN(TestCanvasCursor)
#include "test_canvas_cursor.moc"
