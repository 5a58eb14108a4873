// A window's start against the stand-in core: the init order, its failure line, and two windows
// with their own bridge and global event stream.
#include "common/window_titles.h"
#include "context/app_context.h"
#include "desktop/widgets/refresh_wrapper.h"
#include "main/window_start.h"
#include "context/platform_ffi.h"
#include "generated_bridge/tavrisol_impl.h"

#include "models/ffi.h"
#include "models/peer_tab_model.h"
#include "models/server_model.h"
#include "message_log.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "window_host.h"
#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QTest>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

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

  // A window as the runner hosts it: a top-level widget holding the engine's view.
  struct HostedWindow {
    HostedWindow(TestWindowStart& test, QStringList args) {
      new uiengine::EngineView(engine, &host);
      host.resize(800, 600);
      registerWindowManagerPlugin(engine);
      // Owned by the engine, as the runner's: the pages go with the view before it.
      app = test.makeWindow(engine, std::move(args)).release();
      app->setParent(&engine);
    }
    bool start() {
      WindowStart::of(*app).start();
      return QTest::qWaitFor([&] { return AppContext::TestAccess::started(*app); }, 30000);
    }
    // The page under the window's root (RefreshWrapperState), which stays while pages are rebuilt.
    QWidget* page() const {
      auto* root = qobject_cast<RefreshWrapperState*>(engine.view()->content());
      return root ? RefreshWrapperState::TestAccess::child(*root) : nullptr;
    }
    QStringList toasts() const {
      QStringList texts;
      for (QLabel* toast : host.findChildren<QLabel*>(QStringLiteral("toast"))) texts << toast->text();
      return texts;
    }

    uiengine::Engine engine;
    HostWindow host{engine};
    AppContext* app = nullptr;
  };

