// The wake lock kept while pages of a window ask for it: which calls reach the platform as pages
// enable and disable it, the "keep-awake-during-outgoing-sessions" option, one manager per window,
// and the native plugin counting the windows that hold it.
#include "common/wakelock_manager.h"
#include "context/app_context.h"
#include "main/window_start.h"
#include "native/wakelock.h"
#include "plugins/wakelock/wakelock_plugin.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/registrar.h>

#include <QTest>

#include <memory>

namespace {

const QString kOption = QStringLiteral("keep-awake-during-outgoing-sessions");

QStringList g_log;
void collect(QtMsgType, const QMessageLogContext&, const QString& message) { g_log << message; }

// A window started against the stand-in core; its platform side of "wakelock" is either the
// native plugin or a recorder of the calls.
struct WakelockWindow {
  enum Platform { Recorder, NativePlugin };
  explicit WakelockWindow(Platform platform = Recorder) {
    if (platform == NativePlugin) {
      WakelockPluginRegisterWithRegistrar(engine.registrarForPlugin(kWakelockRegistrarName));
    } else {
      channel = std::make_unique<uiengine::MethodChannel>(engine.platformMessenger(), QStringLiteral("wakelock"));
      channel->setMethodCallHandler([this](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
        const uiengine::Value* enable = call.arguments.find(QStringLiteral("enable"));
        calls << call.method + (enable ? QStringLiteral(" ") + enable->toString() : QString());
        result->success();
      });
    }
    AppContext::Options options;
    options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
    context = makeWindowContext(engine, {}, options).release(); // owned by the engine
    WindowStart::of(*context).start();
    started = QTest::qWaitFor([&] { return AppContext::TestAccess::started(*context); }, 30000);
  }
  ~WakelockWindow() {
    if (channel) channel->setMethodCallHandler({});
  }

  void setOption(const QString& value) {
    QCoro::waitFor(context->platformFFI().ffiBind().mainSetLocalOption(kOption, value));
  }
  WakelockManager& manager() { return wakelockManager(*context); }
  // Lets calls on their way reach the platform side.
  void settle() {
    for (int i = 0; i < 5; ++i) {
      engine.processQueuedMessages();
      QCoreApplication::processEvents();
    }
  }

  uiengine::Engine engine;
  std::unique_ptr<uiengine::MethodChannel> channel;
  QStringList calls;
  AppContext* context = nullptr;
  bool started = false;
};

} // namespace

