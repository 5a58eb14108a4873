/*
 * Checks how a command line is split into arguments and built from them, and how text passes
 * between UTF-16 and UTF-8. Most tests are table driven: a _data slot fills the rows, and the slot
 * of the same name runs once per row. Splitting is first pinned down against fixed expectations,
 * then used to check building, since a built line must split back to the same arguments. The last
 * test of that group applies it to the real command line of the test process. The encoding tests
 * pair a strict conversion, which refuses broken text, with one that takes any bytes.
 */
#include "os/command_line.h"
#include "os/text_encoding.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTest>

using Args = std::vector<std::u16string>;
// The test tables store their cells through Qt's meta-type system, so these types must be declared
// at global scope before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(Args)
Q_DECLARE_METATYPE(std::u16string)
Q_DECLARE_METATYPE(std::string)

namespace {

// The brackets make empty arguments and outer blanks visible in a failure message: prog, an empty
// argument and "a b" print as <prog> <> <a b>.
QString show(const Args& args) {
  QStringList parts;
  for (const auto& a : args) parts << QLatin1Char('<') + QString::fromStdU16String(a) + QLatin1Char('>');
  return parts.join(QLatin1Char(' '));
}

} // namespace

class TestCommandLine : public QObject {
  Q_OBJECT
private slots:
  void splitsByTheShellRules_data() {
    QTest::addColumn<std::u16string>("line");
    QTest::addColumn<Args>("expected");
    QTest::newRow("plain") << std::u16string(u"prog a b") << Args{u"prog", u"a", u"b"};
    QTest::newRow("blanks and tabs separate") << std::u16string(u"prog  a\t\tb ") << Args{u"prog", u"a", u"b"};
    QTest::newRow("quoted program with blank") << std::u16string(u"\"C:\\Program Files\\x.exe\" a")
                                               << Args{u"C:\\Program Files\\x.exe", u"a"};
    // The line reads "C:\dir\" a. In the program name the quote after the backslash closes the
    // name and the backslash is kept; by the rules for later arguments it would be a literal
    // quote.
    QTest::newRow("program: backslash before quote means nothing") << std::u16string(u"\"C:\\dir\\\" a")
                                                                   << Args{u"C:\\dir\\", u"a"};
    QTest::newRow("program: a quote inside is kept") << std::u16string(u"pr\"og a") << Args{u"pr\"og", u"a"};
    // No blank is needed after the closing quote of the program: x becomes an argument of its own
    // instead of being joined to prog.
    QTest::newRow("program: text after its closing quote starts the next") << std::u16string(u"\"prog\"x y")
                                                                          << Args{u"prog", u"x", u"y"};
    // A blank in first position ends the program name at once, so the first argument is empty and
    // prog moves to second place.
    QTest::newRow("leading blank: empty program") << std::u16string(u" prog a") << Args{u"", u"prog", u"a"};
    QTest::newRow("quotes protect blanks") << std::u16string(u"prog \"a b\" c") << Args{u"prog", u"a b", u"c"};
    QTest::newRow("trailing blanks kept in quotes") << std::u16string(u"prog \"ends  \"") << Args{u"prog", u"ends  "};
    QTest::newRow("empty quoted arguments") << std::u16string(u"prog \"\" \"\"") << Args{u"prog", u"", u""};
    QTest::newRow("escaped quote") << std::u16string(u"prog \"a\\\"b\"") << Args{u"prog", u"a\"b"};
    // The line holds three backslashes before the quote, so n is 1: one backslash remains and the
    // quote is an ordinary character.
    QTest::newRow("2n+1 backslashes: n and a literal quote") << std::u16string(u"prog a\\\\\\\"b")
                                                            << Args{u"prog", u"a\\\"b"};
    // Four backslashes make n equal to 2: two remain, and the quote is a real one that protects
    // the blank between b and c.
    QTest::newRow("2n backslashes: n and the quote opens") << std::u16string(u"prog a\\\\\\\\\"b c\"")
                                                          << Args{u"prog", u"a\\\\b c"};
    QTest::newRow("backslashes without a quote stay") << std::u16string(u"prog a\\\\b c\\") << Args{u"prog", u"a\\\\b", u"c\\"};
    // The second and third quotes give one literal quote and end the quoting, so the blank after b
    // separates. The last quote then opens an empty quoted run after c, which adds nothing.
    QTest::newRow("doubled quote in quotes: literal, quoting ends") << std::u16string(u"prog \"a\"\"b c\"")
                                                                    << Args{u"prog", u"a\"b", u"c"};
    // The first quote opens, the next two give a literal quote and close, and the fourth opens
    // again. The blank and the x are therefore inside quotes and belong to the same argument.
    QTest::newRow("four quotes") << std::u16string(u"prog \"\"\"\" x") << Args{u"prog", u"\" x"};
    QTest::newRow("unterminated quote runs to the end") << std::u16string(u"prog \"a b") << Args{u"prog", u"a b"};
    QTest::newRow("only the program") << std::u16string(u"prog   ") << Args{u"prog"};
  }
  void splitsByTheShellRules() {
    QFETCH(std::u16string, line);
    QFETCH(Args, expected);
    const Args actual = os::SplitCommandLine(line);
    QVERIFY2(actual == expected, qPrintable(show(actual) + " != " + show(expected)));
  }

