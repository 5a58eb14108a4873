// How the main, connection-manager and install windows show their frames at start, through the
// window-management plugin on a real window: sizes and places, the connection manager's show and
// hide with its start-up gate, and the main window's close request.
#include "context/app_context.h"
#include "main/window_start.h"
#include "stand_in_core.h"
#include "window_host.h"
#include "test_main.h"

#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

struct FrameWindow {
  explicit FrameWindow(const QStringList& args) {
    new uiengine::EngineView(engine, &host);
    host.resize(400, 300);
    registerWindowManagerPlugin(engine);
    AppContext::Options options;
    options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
    options.documentsDir = QStringLiteral("/home/u/Documents");
    options.deviceName = QStringLiteral("deskhost");
    context = makeWindowContext(engine, args, options).release(); // owned by the engine
  }
  bool start() {
    WindowStart::of(*context).start();
    return QTest::qWaitFor([&] { return AppContext::TestAccess::started(*context); }, 30000);
  }
  QRect area() const {
    const QScreen* screen = host.screen() ? host.screen() : QGuiApplication::primaryScreen();
    return screen->availableGeometry();
  }
  bool atTopRightInCmSize() const {
    return host.size() == QSize(300, 490) && host.frameGeometry().topRight() == area().topRight();
  }

  uiengine::Engine engine;
  HostWindow host{engine};
  AppContext* context = nullptr;
};

// Runs a window step to its end.
bool settleStep(QCoro::Task<void> task) {
  bool done = false;
  [](QCoro::Task<void> task, bool* done) -> QCoro::Task<void> {
    co_await std::move(task);
    *done = true;
  }(std::move(task), &done);
  return QTest::qWaitFor([&] { return done; });
}

} // namespace

class TestWindowFrames : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() { core.reset(); }

  // A listed client keeps the manager shown: without one it hides itself as soon as it shows.
  bool listAClient() { return core.cmPlay(R"([{"add": {"name": "Ann", "peer_id": "123456789"}}])"); }

  void connectionManagerStartsShownAtTheTopRight() {
    QVERIFY(listAClient());
    FrameWindow w({"--cm"});
    QVERIFY(w.start());
    QVERIFY(w.host.isVisible());
    QCOMPARE(w.host.windowOpacity(), 1.0);
    QVERIFY2(w.atTopRightInCmSize(), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                    .arg(w.host.x())
                                                    .arg(w.host.y())
                                                    .arg(w.host.width())
                                                    .arg(w.host.height())));
    QVERIFY(w.host.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(core.calls("main_hide_dock"), 1);
    QVERIFY(WindowStart::TestAccess::cmWindowStartupDone(WindowStart::of(*w.context)));
    QCOMPARE(w.host.minimumSize(), w.host.maximumSize()); // not resizable
  }

  void connectionManagerAskedToHideStartsHiddenThenComesAndGoes() {
    core.scriptPosts("cm_get_config", R"([[0, "true"]])");
    QVERIFY(listAClient());
    FrameWindow w({"--cm"});
    QVERIFY(w.start());
    QVERIFY(!w.host.isVisible());
    QCOMPARE(w.host.windowOpacity(), 0.0);
    QVERIFY(WindowStart::TestAccess::cmWindowStartupDone(WindowStart::of(*w.context)));

    QVERIFY(settleStep(WindowStart::of(*w.context).showCmWindow()));
    QVERIFY(w.host.isVisible());
    QVERIFY(!w.host.isMinimized());
    QCOMPARE(w.host.windowOpacity(), 1.0);
    QVERIFY(w.atTopRightInCmSize());

    const int64_t dockCalls = core.calls("main_hide_dock");
    QVERIFY(settleStep(WindowStart::of(*w.context).hideCmWindow()));
    QVERIFY(!w.host.isVisible());
    QCOMPARE(w.host.windowOpacity(), 0.0);
    QCOMPARE(core.calls("main_hide_dock"), dockCalls + 1);

    QVERIFY(settleStep(WindowStart::of(*w.context).hideCmWindow())); // already hidden: nothing more
    QCOMPARE(core.calls("main_hide_dock"), dockCalls + 1);
  }

  void connectionManagerCallsBeforeItsStartDoNothing() {
    FrameWindow w({"--cm"});
    w.host.setWindowOpacity(0.5);
    const double opacity = w.host.windowOpacity(); // as the platform keeps it
    QVERIFY(settleStep(WindowStart::of(*w.context).showCmWindow()));
    QVERIFY(settleStep(WindowStart::of(*w.context).hideCmWindow()));
    QVERIFY(!w.host.isVisible());
    QCOMPARE(w.host.windowOpacity(), opacity);
    QCOMPARE(core.calls("main_hide_dock"), 0);
  }

  void installWindowIsCentredAtItsSize() {
    FrameWindow w({"--connect", "123", "--install"});
    QVERIFY(w.start());
    QVERIFY(w.host.isVisible());
    QCOMPARE(w.host.size(), QSize(800, 600));
    QCOMPARE(w.host.windowOpacity(), 1.0);
    QVERIFY(qAbs(w.host.frameGeometry().center().x() - w.area().center().x()) <= 1);
    QVERIFY(qAbs(w.host.frameGeometry().center().y() - w.area().center().y()) <= 1);
  }

  void mainWindowShowsWithItsTitleAndClosesOnRequest() {
    core.scriptSync("main_get_app_name_sync", R"(["Acme", true])");
    core.scriptSync("main_get_app_name_sync", R"(["Acme", true])");
    FrameWindow w({});
    QVERIFY(w.start());
    QVERIFY(w.host.isVisible());
    QCOMPARE(w.host.windowTitle(), QStringLiteral("Acme"));
    QCOMPARE(core.calls("main_check_connect_status"), 1);
    QVERIFY(w.host.minimumSize() != w.host.maximumSize()); // resizable
    // The close request reaches the app first, which lets the window go.
    w.host.close();
    QTRY_VERIFY(!w.host.isVisible());
  }

  void mainWindowOfAnIncomingOnlyBuildIsNotResizable() {
    core.scriptSync("is_incoming_only", "[true, true]");
    core.scriptSync("main_get_buildin_option", R"(["Y", true])"); // "main-window-always-on-top"
    FrameWindow w({});
    QVERIFY(w.start());
    QCOMPARE(w.host.minimumSize(), w.host.maximumSize());
    // The scripted "Y" answers the first built-in option read, the start's "main-window-always-on-top"
    // (the home page reads others later).
    QVERIFY(w.host.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  }
};

BRISEN_TEST_MAIN(TestWindowFrames)
#include "test_window_frames.moc"
