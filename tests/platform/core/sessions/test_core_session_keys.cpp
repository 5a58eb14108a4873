// Keys as the stand-in core takes them through its C interface: its default input source (it
// captures no keyboard, so the app forwards keys), and the user's shortcuts recognised in a
// session's keys (read at start and again when reloaded): a match goes back to the app as
// "shortcut_triggered" instead of to the peer, with its repeats and key-up.

#include "bridge_fixture.h"
#include "generated_bridge/tavrisol_impl.h"
#include "tavrisol_test_session.h"
#include "test_json.h"
#include "test_main.h"

#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace {

// Sent as the usage of each key and read back from the peer's log as plain integers, so kF shows
// up there as 9.
constexpr int kControlLeft = 0xE0, kShiftLeft = 0xE1, kAltLeft = 0xE2, kF = 0x09, kK = 0x0E;

// One key going down or up. Two downs in a row for the same key stand for the repeat of a held
// key.
struct Step {
  int usbHid;
  bool down;
};

} // namespace

class TestCoreSessionKeys : public QObject {
  Q_OBJECT

  QTemporaryDir config_;
  // The order of these members matters: the folder must exist before its path goes into the
  // environment, and the variable must be set before the core below is constructed.
  bool configured_ = qputenv("BRISENDESK_CONFIG_DIR", QFile::encodeName(config_.path()));
  StandInCore core;
  const std::string sid_ = kSessionId.toString(QUuid::WithoutBraces).toStdString();

  // F has to match the exported function's real signature, since the cast checks nothing. A
  // missing symbol ends the whole run, so callers need no null check.
  template <class F> F fn(const char* name) {
    auto f = reinterpret_cast<F>(dlsym(core.handle(), name));
    if (!f) qFatal("the stand-in core lacks %s", name);
    return f;
  }
  json inputLog() {
    char buffer[16384];
    const size_t n =
        fn<size_t (*)(const char*, char*, size_t)>("tavrisol_test_session_input_log")(sid_.c_str(), buffer, sizeof buffer);
    // The length is capped at 16383, one less than the buffer, so the string cannot run past its
    // end whatever n says. Nothing written reads as an empty log.
    return n == 0 ? json::array() : test_json::parse(std::string(buffer, std::min(n, sizeof buffer - 1)));
  }
  // The usages and directions of the key messages that reached the peer.
  std::vector<std::pair<int, bool>> keysAtPeer() {
    // The log grows over the whole test, so callers note its size first and compare only what was
    // added.
    std::vector<std::pair<int, bool>> out;
    for (const json& entry : inputLog())
      if (entry["op"] == "session_handle_toolkit_key_event")
        out.emplace_back(entry["usb_hid"].get<int>(), entry["down_or_up"].get<bool>());
    return out;
  }
  void storeShortcuts(TavrisolImpl& bridge, const json& config) {
    await(bridge.mainSetLocalOption(QStringLiteral("keyboard-shortcuts"), QString::fromStdString(config.dump())));
  }
  // A single binding for F with three modifiers; the test presses the left Control key for
  // "primary".
  static json config(bool enabled, bool passThrough) {
    return json{{"enabled", enabled},
                {"pass_through", passThrough},
                {"bindings", json::array({json{{"action", "toggle_fullscreen"},
                                               {"mods", json::array({"primary", "alt", "shift"})},
                                               {"key", "f"}}})}};
  }

private slots:
  void initTestCase() { QVERIFY(configured_ && config_.isValid()); }
  // Both resets run before each test, so no keys from an earlier one are left in the log when a
  // test counts from zero.
  void init() {
    core.reset();
    fn<void (*)()>("tavrisol_test_session_reset")();
  }

  void defaultInputSourceForwardsKeys() {
    BridgeWindow window(core);
    TavrisolImpl& bridge = window.bridge();
    QCOMPARE(bridge.mainGetInputSource(), QStringLiteral("Input source 2"));
    await(bridge.mainSetInputSource(kSessionId, QStringLiteral("Input source 1")));
    QCOMPARE(bridge.mainGetInputSource(), QStringLiteral("Input source 1"));
    // An unknown source is ignored. Source 1, not the default, is active at this point, so falling
    // back to the default would show as a failure.
    await(bridge.mainSetInputSource(kSessionId, QStringLiteral("Input source 9")));
    QCOMPARE(bridge.mainGetInputSource(), QStringLiteral("Input source 1"));
    await(bridge.mainSetInputSource(kSessionId, QStringLiteral("Input source 2")));
    QCOMPARE(bridge.mainGetInputSource(), QStringLiteral("Input source 2"));
  }

