/*
 * Checks how a command line is turned into a LaunchPlan, which says what kind of program part to
 * start, under which type names and with which window id and parameters. planLaunch is called on
 * plain argument lists and its result is inspected; no window is opened. Bad input is expected to
 * come back as an Invalid plan with an error text, not as an exception. The last part checks
 * maskedLaunchArguments, which turns the same kind of argument list into a log line without its
 * secrets.
 */
#include "context/launch_plan.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

class TestLaunchPlan : public QObject {
  Q_OBJECT
private slots:
  // The kind is stored as an int, so the enum needs no meta-type declaration. An empty desktopType
  // cell stands for a plan that has none, as with the install window and the session windows that
  // start nothing.
  void entryDispatch_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("appType");
    QTest::addColumn<QString>("desktopType");
    using K = LaunchPlan::Kind;
    QTest::newRow("no arguments") << QStringList{} << int(K::Main) << "main" << "DesktopType.main";
    QTest::newRow("a peer to connect") << QStringList{"--connect", "123"} << int(K::Main) << "main" << "DesktopType.main";
    QTest::newRow("--cm first") << QStringList{"--cm"} << int(K::ConnectionManager) << "cm" << "DesktopType.cm";
    // Here --cm stands where the value of --connect belongs, so it must not switch the program to
    // the connection manager. Just the first argument is looked at for it.
    QTest::newRow("--cm only counts first") << QStringList{"--connect", "--cm"} << int(K::Main) << "main" << "DesktopType.main";
    QTest::newRow("--cmx is no --cm") << QStringList{"--cmx"} << int(K::Main) << "main" << "DesktopType.main";
    QTest::newRow("--install alone") << QStringList{"--install"} << int(K::Install) << "main" << "";
    // Unlike --cm, --install counts at any position and wins over the --connect before it.
    QTest::newRow("--install anywhere") << QStringList{"--connect", "123", "--install"} << int(K::Install) << "main" << "";
    // A session window is started with three arguments: the marker multi_window, the window id and
    // the launch JSON. The type number in that JSON picks the app type and the desktop type.
    QTest::newRow("remote window") << QStringList{"multi_window", "3", R"({"type":1,"id":"123"})"} << int(K::SessionWindow)
                                   << "remote" << "DesktopType.remote";
    QTest::newRow("file transfer") << QStringList{"multi_window", "4", R"({"type":2})"} << int(K::SessionWindow)
                                   << "file transfer" << "DesktopType.fileTransfer";
    QTest::newRow("camera") << QStringList{"multi_window", "4", R"({"type":3})"} << int(K::SessionWindow) << "view camera"
                            << "DesktopType.viewCamera";
    QTest::newRow("port forward") << QStringList{"multi_window", "4", R"({"type":4})"} << int(K::SessionWindow)
                                  << "port forward" << "DesktopType.portForward";
    QTest::newRow("terminal") << QStringList{"multi_window", "4", R"({"type":5})"} << int(K::SessionWindow) << "terminal"
                              << "DesktopType.terminal";
    // Type 0 is a well-formed number but no session window type. The plan is an empty window
    // rather than an error, and the same goes for a number out of range.
    QTest::newRow("type main starts nothing") << QStringList{"multi_window", "4", R"({"type":0})"}
                                              << int(K::EmptySessionWindow) << "" << "";
    QTest::newRow("type out of range") << QStringList{"multi_window", "4", R"({"type":9})"} << int(K::EmptySessionWindow)
                                       << "" << "";
    // An empty launch text is accepted and gives an empty window, while a launch text that is
    // missing altogether makes the plan invalid. The number of arguments has to be checked apart
    // from their content.
    QTest::newRow("empty launch text") << QStringList{"multi_window", "3", ""} << int(K::EmptySessionWindow) << "" << "";
    QTest::newRow("missing launch text") << QStringList{"multi_window", "3"} << int(K::Invalid) << "" << "";
    QTest::newRow("missing window id") << QStringList{"multi_window"} << int(K::Invalid) << "" << "";
    QTest::newRow("window id not a number") << QStringList{"multi_window", "x", "{}"} << int(K::Invalid) << "" << "";
    QTest::newRow("launch text not JSON") << QStringList{"multi_window", "3", "{type"} << int(K::Invalid) << "" << "";
    // This is valid JSON, so parsing alone does not catch it; the plan must also check for an
    // object before it looks up the type.
    QTest::newRow("launch text not an object") << QStringList{"multi_window", "3", "[1]"} << int(K::Invalid) << "" << "";
    // The text "1" is not taken for the number 1. A wrong type makes the plan invalid, whereas an
    // unknown number gives an empty window.
    QTest::newRow("type not an integer") << QStringList{"multi_window", "3", R"({"type":"1"})"} << int(K::Invalid) << "" << "";
  }
  void entryDispatch() {
    QFETCH(QStringList, args);
    QFETCH(int, kind);
    QFETCH(QString, appType);
    QFETCH(QString, desktopType);
    const LaunchPlan plan = planLaunch(args);
    QCOMPARE(int(plan.kind), kind);
    QCOMPARE(plan.appType, appType);
    QCOMPARE(plan.desktopType ? toString(*plan.desktopType) : QString(), desktopType);
    // An invalid plan must say why. Just the presence of the text is checked, so its wording can
    // change freely.
    if (plan.kind == LaunchPlan::Kind::Invalid) QVERIFY(!plan.error.isEmpty());
  }

  void sessionWindowKeepsItsParametersAndAddsTheWindowId() {
    const LaunchPlan plan = planLaunch({"multi_window", "3", R"({"type":1,"id":"123","screen_rect":{"l":0}})"});
    QCOMPARE(plan.windowId, std::optional<int>(3));
    QCOMPARE(plan.windowType, std::optional<WindowType>(WindowType::RemoteDesktop));
    // The launch parameters are passed on as they came, in their order, with windowId added at the
    // end. The incomplete screen_rect shows that planning does not check the other keys; that is
    // left to the reader of the launch.
    QCOMPARE(QString::fromStdString(plan.launchParams().dump()), QStringLiteral(R"({"type":1,"id":"123","screen_rect":{"l":0},"windowId":3})"));

    const LaunchPlan empty = planLaunch({"multi_window", "3", ""});
    QCOMPARE(QString::fromStdString(empty.launchParams().dump()), QStringLiteral(R"({"windowId":3})"));
    // The window type is set and holds Unknown. That differs from the connection manager and the
    // install window, where the optional itself is empty.
    QCOMPARE(empty.windowType, std::optional<WindowType>(WindowType::Unknown));
  }

  void mainWindowValues() {
    const LaunchPlan plan = planLaunch({});
    QCOMPARE(plan.windowType, std::optional<WindowType>(WindowType::Main));
    // The main window is started without an id on the command line, so code that uses windowId has
    // to expect it to be unset.
    QVERIFY(!plan.windowId);
    // The connection manager and the install window leave the window type unset.
    QVERIFY(!planLaunch({"--cm"}).windowType);
    QVERIFY(!planLaunch({"--install"}).windowType);
  }

  void textForms() {
    QCOMPARE(toString(WindowType::RemoteDesktop), QStringLiteral("WindowType.RemoteDesktop"));
    // Numbers that match no window type, below and above the range, become Unknown instead of an
    // enum value without a name.
    QCOMPARE(toString(windowTypeFromInt(-1)), QStringLiteral("WindowType.Unknown"));
    QCOMPARE(toString(windowTypeFromInt(7)), QStringLiteral("WindowType.Unknown"));
    QCOMPARE(toString(DesktopType::fileTransfer), QStringLiteral("DesktopType.fileTransfer"));
  }

  void secretsAreMaskedInLoggedArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("logged");
    // With a switch the secret is the next argument, so masking has to look at pairs of arguments
    // and not just at single texts.
    QTest::newRow("password switch") << QStringList{"--connect", "123", "--password", "hunter2"}
                                     << "[--connect, 123, --password, ***]";
    // The masked JSON keeps its key order, with password still between type and id. A JSON type
    // that sorts its keys would fail this row.
    QTest::newRow("launch json") << QStringList{"multi_window", "2", R"({"type":1,"password":"hunter2","id":"9"})"}
                                 << R"([multi_window, 2, {"type":1,"password":"***","id":"9"}])";
    QTest::newRow("token in launch json") << QStringList{"multi_window", "2", R"({"type":1,"switch_uuid":"u","token":"t"})"}
                                          << R"([multi_window, 2, {"type":1,"switch_uuid":"u","token":"***"}])";
    QTest::newRow("connection token in launch json")
        << QStringList{"multi_window", "2", R"({"type":2,"id":"9","password":"hunter2","connToken":"tok-1"})"}
        << R"([multi_window, 2, {"type":2,"id":"9","password":"***","connToken":"***"}])";
    QTest::newRow("shared-password flag stays readable")
        << QStringList{"multi_window", "2", R"({"type":1,"id":"9","isSharedPassword":true,"password":null})"}
        << R"([multi_window, 2, {"type":1,"id":"9","isSharedPassword":true,"password":null}])";
    // In a link the masked value ends at the ampersand, so relay=1 stays readable. This differs
    // from the key of a peer id, which is masked to the end of the text.
    QTest::newRow("a link started with") << QStringList{"tavrisol://connect/9?password=hunter2&relay=1"}
                                         << "[tavrisol://connect/9?password=***&relay=1]";
    QTest::newRow("a peer id with its key") << QStringList{"--connect", "9?key=hunter2"} << "[--connect, 9?key=***]";
    // The key sits inside the value of id, which is not a secret as a whole. Masking by key name
    // is not enough here: the text of the id has to be treated like a bare peer id.
    QTest::newRow("a peer id with its key in launch json")
        << QStringList{"multi_window", "2", R"({"type":1,"id":"9/r@srv?key=hunter2","password":null})"}
        << R"([multi_window, 2, {"type":1,"id":"9/r@srv?key=***","password":null}])";
    QTest::newRow("nothing secret") << QStringList{"--cm"} << "[--cm]";
    // There is no next argument to mask, so the code must not reach past the end of the list.
    QTest::newRow("password last without value") << QStringList{"--password"} << "[--password]";
  }
  void secretsAreMaskedInLoggedArguments() {
    QFETCH(QStringList, args);
    QFETCH(QString, logged);
    QCOMPARE(maskedLaunchArguments(args), logged);
    // Repeats the check with the secrets themselves, in case an expected text contains one. The
    // token "t" of one row is covered by the exact comparison alone, since that letter occurs in
    // harmless words too.
    QVERIFY(!maskedLaunchArguments(args).contains("hunter2"));
    QVERIFY(!maskedLaunchArguments(args).contains("tok-1"));
  }
};

BRISEN_TEST_GUILESS_MAIN(TestLaunchPlan)
#include "test_launch_plan.moc"