  // An empty line is a case of its own: it yields the path of the running program, while a line
  // that starts with a blank yields an empty program name.
  void emptyLineGivesTheProgramPath() {
    const Args args = os::SplitCommandLine(u"");
    QCOMPARE(args.size(), size_t(1));
    QCOMPARE(QString::fromStdU16String(args[0]), QCoreApplication::applicationFilePath());
  }

  // The built text itself is not checked, only that splitting undoes building. Quoting may
  // therefore change in BuildCommandLine as long as the arguments survive.
  void buildThenSplitGivesTheArgumentsBack_data() {
    QTest::addColumn<Args>("args");
    QTest::newRow("plain") << Args{u"prog", u"a", u"b"};
    QTest::newRow("program with blank") << Args{u"/opt/my app/prog", u"x"};
    QTest::newRow("empty argument") << Args{u"prog", u"", u"x"};
    QTest::newRow("blanks, tabs, newline") << Args{u"prog", u"a b", u"\tx", u"l1\nl2", u"end  "};
    QTest::newRow("quotes") << Args{u"prog", u"a\"b", u"\"", u"\"\""};
    // The hard case is an argument that needs quotes and ends in a backslash, such as C:\dir with
    // blank\. Unless that backslash is doubled, it would turn the closing quote into a literal one
    // and swallow the next argument.
    QTest::newRow("backslashes") << Args{u"prog", u"a\\", u"a\\\\", u"\\\"", u"C:\\dir with blank\\", u"x\\y"};
    QTest::newRow("link") << Args{u"prog", u"tavrisol://connect/123?password=a b"};
  }
  void buildThenSplitGivesTheArgumentsBack() {
    QFETCH(Args, args);
    const std::u16string line = os::BuildCommandLine(args);
    const Args back = os::SplitCommandLine(line);
    QVERIFY2(back == args, qPrintable(QString::fromStdU16String(line) + " -> " + show(back)));
  }

  void skipProgramName_data() {
    QTest::addColumn<std::u16string>("line");
    QTest::addColumn<std::u16string>("rest");
    QTest::newRow("plain") << std::u16string(u"prog a b") << std::u16string(u"a b");
    // The blanks after the program are dropped, but the rest is returned as typed, with its quotes
    // still in place.
    QTest::newRow("quoted program") << std::u16string(u"\"my prog\"   --x \"y\"") << std::u16string(u"--x \"y\"");
    QTest::newRow("no arguments") << std::u16string(u"prog") << std::u16string();
    QTest::newRow("blanks only") << std::u16string(u"prog    ") << std::u16string();
  }
  void skipProgramName() {
    QFETCH(std::u16string, line);
    QFETCH(std::u16string, rest);
    QCOMPARE(QString::fromStdU16String(std::u16string(os::SkipProgramName(line))), QString::fromStdU16String(rest));
  }

