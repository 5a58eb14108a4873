// Sync calls through the stand-in core: the result record's shapes, the two error codes, the
// release of every record exactly once, and missing symbols.

#include "bridge_fixture.h"
#include "test_main.h"

#include <QTest>

class TestBridgeSync : public QObject {
  Q_OBJECT

  StandInCore core;

  // The arguments are fixed because the scripted record, not the input, decides the answer. A void
  // operation is described through std::monostate so that it fits the same tables as those
  // returning a value.
  static QString callDescribed(TavrisolImpl& b, const QString& op) {
    if (op == "main_get_option_sync") return describe(b.mainGetOptionSync(QStringLiteral("k")));
    if (op == "is_custom_client") return describe(b.isCustomClient());
    if (op == "version_to_number") return describe(b.versionToNumber(QStringLiteral("1.2.3")));
    if (op == "peer_get_sessions_count") return describe(b.peerGetSessionsCount(QStringLiteral("123"), 0));
    if (op == "get_double_click_time") return describe(b.getDoubleClickTime());
    if (op == "session_get_conn_token") return describe(b.sessionGetConnToken(kSessionId));
    if (op == "main_set_env") {
      b.mainSetEnv();
      return describe(std::monostate{});
    }
    throw std::logic_error("the test table names an unknown operation");
  }

  // The "= " prefix keeps a returned text apart from an error's text, so a call that returned an
  // error-like string could not pass for a failure.
  QString syncOutcome(TavrisolImpl& b, const QString& op) {
    try {
      return QStringLiteral("= ") + callDescribed(b, op);
    } catch (...) {
      return errorText(std::current_exception());
    }
  }

  // Returns a copy of the error so that the caller can inspect it after the handler ends. An
  // exception of another type passes through, and a call that throws nothing becomes a
  // logic_error, so neither can be mistaken for the expected failure.
  static CoreCallError coreCallError(const std::function<void()>& f) {
    try {
      f();
    } catch (const CoreCallError& e) {
      return e;
    }
    throw std::logic_error("no CoreCallError");
  }

private slots:
  // Also runs before each data row, so the release counters below start afresh and can be compared
  // with exact numbers.
  void init() { core.reset(); }

