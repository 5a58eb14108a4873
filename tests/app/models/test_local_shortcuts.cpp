// The key path of a session: local shortcuts while view-only (fired on the key-down or deferred to
// the key-up, the rest of a fired key swallowed, the held modifiers re-sent once control is back),
// what never matches, the key-ups that must reach the peer, and the dispatcher's own bookkeeping.

#include "tests/app/models/key_input_fixture.h"
#include "test_main.h"

#include <QTest>

using uiengine::LogicalKey;
namespace hid = uiengine::hid;

namespace {

// These are full USB HID codes, with the keyboard page 7 in the upper half. The messages carry
// just the lower part, so kK, 0x7000E, goes out as 0x0E.
constexpr uint32_t kA = 0x70004, kK = 0x7000E, kV = 0x70019, kW = 0x7001A, kEscape = 0x70029;

// Replaces the store's whole text. The bindings are pasted in as comma-separated JSON objects
// without a check, and the two flags become JSON booleans, not texts. Call it before the first key
// so the handler meets these settings.
void bind(MemoryShortcutStore& store, const QString& bindings, bool enabled = true, bool passThrough = false) {
  store.text = QStringLiteral(R"({"enabled": %1, "pass_through": %2, "bindings": [%3]})")
                   .arg(enabled ? QStringLiteral("true") : QStringLiteral("false"),
                        passThrough ? QStringLiteral("true") : QStringLiteral("false"), bindings);
}

// Expected messages take the short usage, such as 0xE0 for left Control, with no character and
// lock modes 0. A key that carries text needs its message written out in full.
KeyMessage keyDown(int usage) { return {QString(), usage, 0, true}; }
KeyMessage keyUp(int usage) { return {QString(), usage, 0, false}; }

// Takes the full code, such as 0x7000E, unlike the message helpers above. The remaining fields
// keep their defaults, which is enough for the dispatcher tests because their matchers ignore the
// event.
uiengine::KeyEvent keyEvent(uiengine::KeyEventKind kind, uint32_t usage) {
  uiengine::KeyEvent e;
  e.kind = kind;
  e.physicalKey = usage;
  return e;
}

} // namespace

// Most cases press keys through a KeyPath and read what its session recorded: triggered actions,
// key messages and other calls. Three cases skip the handler and put LocalShortcutDispatcher
// objects directly on a LocalShortcutKeys, to pin down what dispatchers share and what belongs to
// one of them.
class TestLocalShortcuts : public QObject {
  Q_OBJECT
private slots:
  void viewOnlyToggleFiresOnDownAndResendsHeldModifiers() {
    KeyPath p;
    bind(p.store, QStringLiteral(R"({"action":"toggle_view_only","key":"v","mods":["primary","alt"]})"));
    p.session.viewOnly = true;
    // The action switches view-only off while V is still down. V's later events therefore arrive
    // in a session that is in control, and just the record of the fired key keeps them from the
    // peer.
    p.session.onTrigger = [&](const QString& action) {
      if (action == QLatin1String("toggle_view_only")) p.session.viewOnly = !p.session.viewOnly;
    };
    // Pressed in view-only, these two are not sent, so the peer does not know they are down. That
    // is why they have to be sent again once control is back.
    p.down(hid::controlLeft);
    p.down(hid::altLeft);
    p.down(kV, QStringLiteral("v"));
    QCOMPARE(p.session.triggered, QStringList{QStringLiteral("toggle_view_only")});
    QVERIFY(!p.session.viewOnly);
    // V's repeat and key-up belong to the shortcut.
    p.repeat(kV, QStringLiteral("v"));
    p.up(kV);
    QVERIFY(p.session.keys.empty());
    QCOMPARE(p.session.triggered.size(), 1);
    // Back in control with Control and Alt still held: the next key follows their key-downs.
    p.down(kK, QStringLiteral("k"));
    // The held modifiers must come before K, or the peer would take it as a plain k. Left Control
    // is 0xE0 and left Alt is 0xE2.
    const std::vector<KeyMessage> expected{keyDown(0xE0), keyDown(0xE2), {QStringLiteral("k"), 0x0E, 0, true}};
    QCOMPARE(p.session.keys, expected);
    QVERIFY(p.handler.ctrl());
    QVERIFY(p.handler.alt());
    QVERIFY(!p.handler.shift());
    // Their key-ups go out as usual.
    p.up(hid::altLeft);
    p.up(hid::controlLeft);
    QCOMPARE(p.session.keys.back(), keyUp(0xE0));
    QVERIFY(!p.handler.ctrl());
  }

