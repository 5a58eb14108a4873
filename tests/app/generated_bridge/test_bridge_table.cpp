// The operation table: its generated count, names and kinds, and the stand-in core exporting every
// operation under its symbol.

#include "bridge_fixture.h"
#include "test_main.h"

#include <QTest>

#include <set>

// The first two slots check the generated constants and isMethodNameOf alone; only the last one
// looks symbols up in the core, which is shared by the whole class.
class TestBridgeTable : public QObject {
  Q_OBJECT

  StandInCore core;

private slots:
  void countsAndNamesAgree() {
    // A set drops duplicates, so two operations sharing a name would make it smaller than
    // kOpCount.
    std::set<std::string_view> names(bridge::kOpNames.begin(), bridge::kOpNames.end());
    QCOMPARE(names.size(), bridge::kOpCount); // one row per operation
    std::set<std::string_view> methods(bridge::kOpMethodNames.begin(), bridge::kOpMethodNames.end());
    QCOMPARE(methods.size(), bridge::kOpCount);
    QCOMPARE(bridge::op::session_send_files::description.debugName, std::string_view("session_send_files"));
    QCOMPARE(bridge::op::session_send_files::description.argNames.size(), size_t(8));
    QCOMPARE(bridge::op::session_send_files::description.argNames[4], std::string_view("fileNum"));
    QCOMPARE(bridge::op::cm_get_config::description.argNames[0], std::string_view("name"));
    QCOMPARE(bridge::op::cm_init::description.argNames.size(), size_t(0));
  }

  // The three false rows differ from a matching name in one place: a letter's case or one extra
  // letter at the end.
  void methodNamesFollowTheSymbols_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("matches");
    QTest::newRow("plain") << "mainGetOption" << "main_get_option" << true;
    QTest::newRow("digit then letter") << "mainGenerate2Fa" << "main_generate2fa" << true;
    // The underscore goes and the first letter after the digit is raised, so valid_2fa gives
    // Valid2Fa, just as generate2fa gives Generate2Fa in the row above.
    QTest::newRow("underscore before a digit") << "mainHasValid2FaSync" << "main_has_valid_2fa_sync" << true;
    QTest::newRow("letter not raised") << "mainGetoption" << "main_get_option" << false;
    QTest::newRow("letter raised after digit missing") << "mainGenerate2fa" << "main_generate2fa" << false;
    QTest::newRow("longer method") << "mainGetOptions" << "main_get_option" << false;
  }

  void methodNamesFollowTheSymbols() {
    QFETCH(QString, method);
    QFETCH(QString, symbol);
    QFETCH(bool, matches);
    const std::string m = method.toStdString();
    const std::string s = symbol.toStdString();
    QCOMPARE(bridge::isMethodNameOf(m, s), matches);
  }

  void standInExportsEveryOperation() {
    for (size_t i = 0; i < bridge::kOpCount; ++i) {
      // kOpNames holds the names without their prefix: session_send_files is looked up as
      // wire_session_send_files.
      const std::string symbol = "wire_" + std::string(bridge::kOpNames[i]);
      QVERIFY2(core.exports(symbol.c_str()), symbol.c_str());
    }
    // These six have no wire_ prefix and no row in the operation table, so the loop above cannot
    // cover them.
    for (const char* symbol : {"new_uint_8_list_0", "new_StringList_0", "new_int_32_list_0", "free_WireSyncReturn",
                               "store_post_cobject", "session_get_rgba"}) {
      QVERIFY2(core.exports(symbol), symbol);
    }
  }
};

BRISEN_TEST_MAIN(TestBridgeTable)
#include "test_bridge_table.moc"