  // A record is a list of payload and success flag. With true the payload is the result; with
  // false it is the message of an EXECUTE_SYNC error.
  void results_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char* name, const char* op, const std::string& record, const char* expected) {
      QTest::newRow(name) << QString::fromLatin1(op) << QString::fromStdString(record) << QString::fromUtf8(expected);
    };
    row("String", "main_get_option_sync", js("['value ☃', true]"), "= \"value ☃\"");
    row("elements after the flag are ignored", "main_get_option_sync", js("['v', true, 'more']"), "= \"v\"");
    row("flag false", "main_get_option_sync", js("['no such key', false]"),
        "CoreCallError(EXECUTE_SYNC, no such key, null)");
    row("flag false on a void operation", "main_set_env", js("['refused', false]"),
        "CoreCallError(EXECUTE_SYNC, refused, null)");
    row("bool", "is_custom_client", js("[true, true]"), "= true");
    row("i64 32-bit", "version_to_number", js("[{'int32': 1002003}, true]"), "= 1002003");
    // This is 2 to the power of 32, one past the unsigned 32-bit range; cut down to 32 bits it
    // would come back as 0.
    row("i64 64-bit", "version_to_number", js("[4294967296, true]"), "= 4294967296");
    row("usize", "peer_get_sessions_count", js("[2, true]"), "= 2");
    row("i32", "get_double_click_time", js("[{'int32': 500}, true]"), "= 500");
    // A list would suit no return type in this table, yet a void call succeeds because only the
    // flag matters to it.
    row("void ignores the payload", "main_set_env", js("[[1, 2], true]"), "= void");
    row("String? none", "session_get_conn_token", js("[null, true]"), "= none");
    row("String? text", "session_get_conn_token", js("['t0k', true]"), "= \"t0k\"");
  }

  void results() {
    QFETCH(QString, op);
    QFETCH(QString, record);
    QFETCH(QString, expected);
    BridgeWindow window(core);
    core.scriptSync(op.toLatin1().constData(), record.toStdString());
    QCOMPARE(syncOutcome(window.bridge(), op), expected);
    // Holds for the rows with a false flag too: the record is released once before the error
    // reaches the caller.
    QCOMPARE(core.counter("free_WireSyncReturn"), 1);
    QCOMPARE(core.counter("sync_records_outstanding"), 0);
  }

  void aborts_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("messagePart");

    const auto row = [](const char* name, const char* op, const std::string& record, const char* part) {
      QTest::newRow(name) << QString::fromLatin1(op) << QString::fromStdString(record) << QString::fromUtf8(part);
    };
    row("bool received as a text", "is_custom_client", js("['true', true]"), "'String' is not a subtype of type 'bool'");
    row("String refuses a number", "main_get_option_sync", js("[5, true]"), "'int64' is not a subtype of type 'String'");
    // A false flag needs a text payload for its message. With 5 there is none, so the failure is
    // reported as an abort and not as EXECUTE_SYNC.
    row("flag false with a non-text payload", "main_get_option_sync", js("[5, false]"), "String");
    row("flag not a boolean", "main_get_option_sync", js("['v', 1]"), "bool");
    row("not a list", "main_get_option_sync", js("'v'"), "List");
    // The payload is fine but the flag at index 1 is missing, so a short record fails even when
    // its value could be read.
    row("one element", "main_get_option_sync", js("['v']"), "RangeError");
    row("empty list", "main_get_option_sync", js("[]"), "RangeError");
    row("unknown object kind", "main_get_option_sync", js("[{'kind': 99}, true]"), "unknown native object kind 99");
    row("unknown kind in the flag", "is_custom_client", js("[true, {'kind': 42}]"), "unknown native object kind 42");
    row("usize refuses a double", "peer_get_sessions_count", js("[2.0, true]"), "double");
  }

  // Everything but a reported failure is EXECUTE_SYNC_ABORT with the failure's text and a stack
  // trace, and the record is still released exactly once.
  void aborts() {
    QFETCH(QString, op);
    QFETCH(QString, record);
    QFETCH(QString, messagePart);
    BridgeWindow window(core);
    core.scriptSync(op.toLatin1().constData(), record.toStdString());
    const CoreCallError error = coreCallError([&] { callDescribed(window.bridge(), op); });
    QCOMPARE(error.code(), QStringLiteral("EXECUTE_SYNC_ABORT"));
    // Only a part is compared, since several rows name just the type or error that must appear in
    // the message.
    QVERIFY2(error.message().contains(messagePart), qPrintable(error.message()));
    // For an abort the details hold the stack trace as text; its content varies, so it only has to
    // be present.
    QVERIFY(CoreCallError::TestAccess::details(error).isString() && !CoreCallError::TestAccess::details(error).asString().isEmpty());
    QCOMPARE(core.counter("free_WireSyncReturn"), 1);
    QCOMPARE(core.counter("sync_records_outstanding"), 0);
  }

  void flagFalseCarriesNoDetails() {
    BridgeWindow window(core);
    core.scriptSync("main_get_option_sync", js("['bad', false]"));
    const CoreCallError error = coreCallError([&] { window.bridge().mainGetOptionSync(QStringLiteral("k")); });
    QCOMPARE(error.code(), QStringLiteral("EXECUTE_SYNC"));
    QCOMPARE(error.message(), QStringLiteral("bad"));
    QVERIFY(CoreCallError::TestAccess::details(error).isNull());
  }

  void externalDataIsReleasedOnce() {
    BridgeWindow window(core);
    core.scriptSync("main_get_option_sync", js("[{'ext_u8': [1, 2, 3]}, false]"));
    const CoreCallError error = coreCallError([&] { window.bridge().mainGetOptionSync(QStringLiteral("k")); });
    QCOMPARE(error.code(), QStringLiteral("EXECUTE_SYNC_ABORT")); // a byte list is no message text
    // The external bytes have a release of their own, counted apart from that of the record, and
    // it must happen once although decoding ended in an error.
    QCOMPARE(core.counter("external_released"), 1);
    QCOMPARE(core.counter("free_WireSyncReturn"), 1);
  }

  void defaultAnswers() {
    BridgeWindow window(core);
    for (const char* op : {"main_get_option_sync", "is_custom_client", "version_to_number", "session_get_conn_token"}) {
      core.scriptDefault(op);
    }
    // QString() compares equal to any empty string, so this does not tell a null string from an
    // empty one.
    QCOMPARE(window.bridge().mainGetOptionSync(QStringLiteral("k")), QString());
    QCOMPARE(window.bridge().isCustomClient(), false);
    QCOMPARE(window.bridge().versionToNumber(QStringLiteral("1.0")), 0);
    QCOMPARE(window.bridge().sessionGetConnToken(kSessionId), std::optional<QString>());
    // Four calls were made, hence four records released.
    QCOMPARE(core.counter("free_WireSyncReturn"), 4);
    QCOMPARE(core.counter("freed_uint_8_list"), core.counter("new_uint_8_list_0"));
  }

  void missingSymbolAbortsEveryCallAndReleasesNothing() {
    BridgeWindow window(core, {"wire_main_get_option_sync"});
    // The second attempt shows that a failed lookup is not remembered: the symbol is asked for
    // again, giving two lookups in all.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const CoreCallError error = coreCallError([&] { window.bridge().mainGetOptionSync(QStringLiteral("k")); });
      QCOMPARE(error.code(), QStringLiteral("EXECUTE_SYNC_ABORT"));
      QVERIFY2(error.message().contains(QStringLiteral("wire_main_get_option_sync")), qPrintable(error.message()));
      QVERIFY(!CoreCallError::TestAccess::details(error).isNull());
    }
    QCOMPARE(window.asked["wire_main_get_option_sync"], 2);
    QCOMPARE(core.calls("main_get_option_sync"), 0);
    QCOMPARE(core.counter("free_WireSyncReturn"), 0);
    // The lookup fails before the key is encoded, so there is no argument to free and no record to
    // release.
    QCOMPARE(core.counter("new_uint_8_list_0"), 0);

    // The missing symbol affects its own operation only; another one in the same window still
    // answers and releases its record.
    core.scriptSync("is_custom_client", "[true, true]");
    QCOMPARE(window.bridge().isCustomClient(), true);
    QCOMPARE(core.counter("free_WireSyncReturn"), 1);
  }

  // The release function is needed after success and failure alike, so its failed lookup is what
  // the caller sees in place of the value 'fine' or the error 'bad'. It arrives as the plain
  // lookup error, not wrapped as an abort.
  void missingReleaseFunctionReplacesTheOutcome() {
    BridgeWindow window(core, {"free_WireSyncReturn"});
    core.scriptSync("main_get_option_sync", js("['fine', true]"));
    QCOMPARE(thrownBy([&] { window.bridge().mainGetOptionSync(QStringLiteral("k")); }),
             QStringLiteral("lookup free_WireSyncReturn"));
    core.scriptSync("main_get_option_sync", js("['bad', false]"));
    QCOMPARE(thrownBy([&] { window.bridge().mainGetOptionSync(QStringLiteral("k")); }),
             QStringLiteral("lookup free_WireSyncReturn"));
    // Neither of the two records could be released.
    QCOMPARE(core.counter("sync_records_outstanding"), 2);
    core.reset(); // frees what the window could not release
  }
};

// The moc output is included after this line because the Q_OBJECT class is defined in a .cpp file
// rather than a header.
BRISEN_TEST_MAIN(TestBridgeSync)
#include "test_bridge_sync.moc"
