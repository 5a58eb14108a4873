// Qt key events as the engine's key events: the physical key from the native scan code through the
// key table, modifier kind and side from the physical key, AltGraph from the keysym, the character
// rules, X11 auto-repeat, and the window's keyboard state (held keys, lock modes, focus release).

#include "test_main.h"

#include <uiengine/key_table.h>
#include <uiengine/keyboard_state.h>

#include <QKeyEvent>
#include <QTest>

using namespace uiengine;

// Qt Test stores column values in QVariant, so these types must be known to the meta-type system.
// The macro has to stand outside any namespace and before the first use of the type in a column.
Q_DECLARE_METATYPE(uiengine::LogicalKey)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// X11 keycodes, which are the evdev codes plus 8: the A key is evdev 30 and arrives as 38.
constexpr quint32 kScanA = 38, kScanControlLeft = 37, kScanAltLeft = 64, kScanAltRight = 108, kScanShiftLeft = 50,
                  kScanMetaLeft = 133, kScanCapsLock = 66, kScanEnter = 36;

// Builds a key press that carries no Qt modifiers and, by default, no known Qt key, so results
// have to come from the scan code, keysym and text. A repeat is still a KeyPress, marked by the
// flag alone.
QKeyEvent press(quint32 scan, const QString& text = {}, bool autoRepeat = false, quint32 keysym = 0,
                int key = Qt::Key_unknown) {
  return QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, scan, keysym, 0, text, autoRepeat);
}
// The parameters are ordered differently from press: the text comes last here, because key-ups
// seldom need one.
QKeyEvent release(quint32 scan, bool autoRepeat = false, quint32 keysym = 0, const QString& text = {}) {
  return QKeyEvent(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, scan, keysym, 0, text, autoRepeat);
}

// Answers "known, and none on" rather than "unknown", so these tests do not fall back to counting
// Caps Lock presses.
KeyboardState::LockSource noLocks() {
  return [] { return std::optional<LockModes>(0u); };
}

} // namespace

class TestKeyboardState : public QObject {
  Q_OBJECT
private slots:
  void physicalKeyFromScanCode_data() {
    QTest::addColumn<quint32>("scan");
    QTest::addColumn<qint64>("usbHid"); // -1: no row, nothing reported
    QTest::newRow("A") << 38u << qint64(0x70004);
    QTest::newRow("Control Left") << 37u << qint64(0x700E0);
    QTest::newRow("Alt Right") << 108u << qint64(0x700E6);
    // The upper 16 bits are the HID usage page: 0x0C for consumer controls, 0x07 for the keyboard
    // rows around it.
    QTest::newRow("consumer Pause") << 209u << qint64(0xC00B1);
    QTest::newRow("Enter") << 36u << qint64(0x70028);
    QTest::newRow("numpad Enter") << 104u << qint64(0x70058);
    QTest::newRow("Meta Left") << 133u << qint64(0x700E3);
    QTest::newRow("F12") << 96u << qint64(0x70045);
    // Taking the offset of 8 from 5 would go below zero, so such a code has to be refused, not
    // wrapped to a large number.
    QTest::newRow("below the offset") << 5u << qint64(-1);
    QTest::newRow("no row") << 255u << qint64(-1);
  }
  void physicalKeyFromScanCode() {
    QFETCH(quint32, scan);
    QFETCH(qint64, usbHid);
    const auto usage = usbHidFromNativeScanCode(scan);
    const auto event = toKeyEvent(press(scan, QStringLiteral("x")));
    // Without a table row the event is dropped as a whole, even though it carries text.
    if (usbHid < 0) {
      QVERIFY(!usage);
      QVERIFY(!event);
      return;
    }
    QCOMPARE(qint64(usage.value()), usbHid);
    QCOMPARE(qint64(event.value().physicalKey), usbHid);
  }

  void tableRowsAgree() {
    // Every row is found again by each of its columns.
    for (const KeyTableRow& row : keyTable()) {
      // Compares addresses, not contents. If two rows shared a code, the lookup could return just
      // one of them and the other row would fail.
      QCOMPARE(keyRowForUsbHid(row.usbHid), &row);
      QCOMPARE(keyRowForEvdev(row.evdev), &row);
      // Zero marks a row without a Windows scan code, so it is not looked up.
      if (row.winScan) QCOMPARE(keyRowForWinScan(row.winScan), &row);
    }
    // Keeps the loop from passing trivially on an empty or badly cut table.
    QVERIFY(keyTable().size() > 100);
  }