  void processCommandLineSplitsIntoOurArguments() {
    // The line is built from the real argv and must split back to it.
    const Args args = os::SplitCommandLine(os::GetProcessCommandLine());
    QStringList actual;
    for (const auto& a : args) actual << QString::fromStdU16String(a);
    // The program name is left out of the comparison: only the arguments after it have to agree
    // with what Qt reports.
    QCOMPARE(actual.mid(1), QCoreApplication::arguments().mid(1));
    QCOMPARE(QString::fromStdString(os::ProgramFolder()), QCoreApplication::applicationDirPath());
  }

  void strictUtf16ToUtf8_data() {
    QTest::addColumn<std::u16string>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<std::string>("utf8");
    QTest::newRow("ascii") << std::u16string(u"abc") << true << std::string("abc");
    // The final e is written as \x65 because a hex escape takes in every hex digit that follows:
    // \x9Fe would be read as one escape.
    QTest::newRow("umlaut") << std::u16string(u"grüße") << true << std::string("gr\xC3\xBC\xC3\x9F\x65");
    QTest::newRow("pair") << std::u16string(u"\U0001F600") << true << std::string("\xF0\x9F\x98\x80");
    QTest::newRow("empty") << std::u16string() << true << std::string();
    // The literal is split in two because b is a hex digit and would otherwise become part of the
    // escape before it.
    QTest::newRow("lone high") << std::u16string(u"a\xD83D" u"b") << false << std::string();
    QTest::newRow("high at the end") << std::u16string(u"a\xD83D") << false << std::string();
    QTest::newRow("lone low") << std::u16string(u"\xDE00") << false << std::string();
  }
  void strictUtf16ToUtf8() {
    QFETCH(std::u16string, text);
    QFETCH(bool, valid);
    QFETCH(std::string, utf8);
    const auto result = os::Utf16ToUtf8(text);
    QCOMPARE(result.has_value(), valid);
    // The result is read only for valid rows, since dereferencing an empty optional is undefined.
    if (valid) QCOMPARE(*result, utf8);
  }

  void bytesKeepEveryByte_data() {
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<bool>("validUtf8");
    QTest::newRow("utf-8") << std::string("gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x98\x80") << true;
    // In UTF-8 the byte E9 announces a sequence of three bytes, and here the text ends right after
    // it.
    QTest::newRow("latin-1 byte") << std::string("caf\xE9") << false;
    // C0 AF spells the slash in two bytes although one is enough, and UTF-8 forbids such longer
    // forms.
    QTest::newRow("overlong slash") << std::string("\xC0\xAF") << false;
    // These three bytes would decode to U+D800, half of a surrogate pair, which UTF-8 may not
    // encode.
    QTest::newRow("encoded surrogate") << std::string("\xED\xA0\x80") << false;
    QTest::newRow("truncated sequence") << std::string("ab\xE2\x82") << false;
  }
  void bytesKeepEveryByte() {
    QFETCH(std::string, bytes);
    QFETCH(bool, validUtf8);
    // Broken bytes must still give some text, but text that the strict conversion refuses, so the
    // damage stays detectable and does not come back as different, valid UTF-8.
    const std::u16string wide = os::BytesToUtf16(bytes);
    const auto back = os::Utf16ToUtf8(wide);
    // Valid UTF-8 comes back unchanged; anything else is refused by the strict conversion.
    QCOMPARE(back.has_value(), validUtf8);
    if (validUtf8) QCOMPARE(*back, bytes);
    else QVERIFY(!wide.empty());
  }
};

BRISEN_TEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
