// The display menu's size controls: the custom scale's percent, slider positions and stored text;
// the custom-scale controls writing the percent once per pause (and on closing); the screen
// adjustor's fitted frame and when "Adjust Window" is offered, against the stand-in core.
#include "context/shared_state.h"
#include "desktop/widgets/remote_toolbar_kit.h"
#include "desktop/widgets/remote_toolbar_scale.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/state_global.h"
#include "models/canvas_model.h"
#include "models/custom_scale.h"
#include "models/ffi.h"
#include "models/ffi_model.h"

#include "tests/app/models/session_fixture.h"
#include "test_main.h"
#include "widgets/custom_alert_dialog.h"

#include <QAbstractButton>
#include <QTest>

#include <cmath>
#include <memory>

using remote_toolbar::AdjustFrameInput;
using remote_toolbar::CustomScaleControls;
using remote_toolbar::ScreenAdjustor;

namespace {

// Used in the peer's JSON, for the connection and as the key of the shared states, which must all
// agree.
const char* kScalePeer = "700800960";

// The small display only serves to get a session going; exampleAdjustor() puts the 1920 x 1080 of
// the worked examples over it.
std::string scalePeerJson() {
  return "{\"id\": \"" + std::string(kScalePeer) + "\", \"version\": \"1.4.2\", \"platform\": \"Windows\", "
         "\"frame_interval_ms\": 100, \"displays\": [{\"x\": 0, \"y\": 0, \"width\": 64, \"height\": 48}]}";
}

// Gives the four edges, not a width and height: "624,283,2560,1400" is a frame 1936 wide and 1117
// high. A missing frame becomes "none", so both outcomes can be compared as text and a failure
// prints readable numbers.
QString scaleRectText(const std::optional<QRectF>& r) {
  if (!r) return QStringLiteral("none");
  return QStringLiteral("%1,%2,%3,%4").arg(r->left()).arg(r->top()).arg(r->right()).arg(r->bottom());
}

// Both rectangles are the same, so nothing of the screen is taken away from the work area; k is
// the screen's scale.
ScreenInfo scaleScreen(double w, double h, double k = 1) { return ScreenInfo{QRectF(0, 0, w, h), QRectF(0, 0, w, h), k}; }

// The window of the example: a 1000 x 700 view in a 1016 x 709 frame at (100, 100), a remote display
// of 1920 x 1080 at canvas scale 1.
AdjustFrameInput scaleExampleWindow(ScreenInfo screen) {
  AdjustFrameInput in;
  in.screen = screen;
  // The frame exceeds the view by 16 in width and 9 in height. Together with the tab bar of 28,
  // showing the remote display in full takes 1920 + 16 = 1936 by 1080 + 9 + 28 = 1117, the size
  // behind most expected frames below.
  in.windowFrame = QRectF(100, 100, 1016, 709);
  in.viewSize = QSizeF(1000, 700);
  in.displayWidth = 1920;
  in.displayHeight = 1080;
  in.canvasScale = 1;
  in.tabBarHeight = 28;
  return in;
}

} // namespace

