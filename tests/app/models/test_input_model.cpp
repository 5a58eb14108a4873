// A session's input model over the real session object and the stand-in core: Qt key events on the
// session view's focus scope reach the peer's input log as key messages (or nothing, behind the
// session's gates), held keys are released when focus leaves, shortcuts come back from the core
// and run their actions (full screen), view-only shortcuts run in the app, deferred actions and
// waits end with their session, and the session-level operations (keyboard mode, trackpad speed,
// Android taps, relative mouse mode) follow the core.
#include "desktop/widgets/raw_key_focus_scope.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "models/session_shortcut_actions.h"
#include "models/window_keys.h"

#include "session_fixture.h"
#include "test_main.h"

#include <QApplication>

#include <uiengine/keyboard_state.h>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

const char* kInputPeer = "700800930";
// Peers whose sessions the tests turn view-only: the core keeps that per peer for the process.
const char* kViewOnlyPeer = "700800931";
const char* kViewOnlyAfterPeer = "700800932";

// The remote page's wiring of its key focus scope to the session's input model.
class InputModelSink : public RawKeySink {
public:
  explicit InputModelSink(FFI& ffi) : m_ffi(&ffi) {}
  void handleKeyEvent(const uiengine::KeyEvent& event) override {
    if (m_ffi) m_ffi->inputModel().handleKeyEvent(event);
  }

private:
  QPointer<FFI> m_ffi;
};

// A session view: the focus scope over one session, fed Qt events by X11 scan code (evdev + 8).
struct SessionView {
  SessionView(AppContext& app, FFI& ffi)
      : sink(ffi), scope(app.windowKeys().keyboard, sink, [f = QPointer<FFI>(&ffi)](bool focused) {
          if (f) f->inputModel().enterOrLeave(focused);
        }) {}
  void press(quint32 scan, const QString& text = {}, bool repeat = false) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, scan, 0, 0, text, repeat);
    QApplication::sendEvent(&scope, &e);
  }
  void release(quint32 scan) {
    QKeyEvent e(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, scan, 0, 0);
    QApplication::sendEvent(&scope, &e);
  }
  void focus(bool in) {
    QFocusEvent e(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(&scope, &e);
  }
  InputModelSink sink;
  RawKeyFocusScope scope;
};

// X11 scan codes.
constexpr quint32 kScanA = 38, kScanF = 41, kScanK = 45, kScanV = 55, kScanW = 25;
constexpr quint32 kScanControlLeft = 37, kScanAltLeft = 64, kScanShiftLeft = 50, kScanAltRight = 108;
constexpr quint32 kScanMetaLeft = 133, kScanPause = 209;

std::string inputPeerJson(const char* id = kInputPeer, const std::string& extra = std::string()) {
  return "{\"id\": \"" + std::string(id) + "\", \"version\": \"1.4.2\", \"platform\": \"Windows\", "
         "\"frame_interval_ms\": 30, \"displays\": [{\"width\": 64, \"height\": 48}]" + extra + "}";
}

} // namespace

class TestInputModel : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<SessionFixture> f;
  std::optional<uiengine::LockModes> locks = 0u;

  std::unique_ptr<FFI> connected(const char* peer = kInputPeer) {
    return f->connect(peer, SessionFixture::Ready::frameAndPeerInfo);
  }
  // The key messages the peer got, as "<character>,<usb_hid>,<lock_modes>,<down_or_up 1/0>".
  QStringList keys(const FFI& ffi) {
    QStringList out;
    for (const auto& e : f->peers.logged(ffi.sessionId, "session_handle_toolkit_key_event"))
      out << QStringLiteral("%1,%2,%3,%4")
                 .arg(QString::fromStdString(e["character"].get<std::string>()))
                 .arg(e["usb_hid"].get<int>())
                 .arg(e["lock_modes"].get<int>())
                 .arg(e["down_or_up"].get<bool>() ? 1 : 0);
    return out;
  }
  QStringList mouse(const FFI& ffi) {
    QStringList out;
    for (const auto& e : f->peers.logged(ffi.sessionId, "session_send_mouse"))
      out << QString::fromStdString(e["msg"].get<std::string>());
    return out;
  }
  // Key messages are not awaited: they reach the core in order, a moment later.
  bool waitKeys(const FFI& ffi, int count) { return waitUntil([&] { return keys(ffi).size() >= count; }); }
  void storeShortcuts(const char* json) {
    await(f->bridge().mainSetLocalOption(QStringLiteral("keyboard-shortcuts"), QString::fromLatin1(json)));
    f->bridge().mainReloadKeyboardShortcuts();
  }

