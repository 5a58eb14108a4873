// The small shell helpers: capitalisation, the supported locales, the settings size of
// incoming-only builds, the Windows target's text form, the periodic timer that also runs at once,
// and, in windows started against the stand-in core, the per-peer boolean option, resizability
// and the start-up software-update check.
#include "common/periodic_immediate.h"
#include "common/shell_utils.h"
#include "common/software_update.h"
#include "foundation/supported_locales.h"
#include "context/app_context.h"
#include "main/window_start.h"
#include "manual_clock.h"
#include "stand_in_core.h"
#include "window_host.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QPointer>
#include <QRegularExpression>
#include <QLocale>
#include <QTest>

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>

#include <chrono>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(WindowsTarget)

namespace {

// Holds periodic runs until it opens.
class Gate : public QObject {
  Q_OBJECT
signals:
  void opened();
};

// A window started against the stand-in core, its view in a host frame with the window manager.
// The software-update check's delay runs on `clock`.
struct UtilsWindow {
  explicit UtilsWindow(const std::function<void(AppContext&)>& beforeStart = {}) {
    new uiengine::EngineView(engine, &host);
    host.resize(400, 300);
    registerWindowManagerPlugin(engine);
    AppContext::Options options;
    options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
    options.updateCheckClock = clock;
    context = makeWindowContext(engine, {}, options).release(); // owned by the engine
    if (beforeStart) beforeStart(*context);
    WindowStart::of(*context).start();
    started = QTest::qWaitFor([&] { return AppContext::TestAccess::started(*context); }, 30000);
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  uiengine::Engine engine;
  HostWindow host{engine};
  AppContext* context = nullptr;
  bool started = false;
};

// Runs a task to its end; false when it failed or never ended.
bool settleTask(QCoro::Task<void> task) {
  auto state = std::make_shared<int>(0); // 1 done, 2 failed
  [](QCoro::Task<void> task, std::shared_ptr<int> state) -> QCoro::Task<void> {
    try {
      co_await std::move(task);
      *state = 1;
    } catch (...) {
      *state = 2;
    }
  }(std::move(task), state);
  return QTest::qWaitFor([&] { return *state != 0; }) && *state == 1;
}

// A stream item carrying one global event.
std::string globalEventItem(const nlohmann::json& event) { return nlohmann::json::array({0, event.dump()}).dump(); }

const QString kUpdateEvent = QStringLiteral("check_software_update_finish");

} // namespace

class TestShellUtils : public QObject {
  Q_OBJECT
  StandInCore core;

  // Waits until the window's start-up check has asked the core and the core's answer (the event
  // with an empty URL) has been handled: later events then meet no answer of the check itself.
  bool updateCheckSettled(UtilsWindow& w) {
    AppContext& window = *w.context;
    w.clock->advance(std::chrono::seconds(1));
    if (!QTest::qWaitFor([&] { return core.calls("main_get_software_update_url") == 1; }, 10000)) return false;
    core.waitIdle();
    return QTest::qWaitFor([&] { return window.stateGlobal().updateUrl().isEmpty(); });
  }

  // Posts the events to the window's global stream, then a marker, and waits for the marker: the
  // events before it have been handled by then.
  bool deliver(AppContext& window, const std::vector<nlohmann::json>& events) {
    bool marked = false;
    window.platformFFI().registerEventHandler("test_marker", "test", [&marked](const Json&) -> QCoro::Task<void> {
      marked = true;
      co_return;
    });
    const int64_t port = core.lastPort("start_global_event_stream");
    for (const auto& event : events)
      if (!core.post(port, globalEventItem(event))) return false;
    if (!core.post(port, globalEventItem({{"name", "test_marker"}}))) return false;
    const bool seen = QTest::qWaitFor([&] { return marked; });
    window.platformFFI().unregisterEventHandler("test_marker", "test");
    return seen;
  }

private slots:
  void init() { core.reset(); }

