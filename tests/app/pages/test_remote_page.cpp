// The remote and camera pages in real windows against the stand-in core's demo peers: a click's
// whole road from the image to the peer, the "Connecting..." box, key focus and the window's
// events, relative mouse mode and the first image's steps.
#include "remote_window_fixture.h"
#include "desktop/pages/remote_tab_page.h"
#include "desktop/pages/remote_page.h"

#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"
#include "widgets/kb_layout_type_chooser.h"
#include "widgets/overlay.h"
#include "widgets/remote_input_touch.h"
#include "desktop/pages/image_paint.h"
#include "desktop/widgets/raw_key_focus_scope.h"
#include "desktop/widgets/raw_pointer_mouse_region.h"
#include "desktop/widgets/remote_toolbar.h"
#include "generated_bridge/tavrisol_impl.h"
#include "message_log.h"
#include "models/canvas_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/shortcut_model.h"
#include "test_main.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QPointer>
#include <QTest>

#include <dlfcn.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

const char* kBigPeer = "700500100";
const char* kOtherPeer = "700500200";

std::string bigPeer(const char* id) {
  return std::string("{\"id\": \"") + id + "\", \"frame_interval_ms\": 40, \"platform\": \"Windows\", "
         "\"displays\": [{\"x\": 0, \"y\": 0, \"width\": 1920, \"height\": 1080}], "
         "\"cameras\": [{\"x\": 0, \"y\": 0, \"width\": 1920, \"height\": 1080}]}";
}

// The session's mouse messages as JSON objects, oldest first.
std::vector<nlohmann::json> mouseMessages(DemoPeers& peers, QUuid session) {
  std::vector<nlohmann::json> out;
  for (const auto& e : peers.logged(session, "session_send_mouse"))
    out.push_back(nlohmann::json::parse(e["msg"].get<std::string>()));
  return out;
}

// The texts shown in dialogs over the window now.
QString dialogTexts(QWidget& host) {
  QString text;
  for (auto* entry : host.findChildren<DialogOverlayEntry*>())
    if (entry->isVisible())
      for (QLabel* label : entry->findChildren<QLabel*>()) text += label->text() + QLatin1Char('|');
  return text;
}

} // namespace

class TestRemotePage : public RemotePageTestBase {
  Q_OBJECT

private slots:
  void initTestCase() { startCore(); }
  void init() {
    QVERIFY(resetWithPeers({bigPeer(kBigPeer), remoteWindowPeer(kOtherPeer)}));
  }
  void cleanup() { peers->reset(); }