// Covers three layers in turn: the pure percent and position mapping, the controls that delay
// their writes on the fixture's clock, and the adjustor with its window calls replaced by fixed
// answers. What was written is read back from the core, not from the widgets.
class TestToolbarScale : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<SessionFixture> f;
  std::unique_ptr<FFI> ffi;

  QString peerId() const { return QString::fromLatin1(kScalePeer); }
  // Counts the tests' own set-up writes as well, so each test takes a starting count after its
  // set-up and compares against that.
  int64_t uiOptionWrites() { return core.calls("session_set_ui_option"); }
  // Reads through the bridge, so it shows what the core really holds and not what the controls
  // display.
  std::optional<QString> storedPercentText() { return await(f->bridge().sessionGetUiOption(ffi->sessionId)); }
  void setViewStyle(const char* style) { await(f->bridge().sessionSetViewStyle(ffi->sessionId, QString::fromLatin1(style))); }
  // Lets the core answer what the controls sent, a while for a write too many to show.
  void settle() {
    // The wait in the middle runs Qt's event loop, in which handled replies may send further
    // calls; the second waitIdle() lets the core finish those too.
    core.waitIdle();
    QTest::qWait(50);
    core.waitIdle();
  }

  // An adjustor over the session whose window is the example's unless changed.
  std::unique_ptr<ScreenAdjustor> exampleAdjustor(ScreenInfo screen, int tabs) {
    auto adjustor = std::make_unique<ScreenAdjustor>(*ffi, [] {});
    // A reference to the adjustor's own table of window calls. Replacing them keeps the real
    // window and screen of the test machine out of the results.
    auto& ops = remote_toolbar::ScreenAdjustor::TestAccess::ops(*adjustor);
    ops.viewSize = []() -> std::optional<QSizeF> { return QSizeF(1000, 700); };
    ops.currentScreen = [screen] { return screen; };
    ops.getFrame = []() -> QCoro::Task<QRectF> { co_return QRectF(100, 100, 1016, 709); };
    // Records the frame instead of moving a window. The lambda holds this test object, so the
    // adjustor must not outlive it; the frame is taken by value, so the coroutine keeps its own
    // copy.
    ops.setFrame = [this](QRectF frame) -> QCoro::Task<void> {
      setFrames.push_back(frame);
      co_return;
    };
    ops.isMaximized = []() -> QCoro::Task<bool> { co_return false; };
    ops.remoteCount = [tabs] { return tabs; };
    // The remote display of the example.
    ffi->ffiModel().lastDisplaysRect = QRectF(0, 0, 1920, 1080);
    // This changes the session itself and not just the adjustor, so it stays in force for
    // adjustors made later in the same test.
    ffi->canvasModel().scale = 1;
    return adjustor;
  }
  // Filled by the adjustor's replaced setFrame and emptied in init(), so a test sees only its own
  // frames.
  std::vector<QRectF> setFrames;

