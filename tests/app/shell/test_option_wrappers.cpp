// The boolean option wrappers and feature predicates of a started window, through its bridge to the
// stand-in core: what each stores, what it reads back, and which keys it asks about.
#include "common/options.h"
#include "context/app_context.h"
#include "main/window_start.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <uiengine/engine.h>

#include <QSignalSpy>
#include <QTest>

namespace {

// The core keeps options in two places with separate getters and setters; the helpers below pick
// the pair by this value.
enum class Store { main, local };

// Whether the window's build is a custom client is asked of the core once, on first use.
std::unique_ptr<AppContext> startWindow(uiengine::Engine& engine, StandInCore& core, bool customClient) {
  AppContext::Options options;
  // BRISEN_BIN_DIR must name the build's output folder, since the core library is loaded from
  // there.
  options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
  options.documentsDir = QStringLiteral("/home/u/Documents");
  options.deviceName = QStringLiteral("deskhost");
  auto window = makeWindowContext(engine, QStringList{}, options);
  window->setParent(nullptr); // the test owns it
  // The main window's start-up update check is the first use.
  core.scriptSync("is_custom_client", customClient ? "[true, true]" : "[false, true]");
  // The build answer has to be scripted before this call. Start-up asks for it and the window
  // keeps what it hears, so a later script would not change the build.
  WindowStart::of(*window).start();
  // Waiting runs the event loop, which start-up needs to make progress. After 30 s without success
  // the caller gets null, so callers check the pointer before using it.
  if (!QTest::qWaitFor([&] { return AppContext::TestAccess::started(*window); }, 30000)) return nullptr;
  return window;
}

// Reads the raw text over the bridge instead of through the boolean wrappers, so a test sees what
// was really written and not how it is interpreted.
QString stored(AppContext& app, Store store, const QString& key) {
  auto& bind = app.platformFFI().ffiBind();
  return store == Store::main ? bind.mainGetOptionSync(key) : bind.mainGetLocalOption(key);
}

// Waits until the write is answered, so a following read sees the value. A write to the main store
// also counts as a main_set_option call, which tests that count calls must allow for.
void storeRaw(AppContext& app, Store store, const QString& key, const QString& value) {
  auto& bind = app.platformFFI().ffiBind();
  if (store == Store::main) QCoro::waitFor(bind.mainSetOption(key, value));
  else QCoro::waitFor(bind.mainSetLocalOption(key, value));
}

} // namespace

// Lets Store be a test data column. It stands outside the unnamed namespace because the macro
// specializes a global template.
Q_DECLARE_METATYPE(Store)

