// The session shortcut actions over a real session object and the stand-in core: what they read of
// the session (displays, privacy-mode implementations and rules, the input source) and what they do
// (switch displays, refuse privacy mode with a message, set the keyboard mode), and nothing once
// the session is closed.
#include "models/ffi.h"
#include "models/chat_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "models/session_shortcut_actions.h"
#include "models/shortcut_model.h"

#include "session_fixture.h"
#include "test_main.h"

#include <QTest>

namespace {

// The same id is given to the scripted peer, used to connect, and expected back as the peer id of
// the chat thread.
const char* kActionsPeer = "700800940";

// Three displays side by side let next and prev wrap around with a middle one left over. The
// platform and version matter too: a Windows peer at 1.4.2 is below the 1.4.8 from which the
// magnifier implementation allows switching displays, so the privacy-mode test gets its refusal.
std::string actionsPeerJson() {
  return "{\"id\": \"" + std::string(kActionsPeer) + "\", \"version\": \"1.4.2\", \"platform\": \"Windows\", "
         "\"frame_interval_ms\": 30, \"displays\": [{\"x\": 0, \"y\": 0, \"width\": 64, \"height\": 48}, "
         "{\"x\": 64, \"y\": 0, \"width\": 64, \"height\": 48}, {\"x\": 128, \"y\": 0, \"width\": 64, \"height\": 48}]}";
}

} // namespace

// Qt Test runs init and cleanup around every test function, and once more for each data row, so no
// row sees the session of the one before.
class TestSessionShortcutActions : public QObject {
  Q_OBJECT

  StandInCore core;
  // Declared after the core, so it is also destroyed before it.
  std::unique_ptr<SessionFixture> f;