  void storedShortcutsAreMatchedOnceReloaded() {
    BridgeWindow window(core);
    TavrisolImpl& bridge = window.bridge();
    const json peer{{"id", "700800910"}, {"platform", "Windows"}, {"displays", json::array({json{{"width", 32}, {"height", 24}}})}};
    QVERIFY(fn<bool (*)(const char*)>("tavrisol_test_session_put_peer")(test_json::dump(peer).c_str()));
    QCOMPARE(bridge.sessionAddSync(kSessionId, QStringLiteral("700800910"), false, false, false, false, false, {}, false,
                                   {}, false, std::nullopt, {}),
             QString());
    // Shared with the listener, which keeps the list alive for as long as it may add to it.
    auto events = std::make_shared<std::vector<json>>();
    auto stream = bridge.sessionStart(kSessionId, QStringLiteral("700800910"));
    auto subscription = stream.listen(
        [events](EventToUI item) {
          if (auto* e = item.as<EventToUI_Event>()) {
            const json parsed = test_json::parseOrDiscarded(e->field0.toStdString());
            if (parsed.is_object() && parsed.value("name", "") == "shortcut_triggered") events->push_back(parsed);
          }
        },
        [](const std::exception&) {}, [] {});
    // Each press carries the character "x", whichever key it is, and each release an empty one. F
    // still matches its binding, so the match goes by the usage and not by the character.
    const auto press = [&](const std::vector<Step>& steps) {
      for (const Step& s : steps)
        await(bridge.sessionHandleToolkitKeyEvent(kSessionId, s.down ? QStringLiteral("x") : QString(), s.usbHid, 0,
                                                  s.down));
    };
    const std::vector<Step> ctrlAltShiftF{{kControlLeft, true}, {kAltLeft, true}, {kShiftLeft, true}, {kF, true},
                                          {kF, true},           {kF, false},       {kShiftLeft, false}, {kAltLeft, false},
                                          {kControlLeft, false}};

    // Stored but not reloaded: the core still has what it read at start.
    storeShortcuts(bridge, config(true, false));
    // Nine steps: three modifiers down, F down twice and up once, three modifiers up. With no
    // binding loaded, all nine reach the peer.
    press(ctrlAltShiftF);
    QCOMPARE(keysAtPeer().size(), ctrlAltShiftF.size());

    bridge.mainReloadKeyboardShortcuts();
    // Marks the end of the first round, so that the comparison below covers only the keys sent
    // after the reload.
    const size_t before = keysAtPeer().size();
    press(ctrlAltShiftF);
    QVERIFY(waitUntil([&] { return !events->empty(); }));
    // F went down twice, but only the first press triggers; the repeat is swallowed without a
    // second event.
    QCOMPARE(events->size(), size_t(1));
    QCOMPARE(events->front(), (json{{"name", "shortcut_triggered"}, {"action", "toggle_fullscreen"}}));
    // The modifiers reach the peer; F, its repeat and its key-up do not.
    std::vector<std::pair<int, bool>> expected{{kControlLeft, true}, {kAltLeft, true}, {kShiftLeft, true},
                                               {kShiftLeft, false},  {kAltLeft, false}, {kControlLeft, false}};
    const auto keys = keysAtPeer();
    const std::vector<std::pair<int, bool>> sent(keys.begin() + long(before), keys.end());
    QCOMPARE(sent, expected);

    // Extra or missing modifiers, or F alone, are keys like any other.
    const size_t mark = keysAtPeer().size();
    // Control and F without Alt and Shift do not complete the binding, and K has none, so all six
    // steps arrive.
    press({{kControlLeft, true}, {kF, true}, {kF, false}, {kControlLeft, false}, {kK, true}, {kK, false}});
    QCOMPARE(keysAtPeer().size(), mark + 6);

    // Passed through, then off: nothing matches once reloaded.
    for (const json& c : {config(true, true), config(false, false)}) {
      storeShortcuts(bridge, c);
      bridge.mainReloadKeyboardShortcuts();
      const size_t start = keysAtPeer().size();
      press(ctrlAltShiftF);
      // Both configurations hold the same binding, so only the two flags can explain why all nine
      // steps arrive this time.
      QCOMPARE(keysAtPeer().size(), start + ctrlAltShiftF.size());
    }
    // Delivers whatever is still queued before the last count; without it, a late second trigger
    // could go unnoticed.
    core.drain();
    QCOMPARE(events->size(), size_t(1));
    await(bridge.sessionClose(kSessionId));
  }
};

BRISEN_TEST_GUILESS_MAIN(TestCoreSessionKeys)
#include "test_core_session_keys.moc"
