/*
 * Checks the option rules as plain functions, with no window and no core: how an on/off option is
 * read from its stored text and written back to it, which Windows release a build number stands
 * for, when a whitelist counts as filled, and how failure texts are split for translation.
 * Table-driven slots take their rows from the slot of the same name ending in _data. Where a rule
 * would call outwards, the test passes in a lambda, which also counts or records the calls. No
 * state is shared between the slots.
 */
#include "foundation/option_rules.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTest>

// Qt Test runs the private slots by itself. Q_OBJECT in a .cpp file is why the moc output is
// included at the end.
class TestOptionRules : public QObject {
  Q_OBJECT
private slots:
  // Keys starting with enable- are on unless the text is exactly N; allow- keys, stop-service,
  // direct-server and force-always-relay are on only for Y. The "x" rows tell the two rules apart:
  // the same text reads as on for enable- and off for allow-. access-mode follows the first rule.
  void option2boolReadsByKeyRule_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("on");
    QTest::newRow("enable- unset is on") << "enable-trusted-devices" << "" << true;
    QTest::newRow("enable- N is off") << "enable-trusted-devices" << "N" << false;
    QTest::newRow("enable- other text is on") << "enable-trusted-devices" << "x" << true;
    QTest::newRow("allow- unset is off") << "allow-auto-disconnect" << "" << false;
    QTest::newRow("allow- Y is on") << "allow-auto-disconnect" << "Y" << true;
    QTest::newRow("allow- other text is off") << "allow-auto-disconnect" << "x" << false;
    QTest::newRow("stop-service unset") << "stop-service" << "" << false;
    QTest::newRow("direct-server unset") << "direct-server" << "" << false;
    QTest::newRow("force-always-relay Y") << "force-always-relay" << "Y" << true;
    QTest::newRow("other key unset is on") << "access-mode" << "" << true;
    QTest::newRow("other key N is off") << "access-mode" << "N" << false;
  }
  void option2boolReadsByKeyRule() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, on);
    QCOMPARE(option2bool(key, value), on);
  }

  // The last two columns are the expected text in an ordinary and in a custom build. An ordinary
  // build writes "" where unset already means the wanted state, while a custom build always spells
  // out Y or N.
  void bool2optionWritesByKeyAndBuild_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("ordinary");
    QTest::addColumn<QString>("custom");
    QTest::newRow("enable- on") << "enable-trusted-devices" << true << "" << "Y";
    QTest::newRow("enable- off") << "enable-trusted-devices" << false << "N" << "N";
    // Unlike other enable- keys, the punch and webrtc keys are explicit even in an ordinary build:
    // on is written as Y, not "".
    QTest::newRow("udp punch on") << "enable-udp-punch" << true << "Y" << "Y";
    QTest::newRow("ipv6 punch off") << "enable-ipv6-punch" << false << "N" << "N";
    QTest::newRow("webrtc on") << "enable-webrtc" << true << "Y" << "Y";
    QTest::newRow("allow- on") << "allow-auto-disconnect" << true << "Y" << "Y";
    QTest::newRow("allow- off") << "allow-auto-disconnect" << false << "" << "N";
    QTest::newRow("stop-service off") << "stop-service" << false << "" << "N";
    QTest::newRow("other on") << "access-mode" << true << "Y" << "Y";
    QTest::newRow("other off") << "access-mode" << false << "N" << "N";
  }
  void bool2optionWritesByKeyAndBuild() {
    QFETCH(QString, key);
    QFETCH(bool, on);
    QFETCH(QString, ordinary);
    QFETCH(QString, custom);
    QCOMPARE(bool2option(key, on, false), ordinary);
    QCOMPARE(bool2option(key, on, true), custom);
    // What is written reads back as what was meant, in both builds.
    QCOMPARE(option2bool(key, bool2option(key, on, false)), on);
    // For allow-auto-disconnect off, the ordinary build writes "" and the custom one N; both must
    // read as off.
    QCOMPARE(option2bool(key, bool2option(key, on, true)), on);
  }

  // The callback's answer is kept: seven defaults are read from one object, yet the counter must
  // stand at 1.
  void buildFlagsAskTheCoreOnce() {
    int asked = 0;
    BuildFlags custom([&] {
      ++asked;
      return true;
    });
    QCOMPARE(BuildFlags::TestAccess::defaultOptionYes(custom), QStringLiteral("Y"));
    QCOMPARE(custom.defaultOptionNo(), QStringLiteral("N"));
    QCOMPARE(custom.defaultOptionLang(), QStringLiteral("default"));
    QCOMPARE(custom.defaultOptionTheme(), QStringLiteral("system"));
    QCOMPARE(custom.defaultOptionWhitelist(), QStringLiteral(","));
    QCOMPARE(custom.defaultOptionApproveMode(), QStringLiteral("password-click"));
    QCOMPARE(custom.defaultOptionAccessMode(), QStringLiteral("custom"));
    QCOMPARE(asked, 1);
    BuildFlags ordinary([] { return false; });
    // QString comparison treats null and empty as equal, so these checks accept either.
    QCOMPARE(BuildFlags::TestAccess::defaultOptionYes(ordinary), QString());
    QCOMPARE(ordinary.defaultOptionTheme(), QString());
    QCOMPARE(ordinary.bool2option("enable-trusted-devices", true), QString());
  }

  // Rows on both sides of a limit pin it exactly: 6001 is still xp and 6002 vista, 7600 vista and
  // 7601 w7, 21999 w10 and 22000 w11. The enum travels as int, so it needs no metatype.
  void windowsTarget_data() {
    QTest::addColumn<int>("build");
    QTest::addColumn<int>("target");
    QTest::newRow("6001") << 6001 << int(WindowsTarget::xp);
    QTest::newRow("6002") << 6002 << int(WindowsTarget::vista);
    QTest::newRow("7600") << 7600 << int(WindowsTarget::vista);
    QTest::newRow("7601") << 7601 << int(WindowsTarget::w7);
    QTest::newRow("9200") << 9200 << int(WindowsTarget::w8);
    QTest::newRow("9600") << 9600 << int(WindowsTarget::w8_1);
    QTest::newRow("21999") << 21999 << int(WindowsTarget::w10);
    QTest::newRow("22000") << 22000 << int(WindowsTarget::w11);
  }
  void windowsTarget() {
    QFETCH(int, build);
    QFETCH(int, target);
    QCOMPARE(int(getWindowsTarget(build)), target);
  }

  // A lone comma counts as empty because it is the whitelist default of a custom build.
  void whitelist() {
    QVERIFY(!whitelistValueNotEmpty(""));
    QVERIFY(!whitelistValueNotEmpty(","));
    QVERIFY(whitelistValueNotEmpty("10.0.0.1"));
  }

  // A text starting with "Failed to" is cut at each ": ", looked up piece by piece and joined
  // again. Any other text is one lookup, so "Note: x" keeps its colon inside the brackets.
  void translationSplitsFailureTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lookups");
    QTest::addColumn<QString>("result");
    QTest::newRow("failure with reason") << "Failed to connect: Timeout" << QStringList{"Failed to connect", "Timeout"}
                                         << "<Failed to connect>: <Timeout>";
    QTest::newRow("failure without reason") << "Failed to connect" << QStringList{"Failed to connect"} << "<Failed to connect>";
    QTest::newRow("plain text with colon") << "Note: x" << QStringList{"Note: x"} << "<Note: x>";
    QTest::newRow("two separators") << "Failed to a: b: c" << QStringList{"Failed to a", "b", "c"} << "<Failed to a>: <b>: <c>";
  }
  void translationSplitsFailureTexts() {
    QFETCH(QString, text);
    QFETCH(QStringList, lookups);
    QFETCH(QString, result);
    QStringList asked;
    // Brackets around each answer show where the pieces were joined, and the list keeps the order
    // of lookups.
    const QString got = translateText(text, [&](const QString& t) {
      asked << t;
      return "<" + t + ">";
    });
    QCOMPARE(asked, lookups);
    QCOMPARE(got, result);
  }
};

BRISEN_TEST_GUILESS_MAIN(TestOptionRules)
#include "test_option_rules.moc"