  // Unlike the view-only toggle, close_tab waits for the key-up. The right Control satisfies
  // "primary" here, as the left one does in the other cases.
  void deferredActionFiresOnKeyUp() {
    KeyPath p;
    bind(p.store, QStringLiteral(R"({"action":"close_tab","key":"w","mods":["primary"]})"));
    p.session.viewOnly = true;
    p.down(hid::controlRight);
    p.down(kW, QStringLiteral("w"));
    QVERIFY(p.session.triggered.isEmpty());
    // The key counts as fired from its key-down on, although the action has not run yet. The
    // key-up then runs the action and clears the mark.
    QVERIFY(LocalShortcutKeys::TestAccess::isFired(p.windowKeys, kW));
    p.up(kW);
    QCOMPARE(p.session.triggered, QStringList{QStringLiteral("close_tab")});
    QVERIFY(!LocalShortcutKeys::TestAccess::isFired(p.windowKeys, kW));
  }

  void closingDropsTheDeferredActionButKeepsTheKeySwallowed() {
    KeyPath p;
    bind(p.store, QStringLiteral(R"({"action":"close_tab","key":"w","mods":["primary"]})"));
    p.session.viewOnly = true;
    p.down(hid::controlLeft);
    p.down(kW);
    p.session.closed = true;
    // With view-only off again, the empty key list at the end cannot be put down to view-only.
    p.session.viewOnly = false;
    p.handler.resetModifiers(); // as the session's close does
    // The pending action and the fired mark are separate records. The reset drops the action but
    // leaves the mark, which is what swallows the key-up that follows.
    QCOMPARE(LocalShortcutKeys::TestAccess::pendingKeyUpActions(p.windowKeys), size_t(0));
    p.up(kW);
    QVERIFY(p.session.triggered.isEmpty());
    QVERIFY(p.session.keys.empty());
  }

  void dispatcherGoneDropsItsKeyUpActions() {
    LocalShortcutKeys keys;
    QStringList ran;
    // Held by pointer so that the dispatcher can be destroyed in the middle of the test while the
    // shared keys live on.
    auto first = std::make_unique<LocalShortcutDispatcher>(keys, [&](const QString& a) { ran << a; });
    const auto match = [](const uiengine::KeyEvent&) { return std::optional<QString>(QStringLiteral("close_tab")); };
    QVERIFY(first->tryDispatch(keyEvent(uiengine::KeyEventKind::down, kW), match));
    QCOMPARE(LocalShortcutKeys::TestAccess::pendingKeyUpActions(keys), size_t(1));
    first.reset();
    QCOMPARE(LocalShortcutKeys::TestAccess::pendingKeyUpActions(keys), size_t(0));
    // Another session's view sees the key-up: still swallowed, nothing runs on the dispatcher gone.
    LocalShortcutDispatcher second(keys, [&](const QString& a) { ran << QStringLiteral("second ") + a; });
    QVERIFY(second.tryDispatch(keyEvent(uiengine::KeyEventKind::up, kW)));
    QVERIFY(ran.isEmpty());
    // The first key-up used up the fired mark, so a second one is no longer claimed and would go
    // on as an ordinary key.
    QVERIFY(!second.tryDispatch(keyEvent(uiengine::KeyEventKind::up, kW)));
  }

  // The shared record remembers which dispatcher took the key-down. The second one swallows the
  // repeat and sees the key-up, yet the action runs once and on the first, even though the repeat
  // was offered with a matcher that accepts it.
  void keyUpRunsOnTheDispatcherThatRecordedIt() {
    LocalShortcutKeys keys;
    QStringList ran;
    LocalShortcutDispatcher first(keys, [&](const QString& a) { ran << QStringLiteral("first ") + a; });
    LocalShortcutDispatcher second(keys, [&](const QString& a) { ran << QStringLiteral("second ") + a; });
    const auto match = [](const uiengine::KeyEvent&) { return std::optional<QString>(QStringLiteral("toggle_chat")); };
    QVERIFY(first.tryDispatch(keyEvent(uiengine::KeyEventKind::down, kK), match));
    QVERIFY(second.tryDispatch(keyEvent(uiengine::KeyEventKind::repeat, kK), match));
    QVERIFY(second.tryDispatch(keyEvent(uiengine::KeyEventKind::up, kK)));
    QCOMPARE(ran, QStringList{QStringLiteral("first toggle_chat")});
  }

