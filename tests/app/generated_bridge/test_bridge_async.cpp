// Async calls through the stand-in core: every reply shape, the decoders, arguments as the core
// receives them, missing symbols and allocators, and calls that are never answered.

#include "bridge_fixture.h"
#include "leak_check.h"
#include "test_main.h"

#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>


using Call = std::function<QCoro::Task<>(TavrisolImpl&)>;
// Lets a QVariant hold the callable, which is how a Qt Test data column hands it to QFETCH.
Q_DECLARE_METATYPE(Call)

namespace {

// Drops the text result so that a call returning one fits the Call signature. The coroutine takes
// the task by value and so owns it while suspended; an exception from the call still passes
// through the co_await.
QCoro::Task<> voidTask(QCoro::Task<QString> task) { co_await task; }

// Wraps a synchronous call so that it can sit in the same table as the async ones. A QCoro task
// starts at once, so the call has run by the time this returns, and an exception it throws is kept
// in the task.
QCoro::Task<> syncTask(std::function<void()> call) {
  call();
  co_return;
}

// The call's task awaited through `depth` more coroutines.
QCoro::Task<QString> through(int depth, QCoro::Task<QString> task) {
  // The recursion ends at 0, where the call itself is awaited. A depth of 2 therefore makes three
  // nested frames (2, 1, 0), and a failure of the call has to unwind each of them.
  if (depth == 0) co_return co_await task;
  co_return co_await through(depth - 1, std::move(task));
}

// Awaits the call; if the window ended first, calls the same operation again, as a careless error
// handler might, and records what that did.
QCoro::Task<> callAgainWhenTheWindowEnds(TavrisolImpl& b, std::shared_ptr<QString> again) {
  // A normal answer returns early and leaves the text empty, so a filled text shows that the
  // window ended during the wait. The second call is made while the ended window is still resuming
  // this coroutine, and the text records what the method itself threw, not a failure stored in a
  // task.
  try {
    co_await b.mainGetOption(QStringLiteral("k"));
    co_return;
  } catch (const WindowEndedSignal&) {
  }
  *again = thrownBy([&] { auto task = b.mainGetOption(QStringLiteral("k")); });
}

} // namespace

class TestBridgeAsync : public QObject {
  Q_OBJECT

  StandInCore core;

  // Calls one operation of the table below and names its result.
  static QCoro::Task<QString> callDescribed(TavrisolImpl& b, QString op) {
    // The name is taken by value because the coroutine may suspend while its caller moves on. A
    // void call has no value to describe, so an empty variant alternative stands in and reads as
    // "void". Errors from the call or its decoder leave through the co_await and end up in the
    // task. An unknown name throws, so a misspelt row cannot pass as a result.
    if (op == "cm_init") {
      co_await b.cmInit();
      co_return describe(std::monostate{});
    }
    if (op == "main_get_option") co_return describe(co_await b.mainGetOption(QStringLiteral("key")));
    if (op == "cm_check_clients_length") co_return describe(co_await b.cmCheckClientsLength(2));
    if (op == "session_get_remember") co_return describe(co_await b.sessionGetRemember(kSessionId));
    if (op == "session_get_edge_scroll_edge_thickness")
      co_return describe(co_await b.sessionGetEdgeScrollEdgeThickness(kSessionId));
    if (op == "cm_get_click_time") co_return describe(co_await b.cmGetClickTime());
    if (op == "cm_get_clients_length") co_return describe(co_await b.cmGetClientsLength());
    if (op == "main_get_fav") co_return describe(co_await b.mainGetFav());
    if (op == "session_get_custom_image_quality") co_return describe(co_await b.sessionGetCustomImageQuality(kSessionId));
    if (op == "session_get_cursor_shape")
      co_return describe(co_await b.sessionGetCursorShape(kSessionId, QStringLiteral("c1")));
    throw std::logic_error("the test table names an unknown operation");
  }

  // Condenses a call into one text for the table: "pending" if it never settles in the waiting
  // time, the bare error text if it failed, or the value after "= ". The prefix keeps values and
  // errors apart, as a returned text cannot be mistaken for an error of the same wording. The
  // posts are scripted before the call so that they are in place when the core receives it.
  QString replyOutcome(const char* op, const std::string& messages) {
    BridgeWindow window(core);
    core.scriptPosts(op, messages);
    auto settled = settle(callDescribed(window.bridge(), QString::fromLatin1(op)));
    if (!waitUntil([&] { return settled->done; })) return QStringLiteral("pending");
    return settled->error ? errorText(settled->error) : QStringLiteral("= ") + *settled->value;
  }

