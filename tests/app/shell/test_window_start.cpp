// A window's start against the stand-in core: the init order, its failure line, and two windows
// with their own bridge and global event stream.
#include "common/window_titles.h"
#include "context/app_context.h"
#include "main/window_start.h"

#include "stand_in_core.h"
#include "test_main.h"
#include <uiengine/engine.h>

#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

QStringList g_startLog;

void collectStartLog(QtMsgType, const QMessageLogContext&, const QString& message) { g_startLog << message; }

// A stream item carrying one global event text.
std::string eventTextItem(const char* eventJson) { return nlohmann::json::array({0, eventJson}).dump(); }

} // namespace

class TestWindowStart : public QObject {
  Q_OBJECT
private:
  StandInCore core;
  QString corePath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";

  QString args(const char* op) { return QString::fromStdString(core.lastArgs(op)); }

  std::unique_ptr<AppContext> makeWindow(uiengine::Engine& engine, QStringList args) {
    AppContext::Options options;
    options.coreLibraryPath = corePath;
    options.documentsDir = QStringLiteral("/home/u/Documents");
    options.deviceName = QStringLiteral("deskhost");
    auto context = makeWindowContext(engine, args, options);
    context->setParent(nullptr); // the test owns it
    return context;
  }

private slots:
  void init() {
    core.reset();
    g_startLog.clear();
  }

  void initRunsInOrderOneStepAfterAnother() {
    uiengine::Engine engine;
    core.scriptPosts("main_device_name", "[]"); // the core keeps this one waiting
    auto window = makeWindow(engine, {});
    WindowStart::of(*window).start();
    QTRY_COMPARE(core.calls("main_device_name"), 1);
    QCOMPARE(core.calls("main_device_id"), 1);
    QCOMPARE(args("main_device_id"), QStringLiteral(R"(["deskhost"])"));
    QCOMPARE(args("main_device_name"), QStringLiteral(R"(["deskhost"])"));
    QTest::qWait(50);
    QCOMPARE(core.calls("main_set_home_dir"), 0); // waits for the device name
    QCOMPARE(core.calls("cm_init"), 0); // only the connection manager
    QVERIFY(core.post(core.lastPort("main_device_name"), "[0, null]"));
    QTRY_VERIFY(window->started());
    QCOMPARE(args("main_set_home_dir"), QStringLiteral(R"([""])"));
    QCOMPARE(args("main_init"), QStringLiteral(R"(["/home/u/Documents",""])"));
    QCOMPARE(window->platformFFI().globalStreamName(), QStringLiteral("main"));
  }