  void failingActionIsLoggedAndTheKeyStaysSwallowed() {
    LocalShortcutKeys keys;
    LocalShortcutDispatcher d(keys, [](const QString&) { throw std::runtime_error("no"); });
    const auto match = [](const uiengine::KeyEvent&) { return std::optional<QString>(QStringLiteral("refresh")); };
    // The test fails if this warning does not appear. The pattern fixes the start of the message
    // up to the line break and leaves what follows open.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Local shortcut failed for refresh: no\n")));
    // The exception does not escape, and the key still counts as handled, so neither this press
    // nor its repeat is passed on.
    QVERIFY(d.tryDispatch(keyEvent(uiengine::KeyEventKind::down, kK), match));
    QVERIFY(d.tryDispatch(keyEvent(uiengine::KeyEventKind::repeat, kK)));
  }

  // The first row is the control case that does match. Each other row changes one condition of it,
  // so a failing row points at that condition.
  void nothingMatches_data() {
    QTest::addColumn<QString>("bindings");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("passThrough");
    QTest::addColumn<bool>("altGraph");
    QTest::addColumn<bool>("extraShift");
    QTest::addColumn<bool>("camera");
    QTest::addColumn<quint32>("key");
    const QString ctrlK = QStringLiteral(R"({"action":"refresh","key":"k","mods":["primary"]})");
    QTest::newRow("matches") << ctrlK << true << false << false << false << false << kK;
    QTest::newRow("AltGraph held") << ctrlK << true << false << true << false << false << kK;
    QTest::newRow("extra Shift") << ctrlK << true << false << false << true << false << kK;
    // The stored name for the modifier is "primary"; "ctrl" matches nothing, even with Control
    // held.
    QTest::newRow("mods [\"ctrl\"]") << QStringLiteral(R"({"action":"refresh","key":"k","mods":["ctrl"]})") << true
                                     << false << false << false << false << kK;
    // Control is held in this row too, so it shows that an empty list does not match Control+K,
    // not what a bare K would do.
    QTest::newRow("no mods") << QStringLiteral(R"({"action":"refresh","key":"k","mods":[]})") << true << false << false
                             << false << false << kK;
    QTest::newRow("shortcuts off") << ctrlK << false << false << false << false << false << kK;
    QTest::newRow("passed through") << ctrlK << true << true << false << false << false << kK;
    QTest::newRow("camera session") << ctrlK << true << false << false << false << true << kK;
    // The binding names the very key that is pressed, and it still does not match.
    QTest::newRow("key without a name") << QStringLiteral(R"({"action":"refresh","key":"escape","mods":["primary"]})")
                                        << true << false << false << false << false << kEscape;
  }
  void nothingMatches() {
    QFETCH(QString, bindings);
    QFETCH(bool, enabled);
    QFETCH(bool, passThrough);
    QFETCH(bool, altGraph);
    QFETCH(bool, extraShift);
    QFETCH(bool, camera);
    QFETCH(quint32, key);
    KeyPath p;
    bind(p.store, bindings, enabled, passThrough);
    p.session.viewOnly = true;
    p.session.camera = camera;
    p.down(hid::controlLeft);
    // The right Alt key counts as AltGraph here through the logical key passed with it, not
    // through its position alone.
    if (altGraph) p.down(hid::altRight, {}, LogicalKey::altGraph);
    if (extraShift) p.down(hid::shiftLeft);
    p.down(key);
    // The expected result hangs on the row's name, so renaming the "matches" row would turn its
    // expectation round.
    const bool shouldMatch = QByteArray(QTest::currentDataTag()) == "matches";
    QCOMPARE(p.session.triggered.size(), shouldMatch ? 1 : 0);
    // A key that matched nothing must not be marked as fired, or its key-up would be swallowed as
    // part of a shortcut.
    QCOMPARE(LocalShortcutKeys::TestAccess::isFired(p.windowKeys, key), shouldMatch);
    QVERIFY(p.session.keys.empty()); // view-only: no key reaches the core either way
  }

