// The table of option keys against the boolean rules: every boolean key of the table reads its
// empty value and writes both values, in an ordinary and a custom client, as its form says, so the
// table and option2bool/bool2option cannot drift apart.
#include "consts_option_keys.h"
#include "foundation/option_rules.h"
#include "test_main.h"

#include <QTest>

#include <set>
#include <utility>

namespace {

// What the rules should give for one form: how an empty value reads, then the text bool2option
// writes for on and off, with its third argument false (ordinary) or true (custom).
struct BoolWrites {
  bool emptyReads;
  QString onOrdinary, onCustom, offOrdinary, offCustom;
};

// Spelled out by hand so the rules are checked against something independent of them. In an
// ordinary client boolEnable and boolAllow write an empty string for the value that empty already
// reads as; a custom client gets an explicit letter. The default branch answers for non-boolean
// forms too, so callers filter with isBoolForm first.
BoolWrites writesOf(OptionForm form) {
  switch (form) {
  case OptionForm::boolEnable: return {true, "", "Y", "N", "N"};
  case OptionForm::boolAllow: return {false, "Y", "Y", "", "N"};
  default: return {true, "Y", "Y", "N", "N"};
  }
}

// The length is passed along because a string view need not end in a null character.
QString name(const OptionKeyRow& row) { return QString::fromLatin1(row.key.data(), qsizetype(row.key.size())); }

} // namespace

class TestOptionKeys : public QObject {
  Q_OBJECT
private slots:
  void boolKeysFollowTheRules() {
    int checked = 0;
    for (const OptionKeyRow& row : optionKeyTable()) {
      if (!isBoolForm(row.form) || row.store == OptionStore::buildin) continue;
      const QString key = name(row);
      const BoolWrites expected = writesOf(row.form);
      // A failed check leaves the whole test at once, so the message carries the key to tell which
      // row stopped the loop.
      QVERIFY2(option2bool(key, QString()) == expected.emptyReads, qPrintable(key));
      QVERIFY2(bool2option(key, true, false) == expected.onOrdinary, qPrintable(key));
      QVERIFY2(bool2option(key, true, true) == expected.onCustom, qPrintable(key));
      QVERIFY2(bool2option(key, false, false) == expected.offOrdinary, qPrintable(key));
      QVERIFY2(bool2option(key, false, true) == expected.offCustom, qPrintable(key));
      // What is written reads back as written.
      QVERIFY2(option2bool(key, bool2option(key, true, false)), qPrintable(key));
      // For boolAllow this goes through the empty value: off writes "", which reads as false.
      QVERIFY2(!option2bool(key, bool2option(key, false, false)), qPrintable(key));
      ++checked;
    }
    // Without a lower bound, a table or filter that yields no boolean rows would pass without
    // checking anything.
    QVERIFY(checked > 50);
  }

  // The telling rows of the keys' own descriptions.
  void namedKeysReadAndWrite_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("store");
    QTest::addColumn<bool>("emptyReads");
    QTest::addColumn<QString>("onOrdinary");
    QTest::addColumn<QString>("onCustom");
    QTest::addColumn<QString>("offOrdinary");
    QTest::newRow("enable-abr") << "enable-abr" << int(OptionStore::main) << true << "" << "Y" << "N";
    QTest::newRow("allow-auto-update") << "allow-auto-update" << int(OptionStore::main) << false << "Y" << "Y" << "";
    // The prefix does not settle the form: this key writes "Y" for on, where enable-abr writes an
    // empty string.
    QTest::newRow("enable-webrtc") << "enable-webrtc" << int(OptionStore::local) << true << "Y" << "Y" << "N";
    QTest::newRow("enable-udp-punch") << "enable-udp-punch" << int(OptionStore::local) << true << "Y" << "Y" << "N";
    QTest::newRow("keep-awake") << "keep-awake-during-incoming-sessions" << int(OptionStore::main) << true << "Y" << "Y" << "N";
    QTest::newRow("direct-server") << "direct-server" << int(OptionStore::main) << false << "Y" << "Y" << "";
    QTest::newRow("stop-service") << "stop-service" << int(OptionStore::main) << false << "Y" << "Y" << "";
  }
  void namedKeysReadAndWrite() {
    QFETCH(QString, key);
    QFETCH(int, store);
    QFETCH(bool, emptyReads);
    QFETCH(QString, onOrdinary);
    QFETCH(QString, onCustom);
    QFETCH(QString, offOrdinary);
    const OptionKeyRow* row = findOptionKey(OptionStore(store), key);
    // Ends the test on a null row, before the next line dereferences it.
    QVERIFY(row);
    QVERIFY(isBoolForm(row->form));
    QCOMPARE(option2bool(key, QString()), emptyReads);
    QCOMPARE(bool2option(key, true, false), onOrdinary);
    QCOMPARE(bool2option(key, true, true), onCustom);
    QCOMPARE(bool2option(key, false, false), offOrdinary);
  }

  void aKeyIsListedOncePerStore() {
    // Store and key are compared together, so one key may appear in two stores, while a repeat
    // within a store makes insert report false.
    std::set<std::pair<int, std::string_view>> seen;
    for (const OptionKeyRow& row : optionKeyTable())
      QVERIFY2(seen.insert({int(row.store), row.key}).second, qPrintable(name(row)));
    QVERIFY(findOptionKey(OptionStore::main, QStringLiteral("audio-input")));
    QVERIFY(!findOptionKey(OptionStore::local, QStringLiteral("audio-input")));
    // The same idea under two keys in two stores.
    QVERIFY(findOptionKey(OptionStore::userDefault, QStringLiteral("show_remote_cursor")));
    QVERIFY(findOptionKey(OptionStore::sessionToggle, QStringLiteral("show-remote-cursor")));
  }
};

BRISEN_TEST_GUILESS_MAIN(TestOptionKeys)
#include "test_option_keys.moc"
