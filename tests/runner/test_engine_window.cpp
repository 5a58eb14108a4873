// The runner's window with a real engine running a stand-in app that leaves the window hidden: its
// creation, its messages, the redraw timer before the first frame, and what is registered on it.

#include "os/window_functions.h"
#include "plugins/casement/casement_plugin.h"
#include "plugins/wakelock/wakelock_plugin.h"
#include "plugins/window_manager/window_manager_plugin.h"
#include "runner/deep_link_handover.h"
#include "runner/engine_window.h"
#include "runner/host_channel.h"
#include "runner/plugin_registrant.h"
#include "runner/window_icon.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/registrar.h>
#include <uiengine/view.h>
#include <uiengine/view_controller.h>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

// The app library comes from the folder named by RUNNER_STAND_INS. It returns at once unless
// RUNNER_TEST_APP_REPORT is set, which is why the window stays hidden until a test shows it.
uiengine::Project standInProject() {
  uiengine::Project project = uiengine::Project::forDataFolder("data");
  project.appLibraryPath = qEnvironmentVariable("RUNNER_STAND_INS") + "/librunner_test_app.so";
  return project;
}

// The message is matched as a whole text, so this has to equal the logged line to the letter.
const QString kGiveUpLine = QStringLiteral("tavrisol: Engine window did not render its first frame, giving up.");

// Counts what the redraw timer asks of the engine, then does it.
class RecordingWindow : public EngineWindow {
public:
  RecordingWindow() : EngineWindow(standInProject()) {}
  explicit RecordingWindow(const uiengine::Project& project) : EngineWindow(project) {}

  bool create(bool showInTaskbar = true) { return Create("Test Window", {10, 10}, {400, 300}, showInTaskbar); }
  // Calls the window procedure directly, past the event loop, so the message has been dealt with
  // and its result is known when this returns.
  MessageResult send(uint32_t message, MessageWord word = 0, MessageLong param = 0) {
    return WindowProc(GetHandle(), message, word, param);
  }
  // Null before create() and again once the window is closed, because the view controller goes
  // with the window.
  uiengine::Engine* engine() const { return viewController() ? viewController()->engine() : nullptr; }
  uiengine::EngineView* view() const { return viewController() ? viewController()->view() : nullptr; }

  // The engine draws its view once: what the first frame of a real engine is.
  void drawFirstFrame() {
    // Rendering into a pixmap paints the view at once, even while its window is hidden, so a test
    // can choose the tick before which the first frame comes.
    QPixmap pixmap(view()->size());
    view()->render(&pixmap);
  }

  int redraws = 0;
  int nudges = 0;

protected:
  void ForceRedraw() override {
    ++redraws;
    EngineWindow::ForceRedraw();
  }
  void NudgeView() override {
    ++nudges;
    EngineWindow::NudgeView();
  }
};

// Records the sizes a widget is given.
class ResizeRecorder : public QObject {
public:
  QList<QSize> sizes;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The event is only noted; returning false lets it go on to the widget.
    if (event->type() == QEvent::Resize) sizes << static_cast<QResizeEvent*>(event)->size();
    return false;
  }
};

// Objects given to deleteLater() stay until their DeferredDelete event is delivered. Asking for
// that event type by name delivers it here, without returning to an event loop.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

} // namespace

// Each test makes its own RecordingWindow and destroys it at its end, which the test of the window
// class relies on when it expects no live objects. Results of send() are checked at once; answers
// that come through a messenger or the window system are awaited with QTRY.
class TestEngineWindow : public QObject {
  Q_OBJECT
  QTemporaryDir m_runtime;

private slots:
  void initTestCase() {
    // The windows make themselves findable by other processes: not in the user's own folder.
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
  }
  // Runs after each test function and each data row, so that widgets awaiting deletion do not live
  // on into the next one.
  void cleanup() { flushDeletes(); }

