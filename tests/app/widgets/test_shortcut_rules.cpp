// The keyboard shortcut settings' rules without a window: the hints menus show, the key names of key
// presses, and what the recording dialog makes of a sequence of key-downs.
#include "widgets/keyboard_shortcuts/display.h"
#include "widgets/keyboard_shortcuts/recording_dialog.h"
#include "widgets/keyboard_shortcuts/shortcut_utils.h"
#include "foundation/finite_number.h"

#include "json_compare.h"
#include "test_main.h"

#include <QKeyEvent>
#include <QTest>

#include <nlohmann/json.hpp>

#include <optional>

using Json = nlohmann::ordered_json;

namespace shortcut_rules_test {

// An option of one binding, switched on.
QString oneBinding(const char* mods, const char* key, const char* extra = "") {
  // `extra` lands directly after `"enabled":true`, so it must be empty or start with its own
  // comma. `mods` goes in as raw JSON array text, while `key` gets its quotes here. With "[]",
  // "f5" and `,"pass_through":true` the text starts
  // `{"enabled":true,"pass_through":true,"bindings":[`.
  return QStringLiteral(R"({"enabled":true%1,"bindings":[{"action":"send_ctrl_alt_del","mods":%2,"key":"%3"}]})")
      .arg(QString::fromLatin1(extra), QString::fromLatin1(mods), QString::fromLatin1(key));
}

// A key press as the platform delivers it: X11's native scan code is the evdev code plus 8.
QKeyEvent press(int qtKey, quint32 scanCode, const QString& text = {}) {
  // The native virtual key and native modifiers stay 0, so a lookup has only the Qt key, the scan
  // code and the text to go by. The event is built in the return statement, so no copy or move of
  // it is needed.
  return QKeyEvent(QEvent::KeyPress, qtKey, Qt::NoModifier, scanCode, 0, 0, text);
}

// One step of a recording: the modifiers held at a key-down and the key.
struct Step {
  // A set keeps no press order: shift followed by alt iterates as alt, shift.
  std::set<QString> mods;
  // Empty both for a modifier key and for a key that has no shortcut name; `modifierKey` tells the
  // two apart.
  std::optional<QString> key;
  bool modifierKey = false;
  // The key's text for messages. For an unsupported key the recording hands it back through
  // `unsupportedLabel()`, or "this key" when it is empty.
  QString label;
};

// An optional text as a row shows it: "" for none (no hint or key name is empty).
QString orEmpty(const std::optional<QString>& text) { return text.value_or(QString()); }

} // namespace shortcut_rules_test

// Lets a list of steps be a test data column. The macro has to stand at global scope after `Step`
// is complete, which is why the helper namespace is closed above and opened again by the using
// directive below.
Q_DECLARE_METATYPE(QList<shortcut_rules_test::Step>)

using namespace shortcut_rules_test;

// Qt Test runs the private slots as tests, and a slot ending in `_data` fills the rows for the
// slot of the same name without the suffix. The values in a row must follow the order and the
// exact types of the columns added before it.
class TestShortcutRules : public QObject {
  Q_OBJECT

private slots:
  // ---- hints