  void logicalKey_data() {
    QTest::addColumn<quint32>("scan");
    QTest::addColumn<quint32>("keysym");
    QTest::addColumn<uiengine::LogicalKey>("expected");
    QTest::newRow("Alt Right as Alt_R") << kScanAltRight << 0xFFEAu << LogicalKey::altRight;
    // The same physical key becomes AltGraph or plain Alt depending on the keysym, so the scan
    // code alone cannot decide it.
    QTest::newRow("Alt Right as ISO_Level3_Shift") << kScanAltRight << keysym::isoLevel3Shift << LogicalKey::altGraph;
    QTest::newRow("Alt Right as Mode_switch") << kScanAltRight << keysym::modeSwitch << LogicalKey::altGraph;
    // Shift+Alt gives Meta_L on some layouts: the key stays Alt Left.
    QTest::newRow("Alt Left as Meta_L") << kScanAltLeft << 0xFFE7u << LogicalKey::altLeft;
    QTest::newRow("Meta Left as Super_L") << kScanMetaLeft << 0xFFEBu << LogicalKey::metaLeft;
    QTest::newRow("Control Left") << kScanControlLeft << 0xFFE3u << LogicalKey::controlLeft;
    QTest::newRow("Shift Left") << kScanShiftLeft << 0xFFE1u << LogicalKey::shiftLeft;
    // A keysym alone makes no modifier of an ordinary key.
    QTest::newRow("A as Control_L") << kScanA << 0xFFE3u << LogicalKey::other;
  }
  // Down and up are both converted, because a key-up with another logical key would not match its
  // key-down.
  void logicalKey() {
    QFETCH(quint32, scan);
    QFETCH(quint32, keysym);
    QFETCH(uiengine::LogicalKey, expected);
    const auto down = toKeyEvent(press(scan, {}, false, keysym));
    QVERIFY(down);
    QCOMPARE(down->logicalKey, expected);
    const auto up = toKeyEvent(release(scan, false, keysym));
    QVERIFY(up);
    QCOMPARE(up->logicalKey, expected);
  }

  // Three results are told apart: printable text is passed on, a press without usable text gives
  // an empty string, and a key-up gives no string at all.
  void character_data() {
    QTest::addColumn<bool>("isPress");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("down") << true << QStringLiteral("a") << false << std::optional<QString>(QStringLiteral("a"));
    QTest::newRow("repeat") << true << QStringLiteral("a") << true << std::optional<QString>(QStringLiteral("a"));
    QTest::newRow("no text") << true << QString() << false << std::optional<QString>(QString());
    // Control characters, below 0x20 or equal to 0x7f, come out as empty text.
    QTest::newRow("Ctrl+A") << true << QStringLiteral("\x01") << false << std::optional<QString>(QString());
    QTest::newRow("Enter") << true << QStringLiteral("\r") << false << std::optional<QString>(QString());
    QTest::newRow("Delete") << true << QStringLiteral("\x7f") << false << std::optional<QString>(QString());
    QTest::newRow("non-ASCII") << true << QStringLiteral("é") << false << std::optional<QString>(QStringLiteral("é"));
    QTest::newRow("up") << false << QStringLiteral("a") << false << std::optional<QString>();
  }
  void character() {
    QFETCH(bool, isPress);
    QFETCH(QString, text);
    QFETCH(bool, autoRepeat);
    QFETCH(std::optional<QString>, expected);
    // The text is handed to the release as well, so the "up" row shows it being dropped. The
    // autoRepeat column reaches presses only.
    const auto event = isPress ? toKeyEvent(press(kScanA, text, autoRepeat)) : toKeyEvent(release(kScanA, false, 0, text));
    QVERIFY(event);
    QCOMPARE(event->character, expected);
  }

  void x11AutoRepeat() {
    const auto repeat = toKeyEvent(press(kScanA, QStringLiteral("a"), true));
    QVERIFY(repeat);
    QCOMPARE(repeat->kind, KeyEventKind::repeat);
    // X11 reports a held key as pairs of release and press. Dropping the flagged release leaves a
    // plain run of repeats, without false key-ups between them.
    QVERIFY(!toKeyEvent(release(kScanA, true)));
    QCOMPARE(toKeyEvent(release(kScanA))->kind, KeyEventKind::up);
  }