  // Argument records allocated by the bridge were all freed by the core.
  void verifyRecordsFreed() {
    // The core may still be working when the reply has arrived, so the counts are compared only
    // once it is idle. A failed QCOMPARE leaves just this helper, though the test is still marked
    // as failed; callers therefore use it as their last step.
    core.waitIdle();
    QCOMPARE(core.counter("freed_uint_8_list"), core.counter("new_uint_8_list_0"));
    QCOMPARE(core.counter("freed_StringList"), core.counter("new_StringList_0"));
    QCOMPARE(core.counter("freed_int_32_list"), core.counter("new_int_32_list_0"));
  }

private slots:
  // Qt Test runs this before each test function and each data row, so the exact counter values
  // that the tests expect start from a fresh core.
  void init() { core.reset(); }

  void replies_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("messages");
    QTest::addColumn<QString>("expected");

    // A script is a list of posts, and a post is a list led by its action: 0 carries a value, 1
    // carries code, message and details, 2 closes. So [[0, 'a'], [0, 'b']] is two successful
    // replies to one call.
    const auto row = [](const char* name, const char* op, const std::string& messages, const char* expected) {
      QTest::newRow(name) << QString::fromLatin1(op) << QString::fromStdString(messages) << QString::fromUtf8(expected);
    };
    // The reply rule
    row("void ignores the value", "cm_init", js("[[0, {'u8': [1]}]]"), "= void");
    row("void with null", "cm_init", js("[[0, null]]"), "= void");
    row("error reply without details", "main_get_option", js("[[1, 'E_KEY', 'no such key', null]]"),
        "CoreCallError(E_KEY, no such key, null)");
    row("error reply with details", "cm_init", js("[[1, 'E', 'm', [1, 'x']]]"), "CoreCallError(E, m, [1, x])");
    row("unsupported action", "main_get_option", js("[[7]]"), "Unsupported message, action=7 raw=[7]");
    row("unsupported action keeps the raw message", "cm_init", js("[[-1, 'x', 2.5]]"),
        "Unsupported message, action=-1 raw=[-1, x, 2.5]");
    row("close on an async call", "main_get_option", js("[[2]]"), "closed");
    // The details slot has to be there even when it is null: three elements are too few, while the
    // same reply with a null at the end is a proper error. The next two rows have all four
    // elements, so there it is the type of the code or message that fails.
    row("error reply too short", "main_get_option", js("[[1, 'E', 'm']]"), "RangeError");
    row("error code not a text", "main_get_option", js("[[1, 5, 'm', null]]"), "TypeError");
    row("error message not a text", "main_get_option", js("[[1, 'E', false, null]]"), "TypeError");
    row("message not a list", "main_get_option", js("['oops']"), "TypeError");
    row("empty message", "main_get_option", js("[[]]"), "RangeError");
    // Success needs its value slot too. [0] is refused, whereas [0, null] is a valid answer for a
    // void or nullable result.
    row("success without a value", "main_get_option", js("[[0]]"), "RangeError");
    row("action not an integer", "main_get_option", js("[['0', 'x']]"), "TypeError");
    row("a second reply is ignored", "main_get_option", js("[[0, 'first'], [0, 'second']]"), "= \"first\"");
    // Decoders
    row("String", "main_get_option", js("[[0, 'héllo ☃']]"), "= \"héllo ☃\"");
    row("String refuses a number", "main_get_option", js("[[0, 5]]"), "TypeError");
    row("String refuses null", "main_get_option", js("[[0, null]]"), "TypeError");
    // None and the empty text stay distinct: null gives none, '' gives a text of length zero.
    row("String? none", "cm_check_clients_length", js("[[0, null]]"), "= none");
    row("String? empty text", "cm_check_clients_length", js("[[0, '']]"), "= \"\"");
    row("bool? none", "session_get_remember", js("[[0, null]]"), "= none");
    row("bool? true", "session_get_remember", js("[[0, true]]"), "= true");
    row("bool? refuses a text", "session_get_remember", js("[[0, 'true']]"), "TypeError");
    row("i32? none", "session_get_edge_scroll_edge_thickness", js("[[0, null]]"), "= none");
    // The integer may arrive in either width. {'int32': -3} is posted as a 32-bit number and the
    // plain 100 of the next row as a 64-bit one, and both decode.
    row("i32? 32-bit", "session_get_edge_scroll_edge_thickness", js("[[0, {'int32': -3}]]"), "= -3");
    row("i32? 64-bit", "session_get_edge_scroll_edge_thickness", js("[[0, 100]]"), "= 100");
    // Numbers are not converted between kinds: a double result needs 5.0 and refuses the integer
    // 5, just as the usize rows take 3 and refuse 3.0.
    row("f64 accepts 5.0", "cm_get_click_time", js("[[0, 5.0]]"), "= 5.0");
    row("f64 refuses 5", "cm_get_click_time", js("[[0, 5]]"), "TypeError");
    row("usize", "cm_get_clients_length", js("[[0, 3]]"), "= 3");
    row("usize refuses a double", "cm_get_clients_length", js("[[0, 3.0]]"), "TypeError");
    row("String list", "main_get_fav", js("[[0, ['a', 'b']]]"), "= [\"a\", \"b\"]");
    row("String list empty", "main_get_fav", js("[[0, []]]"), "= []");
    row("String list refuses null", "main_get_fav", js("[[0, null]]"), "TypeError");
    // This list must come as a typed 32-bit array. The plain list [50] two rows down holds a
    // fitting number and is still a TypeError.
    row("i32 list? typed", "session_get_custom_image_quality", js("[[0, {'i32': [50, -1]}]]"), "= [50, -1]");
    row("i32 list? none", "session_get_custom_image_quality", js("[[0, null]]"), "= none");
    row("i32 list? refuses a plain list", "session_get_custom_image_quality", js("[[0, [50]]]"), "TypeError");
    // A shape has five fields in a fixed order: the two hot spot coordinates, width, height and
    // the color bytes. One pixel by one pixel goes with four bytes here.
    row("CursorShape", "session_get_cursor_shape", js("[[0, [1, 2, {'int32': 1}, 1, {'u8': [255, 0, 0, 255]}]]]"),
        "= CursorShape(hotx: 1, hoty: 2, width: 1, height: 1, colors: [255, 0, 0, 255])");
    row("CursorShape none", "session_get_cursor_shape", js("[[0, null]]"), "= none");
    // The length decides before the fields do: four integers report the count rather than a
    // missing color list, and in the next row the first five fields are valid, so the sixth alone
    // causes the refusal.
    row("CursorShape of four", "session_get_cursor_shape", js("[[0, [1, 2, 3, 4]]]"),
        "unexpected arr length: expect 5 but see 4");
    row("CursorShape of six", "session_get_cursor_shape", js("[[0, [1, 2, 1, 1, {'u8': [1, 2, 3, 4]}, 0]]]"),
        "unexpected arr length: expect 5 but see 6");
    row("CursorShape refuses plain colors", "session_get_cursor_shape", js("[[0, [1, 2, 1, 1, [1, 2, 3, 4]]]]"),
        "TypeError");
    row("CursorShape refuses a text size", "session_get_cursor_shape", js("[[0, [1, 2, '1', 1, {'u8': []}]]]"),
        "TypeError");
  }

  void replies() {
    QFETCH(QString, op);
    QFETCH(QString, messages);
    QFETCH(QString, expected);
    QCOMPARE(replyOutcome(op.toLatin1().constData(), messages.toStdString()), expected);
  }

  // An async call's port takes a single message. The first reply settles the call, the second is
  // counted as a failed post, and a third sent by hand is refused as well. Waiting for the idle
  // core and then processing the queue gives the second reply its chance to arrive before the
  // outcome is checked.
  void secondReplyIsRefusedByThePort() {
    BridgeWindow window(core);
    core.scriptPosts("main_get_option", js("[[0, 'first'], [0, 'second']]"));
    auto settled = settle(window.bridge().mainGetOption(QStringLiteral("k")));
    QVERIFY(waitUntil([&] { return settled->done; }));
    core.waitIdle();
    window.engine.processQueuedMessages();
    QCOMPARE(outcome(*settled), QStringLiteral("= \"first\""));
    QCOMPARE(core.counter("post_failed"), 1);
    QVERIFY(!core.post(core.lastPort("main_get_option"), js("[0, 'third']")));
  }

  void unansweredCallStaysPendingUntilTheReplyComes() {
    BridgeWindow window(core);
    // An empty list of posts means that the core takes the call and sends nothing back, which
    // differs from a default answer.
    core.scriptPosts("main_get_option", "[]");
    auto settled = settle(window.bridge().mainGetOption(QStringLiteral("k")));
    core.waitIdle();
    core.drain(); // every answer the core owes has come: without a reply the call does not end
    QVERIFY(!settled->done);
    // However late, the reply completes the call.
    QVERIFY(core.post(core.lastPort("main_get_option"), js("[0, 'late']")));
    QVERIFY(waitUntil([&] { return settled->done; }));
    QCOMPARE(outcome(*settled), QStringLiteral("= \"late\""));
  }

  // The reply is checked in two stages. On arrival it only has to be a list; the type of an
  // element is checked when that element is read. With ['a', 5, 'c'], indexes 0 and 2 work and
  // index 1 throws, as does converting the whole list, which has to read the 5. Index 3 is past
  // the size and gives a RangeError instead.
  void stringListElementsAreCheckedWhenRead() {
    BridgeWindow window(core);
    core.scriptPosts("main_get_fav", js("[[0, ['a', 5, 'c']]]"));
    auto settled = settle(window.bridge().mainGetFav());
    QVERIFY(waitUntil([&] { return settled->done; }));
    QVERIFY(!settled->error); // accepted on arrival
    const CoreStringList& list = *settled->value;
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0), QStringLiteral("a"));
    QCOMPARE(thrownBy([&] { list.at(1); }), QStringLiteral("TypeError"));
    QCOMPARE(list.at(2), QStringLiteral("c"));
    QCOMPARE(thrownBy([&] { list.toStringList(); }), QStringLiteral("TypeError"));
    QCOMPARE(thrownBy([&] { list.at(3); }), QStringLiteral("RangeError"));
  }

  // One row for each result type: nullable types default to none, the others to an empty text,
  // zero or an empty list. The f64 row expects 0.0 and not 0, because its decoder refuses
  // integers.
  void defaultAnswers_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("expected");
    QTest::newRow("void") << "cm_init" << "= void";
    QTest::newRow("String") << "main_get_option" << "= \"\"";
    QTest::newRow("String?") << "cm_check_clients_length" << "= none";
    QTest::newRow("bool?") << "session_get_remember" << "= none";
    QTest::newRow("i32?") << "session_get_edge_scroll_edge_thickness" << "= none";
    QTest::newRow("f64") << "cm_get_click_time" << "= 0.0";
    QTest::newRow("usize") << "cm_get_clients_length" << "= 0";
    QTest::newRow("String list") << "main_get_fav" << "= []";
    QTest::newRow("i32 list?") << "session_get_custom_image_quality" << "= none";
    QTest::newRow("CursorShape?") << "session_get_cursor_shape" << "= none";
  }

  // An operation the stand-in was not taught answers the empty value of its result type.
  void defaultAnswers() {
    QFETCH(QString, op);
    QFETCH(QString, expected);
    BridgeWindow window(core);
    core.scriptDefault(op.toLatin1().constData());
    auto settled = settle(callDescribed(window.bridge(), op));
    QVERIFY(waitUntil([&] { return settled->done; }));
    QVERIFY(!settled->error);
    QCOMPARE(QStringLiteral("= ") + *settled->value, expected);
  }

  // Expected arguments are JSON in the order in which the core receives them. The rows named
  // "fixed" cover values that the bridge adds by itself and the caller never passes:
  // sessionSwitchDisplay takes two arguments, yet the core sees three, led by true.
  void argumentsReachTheCore_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("expectedArgs");

    const std::string sid = sessionIdJson();
    const auto row = [](const char* name, const char* op, Call call, const std::string& args) {
      QTest::newRow(name) << QString::fromLatin1(op) << call << QString::fromStdString(args);
    };
    row("texts in order", "main_set_option",
        [](TavrisolImpl& b) { return b.mainSetOption(QStringLiteral("key"), QStringLiteral("värde ☃")); },
        js("['key','värde ☃']"));
    row("String? none is the null pointer", "main_http_request",
        [](TavrisolImpl& b) {
          return b.mainHttpRequest(QStringLiteral("http://x"), QStringLiteral("GET"), std::nullopt, QStringLiteral("{}"));
        },
        js("['http://x','GET',null,'{}']"));
    // A default QString inside the optional still counts as a text and arrives as ''. Only
    // nullopt, as in the row above, becomes null.
    row("String? empty text is an empty list", "main_http_request",
        [](TavrisolImpl& b) { return b.mainHttpRequest(QStringLiteral("u"), QStringLiteral("POST"), QString(), QString()); },
        js("['u','POST','','']"));
    row("String list", "query_onlines",
        [](TavrisolImpl& b) { return b.queryOnlines({QStringLiteral("123"), QStringLiteral(""), QStringLiteral("ü")}); },
        js("[['123','','ü']]"));
    row("String list without elements", "query_onlines", [](TavrisolImpl& b) { return b.queryOnlines({}); },
        js("[[]]"));
    row("fixed bool, uuid and i32 list", "session_switch_display",
        [](TavrisolImpl& b) { return b.sessionSwitchDisplay(kSessionId, {0, -2, 7}); },
        "[true," + sid + js(",{'i32':[0,-2,7]}]"));
    row("i32 and bool", "cm_login_res", [](TavrisolImpl& b) { return b.cmLoginRes(-5, false); }, "[-5,false]");
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so passing it through a signed
    // type would show up as -294967296.
    row("u32", "session_open_terminal",
        [](TavrisolImpl& b) { return b.sessionOpenTerminal(kSessionId, 2, 4000000000u, 80); },
        "[" + sid + ",2,4000000000,80]");
    row("u64", "main_test_wallpaper", [](TavrisolImpl& b) { return b.mainTestWallpaper(5); }, "[5]");
    row("usize", "session_set_size", [](TavrisolImpl& b) { return b.sessionSetSize(kSessionId, 1, 1920, 1080); },
        "[" + sid + ",1,1920,1080]");
    row("fixed text", "cm_get_config", [](TavrisolImpl& b) { return voidTask(b.cmGetConfig()); }, js("['hide_cm']"));
    row("fixed empty text", "main_set_home_dir", [](TavrisolImpl& b) { return b.mainSetHomeDir(); }, js("['']"));
    // The caller gives seven arguments and the core sees eight: the 0 after '/b' comes from the
    // bridge.
    row("fixed integer in the middle", "session_send_files",
        [](TavrisolImpl& b) {
          return b.sessionSendFiles(kSessionId, 9, QStringLiteral("/a"), QStringLiteral("/b"), true, false, true);
        },
        "[" + sid + js(",9,'/a','/b',0,true,false,true]"));
    row("fixed bool at the end", "session_read_dir_to_remove_recursive",
        [](TavrisolImpl& b) { return b.sessionReadDirToRemoveRecursive(kSessionId, 3, QStringLiteral("/d"), false); },
        "[" + sid + js(",3,'/d',false,true]"));
    row("fixed texts of a sync call", "main_set_env", [](TavrisolImpl& b) { return syncTask([&] { b.mainSetEnv(); }); },
        js("['IS_TERMINAL_ADMIN','Y']"));
    row("fixed text of a sync call", "main_get_env",
        [](TavrisolImpl& b) { return syncTask([&] { b.mainGetEnv(); }); },
        js("['DISABLE_TAVRISOL_RESTORE_WINDOW_POSITION']"));
  }

  void argumentsReachTheCore() {
    QFETCH(QString, op);
    QFETCH(Call, call);
    QFETCH(QString, expectedArgs);
    BridgeWindow window(core);
    const std::string name = op.toStdString();
    // The position of the name is also the index into the table of call kinds, so an unknown name
    // has to stop the test before that table is read.
    const auto at = std::find(bridge::kOpNames.begin(), bridge::kOpNames.end(), name);
    QVERIFY(at != bridge::kOpNames.end());
    if (bridge::kOpKinds[size_t(at - bridge::kOpNames.begin())] == bridge::CallKind::sync) {
      core.scriptSync(name.c_str(), js("['', true]"));
    } else {
      // One reply suits each async row: void calls ignore the value, and the call that returns a
      // text gets an empty one, where null would be a TypeError.
      core.scriptPosts(name.c_str(), js("[[0, '']]"));
    }
    auto settled = settle(call(window.bridge()));
    QVERIFY(waitUntil([&] { return settled->done; }));
    QCOMPARE(outcome(*settled), QStringLiteral("= void"));
    // Exactly one call has to arrive; a repeated one could otherwise hide behind the last
    // arguments.
    QCOMPARE(core.calls(op.toLatin1().constData()), 1);
    QCOMPARE(QString::fromStdString(core.lastArgs(op.toLatin1().constData())), expectedArgs);
    verifyRecordsFreed();
  }

  // Counts allocations to show that a none text is passed without a record. The first call has
  // four text parameters but allocates three. The second adds one list record and two element
  // texts, and since the counters run on, the text count goes from 3 to 5.
  void noneTextAllocatesNothing() {
    BridgeWindow window(core);
    core.scriptPosts("main_http_request", js("[[0, null]]"));
    core.scriptPosts("query_onlines", js("[[0, null]]"));
    auto request = settle(
        window.bridge().mainHttpRequest(QStringLiteral("u"), QStringLiteral("GET"), std::nullopt, QStringLiteral("h")));
    QVERIFY(waitUntil([&] { return request->done; }));
    QCOMPARE(core.counter("new_uint_8_list_0"), 3);
    auto query = settle(window.bridge().queryOnlines({QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(waitUntil([&] { return query->done; }));
    QCOMPARE(core.counter("new_StringList_0"), 1);
    QCOMPARE(core.counter("new_uint_8_list_0"), 5);
    verifyRecordsFreed();
  }

  void missingSymbolFailsOnlyItsOwnOperation() {
    // The second argument names symbols that this window's library lacks. The core itself is
    // unchanged, which is why another window on the same core can still make the call further
    // down.
    BridgeWindow window(core, {"wire_main_get_option"});
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Raised by the typed method itself: no task exists.
      QCOMPARE(thrownBy([&] { auto task = window.bridge().mainGetOption(QStringLiteral("k")); }),
               QStringLiteral("lookup wire_main_get_option"));
    }
    QCOMPARE(window.asked["wire_main_get_option"], 2); // asked again each time
    QCOMPARE(core.calls("main_get_option"), 0);
    QCOMPARE(core.counter("new_uint_8_list_0"), 0); // nothing was left for the core to free

    core.scriptPosts("main_set_option", js("[[0, null]]"));
    auto other = settle(window.bridge().mainSetOption(QStringLiteral("k"), QStringLiteral("v")));
    QVERIFY(waitUntil([&] { return other->done; }));
    QCOMPARE(outcome(*other), QStringLiteral("= void"));

    // Another window whose library has the symbol calls the same operation.
    BridgeWindow full(core);
    core.scriptPosts("main_get_option", js("[[0, 'v']]"));
    auto settled = settle(full.bridge().mainGetOption(QStringLiteral("k")));
    QVERIFY(waitUntil([&] { return settled->done; }));
    QCOMPARE(outcome(*settled), QStringLiteral("= \"v\""));
  }

  // The rows cover each kind of argument that needs a record, a uuid sharing the byte list
  // allocator with texts, and then the sync and stream kinds of call. The lambdas are wrapped
  // explicitly because the column and QFETCH need exactly the same type.
  void missingAllocatorFailsBeforeTheCall_data() {
    QTest::addColumn<QString>("allocator");
    QTest::addColumn<QString>("op");
    QTest::addColumn<std::function<void(TavrisolImpl&)>>("call");
    QTest::newRow("text") << "new_uint_8_list_0" << "main_get_option"
                          << std::function<void(TavrisolImpl&)>(
                                 [](TavrisolImpl& b) { auto t = b.mainGetOption(QStringLiteral("k")); });
    QTest::newRow("uuid") << "new_uint_8_list_0" << "session_get_remember"
                          << std::function<void(TavrisolImpl&)>(
                                 [](TavrisolImpl& b) { auto t = b.sessionGetRemember(kSessionId); });
    QTest::newRow("text list") << "new_StringList_0" << "query_onlines"
                               << std::function<void(TavrisolImpl&)>(
                                      [](TavrisolImpl& b) { auto t = b.queryOnlines({QStringLiteral("1")}); });
    QTest::newRow("i32 list") << "new_int_32_list_0" << "session_switch_display"
                              << std::function<void(TavrisolImpl&)>(
                                     [](TavrisolImpl& b) { auto t = b.sessionSwitchDisplay(kSessionId, {1}); });
    QTest::newRow("sync text") << "new_uint_8_list_0" << "main_get_option_sync"
                               << std::function<void(TavrisolImpl&)>(
                                      [](TavrisolImpl& b) { b.mainGetOptionSync(QStringLiteral("k")); });
    QTest::newRow("stream text") << "new_uint_8_list_0" << "start_global_event_stream"
                                 << std::function<void(TavrisolImpl&)>(
                                        [](TavrisolImpl& b) { b.startGlobalEventStream(QStringLiteral("main")); });
  }

  // The lookup error itself, from the typed method, whatever the call kind; nothing is allocated.
  void missingAllocatorFailsBeforeTheCall() {
    QFETCH(QString, allocator);
    QFETCH(QString, op);
    QFETCH(std::function<void(TavrisolImpl&)>, call);
    BridgeWindow window(core, {allocator.toStdString()});
    QCOMPARE(thrownBy([&] { call(window.bridge()); }), QStringLiteral("lookup ") + allocator);
    core.waitIdle();
    QCOMPARE(core.calls(op.toLatin1().constData()), 0);
    // The counts cannot be negative, so a sum of zero means that none of the three allocators was
    // used.
    QCOMPARE(core.counter("new_uint_8_list_0") + core.counter("new_StringList_0") +
                 core.counter("new_int_32_list_0"),
             0);
  }

  void missingTextAllocatorSparesCallsWithoutTexts() {
    BridgeWindow window(core, {"new_uint_8_list_0"});
    core.scriptPosts("cm_init", js("[[0, null]]"));
    core.scriptPosts("cm_check_clients_length", js("[[0, null]]"));
    core.scriptPosts("query_onlines", js("[[0, null]]"));
    auto init = settle(window.bridge().cmInit());
    auto count = settle(window.bridge().cmCheckClientsLength(4));
    // A list without elements needs the list allocator but not the text one, so this call succeeds
    // although it takes texts.
    auto empty = settle(window.bridge().queryOnlines({}));
    QVERIFY(waitUntil([&] { return init->done && count->done && empty->done; }));
    QCOMPARE(outcome(*init), QStringLiteral("= void"));
    QCOMPARE(outcome(*count), QStringLiteral("= none"));
    QCOMPARE(outcome(*empty), QStringLiteral("= void"));
    QCOMPARE(QString::fromStdString(core.lastArgs("cm_check_clients_length")), QStringLiteral("[4]"));
    // A none text needs no allocator, but the other texts of the same call do.
    QCOMPARE(thrownBy([&] {
               auto t = window.bridge().mainHttpRequest(QString(), QString(), std::nullopt, QString());
             }),
             QStringLiteral("lookup new_uint_8_list_0"));
  }

  // The window counts how often each symbol is looked up. Creating it asks for one symbol only,
  // and three calls of the same operation add a single lookup each for the wire function and the
  // text allocator. The size is compared first because indexing the map with a new name would
  // insert it.
  void symbolsAreBoundOnFirstUseOnly() {
    BridgeWindow window(core);
    QCOMPARE(window.asked.size(), size_t(1));
    QCOMPARE(window.asked["store_post_cobject"], 1);
    for (int i = 0; i < 3; ++i) {
      core.scriptPosts("main_get_option", js("[[0, '']]"));
      auto settled = settle(window.bridge().mainGetOption(QStringLiteral("k")));
      QVERIFY(waitUntil([&] { return settled->done; }));
    }
    QCOMPARE(window.asked["wire_main_get_option"], 1);
    QCOMPARE(window.asked["new_uint_8_list_0"], 1);
    // Uses count rather than indexing, which would add the name being tested for.
    QCOMPARE(window.asked.count("wire_main_set_option"), size_t(0));
  }

  void repliesReachTheWindowThatCalled() {
    BridgeWindow first(core);
    BridgeWindow second(core);
    // Scripts of the same operation are used in the order given: the first call gets 'one' and the
    // second 'two'. Each call has its own port, so the answers cannot cross between the windows
    // even though both share the core.
    core.scriptPosts("main_get_option", js("[[0, 'one']]"));
    core.scriptPosts("main_get_option", js("[[0, 'two']]"));
    auto a = settle(first.bridge().mainGetOption(QStringLiteral("k")));
    auto b = settle(second.bridge().mainGetOption(QStringLiteral("k")));
    QVERIFY(waitUntil([&] { return a->done && b->done; }));
    QCOMPARE(outcome(*a), QStringLiteral("= \"one\""));
    QCOMPARE(outcome(*b), QStringLiteral("= \"two\""));
  }

  void abandonedTaskEndsWithItsLateReply() {
    BridgeWindow window(core);
    core.scriptPosts("main_get_option", "[]");
    {
      // Letting go of a QCoro task does not cancel it. The suspended coroutine keeps its frame
      // until it finishes, so the late reply below is what allows the frame to be freed.
      auto task = window.bridge().mainGetOption(QStringLiteral("k"));
    } // the caller lets go of the task
    core.waitIdle();
    QVERIFY(core.post(core.lastPort("main_get_option"), js("[0, 'late']")));
    window.engine.processQueuedMessages(); // the reply ends the call, whose frame then goes
    QVERIFY(!leaksFound());
  }

  void windowEndFailsTheCallItsDetachedCallerAwaits_data() {
    QTest::addColumn<int>("depth");
    QTest::newRow("awaited directly") << 0;
    QTest::newRow("awaited two coroutines up") << 2;
  }

  // The core never answers and the window ends: every coroutine waiting on the call unwinds with
  // WindowEndedSignal and is freed, none is left suspended; a late answer finds the port closed.
  void windowEndFailsTheCallItsDetachedCallerAwaits() {
    QFETCH(int, depth);
    core.scriptPosts("main_get_option", "[]");
    // Held by pointer so that the test chooses the moment at which the window ends, while the
    // settled state lives on and can be examined afterwards.
    auto window = std::make_unique<BridgeWindow>(core);
    auto settled = settle(through(depth, window->bridge().mainGetOption(QStringLiteral("k"))));
    core.waitIdle();
    // Delivers whatever is queued first, so the call is known to be truly waiting and not merely
    // undelivered when the window goes.
    window->engine.processQueuedMessages();
    QVERIFY(!settled->done);
    window.reset();
    QVERIFY(settled->done); // at the window's end, not later
    QCOMPARE(outcome(*settled), QStringLiteral("window ended"));
    QVERIFY(!core.post(core.lastPort("main_get_option"), js("[0, 'too late']")));
    QVERIFY(!leaksFound());
  }

  // Here the caller keeps the task itself, in an optional declared outside the block, so that it
  // outlives the window. The window's end makes the task ready with an error stored inside, and
  // awaiting it afterwards throws that error.
  void windowEndFailsATaskItsCallerHolds() {
    core.scriptPosts("main_get_option", "[]");
    std::optional<QCoro::Task<QString>> pending;
    {
      BridgeWindow shortLived(core);
      pending.emplace(shortLived.bridge().mainGetOption(QStringLiteral("k")));
      QVERIFY(!pending->isReady());
    }
    QVERIFY(pending->isReady());
    QVERIFY(!core.post(core.lastPort("main_get_option"), js("[0, 'too late']")));
    QCOMPARE(thrownBy([&] { await(std::move(*pending)); }), QStringLiteral("window ended"));
    // The frame belongs to the held task, so the optional is emptied before leaks are counted.
    pending.reset();
    QVERIFY(!leaksFound());
  }

  // Whatever a waiting coroutine does as the window ends, a new call is refused at once and never
  // reaches the core.
  void callsWhileTheWindowEndsAreRefused() {
    core.scriptPosts("main_get_option", "[]");
    auto window = std::make_unique<BridgeWindow>(core);
    auto again = std::make_shared<QString>();
    // The returned task is dropped and the coroutine runs on detached. Its frame shares ownership
    // of the text, so it can write there while the window is being destroyed and the test can read
    // it afterwards.
    callAgainWhenTheWindowEnds(window->bridge(), again);
    core.waitIdle();
    window.reset();
    QCOMPARE(*again, QStringLiteral("window ended"));
    // The one call counted is the first; the repeated one was refused before it got to the core.
    QCOMPARE(core.calls("main_get_option"), 1);
    QVERIFY(!leaksFound());
  }
};

BRISEN_TEST_MAIN(TestBridgeAsync)
#include "test_bridge_async.moc"