private slots:
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->startWith({inputPeerJson(kInputPeer), inputPeerJson(kViewOnlyPeer), inputPeerJson(kViewOnlyAfterPeer)}));
    locks = 0u;
    f->app().windowKeys().keyboard.setLockSource([this] { return locks; });
    // What an earlier test stored: shortcuts off, the app forwarding keys.
    storeShortcuts("");
    await(f->app().stateGlobal().setInputSource(QUuid(), QStringLiteral("Input source 2")));
    QVERIFY(f->app().stateGlobal().isInputSourceToolkit());
  }
  void cleanup() {
    f.reset();
    core.reset();
  }

  // Keys on the view, as the peer gets them ("" for a key that sends nothing).
  void keyMessages_data() {
    QTest::addColumn<QString>("keysPressed"); // scan[:text][r] for a press (r: auto-repeat), -scan a release
    QTest::addColumn<int>("lockModes");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("A down, repeat, up") << "38:a 38:ar -38" << 0 << QStringList{"a,4,0,1", "a,4,0,1", ",4,0,0"};
    QTest::newRow("consumer Pause") << "209 -209" << 0 << QStringList{",177,0,1", ",177,0,0"};
    QTest::newRow("Caps and Scroll Lock on") << "38:a" << 10 << QStringList{"a,4,10,1"};
    QTest::newRow("Meta Left") << "133 -133 38:a" << 0 << QStringList{"a,4,0,1"};
    QTest::newRow("Ctrl held around A") << "37 38:a -38 -37" << 0
                                        << QStringList{",224,0,1", "a,4,0,1", ",4,0,0", ",224,0,0"};
  }
  void keyMessages() {
    QFETCH(QString, keysPressed);
    QFETCH(int, lockModes);
    QFETCH(QStringList, expected);
    auto ffi = connected();
    QVERIFY(ffi);
    SessionView view(f->app(), *ffi);
    locks = uiengine::LockModes(lockModes);
    for (const QString& step : keysPressed.split(u' ')) {
      if (step.startsWith(u'-')) {
        view.release(step.mid(1).toUInt());
        continue;
      }
      const QStringList parts = step.split(u':');
      QString text = parts.value(1);
      const bool repeat = text.endsWith(u'r');
      if (repeat) text.chop(1);
      view.press(parts[0].toUInt(), text, repeat);
    }
    QVERIFY(waitKeys(*ffi, int(expected.size())));
    core.drain();
    QCOMPARE(keys(*ffi), expected);
    QVERIFY(!ffi->inputModel().command()); // the Windows key changes nothing either
  }

  // The session's gates: no key reaches the peer; only a core that captures the keyboard itself
  // hears of the focus.
  void gates_data() {
    QTest::addColumn<QString>("gate");
    QTest::addColumn<QStringList>("coreFocus");
    QTest::newRow("view-only") << "view-only" << QStringList{};
    QTest::newRow("camera") << "camera" << QStringList{};
    QTest::newRow("Input source 1") << "Input source 1" << QStringList{"true", "false"};
  }
  void gates() {
    QFETCH(QString, gate);
    QFETCH(QStringList, coreFocus);
    auto ffi = connected();
    QVERIFY(ffi);
    if (gate == QLatin1String("view-only")) ffi->ffiModel().viewOnly = true;
    else if (gate == QLatin1String("camera")) ffi->connType = ConnType::viewCamera;
    else await(f->app().stateGlobal().setInputSource(ffi->sessionId, gate));
    SessionView view(f->app(), *ffi);
    view.focus(true);
    view.press(kScanAltRight);
    view.press(kScanA, QStringLiteral("a"));
    view.release(kScanA);
    view.focus(false);
    QVERIFY(ToReleaseKeys::TestAccess::isEmpty(InputModel::TestAccess::toReleaseKeys(ffi->inputModel())));
    QVERIFY(!ffi->inputModel().alt());
    core.drain();
    QCOMPARE(keys(*ffi), QStringList{});
    QStringList focus;
    for (const auto& e : f->peers.logged(ffi->sessionId, "session_enter_or_leave"))
      focus << (e["enter"].get<bool>() ? QStringLiteral("true") : QStringLiteral("false"));
    QCOMPARE(focus, coreFocus);
  }

  // Alt Right held while focus leaves: its one key-up goes out, the flags and pointer state reset.
  void focusLossReleasesHeldKeys() {
    auto ffi = connected();
    QVERIFY(ffi);
    SessionView view(f->app(), *ffi);
    view.focus(true);
    QVERIFY(ffi->inputModel().pointerInsideImage);
    view.press(kScanAltRight);
    QVERIFY(ffi->inputModel().alt());
    QVERIFY(!ToReleaseKeys::TestAccess::isEmpty(InputModel::TestAccess::toReleaseKeys(ffi->inputModel())));
    ffi->inputModel().mouseMovedSinceEnter = true;
    view.focus(false);
    QVERIFY(waitKeys(*ffi, 2));
    core.drain();
    QCOMPARE(keys(*ffi), (QStringList{",230,0,1", ",230,0,0"}));
    QVERIFY(!ffi->inputModel().alt());
    QVERIFY(ToReleaseKeys::TestAccess::isEmpty(InputModel::TestAccess::toReleaseKeys(ffi->inputModel())));
    QVERIFY(!ffi->inputModel().pointerInsideImage);
    QVERIFY(!ffi->inputModel().mouseMovedSinceEnter);
    // Focus back: nothing is held, nothing more goes out.
    view.focus(true);
    core.drain();
    QCOMPARE(keys(*ffi).size(), 2);
  }

  // With shortcuts on, Ctrl+Alt+Shift+F comes back from the core as "shortcut_triggered" and the
  // session's action switches the window to full screen and back; F never reaches the peer.
  void shortcutFromTheCoreTogglesFullScreen() {
    auto ffi = connected();
    QVERIFY(ffi);
    QList<bool> requests;
    f->app().stateGlobal().requestWindowFullscreen = [&](int, bool on) { requests << on; };
    const bool before = f->app().stateGlobal().fullscreen();
    auto actions = registerSessionShortcutActions(*ffi);
    await(f->app().windowKeys().settings.setEnabled(true));
    QVERIFY(f->app().windowKeys().settings.isEnabled());
    SessionView view(f->app(), *ffi);
    for (int round = 1; round <= 2; ++round) {
      for (quint32 scan : {kScanControlLeft, kScanAltLeft, kScanShiftLeft}) view.press(scan);
      view.press(kScanF, QStringLiteral("F"));
      QVERIFY(waitUntil([&] { return requests.size() == round; }));
      view.release(kScanF);
      for (quint32 scan : {kScanShiftLeft, kScanAltLeft, kScanControlLeft}) view.release(scan);
      QCOMPARE(f->app().stateGlobal().fullscreen(), round == 1 ? !before : before);
    }
    QCOMPARE(requests, (QList<bool>{!before, before}));
    QVERIFY(waitKeys(*ffi, 12));
    core.drain();
    for (const QString& k : keys(*ffi)) QVERIFY2(k.split(u',').value(1) != QLatin1String("9"), qPrintable(k));
    QCOMPARE(keys(*ffi).size(), 12);
  }

  // View-only: Ctrl+Alt+V runs "toggle_view_only" in the app; V sends nothing; back in control,
  // the held Ctrl and Alt go out before the next key.
  void viewOnlyShortcutRunsInTheApp() {
    storeShortcuts(R"({"enabled": true, "bindings": [{"action": "toggle_view_only", "key": "v", "mods": ["primary", "alt"]}]})");
    auto ffi = connected(kViewOnlyPeer);
    QVERIFY(ffi);
    auto actions = registerSessionShortcutActions(*ffi);
    await(f->bridge().sessionToggleOption(ffi->sessionId, QStringLiteral("view-only")));
    ffi->ffiModel().viewOnly = true;
    SessionView view(f->app(), *ffi);
    view.press(kScanControlLeft);
    view.press(kScanAltLeft);
    view.press(kScanV, QStringLiteral("v"));
    QVERIFY(waitUntil([&] { return !ffi->ffiModel().viewOnly; }));
    view.press(kScanV, QStringLiteral("v"), true);
    view.release(kScanV);
    view.press(kScanK, QStringLiteral("k"));
    QVERIFY(waitKeys(*ffi, 3));
    core.drain();
    QCOMPARE(keys(*ffi), (QStringList{",224,0,1", ",226,0,1", "k,14,0,1"}));
    QVERIFY(ffi->inputModel().ctrl() && ffi->inputModel().alt());
  }

  // A shortcut recognised by the core makes a controlling session view-only: the Ctrl and Alt that
  // the peer got pressed still get their key-ups, and no key of the shortcut stays held there.
  void keyUpsOfHeldKeysOutliveViewOnly() {
    storeShortcuts(R"({"enabled": true, "bindings": [{"action": "toggle_view_only", "key": "v", "mods": ["primary", "alt"]}]})");
    auto ffi = connected(kViewOnlyAfterPeer);
    QVERIFY(ffi);
    auto actions = registerSessionShortcutActions(*ffi);
    SessionView view(f->app(), *ffi);
    view.press(kScanControlLeft);
    view.press(kScanAltLeft);
    view.press(kScanV, QStringLiteral("v"));
    QVERIFY(waitUntil([&] { return ffi->ffiModel().viewOnly; }));
    view.release(kScanV);
    view.release(kScanAltLeft);
    view.release(kScanControlLeft);
    view.press(kScanA, QStringLiteral("a"));
    QVERIFY(waitKeys(*ffi, 4));
    core.drain();
    QCOMPARE(keys(*ffi), (QStringList{",224,0,1", ",226,0,1", ",226,0,0", ",224,0,0"}));
    QVERIFY(!ffi->inputModel().ctrl() && !ffi->inputModel().alt());
  }

  // A key-up action ("close_tab") recorded by a session's dispatcher goes with the session, closed
  // or destroyed; the key-up stays swallowed, and no other session runs or sends it.
  void deferredActionEndsWithTheSession_data() {
    QTest::addColumn<bool>("destroy");
    QTest::newRow("session closed") << false;
    QTest::newRow("session object destroyed") << true;
  }
  void deferredActionEndsWithTheSession() {
    QFETCH(bool, destroy);
    storeShortcuts(R"({"enabled": true, "bindings": [{"action": "close_tab", "key": "w", "mods": ["primary", "alt"]}]})");
    auto ffi = connected();
    QVERIFY(ffi);
    int closes = 0;
    ffi->shortcutModel().registerAction(QStringLiteral("close_tab"), std::function<void()>([&] { ++closes; }));
    ffi->ffiModel().viewOnly = true;
    auto view = std::make_unique<SessionView>(f->app(), *ffi);
    view->press(kScanControlLeft);
    view->press(kScanAltLeft);
    view->press(kScanW, QStringLiteral("w"));
    LocalShortcutKeys& fired = f->app().windowKeys().firedKeys;
    QCOMPARE(LocalShortcutKeys::TestAccess::pendingKeyUpActions(fired), size_t(1));
    QCOMPARE(closes, 0);

    const QUuid firstId = ffi->sessionId;
    if (destroy) {
      view.reset();
      ffi.reset();
    } else {
      await(ffi->close());
    }
    QCOMPARE(LocalShortcutKeys::TestAccess::pendingKeyUpActions(fired), size_t(0));
    // W's key-up reaches another session's view: swallowed there, the action not run.
    auto other = connected();
    QVERIFY(other);
    SessionView otherView(f->app(), *other);
    otherView.release(kScanW);
    core.drain();
    QCOMPARE(closes, 0);
    QVERIFY(!LocalShortcutKeys::TestAccess::isFired(fired, 0x7001A));
    QCOMPARE(keys(*other), QStringList{});
    if (!destroy) QCOMPARE(f->peers.logged(firstId, "session_handle_toolkit_key_event").size(), size_t(0));
  }

  // Taps of Android peers: the usage down, then up 100 ms later; a session that goes during the
  // wait sends no up and nothing is left waiting.
  void tapHidKey_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("usage");
    QTest::addColumn<bool>("sessionGoes");
    QTest::newRow("power") << "power" << 102 << false;
    QTest::newRow("volume up") << "volume up" << 128 << false;
    QTest::newRow("volume down") << "volume down" << 129 << false;
    QTest::newRow("power, session gone") << "power" << 102 << true;
  }
  void tapHidKey() {
    QFETCH(QString, button);
    QFETCH(int, usage);
    QFETCH(bool, sessionGoes);
    auto ffi = connected();
    QVERIFY(ffi);
    InputModel& input = ffi->inputModel();
    auto task = button == QLatin1String("power")        ? input.onMobilePower()
                : button == QLatin1String("volume up") ? input.onMobileVolumeUp()
                                                        : input.onMobileVolumeDown();
    auto settled = settle(std::move(task));
    const QUuid id = ffi->sessionId;
    const QString down = QStringLiteral("ui_key,%1,0,1").arg(usage);
    QVERIFY(waitKeys(*ffi, 1));
    f->clock->advance(99ms);
    core.drain();
    QCOMPARE(keys(*ffi), QStringList{down});
    if (sessionGoes) ffi.reset();
    f->clock->advance(1ms);
    QVERIFY(waitUntil([&] { return settled->done; }));
    QVERIFY(!settled->error);
    core.drain();
    QStringList got;
    for (const auto& e : f->peers.logged(id, "session_handle_toolkit_key_event"))
      got << QString::fromStdString(e["character"].get<std::string>()) + QStringLiteral(",%1,0,%2")
                                                                      .arg(e["usb_hid"].get<int>())
                                                                      .arg(e["down_or_up"].get<bool>() ? 1 : 0);
    QCOMPARE(got, sessionGoes ? QStringList{down} : (QStringList{down, QStringLiteral("ui_key,%1,0,0").arg(usage)}));
  }

  // Mouse buttons of Android peers, with the held modifiers; nothing without keyboard permission.
  void mobileButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("ctrlHeld");
    QTest::addColumn<bool>("keyboard");
    QTest::addColumn<QStringList>("messages");
    const QString down = QStringLiteral(R"({"type":"down","buttons":"%1"%2})");
    const QString up = QStringLiteral(R"({"type":"up","buttons":"%1"%2})");
    const QString ctrl = QStringLiteral(R"(,"ctrl":"true")");
    QTest::newRow("back before 1.3.8") << "back" << "1.3.7" << false << true
                                       << QStringList{down.arg("right", ""), up.arg("right", "")};
    QTest::newRow("back from 1.3.8") << "back" << "1.3.8" << false << true
                                     << QStringList{down.arg("back", ""), up.arg("back", "")};
    QTest::newRow("home with Ctrl held") << "home" << "1.3.8" << true << true
                                         << QStringList{down.arg("wheel", ctrl), up.arg("wheel", ctrl)};
    QTest::newRow("apps") << "apps" << "1.3.8" << false << true << QStringList{down.arg("wheel", ""), up.arg("wheel", "")};
    QTest::newRow("no keyboard permission") << "home" << "1.3.8" << false << false << QStringList{};
  }
  void mobileButtons() {
    QFETCH(QString, button);
    QFETCH(QString, version);
    QFETCH(bool, ctrlHeld);
    QFETCH(bool, keyboard);
    QFETCH(QStringList, messages);
    auto ffi = connected();
    QVERIFY(ffi);
    // What the session sent on its own as it started (the remote pointer to the display's origin).
    core.drain();
    const qsizetype started = mouse(*ffi).size();
    const auto buttons = [&] { return mouse(*ffi).mid(started); };
    ffi->ffiModel().peerInfo().version = version;
    if (!keyboard) ffi->ffiModel().permissions()[QStringLiteral("keyboard")] = false;
    SessionView view(f->app(), *ffi);
    if (ctrlHeld) view.press(kScanControlLeft);
    InputModel& input = ffi->inputModel();
    const int timersBefore = f->clock->activeTimers();
    auto task = button == QLatin1String("back") ? input.onMobileBack()
                : button == QLatin1String("home") ? input.onMobileHome()
                                                   : input.onMobileApps();
    auto settled = settle(std::move(task));
    if (button == QLatin1String("apps")) {
      // The wait starts once the core took the press.
      QVERIFY(waitUntil([&] { return f->clock->activeTimers() == timersBefore + 1; }));
      QCOMPARE(buttons().size(), 1);
      f->clock->advance(499ms);
      core.drain();
      QCOMPARE(buttons().size(), 1);
      f->clock->advance(1ms);
    }
    QVERIFY(waitUntil([&] { return settled->done; }));
    QVERIFY(!settled->error);
    core.drain();
    QCOMPARE(buttons(), messages);
  }

  // The keyboard mode as the core keeps it: chosen when the peer information came, read again when
  // the peer's option changes, "legacy" when the core has none.
  void keyboardModeFollowsTheCore() {
    auto ffi = connected();
    QVERIFY(ffi);
    QVERIFY(waitUntil([&] { return ffi->inputModel().keyboardMode == QLatin1String("map"); }));
    await(f->bridge().sessionSetKeyboardMode(ffi->sessionId, QStringLiteral("legacy")));
    QVERIFY(f->peers.sendEvent(ffi->sessionId, R"({"name": "sync_peer_option", "k": "keyboard_mode", "v": "legacy"})"));
    QVERIFY(waitUntil([&] { return ffi->inputModel().keyboardMode == QLatin1String("legacy"); }));

    // A session the core does not know has no mode.
    auto stray = f->makeSession();
    stray->inputModel().keyboardMode = QStringLiteral("map");
    await(stray->inputModel().updateKeyboardMode());
    QCOMPARE(stray->inputModel().keyboardMode, QStringLiteral("legacy"));
  }

  void trackpadSpeed_data() {
    QTest::addColumn<int>("stored"); // 0: none
    QTest::addColumn<int>("percent");
    QTest::newRow("none") << 0 << 100;
    QTest::newRow("250") << 250 << 250;
    QTest::newRow("10") << 10 << 10;
    QTest::newRow("below 10") << 9 << 100;
    QTest::newRow("above 1000") << 1001 << 100;
  }
  void trackpadSpeed() {
    QFETCH(int, stored);
    QFETCH(int, percent);
    auto ffi = connected();
    QVERIFY(ffi);
    InputModel& input = ffi->inputModel();
    input.trackpadSpeedPercent = 1;
    if (stored) await(f->bridge().sessionSetTrackpadSpeed(ffi->sessionId, stored));
    await(input.updateTrackpadSpeed());
    QCOMPARE(input.trackpadSpeedPercent, percent);
    QCOMPARE(input.trackpadSpeedFactor, percent / 100.0);
  }

  // Relative mouse mode in the window state, and the core's "exit_relative_mouse_mode": every
  // modifier released at the peer, the flags cleared, the mode off.
  void relativeMouseMode() {
    auto ffi = connected();
    QVERIFY(ffi);
    InputModel& input = ffi->inputModel();
    auto& state = f->app().stateGlobal().relativeMouseModeState;
    int disabled = 0;
    input.onRelativeMouseModeDisabled = [&] { ++disabled; };
    input.relativeMouseMode.set(true);
    QCOMPARE(state().at(QString::fromLatin1(kInputPeer)), true);
    SessionView view(f->app(), *ffi);
    view.press(kScanShiftLeft);
    QVERIFY(input.shift());
    QVERIFY(f->peers.sendEvent(ffi->sessionId, R"({"name": "exit_relative_mouse_mode"})"));
    QVERIFY(waitUntil([&] { return !input.relativeMouseMode(); }));
    QVERIFY(!input.shift());
    QCOMPARE(disabled, 1);
    QCOMPARE(state().at(QString::fromLatin1(kInputPeer)), false);
    QVERIFY(waitUntil([&] { return f->peers.logged(ffi->sessionId, "session_input_key").size() == 8; }));
    QStringList released;
    for (const auto& e : f->peers.logged(ffi->sessionId, "session_input_key")) {
      QVERIFY(!e["down"].get<bool>());
      released << QString::fromStdString(e["name"].get<std::string>());
    }
    QCOMPARE(released, (QStringList{"Control_L", "Control_R", "Alt_L", "Alt_R", "Shift_L", "Shift_R", "Meta_L", "Meta_R"}));
    // Closing the session takes its entry out of the window state and stops watching.
    input.relativeMouseMode.set(true);
    await(ffi->close());
    QVERIFY(!state().count(QString::fromLatin1(kInputPeer)));
    ffi->inputModel().relativeMouseMode.set(false);
    QVERIFY(!state().count(QString::fromLatin1(kInputPeer)));
  }
};

BRISEN_TEST_MAIN(TestInputModel)
#include "test_input_model.moc"