  void failureIsLoggedAndTheWindowStartsAllTheSame() {
    uiengine::Engine engine;
    core.scriptPosts("main_device_id", R"([[1, "E_DEVICE", "device refused", null]])");
    qInstallMessageHandler(collectStartLog);
    auto window = makeWindow(engine, {});
    WindowStart::of(*window).start();
    QTRY_VERIFY(window->started());
    qInstallMessageHandler(nullptr);
    QCOMPARE(core.calls("main_device_name"), 0);
    QCOMPARE(core.calls("main_init"), 0);
    const QStringList failures = g_startLog.filter("initialize failed:");
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains("device refused"), qPrintable(failures.first()));
    QVERIFY(window->platformFFI().hasBridge()); // what was set before the failure stays
  }

  void connectionManagerAwaitsItsCoreFirst() {
    uiengine::Engine engine;
    core.scriptPosts("cm_init", "[]");
    auto window = makeWindow(engine, {"--cm"});
    WindowStart::of(*window).start();
    QTRY_COMPARE(core.calls("cm_init"), 1);
    QTest::qWait(50);
    QCOMPARE(core.calls("main_device_id"), 0);
    QVERIFY(core.post(core.lastPort("cm_init"), "[0, null]"));
    QTRY_VERIFY(window->started());
    QCOMPARE(core.calls("main_init"), 1);
    QCOMPARE(args("cm_get_config"), QStringLiteral(R"(["hide_cm"])"));
    QCOMPARE(window->platformFFI().globalStreamName(), QStringLiteral("cm"));
  }

  void twoWindowsHaveTheirOwnBridgeAndStream() {
    uiengine::Engine mainEngine, remoteEngine;
    auto mainWindow = makeWindow(mainEngine, {});
    WindowStart::of(*mainWindow).start();
    QTRY_VERIFY(mainWindow->started());
    const int64_t mainPort = core.lastPort("start_global_event_stream");
    auto remoteWindow = makeWindow(remoteEngine, {"multi_window", "3", R"({"type":1,"id":"123"})"});
    WindowStart::of(*remoteWindow).start();
    QTRY_VERIFY(remoteWindow->started());
    const int64_t remotePort = core.lastPort("start_global_event_stream");
    QCOMPARE(args("start_global_event_stream"), QStringLiteral(R"(["remote,3"])"));
    QVERIFY(mainPort != remotePort);
    QCOMPARE(remoteWindow->currentWindowId(), std::optional<int>(3));
    QCOMPARE(remoteWindow->stateGlobal().windowId, 3);
    QCOMPARE(mainWindow->stateGlobal().windowId, -1);
    QVERIFY(&mainWindow->platformFFI().ffiBind() != &remoteWindow->platformFFI().ffiBind());

    QStringList seen;
    for (auto* w : {mainWindow.get(), remoteWindow.get()}) {
      const QString who = w == mainWindow.get() ? "main" : "remote";
      w->platformFFI().registerEventHandler("ping", "test", [&seen, who](const Json&) -> QCoro::Task<void> {
        seen << who;
        co_return;
      });
    }
    QVERIFY(core.post(remotePort, eventTextItem("{\"name\":\"ping\"}").c_str()));
    QTRY_COMPARE(seen, QStringList{"remote"});
    QVERIFY(core.post(mainPort, eventTextItem("{\"name\":\"ping\"}").c_str()));
    QTRY_COMPARE(seen, (QStringList{"remote", "main"}));
  }

  void sessionWindowsListenToThemeAndLanguage() {
    uiengine::Engine engine;
    auto window = makeWindow(engine, {"multi_window", "3", R"({"type":2})"});
    WindowStart::of(*window).start();
    QTRY_VERIFY(window->started());
    QCOMPARE(window->platformFFI().globalStreamName(), QStringLiteral("file transfer"));
    const int64_t port = core.lastPort("start_global_event_stream");
    QSignalSpy language(window.get(), &AppContext::languageChanged);
    QVERIFY(core.post(port, eventTextItem("{\"name\":\"theme\",\"dark\":\"dark\"}").c_str()));
    QTRY_COMPARE(window->themeMode()(), ThemeMode::dark);
    QVERIFY(core.post(port, eventTextItem("{\"name\":\"theme\",\"dark\":\"other\"}").c_str()));
    QTRY_COMPARE(window->themeMode()(), ThemeMode::system);
    QVERIFY(core.post(port, eventTextItem("{\"name\":\"language\"}").c_str()));
    QTRY_COMPARE(language.count(), 1);
  }

  void titlesFollowTheWindowKind_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QString>("title");
    const auto session = [](int type) {
      return QStringList{"multi_window", "3", QStringLiteral("{\"type\":%1,\"id\":\"123\"}").arg(type)};
    };
    QTest::newRow("main, own name shown as such") << QStringList{} << "BrisenDesk" << "Brisen Viri";
    QTest::newRow("main, other name") << QStringList{} << "Acme" << "Acme";
    QTest::newRow("remote desktop") << session(1) << "BrisenDesk" << "Remote Desktop - Brisen Viri";
    QTest::newRow("file transfer") << session(2) << "Acme" << "File Transfer - Acme";
    QTest::newRow("view camera") << session(3) << "Acme" << "View Camera - Acme";
    QTest::newRow("port forward") << session(4) << "Acme" << "Port Forward - Acme";
    QTest::newRow("terminal") << session(5) << "Acme" << "Acme";
    QTest::newRow("connection manager") << QStringList{"--cm"} << "Acme" << "Acme";
  }
  void titlesFollowTheWindowKind() {
    QFETCH(QStringList, args);
    QFETCH(QString, appName);
    QFETCH(QString, title);
    uiengine::Engine engine;
    auto window = makeWindow(engine, args);
    WindowStart::of(*window).start();
    QTRY_VERIFY(window->started());
    core.scriptSync("main_get_app_name_sync", nlohmann::json::array({appName.toStdString(), true}).dump());
    QCOMPARE(getWindowName(*window), title);
  }

  void titleOfAnotherKindAndWithoutAName() {
    uiengine::Engine engine;
    auto window = makeWindow(engine, {});
    WindowStart::of(*window).start();
    QTRY_VERIFY(window->started());
    core.scriptSync("main_get_app_name_sync", R"(["Acme", true])");
    QCOMPARE(getWindowName(*window, WindowType::FileTransfer), QStringLiteral("File Transfer - Acme"));
    core.scriptSync("main_get_app_name_sync", R"(["no name", false])"); // the core fails the call
    QCOMPARE(getWindowName(*window, WindowType::RemoteDesktop), QStringLiteral("Remote Desktop - "));
  }
};

BRISEN_TEST_MAIN(TestWindowStart)
#include "test_window_start.moc"
