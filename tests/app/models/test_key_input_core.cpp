// Keys from the session view to the stand-in core and back: a Qt key event on RawKeyFocusScope
// reaches the peer's input log as the core's key message, and with shortcuts on, a bound key comes
// back as "shortcut_triggered", whose action then runs in the app (here: the window goes full screen).

#include "bridge_fixture.h"
#include "desktop/widgets/raw_key_focus_scope.h"
#include "models/core_key_input_session.h"
#include "models/shortcut_model.h"
#include "context/state_global.h"
#include "tavrisol_test_session.h"
#include "test_main.h"

#include <uiengine/keyboard_state.h>

#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace {

// A controlling session of a remote desktop, its shortcuts run by its ShortcutModel.
class ControllingSession : public CoreKeyInputSession {
public:
  using CoreKeyInputSession::CoreKeyInputSession;
  ShortcutModel shortcuts{[] { return true; }};

  // These fixed answers describe a session in full control: not view-only, not a camera, not
  // closed, and not in relative mouse mode. No key is held back on those grounds, so what the
  // peer's log lacks later is down to the shortcut.
  bool isViewOnly() const override { return false; }
  bool isCameraSession() const override { return false; }
  bool isSessionClosed() const override { return false; }
  bool isInputSourceToolkit() override { return true; }
  bool relativeMouseTakesKey(const uiengine::KeyEvent&, bool, bool, bool) override { return false; }
  bool isRelativeMouseMode() const override { return false; }
  void setRelativeMouseModeOff() override {}
  void pointerEnterOrLeave(bool) override {}
  // Runs the action on the same ShortcutModel that the event listener in the test uses. If both
  // routes fired for one press, the toggle would run twice, which the request count at the end of
  // the test would show.
  void triggerShortcut(const QString& action) override { shortcuts.onTriggered(action); }
};

// Lets the focus scope, which wants a RawKeySink, feed an InputKeyHandler. It holds a plain
// reference, so the handler has to outlive it; the test declares the handler first for that
// reason.
class HandlerSink : public RawKeySink {
public:
  explicit HandlerSink(InputKeyHandler& handler) : m_handler(handler) {}
  void handleKeyEvent(const uiengine::KeyEvent& event) override { m_handler.handleKeyEvent(event); }

private:
  InputKeyHandler& m_handler;
};

} // namespace

// Drives one session from a Qt key event to the core's input log and back through the event
// stream. The core is loaded as a library, and its test hooks are looked up by name.
class TestKeyInputCore : public QObject {
  Q_OBJECT

  QTemporaryDir config_;
  // Member order matters: the temporary directory must exist before its path is exported, and the
  // variable is set before the core member below is constructed. Moving this field after the core
  // would set the variable too late for the core's construction.
  bool configured_ = qputenv("BRISENDESK_CONFIG_DIR", QFile::encodeName(config_.path()));
  StandInCore core;
  const std::string sid_ = kSessionId.toString(QUuid::WithoutBraces).toStdString();

  // The cast is unchecked, so F must match the hook's C signature exactly. A missing symbol aborts
  // the run with its name, instead of a call through a null pointer.
  template <class F> F fn(const char* name) {
    auto f = reinterpret_cast<F>(dlsym(core.handle(), name));
    if (!f) qFatal("the stand-in core lacks %s", name);
    return f;
  }
  // Returns the session's key messages so far, leaving other operations out. Reading does not
  // clear the log, so the sizes the test waits for are running totals: 1, 2, then 8.
  json keyLog() {
    char buffer[16384];
    const size_t n =
        fn<size_t (*)(const char*, char*, size_t)>("tavrisol_test_session_input_log")(sid_.c_str(), buffer, sizeof buffer);
    json out = json::array();
    // Parsing an empty text would throw, so a log with nothing in it is answered as an empty
    // array.
    if (n == 0) return out;
    for (const json& entry : json::parse(std::string(buffer, std::min(n, sizeof buffer - 1))))
      if (entry["op"] == "session_handle_toolkit_key_event") out.push_back(entry);
    return out;
  }

private slots:
  void initTestCase() { QVERIFY(configured_ && config_.isValid()); }