  // The same binding and modifier match on a key-down in the table above. A repeat alone must not
  // start a shortcut.
  void repeatBeforeAnyDownMatchesNothing() {
    KeyPath p;
    bind(p.store, QStringLiteral(R"({"action":"refresh","key":"k","mods":["primary"]})"));
    p.session.viewOnly = true;
    p.down(hid::controlLeft);
    p.repeat(kK);
    QVERIFY(p.session.triggered.isEmpty());
  }

  void keyUpWhoseDownWentOutStillGoes() {
    // The core recognised Ctrl+Alt+V and the action made the session view-only while Control and
    // Alt were down at the peer.
    KeyPath p;
    p.down(hid::controlLeft);
    p.down(hid::altLeft);
    // From here on new keys stay local, but the two key-ups still have to go out, or Control and
    // Alt would remain pressed at the peer.
    p.session.viewOnly = true;
    p.up(hid::altLeft);
    p.up(hid::controlLeft);
    const std::vector<KeyMessage> expected{keyDown(0xE0), keyDown(0xE2), keyUp(0xE2), keyUp(0xE0)};
    QCOMPARE(p.session.keys, expected);
    QVERIFY(!p.handler.ctrl());
    QVERIFY(!p.handler.alt());
    // Each key-up sent also removes its entry from the keys to release, so a later focus loss has
    // nothing to send twice.
    QVERIFY(ToReleaseKeys::TestAccess::isEmpty(InputKeyHandler::TestAccess::toReleaseKeys(p.handler)));
    // Once released, later key-ups in view-only go nowhere.
    p.down(kA, QStringLiteral("a"));
    p.up(kA);
    QCOMPARE(p.session.keys.size(), expected.size());
  }

  // Left and right Shift share one flag but have their own release slots, 0 and 1. After the left
  // one is released the flag is already off, while slot 1 still remembers the right one.
  void modifierSlotsAndFocusReplay() {
    KeyPath p;
    p.down(hid::shiftLeft);
    p.down(hid::shiftRight);
    p.up(hid::shiftLeft);
    QVERIFY(!p.handler.shift()); // one release clears the shared flag
    QVERIFY(ToReleaseKeys::TestAccess::slot(InputKeyHandler::TestAccess::toReleaseKeys(p.handler), 1).has_value());
    QVERIFY(!ToReleaseKeys::TestAccess::slot(InputKeyHandler::TestAccess::toReleaseKeys(p.handler), 0).has_value());
    // Clearing the list leaves just what the focus loss sends: one key-up for right Shift, 0xE5,
    // and none for the left, which is already up.
    p.session.keys.clear();
    // The page's focus loss replays the slot's key-up (the keyboard state did not release it here).
    p.handler.enterOrLeave(false);
    QCOMPARE(p.session.keys, std::vector<KeyMessage>{keyUp(0xE5)});
    QVERIFY(ToReleaseKeys::TestAccess::isEmpty(InputKeyHandler::TestAccess::toReleaseKeys(p.handler)));
    QCOMPARE(p.session.calls, QStringList{QStringLiteral("pointer false")});
  }

  void windowsKeysAreNeverSent() {
    KeyPath p;
    p.down(hid::metaLeft);
    p.up(hid::metaLeft);
    p.down(hid::metaRight);
    QVERIFY(p.session.keys.empty());
    // The right key is still down at this point, and even so the command flag stays off.
    QVERIFY(!p.handler.command());
  }

  // No key was pressed beforehand, so the releases do not depend on what the handler believes is
  // held. Indexes 0 to 7 hold the modifier key-ups and index 8 turns relative mode off, after
  // them. The count and three of the entries are checked, not the order in between.
  void relativeModeExitReleasesEveryModifier() {
    KeyPath p;
    p.session.relativeMouse = true;
    p.handler.exitRelativeMouseModeWithKeyRelease();
    QCOMPARE(p.session.calls.size(), 9);
    QCOMPARE(p.session.calls.first(), QStringLiteral("inputKey Control_L up"));
    QCOMPARE(p.session.calls[7], QStringLiteral("inputKey Meta_R up"));
    QCOMPARE(p.session.calls.last(), QStringLiteral("relativeMouseOff"));
  }
};

BRISEN_TEST_GUILESS_MAIN(TestLocalShortcuts)
#include "test_local_shortcuts.moc"