  // A 1920 x 1080 display in a 960 x 700 view, fitted ("adaptive", scale 0.5, 80 above and below):
  // a left click at the image's point (480, 250) moves the peer's pointer to (960, 500) and
  // presses and releases the left button there. A camera sends nothing.
  void aClickOnTheImage_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("sends");
    QTest::newRow("remote desktop") << 1 << true;
    QTest::newRow("camera") << 3 << false;
  }
  void aClickOnTheImage() {
    QFETCH(int, type);
    QFETCH(bool, sends);
    RemoteWindow w(type, QLatin1String(kBigPeer), QSize(960, 728)); // a 28-high tab strip over the view
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kBigPeer));
    FFI& ffi = *w.ffi(kBigPeer);
    QVERIFY(waitUntil([&] { return ffi.imageModel().image() != nullptr; }, 10000));
    QTRY_VERIFY(SessionPageBase::TestAccess::firstImageStepsDone(*w.page(kBigPeer)));
    await(w.app().platformFFI().ffiBind().sessionSetViewStyle(ffi.sessionId, QStringLiteral("adaptive")));
    await(ffi.canvasModel().updateViewStyle());
    QCOMPARE(ffi.canvasModel().scale, 0.5);
    QWidget* region = SessionPageBase::TestAccess::pointerRegion(*w.page(kBigPeer));
    QCOMPARE(region->size(), QSize(960, 700));
    core.drain(); // the pointer's earlier messages are out before the count
    const size_t before = mouseMessages(*peers, ffi.sessionId).size();
    const QPoint imagePoint(480, 250);
    const QPoint inView = imagePoint + QPoint(0, 80);
    QTest::mouseMove(region, inView);
    QTest::mouseClick(region, Qt::LeftButton, {}, inView);
    if (!sends) {
      core.drain();
      QCOMPARE(mouseMessages(*peers, ffi.sessionId).size(), before);
      return;
    }
    QVERIFY(waitUntil([&] {
      const auto all = mouseMessages(*peers, ffi.sessionId);
      return !all.empty() && all.back().value("type", std::string()) == "up";
    }));
    const auto all = mouseMessages(*peers, ffi.sessionId);
    QVERIFY(all.size() >= 3);
    const std::vector<nlohmann::json> last(all.end() - 3, all.end());
    QCOMPARE(last[0], nlohmann::json::parse(R"({"buttons":"","type":"","x":"960","y":"500"})"));
    QCOMPARE(last[1], nlohmann::json::parse(R"({"buttons":"left","type":"down","x":"0","y":"0"})"));
    QCOMPARE(last[2], nlohmann::json::parse(R"({"buttons":"left","type":"up","x":"0","y":"0"})"));
  }

  // Edge scroll on a real page: a 1920 x 1080 display at scale 1 in a 960 x 700 view, the scroll
  // style "scrolledge". The pointer enters, reaches the inner area, then rests 20 px from the right
  // edge: the main window here cannot move the pointer (it answers no bool to "bump_mouse"), so the
  // page's frames scroll the image toward that edge until the pointer goes back inside.
  void edgeScrollOnThePage() {
    RemoteWindow w(1, QLatin1String(kBigPeer), QSize(960, 728));
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kBigPeer));
    FFI& ffi = *w.ffi(kBigPeer);
    QTRY_VERIFY(SessionPageBase::TestAccess::firstImageStepsDone(*w.page(kBigPeer)));
    TavrisolImpl& core = w.app().platformFFI().ffiBind();
    await(core.sessionSetViewStyle(ffi.sessionId, QStringLiteral("original")));
    await(core.sessionSetScrollStyle(ffi.sessionId, QStringLiteral("scrolledge")));
    await(ffi.canvasModel().updateScrollStyle());
    await(ffi.canvasModel().updateViewStyle());
    CanvasModel& canvas = ffi.canvasModel();
    QVERIFY(canvas.imageExceedsView());
    // The scrollbar layout is up with its scroll views attached.
    QVERIFY(waitUntil([&] { return canvas.horizontal().hasClients() && canvas.getScrollInfo().second.x() > 0; }));
    QCOMPARE(canvas.getScrollInfo().second.x(), 960.0);
    const double start = canvas.getScrollInfo().first.x();
    QCOMPARE(start, 0.0);

    QWidget& host = w.window.host;
    QWidget* region = SessionPageBase::TestAccess::pointerRegion(*w.page(kBigPeer));
    auto moveTo = [&](QPoint inView) { QTest::mouseMove(region, region->mapFrom(&host, inView + QPoint(0, 28))); };
    moveTo(QPoint(480, 350)); // in, and in the inner area
    QTRY_VERIFY(CanvasModel::TestAccess::edgeScrollState(canvas) == EdgeScrollState::active);
    moveTo(QPoint(940, 350)); // 80 px into the right band
    QTRY_COMPARE(w.plugin.count(QStringLiteral("call:bump_mouse")), 1);
    QTRY_VERIFY(!canvas.bumpMouseSupported);
    // The ticker runs on the page's frames: the image moves right, a bit each frame.
    QVERIFY(waitUntil([&] { return canvas.getScrollInfo().first.x() > 40; }, 10000)); // frames are slow on a loaded machine
    QVERIFY(canvas.scrollX > 0);
    QVERIFY(canvas.getScrollInfo().first.y() == 0); // no vertical band
    // Back inside: the ticker stops, and the image stays where it is.
    moveTo(QPoint(480, 350));
    // The ticker steps on the page's frames, which have no clock to drive by hand: a step already
    // under way ends first, then the image must stay still for a while.
    settleFor(100);
    const double stopped = canvas.getScrollInfo().first.x();
    settleFor(200);
    QCOMPARE(canvas.getScrollInfo().first.x(), stopped);
    QCOMPARE(w.plugin.count(QStringLiteral("call:bump_mouse")), 1); // the ticker for good
    // Out of the view: no more edge scroll until it enters again.
    w.page(kBigPeer)->leaveView(QPointF(-1, 350));
    QVERIFY(CanvasModel::TestAccess::edgeScrollState(canvas) == EdgeScrollState::inactive);
  }

  // "Connecting..." covers the page until the peer's first image; its Cancel closes the tab.
  void connectingUntilTheFirstImage() {
    // Long enough for a loaded machine to show the window before the image comes.
    QVERIFY(peers->putPeer(remoteWindowPeer(kOtherPeer, ", \"connect_delay_ms\": 1500")));
    RemoteWindow w(1, QLatin1String(kOtherPeer));
    QVERIFY(w.start());
    QTRY_VERIFY(dialogTexts(w.window.host).contains(QStringLiteral("Connecting...")));
    QVERIFY(waitUntil([&] { return w.ffi(kOtherPeer) && !w.ffi(kOtherPeer)->ffiModel().firstImagePending(); }, 10000));
    QTRY_VERIFY(!dialogTexts(w.window.host).contains(QStringLiteral("Connecting...")));
  }
  void cancelOnConnectingClosesTheTab() {
    QVERIFY(peers->putPeer(remoteWindowPeer(kOtherPeer, ", \"connect_delay_ms\": 3000")));
    RemoteWindow w(1, QLatin1String(kOtherPeer));
    QVERIFY(w.start());
    QTRY_VERIFY(dialogTexts(w.window.host).contains(QStringLiteral("Connecting...")));
    // The box over the page has the keys.
    const auto dialogHasKeys = [] {
      for (QWidget* at = QApplication::focusWidget(); at; at = at->parentWidget())
        if (qobject_cast<CustomAlertDialog*>(at)) return true;
      return false;
    };
    QTRY_VERIFY(dialogHasKeys());
    w.window.key(Qt::Key_Escape); // the box's Cancel
    QTRY_VERIFY(w.tabs().keys().isEmpty());
    QTRY_COMPARE(core.calls("session_close"), int64_t(1));
  }

  // The session's dialogs lie over the toolbar until the peer's information comes, then under it
  // until the first image: while the waiting box shows, the toolbar's Close is still within reach.
  void theToolbarIsWithinReachWhileTheImageIsAwaited() {
    auto delayNextFrame =
        reinterpret_cast<bool (*)(const char*, int32_t, int32_t)>(dlsym(core.handle(), "tavrisol_test_session_delay_next_frame"));
    QVERIFY(delayNextFrame);
    // The peer asks for a password: no information of it comes before that is given.
    QVERIFY(peers->putPeer(remoteWindowPeer(kOtherPeer, ", \"password\": \"pw\"")));
    RemoteWindow w(1, QLatin1String(kOtherPeer));
    QVERIFY(w.start());
    QTRY_VERIFY(w.ffi(kOtherPeer));
    FFI& ffi = *w.ffi(kOtherPeer);
    SessionPageBase* page = w.page(kOtherPeer);
    QWidget& host = w.window.host;
    // Whether the pointer meets the toolbar part at its middle.
    const auto reaches = [&host](QWidget* part) {
      QWidget* hit = host.childAt(part->mapTo(&host, part->rect().center()));
      return hit && (hit == part || part->isAncestorOf(hit));
    };
    QTRY_COMPARE(peers->state(ffi.sessionId), std::string("awaiting_password"));
    QTRY_VERIFY(!dialogTexts(host).isEmpty());
    QVERIFY(!ffi.ffiModel().peerInfo().loaded());
    // The toolbar shows nothing yet; the layer of the password prompt lies over it all the same.
    auto* layer = page->findChild<BlockableOverlay*>(QStringLiteral("sessionOverlay"));
    QVERIFY(layer);
    const QObjectList stack = SessionPageBase::TestAccess::toolbar(*page)->parentWidget()->children();
    QVERIFY(stack.indexOf(layer) > stack.indexOf(SessionPageBase::TestAccess::toolbar(*page)));

    QVERIFY(delayNextFrame(DemoPeers::id(ffi.sessionId).c_str(), 0, 60000)); // no image in this test
    await(w.app().platformFFI().ffiBind().sessionLogin(ffi.sessionId, QString(), QString(), QStringLiteral("pw"), false));
    QVERIFY(w.peerInfoLoaded(kOtherPeer));
    QTRY_VERIFY(dialogTexts(host).contains(QStringLiteral("Connected, waiting for image...")));
    QVERIFY(ffi.ffiModel().firstImagePending());
    // The toolbar is built again as the session's state comes in: its Close is asked for each time.
    const auto close = [page] { return SessionPageBase::TestAccess::toolbar(*page)->slotWidget(ToolbarSlot::close); };
    QTRY_VERIFY(close() && close()->isVisible() && reaches(close()));
    if (qEnvironmentVariableIsSet("BRISEN_SHOTS"))
      host.grab().save(qEnvironmentVariable("BRISEN_SHOTS") + QStringLiteral("/waiting_for_image_toolbar.png"));
    w.window.clickAt(close()->mapTo(&host, close()->rect().center()));
    QTRY_VERIFY(w.tabs().keys().isEmpty());
    QTRY_COMPARE(core.calls("session_close"), int64_t(1));
  }

  // A press on a camera's image gives its page the keys: they stop going to what had them before,
  // and reach nothing. The window's blur takes them back.
  void aPressOnACameraTakesTheKeys() {
    RemoteWindow w(3, QLatin1String(kOtherPeer));
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kOtherPeer));
    SessionPageBase* page = w.page(kOtherPeer);
    QVERIFY(!SessionPageBase::TestAccess::keyFocusScope(*page)); // a node without a scope: no focus-change rule
    QWidget* node = SessionPageBase::TestAccess::keyFocusNode(*page);
    QVERIFY(node && node->isAncestorOf(SessionPageBase::TestAccess::pointerRegion(*page)));
    auto* field = new QLineEdit(&w.window.host); // whatever had the keys before
    field->show();
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());

    QTest::mousePress(SessionPageBase::TestAccess::pointerRegion(*page), Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseRelease(SessionPageBase::TestAccess::pointerRegion(*page), Qt::LeftButton, {}, QPoint(50, 50));
    QTRY_VERIFY(node->hasFocus());
    w.window.key(Qt::Key_A);
    QCOMPARE(field->text(), QString());
    for (const auto& sent : peers->inputLog(w.ffi(kOtherPeer)->sessionId)) {
      const std::string op = sent.value("op", std::string());
      QVERIFY2(op != "session_input_key" && op.find("key_event") == std::string::npos, sent.dump().c_str());
    }

    page->onWindowBlur();
    QVERIFY(!node->hasFocus());
  }

  // An offline spell on the window's own clock: the peer drops off, the box offers its reconnect
  // and the session retries by itself after 1 s; the peer is back, so frames come again.
  void comesBackAfterAnOfflineSpell() {
    auto setOnline = reinterpret_cast<bool (*)(const char*, bool)>(dlsym(core.handle(), "tavrisol_test_session_set_peer_online"));
    QVERIFY(setOnline);
    RemoteWindow w(1, QLatin1String(kOtherPeer));
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kOtherPeer));
    FFI* ffi = w.ffi(kOtherPeer);
    QTRY_VERIFY(SessionPageBase::TestAccess::paintedFrames(*w.page(kOtherPeer)) >= 1);
    const QUuid session = ffi->sessionId;
    const int64_t reconnects = core.calls("session_reconnect");

    QElapsedTimer spell;
    spell.start();
    QVERIFY(setOnline(kOtherPeer, false));
    QTRY_VERIFY(dialogTexts(w.window.host).contains(QStringLiteral("Remote desktop is offline")));
    QVERIFY(FfiModel::TestAccess::retryTimer(ffi->ffiModel()).isActive());
    QVERIFY(setOnline(kOtherPeer, true));
    QVERIFY(waitUntil([&] { return core.calls("session_reconnect") == reconnects + 1; }, 3000));
    QVERIFY2(spell.elapsed() >= 900, qPrintable(QString::number(spell.elapsed()))); // the retry waited its second
    // Back: a new first image takes the boxes away and the page paints again.
    QTRY_COMPARE(peers->state(session), std::string("connected"));
    const uint64_t painted = SessionPageBase::TestAccess::paintedFrames(*w.page(kOtherPeer));
    QTRY_VERIFY_WITH_TIMEOUT(SessionPageBase::TestAccess::paintedFrames(*w.page(kOtherPeer)) >= painted + 2, 5000);
    QTRY_VERIFY(!dialogTexts(w.window.host).contains(QStringLiteral("Remote desktop is offline")));
    QTRY_COMPARE(ffi->ffiModel().retryDelaySeconds, 1); // peer information with displays starts over
    QCOMPARE(core.calls("session_reconnect"), reconnects + 1);
  }

  // The first image registers the session's shortcut actions: a remote desktop's, never a camera's.
  void firstImageSteps_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("shortcuts");
    QTest::newRow("remote") << 1 << true;
    QTest::newRow("camera") << 3 << false;
  }
  void firstImageSteps() {
    QFETCH(int, type);
    QFETCH(bool, shortcuts);
    RemoteWindow w(type, QLatin1String(kOtherPeer));
    QVERIFY(w.start());
    QTRY_VERIFY_WITH_TIMEOUT(w.page(kOtherPeer) && SessionPageBase::TestAccess::firstImageStepsDone(*w.page(kOtherPeer)), 10000);
    QCOMPARE(ShortcutModel::TestAccess::hasHandler(w.ffi(kOtherPeer)->shortcutModel(), QStringLiteral("toggle_toolbar")), shortcuts);
  }

  // At the first image of a macOS peer's session (remote or camera) the local keyboard's layout type
  // is asked for while none is stored; choosing stores each choice and leaves the box open.
  void keyboardLayoutChooser_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("asked");
    QTest::newRow("mac, nothing stored") << 1 << "Mac OS" << "" << true;
    QTest::newRow("mac camera, other text stored") << 3 << "Mac OS" << "ANSI" << true;
    QTest::newRow("mac, ISO stored") << 1 << "Mac OS" << "ISO" << false;
    QTest::newRow("mac, Not ISO stored") << 1 << "Mac OS" << "Not ISO" << false;
    QTest::newRow("windows") << 1 << "Windows" << "" << false;
    QTest::newRow("linux") << 1 << "Linux" << "" << false;
  }
  void keyboardLayoutChooser() {
    QFETCH(int, type);
    QFETCH(QString, platform);
    QFETCH(QString, stored);
    QFETCH(bool, asked);
    QVERIFY(peers->putPeer(remoteWindowPeerOn(kOtherPeer, platform.toStdString())));
    {
      BridgeWindow setup(core);
      // The stand-in core keeps the type as this local option, and takes only valid types through
      // its setter.
      await(setup.bridge().mainSetLocalOption(QStringLiteral("kb-layout-type"), stored));
    }
    RemoteWindow w(type, QLatin1String(kOtherPeer));
    QVERIFY(w.start());
    QTRY_VERIFY_WITH_TIMEOUT(w.page(kOtherPeer) && SessionPageBase::TestAccess::firstImageStepsDone(*w.page(kOtherPeer)), 10000);
    core.drain();
    // A dismissed box may wait for its deletion: only what shows counts.
    const auto shownChooser = [&w]() -> KBLayoutTypeChooser* {
      KBLayoutTypeChooser* shown = nullptr;
      for (auto* chooser : w.window.host.findChildren<KBLayoutTypeChooser*>())
        if (chooser->isVisible()) {
          if (shown) return nullptr; // never two
          shown = chooser;
        }
      return shown;
    };
    // Guarded: a box closed under the test fails it with a message instead of being read after its
    // deletion.
    QPointer<KBLayoutTypeChooser> chooser;
    if (!asked) {
      core.drain();
      QVERIFY(!w.window.host.findChild<KBLayoutTypeChooser*>());
      return;
    }
    QTRY_VERIFY((chooser = shownChooser()) != nullptr);
    // A texture-mode switch at the session's start runs the first-image steps again, which dismiss
    // the session's dialogs and offer a new box while nothing is stored: the one that stays counts.
    for (int stable = 0; stable < 5;) {
      settleFor(100); // the same box for half a second: no later first-image step replaces it
      KBLayoutTypeChooser* now = shownChooser();
      stable = now && now == chooser ? stable + 1 : 0;
      if (!stable) QTRY_VERIFY((chooser = shownChooser()) != nullptr);
    }
    if (qEnvironmentVariableIsSet("BRISEN_SHOTS"))
      w.window.host.grab().save(qEnvironmentVariable("BRISEN_SHOTS") + QStringLiteral("/kb_layout_chooser.png"));
    QVERIFY(dialogTexts(w.window.host).contains(QStringLiteral("Select local keyboard type (Windows)")));
    TavrisolImpl& bridge = w.app().platformFFI().ffiBind();
    for (const QString& choice : {QStringLiteral("Not ISO"), QStringLiteral("ISO")}) {
      chooser->select(choice);
      QTRY_VERIFY(!chooser || KBLayoutTypeChooser::TestAccess::pending(*chooser) == 0);
      QVERIFY2(chooser, "the keyboard layout chooser closed while a choice was stored");
      QCOMPARE(bridge.getLocalKbLayoutType(), choice);
      QCOMPARE(KBLayoutType(w.app())(), choice);
      for (auto* radio : chooser->findChildren<QRadioButton*>(QStringLiteral("kbLayoutRadio")))
        QCOMPARE(radio->isChecked(), radio->property("kbLayoutType").toString() == choice);
    }
    QCOMPARE(shownChooser(), chooser.data()); // still open
    QWidget* dialog = chooser;
    while (dialog && !qobject_cast<CustomAlertDialog*>(dialog)) dialog = dialog->parentWidget();
    QVERIFY(dialog);
    QPushButton* close = nullptr;
    for (auto* button : dialog->findChildren<QPushButton*>())
      if (button->text() == QLatin1String("Close")) close = button;
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(!shownChooser());
    await(bridge.mainSetLocalOption(QStringLiteral("kb-layout-type"), QString()));
  }

  // After the window lost focus, a press on the image says so, clears the mark and takes the keys.
  void aPressAfterBlurFocusesThePage() {
    RemoteWindow w(1, QLatin1String(kOtherPeer));
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kOtherPeer));
    SessionPageBase* page = w.page(kOtherPeer);
    page->onWindowBlur();
    QVERIFY(SessionPageBase::TestAccess::windowInactive(*page));
    QVERIFY(!SessionPageBase::TestAccess::keyFocusScope(*page)->hasFocus());
    MessageLog log;
    QTest::mousePress(SessionPageBase::TestAccess::pointerRegion(*page), Qt::LeftButton, {}, QPoint(50, 50));
    QCOMPARE(log.count(QStringLiteral("Unexpected status: onPointerDown is triggered while the remote window is in blur status")), 1);
    QVERIFY(!SessionPageBase::TestAccess::windowInactive(*page));
    QTRY_VERIFY(SessionPageBase::TestAccess::keyFocusScope(*page)->hasFocus());
    QTest::mouseRelease(SessionPageBase::TestAccess::pointerRegion(*page), Qt::LeftButton, {}, QPoint(50, 50));
  }

  // A page that is not the selected tab never takes the keys when the pointer comes over it.
  void onlyTheSelectedPageTakesFocusOnEnter() {
    RemoteWindow w(1, QLatin1String(kOtherPeer));
    QVERIFY(w.start());
    w.open(kBigPeer);
    QVERIFY(w.peerInfoLoaded(kOtherPeer));
    SessionPageBase* first = w.page(kOtherPeer);
    QVERIFY(!first->windowsCanFocusRemoteInput()); // the second tab is selected
    SessionPageBase::TestAccess::keyFocusScope(*first)->clearFocus();
    first->enterView();
    QVERIFY(SessionPageBase::TestAccess::pointerOverImage(*first)());
    QVERIFY(!SessionPageBase::TestAccess::keyFocusScope(*first)->hasFocus());
    SessionPageBase* second = w.page(kBigPeer);
    QVERIFY(second->windowsCanFocusRemoteInput());
    second->enterView();
    QTRY_VERIFY(SessionPageBase::TestAccess::keyFocusScope(*second)->hasFocus());
  }

  // Relative mouse mode: no toolbar; window resizes re-centre the locked pointer once, 100 ms
  // after the last; leaving the mode cancels a pending re-centre.
  void relativeMouseMode() {
    QVERIFY(peers->putPeer(remoteWindowPeer(kOtherPeer, ", \"version\": \"1.4.6\"")));
    RemoteWindow w(1, QString());
    QVERIFY(w.start());
    auto clock = std::make_shared<ManualClock>();
    w.tabs().sessionClock = clock; // the session and its page run on it
    w.open(kOtherPeer);
    QVERIFY(w.peerInfoLoaded(kOtherPeer));
    SessionPageBase* page = w.page(kOtherPeer);
    InputModel& input = w.ffi(kOtherPeer)->inputModel();
    QVERIFY(SessionPageBase::TestAccess::toolbar(*page)->isVisibleTo(page));
    page->onWindowResize(); // not in relative mode: nothing to re-centre
    QVERIFY(!SessionPageBase::TestAccess::pointerLockRecentrePending(*page));
    // The mode locks onto the image: it waits for the page's first layout.
    QTRY_VERIFY(input.setRelativeMouseMode(true));
    QTRY_VERIFY(input.relativeMouseMode());
    QVERIFY(!SessionPageBase::TestAccess::toolbar(*page)->isVisibleTo(page));
    page->onWindowResize();
    clock->advance(60ms);
    page->onWindowMove();
    QVERIFY(SessionPageBase::TestAccess::pointerLockRecentrePending(*page));
    clock->advance(60ms);
    QVERIFY(SessionPageBase::TestAccess::pointerLockRecentrePending(*page)); // 100 ms after the last, not the first
    clock->advance(39ms);
    QVERIFY(SessionPageBase::TestAccess::pointerLockRecentrePending(*page));
    clock->advance(1ms);
    QVERIFY(!SessionPageBase::TestAccess::pointerLockRecentrePending(*page));
    page->onWindowResized();
    QVERIFY(SessionPageBase::TestAccess::pointerLockRecentrePending(*page));
    QVERIFY(input.setRelativeMouseMode(false)); // leaving the mode
    QVERIFY(!SessionPageBase::TestAccess::pointerLockRecentrePending(*page));
    QVERIFY(SessionPageBase::TestAccess::toolbar(*page)->isVisibleTo(page));
  }

  // The peer information lets the page follow the display on show, once loaded.
  void theImageAreaHoldsTheImageItsRegionsAndTheQualityMonitor() {
    RemoteWindow w(1, QLatin1String(kOtherPeer));
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kOtherPeer));
    SessionPageBase* page = w.page(kOtherPeer);
    QVERIFY(SessionPageBase::TestAccess::imageArea(*page)->isAncestorOf(SessionPageBase::TestAccess::imagePaint(*page)));
    // Touch outside, the pointer region inside it, the painted content inside that.
    QVERIFY(SessionPageBase::TestAccess::imagePaint(*page)->isAncestorOf(SessionPageBase::TestAccess::touchRegion(*page)));
    QVERIFY(SessionPageBase::TestAccess::touchRegion(*page)->isAncestorOf(SessionPageBase::TestAccess::pointerRegion(*page)));
    QVERIFY(SessionPageBase::TestAccess::pointerRegion(*page)->isAncestorOf(SessionPageBase::TestAccess::imagePaint(*page)->content()));
    QVERIFY(SessionPageBase::TestAccess::imageArea(*page)->isAncestorOf(SessionPageBase::TestAccess::qualityMonitor(*page)));
    // The quality monitor inside the same pair of regions, without enter and exit handlers.
    auto* monitorTouch = page->findChild<RawTouchGestureDetectorRegion*>(QStringLiteral("qualityMonitorRegion"));
    QVERIFY(monitorTouch);
    auto* monitorPointer = qobject_cast<RawPointerMouseRegion*>(RawTouchGestureDetectorRegion::TestAccess::child(*monitorTouch));
    QVERIFY(monitorPointer);
    QVERIFY(monitorPointer->isAncestorOf(SessionPageBase::TestAccess::qualityMonitor(*page)));
    QVERIFY(!monitorPointer->onEnter && !monitorPointer->onExit);
    QVERIFY(monitorPointer->onPointerDown);
    QVERIFY(SessionPageBase::TestAccess::keyFocusScope(*page)->isAncestorOf(SessionPageBase::TestAccess::imageArea(*page)));
    QVERIFY(waitUntil([&] { return SessionPageBase::TestAccess::paintedFrames(*page) >= 2; }, 10000));
  }
};

BRISEN_TEST_MAIN(TestRemotePage)
#include "test_remote_page.moc"