class TestWakelockManager : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() {
    core.reset();
    // The option store outlives a window: every test starts from the unset option.
    WakelockWindow w;
    QVERIFY(w.started);
    w.setOption(QString());
  }

  void twoPagesHoldItUntilBothLetGo() {
    WakelockWindow w;
    QVERIFY(w.started);
    WakelockManager& m = w.manager();
    m.enable("remote-1");
    QVERIFY(WakelockManager::TestAccess::isEnabled(m));
    m.enable("camera-2");
    QTRY_COMPARE(w.calls, QStringList({"toggle true"}));
    m.disable("remote-1");
    w.settle();
    QVERIFY(WakelockManager::TestAccess::isEnabled(m));
    QVERIFY(WakelockManager::TestAccess::holds(m, "camera-2"));
    QCOMPARE(w.calls, QStringList({"toggle true"}));
    m.disable("camera-2");
    QVERIFY(!WakelockManager::TestAccess::isEnabled(m));
    QTRY_COMPARE(w.calls, QStringList({"toggle true", "toggle false"}));
  }

  void theSameKeyTwiceIsOneHolder() {
    WakelockWindow w;
    QVERIFY(w.started);
    WakelockManager& m = w.manager();
    m.enable("page");
    m.enable("page"); // restored after a maximise
    m.disable("page");
    QVERIFY(!WakelockManager::TestAccess::isEnabled(m));
    QTRY_COMPARE(w.calls, QStringList({"toggle true", "toggle false"}));
  }

  void disableOfAnUnknownKeyDoesNothing() {
    WakelockWindow w;
    QVERIFY(w.started);
    w.manager().disable("never-enabled");
    w.settle();
    QVERIFY(!WakelockManager::TestAccess::isEnabled(w.manager()));
    QCOMPARE(w.calls, QStringList());
  }

  void optionDecidesWhetherEnableHolds_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("holds");
    QTest::newRow("unset") << "" << true;
    QTest::newRow("Y") << "Y" << true;
    QTest::newRow("N") << "N" << false;
    QTest::newRow("lower-case n") << "n" << true;
  }
  void optionDecidesWhetherEnableHolds() {
    QFETCH(QString, value);
    QFETCH(bool, holds);
    WakelockWindow w;
    QVERIFY(w.started);
    w.setOption(value);
    w.manager().enable("page");
    QCOMPARE(WakelockManager::TestAccess::holds(w.manager(), "page"), holds);
    QCOMPARE(WakelockManager::TestAccess::isEnabled(w.manager()), holds);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_get_local_option")), QStringLiteral(R"(["%1"])").arg(kOption));
    w.manager().disable("page");
    w.settle();
    QCOMPARE(w.calls, holds ? QStringList({"toggle true", "toggle false"}) : QStringList());
  }

  // Turned off, the option stops new holders only; a page that holds it still lets go.
  void optionOffAfterAPageEnabled() {
    WakelockWindow w;
    QVERIFY(w.started);
    WakelockManager& m = w.manager();
    m.enable("remote");
    w.setOption(QStringLiteral("N"));
    m.enable("camera");
    QVERIFY(!WakelockManager::TestAccess::holds(m, "camera"));
    m.disable("camera");
    QVERIFY(WakelockManager::TestAccess::isEnabled(m));
    m.disable("remote");
    QVERIFY(!WakelockManager::TestAccess::isEnabled(m));
    QTRY_COMPARE(w.calls, QStringList({"toggle true", "toggle false"}));
  }

  void oneManagerPerWindow() {
    WakelockWindow a, b;
    QVERIFY(a.started && b.started);
    QCOMPARE(&a.manager(), &wakelockManager(*a.context));
    QVERIFY(&a.manager() != &b.manager());
    a.manager().enable("page");
    QVERIFY(WakelockManager::TestAccess::isEnabled(a.manager()));
    QVERIFY(!WakelockManager::TestAccess::isEnabled(b.manager()));
    QTRY_COMPARE(a.calls, QStringList({"toggle true"}));
    b.settle();
    QCOMPARE(b.calls, QStringList());
    a.manager().disable("page");
    QTRY_COMPARE(a.calls.size(), 2);
  }

  void missingPluginIsLogged() {
    uiengine::Engine engine; // nothing on the platform side
    AppContext::Options options;
    options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
    auto* context = makeWindowContext(engine, {}, options).release(); // owned by the engine
    WindowStart::of(*context).start();
    QVERIFY(QTest::qWaitFor([&] { return AppContext::TestAccess::started(*context); }, 30000));
    g_log.clear();
    qInstallMessageHandler(collect);
    wakelockManager(*context).enable("page");
    QVERIFY(WakelockManager::TestAccess::isEnabled(wakelockManager(*context))); // noted all the same: a later disable lets go
    const bool logged = QTest::qWaitFor([] { return !g_log.filter("keeping the display awake failed:").isEmpty(); });
    qInstallMessageHandler(nullptr);
    QVERIFY(logged);
    QVERIFY2(g_log.filter("keeping the display awake failed:").first().contains("wakelock"), qPrintable(g_log.join('\n')));
  }

  // The native side counts windows: the lock is on while any window holds it.
  void windowsShareTheNativeLock() {
    QCOMPARE(WakelockHolderCount(), 0);
    WakelockWindow a(WakelockWindow::NativePlugin), b(WakelockWindow::NativePlugin);
    QVERIFY(a.started && b.started);
    a.manager().enable("remote");
    b.manager().enable("camera");
    QTRY_COMPARE(WakelockHolderCount(), 2);
    a.manager().disable("remote");
    QTRY_COMPARE(WakelockHolderCount(), 1);
    Wakelock platform(a.engine);
    bool enabled = false;
    [](Wakelock& w, bool& out) -> QCoro::Task<void> { out = co_await Wakelock::TestAccess::isEnabled(w); }(platform, enabled);
    QTRY_VERIFY(enabled); // b still holds it
    b.manager().disable("camera");
    QTRY_COMPARE(WakelockHolderCount(), 0);
  }

  // A window that ends while it holds the lock lets go of it.
  void endedWindowLetsGo() {
    WakelockWindow keeper(WakelockWindow::NativePlugin);
    QVERIFY(keeper.started);
    keeper.manager().enable("remote");
    {
      WakelockWindow w(WakelockWindow::NativePlugin);
      QVERIFY(w.started);
      w.manager().enable("camera");
      QTRY_COMPARE(WakelockHolderCount(), 2);
    }
    QCOMPARE(WakelockHolderCount(), 1);
    keeper.manager().disable("remote");
    QTRY_COMPARE(WakelockHolderCount(), 0);
  }
};

BRISEN_TEST_MAIN(TestWakelockManager)
#include "test_wakelock_manager.moc"
