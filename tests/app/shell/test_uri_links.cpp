// The grammar of the app's links and of the connection switches, without any window: which links
// are ours and the switch list each gives, how a switch list reads, which list a caller's input
// gives, and how links and switch lists are masked for the log.
#include "foundation/uri_links.h"
#include "test_main.h"

#include <QTest>

namespace {

// "none" for an unrecognised link, else the list joined by " | " ("" for the empty list).
QString shown(const std::optional<QStringList>& list) {
  return list ? list->join(QStringLiteral(" | ")) : QStringLiteral("none");
}

std::optional<QStringList> linkArgs(const QString& text) {
  const auto link = parseUriLink(text);
  if (!link) return std::nullopt;
  return urlLinkToCmdArgs(*link);
}

} // namespace

class TestUriLinks : public QObject {
  Q_OBJECT
private slots:
  void linkToSwitches_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("args");
    // Bare scheme links: the main window comes to the front.
    QTest::newRow("bare scheme") << "tavrisol://" << "";
    QTest::newRow("bare scheme with slashes") << "tavrisol:////" << "";
    QTest::newRow("scheme alone") << "tavrisol:" << "";
    QTest::newRow("bare scheme, query ignored") << "tavrisol://?password=pw&key=k" << "";
    // Session commands.
    QTest::newRow("connect") << "tavrisol://connect/123456789" << "--connect | 123456789";
    QTest::newRow("play") << "tavrisol://play/123" << "--play | 123";
    QTest::newRow("file-transfer") << "tavrisol://file-transfer/123" << "--file-transfer | 123";
    QTest::newRow("view-camera") << "tavrisol://view-camera/123" << "--view-camera | 123";
    QTest::newRow("port-forward") << "tavrisol://port-forward/123" << "--port-forward | 123";
    QTest::newRow("rdp") << "tavrisol://rdp/123" << "--rdp | 123";
    QTest::newRow("terminal") << "tavrisol://terminal/123" << "--terminal | 123";
    QTest::newRow("terminal-admin") << "tavrisol://terminal-admin/123" << "--terminal-admin | 123";
    QTest::newRow("a command in capitals") << "tavrisol://CONNECT/123" << "--connect | 123";
    QTest::newRow("command with a relay id") << "tavrisol://connect/123/r" << "--connect | 123/r";
    QTest::newRow("command, escaped id") << "tavrisol://connect/12%203" << "--connect | 12 3";
    QTest::newRow("command without id") << "tavrisol://connect" << "none";
    QTest::newRow("command with a slash only") << "tavrisol://connect/" << "none";
    // New connections.
    QTest::newRow("connection/new") << "tavrisol://connection/new/123456789" << "--connect | 123456789";
    QTest::newRow("connection/new without id") << "tavrisol://connection/new/" << "none";
    QTest::newRow("connection alone is a peer id") << "tavrisol://connection" << "--connect | connection";
    QTest::newRow("connection with another path") << "tavrisol://connection/other" << "none";
    // Refused authorities.
    QTest::newRow("config") << "tavrisol://config/abc" << "none";
    QTest::newRow("config alone") << "tavrisol://config" << "none";
    QTest::newRow("password") << "tavrisol://password/abc" << "none";
    QTest::newRow("password alone") << "tavrisol://password" << "none";
    // Bare peer ids.
    QTest::newRow("nine digits") << "tavrisol://123456789" << "--connect | 123456789";
    QTest::newRow("nine digits and a slash") << "tavrisol://123456789/" << "--connect | 123456789";
    QTest::newRow("relay suffix kept") << "tavrisol://123456789/r" << "--connect | 123456789/r";
    QTest::newRow("relay server kept") << "tavrisol://123456789/r@rs.example.com:21117"
                                       << "--connect | 123456789/r@rs.example.com:21117";
    QTest::newRow("peer id as written") << "tavrisol://MyDesk" << "--connect | MyDesk";
    QTest::newRow("other path of two characters") << "tavrisol://123456789/x" << "none";
    QTest::newRow("path that only starts like a relay") << "tavrisol://123456789/rx" << "none";
    QTest::newRow("longer path") << "tavrisol://123456789/abc" << "none";
    QTest::newRow("two-character authority") << "tavrisol://12" << "none";
    QTest::newRow("two-character authority with a slash") << "tavrisol://12/" << "none";
    QTest::newRow("three-character authority") << "tavrisol://123" << "--connect | 123";
    QTest::newRow("no authority, a path") << "tavrisol:123456789" << "none";
    // Query options.
    QTest::newRow("password") << "tavrisol://123456789?password=pw" << "--connect | 123456789 | --password | pw";
    QTest::newRow("password escaped") << "tavrisol://connect/1?password=a%26b+c" << "--connect | 1 | --password | a&b c";
    QTest::newRow("password name in any case") << "tavrisol://connect/1?PassWord=pw" << "--connect | 1 | --password | pw";
    QTest::newRow("request-approval drops the password")
        << "tavrisol://connect/1?password=pw&request-approval=true" << "--connect | 1 | --request-approval";
    QTest::newRow("request-approval drops a password named in capitals")
        << "tavrisol://123456789?PASSWORD=pw&Request-Approval=true" << "--connect | 123456789 | --request-approval";
    QTest::newRow("request-approval other than true")
        << "tavrisol://connect/1?password=pw&request-approval=TRUE" << "--connect | 1 | --password | pw";
    QTest::newRow("key joins the id") << "tavrisol://connect/123?key=abc" << "--connect | 123?key=abc";
    QTest::newRow("key joins a relay id") << "tavrisol://123456789/r@srv?key=k1&password=pw"
                                          << "--connect | 123456789/r@srv?key=k1 | --password | pw";
    QTest::newRow("key without an id") << "tavrisol://connect?key=abc" << "none";
    QTest::newRow("switch uuid and relay") << "tavrisol://connect/123?switch_uuid=u-1&relay=0"
                                           << "--connect | 123 | --switch_uuid | u-1 | --relay";
    QTest::newRow("relay without a value") << "tavrisol://connect/123?relay" << "--connect | 123 | --relay";
    QTest::newRow("options in the fixed order")
        << "tavrisol://connect/1?relay=1&switch_uuid=s&request-approval=true&password=p"
        << "--connect | 1 | --request-approval | --switch_uuid | s | --relay";
    QTest::newRow("a name given twice keeps its last value") << "tavrisol://connect/1?password=a&Password=b"
                                                               << "--connect | 1 | --password | b";
    // Not URIs at all.
    QTest::newRow("empty") << "" << "none";
    QTest::newRow("blank") << "   " << "none";
    QTest::newRow("a scheme with a bad character") << "tav_risol://connect/1" << "none";
    QTest::newRow("a broken escape") << "tavrisol://connect/1%zz" << "none";
    QTest::newRow("a broken escape in the query") << "tavrisol://connect/1?password=%4" << "none";
  }
  void linkToSwitches() {
    QFETCH(QString, link);
    QFETCH(QString, args);
    QCOMPARE(shown(linkArgs(link)), args);
  }

  void readingSwitches_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("type"); // empty: none
    QTest::addColumn<QString>("id"); // "<none>": none
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("switchUuid");
    QTest::addColumn<bool>("relay");
    QTest::addColumn<QString>("loginMethod");
    QTest::addColumn<bool>("terminalAdmin");
    QTest::addColumn<bool>("complete");
    const QString none = QStringLiteral("<none>");
    QTest::newRow("--connect") << QStringList{"--connect", "123"} << "UriLinkType.remoteDesktop" << "123" << none << none
                               << false << "" << false << true;
    QTest::newRow("--play") << QStringList{"--play", "123"} << "UriLinkType.remoteDesktop" << "123" << none << none << false
                            << "" << false << true;
    QTest::newRow("--file-transfer") << QStringList{"--file-transfer", "1"} << "UriLinkType.fileTransfer" << "1" << none
                                     << none << false << "" << false << true;
    QTest::newRow("--view-camera") << QStringList{"--view-camera", "1"} << "UriLinkType.viewCamera" << "1" << none << none
                                   << false << "" << false << true;
    QTest::newRow("--port-forward") << QStringList{"--port-forward", "1"} << "UriLinkType.portForward" << "1" << none
                                    << none << false << "" << false << true;
    QTest::newRow("--rdp") << QStringList{"--rdp", "1"} << "UriLinkType.rdp" << "1" << none << none << false << "" << false
                           << true;
    QTest::newRow("--terminal") << QStringList{"--terminal", "1"} << "UriLinkType.terminal" << "1" << none << none << false
                                << "" << false << true;
    QTest::newRow("--terminal-admin") << QStringList{"--terminal-admin", "1"} << "UriLinkType.terminal" << "1" << none
                                      << none << false << "" << true << true;
    QTest::newRow("the last type switch wins") << QStringList{"--connect", "1", "--file-transfer", "2"}
                                               << "UriLinkType.fileTransfer" << "2" << none << none << false << "" << false
                                               << true;
    QTest::newRow("--relay in the middle takes no value")
        << QStringList{"--connect", "1", "--relay", "--password", "pw"} << "UriLinkType.remoteDesktop" << "1" << "pw" << none
        << true << "" << false << true;
    QTest::newRow("--relay first") << QStringList{"--relay", "--connect", "1"} << "UriLinkType.remoteDesktop" << "1" << none
                                   << none << true << "" << false << true;
    QTest::newRow("request-approval drops the password")
        << QStringList{"--connect", "1", "--password", "pw", "--request-approval"} << "UriLinkType.remoteDesktop" << "1"
        << none << none << false << "request-approval" << false << true;
    QTest::newRow("request-approval before the password")
        << QStringList{"--request-approval", "--password", "pw", "--connect", "1"} << "UriLinkType.remoteDesktop" << "1"
        << none << none << false << "request-approval" << false << true;
    QTest::newRow("switch uuid") << QStringList{"--connect", "1", "--switch_uuid", "u"} << "UriLinkType.remoteDesktop"
                                 << "1" << none << "u" << false << "" << false << true;
    QTest::newRow("unknown items skipped") << QStringList{"x", "--connect", "1", "--cm", "y"}
                                           << "UriLinkType.remoteDesktop" << "1" << none << none << false << "" << false
                                           << true;
    QTest::newRow("a value is taken whatever it is") << QStringList{"--connect", "--relay"} << "UriLinkType.remoteDesktop"
                                                     << "--relay" << none << none << false << "" << false << true;
    QTest::newRow("no type switch") << QStringList{"--password", "pw"} << "" << none << "pw" << none << false << ""
                                    << false << false;
    QTest::newRow("an empty id") << QStringList{"--connect", ""} << "UriLinkType.remoteDesktop" << "" << none << none
                                 << false << "" << false << false;
    QTest::newRow("a type switch without its id") << QStringList{"--connect"} << "" << none << none << none << false << ""
                                                  << false << false;
    QTest::newRow("a password switch without its value")
        << QStringList{"--connect", "1", "--password"} << "UriLinkType.remoteDesktop" << "1" << none << none << false << ""
        << false << false;
    QTest::newRow("--terminal-admin without its id") << QStringList{"--terminal-admin"} << "" << none << none << none
                                                     << false << "" << false << false;
    QTest::newRow("nothing") << QStringList{} << "" << none << none << none << false << "" << false << false;
  }
  void readingSwitches() {
    QFETCH(QStringList, args);
    QFETCH(QString, type);
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(QString, switchUuid);
    QFETCH(bool, relay);
    QFETCH(QString, loginMethod);
    QFETCH(bool, terminalAdmin);
    QFETCH(bool, complete);
    const QString none = QStringLiteral("<none>");
    const ConnectionSwitches s = readConnectionSwitches(args);
    QCOMPARE(s.type ? toString(*s.type) : QString(), type);
    QCOMPARE(s.id.value_or(none), id);
    QCOMPARE(s.password.value_or(none), password);
    QCOMPARE(s.switchUuid.value_or(none), switchUuid);
    QCOMPARE(s.forceRelay.has_value(), relay); // true or none, never false
    if (relay) QCOMPARE(*s.forceRelay, true);
    QCOMPARE(s.loginMethod, loginMethod);
    QCOMPARE(s.terminalAdmin, terminalAdmin);
    QCOMPARE(s.complete(), complete);
  }

  void aValueTakingSwitchAtTheEndIsNamed() {
    QCOMPARE(readConnectionSwitches({"--connect", "1", "--switch_uuid"}).missingValue, std::optional<QString>("--switch_uuid"));
    QCOMPARE(readConnectionSwitches({"--connect", "1"}).missingValue, std::nullopt);
  }

  void theListACallerGives_data() {
    QTest::addColumn<QStringList>("cmdArgs"); // an empty list stands for none given
    QTest::addColumn<QString>("uriString"); // "<none>": not given
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("list");
    const QString none = QStringLiteral("<none>");
    const QString prefix = QStringLiteral("tavrisol://");
    QTest::newRow("a link first is read as a link") << QStringList{"tavrisol://connect/1", "--relay"} << none << prefix
                                                    << "--connect | 1";
    QTest::newRow("a link of ours that is refused") << QStringList{"tavrisol://config"} << none << prefix << "none";
    QTest::newRow("a bare link first") << QStringList{"tavrisol://"} << none << prefix << "";
    QTest::newRow("another scheme stays a switch list") << QStringList{"other://connect/1"} << none << prefix
                                                        << "other://connect/1";
    QTest::newRow("no prefix: no link") << QStringList{"tavrisol://connect/1"} << none << "" << "tavrisol://connect/1";
    QTest::newRow("an unparsable link stays a switch list") << QStringList{"tavrisol://connect/%zz"} << none << prefix
                                                            << "tavrisol://connect/%zz";
    QTest::newRow("switches") << QStringList{"--connect", "1"} << none << prefix << "--connect | 1";
    QTest::newRow("switches win over the text") << QStringList{"--connect", "1"} << "tavrisol://connect/2" << prefix
                                                << "--connect | 1";
    QTest::newRow("the text") << QStringList{} << "tavrisol://connect/2" << prefix << "--connect | 2";
    QTest::newRow("a text of another scheme is still a link") << QStringList{} << "other://123456789" << prefix
                                                              << "--connect | 123456789";
    QTest::newRow("an empty text") << QStringList{} << "" << prefix << "none";
    QTest::newRow("nothing given") << QStringList{} << none << prefix << "none";
  }
  void theListACallerGives() {
    QFETCH(QStringList, cmdArgs);
    QFETCH(QString, uriString);
    QFETCH(QString, prefix);
    QFETCH(QString, list);
    const std::optional<QStringList> args = cmdArgs.isEmpty() ? std::nullopt : std::optional(cmdArgs);
    const std::optional<QString> text = uriString == QLatin1String("<none>") ? std::nullopt : std::optional(uriString);
    QCOMPARE(shown(switchListOf(args, std::nullopt, text, prefix)), list);
  }

  void aParsedLinkIsReadWithoutThePrefix() {
    const auto link = parseUriLink("other://file-transfer/5?relay=1");
    QVERIFY(link);
    QCOMPARE(link->scheme, QStringLiteral("other"));
    QCOMPARE(shown(switchListOf(std::nullopt, link, std::nullopt, "tavrisol://")), QStringLiteral("--file-transfer | 5 | --relay"));
    // An empty command list counts as none given.
    QCOMPARE(shown(switchListOf(QStringList{}, link, std::nullopt, "tavrisol://")), QStringLiteral("--file-transfer | 5 | --relay"));
  }

  void linksAreMaskedForTheLog_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("masked");
    QTest::newRow("password") << "tavrisol://connect/1?password=s3cret&relay=1" << "tavrisol://connect/1?password=***&relay=1";
    QTest::newRow("names in any case, key too") << "tavrisol://1234?PassWord=s3cret&KEY=s3cret#x"
                                                << "tavrisol://1234?PassWord=***&KEY=***#x";
    QTest::newRow("escaped name") << "tavrisol://1234?pass%77ord=s3cret" << "tavrisol://1234?pass%77ord=***";
    QTest::newRow("tokens") << "tavrisol://1234?conn_token=s3cret" << "tavrisol://1234?conn_token=***";
    QTest::newRow("user information") << "tavrisol://me:s3cret@1234/r" << "tavrisol://***@1234/r";
    QTest::newRow("a relay server is no user information") << "tavrisol://123/r@srv?relay=1" << "tavrisol://123/r@srv?relay=1";
    QTest::newRow("a password after its authority") << "tavrisol://Password/s3cret?x=1" << "tavrisol://Password/***";
    QTest::newRow("a server configuration") << "tavrisol://config/s3cret" << "tavrisol://config/***";
    QTest::newRow("a configuration without anything") << "tavrisol://config" << "tavrisol://config";
    QTest::newRow("nothing secret") << "tavrisol://connect/1?switch_uuid=u" << "tavrisol://connect/1?switch_uuid=u";
    QTest::newRow("several items") << "tavrisol://connect/1?relay=1&password=s3cret&switch_uuid=u&&token=s3cret&key"
                                   << "tavrisol://connect/1?relay=1&password=***&switch_uuid=u&&token=***&key";
    QTest::newRow("escaped delimiters in a value") << "tavrisol://1?password=s3%26cret%23x%3D&relay=1"
                                                   << "tavrisol://1?password=***&relay=1";
    QTest::newRow("a key in the fragment") << "tavrisol://1?relay=1#key=s3cret&x=1" << "tavrisol://1?relay=1#key=***&x=1";
    QTest::newRow("a fragment without a query") << "tavrisol://1#access_token=s3cret" << "tavrisol://1#access_token=***";
    QTest::newRow("a '?' in the fragment") << "tavrisol://1#x?key=s3cret" << "tavrisol://1#x?key=***";
    QTest::newRow("user information before a password authority") << "tavrisol://me@password/s3cret"
                                                                  << "tavrisol://***@password/***";
    QTest::newRow("a configuration with a port") << "tavrisol://config:1/s3cret" << "tavrisol://config:1/***";
    QTest::newRow("an escaped password authority") << "tavrisol://pass%77ord/s3cret" << "tavrisol://pass%77ord/***";
  }
  void linksAreMaskedForTheLog() {
    QFETCH(QString, link);
    QFETCH(QString, masked);
    QCOMPARE(maskedLink(link), masked);
    QVERIFY(!maskedLink(link).contains(QLatin1String("s3cret")));
  }

  void keysOfPeerIdsAreMaskedWhereverTheyStand_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");
    QTest::newRow("an id") << "123?key=s3cret" << "123?key=***";
    QTest::newRow("in a title") << "123/r@srv?key=s3cret - Remote Desktop" << "123/r@srv?key=*** - Remote Desktop";
    QTest::newRow("twice, in quotes") << R"("1?key=s3cret" "2?key=s3cret")" << R"("1?key=***" "2?key=***")";
    QTest::newRow("a link") << "tavrisol://1?key=s3cret" << "tavrisol://1?key=***";
    QTest::newRow("an empty key") << "1?key=" << "1?key=***";
    QTest::newRow("no key") << "123 - Remote Desktop" << "123 - Remote Desktop";
  }
  void keysOfPeerIdsAreMaskedWhereverTheyStand() {
    QFETCH(QString, text);
    QFETCH(QString, masked);
    QCOMPARE(maskedLinkOrId(text), masked);
  }

  void switchListsAreMaskedForTheLog_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("masked");
    QTest::newRow("password value") << QStringList{"--connect", "1", "--password", "s3cret"}
                                    << "[--connect, 1, --password, ***]";
    QTest::newRow("an id with its key") << QStringList{"--connect", "1?key=s3cret"} << "[--connect, 1?key=***]";
    QTest::newRow("a link") << QStringList{"tavrisol://1?password=s3cret"} << "[tavrisol://1?password=***]";
    QTest::newRow("a password that looks like a switch") << QStringList{"--password", "--relay"} << "[--password, ***]";
  }
  void switchListsAreMaskedForTheLog() {
    QFETCH(QStringList, args);
    QFETCH(QString, masked);
    QCOMPARE(maskedSwitches(args), masked);
  }
};

BRISEN_TEST_MAIN(TestUriLinks)
#include "test_uri_links.moc"