private slots:
  void init() {
    core.reset();
    g_startLog.clear();
    QCoreApplication::setApplicationVersion(QStringLiteral("7.6.5")); // as the runner sets the program's
  }

  // The last step of the core's set-up, after its guard: the program's version is read and kept.
  void initReadsTheProgramsVersionLast() {
    uiengine::Engine engine;
    core.scriptPosts("main_init", "[]");
    auto window = makeWindow(engine, {});
    WindowStart::of(*window).start();
    QTRY_COMPARE(core.calls("main_init"), 1);
    QCOMPARE(window->platformFFI().appVersion(), QString());
    QVERIFY(core.post(core.lastPort("main_init"), "[0, null]"));
    QTRY_VERIFY(AppContext::TestAccess::started(*window));
    QCOMPARE(window->platformFFI().appVersion(), QStringLiteral("7.6.5"));
  }

  // The address book's and the groups' caches are read together: a core slow to give the one does
  // not hold back the other.
  void mainWindowReadsBothCachesTogether() {
    uiengine::Engine engine;
    core.scriptPosts("main_device_name", "[]"); // held until the account is set
    core.scriptPosts("main_load_ab", "[]");
    auto window = makeWindow(engine, {});
    WindowStart::of(*window).start();
    QTRY_COMPARE(core.calls("main_device_name"), 1);
    TavrisolImpl& bridge = window->platformFFI().ffiBind();
    QCoro::waitFor(bridge.mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("tok")));
    QVERIFY(core.post(core.lastPort("main_device_name"), "[0, null]"));
    QTRY_COMPARE(core.calls("main_load_ab"), 1);
    QTRY_COMPARE(core.calls("main_load_group"), 1);
    QVERIFY(!AppContext::TestAccess::started(*window)); // the start waits for both
    QVERIFY(core.post(core.lastPort("main_load_ab"), R"([0, ""])"));
    QTRY_VERIFY(AppContext::TestAccess::started(*window));
    QCoro::waitFor(bridge.mainSetLocalOption(QStringLiteral("access_token"), QString())); // later windows start logged out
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
    QTest::qWait(50); // no later step starts while the device name is held
    QCOMPARE(core.calls("main_set_home_dir"), 0); // waits for the device name
    QCOMPARE(core.calls("cm_init"), 0); // only the connection manager
    QVERIFY(core.post(core.lastPort("main_device_name"), "[0, null]"));
    QTRY_VERIFY(AppContext::TestAccess::started(*window));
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
    QTRY_VERIFY(AppContext::TestAccess::started(*window));
    qInstallMessageHandler(nullptr);
    QCOMPARE(core.calls("main_device_name"), 0);
    QCOMPARE(core.calls("main_init"), 0);
    const QStringList failures = g_startLog.filter("initialize failed:");
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains("device refused"), qPrintable(failures.first()));
    QVERIFY(window->platformFFI().hasBridge()); // what was set before the failure stays
    QCOMPARE(window->platformFFI().appVersion(), QStringLiteral("7.6.5")); // read outside the guard
  }

  void connectionManagerAwaitsItsCoreFirst() {
    uiengine::Engine engine;
    core.scriptPosts("cm_init", "[]");
    auto window = makeWindow(engine, {"--cm"});
    WindowStart::of(*window).start();
    QTRY_COMPARE(core.calls("cm_init"), 1);
    QTest::qWait(50); // no main-window step starts while cm_init is held
    QCOMPARE(core.calls("main_device_id"), 0);
    QVERIFY(core.post(core.lastPort("cm_init"), "[0, null]"));
    QTRY_VERIFY(AppContext::TestAccess::started(*window));
    QCOMPARE(core.calls("main_init"), 1);
    QCOMPARE(args("cm_get_config"), QStringLiteral(R"(["hide_cm"])"));
    QCOMPARE(window->platformFFI().globalStreamName(), QStringLiteral("cm"));
  }

  void twoWindowsHaveTheirOwnBridgeAndStream() {
    uiengine::Engine mainEngine, remoteEngine;
    auto mainWindow = makeWindow(mainEngine, {});
    WindowStart::of(*mainWindow).start();
    QTRY_VERIFY(AppContext::TestAccess::started(*mainWindow));
    const int64_t mainPort = core.lastPort("start_global_event_stream");
    auto remoteWindow = makeWindow(remoteEngine, {"multi_window", "3", R"({"type":1,"id":"123"})"});
    WindowStart::of(*remoteWindow).start();
    QTRY_VERIFY(AppContext::TestAccess::started(*remoteWindow));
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
    QCOMPARE(core.calls("main_start_service"), 1); // the main window's only
  }

  // Step 4 of the main window's start: its service, not awaited. Once it started, events that no
  // handler is registered for reach the window's own session object: a core toast shows over it.
  void mainWindowStartsItsServiceAndTakesUnnamedGlobalEvents() {
    HostedWindow window(*this, {});
    QVERIFY(window.start());
    QCOMPARE(core.calls("main_start_service"), 1);
    QVERIFY(window.app->globalFFI().serverModel().serviceStarted);
    const int64_t port = core.lastPort("start_global_event_stream");
    QVERIFY(core.post(port, eventTextItem(R"({"name":"toast","type":"info","text":"Service is up"})")));
    QTRY_COMPARE(window.toasts(), QStringList{"Service is up"});
  }

  // Building a remote-desktop or camera screen has the core choose the input source, then reads it
  // again whatever the window had read before.
  void remoteAndCameraScreensInitTheInputSource_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("inits");
    QTest::newRow("remote desktop") << 1 << true;
    QTest::newRow("view camera") << 3 << true;
    QTest::newRow("file transfer") << 2 << false;
    QTest::newRow("terminal") << 5 << false;
  }
  void remoteAndCameraScreensInitTheInputSource() {
    QFETCH(int, type);
    QFETCH(bool, inits);
    HostedWindow window(*this, {"multi_window", "3", QStringLiteral(R"({"type":%1,"id":"123"})").arg(type)});
    window.app->stateGlobal().inputSource = QStringLiteral("read before");
    QVERIFY(window.start());
    QCOMPARE(core.calls("main_init_input_source"), inits ? 1 : 0);
    const QString chosen = window.app->platformFFI().ffiBind().mainGetInputSource();
    QVERIFY(!chosen.isEmpty());
    QCOMPARE(window.app->stateGlobal().inputSource, inits ? chosen : QStringLiteral("read before"));
  }

  // The main window hears the left Shift key wherever its focus is and tells the peer views; the
  // side comes from the key's native codes (none offscreen, so the test gives them).
  void mainWindowTellsThePeerViewsOfTheLeftShiftKey_data() {
    QTest::addColumn<quint32>("virtualKey");
    QTest::addColumn<quint32>("scanCode");
    QTest::addColumn<bool>("left");
    QTest::newRow("X11 left") << 0xFFE1u << 50u << true;
    QTest::newRow("X11 left, other key codes") << 0xFFE1u << 0u << true;
    QTest::newRow("X11 right") << 0xFFE2u << 62u << false;
    QTest::newRow("Windows left") << 0x10u << 0x2Au << true;
    QTest::newRow("Windows left, own virtual key") << 0xA0u << 0x2Au << true;
    QTest::newRow("Windows right") << 0x10u << 0x36u << false;
    QTest::newRow("no native codes") << 0u << 0u << false;
  }
  void mainWindowTellsThePeerViewsOfTheLeftShiftKey() {
    QFETCH(quint32, virtualKey);
    QFETCH(quint32, scanCode);
    QFETCH(bool, left);
    HostedWindow window(*this, {});
    QVERIFY(window.start());
    PeerTabModel& tabs = window.app->globalFFI().peerTabModel();
    QWidget other; // a window of its own
    const auto send = [&](QWidget* to, QEvent::Type type, int key = Qt::Key_Shift) {
      QKeyEvent event(type, key, type == QEvent::KeyPress ? Qt::ShiftModifier : Qt::NoModifier, scanCode, virtualKey, 0);
      QApplication::sendEvent(to, &event);
    };
    send(window.page(), QEvent::KeyPress);
    QCOMPARE(tabs.isShiftDown, left);
    send(window.page(), QEvent::KeyPress, Qt::Key_A); // other keys change nothing
    QCOMPARE(tabs.isShiftDown, left);
    send(window.page(), QEvent::KeyRelease);
    QVERIFY(!tabs.isShiftDown);
    send(&other, QEvent::KeyPress);
    QVERIFY(!tabs.isShiftDown);
  }

  // Arabic, Hebrew and Persian lay the window out right to left.
  void windowsFollowTheTextDirectionOfTheLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("windowArgs");
    QTest::addColumn<bool>("rightToLeft");
    QTest::newRow("Arabic, install") << "ar_EG" << QStringList{"--install"} << true;
    QTest::newRow("Hebrew, file transfer") << "he_IL" << QStringList{"multi_window", "3", R"({"type":2})"} << true;
    QTest::newRow("Persian, connection manager") << "fa_IR" << QStringList{"--cm"} << true;
    QTest::newRow("German, install") << "de_DE" << QStringList{"--install"} << false;
    QTest::newRow("Urdu, not supported, install") << "ur_PK" << QStringList{"--install"} << false;
  }
  void windowsFollowTheTextDirectionOfTheLocale() {
    QFETCH(QString, locale);
    QFETCH(QStringList, windowArgs);
    QFETCH(bool, rightToLeft);
    const QLocale platform;
    QLocale::setDefault(QLocale(locale));
    HostedWindow window(*this, windowArgs);
    const bool started = window.start();
    QLocale::setDefault(platform);
    QVERIFY(started);
    const Qt::LayoutDirection expected = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    QCOMPARE(window.host.layoutDirection(), expected);
    QCOMPARE(window.page()->layoutDirection(), expected);
  }

  // A session window follows the main window's theme, and builds its page anew (every text
  // translated again) when the language changes.
  void sessionWindowsListenToThemeAndLanguage() {
    HostedWindow window(*this, {"multi_window", "3", R"({"type":2})"});
    QVERIFY(window.start());
    QCOMPARE(window.app->platformFFI().globalStreamName(), QStringLiteral("file transfer"));
    const int64_t port = core.lastPort("start_global_event_stream");
    QVERIFY(core.post(port, eventTextItem("{\"name\":\"theme\",\"dark\":\"dark\"}")));
    QTRY_COMPARE(window.app->themeMode()(), ThemeMode::dark);
    QVERIFY(core.post(port, eventTextItem("{\"name\":\"theme\",\"dark\":\"other\"}")));
    QTRY_COMPARE(window.app->themeMode()(), ThemeMode::system);
    QPointer<QWidget> before = window.page();
    QVERIFY(before);
    QVERIFY(core.post(port, eventTextItem("{\"name\":\"language\"}")));
    QTRY_VERIFY(!before);
    QVERIFY(window.page());
  }

  // The connection manager's and the install window's pages are built anew as well, under the root
  // that stays: the rebuild is logged and the window takes its theme again.
  void otherWindowsRebuildOnALanguageChange_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("connection manager") << QStringList{"--cm"};
    QTest::newRow("install") << QStringList{"--install"};
  }
  void otherWindowsRebuildOnALanguageChange() {
    QFETCH(QStringList, args);
    HostedWindow window(*this, args);
    QVERIFY(window.start());
    QPointer<QWidget> before = window.page();
    QVERIFY(before);
    const QString kind = QString::fromUtf8(before->metaObject()->className());
    QPointer<QWidget> root = window.engine.view()->content();
    QVERIFY(qobject_cast<RefreshWrapperState*>(root.data()));
    QWidget* frame = window.engine.view()->window();
    const QColor themed = frame->palette().color(QPalette::Window);
    QPalette stale = frame->palette();
    stale.setColor(QPalette::Window, QColor(1, 2, 3));
    frame->setPalette(stale);
    MessageLog log;
    QVERIFY(core.post(core.lastPort("start_global_event_stream"), eventTextItem("{\"name\":\"language\"}")));
    QTRY_VERIFY(!before);
    QVERIFY(window.page());
    QCOMPARE(QString::fromUtf8(window.page()->metaObject()->className()), kind);
    QCOMPARE(window.engine.view()->content(), root.data());
    QCOMPARE(log.count(QStringLiteral("=====Global State Rebuild (win-")), 1);
    QCOMPARE(frame->palette().color(QPalette::Window), themed);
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
    QTRY_VERIFY(AppContext::TestAccess::started(*window));
    core.scriptSync("main_get_app_name_sync", nlohmann::json::array({appName.toStdString(), true}).dump());
    QCOMPARE(getWindowName(*window), title);
  }

  void titleOfAnotherKindAndWithoutAName() {
    uiengine::Engine engine;
    auto window = makeWindow(engine, {});
    WindowStart::of(*window).start();
    QTRY_VERIFY(AppContext::TestAccess::started(*window));
    core.scriptSync("main_get_app_name_sync", R"(["Acme", true])");
    QCOMPARE(getWindowName(*window, WindowType::FileTransfer), QStringLiteral("File Transfer - Acme"));
    core.scriptSync("main_get_app_name_sync", R"(["no name", false])"); // the core fails the call
    QCOMPARE(getWindowName(*window, WindowType::RemoteDesktop), QStringLiteral("Remote Desktop - "));
  }
};

BRISEN_TEST_MAIN(TestWindowStart)
#include "test_window_start.moc"
