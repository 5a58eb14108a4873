// The window behind a tab strip, in main and session windows started against the stand-in core:
// which window events save the window's frame (and how), the maximised, minimised and focused
// state, the close flows of session and main windows, and the tab pages the frame keeps.
#include "models/connect.h"
#include "desktop/pages/remote_tab_page.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "widgets/overlay.h"
#include "bridge_fixture.h"
#include "dialog_window.h"
#include "plugins/casement/casement_channels.h"
#include "stand_in_core.h"
#include "common/window_position.h"
#include "utils/multi_window_manager.h"
#include "app_metatypes.h"
#include "test_main.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"

#include <uiengine/codec.h>
#include <uiengine/messenger.h>

#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

using uiengine::MethodCall;
using uiengine::Value;

namespace {

const QStringList kSessionArgs{"multi_window", "3", R"({"type":1,"id":"A"})"};
// The main window told that window 3 is hidden and can be reused.
const QString kHideToMain = QStringLiteral("call:hide {targetWindowId: 0, arguments: {id: 3}}");

// The multi-window plugin's native side for a session window: every call answered (queries with
// false) and written down in one log with the frame's saves.
class RecordingCasement {
public:
  RecordingCasement(uiengine::Engine& engine, QStringList& log)
      : m_control(engine.platformMessenger(), QString::fromLatin1(kCasementWindowControlChannelName)),
        m_interWindow(engine.platformMessenger(), QString::fromLatin1(kCasementInterWindowChannelName)) {
    m_control.setMethodCallHandler([&log](const MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
      log << QStringLiteral("control:") + call.method;
      result->success();
    });
    m_interWindow.setMethodCallHandler([&log](const MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
      log << QStringLiteral("call:%1 %2").arg(call.method, call.arguments.toString());
      result->success();
    });
  }
  ~RecordingCasement() {
    m_control.setMethodCallHandler({});
    m_interWindow.setMethodCallHandler({});
  }

private:
  uiengine::MethodChannel m_control;
  uiengine::MethodChannel m_interWindow;
};

class FixedWindow : public tabbar::TabWindowOps {
public:
  bool maximized = false;
  QCoro::Task<bool> isMaximized() override { co_return maximized; }
  QCoro::Task<void> maximize() override { co_return; }
  QCoro::Task<void> unmaximize() override { co_return; }
  QCoro::Task<void> minimize() override { co_return; }
  QCoro::Task<void> close() override { co_return; }
  QCoro::Task<void> startDragging() override { co_return; }
};

QString windowTypeText(WindowType type) { return windowTypeName(type); }

// A frame of its own over the window's context, whose saves go to the log as
// "save <kind> <id or -> <flush>".
struct Frame {
  Frame(AppContext& app, DesktopTabType type, QStringList& log, int maximizedCheckDelayMs = -1)
      : controller(std::make_shared<DesktopTabController>(type)), window(std::make_shared<FixedWindow>()),
        frame(app, controller,
              {.saveFrame = [&log](WindowType kind, std::optional<int> id, bool flush) -> QCoro::Task<void> {
                 log << QStringLiteral("save %1 %2 %3")
                            .arg(windowTypeText(kind), id ? QString::number(*id) : QStringLiteral("-"))
                            .arg(flush ? QStringLiteral("flush") : QStringLiteral("later"));
                 co_return;
               },
               .window = window,
               .listen = false,
               .maximizedCheckDelayMs = maximizedCheckDelayMs}) {}
  void addTabs(const QString& keys) {
    for (QChar k : keys) {
      TabInfo tab;
      tab.key = QString(k);
      tab.label = tab.key;
      tab.page = new QLabel(tab.key);
      frame.keepPage(tab.page);
      controller->add(std::move(tab));
    }
  }
  std::shared_ptr<DesktopTabController> controller;
  std::shared_ptr<FixedWindow> window;
  DesktopTabFrame frame;
};

// Runs the close flow to its end; false when it did not end in time.
bool closeAndWait(DesktopTabFrame& frame) {
  bool done = false;
  [](DesktopTabFrame* frame, bool* done) -> QCoro::Task<void> {
    co_await frame->closeWindow();
    *done = true;
  }(&frame, &done);
  return QTest::qWaitFor([&done] { return done; });
}

} // namespace