  void hints_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("requireEnabled");
    QTest::addColumn<QString>("hint"); // "" for none
    const QString none;
    const auto hint = [](const char* text) { return QString::fromLatin1(text); };
    // The stored order is alt, primary, yet Ctrl comes out first: the hint has a fixed modifier
    // order of its own.
    QTest::newRow("alt, primary: modifiers in order") << oneBinding(R"(["alt","primary"])", "delete") << true << hint("Ctrl+Alt+Del");
    // Both names are shown as Ctrl and are not merged, so a binding that holds both repeats the
    // word.
    QTest::newRow("primary and ctrl: Ctrl twice") << oneBinding(R"(["primary","ctrl"])", "k") << true << hint("Ctrl+Ctrl+K");
    QTest::newRow("no modifiers") << oneBinding("[]", "f5") << true << hint("F5");
    QTest::newRow("shift, alt") << oneBinding(R"(["shift","alt"])", "digit0") << true << hint("Alt+Shift+0");
    QTest::newRow("page down") << oneBinding(R"(["primary"])", "page_down") << true << hint("Ctrl+PgDn");
    QTest::newRow("f12") << oneBinding(R"(["alt"])", "f12") << true << hint("Alt+F12");
    // Only `requireEnabled` makes pass-through hide the hint; the next row asks for the same
    // option without it and gets F5.
    QTest::newRow("passed through: none") << oneBinding("[]", "f5", R"(,"pass_through":true)") << true << none;
    QTest::newRow("passed through, not required: shown")
        << oneBinding("[]", "f5", R"(,"pass_through":true)") << false << hint("F5");
    // The switch has to be a JSON boolean; the string "true" does not count as on.
    QTest::newRow("enabled as a text: not enabled")
        << QStringLiteral(R"({"enabled":"true","bindings":[{"action":"send_ctrl_alt_del","mods":[],"key":"f5"}]})") << true
        << none;
    QTest::newRow("off, not required: shown")
        << QStringLiteral(R"({"enabled":false,"bindings":[{"action":"send_ctrl_alt_del","mods":[],"key":"f5"}]})") << false
        << hint("F5");
    // The modifier "meta" spoils the first record, since the key "a" is accepted in the next row.
    // The search goes on to the second record instead of giving up on the action.
    QTest::newRow("a bad record is skipped, the next one counts")
        << QStringLiteral(R"({"enabled":true,"bindings":[{"action":"send_ctrl_alt_del","mods":["meta"],"key":"a"},)"
                          R"({"action":"send_ctrl_alt_del","mods":[],"key":"b"}]})")
        << true << hint("B");
    QTest::newRow("the first of two records") << QStringLiteral(
        R"({"enabled":true,"bindings":[{"action":"send_ctrl_alt_del","mods":[],"key":"a"},{"action":"send_ctrl_alt_del","mods":[],"key":"b"}]})")
                                              << true << hint("A");
    QTest::newRow("another action only") << QStringLiteral(R"({"enabled":true,"bindings":[{"action":"refresh","mods":[],"key":"f5"}]})")
                                         << true << none;
    QTest::newRow("bindings not a list") << QStringLiteral(R"({"enabled":true,"bindings":{}})") << true << none;
    // From here on `requireEnabled` is false, so the missing hint comes from the option's shape or
    // its parsing and not from the enabled switch.
    QTest::newRow("a list, not an object") << QStringLiteral("[]") << false << none;
    QTest::newRow("malformed") << QStringLiteral("{oops") << false << none;
    QTest::newRow("empty") << QString() << false << none;
  }
  void hints() {
    QFETCH(QString, option);
    QFETCH(bool, requireEnabled);
    QFETCH(QString, hint);
    ShortcutDisplay display([option] { return option; });
    const std::optional<QString> shown = display.formatFor(QStringLiteral("send_ctrl_alt_del"), requireEnabled);
    // Checked apart from the text because `orEmpty` turns both no hint and an empty hint into "",
    // and the second comparison alone could not tell them apart.
    QCOMPARE(shown.has_value(), !hint.isEmpty());
    QCOMPARE(orEmpty(shown), hint);
  }

  void keyDisplay_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // Named keys have labels of their own, digits lose their "digit" prefix (digit7 gives 7), and
    // letters and function keys are put in upper case.
    for (const auto& [name, shown] : std::initializer_list<std::pair<const char*, const char*>>{
             {"delete", "Del"}, {"backspace", "Backspace"}, {"enter", "Enter"}, {"tab", "Tab"}, {"space", "Space"},
             {"arrow_left", "Left"}, {"arrow_right", "Right"}, {"arrow_up", "Up"}, {"arrow_down", "Down"},
             {"home", "Home"}, {"end", "End"}, {"page_up", "PgUp"}, {"page_down", "PgDn"}, {"insert", "Ins"},
             {"digit7", "7"}, {"digit0", "0"}, {"k", "K"}, {"f5", "F5"}, {"f12", "F12"}})
      QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(shown);
  }
  void keyDisplay() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(ShortcutDisplay::keyDisplay(name), shown);
  }

  // The menu asks once per entry: an unchanged text is decoded once, a malformed one too; a new text
  // is decoded again.
  void anUnchangedOptionIsDecodedOnce() {
    QString option = oneBinding(R"(["primary"])", "k");
    int reads = 0;
    // The reader captures `option` by reference, so assigning to it below changes what the next
    // `formatFor` call reads.
    ShortcutDisplay display([&] {
      ++reads;
      return option;
    });
    for (int i = 0; i < 5; ++i) QCOMPARE(orEmpty(display.formatFor(QStringLiteral("send_ctrl_alt_del"))), QStringLiteral("Ctrl+K"));
    QCOMPARE(reads, 5); // the option itself is read every time
    QCOMPARE(ShortcutDisplay::TestAccess::decodeCount(display), 1);
    option = QStringLiteral("{oops");
    QVERIFY(!display.formatFor(QStringLiteral("send_ctrl_alt_del")));
    // Asks for a different action on the same malformed text. The count goes from 1 to 2 and not
    // to 3, so a failed decode is remembered for the text as a whole, not per action.
    QVERIFY(!display.formatFor(QStringLiteral("refresh")));
    QCOMPARE(ShortcutDisplay::TestAccess::decodeCount(display), 2);
    option = oneBinding("[]", "f5");
    QCOMPARE(orEmpty(display.formatFor(QStringLiteral("send_ctrl_alt_del"))), QStringLiteral("F5"));
    QCOMPARE(ShortcutDisplay::TestAccess::decodeCount(display), 3);
  }

  // ---- key names

  void keyNamesOfPresses_data() {
    // Rows must supply exactly the column's type, hence the `int(...)` casts around the Qt key
    // constants.
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<int>("scanCode");
    QTest::addColumn<QString>("name"); // "" for none
    const QString none;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 9 << none;
    // Qt reports the same `Key_1` for the keypad and the digit row; only the scan code shows that
    // this press came from the keypad, which has no name here.
    QTest::newRow("keypad 1") << int(Qt::Key_1) << 87 << none;
    QTest::newRow("minus") << int(Qt::Key_Minus) << 20 << none;
    QTest::newRow("Control") << int(Qt::Key_Control) << 37 << none;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << 104 << QStringLiteral("enter");
    QTest::newRow("Enter") << int(Qt::Key_Return) << 36 << QStringLiteral("enter");
    // Scan code 45 is evdev code 37 plus 8.
    QTest::newRow("K") << int(Qt::Key_K) << 45 << QStringLiteral("k");
    QTest::newRow("F5") << int(Qt::Key_F5) << 71 << QStringLiteral("f5");
    // The Qt key is the same K as above, but without a scan code there is no name: the Qt key does
    // not serve as a fallback.
    QTest::newRow("no native key") << int(Qt::Key_K) << 0 << none;
  }
  void keyNamesOfPresses() {
    QFETCH(int, qtKey);
    QFETCH(int, scanCode);
    QFETCH(QString, name);
    const std::optional<QString> got = shortcutKeyNameForEvent(press(qtKey, quint32(scanCode)));
    QCOMPARE(got.has_value(), !name.isEmpty());
    QCOMPARE(orEmpty(got), name);
  }

  // ---- the recording

  void recording_data() {
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("combo");
    // Held as int so that the enum needs no metatype; `recording()` casts the status the same way
    // before comparing.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("result"); // the saved binding and the action to clear, or "" when it cannot be saved
    using S = ShortcutRecording::Status;
    // An ordinary key-down: a supported key name, not a modifier, labelled with the name in upper
    // case.
    const auto key = [](const char* name, std::set<QString> mods = {}) {
      return Step{std::move(mods), QString::fromLatin1(name), false, QString::fromLatin1(name).toUpper()};
    };
    // A modifier's own key-down: no key name, and `mods` already includes the modifier being
    // pressed.
    const auto mod = [](std::set<QString> mods, const char* label) { return Step{std::move(mods), std::nullopt, true, QString::fromLatin1(label)}; };
    const std::set<QString> ctrl{QStringLiteral("primary")};
    QTest::newRow("Ctrl+K") << QList<Step>{mod(ctrl, "Ctrl"), key("k", ctrl)} << "[]" << "Ctrl+K" << int(S::valid)
                            << R"({"binding":{"action":"toggle_fullscreen","mods":["primary"],"key":"k"},"clear":null})";
    // The combination is shown as typed, but a plain letter without a modifier cannot be saved.
    QTest::newRow("K alone") << QList<Step>{key("k")} << "[]" << "K" << int(S::needsModifier) << "";
    // The keys go down as Shift, then Alt, yet both the shown text and the saved `mods` list Alt
    // first.
    QTest::newRow("Shift, Alt, F5")
        << QList<Step>{mod({QStringLiteral("shift")}, "Shift"), mod({QStringLiteral("shift"), QStringLiteral("alt")}, "Alt"),
                       key("f5", {QStringLiteral("shift"), QStringLiteral("alt")})}
        << "[]" << "Alt+Shift+F5" << int(S::valid)
        << R"({"binding":{"action":"toggle_fullscreen","mods":["alt","shift"],"key":"f5"},"clear":null})";
    // No key name and not a modifier either, which makes the key unsupported. Only the held Ctrl
    // is shown.
    QTest::newRow("minus: not supported") << QList<Step>{Step{ctrl, std::nullopt, false, QStringLiteral("-")}} << "[]"
                                          << "Ctrl" << int(S::unsupportedKey) << "";
    // With neither modifiers nor a key to show, `formatCombo` returns the tip it was given, while
    // the status still reports the unsupported key.
    QTest::newRow("a key without a label") << QList<Step>{Step{{}, std::nullopt, false, QString()}} << "[]"
                                           << "shortcut-recording-press-keys-tip" << int(S::unsupportedKey) << "";
    // A modifier pressed on its own starts over: the K recorded earlier is dropped, so there is
    // nothing left to save.
    QTest::newRow("Ctrl alone after a combination clears the key")
        << QList<Step>{key("k", ctrl), mod(ctrl, "Ctrl")} << "[]" << "Ctrl" << int(S::pressKeys) << "";
    QTest::newRow("nothing yet") << QList<Step>{} << "[]" << "shortcut-recording-press-keys-tip" << int(S::pressKeys) << "";
    // A conflict needs the same set of modifiers, not just an overlap: primary with alt differs
    // from primary alone.
    QTest::newRow("stored primary and alt: no conflict")
        << QList<Step>{key("k", ctrl)} << R"([{"action":"refresh","mods":["primary","alt"],"key":"k"}])" << "Ctrl+K"
        << int(S::valid) << R"({"binding":{"action":"toggle_fullscreen","mods":["primary"],"key":"k"},"clear":null})";
    // Both names are shown as Ctrl, but they are compared as stored, so the two bindings do not
    // clash.
    QTest::newRow("stored ctrl is not primary")
        << QList<Step>{key("k", ctrl)} << R"([{"action":"refresh","mods":["ctrl"],"key":"k"}])" << "Ctrl+K" << int(S::valid)
        << R"({"binding":{"action":"toggle_fullscreen","mods":["primary"],"key":"k"},"clear":null})";
    // Both records hold Ctrl+K. The one for `toggle_fullscreen` is the action being recorded and
    // is no conflict; the one for `refresh` is, and its action is named in `clear`. A conflict can
    // still be saved.
    QTest::newRow("another action's Ctrl+K: replace")
        << QList<Step>{key("k", ctrl)}
        << R"([{"action":"toggle_fullscreen","mods":["primary"],"key":"k"},{"action":"refresh","mods":["primary"],"key":"k"}])"
        << "Ctrl+K" << int(S::conflict)
        << R"({"binding":{"action":"toggle_fullscreen","mods":["primary"],"key":"k"},"clear":"refresh"})";
  }
  void recording() {
    QFETCH(QList<Step>, steps);
    QFETCH(QString, existing);
    QFETCH(QString, combo);
    QFETCH(int, status);
    QFETCH(QString, result);
    ShortcutRecording recording(QStringLiteral("toggle_fullscreen"), Json::parse(existing.toStdString()));
    // The `false` says that AltGr is not held; `altGraphIsNotAModifier` covers the other case.
    for (const Step& step : steps) recording.keyDown(step.mods, false, step.key, step.modifierKey, step.label);
    QCOMPARE(recording.formatCombo(QStringLiteral("shortcut-recording-press-keys-tip")), combo);
    QCOMPARE(int(recording.status()), status);
    const std::optional<RecordingResult> saved = recording.result();
    // `canSave()` and `result()` must agree: a row with an empty expected result demands that both
    // refuse.
    QCOMPARE(recording.canSave(), !result.isEmpty());
    if (result.isEmpty()) {
      QVERIFY(!saved);
    } else {
      QVERIFY(saved);
      // An absent action to clear becomes JSON null, to match the `"clear":null` in the rows.
      const Json got{{"binding", saved->binding},
                     {"clear", saved->clearActionId ? Json(saved->clearActionId->toStdString()) : Json()}};
      QCOMPARE(got, Json::parse(result.toStdString()));
    }
    // Comparing with a QByteArray compares the characters of the tag; two plain `const char*`
    // would compare addresses.
    if (QTest::currentDataTag() == QByteArray("minus: not supported")) QCOMPARE(*recording.unsupportedLabel(), QStringLiteral("-"));
    if (QTest::currentDataTag() == QByteArray("a key without a label"))
      QCOMPARE(*recording.unsupportedLabel(), QStringLiteral("this key"));
  }

  // AltGr held, or seen as X11's Mod5, makes the key unusable, whatever it is.
  void altGraphIsNotAModifier() {
    ShortcutRecording held(QStringLiteral("refresh"), Json::array());
    // The key name "q" is valid in itself, so it is AltGr alone that keeps it from being recorded,
    // and AltGr is what gets reported.
    held.keyDown({QStringLiteral("alt")}, true, QStringLiteral("q"), false, QStringLiteral("Q"));
    QVERIFY(!held.recordedKey());
    QCOMPARE(orEmpty(held.unsupportedLabel()), QStringLiteral("AltGr"));
    QVERIFY(!held.result());
    ShortcutRecording mod5(QStringLiteral("refresh"), Json::array());
    mod5.keyDown({QStringLiteral("primary")}, false, QStringLiteral("q"), false, QStringLiteral("Q"));
    // Comes after the key-down on purpose: the call must undo a combination that has already been
    // recorded.
    mod5.altGraph();
    QCOMPARE(int(mod5.status()), int(ShortcutRecording::Status::unsupportedKey));
    QVERIFY(!mod5.canSave());
  }

  // ---- stored numbers

  void finiteNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    // A placeholder 0.0 where `read` is false; the test does not look at it then.
    QTest::addColumn<double>("number");
    QTest::newRow("38") << "38" << true << 38.0;
    QTest::newRow("spaces around") << " 2.5 " << true << 2.5;
    QTest::newRow("negative") << "-7" << true << -7.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("abc") << "abc" << false << 0.0;
    // Words that number parsers commonly accept must still yield nothing, as only finite values
    // may come through.
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("-inf") << "-inf" << false << 0.0;
    // The largest double is about 1.8e308, so this well-formed number is refused rather than
    // turned into infinity.
    QTest::newRow("1e999 overflows") << "1e999" << false << 0.0;
  }
  void finiteNumbers() {
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(double, number);
    const std::optional<double> got = readFiniteNumber(text);
    QCOMPARE(got.has_value(), read);
    // Guarded because dereferencing an empty optional is undefined.
    if (read) QCOMPARE(*got, number);
  }
};

BRISEN_TEST_MAIN(TestShortcutRules)
#include "test_shortcut_rules.moc"
