// Window frames stored through the stand-in core: the stored text and its reading rules, the keys
// of each build kind, per-kind and per-peer frames of session windows (driven through a recorded
// multi-window plugin), the main window's frame through its window manager on a real window, and
// restoring onto the screens a window can see.
#include "common/window_position.h"
#include "context/app_context.h"
#include "main/window_start.h"
#include "common/window_size_service.h"
#include "models/connect.h"

#include "bridge_fixture.h"
#include "manual_clock.h"
#include "plugins/casement/casement_plugin.h"
#include "stand_in_core.h"
#include "window_host.h"
#include "app_metatypes.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/view.h>

#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <chrono>
#include <cmath>

using uiengine::MethodCall;
using uiengine::Value;
using namespace std::chrono_literals;

// QTest::addColumn and QFETCH carry their values in QVariant, so the optional types used as
// columns need a metatype. The macro specialises a Qt template and therefore has to stand outside
// the anonymous namespace, before the tests that use it.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// QString::number writes a double with up to six significant digits and no trailing zeros, so
// 1000.0 becomes "1000" and 100.5 stays "100.5". That is why the expected call texts carry no
// decimal point, while the stored frames do.
QString number(double value) { return QString::number(value); }

// The multi-window plugin's native side as a recorder with scripted answers: what the app asked of
// window control and of other windows, in order, as short texts.
class RecordedCasement {
public:
  // Both handlers capture this, so the recorder must stay at one address while they are set. It
  // takes over the two channels of one engine, which makes it the platform side for whatever that
  // window asks about itself and about other windows.
  explicit RecordedCasement(uiengine::Engine& engine)
      : m_control(engine.platformMessenger(), QString::fromLatin1(kCasementWindowControlChannel)),
        m_interWindow(engine.platformMessenger(), QString::fromLatin1(kCasementInterWindowChannel)) {
    m_control.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
      onControl(call, *result);
    });
    m_interWindow.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
      onInterWindow(call, *result);
    });
  }
  // Clearing the handlers keeps a call that is still queued in the engine from reaching a recorder
  // that is gone. The engine is declared before the recorder in the window structs and so outlives
  // it.
  ~RecordedCasement() {
    m_control.setMethodCallHandler({});
    m_interWindow.setMethodCallHandler({});
  }

  // Scripted answers.
  bool maximized = false;
  // An empty value makes getFrame fail with an error, which is how a hidden window is played. It
  // starts empty, so a test that saves a normal window has to set it first.
  std::optional<QRectF> frame; // none: the window cannot report it
  // Comma-separated peer ids of the window's tabs, such as "p1,p2"; a save writes one peer frame
  // for each id in it.
  std::optional<QString> remoteList; // none: the window answers nothing
  // Either a map with "kind" and "peer" distances, as restoredFrameStep gives, or the default null
  // value, which a save takes as not moved.
  Value frameStep; // what the window says its last restore moved it by

  // Each entry begins with the id of the window addressed, as in "2 setFrame 212,162 1000x600"; a
  // control call that carries no id is written with -1. Entries stand in the order the calls
  // arrived, so comparing the whole list also checks the order.
  QStringList calls; // "setFrame 212,162 1000x600", "center", "2 <- set_fullscreen true", ...

private:
  // Window control calls come with either a map holding windowId or the bare id as an integer. The
  // map is tried first; with neither form the result is -1, which matches no window a test uses.
  static int idOf(const Value& arguments) {
    const Value* id = arguments.isMap() ? arguments.find(QStringLiteral("windowId")) : nullptr;
    return id && id->isInt() ? int(id->asInt()) : int(arguments.isInt() ? arguments.asInt() : -1);
  }
  // Reads a number whether it was sent as a double or as an integer, since the channel keeps the
  // two apart. The key has to be present: there is no fallback for a missing one.
  static double real(const Value& arguments, const char* key) {
    const Value* value = arguments.find(QLatin1String(key));
    return value->isDouble() ? value->asDouble() : double(value->asInt());
  }

  // Records first and answers after, so a call that gets an error back would still be listed. Mere
  // questions, isMaximized and getFrame, are answered but not listed; the tests can then compare
  // the list with just the calls that change a window.
  void onControl(const MethodCall& call, uiengine::MethodResult& result) {
    const QString id = QString::number(idOf(call.arguments));
    if (call.method == QLatin1String("setFrame")) {
      calls << QStringLiteral("%1 setFrame %2,%3 %4x%5")
                   .arg(id, number(real(call.arguments, "left")), number(real(call.arguments, "top")),
                        number(real(call.arguments, "width")), number(real(call.arguments, "height")));
    } else if (call.method != QLatin1String("isMaximized") && call.method != QLatin1String("getFrame") &&
               call.method != QLatin1String("setTitle")) { // a terminal window names its tab's peer when it likes
      calls << id + QLatin1Char(' ') + call.method;
    }
    if (call.method == QLatin1String("isMaximized")) return result.success(maximized);
    if (call.method == QLatin1String("getFrame")) {
      // The error stands for a window that has no frame to report. Saving treats it as nothing to
      // store and still ends normally, which whatIsNotSaved checks.
      if (!frame) return result.error(QStringLiteral("no_window"), QStringLiteral("hidden"));
      // The answer names the corner x and y, while setFrame sends left and top. The two directions
      // use different keys, so one map cannot be reused for the other.
      return result.success(Value(uiengine::makeMap({{QStringLiteral("x"), frame->x()},
                                                     {QStringLiteral("y"), frame->y()},
                                                     {QStringLiteral("width"), frame->width()},
                                                     {QStringLiteral("height"), frame->height()}})));
    }
    result.success();
  }

  // Plays every other window at once: the target id is written into the log, but the scripted
  // answers are the same whichever window is asked. A method without a script is answered with an
  // empty success, so the caller is not left waiting.
  void onInterWindow(const MethodCall& call, uiengine::MethodResult& result) {
    const Value* target = call.arguments.find(QStringLiteral("targetWindowId"));
    const Value* arguments = call.arguments.find(QStringLiteral("arguments"));
    calls << QStringLiteral("%1 <- %2 %3")
                 .arg(target ? target->toString() : QStringLiteral("?"), call.method,
                      arguments ? arguments->toString() : QStringLiteral("null"));
    // With no list scripted, the call falls through to the empty success at the end, as from a
    // window that has nothing to tell.
    if (call.method == QLatin1String("get_remote_list") && remoteList) return result.success(*remoteList);
    if (call.method == kFrameStepMethod) return result.success(frameStep);
    result.success();
  }

  uiengine::MethodChannel m_control;
  uiengine::MethodChannel m_interWindow;
};

// Options shared by the session and the main window. The library path is built from
// BRISEN_BIN_DIR, so that variable has to be set in the environment the test runs in.
AppContext::Options coreOptions() {
  AppContext::Options options;
  options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
  options.documentsDir = QStringLiteral("/home/u/Documents");
  options.deviceName = QStringLiteral("deskhost");
  return options;
}

// A session window whose multi-window plugin is the recorder; no view. Its saves' quiet second
// runs on a clock the test moves.
struct SessionWindow {
  // The launch text is the JSON a session window is started with: "type" is the integer value of
  // WindowType, "id" the peer, and "display" or "screen_rect" may follow. The id given here is the
  // one the window regards as its own.
  explicit SessionWindow(int id, const QString& launch) {
    AppContext::Options options = coreOptions();
    // The clock has to be in the options before the context is made. The test keeps a share of it
    // and moves it by hand, so a pending save becomes due through advance and not through real
    // time.
    options.frameSaveClock = clock;
    context = makeWindowContext(engine, QStringList{"multi_window", QString::number(id), launch}, options);
    // makeWindowContext hands out a context that the engine would otherwise own as its parent.
    // Detached, it belongs to the unique_ptr alone, and as the last member it is destroyed before
    // the recorder and the engine it uses.
    context->setParent(nullptr);
  }
  // Returns false when the start has not finished within 30 seconds. Tests that want to see the
  // calls made during the start must not use this, because it empties the list.
  bool start() {
    WindowStart::of(*context).start();
    const bool started = QTest::qWaitFor([&] { return AppContext::TestAccess::started(*context); }, 30000);
    casement.calls.clear(); // what the start asked is not what a test looks at
    return started;
  }
  AppContext& app() { return *context; }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  uiengine::Engine engine;
  RecordedCasement casement{engine};
  std::unique_ptr<AppContext> context;
};