class TestTabFrame : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() { core.reset(); }

  void windowEvents_data() {
    QTest::addColumn<bool>("session"); // a remote-desktop window with id 3, else the main window
    QTest::addColumn<DesktopTabType>("type");
    QTest::addColumn<bool>("maximizedBefore");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("maximizedAfter");
    QTest::addColumn<bool>("minimizedAfter");
    QTest::addColumn<bool>("focusedAfter");
    const QStringList none;
    const QStringList mainLater{"save Main - later"};
    const QStringList remoteLater{"save RemoteDesktop 3 later"};
    QTest::newRow("main: every move step, stored after a quiet second")
        << false << DesktopTabType::main << false << "move" << mainLater << false << false << false;
    QTest::newRow("main: resize") << false << DesktopTabType::main << false << "resize" << mainLater << false << false << false;
    QTest::newRow("main: maximise") << false << DesktopTabType::main << false << "maximize" << mainLater << true << false << false;
    QTest::newRow("main: unmaximise") << false << DesktopTabType::main << true << "unmaximize" << mainLater << false << false << false;
    QTest::newRow("main: minimise saves nothing") << false << DesktopTabType::main << true << "minimize" << none << false << true << false;
    QTest::newRow("main: focus") << false << DesktopTabType::main << false << "focus" << none << false << false << true;
    QTest::newRow("main: restore is ignored") << false << DesktopTabType::main << false << "restore" << none << false << false << false;
    QTest::newRow("connection manager keeps no frame") << false << DesktopTabType::cm << false << "resize" << none << false << false << false;
    QTest::newRow("session: settled move") << true << DesktopTabType::remoteScreen << false << "moved" << remoteLater << false << false << false;
    QTest::newRow("session: settled resize") << true << DesktopTabType::remoteScreen << false << "resized" << remoteLater << false << false << false;
    QTest::newRow("session: a move step waits for the settled one")
        << true << DesktopTabType::remoteScreen << false << "move" << none << false << false << false;
    QTest::newRow("session: maximise") << true << DesktopTabType::remoteScreen << false << "maximize" << remoteLater << true << false << false;
    QTest::newRow("session: blur") << true << DesktopTabType::remoteScreen << false << "blur" << none << false << false << false;
  }
  void windowEvents() {
    QFETCH(bool, session);
    QFETCH(DesktopTabType, type);
    QFETCH(bool, maximizedBefore);
    QFETCH(QString, event);
    QFETCH(QStringList, log);
    QFETCH(bool, maximizedAfter);
    QFETCH(bool, minimizedAfter);
    QFETCH(bool, focusedAfter);
    DialogWindow w(session ? kSessionArgs : QStringList{});
    QStringList got;
    RecordingCasement casement(w.engine, got);
    QVERIFY(w.start());
    // The window's own frame reads the real window (not maximised) a while after the start: on a loaded
    // machine that read would land after the event below and undo it.
    QVERIFY(w.maximizedRead());
    StateGlobal& state = w.app->stateGlobal();
    state.setMaximized(maximizedBefore);
    state.isFocused.set(event == QLatin1String("blur"));
    Frame f(*w.app, type, got);
    f.frame.handleWindowEvent(event);
    // What must happen is awaited; a row that saves nothing is given a moment for a save that is not due.
    QTest::qWait(20);
    QTRY_COMPARE(got.filter(QStringLiteral("save ")), log);
    QTRY_COMPARE(state.isMaximized(), maximizedAfter);
    QTRY_COMPARE(state.isMinimized, minimizedAfter);
    // The window's own frame hears the real window's focus too: only these events are asked about.
    if (event == QLatin1String("focus") || event == QLatin1String("blur")) QCOMPARE(state.isFocused(), focusedAfter);
  }

  void aSaveThatFailsIsLoggedAndTheEventGoesOn() {
    DialogWindow w;
    QVERIFY(w.start());
    DesktopTabFrame frame(*w.app, std::make_shared<DesktopTabController>(DesktopTabType::main),
                          {.saveFrame = [](WindowType, std::optional<int>, bool) -> QCoro::Task<void> {
                             throw std::runtime_error("store gone");
                             co_return;
                           },
                           .window = std::make_shared<FixedWindow>(),
                           .listen = false,
                           .maximizedCheckDelayMs = -1});
    frame.handleWindowEvent(QStringLiteral("maximize"));
    QVERIFY(w.app->stateGlobal().isMaximized());
  }

  void theMaximisedStateIsReadAfterStart_data() {
    QTest::addColumn<bool>("session");
    QTest::newRow("main window") << false;
    QTest::newRow("session window") << true;
  }
  void theMaximisedStateIsReadAfterStart() {
    QFETCH(bool, session);
    DialogWindow w(session ? kSessionArgs : QStringList{});
    QStringList log;
    RecordingCasement casement(w.engine, log);
    QVERIFY(w.start());
    QVERIFY(w.maximizedRead()); // the window's own frame, reading the real window, is out of the way
    QVERIFY(!w.app->stateGlobal().isMaximized());
    Frame f(*w.app, session ? DesktopTabType::remoteScreen : DesktopTabType::main, log, 30);
    f.window->maximized = true;
    QVERIFY(!w.app->stateGlobal().isMaximized()); // not before the delay
    QTRY_VERIFY(w.app->stateGlobal().isMaximized());
  }

  // A session window closed from outside the strip (its taskbar button), with its answer.
  void closeFlowOfASessionWindow_data() {
    QTest::addColumn<QString>("tabs");
    QTest::addColumn<int>("answer"); // -1: no question, 0: no, 1: yes
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("tabsAfter");
    QTest::addColumn<bool>("closed");
    const QStringList hidden{"control:hide", kHideToMain};
    QTest::newRow("no tabs left: hidden at once")
        << "" << 1 << (QStringList{"save RemoteDesktop 3 flush"} + hidden) << "" << true;
    QTest::newRow("tabs, no question: cleared and hidden")
        << "AB" << -1 << (QStringList{"save RemoteDesktop 3 flush", "control:show", "control:focus"} + hidden) << "" << true;
    QTest::newRow("tabs, yes") << "A" << 1
                               << (QStringList{"save RemoteDesktop 3 flush", "control:show", "control:focus", "asked"} + hidden)
                               << "" << true;
    QTest::newRow("tabs, no: the window stays with its tabs")
        << "AB" << 0 << QStringList{"save RemoteDesktop 3 flush", "control:show", "control:focus", "asked"} << "AB" << false;
  }
  void closeFlowOfASessionWindow() {
    QFETCH(QString, tabs);
    QFETCH(int, answer);
    QFETCH(QStringList, log);
    QFETCH(QString, tabsAfter);
    QFETCH(bool, closed);
    DialogWindow w(kSessionArgs);
    QStringList got;
    RecordingCasement casement(w.engine, got);
    QVERIFY(w.start());
    Frame f(*w.app, DesktopTabType::remoteScreen, got);
    f.addTabs(tabs);
    if (answer >= 0) {
      f.frame.onWindowCloseButton = [answer, &got]() -> QCoro::Task<bool> {
        got << QStringLiteral("asked");
        co_return answer == 1;
      };
    }
    QSignalSpy finished(&f.frame, &DesktopTabFrame::closeFlowFinished);
    QTRY_VERIFY(got.contains("control:isMaximized")); // the window's own frame has had its look
    got.clear();
    QVERIFY(closeAndWait(f.frame));
    QCOMPARE(got, log);
    QString keys;
    for (const TabInfo& tab : f.controller->state().value().tabs) keys += tab.key;
    QCOMPARE(keys, tabsAfter);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), closed);
  }

  // The window's own frame: several tabs ask through the close confirmation, as the option says.
  void aSessionWindowWithSeveralTabsConfirmsItsClose() {
    DialogWindow w(kSessionArgs);
    QStringList got;
    RecordingCasement casement(w.engine, got);
    QVERIFY(w.start());
    ConnectionTabPageState& sessions = *ConnectionTabPageState::of(*w.app);
    await(sessions.handleCall(MethodCall{QStringLiteral("new_remote_desktop"), Value(QStringLiteral(R"({"id":"B"})"))}, 0));
    QCOMPARE(sessions.keys(), (QStringList{"A", "B"}));
    DesktopTabFrame* frame = DesktopTabFrame::of(*w.app);
    QVERIFY(frame);
    QTRY_VERIFY(got.contains("control:isMaximized"));
    got.clear();
    frame->handleWindowEvent(QStringLiteral("close"));
    QVERIFY(w.topHasFocus());
    w.key(Qt::Key_Escape); // Cancel
    QTRY_VERIFY(w.dialogs().isEmpty());
    QTest::qWait(30); // the cancelled close hides nothing
    QVERIFY(!got.contains("control:hide"));
    QCOMPARE(sessions.keys(), (QStringList{"A", "B"}));

    frame->handleWindowEvent(QStringLiteral("close"));
    QVERIFY(w.topHasFocus());
    w.key(Qt::Key_Return); // OK
    QTRY_VERIFY(got.contains(kHideToMain));
    QVERIFY(sessions.keys().isEmpty());
  }

  void aSessionWindowWithOneTabClosesWithoutAsking() {
    DialogWindow w(kSessionArgs);
    QStringList got;
    RecordingCasement casement(w.engine, got);
    QVERIFY(w.start());
    DesktopTabFrame* frame = DesktopTabFrame::of(*w.app);
    // A box dragged just before: its position is written as the window hides, not 500 ms later.
    DraggableKeyPosition& chat = draggablePositions(*w.app).chat;
    chat.load({[](const QString&) { return QString(); },
               [&got](const QString& key, const QString& value) { got << QStringLiteral("store %1 %2").arg(key, value); }},
              w.app);
    chat.update(QPointF(5, 6));
    got.clear();
    frame->handleWindowEvent(QStringLiteral("close"));
    QTRY_VERIFY(got.contains(kHideToMain));
    const qsizetype stored = got.indexOf(QStringLiteral("store draggablePositionChat 5.0,6.0"));
    QVERIFY2(stored >= 0 && stored < got.indexOf(QStringLiteral("control:hide")), qPrintable(got.join(QLatin1Char(' '))));
    QVERIFY(w.dialogs().isEmpty());
    QCOMPARE(frame->controller().length(), 0);
  }

  void theMainWindowSavesThenOnlyHidesWhileActive() {
    DialogWindow w;
    QVERIFY(w.start());
    QVERIFY(w.app->tavriSolWinManager().activeWindowIds.contains(0));
    // A session window is still shown: the main window only hides.
    w.app->tavriSolWinManager().activeWindowIds.add(7);
    QStringList got;
    Frame f(*w.app, DesktopTabType::main, got);
    QVERIFY(closeAndWait(f.frame));
    QCOMPARE(got, QStringList{"save Main - flush"});
    QVERIFY(!w.app->tavriSolWinManager().activeWindowIds.contains(0));
    QVERIFY(w.app->tavriSolWinManager().hiddenWindowIds.isEmpty()); // window 0 is never listed hidden
    QTRY_VERIFY(!w.host.isVisible());
  }

  void pagesOutliveTheStripAndGoWithTheirTabs() {
    DialogWindow w;
    QVERIFY(w.start());
    QStringList log;
    Frame f(*w.app, DesktopTabType::remoteScreen, log);
    f.addTabs(QStringLiteral("ABC"));
    const auto pageOf = [&f](int i) { return QPointer<QObject>(f.controller->state().value().tabs[size_t(i)].page.data()); };
    const QPointer<QObject> a = pageOf(0), b = pageOf(1), c = pageOf(2);
    {
      QWidget host;
      auto* strip = new DesktopTab(*w.app, f.frame, {}, &host);
      QCOMPARE(DesktopTab::TestAccess::pageView(*strip)->count(), 3);
      QTRY_COMPARE(DesktopTab::TestAccess::currentPage(*strip), qobject_cast<QWidget*>(c.data()));
    }
    QVERIFY(a && b && c); // the strip has gone, its pages stay
    QWidget host;
    auto* strip = new DesktopTab(*w.app, f.frame, {}, &host);
    QCOMPARE(DesktopTab::TestAccess::pageView(*strip)->count(), 3);
    QCOMPARE(DesktopTab::TestAccess::currentPage(*strip), qobject_cast<QWidget*>(c.data())); // opens where the last one was
    f.controller->closeBy(QStringLiteral("B"));
    QTRY_VERIFY(!b);
    QCOMPARE(DesktopTab::TestAccess::pageView(*strip)->count(), 2);
    f.controller->clear();
    QTRY_VERIFY(!a && !c);
  }
};

BRISEN_TEST_MAIN(TestTabFrame)
#include "test_tab_frame.moc"
