// Links and connection switches in a main window with the real multi-window plugin and the stand-in
// core: the session each opens (after the answer), links that open nothing, the bare link, the
// terminal-administrator switch, the command lines a second start hands over, the link the program
// was started with, the connection manager's side, and a main window started with a link.
#include "app_windows_fixture.h"

#include "models/deep_links.h"
#include "desktop/pages/main_window_calls.h"
#include "utils/multi_window_manager.h"
#include "native/uni_links.h"
#include "wait_until.h"
#include "test_main.h"

#include <uiengine/messenger.h>

#include <QMutex>
#include <QTest>

using uiengine::MethodResponse;
using uiengine::Value;
using uiengine::ValueList;

namespace {

// Windows open as the program opens them (a new engine running the app in each): on a loaded machine
// under the sanitizers that takes seconds.
constexpr int kWindowWait = 20000;

// Every log line of the test process, so that a test can look for a line and for a leaked secret.
struct LogCapture {
  // The pointer is set before the handler is installed, because a message may arrive as soon as Qt
  // knows the handler and handle() drops what it gets while s_current is null. Only one capture
  // can be active at a time, since a second one would take over the pointer.
  LogCapture() {
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
  }
  // The reverse order of the constructor: the earlier handler goes back first, so new messages no
  // longer come to handle(), and only then is the pointer cleared.
  ~LogCapture() {
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
  }
  // Looks for the text inside single messages, with case respected. A text spread over two
  // messages is not found, so an expected fragment has to come from one log call.
  bool contains(const QString& text) const {
    QMutexLocker lock(&m_mutex);
    for (const QString& line : m_lines)
      if (line.contains(text)) return true;
    return false;
  }
  // Joins everything into a copy, mainly to be printed when a check fails. The lock is held while
  // joining because other threads may be logging.
  QString all() const {
    QMutexLocker lock(&m_mutex);
    return m_lines.join(QLatin1Char('\n'));
  }

private:
  // Static, because Qt takes a plain function pointer; the instance is reached through s_current.
  // The lock ends with the inner block, so the earlier handler runs without the mutex and slow
  // output does not hold up a reader. Messages still reach the usual output, apart from any that
  // arrive before m_previous is assigned.
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (LogCapture* self = s_current) {
      QMutexLocker lock(&self->m_mutex);
      self->m_lines << message;
    }
    if (s_current && s_current->m_previous) s_current->m_previous(type, context, message);
  }
  static inline LogCapture* s_current = nullptr;
  QtMessageHandler m_previous = nullptr;
  // Mutable so that the const readers can lock it too.
  mutable QMutex m_mutex;
  QStringList m_lines;
};

// Splits at spaces and drops empty parts, so "--connect 123 --relay" gives three arguments. A row
// written this way cannot hold an empty argument or one with a space in it; tests that need those
// use a QStringList column.
QStringList argsOf(const QString& joined) { return joined.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

// The caller's input from a row: a text with "://" is the link's text, anything else switches.
UriLinkInput inputOf(const QString& row) {
  // Only one of the two members is filled and the other keeps its default, so a link with "?" and
  // "&" in it is passed on whole and never split.
  if (row.contains(QLatin1String("://"))) return {.uriString = row};
  return {.cmdArgs = argsOf(row)};
}

// What the platform's side of the deep-link channel does: hands a command line to the window.
std::shared_ptr<std::optional<MethodResponse>> handOver(AppContext& app, Value args) {
  // The answer comes later through the event loop. The callback shares ownership of the slot, so
  // it has a valid place to write even if the test has already dropped its copy. An empty optional
  // means that no answer has come yet. The arguments are sent unchecked, which lets a test hand
  // over malformed values.
  auto reply = std::make_shared<std::optional<MethodResponse>>();
  uiengine::MethodChannel channel(app.engine().platformMessenger(), QString::fromLatin1(kUniLinksChannelName));
  channel.invokeMethod(QStringLiteral("handover"), args, [reply](MethodResponse r) { *reply = std::move(r); });
  return reply;
}

// An empty list of texts becomes an empty list value, not a null value; the test of an empty
// hand-over depends on that.
Value textList(const QStringList& texts) {
  ValueList list;
  for (const QString& t : texts) list.emplace_back(t);
  return Value(std::move(list));
}

// Lets the windows finish what they started, then says whether any session window exists.
bool anyWindowAfterAWhile(AppWindows& w) {
  // Every caller checks that the result is false, so windows that do not settle are reported as
  // true: the test then fails instead of passing on a state that was still changing.
  if (!w.settle()) {
    qWarning("the windows did not settle");
    return true;
  }
  return !w.sortedSubWindowIds().empty();
}

} // namespace

