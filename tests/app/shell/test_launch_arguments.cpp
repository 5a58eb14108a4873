// The launch JSON of session windows as each writer writes it (the exact text: key order, absent
// against null, reals with a decimal point) and as each kind of window reads it; the masked form of
// inter-window call arguments in logs.
#include "common/launch_arguments.h"
#include "engine_values.h"
#include "app_metatypes.h"
#include "test_main.h"

#include <uiengine/value.h>

#include <QTest>

#include <functional>

using Writer = std::function<QString()>;
// Qt Test keeps the cells of a data table as QVariants, so the std::function type has to be known
// to the meta-object system before addColumn<Writer> and QFETCH can use it.
Q_DECLARE_METATYPE(Writer)

namespace {

// Sets just the type and the peer id, so a row shows in its own lines which further fields it is
// about. What stays unset must then come out as null or as no key at all, depending on the field
// and the window type.
SessionLaunchRequest request(WindowType type) {
  SessionLaunchRequest r;
  r.type = type;
  r.peerId = QStringLiteral("123456789");
  return r;
}

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once for each
// row of that table. A new case is therefore usually a new row, and its name is what a failure
// reports.
class TestLaunchArguments : public QObject {
  Q_OBJECT
private slots:
  // The rows hold closures because the writers take different parameters; wrapping each call gives
  // them one column type. The closures run in writers(), not while the table is being built, so a
  // failure is reported under the row it belongs to.
  void writers_data() {
    QTest::addColumn<Writer>("write");
    QTest::addColumn<QString>("json");

    QTest::newRow("remote desktop, nothing given: password and forceRelay null, no optional key")
        << Writer([] { return newSessionLaunchJson(request(WindowType::RemoteDesktop)); })
        << R"({"type":1,"id":"123456789","password":null,"forceRelay":null})";
    QTest::newRow("remote desktop from a deep link: switch_uuid after forceRelay")
        << Writer([] {
             SessionLaunchRequest r = request(WindowType::RemoteDesktop);
             r.password = "pw";
             r.forceRelay = true;
             r.switchUuid = "u-1";
             // False is a value that was set, so the key must be written. A writer that tested
             // whether the flag is true, instead of whether it is present, would drop it and fail
             // this row.
             r.isSharedPassword = false;
             r.loginMethod = "request-approval";
             return newSessionLaunchJson(r);
           })
        << R"({"type":1,"id":"123456789","password":"pw","forceRelay":true,"switch_uuid":"u-1","isSharedPassword":false,"loginMethod":"request-approval"})";
    // This row keeps apart two cases that are easily mixed up: forceRelay set to false is written
    // as false, not as null, while an unset connToken leaves no trace in the text.
    QTest::newRow("file transfer without a token has no connToken key")
        << Writer([] {
             SessionLaunchRequest r = request(WindowType::FileTransfer);
             r.forceRelay = false;
             return newSessionLaunchJson(r);
           })
        << R"({"type":2,"id":"123456789","password":null,"forceRelay":false})";
    QTest::newRow("file transfer with a token and a shared password")
        << Writer([] {
             SessionLaunchRequest r = request(WindowType::FileTransfer);
             r.forceRelay = false;
             r.isSharedPassword = true;
             r.connToken = "tok";
             return newSessionLaunchJson(r);
           })
        << R"({"type":2,"id":"123456789","password":null,"forceRelay":false,"isSharedPassword":true,"connToken":"tok"})";
    QTest::newRow("view camera: as file transfer")
        << Writer([] {
             SessionLaunchRequest r = request(WindowType::ViewCamera);
             r.connToken = "tok";
             r.loginMethod = "m";
             return newSessionLaunchJson(r);
           })
        << R"({"type":3,"id":"123456789","password":null,"forceRelay":null,"connToken":"tok","loginMethod":"m"})";
    // The reader refuses a port forward launch that lacks isRDP, so the writer has to give the key
    // even when the flag is false. Leaving it out as a default would produce a window that cannot
    // read its own launch text.
    QTest::newRow("port forward: isRDP always, before the optional keys")
        << Writer([] {
             SessionLaunchRequest r = request(WindowType::PortForward);
             r.isRDP = false;
             r.isSharedPassword = false;
             r.connToken = "tok";
             return newSessionLaunchJson(r);
           })
        << R"({"type":4,"id":"123456789","password":null,"forceRelay":null,"isRDP":false,"isSharedPassword":false,"connToken":"tok"})";
    // Terminal launches have a writer of their own, with different rules for unset values: the
    // four missing optionals become null, whereas the login method is a plain text and is left out
    // when empty. Reusing the rules of the file transfer writer here would change the text.
    QTest::newRow("terminal: isSharedPassword and connToken null, never absent")
        << Writer([] { return newTerminalLaunchJson("123456789", std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""); })
        << R"({"type":5,"id":"123456789","password":null,"forceRelay":null,"isSharedPassword":null,"connToken":null})";
    QTest::newRow("terminal with everything")
        << Writer([] { return newTerminalLaunchJson("123456789", QString("pw"), true, true, QString("tok"), "m"); })
        << R"({"type":5,"id":"123456789","password":"pw","forceRelay":true,"isSharedPassword":true,"connToken":"tok","loginMethod":"m"})";
    // The session id is expected without braces. QUuid's default text form adds them, so the
    // writer has to ask for the form without.
    QTest::newRow("tab moved to a window of its own")
        << Writer([] {
             return moveTabLaunchJson(WindowType::ViewCamera, "123456789", 2,
                                      QUuid::fromString(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}")));
           })
        << R"({"type":3,"id":"123456789","tab_window_id":2,"session_id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8"})";
    // The numbers after the peer id are the tab's window (2), the display (1) and the display
    // count (3). For a single display the count does not show in the text: displays is just [1].
    QTest::newRow("one display on a screen: rectangle as reals")
        << Writer([] {
             // The rectangle is built from two corners, not from a corner and a size, which
             // matches the l, t, r, b keys in the text. Whole numbers must still be written as
             // 1920.0, because the expected text tells reals from integers.
             return openMonitorLaunchJson(WindowType::RemoteDesktop, "123456789", 2, 1, 3, QRectF(QPointF(0, 0), QPointF(1920, 1080)));
           })
        << R"({"type":1,"id":"123456789","tab_window_id":2,"display":1,"displays":[1],"screen_rect":{"l":0.0,"t":0.0,"r":1920.0,"b":1080.0}})";
    // Display -1 stands for all displays, and here the count matters: 3 is expanded to the indexes
    // 0, 1 and 2. Without a rectangle the screen_rect key is absent, not null.
    QTest::newRow("all displays, no rectangle")
        << Writer([] { return openMonitorLaunchJson(WindowType::RemoteDesktop, "123456789", 2, -1, 3, std::nullopt); })
        << R"({"type":1,"id":"123456789","tab_window_id":2,"display":-1,"displays":[0,1,2]})";
    // The request has key names of its own: peer_id, display_count and window_type where the
    // launch text has id, displays and type. The rectangle lies left of the origin with a
    // fractional edge; QRectF stores a width of 1280.5, so the right edge is computed as -1280.5 +
    // 1280.5 and must be written as 0.0.
    QTest::newRow("a session window's request for a display elsewhere")
        << Writer([] {
             return openMonitorRequestJson(4, "123456789", 0, 2, WindowType::RemoteDesktop,
                                           QRectF(QPointF(-1280.5, 0), QPointF(0, 720)));
           })
        << R"({"window_id":4,"peer_id":"123456789","display":0,"display_count":2,"window_type":1,"screen_rect":{"l":-1280.5,"t":0.0,"r":0.0,"b":720.0}})";
  }
  // Compares the raw text. Comparing parsed JSON would miss a changed key order, and could also
  // take 0 and 0.0 for the same value.
  void writers() {
    QFETCH(Writer, write);
    QFETCH(QString, json);
    QCOMPARE(write(), json);
  }

  // The kind of window is handed to the reader by its caller and decides which keys count. The
  // same key can therefore be read for one kind and passed over for another, as the first rows
  // show for switch_uuid and connToken.
  void readers_data() {
    QTest::addColumn<WindowType>("kind");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("read"); // what was read, in a fixed form; "error" when refused
    // The text carries a connToken, yet the result shows token=-: a remote desktop window passes
    // over that key without refusing the launch. The missing login method reads as an empty text,
    // not as "-", because the field is a plain string and not an optional.
    QTest::newRow("remote desktop: written by newSession")
        << WindowType::RemoteDesktop
        << R"({"type":1,"id":"9","password":"pw","forceRelay":true,"switch_uuid":"u","isSharedPassword":false,"connToken":"tok"})"
        << "id=9 password=pw login= relay=1 shared=0 token=- switch=u";
    QTest::newRow("remote desktop: nulls read as absent")
        << WindowType::RemoteDesktop << R"({"type":1,"id":"9","password":null,"forceRelay":null})"
        << "id=9 password=- login= relay=- shared=- token=- switch=-";
    // The counterpart of the first row: here connToken is read and switch_uuid is passed over. A
    // key that does not apply to the kind of window is no error.
    QTest::newRow("camera reads the token and no switch uuid")
        << WindowType::ViewCamera << R"({"type":3,"id":"9","switch_uuid":"u","connToken":"tok","loginMethod":"m"})"
        << "id=9 password=- login=m relay=- shared=- token=tok switch=-";
    QTest::newRow("terminal") << WindowType::Terminal
                              << R"({"type":5,"id":"9","password":null,"forceRelay":null,"isSharedPassword":null,"connToken":null,"terminalId":3})"
                              << "id=9 password=- login= relay=- shared=- token=- switch=- terminal=3";
    // The core takes a terminal id as 32 bits, and 0 is what it reads an unreadable id as.
    const QString terminalWith = QStringLiteral(R"({"type":5,"id":"9","terminalId":%1})");
    // The highest id that is accepted. Together with the rows below it marks the limits:
    // 2147483647 is read, while 2147483648, 0 and -1 are refused.
    QTest::newRow("terminal 2^31-1") << WindowType::Terminal << terminalWith.arg(QStringLiteral("2147483647"))
                                     << "id=9 password=- login= relay=- shared=- token=- switch=- terminal=2147483647";
    QTest::newRow("terminal 0") << WindowType::Terminal << terminalWith.arg(0) << "error";
    QTest::newRow("terminal -1") << WindowType::Terminal << terminalWith.arg(-1) << "error";
    QTest::newRow("terminal 2^31") << WindowType::Terminal << terminalWith.arg(QStringLiteral("2147483648")) << "error";
    // Cut down to 32 bits this number is 1, a perfectly valid terminal id. The range check
    // therefore has to come before the value is narrowed to an int.
    QTest::newRow("terminal 2^32+1") << WindowType::Terminal << terminalWith.arg(QStringLiteral("4294967297")) << "error";
    // A JSON real is refused even when its value is whole, so the reader has to look at the type
    // of the JSON number and not just convert it.
    QTest::newRow("terminal 1.0") << WindowType::Terminal << terminalWith.arg(QStringLiteral("1.0")) << "error";
    QTest::newRow("terminal null: the next number") << WindowType::Terminal << terminalWith.arg(QStringLiteral("null"))
                                                    << "id=9 password=- login= relay=- shared=- token=- switch=-";
    // Integers past 32 bits are refused rather than wrapped (2^32 + 1 would read as display 1).
    const QString remoteWith = QStringLiteral(R"({"type":1,"id":"9",%1})");
    // The reading of a launch text with nothing but an id. Rows that are accepted append the one
    // field they add, so any other field that changed by accident would show up.
    const QString remoteRead = QStringLiteral("id=9 password=- login= relay=- shared=- token=- switch=-");
    // Unlike terminal ids, displays may be negative, since -1 already means all displays. The
    // reader checks just the 32-bit range, and this is its lowest value; one less is refused
    // further down.
    QTest::newRow("display -2^31") << WindowType::RemoteDesktop << remoteWith.arg(R"("display":-2147483648)")
                                   << remoteRead + " display=-2147483648";
    QTest::newRow("display 2^32+1") << WindowType::RemoteDesktop << remoteWith.arg(R"("display":4294967297)") << "error";
    QTest::newRow("display 2^31") << WindowType::RemoteDesktop << remoteWith.arg(R"("display":2147483648)") << "error";
    QTest::newRow("display -2^31-1") << WindowType::RemoteDesktop << remoteWith.arg(R"("display":-2147483649)") << "error";
    // This value fits just an unsigned 64-bit integer. Converted to a signed one first it would
    // become -1, pass the range check and open all displays, so unsigned numbers need a check
    // before that conversion.
    QTest::newRow("display 2^64-1") << WindowType::RemoteDesktop << remoteWith.arg(R"("display":18446744073709551615)")
                                    << "error";
    QTest::newRow("display 1.0") << WindowType::RemoteDesktop << remoteWith.arg(R"("display":1.0)") << "error";
    QTest::newRow("tab window 2^32+2") << WindowType::RemoteDesktop << remoteWith.arg(R"("tab_window_id":4294967298)")
                                       << "error";
    // One element out of range refuses the whole launch. Dropping the element or wrapping it to 1
    // would open displays that nobody asked for.
    QTest::newRow("displays [0, 2^32+1]") << WindowType::RemoteDesktop << remoteWith.arg(R"("displays":[0,4294967297])")
                                          << "error";
    QTest::newRow("displays [0, 2]") << WindowType::RemoteDesktop << remoteWith.arg(R"("displays":[0,2])")
                                     << remoteRead + " displays=0,2";
    QTest::newRow("port forward") << WindowType::PortForward << R"({"type":4,"id":"9","isRDP":true})"
                                  << "id=9 password=- login= relay=- shared=- token=- switch=- rdp=1";
    // Apart from the id, isRDP is the one key whose absence is refused in this table, and the rule
    // is shown for port forwarding. Other missing keys read as absent.
    QTest::newRow("port forward without isRDP") << WindowType::PortForward << R"({"type":4,"id":"9"})" << "error";
    QTest::newRow("no id") << WindowType::FileTransfer << R"({"type":2})" << "error";
    // A value of the wrong type is an error, while null counts as not given. The reader must not
    // turn the number 5 into the text "5".
    QTest::newRow("a password that is not a text") << WindowType::FileTransfer << R"({"type":2,"id":"9","password":5})"
                                                   << "error";
    // QUuid reports text it cannot parse by returning a null UUID instead of throwing, so the
    // reader has to check the result itself to refuse this launch.
    QTest::newRow("a session id that is no UUID") << WindowType::RemoteDesktop << R"({"type":1,"id":"9","session_id":"x"})"
                                                  << "error";
    // The JSON parser's own failure has to reach the caller as a LaunchArgumentsError. The test
    // catches no other type, so a parser exception that got through would not count as "error".
    QTest::newRow("not JSON") << WindowType::RemoteDesktop << "{" << "error";
  }
  // Flattens the launch into one line of text, so that a single comparison covers the fields and a
  // failure shows them side by side. The screen rectangle and the session id are not part of that
  // line; aDisplayLaunchReadsBackAsWritten checks them.
  void readers() {
    QFETCH(WindowType, kind);
    QFETCH(QString, json);
    QFETCH(QString, read);
    QString got;
    try {
      const SessionLaunch l = readSessionLaunch(json, kind);
      // The dash keeps an absent text apart from one that is present but empty.
      const auto text = [](const std::optional<QString>& t) { return t ? *t : QStringLiteral("-"); };
      const auto flag = [](std::optional<bool> b) { return b ? QString::number(int(*b)) : QStringLiteral("-"); };
      // This form of arg() takes the seven texts at once and replaces the markers in one pass, so
      // a value that happened to contain "%2" would not be expanded again.
      got = QStringLiteral("id=%1 password=%2 login=%3 relay=%4 shared=%5 token=%6 switch=%7")
                .arg(l.id, text(l.password), l.loginMethod, flag(l.forceRelay), flag(l.isSharedPassword), text(l.connToken),
                     text(l.switchUuid));
      // From here on a piece is added just when its field is set. Rows that expect no such field
      // need not mention it, and a field set by mistake still fails them through the extra text.
      if (l.terminalId) got += QStringLiteral(" terminal=%1").arg(*l.terminalId);
      if (l.isRDP) got += QStringLiteral(" rdp=%1").arg(int(*l.isRDP));
      if (l.display) got += QStringLiteral(" display=%1").arg(*l.display);
      if (l.tabWindowId) got += QStringLiteral(" tab=%1").arg(*l.tabWindowId);
      if (l.displays) {
        QStringList shown;
        for (int d : *l.displays) shown << QString::number(d);
        got += QStringLiteral(" displays=") + shown.join(QLatin1Char(','));
      }
    } catch (const LaunchArgumentsError&) {
      got = QStringLiteral("error");
    }
    QCOMPARE(got, read);
  }

  // Runs writer and reader back to back, which the tables above test apart. The display count is
  // not in the text itself: 2 displays with display -1 come back as the list 0, 1.
  void aDisplayLaunchReadsBackAsWritten() {
    const QRectF rect(QPointF(-1920, 0), QPointF(0, 1080));
    const SessionLaunch l =
        readSessionLaunch(openMonitorLaunchJson(WindowType::RemoteDesktop, "9", 2, -1, 2, rect), WindowType::RemoteDesktop);
    QCOMPARE(l.tabWindowId, std::optional<int>(2));
    QCOMPARE(l.display, std::optional<int>(-1));
    QCOMPARE(l.displays, std::optional<std::vector<int>>(std::vector<int>{0, 1}));
    QCOMPARE(l.screenRect, std::optional<QRectF>(rect));
    // A fresh random id is used in each run, so the check cannot pass on a fixed value. It also
    // shows that the reader accepts the form without braces that the writer uses.
    const QUuid session = QUuid::createUuid();
    QCOMPARE(readSessionLaunch(moveTabLaunchJson(WindowType::RemoteDesktop, "9", 1, session), WindowType::RemoteDesktop).sessionId,
             std::optional<QUuid>(session));
  }

  // The arguments of calls between windows can be texts, maps, lists or numbers, so the column
  // holds a uiengine::Value. The rows cover these shapes, alone and nested.
  void loggedArgumentsHideSecrets_data() {
    QTest::addColumn<uiengine::Value>("argument");
    QTest::addColumn<QString>("logged");
    using uiengine::makeMap;
    using uiengine::Value;
    // A text that parses as a JSON object is masked by key and written out again. The order of the
    // keys and the harmless values survive, so the log line stays useful.
    QTest::newRow("launch JSON text")
        << Value(R"({"type":2,"id":"9","password":"hunter2","forceRelay":false,"connToken":"tok-1"})")
        << R"({"type":2,"id":"9","password":"***","forceRelay":false,"connToken":"***"})";
    // A map is logged as JSON. The key isSharedPassword contains the word but is a flag, so it
    // stays readable: keys have to be compared whole, not searched for "password".
    QTest::newRow("connect map")
        << Value(makeMap({{"id", "9"}, {"password", "hunter2"}, {"isSharedPassword", true}, {"connToken", "tok-1"}, {"loginMethod", ""}}))
        << R"({"id":"9","password":"***","isSharedPassword":true,"connToken":"***","loginMethod":""})";
    // Null says that no password was given, which is no secret. Writing *** here would wrongly
    // suggest that there was one.
    QTest::newRow("null password stays null") << Value(makeMap({{"password", Value()}})) << R"({"password":null})";
    QTest::newRow("plain text") << Value("123") << "123";
    // "active_session" and the like take a bare peer id, which may carry its key.
    QTest::newRow("plain text with a key") << Value("123@srv?key=s3cret") << "123@srv?key=***";
    // The key runs to the end of the text, blanks included. Masking that stopped at the first
    // blank would leave the second s3cret in the log.
    QTest::newRow("plain text with a key of blanks") << Value("123?key=s3cret s3cret") << "123?key=***";
    QTest::newRow("texts in a list") << Value(uiengine::ValueList{Value("1?key=s3cret"), Value("tavrisol://1?password=s3cret")})
                                     << R"(["1?key=***","tavrisol://1?password=***"])";
    // The walk through parsed JSON has to go into arrays at any depth: one id sits in the outer
    // list and one in a list inside it. Values that are not texts, such as the 1 in n, pass
    // unchanged.
    QTest::newRow("a list in a JSON text") << Value(R"({"ids":["1?key=s3cret",["2?key=s3cret"]],"n":[1]})")
                                           << R"({"ids":["1?key=***",["2?key=***"]],"n":[1]})";
    QTest::newRow("a list in a map") << Value(makeMap({{"ids", uiengine::ValueList{Value("1?key=s3cret")}}}))
                                     << R"({"ids":["1?key=***"]})";
    QTest::newRow("integer") << Value(int32_t(4)) << "4";
  }
  // The exact comparison trusts the table. The three further checks look for the secrets
  // themselves, so a row whose expected text contained one by mistake would still fail.
  void loggedArgumentsHideSecrets() {
    QFETCH(uiengine::Value, argument);
    QFETCH(QString, logged);
    QCOMPARE(loggableCallArgument(argument), logged);
    QVERIFY(!loggableCallArgument(argument).contains("hunter2"));
    QVERIFY(!loggableCallArgument(argument).contains("tok-1"));
    QVERIFY(!loggableCallArgument(argument).contains("s3cret"));
  }

  void peerIdsAreLoggedWithoutTheirKey_data() {
    QTest::addColumn<QString>("peerId");
    QTest::addColumn<QString>("logged");
    QTest::newRow("a bare id") << "123456789" << "123456789";
    QTest::newRow("an id with its server") << "123/r@srv" << "123/r@srv";
    // Everything up to the question mark, server included, stays readable, so a log can still tell
    // which peer was meant.
    QTest::newRow("a key") << "123/r@srv?key=s3cret" << "123/r@srv?key=***";
    // An empty key is masked like a filled one, so the log does not give away that nothing was
    // there.
    QTest::newRow("an empty key") << "1?key=" << "1?key=***";
    QTest::newRow("a key of blanks and quotes") << R"(1?key=s3cret "s3cret" s3cret)" << "1?key=***";
    // When the part after the question mark does not start with key=, its meaning is unknown and
    // all of it is hidden. Masking just the key= value would leave the first s3cret readable.
    QTest::newRow("something else after the id") << "1?s3cret&key=s3cret" << "1?***";
    QTest::newRow("empty") << "" << "";
  }
  void peerIdsAreLoggedWithoutTheirKey() {
    QFETCH(QString, peerId);
    QFETCH(QString, logged);
    QCOMPARE(loggablePeerId(peerId), logged);
  }
};

BRISEN_TEST_GUILESS_MAIN(TestLaunchArguments)
#include "test_launch_arguments.moc"