  void createsAHiddenWindowHostingTheEngine() {
    RecordingWindow window;
    QVERIFY(window.create());
    QWidget* handle = window.GetHandle();
    QVERIFY(handle);
    QVERIFY(!handle->isVisible()); // the app shows it when it is ready
    QCOMPARE(handle->windowTitle(), QStringLiteral("Test Window"));
    // The size passed to create() is that of the client area: 400 by 300 goes in and comes back
    // unchanged.
    QCOMPARE(window.GetClientArea().size(), QSize(400, 300));
    QVERIFY(window.engine());
    QCOMPARE(window.view()->parentWidget(), handle);
    QCOMPARE(window.view()->geometry(), window.GetClientArea());
    QVERIFY(window.engine()->platformMessenger().hasHandler(kHostChannelName));
    // Exactly one: a second registration under the same name would fail here, not only a missing
    // one.
    QCOMPARE(window.engine()->registrarForPlugin(kDeepLinkRegistrarName)->pluginCount(), size_t(1));
    QVERIFY(IsWindowTimerActive(handle, kRedrawTimerId));
    QVERIFY(Win32Window::IsWindowClassRegistered());
    QVERIFY(os::HasTaskbarButton(handle));
  }

  void windowOffTheTaskbar() {
    RecordingWindow window;
    QVERIFY(window.create(false));
    QVERIFY(!os::HasTaskbarButton(window.GetHandle()));
  }

  void engineThatCannotStartFailsTheCreation() {
    uiengine::Project project = standInProject();
    project.appLibraryPath = "/nonexistent/libapp.so";
    RecordingWindow window(project);
    QVERIFY(!window.create());
    // Two outcomes are accepted: no view controller at all, or one that has no engine.
    QVERIFY(!window.viewController() || !window.viewController()->engine());
  }

  // Each row says before which tick the first frame is drawn, how many ticks are sent, and what
  // they must have caused by then.
  void redrawTimer_data() {
    QTest::addColumn<int>("firstFrameBeforeTick"); // 0: never
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("redraws");
    QTest::addColumn<int>("nudges");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("givesUp");
    QTest::newRow("ticks 1 and 2 force a redraw") << 0 << 2 << 2 << 0 << true << false;
    QTest::newRow("ticks 3 to 25 nudge the view") << 0 << 25 << 2 << 23 << true << false;
    // Ticks 1 and 2 redraw and 3 to 25 nudge, 25 actions together. Tick 26 does neither: it logs
    // the line and stops the timer.
    QTest::newRow("tick 26 gives up") << 0 << 26 << 2 << 23 << false << true;
    // With the frame already seen, tick 1 nudges where it would otherwise force a redraw, and is
    // the last one.
    QTest::newRow("first frame before the first tick: one nudge, then stop") << 1 << 1 << 0 << 1 << false << false;
    // Ticks 1 and 2 redraw and tick 3 nudges; the frame is drawn before tick 4, which nudges once
    // more and stops the timer. That makes 2 redraws and 2 nudges.
    QTest::newRow("first frame after three ticks") << 4 << 4 << 2 << 2 << false << false;
  }
  void redrawTimer() {
    QFETCH(int, firstFrameBeforeTick);
    QFETCH(int, ticks);
    QFETCH(int, redraws);
    QFETCH(int, nudges);
    QFETCH(bool, running);
    QFETCH(bool, givesUp);
    RecordingWindow window;
    QVERIFY(window.create());
    // The test delivers the ticks itself; the real timer keeps running but would not tick in time.
    SetWindowTimer(window.GetHandle(), kRedrawTimerId, 3600 * 1000);
    // This also asserts: the test fails if the line is not logged.
    if (givesUp) QTest::ignoreMessage(QtDebugMsg, qPrintable(kGiveUpLine));
    for (int tick = 1; tick <= ticks; ++tick) {
      if (tick == firstFrameBeforeTick) {
        window.drawFirstFrame();
        QVERIFY(window.firstFrameSeen());
      }
      QCOMPARE(window.send(kMessageTimer, kRedrawTimerId), MessageResult(0));
    }
    QCOMPARE(window.redraws, redraws);
    QCOMPARE(window.nudges, nudges);
    QCOMPARE(IsWindowTimerActive(window.GetHandle(), kRedrawTimerId), running);
  }

  void redrawTimerTicksOnItsOwn() {
    RecordingWindow window;
    QVERIFY(window.create());
    // Here the real timer runs at its own interval. Three ticks are the fewest that show both
    // phases, two redraws and a first nudge.
    QTRY_VERIFY_WITH_TIMEOUT(window.redrawTickCount() >= 3, 3000);
    QCOMPARE(window.redraws, 2);
    // More than three ticks may have passed by now, so the nudges are worked out from the count: 5
    // ticks would mean 3 nudges.
    QCOMPARE(window.nudges, int(window.redrawTickCount()) - 2);
  }