  void heldKeysAndUps() {
    KeyboardState state(noLocks());
    auto down = state.apply(press(kScanControlLeft));
    QVERIFY(down && down->isDown());
    QVERIFY(state.apply(press(kScanA, QStringLiteral("a"))));
    // The order is that of pressing: Control was first although its usage, 0x700E0, is the larger
    // number, so a sorted list would fail.
    QCOMPARE(state.heldPhysicalKeys(), (std::vector<uint32_t>{0x700E0, 0x70004}));
    // The events carry Qt::NoModifier, so this answer must come from the held keys.
    QVERIFY(state.isControlPressed());
    QVERIFY(!state.isAltPressed());
    // Auto-repeat releases change nothing.
    QVERIFY(!state.apply(release(kScanA, true)));
    QVERIFY(state.isPhysicalKeyHeld(0x70004));
    QVERIFY(state.apply(release(kScanA)));
    QVERIFY(!state.isPhysicalKeyHeld(0x70004));
    // A second key-up of the same key is not reported again.
    QVERIFY(!state.apply(release(kScanA)));
  }

  // A key already down when the window gets focus shows up first as a repeat. It has to be
  // recorded as held, or its later key-up would be refused as one without a key-down.
  void repeatOfKeyPressedBeforeFocusIsHeld() {
    KeyboardState state(noLocks());
    const auto repeat = state.apply(press(kScanA, QStringLiteral("a"), true));
    QVERIFY(repeat && repeat->isRepeat());
    QVERIFY(state.isPhysicalKeyHeld(0x70004));
    const auto up = state.apply(release(kScanA));
    QVERIFY(up && up->isUp());
  }

  void releaseAllGivesOneUpPerHeldKey() {
    KeyboardState state(noLocks());
    // The keysym makes this AltGraph. releaseAll gets no key event to read it from, so the logical
    // key has to be remembered from the press.
    state.apply(press(kScanAltRight, {}, false, keysym::isoLevel3Shift));
    state.apply(press(kScanA, QStringLiteral("a")));
    // The argument becomes the time stamp of the key-ups made up here, which have no native event
    // behind them.
    const auto ups = state.releaseAll(77);
    QCOMPARE(ups.size(), size_t(2));
    QCOMPARE(ups[0].physicalKey, 0x700E6u);
    QCOMPARE(ups[0].logicalKey, LogicalKey::altGraph);
    QCOMPARE(ups[0].kind, KeyEventKind::up);
    QVERIFY(!ups[0].character);
    QCOMPARE(ups[0].timeStamp, 77);
    QCOMPARE(ups[1].physicalKey, 0x70004u);
    QVERIFY(state.heldPhysicalKeys().empty());
    // The first call emptied the held set, so a repeated focus loss reports nothing more.
    QVERIFY(state.releaseAll().empty());
    // The real key-up that follows later is not a second one.
    QVERIFY(!state.apply(release(kScanAltRight, false, keysym::isoLevel3Shift)));
  }

  void lockModes() {
    std::optional<LockModes> fromSource = LockModes(capsLock | scrollLock);
    // The source captures the variable by reference, so changing it below changes what the state
    // is told on the next query.
    KeyboardState state([&] { return fromSource; });
    // The number is written out so that a change in the bit values of the lock modes is noticed.
    QCOMPARE(state.lockModes(), 10u);
    // Where the source knows nothing, Caps Lock presses are counted.
    fromSource.reset();
    // The earlier answer from the source is not carried over: counting starts from no locks.
    QCOMPARE(state.lockModes(), 0u);
    state.apply(press(kScanCapsLock));
    // The mode changes on the press. If the release toggled it too, each full stroke would cancel
    // itself.
    state.apply(release(kScanCapsLock));
    QCOMPARE(state.lockModes(), LockModes(capsLock));
    // The second press switches the counted mode off again.
    state.apply(press(kScanCapsLock));
    QCOMPARE(state.lockModes(), 0u);
    // Enter has no character to report, yet the key event itself must still come through.
    QVERIFY(state.apply(press(kScanEnter, QStringLiteral("\r"))));
  }
};

BRISEN_TEST_MAIN(TestKeyboardState)
#include "test_keyboard_state.moc"