// Runs a window step to its end; false when it failed or never ended.
bool settles(QCoro::Task<void>&& task, QString* error = nullptr) {
  // The task is moved into settle, which keeps its outcome in a shared state, so the caller's task
  // is used up. When the wait runs out, error is left untouched; it is filled only when the task
  // ended with a failure.
  auto settled = settle(std::move(task));
  if (!waitUntil([&] { return settled->done; })) return false;
  if (settled->error && error) *error = errorText(settled->error);
  return !settled->error;
}

// What restoring the remote-desktop window for the peer asked of window control; "failed" when the
// restore failed.
QStringList restoredFor(SessionWindow& w, int windowId, std::optional<int> display, const QString& peerId) {
  // Emptied first, so the returned list holds what this one restore asked and nothing from an
  // earlier step of the test.
  w.casement.calls.clear();
  if (!settles(restoreWindowPosition(w.app(), WindowType::RemoteDesktop, windowId, display, peerId)))
    return {QStringLiteral("failed")};
  return w.casement.calls;
}

// The main window on a real top-level window with the window-management plugin.
struct MainWindow {
  // clock: the time its saves' quiet second runs on; none: Qt's timers.
  explicit MainWindow(std::shared_ptr<ManualClock> clock = nullptr) {
    // The view gets the host as its Qt parent, which deletes it. The view and the
    // window-management plugin are in place before the context is made, because the main window is
    // placed and read through that plugin and not through the recorder.
    new uiengine::EngineView(engine, &host);
    // Above the least size the home page keeps its window at.
    host.resize(640, 480);
    registerWindowManagerPlugin(engine);
    AppContext::Options options = coreOptions();
    options.frameSaveClock = std::move(clock);
    context = makeWindowContext(engine, {}, options).release(); // owned by the engine
  }
  bool start() {
    WindowStart::of(*context).start();
    return QTest::qWaitFor([&] { return AppContext::TestAccess::started(*context); }, 30000);
  }
  // The start's own save of the frame it placed waits for a quiet second; on a loaded machine that
  // second can end among a test's own stores and write over them. Written now, it is out of the way.
  bool saveStartFrame() { return settles(saveWindowPosition(*context, WindowType::Main, std::nullopt, true)); }
  AppContext& app() { return *context; }
  // Mixes two rectangles on purpose: the corner includes the window's decoration, the size does
  // not. Saved main frames have the same form, so comparing with host.geometry() would differ
  // wherever the platform draws a title bar.
  QRect frame() const { return QRect(host.frameGeometry().topLeft(), host.size()); }

  uiengine::Engine engine;
  HostWindow host{engine};
  RecordedCasement casement{engine};
  AppContext* context = nullptr;
};

// Equal to frameText(100, 50, 1000, 600), written out by hand so that the tests also hold the
// exact stored text: key order, a decimal in each number, and both flags present.
const QString kFrame = QStringLiteral(
    R"({"width":1000.0,"height":600.0,"offsetWidth":100.0,"offsetHeight":50.0,"isMaximized":false,"isFullscreen":false})");

// Takes the place first and the size after it, though the stored text has the size first.
// offsetWidth is the x and offsetHeight the y. All six fields are set, so the result never holds a
// null; tests that need one write the JSON themselves.
QString frameText(double x, double y, double w, double h, bool maximized = false, bool fullscreen = false) {
  LastWindowPosition p;
  p.width = w;
  p.height = h;
  p.offsetWidth = x;
  p.offsetHeight = y;
  p.isMaximized = maximized;
  p.isFullscreen = fullscreen;
  return p.toString();
}

// Two monitors side by side, the right one larger and with no task bar.
std::vector<ScreenInfo> twoScreens() {
  // The left screen spans 0 to 1920 and loses its lowest 40 to the task bar (1080 against 1040).
  // The right one spans 1920 to 4480 and reaches down to 1440, so there is an empty corner under
  // the left screen that the placing tests make use of.
  return {ScreenInfo{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0},
          ScreenInfo{QRectF(1920, 0, 2560, 1440), QRectF(1920, 0, 2560, 1440), 1.5}};
}

// Sets an environment variable for as long as it lives.
class ScopedEnv {
public:
  // The name is kept as a pointer and not copied, so it has to outlive the object; a string
  // literal does.
  ScopedEnv(const char* name, const QByteArray& value) : m_name(name) { qputenv(name, value); }
  // Removes the variable instead of putting back an earlier value, so a value set from outside the
  // test is gone afterwards.
  ~ScopedEnv() { qunsetenv(m_name); }

private:
  const char* m_name;
};

} // namespace

class TestWindowPosition : public QObject {
  Q_OBJECT
  StandInCore core;
  // Declared after the core it works on and also released in cleanupTestCase, so it is gone before
  // the core is. It lets a test check what was stored without going through the window under test.
  std::unique_ptr<BridgeWindow> store; // reads and writes the core's stores directly

  QString local(const QString& key) { return store->bridge().getLocalUiOption(key); }
  // Waits for the write to end, so a restore or a read on the next line finds the new value. An
  // empty value is how a test unsets a key.
  void setLocal(const QString& key, const QString& value) { QCoro::waitFor(store->bridge().setLocalUiOption(key, value)); }
  QString peer(const QString& id, const QString& key) { return store->bridge().mainGetPeerUiOptionSync(id, key); }
  void setPeer(const QString& id, const QString& key, const QString& value) {
    store->bridge().mainSetPeerUiOptionSync(id, key, value);
  }

private slots:
  void initTestCase() { store = std::make_unique<BridgeWindow>(core); }
  void cleanupTestCase() { store.reset(); }

  // A test that stores a frame under another peer id or another kind has to have its key added to
  // these lists; otherwise the frame stays in the store and the next test that restores it will be
  // moved by it.
  void init() {
    core.reset();
    // The stores outlive a run: every frame a test may look at starts unset. Read first (at once),
    // written only where something is stored: most tests store nothing.
    for (const char* prefix : {"wm_", "wm_incoming_", "wm_outgoing_"})
      for (WindowType type : {WindowType::Main, WindowType::RemoteDesktop, WindowType::FileTransfer,
                              WindowType::ViewCamera, WindowType::PortForward, WindowType::Terminal}) {
        // Prefix and kind give the whole key, for instance "wm_incoming_" and "Main" make
        // "wm_incoming_Main". windowFrameKey builds it the same way, which is why the three
        // prefixes cover the ordinary, incoming-only and outgoing-only builds.
        const QString key = QLatin1String(prefix) + windowTypeName(type);
        if (!local(key).isEmpty()) setLocal(key, QString());
      }
    for (const char* id : {"p1", "p2", "p3"})
      for (const char* key : {"wm_RemoteDesktop", "wm_ViewCamera"})
        if (!peer(QLatin1String(id), QLatin1String(key)).isEmpty()) setPeer(QLatin1String(id), QLatin1String(key), QString());
  }

  // --- The stored text ---------------------------------------------------------------------------