  void keysReachThePeerAndShortcutsComeBack() {
    core.reset();
    fn<void (*)()>("tavrisol_test_session_reset")();
    const json peer{{"id", "700800920"}, {"platform", "Windows"}, {"displays", json::array({json{{"width", 32}, {"height", 24}}})}};
    QVERIFY(fn<bool (*)(const char*)>("tavrisol_test_session_put_peer")(peer.dump().c_str()));
    BridgeWindow window(core);
    TavrisolImpl& bridge = window.bridge();
    QCOMPARE(bridge.sessionAddSync(kSessionId, QStringLiteral("700800920"), false, false, false, false, false, {},
                                   false, {}, false, std::nullopt, {}),
             QString());

    // The window's pieces and the session, as the session window wires them.
    uiengine::KeyboardState keyboard([] { return std::optional<uiengine::LockModes>(0u); });
    CoreShortcutStore store([&]() -> TavrisolImpl& { return bridge; });
    ShortcutSettings settings(store);
    LocalShortcutKeys firedKeys;
    ControllingSession session(bridge, kSessionId);
    InputKeyHandler handler(session, keyboard, settings, firedKeys);
    HandlerSink sink(handler);
    StateGlobal state;
    QList<bool> fullscreenRequests;
    state.requestWindowFullscreen = [&](int, bool on) { fullscreenRequests << on; };
    session.shortcuts.registerAction(QStringLiteral("toggle_fullscreen"),
                                     std::function<void()>([&] { state.setFullscreen(!state.fullscreen()); }));

    // The session's events: "shortcut_triggered" goes to the session's shortcuts.
    auto stream = bridge.sessionStart(kSessionId, QStringLiteral("700800920"));
    auto subscription = stream.listen(
        [&](EventToUI item) {
          auto* e = item.as<EventToUI_Event>();
          if (!e) return;
          // With exceptions turned off, text that is not JSON gives a discarded value, which fails
          // the is_object test below and is ignored.
          const json event = json::parse(e->field0.toStdString(), nullptr, false);
          if (event.is_object() && event.value("name", "") == "shortcut_triggered")
            session.shortcuts.onTriggered(QString::fromStdString(event["action"].get<std::string>()));
        },
        [](const std::exception&) {}, [] {});

    RawKeyFocusScope scope(keyboard, sink, [&](bool focused) { handler.enterOrLeave(focused); });
    // The Qt key is unknown and no modifiers are given, so the native scan code is what identifies
    // the key.
    const auto send = [&](QEvent::Type type, quint32 scan, const QString& text = {}) {
      QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, scan, 0, 0, text);
      QApplication::sendEvent(&scope, &event);
    };

    // Scan code 38 is the A key in X11 numbering, and it has to arrive as USB HID usage 4.
    send(QEvent::KeyPress, 38, QStringLiteral("a"));
    QVERIFY(waitUntil([&] { return keyLog().size() == 1; }));
    QCOMPARE(keyLog()[0], (json{{"op", "session_handle_toolkit_key_event"},
                                {"character", "a"},
                                {"usb_hid", 4},
                                {"lock_modes", 0},
                                {"down_or_up", true}}));
    send(QEvent::KeyRelease, 38);
    QVERIFY(waitUntil([&] { return keyLog().size() == 2; }));

    // Shortcuts on (the core's defaults seeded): Ctrl+Alt+Shift+F comes back and the window goes
    // full screen; F never reaches the peer.
    QCoro::waitFor(settings.setEnabled(true));
    QVERIFY(settings.isEnabled());
    // Left Control, left Alt and left Shift go down as separate keys, and each reaches the peer
    // before F is pressed.
    for (quint32 scan : {37u, 64u, 50u}) send(QEvent::KeyPress, scan);
    send(QEvent::KeyPress, 41, QStringLiteral("F"));
    QVERIFY(waitUntil([&] { return !fullscreenRequests.isEmpty(); }));
    QCOMPARE(fullscreenRequests, QList<bool>{true});
    QVERIFY(state.fullscreen());
    send(QEvent::KeyRelease, 41);
    for (quint32 scan : {50u, 64u, 37u}) send(QEvent::KeyRelease, scan);
    // The total is two messages from A, three modifier key-downs and three modifier key-ups. F
    // adds neither its press nor its release.
    QVERIFY(waitUntil([&] { return keyLog().size() == 8; }));
    for (const json& entry : keyLog()) QVERIFY2(entry["usb_hid"] != json(9), entry.dump().c_str());
    // Counting again after the drain catches a second trigger that was still on its way when the
    // first one was seen.
    core.drain();
    QCOMPARE(fullscreenRequests.size(), 1);
    await(bridge.sessionClose(kSessionId));
  }
};

BRISEN_TEST_MAIN(TestKeyInputCore)
#include "test_key_input_core.moc"
