// A peer id's display form (digits in groups of three) and read form (no whitespace), and the id
// field that regroups its text on every edit while the caret stays behind what was typed.
#include "common/formatter/id_formatter.h"
#include "test_main.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// Covers the free functions `formatID` and `trimID` first, then the controller that applies them
// to a whole text, and last the edit formatter, called directly and then through a real
// `QLineEdit`. Each slot builds its own objects, so no case depends on another having run.
class TestIdFormatter : public QObject {
  Q_OBJECT

private slots:
  // Qt Test pairs this slot with `formatsIds` by the `_data` suffix and runs that test once per
  // row. `QFETCH` finds a column by its name, so the names and types here must match those fetched
  // there.
  void formatsIds_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("shown");
    QTest::newRow("nine digits") << "123456789" << "123 456 789";
    QTest::newRow("ten digits") << "1234567890" << "1 234 567 890";
    QTest::newRow("eleven digits") << "12345678901" << "12 345 678 901";
    QTest::newRow("four digits") << "1234" << "1 234";
    QTest::newRow("three digits") << "123" << "123";
    // Whitespace already in the input is dropped before grouping, so the typed gaps after 2 and 6
    // leave no trace.
    QTest::newRow("whitespace anywhere") << "12 3456\t789 " << "123 456 789";
    // A trailing marker stays outside the grouping: only the nine digits before it are split, and
    // it is put back unchanged.
    QTest::newRow("relay marker /r") << "123456789/r" << "123 456 789/r";
    QTest::newRow("relay marker \\r") << "123456789\\r" << "123 456 789\\r";
    QTest::newRow("short id with marker") << "12/r" << "12/r";
    QTest::newRow("marker alone") << "/r" << "/r";
    QTest::newRow("a name") << "my pc" << "my pc";
    QTest::newRow("letters and digits") << "abc123" << "abc123";
    QTest::newRow("empty") << "" << "";
    // Twenty nines exceed the largest unsigned 64-bit value, 18446744073709551615, so the text is
    // left ungrouped although it is all digits.
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << "99999999999999999999";
    // Groups are cut from the right over seven characters, which leaves the sign alone in the
    // first group.
    QTest::newRow("sign counts as a character") << "-123456" << "- 123 456";
    QTest::newRow("hexadecimal is no number") << "0x1f2e3d" << "0x1f2e3d";
    QTest::newRow("other scripts' digits are no number") << QString::fromUtf8("١٢٣٤") << QString::fromUtf8("١٢٣٤");
  }
  void formatsIds() {
    QFETCH(QString, id);
    QFETCH(QString, shown);
    QCOMPARE(formatID(id), shown);
    // Reading the shown form back gives what was meant, whatever was typed.
    QCOMPARE(trimID(formatID(id)), trimID(id));
  }

  void trimsEveryWhitespace() {
    QCOMPARE(trimID(QStringLiteral("my pc")), QStringLiteral("mypc"));
    // U+2003 is a space outside ASCII, so a check for ASCII whitespace alone would fail here.
    QCOMPARE(trimID(QStringLiteral(" 1\t2\n3\r4\v5\f6") + QChar(0x2003) + QStringLiteral("7")), QStringLiteral("1234567"));
  }

  void controllerShowsTheDisplayFormAndReadsTheReadForm() {
    IDTextEditingController controller;
    QSignalSpy changed(&controller, &TextEditingController::changed);
    controller.setId(QStringLiteral("123456789/r"));
    QCOMPARE(controller.text(), QStringLiteral("123 456 789/r"));
    QCOMPARE(controller.id(), QStringLiteral("123456789/r"));
    QCOMPARE(changed.count(), 1);
    // Selects the first three characters, so that the next `setId` has a selection to drop.
    controller.setValue({controller.text(), 0, 3});
    controller.setId(QStringLiteral("1234"));
    QCOMPARE(TextEditingController::TestAccess::value(controller).selectionExtent, -1); // a new text drops the selection
  }

  // old text and caret, new text and caret -> the field's text and caret.
  void editsKeepTheCaretBehindTheTypedCharacter_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("shownCaret");
    QTest::newRow("7 typed at the end") << "123 456" << "123 4567" << 8 << "1 234 567" << 9;
    // The caret follows the typed character, not its old index: four digits stand before it in
    // "1239 456", and in "1 239 456" the fourth ends at 5 because a space was added in front.
    QTest::newRow("9 typed behind the 3") << "123 456" << "1239 456" << 4 << "1 239 456" << 5;
    QTest::newRow("last digit deleted") << "1 234 567" << "1 234 56" << 8 << "123 456" << 7;
    QTest::newRow("first digit deleted forwards") << "1 234" << " 234" << 0 << "234" << 0;
    QTest::newRow("a name pasted") << "" << "my pc" << 5 << "my pc" << 5;
  }
  void editsKeepTheCaretBehindTheTypedCharacter() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, caret);
    QFETCH(QString, shown);
    QFETCH(int, shownCaret);
    // The composing range 1 to 2 is set only on the new value, and must come out unshifted even
    // where regrouping moves the caret.
    const TextEditingValue result =
        IDTextInputFormatter::formatEditUpdate({before, caret, caret}, {after, caret, caret, 1, 2});
    QCOMPARE(result.text, shown);
    QCOMPARE(result.selectionBase, shownCaret);
    QCOMPARE(result.selectionExtent, shownCaret);
    QCOMPARE(result.composingStart, 1);
    QCOMPARE(result.composingEnd, 2);
  }

  void unchangedTextOrClearingIsNotReformatted() {
    // Regrouping would turn "1234" into "1 234". Equal old and new text means only the selection
    // moved, so the value comes back whole, range 1 to 3 included.
    const TextEditingValue moved{QStringLiteral("1234"), 1, 3};
    QCOMPARE(IDTextInputFormatter::formatEditUpdate(moved, moved), moved);
    const TextEditingValue cleared = IDTextInputFormatter::formatEditUpdate({QStringLiteral("1 234"), 5, 5}, {QString(), 0, 0});
    QCOMPARE(cleared.text, QString());
    QCOMPARE(cleared.selectionExtent, 0);
  }

  void typingIntoAnIdField() {
    QLineEdit field;
    IDTextInputFormatter::attach(field);
    QTest::keyClicks(&field, QStringLiteral("123456"));
    QCOMPARE(field.text(), QStringLiteral("123 456"));
    QTest::keyClick(&field, Qt::Key_7);
    QCOMPARE(field.text(), QStringLiteral("1 234 567"));
    QCOMPARE(field.cursorPosition(), 9);
    QTest::keyClick(&field, Qt::Key_Backspace);
    QCOMPARE(field.text(), QStringLiteral("123 456"));
    QCOMPARE(field.cursorPosition(), 7);
    // Puts the caret between the 3 and the space, so the 9 joins the first group and the
    // regrouping has to carry the caret from 4 to 5.
    field.setCursorPosition(3);
    QTest::keyClick(&field, Qt::Key_9);
    QCOMPARE(field.text(), QStringLiteral("1 239 456"));
    QCOMPARE(field.cursorPosition(), 5);
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_Delete);
    QCOMPARE(field.text(), QString());
  }
};

// The class is declared in a .cpp file with `Q_OBJECT`, so its generated .moc has to be included
// after the class.
BRISEN_TEST_MAIN(TestIdFormatter)
#include "test_id_formatter.moc"