  void otherTimersGoToTheWindow() {
    RecordingWindow window;
    QVERIFY(window.create());
    // Timer id 1 is not the redraw timer's, so the tick must leave the count, the redraws and the
    // nudges at zero.
    window.send(kMessageTimer, 1);
    QCOMPARE(window.redrawTickCount(), 0u);
    QCOMPARE(window.redraws + window.nudges, 0);
  }

  void showingRestartsTheTimerUntilTheFirstFrame() {
    RecordingWindow window;
    QVERIFY(window.create());
    SetWindowTimer(window.GetHandle(), kRedrawTimerId, 3600 * 1000);
    // Without a first frame the 26th tick gives up, which leaves the timer stopped before the
    // window is shown.
    for (int tick = 0; tick < 26; ++tick) window.send(kMessageTimer, kRedrawTimerId);
    QVERIFY(!IsWindowTimerActive(window.GetHandle(), kRedrawTimerId));

    window.GetHandle()->show(); // the app shows its window
    // Showing starts the count from zero again, so the window gets the full run of ticks even
    // after an earlier give-up.
    QCOMPARE(window.redrawTickCount(), 0u);
    QVERIFY(IsWindowTimerActive(window.GetHandle(), kRedrawTimerId));

    window.drawFirstFrame();
    window.send(kMessageTimer, kRedrawTimerId);
    QVERIFY(!IsWindowTimerActive(window.GetHandle(), kRedrawTimerId));
    // Once a first frame has been seen, showing the window again must not bring the timer back.
    window.GetHandle()->hide();
    window.GetHandle()->show();
    QVERIFY(!IsWindowTimerActive(window.GetHandle(), kRedrawTimerId));
  }

  void nudgeShowsTheViewAndResizesItThroughZeroWidth() {
    QWidget window;
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* view = new QWidget(&window);
    view->setGeometry(0, 0, 300, 200);
    // Starts hidden, so that the test can tell that the nudge shows the view as well as resizing
    // it.
    view->hide();
    ResizeRecorder recorder;
    view->installEventFilter(&recorder);
    NudgeViewWindow(view);
    QVERIFY(view->isVisible());
    // Qt holds back the resize event of a hidden widget until it is shown, so an extra size may
    // come first. Only the last two are compared: width 300 goes to 0 and back to 300, with the
    // height kept at 200.
    QVERIFY(recorder.sizes.size() >= 2);
    QCOMPARE(recorder.sizes.mid(recorder.sizes.size() - 2), (QList<QSize>{QSize(0, 200), QSize(300, 200)}));
    QCOMPARE(view->size(), QSize(300, 200));
    // A null view must be accepted; the call just has to return.
    NudgeViewWindow(nullptr);
  }

  void fontChangeReloadsTheEngineFonts() {
    RecordingWindow window;
    QVERIFY(window.create());
    QSignalSpy reloaded(window.engine(), &uiengine::Engine::fontsReloaded);
    QEvent change(QEvent::ApplicationFontChange);
    // sendEvent delivers before it returns, so the event can live on the stack and the signal can
    // be counted on the next line.
    QCoreApplication::sendEvent(window.GetHandle(), &change);
    QCOMPARE(reloaded.size(), 1);
  }