  // The result can be null, so callers check it before use.
  std::unique_ptr<FFI> connected() {
    // The keyboard mode is chosen after the peer information: wait for it, as the actions follow it.
    return f->connect(kActionsPeer, SessionFixture::Ready::frameAndPeerInfo,
                      [](FFI& ffi) { return !ffi.inputModel().keyboardMode.isEmpty(); });
  }
  // Goes through the shortcut model as a key press would, so the actions must be registered first.
  // It waits for the action to finish, which lets callers check the session's state right after
  // it.
  void run(FFI& ffi, const char* action) { await(ffi.shortcutModel().triggered(QString::fromLatin1(action))); }

private slots:
  void init() {
    // Tests compare absolute call counts, so each one has to start from a fresh core.
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->startWith({actionsPeerJson()}));
    // Set before any session connects; the keyboard mode rows hold only under this source.
    await(f->app().stateGlobal().setInputSource(QUuid(), QStringLiteral("Input source 2")));
  }
  void cleanup() {
    // The fixture was built over the core, so it goes before the core is reset.
    f.reset();
    core.reset();
  }

  // In both current and opened, -1 means all displays. Stepping wraps around: prev from 0 of 3
  // gives 2, next from 2 gives 0. From all displays, next starts at the first and prev at the
  // last.
  void switchDisplay_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("displays");
    QTest::addColumn<int>("opened"); // -2: nothing
    QTest::addColumn<bool>("multiUi");
    QTest::newRow("prev from the first of three") << "switch_display_prev" << 0 << 3 << 2 << false;
    QTest::newRow("next from the last") << "switch_display_next" << 2 << 3 << 0 << false;
    QTest::newRow("next from all") << "switch_display_next" << -1 << 3 << 0 << true;
    QTest::newRow("prev from all") << "switch_display_prev" << -1 << 3 << 2 << true;
    QTest::newRow("one display") << "switch_display_next" << 0 << 1 << -2 << false;
    QTest::newRow("all") << "switch_display_all" << 1 << 3 << -1 << true;
    QTest::newRow("all without multi-UI support") << "switch_display_all" << 1 << 3 << -2 << false;
    QTest::newRow("all when all are shown") << "switch_display_all" << -1 << 3 << -2 << true;
  }
  void switchDisplay() {
    QFETCH(QString, action);
    QFETCH(int, current);
    QFETCH(int, displays);
    QFETCH(int, opened);
    QFETCH(bool, multiUi);
    auto ffi = connected();
    QVERIFY(ffi);
    auto actions = registerSessionShortcutActions(*ffi);
    PeerInfo& pi = ffi->ffiModel().peerInfo();
    QCOMPARE(int(pi.displays().size()), 3);
    // The peer always reports three displays, so a row can only ask for fewer. The list is copied,
    // cut and set back as a whole.
    if (displays < 3) {
      auto list = pi.displays();
      list.resize(size_t(displays));
      pi.displays.set(list);
    }
    pi.currentDisplay = current;
    pi.supportsMultiUiSession = multiUi;
    // Cleared after connecting, so a value found below was put there by the action and an empty
    // one means it opened nothing.
    ffi->ffiModel().selectedMonitor.reset();
    run(*ffi, action.toLatin1().constData());
    QCOMPARE(ffi->ffiModel().selectedMonitor, opened == -2 ? std::nullopt : std::optional<int>(opened));
  }

  // Privacy mode 1 while display 2 is shown, on a peer whose implementation does not allow
  // switching displays: the user is told, nothing is toggled.
  void privacyModeOnAnotherDisplay() {
    auto ffi = connected();
    QVERIFY(ffi);
    auto actions = registerSessionShortcutActions(*ffi);
    PeerInfo& pi = ffi->ffiModel().peerInfo();
    pi.features.privacyMode = true;
    // The explicit array calls matter: nlohmann reads a braced list of pairs that start with a
    // string as an object, which would turn this list of [key, tip] into {key: tip}.
    pi.platformAdditions()["supported_privacy_mode_impl"] = nlohmann::ordered_json::array(
        {nlohmann::ordered_json::array({"privacy_mode_impl_mag", "privacy_mode_impl_mag_tip"})});
    // Display indexes count from 0 while the message counts from 1: index 2 is the third display,
    // and "Display 1" is index 0.
    pi.currentDisplay = 2;
    run(*ffi, "privacy_mode_1");
    QVERIFY(f->ui.hasBox(QStringLiteral("Please switch to Display 1 first")));
    // Drained before counting, so that a toggle still on its way to the core would not slip past
    // the zero check.
    core.drain();
    QCOMPARE(core.calls("session_toggle_privacy_mode"), int64_t(0));
    // On the first display it goes to the core.
    pi.currentDisplay = 0;
    run(*ffi, "privacy_mode_1");
    QVERIFY(f->waitCalls("session_toggle_privacy_mode", 1));
  }

  // The version limit belongs to the implementation: on Windows the magnifier passes at 1.4.8 and
  // fails at 1.4.7, while the virtual display is refused even at 1.5.0. Mac OS passes already at
  // 1.0.0, and Linux is refused at 1.5.0.
  void allowDisplaySwitchInPrivacyMode_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("impl");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("Mac OS, any") << "Mac OS" << "1.0.0" << "privacy_mode_impl_virtual_display" << true;
    QTest::newRow("Windows, magnifier, 1.4.8") << "Windows" << "1.4.8" << "privacy_mode_impl_mag" << true;
    QTest::newRow("Windows, exclude, 1.4.9") << "Windows" << "1.4.9" << "privacy_mode_impl_exclude_from_capture" << true;
    QTest::newRow("Windows, magnifier, 1.4.7") << "Windows" << "1.4.7" << "privacy_mode_impl_mag" << false;
    QTest::newRow("Windows, virtual display") << "Windows" << "1.5.0" << "privacy_mode_impl_virtual_display" << false;
    QTest::newRow("Linux") << "Linux" << "1.5.0" << "privacy_mode_impl_mag" << false;
  }
  void allowDisplaySwitchInPrivacyMode() {
    QFETCH(QString, platform);
    QFETCH(QString, version);
    QFETCH(QString, impl);
    QFETCH(bool, allowed);
    // No connection is needed: the rule reads the platform and version, which are written straight
    // into the peer information.
    auto ffi = f->makeSession();
    ffi->ffiModel().peerInfo().platform = platform;
    ffi->ffiModel().peerInfo().version = version;
    FfiShortcutActionSession session(*ffi);
    QCOMPARE(session.allowDisplaySwitchInPrivacyMode(impl), allowed);
  }

  void supportedPrivacyModeImpl_data() {
    QTest::addColumn<QString>("additions");
    QTest::addColumn<QString>("found"); // "none" when the entry is missing
    QTest::newRow("missing") << "{}" << "none";
    QTest::newRow("not a list") << R"({"supported_privacy_mode_impl": "x"})" << "";
    // Only "a" and "e" survive: "b" has no tip, 1 is not a string and "d" is not a list. Extra
    // elements, such as "more", are ignored.
    QTest::newRow("malformed items skipped")
        << R"({"supported_privacy_mode_impl": [["a", "a_tip"], ["b"], [1, "c_tip"], "d", ["e", "e_tip", "more"]]})"
        << "a:a_tip e:e_tip";
  }
  void supportedPrivacyModeImpl() {
    QFETCH(QString, additions);
    QFETCH(QString, found);
    auto ffi = f->makeSession();
    ffi->ffiModel().peerInfo().platformAdditions() = nlohmann::ordered_json::parse(additions.toStdString());
    FfiShortcutActionSession session(*ffi);
    const auto impls = session.supportedPrivacyModeImpl();
    QStringList got;
    // A missing entry gives no list at all, while an entry of the wrong type gives an empty one;
    // "none" and the empty string keep the two apart.
    if (impls)
      for (const auto& [key, tip] : *impls) got << key + u':' + tip;
    QCOMPARE(impls ? got.join(u' ') : QStringLiteral("none"), found);
  }

  // Under "Input source 2" only "map" (when the peer has it) may be chosen.
  void keyboardMode_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("set");
    QTest::newRow("translate") << "translate" << false;
    QTest::newRow("legacy, map supported") << "legacy" << false;
    QTest::newRow("map") << "map" << true;
  }
  void keyboardMode() {
    QFETCH(QString, mode);
    QFETCH(bool, set);
    auto ffi = connected();
    QVERIFY(ffi);
    auto actions = registerSessionShortcutActions(*ffi);
    // Connecting chooses a mode as well, so only the calls made after this point are counted.
    const int64_t before = core.calls("session_set_keyboard_mode");
    // Emptied so that a refused mode leaves it empty, and "map" can only come from the action.
    ffi->inputModel().keyboardMode.clear();
    run(*ffi, ("keyboard_mode_" + mode).toLatin1().constData());
    core.drain();
    QCOMPARE(core.calls("session_set_keyboard_mode") - before, int64_t(set ? 1 : 0));
    QCOMPARE(ffi->inputModel().keyboardMode, set ? mode : QString());
  }

  // The voice-call shortcut ends a call that is asked for or running, and asks for one otherwise.
  void toggleVoiceCallByStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closes");
    QTest::newRow("not started") << int(VoiceCallStatus::notStarted) << false;
    QTest::newRow("waiting for a response") << int(VoiceCallStatus::waitingForResponse) << true;
    QTest::newRow("connected") << int(VoiceCallStatus::connected) << true;
    // An incoming call was not asked for from this side, so the shortcut sends a request instead
    // of closing it.
    QTest::newRow("incoming") << int(VoiceCallStatus::incoming) << false;
  }
  void toggleVoiceCallByStatus() {
    QFETCH(int, status);
    QFETCH(bool, closes);
    auto ffi = connected();
    QVERIFY(ffi);
    auto actions = registerSessionShortcutActions(*ffi);
    ffi->chatModel().voiceCallStatus.set(VoiceCallStatus(status));
    run(*ffi, "toggle_voice_call");
    // Waits for either call, so a wrong choice fails at the counts below instead of running into
    // the timeout.
    QVERIFY(waitUntil(
        [&] { return core.calls("session_close_voice_call") + core.calls("session_request_voice_call") >= 1; }));
    QCOMPARE(core.calls("session_close_voice_call"), int64_t(closes ? 1 : 0));
    QCOMPARE(core.calls("session_request_voice_call"), int64_t(closes ? 0 : 1));
  }

  // The chat shortcut shows the session's own thread, whichever was current.
  void toggleChatMakesTheSessionsThreadCurrent() {
    auto ffi = connected();
    QVERIFY(ffi);
    auto actions = registerSessionShortcutActions(*ffi);
    ChatModel& chat = ffi->chatModel();
    // Moves away from the session's thread first; otherwise the checks could pass without the
    // action doing anything.
    chat.changeCurrentKey(MessageKey{QStringLiteral("another"), 3});
    run(*ffi, "toggle_chat");
    QCOMPARE(chat.currentKey().peerId, QString::fromLatin1(kActionsPeer));
    QCOMPARE(chat.currentKey().connId, int64_t(ChatModel::clientModeID));
  }

  // Once the session is closed no action runs, and none is registered any more.
  void closedSessionRunsNothing() {
    auto ffi = connected();
    QVERIFY(ffi);
    auto actions = registerSessionShortcutActions(*ffi);
    // Proves the handler is there while the session is open, which gives its absence at the end a
    // meaning.
    QVERIFY(ShortcutModel::TestAccess::hasHandler(ffi->shortcutModel(), QStringLiteral("toggle_fullscreen")));
    const bool before = f->app().stateGlobal().fullscreen();
    // Closing does not destroy the object: the pointer still owns it, so its shortcut model can be
    // triggered afterwards.
    await(ffi->close());
    run(*ffi, "toggle_fullscreen");
    QCOMPARE(f->app().stateGlobal().fullscreen(), before);
    // Registering on a closed session still returns an object, but one that reports itself closed
    // and adds no handler.
    auto again = registerSessionShortcutActions(*ffi);
    QVERIFY(!ShortcutModel::TestAccess::hasHandler(ffi->shortcutModel(), QStringLiteral("toggle_fullscreen")));
    QVERIFY(again->isClosed());
  }
};

BRISEN_TEST_MAIN(TestSessionShortcutActions)
#include "test_session_shortcut_actions.moc"
