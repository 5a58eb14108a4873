// The arguments the runner takes from its command line, and the rules it applies to them.

#include "runner/command_line.h"
#include "runner/start_up.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTest>

// Test tables keep their columns by meta-type, so the column types that Qt does not define itself
// are declared.
Q_DECLARE_METATYPE(std::u16string)
Q_DECLARE_METATYPE(WindowKind)

namespace {

// Lists are compared as QStringList, so that QCOMPARE can name the first differing entry. Both
// helpers convert through UTF-8.
QStringList toQt(const std::vector<std::string>& args) {
  QStringList list;
  for (const auto& a : args) list << QString::fromStdString(a);
  return list;
}

std::vector<std::string> fromQt(const QStringList& list) {
  std::vector<std::string> args;
  for (const auto& a : list) args.push_back(a.toStdString());
  return args;
}

} // namespace

class TestRunnerCommandLine : public QObject {
  Q_OBJECT
private slots:
  void commandLineToUtf8List_data() {
    QTest::addColumn<std::u16string>("line");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("program only") << std::u16string(u"BrisenDesk") << QStringList{};
    QTest::newRow("quoted program path") << std::u16string(u"\"/opt/b d/BrisenDesk\" --cm") << QStringList{"--cm"};
    QTest::newRow("blanks kept inside quotes") << std::u16string(u"BrisenDesk \"a b  \" x") << QStringList{"a b  ", "x"};
    QTest::newRow("non-ASCII") << std::u16string(u"BrisenDesk grüße \U0001F600") << QStringList{"grüße", "😀"};
    // The broken argument keeps its place as an empty text, so z stays third instead of moving up.
    QTest::newRow("lone surrogate: empty text in its place") << std::u16string(u"BrisenDesk ok \xD800 z")
                                                             << QStringList{"ok", "", "z"};
  }
  void commandLineToUtf8List() {
    QFETCH(std::u16string, line);
    QFETCH(QStringList, args);
    QCOMPARE(toQt(CommandLineToUtf8List(line)), args);
  }

  void wideToUtf8() {
    QCOMPARE(WideToUtf8(nullptr), std::string());
    // The final e is written \x65 because a hex escape runs on over hex digits: \x9Fe would be
    // read as one escape.
    QCOMPARE(WideToUtf8(u"grüße"), std::string("gr\xC3\xBC\xC3\x9F\x65"));
    QCOMPARE(WideToUtf8(u"\U0001F600"), std::string("\xF0\x9F\x98\x80"));
    // One lone surrogate empties the whole result; the valid a before it is not kept.
    QCOMPARE(WideToUtf8(u"a\xDC00"), std::string());
  }

  void newInstanceByExactArgument_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("forces");
    QTest::newRow("none") << QStringList{} << false;
    QTest::newRow("--cm") << QStringList{"--cm"} << true;
    QTest::newRow("--cm later") << QStringList{"x", "--cm"} << true;
    QTest::newRow("--install") << QStringList{"--install"} << true;
    // Only whole arguments count here, whereas the window kind below goes by prefix: --cmx opens a
    // connection manager window but does not force a new instance.
    QTest::newRow("--cmx") << QStringList{"--cmx"} << false;
    QTest::newRow("--installx") << QStringList{"--installx"} << false;
    QTest::newRow("other case") << QStringList{"--CM"} << false;
  }
  void newInstanceByExactArgument() {
    QFETCH(QStringList, args);
    QFETCH(bool, forces);
    QCOMPARE(ForcesNewInstance(fromQt(args)), forces);
  }

  void windowKindByFirstArgumentPrefix_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<WindowKind>("kind");
    QTest::addColumn<QString>("title");
    QTest::newRow("none") << QStringList{} << WindowKind::Main << "App";
    QTest::newRow("--cm") << QStringList{"--cm"} << WindowKind::ConnectionManager << "App - Connection Manager";
    QTest::newRow("--cmx") << QStringList{"--cmx"} << WindowKind::ConnectionManager << "App - Connection Manager";
    // Only the first argument decides the kind, while ForcesNewInstance finds --cm at a later
    // position too.
    QTest::newRow("--cm not first") << QStringList{"x", "--cm"} << WindowKind::Main << "App";
    QTest::newRow("--install") << QStringList{"--install"} << WindowKind::Install << "App - Install";
    QTest::newRow("--install-x") << QStringList{"--install-x"} << WindowKind::Install << "App - Install";
    QTest::newRow("-cm") << QStringList{"-cm"} << WindowKind::Main << "App";
  }
  void windowKindByFirstArgumentPrefix() {
    QFETCH(QStringList, args);
    QFETCH(WindowKind, kind);
    QFETCH(QString, title);
    QCOMPARE(WindowKindOf(fromQt(args)), kind);
    QCOMPARE(WindowTitle("App", kind), title);
  }

  void removeInstallArgumentsTakesOnlyExactOnes() {
    // Both exact copies go, at the start and in the middle, and the three others keep their order.
    std::vector<std::string> args{"--install", "a", "--installx", "--install", "-install"};
    RemoveInstallArguments(args);
    QCOMPARE(toQt(args), (QStringList{"a", "--installx", "-install"}));
  }

  void badListsFromTheCoreAreSafe() {
    char a[] = "a";
    // The list and its text live on the stack, so the copy must not free them. The null entry
    // becomes an empty text, which keeps the last a at index 2.
    char* withNull[] = {a, nullptr, a};
    QCOMPARE(toQt(CopyCoreArguments(withNull, 3)), (QStringList{"a", "", "a"}));
    // The expected message has to be announced before the call that logs it, and the test fails if
    // it never comes. A null list gives an empty result even with a count of 2.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("negative argument count"));
    QVERIFY(CopyCoreArguments(withNull, -1).empty());
    QVERIFY(CopyCoreArguments(nullptr, 2).empty());
  }
};

BRISEN_TEST_GUILESS_MAIN(TestRunnerCommandLine)
#include "test_command_line.moc"