class TestOptionWrappers : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  // Runs before every test row, not just once per test. The exact call counts below depend on
  // starting from a fresh core.
  void init() { core.reset(); }

  // Each case carries the expected text for both builds, and the loops below pick the one that
  // fits.
  void writeStoresTheRuleFormAndReadsBack_data() {
    QTest::addColumn<Store>("store");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("expected");
    const struct {
      const char* key;
      bool on;
      const char* ordinary;
      const char* custom;
    } cases[] = {
        {"enable-trusted-devices", true, "", "Y"}, // the unset state already means on
        {"enable-trusted-devices", false, "N", "N"},
        {"enable-udp-punch", true, "Y", "Y"}, // always explicit
        {"allow-auto-disconnect", false, "", "N"}, // the unset state already means off
        {"allow-auto-disconnect", true, "Y", "Y"},
        {"stop-service", true, "Y", "Y"},
        {"access-mode", false, "N", "N"},
    };
    // Two stores, two builds and seven cases give 28 rows. The names are built to be unique, for
    // example "main custom stop-service=1".
    for (Store store : {Store::main, Store::local})
      for (bool custom : {false, true})
        for (const auto& c : cases)
          QTest::addRow("%s %s %s=%d", store == Store::main ? "main" : "local", custom ? "custom" : "ordinary", c.key,
                        c.on)
              << store << custom << QString::fromLatin1(c.key) << c.on
              << QString::fromLatin1(custom ? c.custom : c.ordinary);
  }
  // Seeds a stale value, writes through the wrapper, then checks twice: the raw text against the
  // rule, and the wrapper's reading against the value that was meant.
  void writeStoresTheRuleFormAndReadsBack() {
    QFETCH(Store, store);
    QFETCH(bool, custom);
    QFETCH(QString, key);
    QFETCH(bool, on);
    QFETCH(QString, expected);
    uiengine::Engine engine;
    auto window = startWindow(engine, core, custom);
    QVERIFY(window);
    storeRaw(*window, store, key, QStringLiteral("stale")); // the write must replace it, even by ""

    if (store == Store::main) QCoro::waitFor(mainSetBoolOption(*window, key, on));
    else QCoro::waitFor(mainSetLocalBoolOption(*window, key, on));

    QCOMPARE(stored(*window, store, key), expected);
    // The main store is read both directly and through a task; the local store has just the direct
    // read here.
    if (store == Store::main) {
      QCOMPARE(mainGetBoolOptionSync(*window, key), on);
      QCOMPARE(QCoro::waitFor(mainGetBoolOption(*window, key)), on);
    } else {
      QCOMPARE(mainGetLocalBoolOptionSync(*window, key), on);
    }
    QCOMPARE(core.calls("is_custom_client"), 1); // asked once, then kept
  }

  // The stored flag is the opposite of the argument: starting writes stop-service as off, which is
  // "" in an ordinary build and N in a custom one, and stopping writes Y.
  void startServiceStoresTheStopFlagWithoutWaiting_data() {
    QTest::addColumn<bool>("custom");
    QTest::addColumn<bool>("start");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ordinary start") << false << true << QString();
    QTest::newRow("custom start") << true << true << QStringLiteral("N");
    QTest::newRow("stop") << false << false << QStringLiteral("Y");
  }
  void startServiceStoresTheStopFlagWithoutWaiting() {
    QFETCH(bool, custom);
    QFETCH(bool, start);
    QFETCH(QString, expected);
    uiengine::Engine engine;
    auto window = startWindow(engine, core, custom);
    QVERIFY(window);
    storeRaw(*window, Store::main, QStringLiteral("stop-service"), QStringLiteral("stale"));
    core.scriptPosts("main_set_option", "[]"); // the core holds the write: the call must return anyway
    auto write = start_service(*window, start);
    // The first call is the stale write from storeRaw, the second comes from start_service.
    QTRY_COMPARE(core.calls("main_set_option"), 2);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_set_option")),
             QStringLiteral("[\"stop-service\",\"%1\"]").arg(expected));
    // The task must still be pending while the core holds its answer; otherwise a caller could
    // take an unanswered write for a finished one.
    QVERIFY(!write.isReady());
    // The answer goes to the port that came with the held call. A leading 0 means success; the
    // refusal in the next test leads with 1.
    QVERIFY(core.post(core.lastPort("main_set_option"), "[0, null]")); // let the write finish
    QTRY_VERIFY(write.isReady());
  }

  // The link that starts the service says a refusal, so the write's answer reaches its caller.
  void startServiceHandsOnARefusedWrite() {
    uiengine::Engine engine;
    auto window = startWindow(engine, core, false);
    QVERIFY(window);
    core.scriptPosts("main_set_option", R"([[1, "E_DENIED", "store is read-only", null]])");
    QString refusal;
    bool settled = false;
    // The lambda captures nothing and takes pointers as parameters, because parameters are copied
    // into the coroutine's frame while captures stay in the lambda object.
    auto stop = [](AppContext* app, QString* refusal, bool* settled) -> QCoro::Task<void> {
      try {
        co_await start_service(*app, false);
      } catch (const CoreCallError& e) {
        *refusal = e.code();
      }
      *settled = true;
    };
    // The returned task is dropped, so `settled` is the sign that the coroutine ended. It is set
    // with or without an exception; an accepted write would leave `refusal` empty and fail the
    // comparison.
    stop(window.get(), &refusal, &settled);
    QTRY_VERIFY(settled);
    QCOMPARE(refusal, QStringLiteral("E_DENIED"));
  }

  // Three predicates share one core call and differ just in the key, so checking the key is what
  // catches a mix-up between them.
  void predicatesAskTheCoreForTheirKey_data() {
    QTest::addColumn<QString>("predicate");
    QTest::addColumn<QByteArray>("op");
    QTest::addColumn<QString>("key");
    QTest::newRow("unlock pin") << "isUnlockPinDisabled" << QByteArray("main_get_buildin_option")
                                << "disable-unlock-pin";
    QTest::newRow("change id") << "isChangeIdDisabled" << QByteArray("main_get_buildin_option")
                               << "disable-change-id";
    QTest::newRow("permanent password") << "isChangePermanentPasswordDisabled"
                                        << QByteArray("main_get_buildin_option")
                                        << "disable-change-permanent-password";
    QTest::newRow("fixed") << "isOptionFixed" << QByteArray("main_is_option_fixed") << "custom-rendezvous-server";
  }
  void predicatesAskTheCoreForTheirKey() {
    QFETCH(QString, predicate);
    QFETCH(QByteArray, op);
    QFETCH(QString, key);
    uiengine::Engine engine;
    auto window = startWindow(engine, core, false);
    QVERIFY(window);
    // Maps the row's name to the function. The fallthrough is isOptionFixed, the one predicate
    // here that is given its key by the caller.
    const auto ask = [&]() -> bool {
      if (predicate == "isUnlockPinDisabled") return isUnlockPinDisabled(*window);
      if (predicate == "isChangeIdDisabled") return isChangeIdDisabled(*window);
      if (predicate == "isChangePermanentPasswordDisabled") return isChangePermanentPasswordDisabled(*window);
      return isOptionFixed(*window, key);
    };
    const bool isBuiltIn = op == "main_get_buildin_option";
    // Built-in options count as set for an exact capital Y, so "y" and "" must give false.
    // isOptionFixed gets a boolean from the core, so there the last three rounds all repeat the
    // false answer.
    for (const auto& [answer, expected] : {std::pair{"Y", true}, {"N", false}, {"y", false}, {"", false}}) {
      if (isBuiltIn) core.scriptSync(op.constData(), QStringLiteral("[\"%1\", true]").arg(answer).toStdString());
      else core.scriptSync(op.constData(), expected ? "[true, true]" : "[false, true]");
      QCOMPARE(ask(), expected);
      QCOMPARE(QString::fromStdString(core.lastArgs(op.constData())), QStringLiteral("[\"%1\"]").arg(key));
    }
  }

  // The value is compared as a whole and not split into entries: "," is empty, but ",," already
  // counts as holding something.
  void whitelistsHoldSomethingUnlessEmptyOrComma_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("notEmpty");
    QTest::newRow("unset") << QString() << false;
    QTest::newRow("comma") << QStringLiteral(",") << false;
    QTest::newRow("one address") << QStringLiteral("10.0.0.1") << true;
    QTest::newRow("two commas") << QStringLiteral(",,") << true;
  }
  void whitelistsHoldSomethingUnlessEmptyOrComma() {
    QFETCH(QString, value);
    QFETCH(bool, notEmpty);
    uiengine::Engine engine;
    auto window = startWindow(engine, core, false);
    QVERIFY(window);
    storeRaw(*window, Store::main, QStringLiteral("whitelist"), value);
    storeRaw(*window, Store::main, QStringLiteral("id-whitelist"), value.isEmpty() ? QStringLiteral("123") : QString());
    QCOMPARE(whitelistNotEmpty(*window), notEmpty);
    QCOMPARE(idWhitelistNotEmpty(*window), value.isEmpty()); // read from its own key
  }

  // The parts compare as numbers: 1.2.9 is older than 1.2.10, although as text "9" sorts after
  // "1".
  void versionsCompareByTheCoresNumbers_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("older") << "1.2.9" << "1.2.10" << -1;
    QTest::newRow("equal") << "1.3.0" << "1.3.0" << 0;
    QTest::newRow("newer") << "2.0.0" << "1.99.99" << 1;
  }
  void versionsCompareByTheCoresNumbers() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    uiengine::Engine engine;
    auto window = startWindow(engine, core, false);
    QVERIFY(window);
    const int64_t difference = versionCmp(*window, a, b);
    // Reduces the difference to -1, 0 or 1, because its sign matters here and its size does not.
    QCOMPARE((difference > 0) - (difference < 0), sign);
  }

  // A failure text needs one lookup more than it has separators; a text without the failure prefix
  // is looked up whole.
  void failedTextsAreTranslatedPieceByPiece_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lookups");
    QTest::newRow("one separator") << QStringLiteral("Failed to connect: Timeout") << 2;
    QTest::newRow("two separators") << QStringLiteral("Failed to connect: Timeout: Retry") << 3;
    QTest::newRow("no separator") << QStringLiteral("Failed to connect") << 1;
    QTest::newRow("not a failure") << QStringLiteral("Timeout: Retry") << 1;
  }
  void failedTextsAreTranslatedPieceByPiece() {
    QFETCH(QString, text);
    QFETCH(int, lookups);
    uiengine::Engine engine;
    auto window = startWindow(engine, core, false);
    QVERIFY(window);
    // Start-up may already have translated texts, so the lookups are counted from here.
    const int64_t before = core.calls("translate");
    // Each lookup is answered in brackets, so the pieces show in the result.
    for (int i = 0; i < lookups; ++i) core.scriptSync("translate", QStringLiteral("[\"<%1>\", true]").arg(i).toStdString());
    // The scripted answers are used up in order, so "Failed to connect: Timeout" must come back as
    // "<0>: <1>".
    const QString result = translate(*window, text);
    QCOMPARE(core.calls("translate") - before, lookups);
    QStringList expected;
    for (int i = 0; i < lookups; ++i) expected << QStringLiteral("<%1>").arg(i);
    QCOMPARE(result, expected.join(QStringLiteral(": ")));
    // The locale is the last argument. Taking what follows the last comma leaves the closing
    // bracket on it, hence the bracket in the expected text.
    QCOMPARE(QString::fromStdString(core.lastArgs("translate")).section(',', -1),
             QStringLiteral("\"%1\"]").arg(localeName()));
  }

  // A failed read must throw to the caller instead of passing for an unset option, which for
  // enable-audio would read as on.
  void aFailedReadSurfacesToTheCaller() {
    uiengine::Engine engine;
    auto window = startWindow(engine, core, false);
    QVERIFY(window);
    core.scriptPosts("main_get_option", R"([[1, "E_STORE", "store unreadable", null]])");
    // Not QCoro::waitFor: it never returns when the task throws.
    QString failure;
    // Set on both paths, so a read that wrongly succeeds ends the wait as well and then fails on
    // the empty message.
    bool settled = false;
    auto read = [](AppContext* app, QString* failure, bool* settled) -> QCoro::Task<void> {
      try {
        co_await mainGetBoolOption(*app, QStringLiteral("enable-audio"));
      } catch (const CoreCallError& e) {
        *failure = QString::fromUtf8(e.what());
      }
      *settled = true;
    };
    read(window.get(), &failure, &settled);
    QTRY_VERIFY(settled);
    QVERIFY2(failure.contains(QStringLiteral("store unreadable")), qPrintable(failure));
  }
};

BRISEN_TEST_MAIN(TestOptionWrappers)
#include "test_option_wrappers.moc"