  void childFollowsTheWindowsSize() {
    RecordingWindow window;
    QVERIFY(window.create());
    window.GetHandle()->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.GetHandle()));
    window.GetHandle()->resize(520, 410);
    // A shown window's resize may arrive later through the window system, so the view's geometry
    // is awaited, not read at once.
    QTRY_COMPARE(window.view()->geometry(), QRect(0, 0, 520, 410));
  }

  void dpiChangeTakesTheSuggestedFrame() {
    RecordingWindow window;
    QVERIFY(window.create());
    const QRect suggested(30, 40, 600, 500);
    // The message carries a pointer to the frame. The local rectangle is enough, as send() returns
    // only after the window has taken it.
    window.send(kMessageDpiChanged, 0, reinterpret_cast<MessageLong>(&suggested));
    QCOMPARE(window.GetHandle()->geometry(), suggested);
  }

  void handedOverCommandLineReachesTheAppsDeepLinkChannel() {
    RecordingWindow window;
    QVERIFY(window.create());
    std::optional<uiengine::MethodCall> received;
    window.engine()->appMessenger().setMessageHandler(kDeepLinkChannelName, [&received](const QByteArray& message, uiengine::BinaryReply) {
      received = uiengine::StandardMethodCodec::decodeMethodCall(message);
    });
    // The block holds a whole command line, program path included. The path is dropped and the
    // quotes are resolved, so two arguments arrive: the link and "a b" with its blank.
    const CopyDataBlock block{"\"/opt/b d/BrisenDesk\" tavrisol://connect/1 \"a b\""};
    // The engine takes the message: the window itself does not handle it.
    QCOMPARE(window.send(kMessageCopyData, 0, reinterpret_cast<MessageLong>(&block)), MessageResult(1));
    // The message to the app is delivered asynchronously, so the handler has not necessarily run
    // when send() returns.
    QTRY_VERIFY(received.has_value());
    QCOMPARE(received->method, QStringLiteral("handover"));
    QCOMPARE(received->arguments, uiengine::Value(uiengine::ValueList{"tavrisol://connect/1", "a b"}));
  }

  void theInitialLinkIsTheFirstArgumentWhenItIsALink_data() {
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("link");
    QTest::newRow("a link") << R"("C:/b d/BrisenDesk.exe" tavrisol://connect/1?password=x --relay)"
                            << "tavrisol://connect/1?password=x";
    // The scheme alone is enough; nothing has to follow it.
    QTest::newRow("a bare link") << "BrisenDesk tavrisol://" << "tavrisol://";
    QTest::newRow("a link quoted with a blank") << R"(BrisenDesk "tavrisol://connect/1?password=a b")"
                                                << "tavrisol://connect/1?password=a b";
    QTest::newRow("switches") << "BrisenDesk --connect 1" << "";
    // Only the argument right after the program counts, so a link behind a switch is not picked
    // up.
    QTest::newRow("a link that is not first") << "BrisenDesk --relay tavrisol://connect/1" << "";
    // This has the :// of a link after a drive letter, and must still not be taken for one.
    QTest::newRow("a drive path") << "BrisenDesk C://x" << "";
    QTest::newRow("no arguments") << "BrisenDesk" << "";
  }
  void theInitialLinkIsTheFirstArgumentWhenItIsALink() {
    QFETCH(QString, commandLine);
    QFETCH(QString, link);
    QCOMPARE(InitialLinkOf(commandLine.toStdU16String()), link);
  }

  void theAppCanAskForTheInitialLink() {
    RecordingWindow window;
    QVERIFY(window.create());
    // This test runs without a link among its arguments: no link.
    uiengine::MethodChannel channel(window.engine()->appMessenger(), kDeepLinkChannelName);
    std::optional<uiengine::MethodResponse> answer;
    channel.invokeMethod(kDeepLinkInitialLinkMethod, {}, [&answer](uiengine::MethodResponse r) { answer = std::move(r); });
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(answer->kind, uiengine::MethodResponse::Kind::Success);
    // No link is a success with a null value, which the app can tell apart from a method that is
    // not known.
    QVERIFY(answer->result.isNull());
    // Cleared so that the next wait ends on the second answer and not on the one already here.
    answer.reset();
    channel.invokeMethod(QStringLiteral("other"), {}, [&answer](uiengine::MethodResponse r) { answer = std::move(r); });
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(answer->kind, uiengine::MethodResponse::Kind::NotImplemented);
  }

  void windowManagementIsRegistered() {
    const auto rows = PluginRegistrations();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [](const PluginRegistration& r) { return QLatin1String(r.kind) == "window management"; });
    QVERIFY(row != rows.end());
    // Wrapped in QLatin1String so that the characters are compared and not the pointers.
    QCOMPARE(QLatin1String(row->registrarName), QLatin1String("WindowManagerPlugin"));
    RecordingWindow window;
    QVERIFY(window.create());
    QCOMPARE(window.engine()->registrarForPlugin(kWindowManagerRegistrarName)->pluginCount(), size_t(1));
    QVERIFY(window.engine()->platformMessenger().hasHandler(kWindowManagerChannelName));
  }

  // Session pages keep the display awake through it, in every window.
  void wakeLockIsRegistered() {
    RecordingWindow window;
    QVERIFY(window.create());
    QCOMPARE(window.engine()->registrarForPlugin(kWakelockRegistrarName)->pluginCount(), size_t(1));
  }

  void pluginDelegatesSeeTheWindowsMessagesFirst() {
    RecordingWindow window;
    QVERIFY(window.create());
    const QRect before = window.GetHandle()->geometry();
    QList<uint32_t> offered;
    // A delegate that returns a value consumes the message, and the value becomes the window
    // procedure's result; nullopt passes the message on. This one consumes the DPI change with 5
    // and lets the rest through.
    window.engine()->registerTopLevelWindowProcDelegate([&offered](QWidget*, uint32_t message, uintptr_t, intptr_t) {
      offered << message;
      return message == kMessageDpiChanged ? std::optional<intptr_t>(5) : std::nullopt;
    });
    const QRect suggested(30, 40, 600, 500);
    QCOMPARE(window.send(kMessageDpiChanged, 0, reinterpret_cast<MessageLong>(&suggested)), MessageResult(5));
    QCOMPARE(window.GetHandle()->geometry(), before); // consumed: the window did not take the frame
    window.send(kMessageTimer, 1);
    // The full list is compared, so both messages must be offered once each, in the order sent,
    // including the one that was not consumed.
    QCOMPARE(offered, (QList<uint32_t>{kMessageDpiChanged, kMessageTimer}));
  }

  void preventedCloseKeepsTheWindowAndTellsTheApp() {
    RecordingWindow window;
    QVERIFY(window.create());
    QStringList events;
    // One channel plays the app's side both ways: it calls the plugin to prevent closing, and its
    // handler collects the events the plugin sends back.
    uiengine::MethodChannel app(window.engine()->appMessenger(), kWindowManagerChannelName);
    app.setMethodCallHandler([&events](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
      if (const uiengine::Value* name = call.arguments.find("eventName")) events << name->toString();
      result->success();
    });
    std::optional<uiengine::MethodResponse> answer;
    app.invokeMethod("setPreventClose", uiengine::Value(uiengine::makeMap({{"isPreventClose", true}})),
                     [&answer](uiengine::MethodResponse r) { answer = r; });
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(answer->kind, uiengine::MethodResponse::Kind::Success);

    // A QPointer turns null when its widget is deleted, so the comparison below fails if the close
    // destroyed the window.
    QPointer<QWidget> handle = window.GetHandle();
    handle->close();
    QTRY_VERIFY(events.contains("close"));
    QCOMPARE(window.GetHandle(), handle.data()); // the window and its engine stay
    QVERIFY(window.engine());
    // The handler refers to events, which is destroyed before window, so it is removed while both
    // still exist.
    app.setMethodCallHandler({});
  }

  void sessionWindowsGetNoHostChannel() {
    RecordingWindow window;
    QVERIFY(window.create());
    uiengine::ViewController session(200, 100, standInProject());
    QVERIFY(session.engine());
    // Called by hand on a separate controller, to show what a session window's engine gets without
    // going through the multi-window plugin.
    OnSubWindowCreated(&session);
    // The main window's engine must keep its own handler; the session's set-up may not take it
    // away.
    QVERIFY(window.engine()->platformMessenger().hasHandler(kHostChannelName));
    QVERIFY(!session.engine()->platformMessenger().hasHandler(kHostChannelName));
    // It can make pixel-buffer and GPU textures.
    QVERIFY(session.engine()->platformMessenger().hasHandler(QStringLiteral("pixelpane")));
    QVERIFY(session.engine()->platformMessenger().hasHandler(QStringLiteral("gpupane")));
  }

  void sessionWindowsComeFromTheMultiWindowPlugin() {
    RecordingWindow window;
    QVERIFY(window.create());
    QVERIFY(window.casement());
    QCOMPARE(window.engine()->registrarForPlugin(kCasementRegistrarName)->pluginCount(), size_t(1));

    // The main window's app code opens a session window.
    uiengine::MethodChannel control(window.engine()->appMessenger(), kCasementWindowControlChannel);
    std::optional<uiengine::MethodResponse> made;
    // The argument is a JSON text, not a map. The answer is the new window's id, 1 for the first,
    // which engineOf() takes below.
    control.invokeMethod("createWindow", uiengine::Value("{\"type\":1}"), [&made](uiengine::MethodResponse r) { made = r; });
    QTRY_VERIFY(made.has_value());
    QCOMPARE(made->result, uiengine::Value(int32_t(1)));
    QPointer<uiengine::Engine> session = window.casement()->engineOf(1);
    QVERIFY(session);
    // It can drive itself and open windows; it gets no host channel and no hand-overs.
    QCOMPARE(session->registrarForPlugin(kCasementRegistrarName)->pluginCount(), size_t(1));
    QVERIFY(session->platformMessenger().hasHandler(kWindowManagerChannelName));
    QVERIFY(!session->platformMessenger().hasHandler(kHostChannelName));
    // The registrar can be asked for by name even when nothing was registered under it; the count
    // of 0 is what shows that.
    QCOMPARE(session->registrarForPlugin(kDeepLinkRegistrarName)->pluginCount(), size_t(0));

    // Closing the main window ends the session windows first.
    window.GetHandle()->close();
    // Checked straight after close(), with no event loop in between: the plugin and the session's
    // engine must already be gone.
    QVERIFY(!window.casement());
    QVERIFY(!session);
  }

  void closingDestroysTheWindowAndReleasesTheEngine() {
    RecordingWindow window;
    QVERIFY(window.create());
    // Both pointers are taken before the close, since the window's accessors return null
    // afterwards.
    QPointer<QWidget> handle = window.GetHandle();
    QPointer<uiengine::EngineView> view = window.view();
    handle->close();
    // The window object lets go of its handle, controller and view during close(), while the
    // widget itself waits for its deferred delete. That is why handle is checked only after the
    // flush.
    QVERIFY(!window.GetHandle());
    QVERIFY(!window.viewController());
    QVERIFY(!view); // the engine's view went with the engine
    flushDeletes();
    QVERIFY(!handle);
    // A class stays registered while a window object lives.
    QVERIFY(Win32Window::IsWindowClassRegistered());
  }

  void lastWindowObjectUnregistersTheClass() {
    {
      RecordingWindow window;
      QVERIFY(window.create());
      QVERIFY(Win32Window::IsWindowClassRegistered());
      QVERIFY(!Win32Window::WindowClassIcon().isNull());
    }
    QCOMPARE(Win32Window::LiveObjectCount(), 0);
    QVERIFY(!Win32Window::IsWindowClassRegistered());
    QVERIFY(Win32Window::WindowClassIcon().isNull());
    RecordingWindow again;
    QVERIFY(again.create());
    QVERIFY(Win32Window::IsWindowClassRegistered());
  }

  void windowsWithoutAnIconFileTakeTheProgramIcon() {
    // The test program ships no data/engine_assets/assets/icon.ico.
    RecordingWindow window;
    QVERIFY(window.create());
    // Icons have no comparison of their own, so both are drawn at 32 pixels and the images are
    // compared.
    const QImage expected = ProgramIconResource().pixmap(32).toImage();
    QCOMPARE(window.GetHandle()->windowIcon().pixmap(32).toImage(), expected);
  }

  void loadWindowIcon_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("loads");
    QTest::newRow("an icon file") << "file" << true;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("a folder") << "folder" << false;
    // The link points to a valid icon file, so it is refused for being a link and not for its
    // content.
    QTest::newRow("a link") << "link" << false;
    QTest::newRow("not an image") << "garbage" << false;
  }
  void loadWindowIcon() {
    QFETCH(QString, kind);
    QFETCH(bool, loads);
    QTemporaryDir program;
    QVERIFY(QDir(program.path()).mkpath("data/engine_assets/assets"));
    const QString icon = program.filePath("data/engine_assets/assets/icon.ico");
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::red);
    if (kind == "file") QVERIFY(image.save(icon, "ICO"));
    if (kind == "folder") QVERIFY(QDir().mkpath(icon));
    if (kind == "link") {
      QVERIFY(image.save(program.filePath("real.ico"), "ICO"));
      QVERIFY(QFile::link(program.filePath("real.ico"), icon));
    }
    // The file is closed at the end of this block, so its text is written out before the icon is
    // loaded.
    if (kind == "garbage") {
      QFile file(icon);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("not an icon");
    }
    // Loaded icons are cached, so without this a row could be given the icon of an earlier one.
    // The same call at the end keeps the red icon out of later tests.
    DestroyCachedWindowIcon();
    // Takes the program's path and looks for the icon in the data folder beside it; no program
    // file has to exist there.
    const QIcon loaded = LoadWindowIcon(program.filePath("BrisenDesk"));
    QCOMPARE(!loaded.isNull(), loads);
    // The image is red all over, so the centre pixel stays exactly red when 48 pixels are scaled
    // to 32.
    if (loads) QCOMPARE(loaded.pixmap(32).toImage().pixelColor(16, 16), QColor(Qt::red));
    DestroyCachedWindowIcon();
  }
};

BRISEN_TEST_MAIN(TestEngineWindow)
#include "test_engine_window.moc"