private slots:
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->startWith({scalePeerJson()}));
    initSharedStates(f->app().container(), peerId());
    ffi = f->connect(kScalePeer, SessionFixture::Ready::frameAndPeerInfo);
    QVERIFY(ffi);
    setFrames.clear();
  }
  // The shared states live in the app's container, so they must be removed while the fixture still
  // exists; the session goes before both.
  void cleanup() {
    ffi.reset();
    removeSharedStates(f->app().container(), peerId());
    f.reset();
    core.reset();
  }

  // ---- the percent and the slider

  void percentToPosition_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<double>("pos");
    // The scale has two straight parts: 5 to 100 % fills the first third of the slider and 100 to
    // 1000 % the other two thirds.
    QTest::newRow("100 at a third") << 100 << 1.0 / 3;
    QTest::newRow("5 at the start") << 5 << 0.0;
    QTest::newRow("1000 at the end") << 1000 << 1.0;
    // 550 is halfway from 100 to 1000, so it lies halfway along the upper part: 1/3 + 1/2 * 2/3 =
    // 2/3.
    QTest::newRow("550 at two thirds") << 550 << 2.0 / 3;
    QTest::newRow("below the range clamped") << 0 << 0.0;
    QTest::newRow("above the range clamped") << 5000 << 1.0;
  }
  void percentToPosition() {
    QFETCH(int, percent);
    QFETCH(double, pos);
    // A third has no exact binary form, so the positions are compared with a small tolerance.
    QVERIFY2(std::abs(custom_scale::mapPercentToPos(percent) - pos) < 1e-9,
             qPrintable(QString::number(custom_scale::mapPercentToPos(percent))));
  }

  void positionToPercent_data() {
    QTest::addColumn<double>("pos");
    QTest::addColumn<int>("percent");
    // 0.5 is a quarter of the way from 1/3 to 1, which gives 100 + 0.25 * 900 = 325.
    QTest::newRow("0.5") << 0.5 << 325;
    // In the lower part 0.2 is 0.6 of the way to 1/3, which gives 5 + 0.6 * 95 = 62.
    QTest::newRow("0.2") << 0.2 << 62;
    // Only 0.0017 away from 1/3; without the snap this would come out as 102.
    QTest::newRow("0.335 snaps to 100") << 0.335 << 100;
    // 0.0067 away from 1/3 is outside the snap: 100 + 0.01 * 900 = 109.
    QTest::newRow("0.34 does not snap") << 0.34 << 109;
    QTest::newRow("start") << 0.0 << 5;
    QTest::newRow("below the start") << -0.5 << 5;
    QTest::newRow("end") << 1.0 << 1000;
    QTest::newRow("past the end") << 3.0 << 1000;
  }
  void positionToPercent() {
    QFETCH(double, pos);
    QFETCH(int, percent);
    // The snap comes first, on the position; the mapping alone would never pull a nearby position
    // onto 100.
    QCOMPARE(custom_scale::mapPosToPercent(custom_scale::snapNormalizedPos(pos)), percent);
  }

  void storedPercent_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("percent");
    QTest::addColumn<double>("scale");
    QTest::newRow("none") << QString() << false << 100 << 1.0;
    // An option stored as empty text reads like one never stored: both give the default of 100.
    QTest::newRow("empty") << QString() << true << 100 << 1.0;
    QTest::newRow("abc") << "abc" << true << 100 << 1.0;
    // A number out of range is moved to the nearest limit, 5 or 1000, whereas text that is no
    // number falls back to 100.
    QTest::newRow("3") << "3" << true << 5 << 0.05;
    QTest::newRow("2000") << "2000" << true << 1000 << 10.0;
    QTest::newRow("150") << "150" << true << 150 << 1.5;
    // Zero is a valid number, so it is raised to 5 and does not count as unset.
    QTest::newRow("0") << "0" << true << 5 << 0.05;
  }
  void storedPercent() {
    QFETCH(QString, stored);
    QFETCH(bool, present);
    QFETCH(int, percent);
    QFETCH(double, scale);
    QCOMPARE(custom_scale::parseCustomScalePercent(present ? std::optional<QString>(stored) : std::nullopt), percent);
    // The canvas reads the same value back from the session.
    if (present) await(f->bridge().sessionSetUiOption(ffi->sessionId, QStringLiteral("custom_scale_percent"), stored));
    // With nothing written there is no stored value to read back, so this row ends with the
    // parser.
    if (!present) return;
    QCOMPARE(await(custom_scale::getSessionCustomScalePercent(f->app(), ffi->sessionId)), percent);
    // The canvas scale is the limited percent divided by 100, so a stored "2000" gives 10.0 and
    // not 20.0.
    QCOMPARE(await(getSessionCustomScale(f->app(), ffi->sessionId)), scale);
  }

  // ---- the controls

  void quickNudgesWriteOnce() {
    // Starts from another view style, so that finding "custom" at the end shows the controls
    // changed it.
    setViewStyle("original");
    await(f->bridge().sessionSetUiOption(ffi->sessionId, QStringLiteral("custom_scale_percent"), QStringLiteral("100")));
    std::vector<int> told;
    auto controls = std::make_unique<CustomScaleControls>(f->app(), *ffi, [&](int p) { told.push_back(p); });
    controls->show();
    QVERIFY(waitUntil([&] { return remote_toolbar::CustomScaleControls::TestAccess::sliderPosition(*controls) > 0.3; })); // the stored 100 read in
    const int64_t before = uiOptionWrites();
    // After five clicks 500 ms have passed on the fixture's clock since the first one, but only
    // 100 ms since the last, and that is what the pause is measured from.
    for (int i = 0; i < 5; ++i) {
      QTest::mouseClick(remote_toolbar::CustomScaleControls::TestAccess::increaseButton(*controls), Qt::LeftButton);
      f->clock->advance(std::chrono::milliseconds(100));
    }
    QCOMPARE(remote_toolbar::CustomScaleControls::TestAccess::scaleValue(*controls), 105);
    settle();
    QCOMPARE(uiOptionWrites(), before); // still within the pause
    f->clock->advance(std::chrono::milliseconds(300));
    // Six reports are expected: one for each of the five clicks and one more when the percent is
    // applied.
    QVERIFY(waitUntil([&] { return uiOptionWrites() == before + 1 && told.size() == 6; }));
    settle();
    // Checked again after settling, because a second write could arrive after the wait above has
    // ended.
    QCOMPARE(uiOptionWrites(), before + 1);
    QCOMPARE(storedPercentText(), std::optional<QString>(QStringLiteral("105")));
    // The view style became "custom" for the new percent.
    QCOMPARE(await(f->bridge().sessionGetViewStyle(ffi->sessionId)), std::optional<QString>(QStringLiteral("custom")));
    // The last 105 appears twice, first for the click and then for the write.
    QCOMPARE(told, (std::vector<int>{101, 102, 103, 104, 105, 105}));
  }

  void decreaseStopsAtFive() {
    await(f->bridge().sessionSetUiOption(ffi->sessionId, QStringLiteral("custom_scale_percent"), QStringLiteral("5")));
    CustomScaleControls controls(f->app(), *ffi);
    controls.show();
    QVERIFY(waitUntil([&] { return remote_toolbar::CustomScaleControls::TestAccess::scaleValue(controls) == 5; }));
    // Already at the lower limit, so the click must change neither the percent nor the slider,
    // whose start is 5 %.
    QTest::mouseClick(remote_toolbar::CustomScaleControls::TestAccess::decreaseButton(controls), Qt::LeftButton);
    QCOMPARE(remote_toolbar::CustomScaleControls::TestAccess::scaleValue(controls), 5);
    QCOMPARE(remote_toolbar::CustomScaleControls::TestAccess::sliderPosition(controls), 0.0);
  }

  void sliderMovesFeedOnlyChanges() {
    await(f->bridge().sessionSetUiOption(ffi->sessionId, QStringLiteral("custom_scale_percent"), QStringLiteral("100")));
    CustomScaleControls controls(f->app(), *ffi);
    // The stored percent is read asynchronously. Moving the slider earlier would let the late
    // answer overwrite the move.
    QVERIFY(waitUntil([&] { return std::abs(remote_toolbar::CustomScaleControls::TestAccess::sliderPosition(controls) - 1.0 / 3) < 1e-9; }));
    controls.onSliderChanged(0.335); // snaps back onto 100 %: no change
    QVERIFY(!remote_toolbar::CustomScaleControls::TestAccess::hasPending(controls));
    controls.onSliderChanged(0.5);
    // The shown percent and the thumb's text follow at once, while the write itself is still
    // pending.
    QCOMPARE(remote_toolbar::CustomScaleControls::TestAccess::scaleValue(controls), 325);
    QVERIFY(remote_toolbar::CustomScaleControls::TestAccess::hasPending(controls));
    QCOMPARE(remote_toolbar::CustomScaleSlider::TestAccess::thumbLabel(*remote_toolbar::CustomScaleControls::TestAccess::slider(controls)), QStringLiteral("325%"));
  }

  // Closing the controls within the pause applies the pending percent, unless the session closed.
  void closingAppliesPending_data() {
    QTest::addColumn<bool>("sessionClosed");
    QTest::newRow("open session") << false;
    QTest::newRow("closed session") << true;
  }
  void closingAppliesPending() {
    QFETCH(bool, sessionClosed);
    await(f->bridge().sessionSetUiOption(ffi->sessionId, QStringLiteral("custom_scale_percent"), QStringLiteral("100")));
    auto controls = std::make_unique<CustomScaleControls>(f->app(), *ffi);
    controls->show();
    QVERIFY(waitUntil([&] { return remote_toolbar::CustomScaleControls::TestAccess::sliderPosition(*controls) > 0.3; }));
    QTest::mouseClick(remote_toolbar::CustomScaleControls::TestAccess::increaseButton(*controls), Qt::LeftButton);
    QTest::mouseClick(remote_toolbar::CustomScaleControls::TestAccess::increaseButton(*controls), Qt::LeftButton);
    // Taken after both clicks: the clock has not moved since, so their 102 is still pending and
    // not yet counted.
    const int64_t before = uiOptionWrites();
    // Set before the controls are destroyed, since that is when they decide whether to apply the
    // pending percent.
    ffi->closed = sessionClosed;
    controls.reset();
    settle();
    // Moves well past the pause, so that a timer outliving the controls would show up as an extra
    // write.
    f->clock->advance(std::chrono::milliseconds(1000));
    if (!sessionClosed) QVERIFY(waitUntil([&] { return uiOptionWrites() == before + 1; }));
    settle();
    // Reopened before the stored text is read through the session.
    ffi->closed = false;
    QCOMPARE(uiOptionWrites(), before + (sessionClosed ? 0 : 1));
    QCOMPARE(storedPercentText(), std::optional<QString>(sessionClosed ? QStringLiteral("100") : QStringLiteral("102")));
  }

  // ---- the screen adjustor

  void adjustedFrame_data() {
    QTest::addColumn<QRectF>("workArea");
    QTest::addColumn<bool>("fullscreen");
    QTest::addColumn<bool>("forMenu");
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<QString>("expected");
    const QRectF example(100, 100, 1016, 709);
    // Centred on the old window, whose middle is (608, 454.5), the 1936 x 1117 frame would start
    // at (-360, -104), so it is pushed to the origin.
    QTest::newRow("raised into the work area") << QRectF(0, 0, 2560, 1400) << false << true << example << "0,0,1936,1117";
    // 1936 is wider than 1920, and 1117 is higher than 1040 as well; a frame that does not fit
    // gives none instead of being shrunk.
    QTest::newRow("too wide for the work area") << QRectF(0, 0, 1920, 1040) << false << true << example << "none";
    // Centred on the window when there is room around it.
    QTest::newRow("centred") << QRectF(0, 0, 3840, 2100) << false << false << QRectF(1000, 500, 1016, 709)
                             << "540,296,2476,1413";
    // Pushed back from the right and bottom edges.
    QTest::newRow("kept inside") << QRectF(0, 0, 2560, 1400) << false << false << QRectF(2000, 1200, 1016, 709)
                                 << "624,283,2560,1400";
    // In full screen the menu predicts the frame after leaving it: extras 16 and 9, a tab bar of 28.
    QTest::newRow("full screen predicted") << QRectF(0, 0, 2560, 1400) << true << true << QRectF(0, 0, 2560, 1440)
                                           << "312,161.5,2248,1278.5";
    // A frame smaller than its view is no window to go by.
    QTest::newRow("frame smaller than the view") << QRectF(0, 0, 2560, 1400) << false << true << QRectF(0, 0, 900, 600)
                                                 << "none";
  }
  void adjustedFrame() {
    QFETCH(QRectF, workArea);
    QFETCH(bool, fullscreen);
    QFETCH(bool, forMenu);
    QFETCH(QRectF, frame);
    QFETCH(QString, expected);
    AdjustFrameInput in = scaleExampleWindow(ScreenInfo{workArea, workArea, 1});
    in.windowFrame = frame;
    in.fullscreen = fullscreen;
    // In full screen the view fills the whole frame, so measuring gives extras of zero and the
    // predicted ones have to be used.
    if (fullscreen) in.viewSize = frame.size();
    QCOMPARE(scaleRectText(remote_toolbar::getAdjustedWindowFrame(in, forMenu)), expected);
  }

  void tooSmallAndScaledScreens() {
    AdjustFrameInput in = scaleExampleWindow(scaleScreen(2560, 1400));
    // A display this small would need a window of only 216 x 237, and no frame is offered for it.
    in.displayWidth = 200;
    in.displayHeight = 200;
    QCOMPARE(scaleRectText(remote_toolbar::getAdjustedWindowFrame(in, true)), QStringLiteral("none"));
    // At a screen scale of 2 the remote display takes twice the physical pixels.
    in = scaleExampleWindow(scaleScreen(5120, 2800, 2));
    // The view's 1000 x 700 is 2000 x 1400 physical pixels, which leaves extras of 16 and 9 again.
    // The tab bar doubles to 56, so the frame becomes 3840 + 16 = 3856 by 2160 + 9 + 56 = 2225.
    in.windowFrame = QRectF(0, 0, 2016, 1409);
    QCOMPARE(scaleRectText(remote_toolbar::getAdjustedWindowFrame(in, true)), QStringLiteral("0,0,3856,2225"));
    // Without a known screen there is no work area to fit into.
    in.screen.reset();
    QCOMPARE(scaleRectText(remote_toolbar::getAdjustedWindowFrame(in, true)), QStringLiteral("none"));
  }

  void adjustWindowOffered_data() {
    QTest::addColumn<QString>("viewStyle");
    QTest::addColumn<int>("tabs");
    QTest::addColumn<QSizeF>("workArea");
    QTest::addColumn<bool>("offered");
    // The only row that meets all three conditions: the original view style, a single tab and room
    // for 1936 x 1117. Each row below breaks one.
    QTest::newRow("original, one tab") << "original" << 1 << QSizeF(2560, 1400) << true;
    QTest::newRow("work area too small") << "original" << 1 << QSizeF(1920, 1040) << false;
    QTest::newRow("two tabs") << "original" << 2 << QSizeF(2560, 1400) << false;
    QTest::newRow("adaptive") << "adaptive" << 1 << QSizeF(2560, 1400) << false;
  }
  void adjustWindowOffered() {
    QFETCH(QString, viewStyle);
    QFETCH(int, tabs);
    QFETCH(QSizeF, workArea);
    QFETCH(bool, offered);
    setViewStyle(viewStyle.toLatin1().constData());
    auto adjustor = exampleAdjustor(scaleScreen(workArea.width(), workArea.height()), tabs);
    const auto entries = await(adjustor->adjustWindow());
    // The button comes with a divider after it, so an offer is two entries and a refusal is none,
    // without a stray divider.
    QCOMPARE(entries.size(), offered ? size_t(2) : size_t(0));
    if (!offered) return;
    const auto* button = std::get_if<remote_toolbar::MenuButton>(&entries[0]);
    QVERIFY(button);
    QCOMPARE(button->child.text, QStringLiteral("Adjust Window"));
    QVERIFY(std::holds_alternative<remote_toolbar::MenuDivider>(entries[1]));
    // Pressing it sets the fitted frame and leaves the window not maximized.
    f->app().stateGlobal().setMaximized(true);
    button->onPressed();
    QVERIFY(waitUntil([&] { return !setFrames.empty(); }));
    // The same frame as the first row of adjustedFrame_data(), now reached through the session,
    // the window calls and the button.
    QCOMPARE(scaleRectText(setFrames.front()), QStringLiteral("0,0,1936,1117"));
    // Pressing the button starts work that finishes later, so the state is awaited and not checked
    // at once.
    QVERIFY(waitUntil([&] { return !f->app().stateGlobal().isMaximized(); }));
  }

  void failingWindowCallsOfferNothing() {
    setViewStyle("original");
    auto adjustor = exampleAdjustor(scaleScreen(2560, 1400), 1);
    // Without a co_return this lambda is a plain function, so it throws as soon as it is called
    // and not when a task is awaited. The adjustor has to catch that as well.
    remote_toolbar::ScreenAdjustor::TestAccess::ops(*adjustor).getFrame = []() -> QCoro::Task<QRectF> { throw std::runtime_error("hidden"); };
    QVERIFY(!await(adjustor->isWindowCanBeAdjusted()));
    // A fresh adjustor has a working getFrame again, so the next failure comes from the screen
    // alone.
    adjustor = exampleAdjustor(scaleScreen(2560, 1400), 1);
    remote_toolbar::ScreenAdjustor::TestAccess::ops(*adjustor).currentScreen = []() -> ScreenInfo { throw std::runtime_error("no screen"); };
    QVERIFY(!await(adjustor->isWindowCanBeAdjusted()));
    // The failed lookup leaves no screen behind, so nothing later can be fitted to an outdated
    // one.
    QVERIFY(!remote_toolbar::ScreenAdjustor::TestAccess::screen(*adjustor));
    remote_toolbar::ScreenAdjustor::TestAccess::ops(*adjustor).isMaximized = []() -> QCoro::Task<bool> { throw std::runtime_error("gone"); };
    // A failed query gives an empty answer, which is different from a window known not to be
    // maximized.
    QCOMPARE(await(adjustor->isWindowMaximized()), std::optional<bool>());
  }
};

// As the Q_OBJECT class is defined in this .cpp file, its moc output is included after it.
BRISEN_TEST_MAIN(TestToolbarScale)
#include "test_toolbar_scale.moc"