  void toCapitalizedUppersTheFirstCharacterOnly_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty stays empty") << "" << "";
    QTest::newRow("lower-case word") << "hello" << "Hello";
    QTest::newRow("one letter") << "a" << "A";
    QTest::newRow("rest unchanged") << "hELLO wORLD" << "HELLO wORLD";
    QTest::newRow("already capital") << "Hello" << "Hello";
    QTest::newRow("digit first") << "1st place" << "1st place";
    QTest::newRow("space first") << " lead" << " lead";
    QTest::newRow("accented") << QStringLiteral("\u00e9lan") << QStringLiteral("\u00c9lan");
    QTest::newRow("sharp s becomes SS") << QStringLiteral("\u00dfa") << QStringLiteral("SSa");
    // Deseret small long I (two UTF-16 units) to its capital.
    QTest::newRow("outside the BMP") << QStringLiteral("\U00010428x") << QStringLiteral("\U00010400x");
  }
  void toCapitalizedUppersTheFirstCharacterOnly() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(toCapitalized(text), expected);
  }

  void supportedLocalesAreTheFortyThreeInOrder() {
    QStringList names;
    for (const SupportedLocale& locale : supportedLocales) names << SupportedLocale::TestAccess::name(locale);
    const QStringList expected = QStringLiteral("en_US zh_CN zh_TW zh_SG fr de it ja cs pl ko hu pt ru sk id da eo tr kz "
                                                "es nl nb et eu bg be vn uk fa ca el sv sq sr th sl ro lt lv ar he hr")
                                     .split(QLatin1Char(' '));
    QCOMPARE(names, expected);
    QCOMPARE(supportedLocales[1].languageCode, "zh");
    QCOMPARE(supportedLocales[1].countryCode, "CN");
    QCOMPARE(supportedLocales[19].languageCode, "kz"); // as stored, not "kk"
    QVERIFY(supportedLocales[19].countryCode == nullptr);
  }

  // The platform's locale picks one of the supported ones, whose script sets the text direction.
  void platformLocaleResolvesToASupportedOne_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("resolved");
    QTest::addColumn<bool>("rightToLeft");
    QTest::newRow("language and country") << "zh_TW" << "zh_TW" << false;
    QTest::newRow("first of the language") << "zh_HK" << "zh_CN" << false;
    QTest::newRow("language alone") << "de_AT" << "de" << false;
    QTest::newRow("only the country known") << "ms_SG" << "zh_SG" << false;
    QTest::newRow("unsupported") << "sw_KE" << "en_US" << false;
    QTest::newRow("Arabic") << "ar_EG" << "ar" << true;
    QTest::newRow("Hebrew") << "he_IL" << "he" << true;
    QTest::newRow("Persian") << "fa_IR" << "fa" << true;
    QTest::newRow("Urdu: not supported") << "ur_PK" << "en_US" << false;
  }
  void platformLocaleResolvesToASupportedOne() {
    QFETCH(QString, platform);
    QFETCH(QString, resolved);
    QFETCH(bool, rightToLeft);
    const SupportedLocale& locale = resolveSupportedLocale(QLocale(platform));
    QCOMPARE(SupportedLocale::TestAccess::name(locale), resolved);
    QCOMPARE(isRightToLeft(locale), rightToLeft);
  }

  void incomingOnlySettingsSize() { QCOMPARE(getIncomingOnlySettingsSize(), QSize(768, 600)); }

  void windowsTargetTextForm_data() {
    QTest::addColumn<WindowsTarget>("target");
    QTest::addColumn<QString>("expected");
    QTest::newRow("xp") << WindowsTarget::xp << "WindowsTarget.xp";
    QTest::newRow("vista") << WindowsTarget::vista << "WindowsTarget.vista";
    QTest::newRow("w7") << WindowsTarget::w7 << "WindowsTarget.w7";
    QTest::newRow("w8") << WindowsTarget::w8 << "WindowsTarget.w8";
    QTest::newRow("w8_1") << WindowsTarget::w8_1 << "WindowsTarget.w8_1";
    QTest::newRow("w10") << WindowsTarget::w10 << "WindowsTarget.w10";
    QTest::newRow("w11") << WindowsTarget::w11 << "WindowsTarget.w11";
  }
  void windowsTargetTextForm() {
    QFETCH(WindowsTarget, target);
    QFETCH(QString, expected);
    QCOMPARE(toString(target), expected);
  }

  void periodicImmediateRunsAtOnceThenPerTick() {
    QObject owner;
    int runs = 0;
    QTimer* timer = periodic_immediate(1h, &owner, [&runs]() -> QCoro::Task<void> {
      ++runs;
      co_return;
    });
    QCOMPARE(runs, 0); // not inside the call: on the next turn of the event loop
    QCOMPARE(timer->parent(), &owner);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 3600 * 1000);
    QTRY_COMPARE(runs, 1); // long before the first tick
    timer->setInterval(20ms);
    QTRY_VERIFY(runs >= 4);
  }

  void periodicImmediateEndsWithItsOwner() {
    auto owner = std::make_unique<QObject>();
    int runs = 0;
    QPointer<QTimer> timer = periodic_immediate(15ms, owner.get(), [&runs]() -> QCoro::Task<void> {
      ++runs;
      co_return;
    });
    QTRY_VERIFY(runs >= 2);
    owner.reset();
    QVERIFY(timer.isNull());
    const int before = runs;
    // Ten periods: no run comes once the owner (and its timer) has gone.
    QTest::qWait(150);
    QCOMPARE(runs, before);
  }

  void periodicImmediateOwnerGoneBeforeTheFirstRun() {
    int runs = 0;
    {
      QObject owner;
      periodic_immediate(15ms, &owner, [&runs]() -> QCoro::Task<void> {
        ++runs;
        co_return;
      });
    }
    // The first run was queued on the timer: whatever was queued before this one has had its turn.
    bool queuedHadTheirTurn = false;
    QTimer::singleShot(0, [&queuedHadTheirTurn] { queuedHadTheirTurn = true; });
    QTRY_VERIFY(queuedHadTheirTurn);
    QCOMPARE(runs, 0);
  }

  void periodicImmediateStoppedTimerKeepsOnlyTheFirstRun() {
    QObject owner;
    int runs = 0;
    QTimer* timer = periodic_immediate(15ms, &owner, [&runs]() -> QCoro::Task<void> {
      ++runs;
      co_return;
    });
    timer->stop(); // the ticks end; the run already asked for still comes
    QTRY_COMPARE(runs, 1);
    // Several periods: no tick's run comes after the stop.
    QTest::qWait(100);
    QCOMPARE(runs, 1);
  }

  // A slow run does not hold back the next tick's run, and runs under way finish after the owner
  // has gone, with the callback (and what it holds) still alive.
  void periodicImmediateRunsOverlapAndOutliveTheTimer() {
    Gate gate;
    auto counts = std::make_shared<std::pair<int, int>>(0, 0); // started, finished
    auto owner = std::make_unique<QObject>();
    periodic_immediate(10ms, owner.get(), [counts, gate = &gate]() -> QCoro::Task<void> {
      ++counts->first;
      co_await qCoro(gate, &Gate::opened);
      ++counts->second; // the capture is read after the wait
    });
    QTRY_VERIFY(counts->first >= 3);
    QCOMPARE(counts->second, 0);
    owner.reset();
    const int started = counts->first;
    emit gate.opened();
    QTRY_COMPARE(counts->second, started);
    QCOMPARE(counts->first, started);
  }

  void periodicImmediateLogsAFailedRunAndGoesOn() {
    QObject owner;
    int runs = 0;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("a periodic run failed: boom"));
    periodic_immediate(20ms, &owner, [&runs]() -> QCoro::Task<void> {
      if (++runs == 1) throw std::runtime_error("boom");
      co_return;
    });
    QTRY_VERIFY(runs >= 3);
  }

  void peerBoolOptionIsOnOnlyWhenY_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("expected");
    QTest::newRow("Y") << "Y" << true;
    QTest::newRow("unset") << "" << false;
    QTest::newRow("N") << "N" << false;
    QTest::newRow("lower-case y") << "y" << false;
    QTest::newRow("true") << "true" << false;
  }
  void peerBoolOptionIsOnOnlyWhenY() {
    QFETCH(QString, stored);
    QFETCH(bool, expected);
    UtilsWindow w;
    QVERIFY(w.started);
    core.scriptSync("main_get_peer_option_sync", nlohmann::json::array({stored.toStdString(), true}).dump());
    QCOMPARE(mainGetPeerBoolOptionSync(*w.context, QStringLiteral("123456789"), QStringLiteral("allow-wayland-keyboard")),
             expected);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_get_peer_option_sync")),
             QStringLiteral(R"(["123456789","allow-wayland-keyboard"])"));
  }

  void setResizableFixesOrFreesTheWindowSize() {
    UtilsWindow w;
    QVERIFY(w.started);
    QVERIFY(w.host.minimumSize() != w.host.maximumSize());
    QVERIFY(settleTask(setResizable(*w.context, false)));
    QCOMPARE(w.host.minimumSize(), w.host.maximumSize());
    QVERIFY(settleTask(setResizable(*w.context, true)));
    QVERIFY(w.host.minimumSize() != w.host.maximumSize());
  }

  // The main window's start asks the core a second later; the core's answer comes as the event,
  // here with an empty URL, which replaces what was there.
  void checkUpdateAsksTheCoreASecondAfterStart() {
    UtilsWindow w([](AppContext& app) { app.stateGlobal().updateUrl.set(QStringLiteral("stale")); });
    QVERIFY(w.started);
    w.clock->advance(999ms);
    core.waitIdle();
    QCOMPARE(core.calls("main_get_software_update_url"), 0);
    w.clock->advance(1ms);
    QTRY_COMPARE_WITH_TIMEOUT(core.calls("main_get_software_update_url"), 1, 10000);
    QTRY_COMPARE(w.context->stateGlobal().updateUrl(), QString());
    QCOMPARE(w.clock->activeTimers(), 0);
    w.clock->advance(std::chrono::seconds(5));
    core.waitIdle();
    QCOMPARE(core.calls("main_get_software_update_url"), 1); // once
    // Listening under its own tag: the tag is taken.
    QVERIFY(!w.context->platformFFI().registerEventHandler(kUpdateEvent, kUpdateEvent,
                                                           [](const Json&) -> QCoro::Task<void> { co_return; }));
  }

  void checkUpdateStoresOnlyATextUrl_data() {
    QTest::addColumn<QString>("event"); // JSON
    QTest::addColumn<QString>("expected");
    QTest::newRow("text url") << R"({"name":"check_software_update_finish","url":"https://example.com/dl/2.0"})"
                              << "https://example.com/dl/2.0";
    QTest::newRow("empty text") << R"({"name":"check_software_update_finish","url":""})" << "";
    QTest::newRow("number") << R"({"name":"check_software_update_finish","url":5})" << "before";
    QTest::newRow("null") << R"({"name":"check_software_update_finish","url":null})" << "before";
    QTest::newRow("list") << R"({"name":"check_software_update_finish","url":["https://a"]})" << "before";
    QTest::newRow("no url") << R"({"name":"check_software_update_finish"})" << "before";
  }
  void checkUpdateStoresOnlyATextUrl() {
    QFETCH(QString, event);
    QFETCH(QString, expected);
    UtilsWindow w([](AppContext& app) { app.stateGlobal().updateUrl.set(QStringLiteral("stale")); });
    QVERIFY(w.started);
    QVERIFY(updateCheckSettled(w));
    w.context->stateGlobal().updateUrl.set(QStringLiteral("before"));
    QVERIFY(deliver(*w.context, {nlohmann::json::parse(event.toStdString())}));
    QCOMPARE(w.context->stateGlobal().updateUrl(), expected);
  }

  void checkUpdateDoesNothingInACustomClient() {
    core.scriptSync("is_custom_client", "[true, true]");
    UtilsWindow w([](AppContext& app) { app.stateGlobal().updateUrl.set(QStringLiteral("before")); });
    QVERIFY(w.started);
    QVERIFY(deliver(*w.context, {{{"name", "check_software_update_finish"}, {"url", "https://example.com"}}}));
    QCOMPARE(w.context->stateGlobal().updateUrl(), QStringLiteral("before"));
    QCOMPARE(w.clock->activeTimers(), 0); // no check waiting
    w.clock->advance(1500ms); // past the check's delay
    core.waitIdle();
    QCOMPARE(core.calls("main_get_software_update_url"), 0);
    QCOMPARE(core.calls("is_custom_client"), 1);
    QVERIFY(w.context->platformFFI().registerEventHandler(kUpdateEvent, kUpdateEvent,
                                                          [](const Json&) -> QCoro::Task<void> { co_return; }));
  }

  // The check's delay ends with its window: no call after the window has gone.
  void checkUpdateEndsWithItsWindow() {
    std::shared_ptr<ManualClock> clock;
    {
      UtilsWindow w;
      QVERIFY(w.started);
      clock = w.clock;
      QCOMPARE(clock->activeTimers(), 1); // the check is waiting
    }
    QCOMPARE(clock->activeTimers(), 0);
    clock->advance(1500ms);
    core.waitIdle();
    QCOMPARE(core.calls("main_get_software_update_url"), 0);
  }
};

BRISEN_TEST_MAIN(TestShellUtils)
#include "test_shell_utils.moc"