  void storedTextKeepsOrderNullsAndRealNumbers() {
    // Two fields are left unset to show that they are written as null and not dropped. The whole
    // number 1280 must come out as 1280.0, since the reader refuses numbers without a decimal
    // point or exponent; the last check reads the text back to prove the two agree.
    LastWindowPosition p;
    p.width = 1280;
    p.height = 720.5;
    p.offsetHeight = -8;
    p.isFullscreen = true;
    QCOMPARE(p.toString(), QStringLiteral(R"({"width":1280.0,"height":720.5,"offsetWidth":null,"offsetHeight":-8.0,)"
                                          R"("isMaximized":null,"isFullscreen":true})"));
    QCOMPARE(LastWindowPosition().toString(),
             QStringLiteral(R"({"width":null,"height":null,"offsetWidth":null,"offsetHeight":null,"isMaximized":null,"isFullscreen":null})"));
    QCOMPARE(LastWindowPosition::loadFromString(p.toString()), std::optional<LastWindowPosition>(p));
  }

  // A missing key and a null read alike, as absent. One field of the wrong type spoils the whole
  // text: in the "integer width" row the height 720.0 is fine, yet nothing is read. 1280 is
  // refused while 1280.0 and 1.28e3 are accepted.
  void loadFromString_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<std::optional<double>>("width");
    QTest::addColumn<std::optional<double>>("offsetHeight");
    QTest::addColumn<std::optional<bool>>("isMaximized");
    const std::optional<double> none;
    const std::optional<bool> noFlag;
    QTest::newRow("full frame") << kFrame << true << std::optional<double>(1000) << std::optional<double>(50)
                                << std::optional<bool>(false);
    QTest::newRow("all null") << R"({"width":null,"height":null,"offsetWidth":null,"offsetHeight":null,"isMaximized":null,"isFullscreen":null})"
                              << true << none << none << noFlag;
    QTest::newRow("keys missing read as absent") << R"({"width":1280.0})" << true << std::optional<double>(1280) << none
                                                 << noFlag;
    QTest::newRow("empty object") << "{}" << true << none << none << noFlag;
    QTest::newRow("other keys ignored") << R"({"width":0.5,"extra":"x"})" << true << std::optional<double>(0.5) << none
                                        << noFlag;
    QTest::newRow("exponent is a real") << R"({"width":1.28e3})" << true << std::optional<double>(1280) << none << noFlag;
    QTest::newRow("negative offset") << R"({"offsetHeight":-1080.0,"isMaximized":true})" << true << none
                                     << std::optional<double>(-1080) << std::optional<bool>(true);
    QTest::newRow("empty text") << "" << false << none << none << noFlag;
    QTest::newRow("integer width") << R"({"width":1280,"height":720.0})" << false << none << none << noFlag;
    QTest::newRow("integer offset") << R"({"offsetWidth":0})" << false << none << none << noFlag;
    QTest::newRow("number as text") << R"({"width":"1280.0"})" << false << none << none << noFlag;
    QTest::newRow("flag as number") << R"({"isMaximized":1})" << false << none << none << noFlag;
    QTest::newRow("flag as text") << R"({"isFullscreen":"true"})" << false << none << none << noFlag;
    QTest::newRow("not JSON") << "{width:1280.0}" << false << none << none << noFlag;
    QTest::newRow("cut short") << R"({"width":1280.0)" << false << none << none << noFlag;
    QTest::newRow("trailing text") << R"({"width":1280.0} x)" << false << none << none << noFlag;
    QTest::newRow("blank") << "  " << false << none << none << noFlag;
    QTest::newRow("a list") << "[1280.0,720.0]" << false << none << none << noFlag;
    QTest::newRow("null") << "null" << false << none << none << noFlag;
    QTest::newRow("a number") << "1280.0" << false << none << none << noFlag;
  }
  void loadFromString() {
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(std::optional<double>, width);
    QFETCH(std::optional<double>, offsetHeight);
    QFETCH(std::optional<bool>, isMaximized);
    const auto p = LastWindowPosition::loadFromString(text);
    QCOMPARE(p.has_value(), read);
    // The refused rows end here, as there is no value whose fields could be compared.
    if (!p) return;
    QCOMPARE(p->width, width);
    QCOMPARE(p->offsetHeight, offsetHeight);
    QCOMPARE(p->isMaximized, isMaximized);
  }

  // The copy is reset between the two changes, so each inequality comes from a single field. A
  // save compares frames to decide whether there is something to write, so a field left out of
  // equals would make its change go unsaved.
  void equalsComparesEveryField() {
    const LastWindowPosition a = *LastWindowPosition::loadFromString(kFrame);
    LastWindowPosition b = a;
    QVERIFY(a.equals(b));
    b.isFullscreen = std::nullopt; // absent is not false
    QVERIFY(!a.equals(b));
    b = a;
    b.offsetWidth = 100.5;
    QVERIFY(!a.equals(b));
  }

  // --- Keys ----------------------------------------------------------------------------------------

  void keyOfEachKindAndBuild_data() {
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<bool>("outgoing");
    QTest::addColumn<WindowType>("type");
    QTest::addColumn<QString>("key");
    QTest::newRow("ordinary main") << false << false << WindowType::Main << "wm_Main";
    QTest::newRow("ordinary remote desktop") << false << false << WindowType::RemoteDesktop << "wm_RemoteDesktop";
    QTest::newRow("ordinary file transfer") << false << false << WindowType::FileTransfer << "wm_FileTransfer";
    QTest::newRow("ordinary camera") << false << false << WindowType::ViewCamera << "wm_ViewCamera";
    QTest::newRow("ordinary port forward") << false << false << WindowType::PortForward << "wm_PortForward";
    QTest::newRow("ordinary terminal") << false << false << WindowType::Terminal << "wm_Terminal";
    QTest::newRow("incoming-only main") << true << false << WindowType::Main << "wm_incoming_Main";
    QTest::newRow("outgoing-only remote desktop") << false << true << WindowType::RemoteDesktop
                                                  << "wm_outgoing_RemoteDesktop";
    // A build that answers yes to both questions is filed under incoming; the order of the two
    // checks in windowFramePrefixFor decides this.
    QTest::newRow("both: incoming wins") << true << true << WindowType::Main << "wm_incoming_Main";
  }
  void keyOfEachKindAndBuild() {
    QFETCH(bool, incoming);
    QFETCH(bool, outgoing);
    QFETCH(WindowType, type);
    QFETCH(QString, key);
    // The pure function is checked first with the flags given directly, then the same row goes
    // through a window that has to ask the core for them.
    QCOMPARE(windowFramePrefixFor(incoming, outgoing) + windowTypeName(type), key);
    // The window asks the core afresh each time.
    SessionWindow w(3, R"({"type":2})");
    QVERIFY(w.start());
    // Scripted after the start, because one scripted answer serves one read and the start could
    // use it up.
    core.scriptSync("is_incoming_only", incoming ? "[true, true]" : "[false, true]");
    // An incoming-only build is settled by the first question. An outgoing answer scripted for it
    // would stay queued and be taken by the second windowFrameKey call below, which expects the
    // plain "wm_" key.
    if (!incoming) core.scriptSync("is_outgoing_only", outgoing ? "[true, true]" : "[false, true]"); // asked only then
    // The first call uses up the scripted answers and the second gets the core's normal ones. Two
    // different keys from the same window show that the build kind is not remembered between
    // calls.
    QCOMPARE(windowFrameKey(w.app(), type), key);
    QCOMPARE(windowFrameKey(w.app(), type), QStringLiteral("wm_") + windowTypeName(type)); // the core's own build
  }

  void eachBuildKindSavesUnderItsOwnKey_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("key");
    QTest::newRow("incoming-only") << "is_incoming_only" << "wm_incoming_Main";
    QTest::newRow("outgoing-only") << "is_outgoing_only" << "wm_outgoing_Main";
  }
  void eachBuildKindSavesUnderItsOwnKey() {
    QFETCH(QString, op);
    QFETCH(QString, key);
    MainWindow w;
    QVERIFY(w.start());
    // A scripted answer is used up by one read, and a running main window may ask as well, so
    // several are queued to make sure that the save itself gets one.
    for (int i = 0; i < 8; ++i) core.scriptSync(op.toLatin1().constData(), "[true, true]"); // the rest is dropped at reset
    QVERIFY(settles(saveWindowPosition(w.app(), WindowType::Main, std::nullopt, true)));
    const auto stored = LastWindowPosition::loadFromString(local(key));
    QVERIFY2(stored, qPrintable(local(key)));
    QCOMPARE(QRect(int(*stored->offsetWidth), int(*stored->offsetHeight), int(*stored->width), int(*stored->height)),
             w.frame());
    // The ordinary key must stay empty, or a frame of one build kind would show up in another that
    // shares the same store.
    QCOMPARE(local("wm_Main"), QString());
  }

  // --- Saving session windows ----------------------------------------------------------------------

  void sessionWindowSavesItsKindAndEveryPeerOfItsTabs() {
    // The window saves itself, so it knows its own step and has no need to ask for it: the list of
    // calls holds get_remote_list alone. Compare anotherWindowsStepIsAskedOfIt, where a second
    // window is saved and get_frame_step comes first.
    SessionWindow w(2, R"({"type":1,"id":"p1"})");
    QVERIFY(w.start());
    w.casement.frame = QRectF(100, 50, 1000, 600);
    w.casement.remoteList = QStringLiteral("p1,p2");
    QVERIFY(settles(saveWindowPosition(w.app(), WindowType::RemoteDesktop, 2, true)));
    // Never restored, the window was moved by no step: none goes back out.
    QCOMPARE(local("wm_RemoteDesktop"), kFrame);
    QCOMPARE(peer("p1", "wm_RemoteDesktop"), kFrame);
    QCOMPARE(peer("p2", "wm_RemoteDesktop"), kFrame);
    QCOMPARE(w.casement.calls, QStringList{"2 <- get_remote_list null"});
  }

  // One hidden session window reused for one new peer after another opens at one place each time,
  // not a step further than the last (and, in time, off the screen).
  void aReusedWindowForNewPeersStaysInPlace_data() {
    // Window 1 is moved 56 for its id and another 56 for each display number. From the kind's
    // (150,130) that gives (206,186) without a display, (262,242) on display 1 and (318,298) on
    // display 2. The peer keeps the place without the display's part: 318 - 112 = 206.
    QTest::addColumn<std::optional<int>>("display");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QPoint>("peerFrame"); // what each peer keeps: the display's step goes back out
    QTest::newRow("no display") << std::optional<int>() << QPoint(206, 186) << QPoint(206, 186);
    QTest::newRow("display 1") << std::optional<int>(1) << QPoint(262, 242) << QPoint(206, 186);
    QTest::newRow("display 2") << std::optional<int>(2) << QPoint(318, 298) << QPoint(206, 186);
  }
  void aReusedWindowForNewPeersStaysInPlace() {
    QFETCH(std::optional<int>, display);
    QFETCH(QPoint, at);
    QFETCH(QPoint, peerFrame);
    SessionWindow w(1, R"({"type":1,"id":"p1"})");
    QVERIFY(w.start());
    // Replaces the real monitors, as otherwise the outcome would depend on the machine the test
    // runs on. It is set after the start, so it applies to the restores the test asks for itself.
    WindowSizeService::TestAccess::setScreenSource(windowSizeService(w.app()), twoScreens);
    setLocal("wm_RemoteDesktop", frameText(150, 130, 1000, 600));
    const QString placed = QStringLiteral("1 setFrame %1,%2 1000x600").arg(at.x()).arg(at.y());
    for (const char* peerId : {"p1", "p2", "p3"}) {
      QCOMPARE(restoredFor(w, 1, display, QString::fromLatin1(peerId)), QStringList{placed});
      // The recorder does not move anything, so the test reports the frame the window was just
      // told to take, as if the user had left it there.
      w.casement.frame = QRectF(at, QSizeF(1000, 600));
      w.casement.remoteList = QString::fromLatin1(peerId);
      QVERIFY(settles(saveWindowPosition(w.app(), WindowType::RemoteDesktop, 1, true)));
      // The whole step is taken off before the kind's frame is written: for display 1, 262 - 112 =
      // 150 and 242 - 112 = 130. If the frame were stored as it stood, p2 would open at 374 and p3
      // further still.
      QCOMPARE(local("wm_RemoteDesktop"), frameText(150, 130, 1000, 600));
    }
    // p1 now has a frame of its own, so reopening adds the display's part but not the window's:
    // for display 1, 206 + 56 = 262, the place it had before.
    QCOMPARE(peer("p1", "wm_RemoteDesktop"), frameText(peerFrame.x(), peerFrame.y(), 1000, 600));
    // A peer's window reopened on its display opens where it was, not a display's step further.
    QCOMPARE(restoredFor(w, 1, display, QStringLiteral("p1")), QStringList{placed});
  }

  // A hidden window reused for a peer sent to a screen is placed there, not restored: the step of
  // its former peer's restore is not in its frame, and saving takes none back.
  void aReusedWindowSentToAScreenTakesNoStepBack() {
    // The first restore leaves the window with a remembered step of 56. Placing it on a screen has
    // to forget that step; if it were kept, the last save would write 1950 - 56 = 1894, which lies
    // on the other screen.
    SessionWindow w(1, R"({"type":1,"id":"p1"})");
    QVERIFY(w.start());
    WindowSizeService::TestAccess::setScreenSource(windowSizeService(w.app()), twoScreens);
    setLocal("wm_RemoteDesktop", frameText(150, 130, 1000, 600));
    QCOMPARE(restoredFor(w, 1, std::nullopt, QStringLiteral("p1")), QStringList{"1 setFrame 206,186 1000x600"});
    w.casement.frame = QRectF(206, 186, 1000, 600);

    // The rectangle is the right-hand screen. The window is first put 30 in from its corner, at
    // (1950,30) with 600 by 400, and the full screen follows after that.
    QVERIFY(settles(setNewConnectWindowFrame(w.app(), 1, QStringLiteral("p2"), 0, WindowType::RemoteDesktop,
                                             std::nullopt, QRectF(1920, 0, 2560, 1440))));
    QVERIFY(w.casement.calls.contains("1 setFrame 1950,30 600x400"));
    // The user leaves the full screen it went to, and closes the window there.
    QTRY_VERIFY(w.app().stateGlobal().fullscreen());
    // The save must find a normal window. In full screen it would keep the stored normal frame and
    // change just the flags, and the step would not be tested at all.
    w.app().stateGlobal().setFullscreen(false, false);
    w.casement.frame = QRectF(1950, 30, 600, 400);
    w.casement.remoteList = QStringLiteral("p2");
    QVERIFY(settles(saveWindowPosition(w.app(), WindowType::RemoteDesktop, 1, true)));
    QCOMPARE(local("wm_RemoteDesktop"), frameText(1950, 30, 600, 400));
    QCOMPARE(peer("p2", "wm_RemoteDesktop"), frameText(1950, 30, 600, 400));
  }

  // A window placed at its peer's own frame was moved by no window step: closed where it opened,
  // it leaves the kind's frame there too, and the next new peer's window opens one step from it,
  // with its top strip on the screen.
  void aWindowAtItsPeersFrameStoresItUnmoved() {
    // Window 3 would be moved by 3 * 56 = 168 from the kind's frame, but a peer's own frame is
    // used as it is. Were the 168 still taken off when saving, the kind's frame would become
    // (-128,-138), above the top of the screen.
    setPeer("p1", "wm_RemoteDesktop", frameText(40, 30, 1000, 600));
    {
      SessionWindow w(3, R"({"type":1,"id":"p1"})");
      QVERIFY(w.start());
      WindowSizeService::TestAccess::setScreenSource(windowSizeService(w.app()), twoScreens);
      QCOMPARE(restoredFor(w, 3, std::nullopt, QStringLiteral("p1")), QStringList{"3 setFrame 40,30 1000x600"});
      w.casement.frame = QRectF(40, 30, 1000, 600);
      w.casement.remoteList = QStringLiteral("p1");
      QVERIFY(settles(saveWindowPosition(w.app(), WindowType::RemoteDesktop, 3, true)));
      QCOMPARE(local("wm_RemoteDesktop"), frameText(40, 30, 1000, 600));
      QCOMPARE(peer("p1", "wm_RemoteDesktop"), frameText(40, 30, 1000, 600));
    }
    SessionWindow next(1, R"({"type":1,"id":"p3"})");
    QVERIFY(next.start());
    WindowSizeService::TestAccess::setScreenSource(windowSizeService(next.app()), twoScreens);
    // No frame is stored for p3, so it starts from the kind's (40,30) that the first window left,
    // moved by 56 for window 1.
    QCOMPARE(restoredFor(next, 1, std::nullopt, QStringLiteral("p3")), QStringList{"1 setFrame 96,86 1000x600"});
  }

  // The main window saves the session windows it closes: each one tells the step its own last
  // restore took, which the main window cannot know.
  void anotherWindowsStepIsAskedOfIt() {
    // Two windows take the two sides of one exchange: this one is restored and yields the step,
    // the other one saves on its behalf with that step as the scripted answer.
    SessionWindow placed(1, R"({"type":1,"id":"p1"})");
    QVERIFY(placed.start());
    WindowSizeService::TestAccess::setScreenSource(windowSizeService(placed.app()), twoScreens);
    setLocal("wm_RemoteDesktop", frameText(150, 130, 1000, 600));
    QVERIFY(settles(restoreWindowPosition(placed.app(), WindowType::RemoteDesktop, 1, 1, QStringLiteral("p1"))));
    const Value step = restoredFrameStep(placed.app());
    // "kind" is the whole distance from the kind's frame, 56 for window 1 and 56 for display 1;
    // "peer" is the display's part alone. The saving window takes the first off the kind's frame
    // and the second off the peer's.
    QVERIFY2(step == Value(uiengine::makeMap({{QStringLiteral("kind"), 112.0}, {QStringLiteral("peer"), 56.0}})),
             qPrintable(step.toString()));

    SessionWindow saving(2, R"({"type":1,"id":"p2"})");
    QVERIFY(saving.start());
    // Window 2 saves window 1. From (262,242) the kind gets 262 - 112 = 150 and the peer 262 - 56
    // = 206. The step has to come from window 1, as window 2 made no such restore itself.
    saving.casement.frameStep = step;
    saving.casement.frame = QRectF(262, 242, 1000, 600);
    saving.casement.remoteList = QStringLiteral("p1");
    QVERIFY(settles(saveWindowPosition(saving.app(), WindowType::RemoteDesktop, 1, true)));
    QCOMPARE(local("wm_RemoteDesktop"), frameText(150, 130, 1000, 600));
    QCOMPARE(peer("p1", "wm_RemoteDesktop"), frameText(206, 186, 1000, 600));
    QCOMPARE(saving.casement.calls, (QStringList{"1 <- get_frame_step null", "1 <- get_remote_list null"}));

    // A window that answers nothing was not moved.
    saving.casement.frameStep = Value();
    saving.casement.frame = QRectF(300, 200, 1000, 600);
    QVERIFY(settles(saveWindowPosition(saving.app(), WindowType::RemoteDesktop, 1, true)));
    QCOMPARE(local("wm_RemoteDesktop"), frameText(300, 200, 1000, 600));
  }

  // Maximised or in full screen, the window stores the kind's frame it read, which has no step in it.
  void maximisedWindowStoresTheKindsFrameAsItWas() {
    // The stored (10,20) must come back with nothing but the maximised flag changed. A step
    // belongs to a frame reported by the window, and here the frame comes from the store.
    SessionWindow w(3, R"({"type":1,"id":"p1"})");
    QVERIFY(w.start());
    setLocal("wm_RemoteDesktop", frameText(10, 20, 900, 500));
    w.casement.maximized = true;
    w.casement.remoteList = QStringLiteral("p1");
    QVERIFY(settles(saveWindowPosition(w.app(), WindowType::RemoteDesktop, 3, true)));
    QCOMPARE(local("wm_RemoteDesktop"), frameText(10, 20, 900, 500, true));
  }

  void maximisedSessionWindowKeepsTheNormalFrames() {
    SessionWindow w(2, R"({"type":1,"id":"p1"})");
    QVERIFY(w.start());
    setLocal("wm_RemoteDesktop", frameText(10, 20, 900, 500));
    // The null height is deliberate: p1 keeps its own 800, 30 and 40 and takes the height 500 from
    // the kind's frame, while p2 has nothing stored and takes the kind's frame whole.
    setPeer("p1", "wm_RemoteDesktop", R"({"width":800.0,"height":null,"offsetWidth":30.0,"offsetHeight":40.0,"isMaximized":false,"isFullscreen":false})");
    w.casement.maximized = true;
    w.casement.frame = QRectF(0, 0, 1920, 1040); // what a maximised window reports: not to be stored
    w.casement.remoteList = QStringLiteral("p1,p2");
    QVERIFY(settles(saveWindowPosition(w.app(), WindowType::RemoteDesktop, 2, true)));
    QCOMPARE(local("wm_RemoteDesktop"), frameText(10, 20, 900, 500, true));
    // Each peer keeps its own fields; what it lacks comes from the kind's normal frame.
    QCOMPARE(peer("p1", "wm_RemoteDesktop"), frameText(30, 40, 800, 500, true));
    QCOMPARE(peer("p2", "wm_RemoteDesktop"), frameText(10, 20, 900, 500, true));
  }

  void fullScreenWindowWithoutAStoredFrameStoresOnlyItsState() {
    SessionWindow w(4, R"({"type":2})");
    QVERIFY(w.start());
    // Sets the state directly, so the window does not go through the steps of entering full screen
    // and no frame is stored on the way.
    w.app().stateGlobal().fullscreen.set(true);
    w.casement.frame = QRectF(0, 0, 1920, 1080);
    QVERIFY(settles(saveWindowPosition(w.app(), WindowType::FileTransfer, 4, true)));
    // With no normal frame known, the four numbers stay null and the 1920 by 1080 the window
    // reports is not used; restored as a normal size, it would fill the screen. isMaximized is
    // false and not null because the window did answer that question.
    QCOMPARE(local("wm_FileTransfer"),
             QStringLiteral(R"({"width":null,"height":null,"offsetWidth":null,"offsetHeight":null,"isMaximized":false,"isFullscreen":true})"));
  }

  void otherKindsKeepNoPeerFrames() {
    SessionWindow w(4, R"({"type":2})");
    QVERIFY(w.start());
    w.casement.frame = QRectF(100, 50, 1000, 600);
    // A list is offered to show that it is not asked for: the empty list of calls proves that a
    // file-transfer window does not even send get_remote_list.
    w.casement.remoteList = QStringLiteral("p1");
    QVERIFY(settles(saveWindowPosition(w.app(), WindowType::FileTransfer, 4, true)));
    QCOMPARE(local("wm_FileTransfer"), kFrame);
    QCOMPARE(w.casement.calls, QStringList{});
  }

  // Two ways of not saving are told apart by the fails column. A frame that cannot be read, or
  // that lies beyond 10000 to the left or downwards, is skipped and the task ends normally; a
  // session window without an id makes the task fail.
  void whatIsNotSaved_data() {
    QTest::addColumn<std::optional<QRectF>>("frame");
    QTest::addColumn<bool>("withId");
    QTest::addColumn<bool>("fails");
    QTest::newRow("hidden window cannot report its frame") << std::optional<QRectF>() << true << false;
    QTest::newRow("far left") << std::optional<QRectF>(QRectF(-10001, 0, 800, 600)) << true << false;
    QTest::newRow("far down") << std::optional<QRectF>(QRectF(0, 10000.5, 800, 600)) << true << false;
    QTest::newRow("no window id") << std::optional<QRectF>(QRectF(0, 0, 800, 600)) << false << true;
  }
  void whatIsNotSaved() {
    QFETCH(std::optional<QRectF>, frame);
    QFETCH(bool, withId);
    QFETCH(bool, fails);
    SessionWindow w(4, R"({"type":2})");
    QVERIFY(w.start());
    w.casement.frame = frame;
    // Counted after the start, and later compared with the same counter. An empty store alone
    // would not show a write that stored an empty text.
    const int64_t writes = core.calls("set_local_ui_option");
    QString error;
    QCOMPARE(settles(saveWindowPosition(w.app(), WindowType::FileTransfer, withId ? std::optional<int>(4) : std::nullopt, true),
                     &error),
             !fails);
    if (fails) QVERIFY2(error.contains("windowId cannot be null"), qPrintable(error));
    w.clock->advance(2s); // nothing was left to write later either
    core.waitIdle();
    QCOMPARE(core.calls("set_local_ui_option"), writes);
    QCOMPARE(local("wm_FileTransfer"), QString());
  }

  // The manual clock makes the edge exact: nothing at 999 ms, the write at 1000 ms. The second,
  // equal save neither adds a write nor pushes the first one back.
  void aBurstIsWrittenOnceAfterAQuietSecond() {
    SessionWindow w(4, R"({"type":2})");
    QVERIFY(w.start());
    w.casement.frame = QRectF(100, 50, 1000, 600);
    const int64_t writes = core.calls("set_local_ui_option");
    QVERIFY(settles(saveWindowPosition(w.app(), WindowType::FileTransfer, 4)));
    QVERIFY(settles(saveWindowPosition(w.app(), WindowType::FileTransfer, 4))); // the same frame again
    QCOMPARE(core.calls("set_local_ui_option"), writes); // still quiet
    w.clock->advance(999ms);
    core.waitIdle();
    QCOMPARE(core.calls("set_local_ui_option"), writes); // not before the quiet second has passed
    w.clock->advance(1ms);
    // The clock makes the write due at once, but it still has to reach the core, hence the retry.
    // Moving the clock further afterwards shows that there is no second write behind it.
    QTRY_COMPARE(core.calls("set_local_ui_option"), writes + 1);
    core.waitIdle(); // the write is counted as it begins
    QCOMPARE(local("wm_FileTransfer"), kFrame);
    w.clock->advance(1300ms);
    core.waitIdle();
    QCOMPARE(core.calls("set_local_ui_option"), writes + 1);

    // Unchanged and nothing pending: even a flush writes nothing.
    QVERIFY(settles(saveWindowPosition(w.app(), WindowType::FileTransfer, 4, true)));
    QCOMPARE(core.calls("set_local_ui_option"), writes + 1);

    // A pending change is written at once by a flush, and not again after the quiet second.
    w.casement.frame = QRectF(110, 50, 1000, 600);
    QVERIFY(settles(saveWindowPosition(w.app(), WindowType::FileTransfer, 4)));
    // The flush finds the frame pending from the line before. It has to write it and also drop the
    // timer, or the same frame would be written again when the clock moves on.
    QVERIFY(settles(saveWindowPosition(w.app(), WindowType::FileTransfer, 4, true)));
    QCOMPARE(core.calls("set_local_ui_option"), writes + 2);
    QCOMPARE(local("wm_FileTransfer"), frameText(110, 50, 1000, 600));
    w.clock->advance(1300ms);
    core.waitIdle();
    QCOMPARE(core.calls("set_local_ui_option"), writes + 2);
  }

  void theLastFrameOfABurstWins() {
    SessionWindow w(4, R"({"type":2})");
    QVERIFY(w.start());
    for (int x : {100, 200, 300}) {
      w.casement.frame = QRectF(x, 50, 1000, 600);
      QVERIFY(settles(saveWindowPosition(w.app(), WindowType::FileTransfer, 4)));
    }
    // The three saves happen at one moment of the manual clock, so a single second is enough for
    // the burst to be over; the earlier frames at 100 and 200 are replaced while still pending.
    w.clock->advance(1s);
    QTRY_COMPARE(local("wm_FileTransfer"), frameText(300, 50, 1000, 600));
  }

  // --- Restoring session windows -------------------------------------------------------------------

  void restoreSessionWindow_data() {
    QTest::addColumn<WindowType>("type");
    QTest::addColumn<std::optional<int>>("display");
    QTest::addColumn<QString>("kindFrame");
    QTest::addColumn<QString>("peerFrame"); // of peer "p1"
    QTest::addColumn<QStringList>("calls");
    const auto rd = WindowType::RemoteDesktop;
    const auto vc = WindowType::ViewCamera;
    const std::optional<int> noDisplay;
    const QString f = frameText(100, 50, 1000, 600);
    QTest::newRow("second window moved 112 from the kind's frame")
        << rd << noDisplay << f << QString() << QStringList{"2 setFrame 212,162 1000x600"};
    QTest::newRow("peer's own frame is not moved")
        << rd << noDisplay << f << frameText(300, 200, 800, 500) << QStringList{"2 setFrame 300,200 800x500"};
    QTest::newRow("peer's own frame still moves by display")
        << rd << std::optional<int>(1) << f << frameText(300, 200, 800, 500) << QStringList{"2 setFrame 356,256 800x500"};
    QTest::newRow("camera on display 1 another 56 further")
        << vc << std::optional<int>(1) << f << QString() << QStringList{"2 setFrame 268,218 1000x600"};
    QTest::newRow("camera without display") << vc << noDisplay << f << QString() << QStringList{"2 setFrame 212,162 1000x600"};
    QTest::newRow("file transfer is not moved") << WindowType::FileTransfer << noDisplay << f << QString()
                                                << QStringList{"2 setFrame 100,50 1000x600"};
    // Width and height are judged separately: an impossible or absent one is replaced by 1280 or
    // 720, and the other one is kept.
    QTest::newRow("width 0.5 restores as 1280")
        << WindowType::Terminal << noDisplay << frameText(100, 50, 0.5, 600) << QString()
        << QStringList{"2 setFrame 100,50 1280x600"};
    QTest::newRow("absurd height restores as 720")
        << WindowType::Terminal << noDisplay << frameText(100, 50, 800, 6481) << QString()
        << QStringList{"2 setFrame 100,50 800x720"};
    QTest::newRow("absent size restores as 1280 by 720")
        << WindowType::PortForward << noDisplay << R"({"offsetWidth":100.0,"offsetHeight":50.0})" << QString()
        << QStringList{"2 setFrame 100,50 1280x720"};
    QTest::newRow("numbers without a decimal point are not read")
        << WindowType::Terminal << noDisplay << R"({"width":1000,"height":600,"offsetWidth":100,"offsetHeight":50})"
        << QString() << QStringList{};
    QTest::newRow("the same with decimal points are")
        << WindowType::Terminal << noDisplay
        << R"({"width":1000.0,"height":600.0,"offsetWidth":100.0,"offsetHeight":50.0})" << QString()
        << QStringList{"2 setFrame 100,50 1000x600"};
    QTest::newRow("nothing stored: left as it is") << rd << noDisplay << QString() << QString() << QStringList{};
    // A peer text that is present but unreadable ends the restore. It does not fall back to the
    // kind's frame, although a good one is stored here.
    QTest::newRow("unreadable peer frame counts as stored") << rd << noDisplay << f << "garbage" << QStringList{};
    // Without both offsets the window is centred; for a session window that is a single center
    // call, with no setFrame for the stored size.
    QTest::newRow("no offset: centred") << WindowType::Terminal << noDisplay << R"({"width":1000.0,"height":600.0})"
                                        << QString() << QStringList{"2 center"};
  }
  void restoreSessionWindow() {
    QFETCH(WindowType, type);
    QFETCH(std::optional<int>, display);
    QFETCH(QString, kindFrame);
    QFETCH(QString, peerFrame);
    QFETCH(QStringList, calls);
    // The launch names the type by the enum's integer value, so the window starts as the same kind
    // that is restored afterwards.
    SessionWindow w(2, QStringLiteral(R"({"type":%1,"id":"p1"})").arg(int(type)));
    QVERIFY(w.start());
    WindowSizeService::TestAccess::setScreenSource(windowSizeService(w.app()), twoScreens);
    setLocal("wm_" + windowTypeName(type), kindFrame);
    // Remote-desktop and camera windows alone have peer frames. The other kinds' rows leave that
    // column empty, and init does not clear such keys.
    if (type == WindowType::RemoteDesktop || type == WindowType::ViewCamera) setPeer("p1", "wm_" + windowTypeName(type), peerFrame);
    QVERIFY(settles(restoreWindowPosition(w.app(), type, 2, display, QStringLiteral("p1"))));
    // The window's title, which a tab's page sets once it is laid out, is no part of its place.
    QStringList placing = w.casement.calls;
    placing.removeIf([](const QString& call) { return call.endsWith(QLatin1String(" setTitle")); });
    QCOMPARE(placing, calls);
  }

  // At least 10 of the window must lie on a screen's usable area: -790 + 800 leaves 10 and is
  // kept, -791 leaves 9 and is centred. At y 1035 just 5 remain above the task bar at 1040. The
  // top edge also has to be on a screen, so y -1 is refused although nearly the whole window
  // shows.
  void restoreOntoTheScreensTheWindowSees_data() {
    QTest::addColumn<QRectF>("stored");
    QTest::addColumn<QString>("call");
    QTest::newRow("on the left screen") << QRectF(100, 50, 800, 600) << "4 setFrame 100,50 800x600";
    QTest::newRow("on the right screen") << QRectF(2500, 300, 800, 600) << "4 setFrame 2500,300 800x600";
    QTest::newRow("across both") << QRectF(1500, 300, 800, 600) << "4 setFrame 1500,300 800x600";
    QTest::newRow("10 left on the left screen") << QRectF(-790, 300, 800, 600) << "4 setFrame -790,300 800x600";
    QTest::newRow("9 left on the left screen") << QRectF(-791, 300, 800, 600) << "4 center";
    QTest::newRow("only under the left task bar") << QRectF(100, 1035, 800, 600) << "4 center";
    QTest::newRow("below the left, beside the right") << QRectF(1000, 1100, 800, 600) << "4 center";
    // At y 1100 the left screen has ended. A width of 800 ends at 1800, short of the right screen,
    // which begins at 1920; a width of 1000 ends at 2000 and so has 80 on it.
    QTest::newRow("below the left, on the right") << QRectF(1000, 1100, 1000, 600) << "4 setFrame 1000,1100 1000x600";
    QTest::newRow("right of everything") << QRectF(4475, 0, 800, 600) << "4 center";
    QTest::newRow("above everything") << QRectF(100, -700, 800, 600) << "4 center";
    // The top strip is where the window is dragged and closed from.
    QTest::newRow("top strip above the left screen") << QRectF(100, -1, 800, 600) << "4 center";
    QTest::newRow("top strip at the left screen's top") << QRectF(100, 0, 800, 600) << "4 setFrame 100,0 800x600";
    QTest::newRow("top strip 10 above the task bar") << QRectF(100, 1030, 800, 600) << "4 setFrame 100,1030 800x600";
  }
  void restoreOntoTheScreensTheWindowSees() {
    QFETCH(QRectF, stored);
    QFETCH(QString, call);
    SessionWindow w(4, R"({"type":2})");
    QVERIFY(w.start());
    WindowSizeService::TestAccess::setScreenSource(windowSizeService(w.app()), twoScreens);
    setLocal("wm_FileTransfer", frameText(stored.x(), stored.y(), stored.width(), stored.height()));
    QVERIFY(settles(restoreWindowPosition(w.app(), WindowType::FileTransfer, 4)));
    QCOMPARE(w.casement.calls, QStringList{call});
  }

  // With no screens known, an area of 3840 by 3840 from the origin takes their place, under the
  // same rule of 10: 3830 is kept and 3831 is not, across and down. On the left the window's right
  // edge counts, so -790 with a width of 800 is still kept.
  void offsetWithoutScreens_data() {
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<bool>("kept");
    QTest::newRow("origin") << QPointF(0, 0) << true;
    QTest::newRow("left edge 10 inside the far side") << QPointF(3830, 0) << true;
    QTest::newRow("left edge 9 inside the far side") << QPointF(3831, 0) << false;
    QTest::newRow("top 10 inside the bottom") << QPointF(0, 3830) << true;
    QTest::newRow("top 9 inside the bottom") << QPointF(0, 3831) << false;
    QTest::newRow("right edge 10 inside") << QPointF(-790, 0) << true;
    QTest::newRow("right edge 9 inside") << QPointF(-791, 0) << false;
    QTest::newRow("above the top") << QPointF(0, -1) << false;
  }
  void offsetWithoutScreens() {
    QFETCH(QPointF, offset);
    QFETCH(bool, kept);
    const auto position = adjustRestoreMainWindowOffset(offset.x(), offset.y(), QSizeF(800, 600), {});
    QCOMPARE(position.has_value(), kept);
    if (kept) QCOMPARE(*position, offset);
    // Half an offset is no offset: either one missing gives no position, with screens or without,
    // and the callers then centre the window.
    QVERIFY(!adjustRestoreMainWindowOffset(std::nullopt, 0.0, QSizeF(800, 600), {}));
    QVERIFY(!adjustRestoreMainWindowOffset(0.0, std::nullopt, QSizeF(800, 600), twoScreens()));
  }

  // The window under test is number 2. Restoring number 5 therefore has to go through a message to
  // that window, as its full-screen state lives there; the state of window 2 must stay off.
  void restoredStatesComeAfterTheFrame_data() {
    QTest::addColumn<int>("windowId");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QStringList>("later");
    QTest::addColumn<bool>("ownFullScreen");
    QTest::newRow("maximised") << 2 << true << QStringList{"2 maximize"} << false;
    // This window's own full screen reaches its frame through its state.
    QTest::newRow("full screen, this window") << 2 << false << QStringList{"2 setFullscreen"} << true;
    QTest::newRow("full screen, another window") << 5 << false << QStringList{"5 <- set_fullscreen true"} << false;
  }
  void restoredStatesComeAfterTheFrame() {
    QFETCH(int, windowId);
    QFETCH(bool, maximized);
    QFETCH(QStringList, later);
    QFETCH(bool, ownFullScreen);
    SessionWindow w(2, R"({"type":2})");
    QVERIFY(w.start());
    WindowSizeService::TestAccess::setScreenSource(windowSizeService(w.app()), twoScreens);
    // Each row stores exactly one of the two states, the maximised one or the full screen.
    setLocal("wm_FileTransfer", frameText(100, 50, 1000, 600, maximized, !maximized));
    QVERIFY(settles(restoreWindowPosition(w.app(), WindowType::FileTransfer, windowId)));
    const QString frame = QStringLiteral("%1 setFrame 100,50 1000x600").arg(windowId);
    // Compared without waiting: when the restore task ends, the frame has been set but the state
    // has not yet been asked for. The retries below then wait for it to follow.
    QCOMPARE(w.casement.calls, QStringList{frame}); // the state waits for the frame to settle
    QVERIFY(!w.app().stateGlobal().fullscreen());
    QTRY_COMPARE(w.casement.calls, QStringList{frame} + later);
    QTRY_COMPARE(w.app().stateGlobal().fullscreen(), ownFullScreen);
  }

  void restoringSwitchedOffByTheEnvironment() {
    SessionWindow w(2, R"({"type":2})");
    QVERIFY(w.start());
    setLocal("wm_FileTransfer", kFrame);
    ScopedEnv off("DISABLE_TAVRISOL_RESTORE_WINDOW_POSITION", "1");
    // The reads are counted as well, to show that the restore stops before it looks at the store
    // and not just before it moves the window.
    const int64_t reads = core.calls("get_local_ui_option");
    QVERIFY(settles(restoreWindowPosition(w.app(), WindowType::FileTransfer, 2)));
    QCOMPARE(w.casement.calls, QStringList{});
    QCOMPARE(core.calls("get_local_ui_option"), reads);
  }

  // Restoring without an id ends quietly and does nothing, whereas saving without one fails, as
  // the "no window id" row of whatIsNotSaved shows.
  void restoringASessionWindowNeedsItsId() {
    SessionWindow w(2, R"({"type":2})");
    QVERIFY(w.start());
    setLocal("wm_FileTransfer", kFrame);
    QVERIFY(settles(restoreWindowPosition(w.app(), WindowType::FileTransfer)));
    QCOMPARE(w.casement.calls, QStringList{});
  }

  void sessionWindowRestoresItselfAtStart_data() {
    QTest::addColumn<QString>("launch");
    QTest::addColumn<QStringList>("calls");
    // Window 6 would be moved by 336 from the kind's frame, but p1 has a frame of its own at
    // (244,144), so just the 56 for display 1 is added: (300,200).
    QTest::newRow("remote desktop, its peer and display")
        << R"({"type":1,"id":"p1","display":1})" << QStringList{"6 setFrame 300,200 800x500"};
    // A launch with a screen rectangle leaves out the restore, even though p1 has a stored frame
    // that could be used.
    QTest::newRow("remote desktop onto a screen rectangle")
        << R"({"type":1,"id":"p1","screen_rect":{"l":0.0,"t":0.0,"r":800.0,"b":600.0}})" << QStringList{};
    QTest::newRow("file transfer") << R"({"type":2,"id":"p1"})" << QStringList{"6 setFrame 100,50 1000x600"};
  }
  void sessionWindowRestoresItselfAtStart() {
    QFETCH(QString, launch);
    QFETCH(QStringList, calls);
    setLocal("wm_FileTransfer", kFrame);
    setPeer("p1", "wm_RemoteDesktop", frameText(244, 144, 800, 500));
    SessionWindow w(6, launch);
    // Started by hand, because SessionWindow::start empties the recorded calls, and those are what
    // this test looks at. The filter below keeps the calls that place the window.
    WindowStart::of(*w.context).start();
    QVERIFY(QTest::qWaitFor([&] { return AppContext::TestAccess::started(*w.context); }, 30000));
    QCOMPARE(w.casement.calls.filter(QRegularExpression("setFrame|center|maximize")), calls);
  }

  // --- The main window -----------------------------------------------------------------------------

  void mainWindowSavesItsFrame() {
    MainWindow w;
    QVERIFY(w.start());
    // setGeometry places the inside of the window, while the saved corner includes the decoration.
    // The expected corner is therefore read back from frame() and not written as 120 and 80.
    w.host.setGeometry(120, 80, 500, 400);
    QVERIFY(settles(saveWindowPosition(w.app(), WindowType::Main, std::nullopt, true)));
    QCOMPARE(local("wm_Main"), frameText(w.frame().x(), w.frame().y(), 500, 400));
  }

  void maximisedMainWindowKeepsItsNormalFrame() {
    MainWindow w;
    QVERIFY(w.start());
    QVERIFY(w.saveStartFrame());
    // Stored after the start's own frame is written, so this is the normal frame the maximised
    // window has to keep. Its numbers differ from the maximised size, which would show if it were
    // saved by mistake.
    setLocal("wm_Main", frameText(60, 40, 640, 480));
    w.host.setWindowState(Qt::WindowMaximized);
    QTRY_VERIFY(w.host.isMaximized());
    QVERIFY(settles(saveWindowPosition(w.app(), WindowType::Main, std::nullopt, true)));
    QCOMPARE(local("wm_Main"), frameText(60, 40, 640, 480, true));
  }

  void mainWindowRestoresItsFrame() {
    MainWindow w;
    QVERIFY(w.start());
    QVERIFY(w.saveStartFrame());
    setLocal("wm_Main", frameText(30, 20, 600, 420));
    QVERIFY(settles(restoreWindowPosition(w.app(), WindowType::Main)));
    QCOMPARE(w.frame(), QRect(30, 20, 600, 420));
  }

  void mainWindowOffTheScreensIsCentred() {
    MainWindow w;
    QVERIFY(w.start());
    QVERIFY(w.saveStartFrame());
    WindowSizeService::TestAccess::setScreenSource(windowSizeService(w.app()), twoScreens);
    // The right-hand screen ends at 4480, so x 9000 is off both. The stored size is still applied,
    // unlike for a session window, which is merely centred.
    setLocal("wm_Main", frameText(9000, 20, 600, 420));
    QVERIFY(settles(restoreWindowPosition(w.app(), WindowType::Main)));
    const QRect area = w.host.screen()->availableGeometry();
    QCOMPARE(w.host.size(), QSize(600, 420));
    // One pixel of difference is allowed, since centres of integer rectangles are rounded.
    QVERIFY(qAbs(w.host.frameGeometry().center().x() - area.center().x()) <= 1);
    QVERIFY(qAbs(w.host.frameGeometry().center().y() - area.center().y()) <= 1);
  }

  void maximisedMainWindowIsMaximisedAgain() {
    MainWindow w;
    QVERIFY(w.start());
    QVERIFY(w.saveStartFrame());
    setLocal("wm_Main", frameText(30, 20, 600, 420, true));
    QVERIFY(settles(restoreWindowPosition(w.app(), WindowType::Main)));
    // Checked without a retry: for the main window the state is restored before the task ends,
    // while a session window takes it on later.
    QVERIFY(w.host.isMaximized());
  }

  void mainWindowStartsWhereItWas() {
    // Stored before the window is made, since the restore under test is the one the start does by
    // itself.
    setLocal("wm_Main", frameText(40, 30, 600, 420));
    MainWindow w;
    QVERIFY(w.start());
    QCOMPARE(w.frame(), QRect(40, 30, 600, 420));
  }

  void movingTheMainWindowIsSavedAfterAQuietSecond() {
    // Shared with the window through its options, so that the quiet second of the saves runs on
    // this clock while the move itself travels through real Qt events.
    const auto clock = std::make_shared<ManualClock>();
    MainWindow w(clock);
    QVERIFY(w.start());
    w.host.move(150, 120);
    // Time goes on while the move reaches the window's saves, as it would for the user.
    const auto stored = [&] { return frameText(w.frame().x(), w.frame().y(), w.host.width(), w.host.height()); };
    // Each round moves the clock by 100 ms, so about ten rounds after the move has been noticed
    // the save is due. The result of the wait is not checked here; the comparison after it fails
    // with both texts shown if the time ran out.
    waitUntil([&] {
      clock->advance(100ms);
      return local("wm_Main") == stored();
    });
    QCOMPARE(local("wm_Main"), stored());
    QCOMPARE(w.frame().topLeft(), QPoint(150, 120));
  }

  void closingTheMainWindowSavesAtOnce() {
    MainWindow w;
    QVERIFY(w.start());
    w.host.setGeometry(70, 90, 430, 320);
    // Taken before the close, so the expected text does not depend on what a hidden window
    // reports.
    const QString atClose = frameText(w.frame().x(), w.frame().y(), 430, 320);
    w.host.close();
    QTRY_VERIFY(!w.host.isVisible());
    // No retry and no moved clock: by the time the window is hidden the frame has to be in the
    // store, because a save left for the quiet second could be lost with the window.
    QCOMPARE(local("wm_Main"), atClose); // written before the window went, not a second later
  }
};

BRISEN_TEST_MAIN(TestWindowPosition)
#include "test_window_position.moc"