// Each test opens its own AppWindows on the one core held here, acts on the main window, and then
// waits for the session windows that the manager lists. The launch text of a session window shows
// what it was asked to open. To prove that nothing opens, a test first lets the windows settle,
// because a window opens some time after the call that asks for it.
class TestDeepLinks : public QObject {
  Q_OBJECT
private:
  StandInCore core;

private slots:
  void init() {
    // Tests compare absolute call counts, such as 0 or 1 for main_set_env, so each must start from
    // a reset core.
    core.reset();
    qunsetenv("IS_TERMINAL_ADMIN"); // the stand-in core sets it in this process
  }
  // Qt Test runs this after each test row, even a failed one, so the variable does not stay set in
  // the process once the last test has ended.
  void cleanup() { qunsetenv("IS_TERMINAL_ADMIN"); }

  // The launch column is compared as text, so the order of the keys counts, and so does the
  // difference between a key that is null and one that is left out: switch_uuid and loginMethod
  // appear only when given, while password and forceRelay are there in every row.
  void linksAndSwitchesOpenTheirSession_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("launch");
    QTest::newRow("every remote-desktop switch") << "--connect 123 --password pw --switch_uuid u1 --relay"
                                                 << R"({"type":1,"id":"123","password":"pw","forceRelay":true,"switch_uuid":"u1"})";
    QTest::newRow("--play, no relay: none") << "--play 123" << R"({"type":1,"id":"123","password":null,"forceRelay":null})";
    QTest::newRow("request-approval drops a password named in capitals")
        << "tavrisol://connect/123?PASSWORD=pw&Request-Approval=true"
        << R"({"type":1,"id":"123","password":null,"forceRelay":null,"loginMethod":"request-approval"})";
    // Here the peer stands directly after the scheme, with no command before it. The path and the
    // query are then part of the id, so the key is not split off as an option.
    QTest::newRow("a relay server and a key stay in the id") << "tavrisol://123456789/r@srv?key=abc"
                                                             << R"({"type":1,"id":"123456789/r@srv?key=abc","password":null,"forceRelay":null})";
    QTest::newRow("a link with a switch uuid") << "tavrisol://connect/9?switch_uuid=u2"
                                               << R"({"type":1,"id":"9","password":null,"forceRelay":null,"switch_uuid":"u2"})";
    QTest::newRow("file transfer with relay") << "tavrisol://file-transfer/5?relay=1"
                                              << R"({"type":2,"id":"5","password":null,"forceRelay":true})";
    QTest::newRow("camera") << "--view-camera 5 --password pw" << R"({"type":3,"id":"5","password":"pw","forceRelay":null})";
    QTest::newRow("port forward") << "tavrisol://port-forward/5"
                                  << R"({"type":4,"id":"5","password":null,"forceRelay":null,"isRDP":false})";
    // Shares type 4 with the port forward above; only isRDP tells the two apart.
    QTest::newRow("rdp") << "--rdp 5" << R"({"type":4,"id":"5","password":null,"forceRelay":null,"isRDP":true})";
    QTest::newRow("terminal") << "tavrisol://terminal/5"
                              << R"({"type":5,"id":"5","password":null,"forceRelay":null,"isSharedPassword":null,"connToken":null})";
    // Both switches name a kind and a peer. The later one replaces both, giving type 2 with id 2,
    // and nothing of peer 1 is left.
    QTest::newRow("the last type switch only") << "--connect 1 --file-transfer 2"
                                               << R"({"type":2,"id":"2","password":null,"forceRelay":null})";
  }
  void linksAndSwitchesOpenTheirSession() {
    QFETCH(QString, input);
    QFETCH(QString, launch);
    AppWindows w(core);
    // The call returns true before any window exists, so the window has to be waited for
    // afterwards.
    QVERIFY(handleUriLink(w.main(), inputOf(input)));
    QTRY_COMPARE_WITH_TIMEOUT(w.sortedSubWindowIds().size(), size_t(1), kWindowWait);
    QCOMPARE(w.launchOf(w.sortedSubWindowIds()[0]), launch);
    // The wait above ends at the first window. Settling gives a wrongly opened second one time to
    // appear before the windows are counted again.
    QVERIFY(w.settle());
    QCOMPARE(w.sortedSubWindowIds().size(), size_t(1)); // one session, one window
    // Only the terminal-administrator forms may touch the core's environment, and none of these
    // rows is one.
    QCOMPARE(core.calls("main_set_env"), 0);
  }

  void theSessionIsAskedForAfterTheAnswer() {
    AppWindows w(core);
    // The manager's first step for a remote desktop reads the tabs option from the core, at once.
    const int before = core.calls("main_get_local_option");
    // The count is compared with a value taken after the main window was opened, not with zero. No
    // event loop runs between this call and the next check, so an unchanged count shows that the
    // work was put off and not merely quick.
    QVERIFY(handleUriLink(w.main(), {.cmdArgs = QStringList{"--connect", "1"}}));
    QCOMPARE(core.calls("main_get_local_option"), before); // a caller may still hide its window
    QTRY_VERIFY_WITH_TIMEOUT(core.calls("main_get_local_option") > before, kWindowWait);
    QTRY_COMPARE_WITH_TIMEOUT(w.sortedSubWindowIds().size(), size_t(1), kWindowWait);
  }

  void terminalAdminSetsTheCoreEnvironmentAndOpensATerminal_data() {
    QTest::addColumn<QString>("input");
    QTest::newRow("switch") << "--terminal-admin 7";
    QTest::newRow("link") << "tavrisol://terminal-admin/7";
  }
  void terminalAdminSetsTheCoreEnvironmentAndOpensATerminal() {
    QFETCH(QString, input);
    AppWindows w(core);
    QVERIFY(handleUriLink(w.main(), inputOf(input)));
    QCOMPARE(core.calls("main_set_env"), 1); // at once, before the terminal opens
    QCOMPARE(QString::fromStdString(core.lastArgs("main_set_env")), QStringLiteral("[\"IS_TERMINAL_ADMIN\",\"Y\"]"));
    QCOMPARE(qgetenv("IS_TERMINAL_ADMIN"), QByteArray("Y"));
    // Waits on the manager's own list of terminals, which also shows that the window was
    // registered under that kind.
    QTRY_COMPARE_WITH_TIMEOUT(w.manager().terminalWindowIds.size(), size_t(1), kWindowWait);
    QCOMPARE(w.launchOf(w.manager().terminalWindowIds[0]),
             R"({"type":5,"id":"7","password":null,"forceRelay":null,"isSharedPassword":null,"connToken":null})");
  }

  // The logged column is a fragment that must occur in one log message. Except for the rows with
  // "--relay --connect" and with a trailing "--password", each row carries the text s3cret, as a
  // password, a key or a part of the path, and the test requires that it never reaches the log.
  void linksThatAreNotOursOpenNothing_data() {
    QTest::addColumn<QStringList>("cmdArgs"); // empty: the link's text is given instead
    QTest::addColumn<QString>("uriString");
    QTest::addColumn<QString>("logged");
    const QStringList text;
    QTest::newRow("two-character authority") << text << "tavrisol://12?password=s3cret"
                                             << "not a link of this app: tavrisol://12?password=***";
    QTest::newRow("config") << text << "tavrisol://config?password=s3cret" << "not a link of this app:";
    QTest::newRow("password authority") << text << "tavrisol://password/s3cret" << "not a link of this app:";
    QTest::newRow("broken escape") << text << "tavrisol://connect/%zz?password=s3cret" << "not a link of this app:";
    QTest::newRow("a command without its peer") << text << "tavrisol://connect/?key=s3cret" << "not a link of this app:";
    QTest::newRow("a refused link first in a command line")
        << QStringList{"tavrisol://connect/", "--password", "s3cret"} << "" << "not a link of this app:";
    // The value after --password is masked in the logged list, while the switches around it stay
    // readable.
    QTest::newRow("switches without a kind") << QStringList{"--password", "s3cret", "--relay"} << ""
                                             << "no session kind or peer in: [--password, ***, --relay]";
    QTest::newRow("a kind without its peer") << QStringList{"--relay", "--connect"} << ""
                                             << "switch --connect without its value";
    QTest::newRow("a password without its value") << QStringList{"--connect", "5", "--password"} << ""
                                                  << "switch --password without its value";
    QTest::newRow("an empty peer") << QStringList{"--connect", "", "--password", "s3cret"} << ""
                                   << "no session kind or peer in:";
  }
  void linksThatAreNotOursOpenNothing() {
    QFETCH(QStringList, cmdArgs);
    QFETCH(QString, uriString);
    QFETCH(QString, logged);
    AppWindows w(core);
    // Created after the windows, so that it records only what the link causes.
    LogCapture log;
    // An empty cmdArgs column chooses the link's text, so a row cannot test an empty command line
    // here.
    const UriLinkInput given = cmdArgs.isEmpty() ? UriLinkInput{.uriString = uriString} : UriLinkInput{.cmdArgs = cmdArgs};
    QVERIFY(!handleUriLink(w.main(), given));
    QVERIFY2(log.contains(logged), qPrintable(log.all()));
    QVERIFY(!anyWindowAfterAWhile(w));
    // Checked last, after the windows have settled, so that lines logged late are searched as
    // well.
    QVERIFY2(!log.contains(QStringLiteral("s3cret")), qPrintable(log.all()));
  }

  void aBareLinkBringsTheMainWindowToTheFront() {
    AppWindows w(core);
    // The main window is hidden only while a session window is shown (with none, the process ends).
    QVERIFY(handleUriLink(w.main(), {.cmdArgs = QStringList{"--connect", "1"}}));
    QTRY_COMPARE_WITH_TIMEOUT(w.sortedSubWindowIds().size(), size_t(1), kWindowWait);
    const int session = w.sortedSubWindowIds()[0];
    // A listed id is not enough: the session must also be active before the main window can be
    // hidden.
    QTRY_VERIFY_WITH_TIMEOUT(w.manager().activeWindowIds.contains(session), kWindowWait);
    QVERIFY(await(hideMainWindowUntilSessionsEnd(w.main())));
    QVERIFY(!w.mainHost().isVisible());
    QVERIFY(handleUriLink(w.main(), {.uriString = QStringLiteral("tavrisol://")}));
    // The show goes through the window manager's channel, which a loaded machine answers slowly.
    QTRY_VERIFY_WITH_TIMEOUT(w.manager().activeWindowIds.contains(0), kWindowWait);
    QTRY_VERIFY_WITH_TIMEOUT(w.mainHost().isVisible(), kWindowWait);
    QVERIFY(w.settle());
    // Comparing the ids and not just the number also rules out that the old session was closed and
    // another opened in its place.
    QCOMPARE(w.sortedSubWindowIds(), std::vector<int>{session}); // no new session, the old one stays
  }

  void aHandedOverCommandLineReachesTheRunningWindow_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("launch"); // empty: nothing opens
    QTest::newRow("a link") << QStringList{"tavrisol://connect/42?password=s3cret"}
                            << R"({"type":1,"id":"42","password":"s3cret","forceRelay":null})";
    QTest::newRow("switches") << QStringList{"--file-transfer", "9", "--relay"}
                              << R"({"type":2,"id":"9","password":null,"forceRelay":true})";
    QTest::newRow("a link of another scheme") << QStringList{"other://connect/42"} << "";
    QTest::newRow("a refused link") << QStringList{"tavrisol://12"} << "";
  }
  void aHandedOverCommandLineReachesTheRunningWindow() {
    QFETCH(QStringList, args);
    QFETCH(QString, launch);
    AppWindows w(core);
    LogCapture log;
    const auto reply = handOver(w.main(), textList(args));
    QTRY_VERIFY_WITH_TIMEOUT(reply->has_value(), kWindowWait);
    // Success is expected for the refused links too. The answer says only that the command line
    // arrived in a valid form, not that it opened anything.
    QCOMPARE((*reply)->kind, MethodResponse::Kind::Success);
    // The answer and the handling are waited for separately. Without this wait, the rows that open
    // nothing could pass before the link had been looked at.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("A uri was received:")), kWindowWait);
    if (launch.isEmpty()) {
      QVERIFY(!anyWindowAfterAWhile(w));
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(w.sortedSubWindowIds().size(), size_t(1), kWindowWait);
      QCOMPARE(w.launchOf(w.sortedSubWindowIds()[0]), launch);
    }
    QVERIFY2(!log.contains(QStringLiteral("s3cret")), qPrintable(log.all())); // the session got it, the log did not
  }

  void aBadHandOverIsRefusedAndTheStreamGoesOn() {
    AppWindows w(core);
    LogCapture log;
    // Two malformed hand-overs: a bare text where a list is expected, and a list whose element is
    // a number. Each must be answered with an error.
    for (const Value& bad : {Value(QStringLiteral("tavrisol://connect/1")), Value(ValueList{Value(int32_t(5))})}) {
      const auto reply = handOver(w.main(), bad);
      QTRY_VERIFY_WITH_TIMEOUT(reply->has_value(), kWindowWait);
      QCOMPARE((*reply)->kind, MethodResponse::Kind::Error);
    }
    QVERIFY2(log.contains(QStringLiteral("uni links error:")), qPrintable(log.all()));
    const auto empty = handOver(w.main(), textList({}));
    QTRY_VERIFY_WITH_TIMEOUT(empty->has_value(), kWindowWait);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("uni listen error: uri is empty.")), kWindowWait);
    QVERIFY(!anyWindowAfterAWhile(w));
    // A valid command line after the bad ones and the empty one shows that the listener is still
    // subscribed.
    handOver(w.main(), textList({"--connect", "3"}));
    QTRY_COMPARE_WITH_TIMEOUT(w.sortedSubWindowIds().size(), size_t(1), kWindowWait);
  }

  void aCancelledSubscriptionOpensNothing() {
    AppWindows w(core);
    // The running app keeps its subscription in the window's container under this name; cancelling
    // it there leaves the window open with nobody listening.
    w.main().container().find<UniLinksSubscription>(QStringLiteral("uni-links")).cancel();
    handOver(w.main(), textList({"--connect", "3"}));
    QVERIFY(!anyWindowAfterAWhile(w));
    // The new subscription is kept in a local until the test ends. The one window that opens has
    // id 4, so the command line for 3, sent while nobody listened, was not delivered afterwards.
    const auto again = listenUniLinks(w.main());
    handOver(w.main(), textList({"--connect", "4"}));
    QTRY_COMPARE_WITH_TIMEOUT(w.sortedSubWindowIds().size(), size_t(1), kWindowWait);
    QCOMPARE(w.launchOf(w.sortedSubWindowIds()[0]), R"({"type":1,"id":"4","password":null,"forceRelay":null})");
  }

  void outsideTheAppLinksGoToTheCore() {
    AppWindows w(core);
    // The app's own listener is cancelled first; otherwise it would also receive the link and open
    // a session.
    w.main().container().find<UniLinksSubscription>(QStringLiteral("uni-links")).cancel();
    const auto subscription = listenUniLinks(w.main(), false);
    handOver(w.main(), textList({"tavrisol://connect/1?password=pw"}));
    QTRY_COMPARE_WITH_TIMEOUT(core.calls("send_url_scheme"), 1, kWindowWait);
    // The core gets the link unchanged as its only argument, password included, unlike the log,
    // where passwords are masked.
    QCOMPARE(QString::fromStdString(core.lastArgs("send_url_scheme")), QStringLiteral("[\"tavrisol://connect/1?password=pw\"]"));
    handOver(w.main(), textList({"--connect", "1"})); // switches are no link for the core
    handOver(w.main(), textList({"other://connect/1"}));
    QVERIFY(!anyWindowAfterAWhile(w));
    // Still 1 after settling: neither the switches nor the link of another scheme was passed on.
    QCOMPARE(core.calls("send_url_scheme"), 1);
  }

  void theLinkTheProgramWasStartedWith_data() {
    QTest::addColumn<QString>("answer"); // "missing": nobody answers; "error": an error; "null": no link
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QString>("launch");
    QTest::newRow("a link") << "tavrisol://rdp/8" << true
                            << R"({"type":4,"id":"8","password":null,"forceRelay":null,"isRDP":true})";
    QTest::newRow("no link") << "null" << false << "";
    QTest::newRow("an empty link") << "" << false << "";
    QTest::newRow("a refused link") << "tavrisol://12" << false << "";
    QTest::newRow("nobody keeps it") << "missing" << false << "";
    QTest::newRow("the platform fails") << "error" << false << "";
  }
  void theLinkTheProgramWasStartedWith() {
    QFETCH(QString, answer);
    QFETCH(bool, handled);
    QFETCH(QString, launch);
    AppWindows w(core);
    uiengine::MethodChannel platformSide(w.main().engine().platformMessenger(), QString::fromLatin1(kUniLinksChannelName));
    // For "missing" no handler is registered at all, and initUniLinks must still finish, with
    // false.
    if (answer != QLatin1String("missing"))
      platformSide.setMethodCallHandler([answer](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
        if (call.method != QLatin1String("getInitialLink")) return result->notImplemented();
        if (answer == QLatin1String("error")) return result->error(QStringLiteral("failed"), QStringLiteral("no command line"));
        // "null" is sent as a null value and the empty row as an empty text. These are different
        // answers on the channel, and both must count as no link.
        result->success(answer == QLatin1String("null") ? Value() : Value(answer));
      });
    QCOMPARE(await(initUniLinks(w.main())), handled);
    // The handler is taken away once the question has been answered, so it plays no part in the
    // checks that follow.
    platformSide.setMethodCallHandler({});
    if (launch.isEmpty()) {
      QVERIFY(!anyWindowAfterAWhile(w));
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(w.sortedSubWindowIds().size(), size_t(1), kWindowWait);
      QCOMPARE(w.launchOf(w.sortedSubWindowIds()[0]), launch);
    }
  }

  void aMainWindowStartedWithALink_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("mainActive");
    QTest::addColumn<QString>("launch"); // empty: no session window
    QTest::newRow("switches: the session only") << QStringList{"--connect", "55", "--password", "pw"} << false
                                                << R"({"type":1,"id":"55","password":"pw","forceRelay":null})";
    QTest::newRow("a link: the session only") << QStringList{"tavrisol://file-transfer/56"} << false
                                              << R"({"type":2,"id":"56","password":null,"forceRelay":null})";
    QTest::newRow("a bare link: the main window") << QStringList{"tavrisol://"} << true << "";
    QTest::newRow("other arguments: the main window") << QStringList{"--hide"} << true << "";
  }
  void aMainWindowStartedWithALink() {
    QFETCH(QStringList, args);
    QFETCH(bool, mainActive);
    QFETCH(QString, launch);
    // The arguments are given when the window is created, so the start itself handles the link and
    // the test calls nothing more.
    AppWindows w(core, true, args);
    if (launch.isEmpty()) {
      QVERIFY(!anyWindowAfterAWhile(w));
      // Id 0 is the main window. In these rows it must become active and visible, which is what
      // mainActive states for them, so the column is not read again before the return.
      QTRY_VERIFY_WITH_TIMEOUT(w.manager().activeWindowIds.contains(0), kWindowWait);
      QTRY_VERIFY_WITH_TIMEOUT(w.mainHost().isVisible(), kWindowWait);
      return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(w.sortedSubWindowIds().size(), size_t(1), kWindowWait);
    const int session = w.sortedSubWindowIds()[0];
    QCOMPARE(w.launchOf(session), launch);
    QTRY_VERIFY_WITH_TIMEOUT(w.manager().activeWindowIds.contains(session), kWindowWait);
    // The next two checks are about something that must not happen, so the windows settle first; a
    // main window shown late would otherwise be missed.
    QVERIFY(w.settle());
    QCOMPARE(w.manager().activeWindowIds.contains(0), mainActive); // closing the session ends the process
    QVERIFY(!w.mainHost().isVisible());
  }
};

BRISEN_TEST_MAIN(TestDeepLinks)
#include "test_deep_links.moc"
