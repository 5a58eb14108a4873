// The main window's manager of session windows against the real multi-window plugin, with the
// session windows' own app code answering: where a new session goes (a tab, a reused hidden
// window, a new window), which windows are probed and in what order, closing every window, the
// active set and its listeners, and the inter-window calls themselves.
#include "app_windows_fixture.h"

#include "common/launch_arguments.h"
#include "desktop/pages/session_window_tabs.h"
#include "plugins/casement/casement.h"
#include "wait_until.h"
#include "test_main.h"

#include <QCloseEvent>
#include <QRegularExpression>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <tuple>

using uiengine::MethodCall;
using uiengine::Value;

namespace {

MultiWindowCallResult openRemote(AppWindows& w, const QString& peer) {
  return await(w.manager().newRemoteDesktop({.peerId = peer, .forceRelay = false}));
}

MultiWindowCallResult openTerminal(AppWindows& w, const QString& peer) {
  return await(w.manager().newTerminal({.peerId = peer, .forceRelay = false}));
}

// The user closes a session window: it hides itself and tells the main window, which keeps it.
void userCloses(AppWindows& w, int windowId) {
  QVERIFY(waitUntil([&] { return w.session(windowId) && AppContext::TestAccess::started(*w.session(windowId)); }, 30000));
  w.plugin().topLevelOf(windowId)->close();
  QVERIFY(waitUntil([&] { return w.manager().hiddenWindowIds.contains(windowId); }));
}

// The windows that were asked "active_session", in order.
QList<int> probes(const AppWindows& w) {
  QList<int> ids;
  for (const HandledCall& c : w.calls)
    if (c.method == QLatin1String("active_session")) ids << c.windowId;
  return ids;
}


// Counts the close events the main window gets: the user's (prevented) and the app's own.
class CloseWatcher : public QObject {
public:
  int closes = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) ++closes;
    return QObject::eventFilter(watched, event);
  }
};

} // namespace

class TestMultiWindowManager : public QObject {
  Q_OBJECT
private:
  StandInCore core;

private slots:
  void init() { core.reset(); }

  // The tab strip draws a session window's controls: the system's title bar is hidden from the
  // start, so there is one set of them.
  void sessionWindowsHaveNoSystemTitleBar_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("remote desktop") << int(WindowType::RemoteDesktop);
    QTest::newRow("file transfer") << int(WindowType::FileTransfer);
    QTest::newRow("view camera") << int(WindowType::ViewCamera);
    QTest::newRow("port forward") << int(WindowType::PortForward);
    QTest::newRow("terminal") << int(WindowType::Terminal);
  }
  void sessionWindowsHaveNoSystemTitleBar() {
    QFETCH(int, type);
    AppWindows w(core);
    const NewSessionRequest request{.peerId = "A", .forceRelay = false};
    switch (WindowType(type)) {
    case WindowType::RemoteDesktop: await(w.manager().newRemoteDesktop(request)); break;
    case WindowType::FileTransfer: await(w.manager().newFileTransfer(request)); break;
    case WindowType::ViewCamera: await(w.manager().newViewCamera(request)); break;
    case WindowType::PortForward: await(w.manager().newPortForward(request)); break;
    default: await(w.manager().newTerminal(request)); break;
    }
    QCOMPARE(w.sortedSubWindowIds().size(), size_t(1));
    const int window = w.sortedSubWindowIds().front();
    QVERIFY(waitUntil([&] { return w.session(window) && AppContext::TestAccess::started(*w.session(window)); }, 30000));
    QWidget* host = w.plugin().topLevelOf(window);
    QTRY_VERIFY(host->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(host->isVisible()); // hiding the frame did not hide the window
  }

  // ---- where a new session goes

  void placement_data() {
    QTest::addColumn<int>("windowsBefore"); // remote-desktop windows opened with tabs off, peers A, B
    QTest::addColumn<bool>("hideFirst"); // the user closed the first one
    QTest::addColumn<bool>("tabs"); // the option for the new request
    QTest::addColumn<QList<int>>("probed"); // indexes of the windows asked "active_session", in order
    QTest::addColumn<int>("takenBy"); // index of the window that gets the session; -1: a new window
    QTest::addColumn<bool>("restored"); // the window's frame restored for the new peer by the manager
    QTest::newRow("tabs off, one hidden window: reused") << 1 << true << false << QList<int>{0} << 0 << true;
    QTest::newRow("tabs off, one shown window of another peer: a new window")
        << 1 << false << false << QList<int>{0} << -1 << false;
    QTest::newRow("tabs on, one window: a tab without a probe") << 1 << false << true << QList<int>{} << 0 << false;
    QTest::newRow("tabs on, two windows: both probed, then a tab of the first")
        << 2 << false << true << QList<int>{0, 1} << 0 << false;
    QTest::newRow("tabs on, one hidden window: a tab of it, shown again") << 1 << true << true << QList<int>{} << 0 << false;
  }
  void placement() {
    QFETCH(int, windowsBefore);
    QFETCH(bool, hideFirst);
    QFETCH(bool, tabs);
    QFETCH(QList<int>, probed);
    QFETCH(int, takenBy);
    QFETCH(bool, restored);
    AppWindows w(core);
    w.setTabsOption(false);
    for (int i = 0; i < windowsBefore; ++i) openRemote(w, QStringLiteral("peer%1").arg(i));
    const std::vector<int> before = w.manager().remoteDesktopWindowIds;
    QCOMPARE(int(before.size()), windowsBefore);
    if (hideFirst) userCloses(w, before[0]);
    w.setTabsOption(tabs);
    w.calls.clear();
    w.positions.clear();

    const MultiWindowCallResult result = openRemote(w, QStringLiteral("newpeer"));

    QList<int> expectedProbes;
    for (int index : probed) expectedProbes << before[size_t(index)];
    QCOMPARE(probes(w), expectedProbes);
    const std::vector<int>& after = w.manager().remoteDesktopWindowIds;
    const int target = takenBy < 0 ? after.back() : before[size_t(takenBy)];
    QCOMPARE(int(after.size()), windowsBefore + (takenBy < 0 ? 1 : 0));
    QCOMPARE(w.sortedSubWindowIds(), after);
    if (takenBy >= 0) {
      QCOMPARE(w.count(target, "new_remote_desktop"), 1);
      QVERIFY(w.sessionsOf(target).contains("newpeer"));
    } else {
      // A new window makes its first tab once its core is up.
      QTRY_COMPARE(w.sessionsOf(target).keys(), QStringList{"newpeer"});
      QVERIFY(!result.result); // nobody was called for it
    }
    const auto restore = std::find_if(w.positions.begin(), w.positions.end(), [](const PositionCall& p) {
      return p.inWindow == 0 && p.what == QLatin1String("restore");
    });
    QCOMPARE(restore != w.positions.end(), restored);
    if (restored) {
      QCOMPARE(int(restore->type), int(WindowType::RemoteDesktop));
      QCOMPARE(restore->windowId, std::optional<int>(target));
      QCOMPARE(restore->display, std::optional<int>());
      QCOMPARE(restore->peerId, std::optional<QString>("newpeer"));
      // The manager does not show a remote-desktop window: it places and shows itself.
      QVERIFY(!w.plugin().topLevelOf(target)->isVisible());
    }
    QTRY_VERIFY(w.manager().activeWindowIds.contains(target));
    QVERIFY(!w.manager().hiddenWindowIds.contains(target));
    QTRY_VERIFY(w.plugin().topLevelOf(target)->isVisible());
  }

  void aPeerAWindowShowsOnlyBringsThatWindowToTheFront_data() {
    QTest::addColumn<bool>("tabs");
    QTest::newRow("tabs off: found by the probe") << false;
    QTest::newRow("tabs on: its tab is selected") << true;
  }
  void aPeerAWindowShowsOnlyBringsThatWindowToTheFront() {
    QFETCH(bool, tabs);
    AppWindows w(core);
    w.setTabsOption(tabs);
    openRemote(w, "A");
    const int window = w.manager().remoteDesktopWindowIds.at(0);
    QTRY_VERIFY(w.plugin().topLevelOf(window)->isVisible());
    QVERIFY(waitUntil([&] { return AppContext::TestAccess::started(*w.session(window)); }, 30000));
    w.plugin().topLevelOf(window)->hide(); // behind other windows, as far as the test can tell

    openRemote(w, "A");

    QCOMPARE(w.manager().remoteDesktopWindowIds, std::vector<int>{window});
    QCOMPARE(w.sortedSubWindowIds(), std::vector<int>{window});
    QCOMPARE(w.sessionsOf(window).keys(), QStringList{"A"});
    QTRY_VERIFY(w.plugin().topLevelOf(window)->isVisible());
    QTRY_VERIFY(w.count(0, "show") >= 1); // and it told the main window
  }

  void probeAnswersThatAreNoBooleanFailTheRequest() {
    AppWindows w(core);
    w.setTabsOption(false);
    openRemote(w, "A");
    const int window = w.manager().remoteDesktopWindowIds.at(0);
    w.script(window, [](MethodCall, int) -> QCoro::Task<Value> { co_return Value(); });
    QVERIFY(errorCodeOf(w.manager().newRemoteDesktop({.peerId = "B", .forceRelay = false})).startsWith("other: "));
    QCOMPARE(w.manager().remoteDesktopWindowIds.size(), size_t(1));
  }

  // A display of a peer opened from a session window: with more than one window of the kind, each
  // is asked in turn whether it shows that display already, and the first yes ends the request; a
  // single window, or nobody saying yes, gets the display a window of its own. Windows of the other
  // kind are never asked.
  void aDisplayShownElsewhereIsOnlyBroughtForward_data() {
    QTest::addColumn<int>("kind"); // WindowType number of the asking window
    QTest::addColumn<QStringList>("answers"); // one window of the kind each, in order: true, false or null
    QTest::addColumn<QList<int>>("probed"); // indexes of the windows asked, in order
    QTest::addColumn<bool>("newWindow");
    QTest::newRow("one window: nobody asked") << 1 << QStringList{"false"} << QList<int>{} << true;
    QTest::newRow("the first says yes") << 1 << QStringList{"true", "true"} << QList<int>{0} << false;
    QTest::newRow("the second says yes") << 1 << QStringList{"false", "true", "true"} << QList<int>{0, 1} << false;
    QTest::newRow("nobody says yes") << 1 << QStringList{"false", "false"} << QList<int>{0, 1} << true;
    QTest::newRow("an answer that is no boolean is no yes") << 1 << QStringList{"null", "true"} << QList<int>{0, 1} << false;
    QTest::newRow("camera windows for a camera") << 3 << QStringList{"false", "true"} << QList<int>{0, 1} << false;
  }
  void aDisplayShownElsewhereIsOnlyBroughtForward() {
    QFETCH(int, kind);
    QFETCH(QStringList, answers);
    QFETCH(QList<int>, probed);
    QFETCH(bool, newWindow);
    AppWindows w(core);
    w.setTabsOption(false);
    const bool camera = kind == int(WindowType::ViewCamera);
    // The windows of the asking kind (a camera's beside a remote window, which is not asked). Remote
    // windows of other peers open apart with tabs off; a camera window more only shows another
    // display of its peer.
    if (camera) {
      openRemote(w, QStringLiteral("other"));
      await(w.manager().newViewCamera({.peerId = QStringLiteral("peer0"), .forceRelay = false}));
      for (int i = 1; i < answers.size(); ++i)
        await(w.manager().openMonitorSession(w.manager().viewCameraWindowIds.front(), QStringLiteral("peer0"), i,
                                             int(answers.size()), std::nullopt, kind));
    } else {
      for (int i = 0; i < answers.size(); ++i) openRemote(w, QStringLiteral("peer%1").arg(i));
    }
    const std::vector<int> asked = camera ? w.manager().viewCameraWindowIds : w.manager().remoteDesktopWindowIds;
    const std::vector<int> others = camera ? w.manager().remoteDesktopWindowIds : w.manager().viewCameraWindowIds;
    QCOMPARE(int(asked.size()), answers.size());
    for (size_t i = 0; i < asked.size(); ++i) {
      const Value answer = answers[int(i)] == "null" ? Value() : Value(answers[int(i)] == "true");
      w.script(asked[i], [answer](MethodCall call, int) -> QCoro::Task<Value> {
        co_return call.method == QLatin1String("active_display_session") ? answer : Value();
      });
    }
    const std::vector<int> before = w.sortedSubWindowIds();
    w.calls.clear();

    await(w.manager().openMonitorSession(asked[0], QStringLiteral("P"), 1, 3, std::nullopt, kind));

    QList<int> expected;
    for (int index : probed) expected << asked[size_t(index)];
    QList<int> seen;
    for (const HandledCall& c : w.calls) {
      if (c.method != QLatin1String("active_display_session")) continue;
      seen << c.windowId;
      QCOMPARE(c.fromWindowId, 0);
      QCOMPARE(c.arguments, Value(QStringLiteral(R"({"id":"P","display":1})")));
    }
    QCOMPARE(seen, expected);
    for (int id : others) QCOMPARE(w.count(id, QStringLiteral("active_display_session")), 0);
    const std::vector<int>& after = camera ? w.manager().viewCameraWindowIds : w.manager().remoteDesktopWindowIds;
    QCOMPARE(after.size(), asked.size() + (newWindow ? 1 : 0));
    QCOMPARE(w.sortedSubWindowIds().size(), before.size() + (newWindow ? 1 : 0));
    if (newWindow)
      QCOMPARE(w.launchOf(after.back()),
               openMonitorLaunchJson(WindowType(kind), QStringLiteral("P"), asked[0], 1, 3, std::nullopt));
    const QString method = camera ? QStringLiteral("new_view_camera") : QStringLiteral("new_remote_desktop");
    for (int id : asked) QCOMPARE(w.count(id, method), 0); // never a tab of a window that was asked
  }

  // ---- terminals

  void terminals_data() {
    QTest::addColumn<QStringList>("opened"); // one terminal window each, in this order
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QList<int>>("probed"); // indexes of the windows asked, in order
    QTest::addColumn<bool>("newWindow");
    QTest::newRow("newest first; the window showing the peer comes to the front")
        << QStringList{"A", "B"} << "A" << QList<int>{1, 0} << false;
    QTest::newRow("the newest shows the peer: the others are not asked") << QStringList{"A", "B"} << "B" << QList<int>{1}
                                                                          << false;
    QTest::newRow("a window showing another peer: a new window") << QStringList{"A"} << "B" << QList<int>{0} << true;
  }
  void terminals() {
    QFETCH(QStringList, opened);
    QFETCH(QString, peer);
    QFETCH(QList<int>, probed);
    QFETCH(bool, newWindow);
    AppWindows w(core);
    w.setTabsOption(true); // terminals never go into tabs, whatever the option
    for (const QString& p : opened) openTerminal(w, p);
    const std::vector<int> before = w.manager().terminalWindowIds;
    QCOMPARE(before.size(), size_t(opened.size()));
    w.calls.clear();

    const MultiWindowCallResult result = openTerminal(w, peer);

    QVERIFY(!result.result);
    QList<int> expected;
    for (int index : probed) expected << before[size_t(index)];
    QCOMPARE(probes(w), expected);
    QCOMPARE(w.manager().terminalWindowIds.size(), before.size() + (newWindow ? 1 : 0));
    if (newWindow) {
      const int window = w.manager().terminalWindowIds.back();
      QCOMPARE(w.launchOf(window), newTerminalLaunchJson(peer, std::nullopt, false, std::nullopt, std::nullopt, ""));
      QTRY_COMPARE(w.sessionsOf(window).keys(), QStringList{peer + "_1"});
    }
    for (int id : before) QCOMPARE(w.count(id, "new_terminal"), 0); // never a tab of an open window
  }

  // The strip's close button on a session window's last tab hides the window, and the main window
  // keeps it for the next session of its kind.
  void theStripsCloseButtonHidesTheWindowForReuse() {
    AppWindows w(core);
    w.setTabsOption(false);
    openRemote(w, QStringLiteral("A"));
    const int window = w.manager().remoteDesktopWindowIds.front();
    QVERIFY(waitUntil([&] { return w.session(window) && AppContext::TestAccess::started(*w.session(window)); }, 30000));
    QTRY_COMPARE(w.sessionsOf(window).keys(), QStringList{"A"});
    QWidget* host = w.plugin().topLevelOf(window);
    QTRY_VERIFY(host->isVisible());
    auto* close = host->findChild<QWidget*>(QStringLiteral("closeButton"));
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return w.manager().hiddenWindowIds.contains(window); }));
    QVERIFY(!host->isVisible());
    QVERIFY(w.session(window)); // hidden, not ended
    QVERIFY(w.sessionsOf(window).keys().isEmpty());

    openRemote(w, QStringLiteral("B"));
    QCOMPARE(w.manager().remoteDesktopWindowIds, std::vector<int>{window});
    QCOMPARE(w.count(window, "new_remote_desktop"), 1);
    QTRY_COMPARE(w.sessionsOf(window).keys(), QStringList{"B"});
    QTRY_VERIFY(!w.manager().hiddenWindowIds.contains(window));
  }

  void aTerminalWindowClosedForGoodIsPassedOver() {
    AppWindows w(core);
    openTerminal(w, QStringLiteral("A"));
    const int ended = w.manager().terminalWindowIds.front();
    QVERIFY(waitUntil([&] { return w.session(ended) && AppContext::TestAccess::started(*w.session(ended)); }, 30000));
    // A window whose close is not held off ends for good; the main window still lists it.
    WindowControllerMainImpl controller = Casement::forEngine(w.main().engine()).controller(ended);
    await(controller.setPreventClose(false));
    await(controller.close());
    QVERIFY(waitUntil([&] { return w.session(ended) == nullptr; }));
    const MultiWindowCallResult result = openTerminal(w, QStringLiteral("A"));
    QVERIFY(!result.result);
    QCOMPARE(w.manager().terminalWindowIds.size(), size_t(1));
    const int window = w.manager().terminalWindowIds.front();
    QVERIFY(window != ended);
    QTRY_COMPARE(w.sessionsOf(window).keys(), QStringList{QStringLiteral("A_1")});
  }

  // ---- closing every window

  void closeAllSubWindowsSavesEveryWindowButOnlyTheLastTerminal() {
    AppWindows w(core);
    w.setTabsOption(false);
    openRemote(w, "A");
    openRemote(w, "B");
    await(w.manager().newFileTransfer({.peerId = "C", .forceRelay = false}));
    await(w.manager().newPortForward({.peerId = "D", .forceRelay = false, .isRDP = true}));
    await(w.manager().newViewCamera({.peerId = "E", .forceRelay = false}));
    openTerminal(w, "F");
    openTerminal(w, "G");
    TavriSolMultiWindowManager& m = w.manager();
    std::set<std::pair<WindowType, int>> expected{
        {WindowType::RemoteDesktop, m.remoteDesktopWindowIds[0]}, {WindowType::RemoteDesktop, m.remoteDesktopWindowIds[1]},
        {WindowType::FileTransfer, m.fileTransferWindowIds[0]},   {WindowType::PortForward, m.portForwardWindowIds[0]},
        {WindowType::ViewCamera, m.viewCameraWindowIds[0]},       {WindowType::Terminal, m.terminalWindowIds[1]}};
    QTRY_COMPARE(WindowIdSet::TestAccess::size(m.activeWindowIds), size_t(8));
    w.positions.clear();

    await(m.closeAllSubWindows());

    std::set<std::pair<WindowType, int>> saved;
    for (const PositionCall& p : w.positions) {
      QCOMPARE(p.what, QStringLiteral("save"));
      QCOMPARE(p.inWindow, 0);
      saved.insert({p.type, p.windowId.value_or(-1)});
    }
    QCOMPARE(w.positions.size(), expected.size());
    QVERIFY(saved == expected);
    QVERIFY(m.remoteDesktopWindowIds.empty() && m.fileTransferWindowIds.empty() && m.portForwardWindowIds.empty() &&
            m.viewCameraWindowIds.empty() && m.terminalWindowIds.empty());
    QCOMPARE(WindowIdSet::TestAccess::values(m.activeWindowIds), std::vector<int>{0});
    QTRY_VERIFY(w.sortedSubWindowIds().empty());
  }

  void aWindowThatCannotBeClosedStopsItsKind() {
    AppWindows w(core);
    w.setTabsOption(false);
    openRemote(w, "A");
    openRemote(w, "B");
    openRemote(w, "C");
    await(w.manager().newFileTransfer({.peerId = "D", .forceRelay = false}));
    const std::vector<int> remote = w.manager().remoteDesktopWindowIds;
    w.plugin().closeWindow(remote[1]); // gone behind the manager's back
    w.positions.clear();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("closing window %1 failed").arg(remote[1])));

    await(w.manager().closeAllSubWindows());

    QCOMPARE(w.manager().remoteDesktopWindowIds, remote); // not cleared: the rest stays listed
    QTRY_COMPARE(w.sortedSubWindowIds(), std::vector<int>{remote[2]});
    QVERIFY(w.manager().fileTransferWindowIds.empty()); // the other kinds go on
    QVERIFY(std::none_of(w.positions.begin(), w.positions.end(),
                         [&](const PositionCall& p) { return p.windowId == remote[2]; }));
  }

  // Forgetting one kind's windows leaves the other kinds, and Main and Unknown have no list to clear.
  void clearWindowTypeForgetsOnlyThatKind() {
    AppWindows w(core);
    w.setTabsOption(false);
    openRemote(w, "A");
    openRemote(w, "B");
    await(w.manager().newFileTransfer({.peerId = "C", .forceRelay = false}));
    TavriSolMultiWindowManager& m = w.manager();
    const std::vector<int> files = m.fileTransferWindowIds;
    QCOMPARE(m.remoteDesktopWindowIds.size(), size_t(2));
    QCOMPARE(files.size(), size_t(1));

    m.clearWindowType(WindowType::Main);
    m.clearWindowType(WindowType::Unknown);
    QCOMPARE(m.remoteDesktopWindowIds.size(), size_t(2));
    m.clearWindowType(WindowType::RemoteDesktop);
    QVERIFY(m.remoteDesktopWindowIds.empty());
    QCOMPARE(m.fileTransferWindowIds, files);
    // A forgotten window is no longer reached by a call to its kind.
    const size_t handled = w.calls.size();
    QVERIFY(!await(m.call(WindowType::RemoteDesktop, QStringLiteral("active_session"), Value(QStringLiteral("A")))).result);
    QCOMPARE(w.calls.size(), handled);
  }

  // ---- the active set and its listeners

  void listenersRunInOrderOverACopyOfTheList() {
    AppWindows w(core);
    TavriSolMultiWindowManager& m = w.manager();
    QStringList log;
    m.addActiveWindowListener([&]() -> QCoro::Task<void> {
      log << "first";
      if (log.size() == 1) m.addActiveWindowListener([&]() -> QCoro::Task<void> {
          log << "added";
          co_return;
        });
      co_return;
    });
    await(m.registerActiveWindow(7));
    QCOMPARE(log, QStringList{"first"}); // the one added meanwhile hears the next change
    await(m.unregisterActiveWindow(7));
    QCOMPARE(log, (QStringList{"first", "first", "added"}));
    QVERIFY(m.hiddenWindowIds.contains(7));
    await(m.unregisterActiveWindow(0));
    QVERIFY(!m.hiddenWindowIds.contains(0)); // the main window is never hidden for reuse
    await(m.registerActiveWindow(0));
  }

  void aFailingListenerFailsTheChangeAfterItHappened() {
    AppWindows w(core);
    TavriSolMultiWindowManager& m = w.manager();
    m.addActiveWindowListener([]() -> QCoro::Task<void> {
      throw std::runtime_error("listener broke");
      co_return;
    });
    QCOMPARE(errorCodeOf(m.registerActiveWindow(9)), QStringLiteral("other: listener broke"));
    QVERIFY(m.activeWindowIds.contains(9));
  }

  void theMainWindowHidesWhileASessionIsShownAndTheLastSessionEndsAll() {
    AppWindows w(core);
    CloseWatcher watcher;
    w.mainHost().installEventFilter(&watcher);
    w.mainHost().show();
    w.setTabsOption(true);
    openRemote(w, "A");
    const int window = w.manager().remoteDesktopWindowIds.at(0);
    QTRY_VERIFY(w.manager().activeWindowIds.contains(window));

    w.mainHost().close(); // the user's close: prevented, the app decides
    QTRY_VERIFY(!w.mainHost().isVisible());
    QCOMPARE(WindowIdSet::TestAccess::values(w.manager().activeWindowIds), std::vector<int>{window});
    QCOMPARE(w.sortedSubWindowIds(), std::vector<int>{window});

    userCloses(w, window);
    // No window is shown any more: every session window ends, then the main window.
    QTRY_VERIFY(w.sortedSubWindowIds().empty());
    QTRY_COMPARE(watcher.closes, 2);
    QVERIFY(std::any_of(w.positions.begin(), w.positions.end(), [&](const PositionCall& p) {
      return p.inWindow == 0 && p.what == QLatin1String("save") && p.windowId == window;
    }));
  }

  // ---- inter-window calls

  void callFromASessionWindowToMainReachesWindowZero() {
    AppWindows w(core);
    await(w.manager().newFileTransfer({.peerId = "A", .forceRelay = false}));
    const int window = w.manager().fileTransferWindowIds.at(0);
    TavriSolMultiWindowManager& sessionManager = w.session(window)->tavriSolWinManager();
    QVERIFY(sessionManager.findWindowsByType(WindowType::FileTransfer).empty());
    w.script(0, [](MethodCall call, int from) -> QCoro::Task<Value> {
      co_return Value(QStringLiteral("%1 %2 from %3").arg(call.method, call.arguments.asString()).arg(from));
    });
    const MultiWindowCallResult result = await(sessionManager.call(WindowType::Main, "main_window_on_top", Value("x")));
    QVERIFY(result.result);
    QCOMPARE(*result.result, Value(QStringLiteral("main_window_on_top x from %1").arg(window)));
    // A kind without windows: nobody is called.
    const size_t before = w.calls.size();
    QVERIFY(!await(sessionManager.call(WindowType::RemoteDesktop, "rebuild")).result);
    QCOMPARE(w.calls.size(), before);
  }

  void otherRemoteWindowsCoordsGoThroughTheMainWindow() {
    AppWindows w(core);
    w.setTabsOption(false);
    openRemote(w, "A");
    openRemote(w, "B");
    openRemote(w, "C");
    const std::vector<int> remote = w.manager().remoteDesktopWindowIds;
    w.script(remote[1], [](MethodCall call, int) -> QCoro::Task<Value> {
      co_return call.method == QLatin1String("remote_window_coords") ? Value(R"({"windowRect":[1,2]})") : Value();
    });
    // The window that asks is not asked; the third has no coordinates to give.
    const QStringList coords = await(w.session(remote[0])->tavriSolWinManager().getOtherRemoteWindowCoordsFromMain());
    QCOMPARE(coords, QStringList{R"({"windowRect":[1,2]})"});
    QCOMPARE(w.count(remote[0], "remote_window_coords"), 0);
    QCOMPARE(w.count(remote[2], "remote_window_coords"), 1);
  }

  void aCallToAWindowWithoutAHandlerFails() {
    AppWindows w(core);
    w.setWithAppCode(false);
    await(w.manager().newFileTransfer({.peerId = "A", .forceRelay = false}));
    QCOMPARE(w.manager().fileTransferWindowIds.size(), size_t(1));
    QCOMPARE(errorCodeOf(w.manager().call(WindowType::FileTransfer, "new_file_transfer", Value("{}"))),
             QStringLiteral("no_handler"));
    QCOMPARE(errorCodeOf(w.manager().newFileTransfer({.peerId = "B", .forceRelay = false})), QStringLiteral("no_handler"));
  }

  void callsToOneWindowArriveAndAreAnsweredInOrder() {
    AppWindows w(core);
    await(w.manager().newFileTransfer({.peerId = "A", .forceRelay = false}));
    const int window = w.manager().fileTransferWindowIds.at(0);
    QList<int> arrived;
    w.script(window, [&arrived](MethodCall call, int) -> QCoro::Task<Value> {
      arrived << int(call.arguments.asInt());
      co_return call.arguments;
    });
    std::vector<QCoro::Task<MultiWindowCallResult>> sent;
    for (int i = 0; i < 20; ++i) sent.push_back(w.manager().call(WindowType::FileTransfer, "order", Value(int32_t(i))));
    QList<int> answered;
    for (auto& task : sent) answered << int(await(std::move(task)).result->asInt());
    QList<int> expected;
    for (int i = 0; i < 20; ++i) expected << i;
    QCOMPARE(arrived, expected);
    QCOMPARE(answered, expected);
  }

  void aTabMovedOutOfAWindowGetsAWindowOfItsOwn_data() {
    QTest::addColumn<QString>("argument"); // %1: the sending window, %2: a session id
    QTest::addColumn<int>("type"); // of the new window; 0: none
    QTest::addColumn<QString>("logged");
    QTest::newRow("remote desktop") << "%1,P,%2,RemoteDesktop" << 1 << "";
    QTest::newRow("camera") << "%1,P,%2,ViewCamera" << 3 << "";
    QTest::newRow("window id that is no number") << "x%1,P,%2,RemoteDesktop" << 0 << "Failed to parse window id 'x";
    // A kind that is named but holds no movable tabs: nothing moves, and there was nothing to parse wrongly.
    QTest::newRow("another kind") << "%1,P,%2,FileTransfer" << 0 << "";
    QTest::newRow("no such kind") << "%1,P,%2,Desk" << 0 << "Failed to parse window type '";
  }
  void aTabMovedOutOfAWindowGetsAWindowOfItsOwn() {
    QFETCH(QString, argument);
    QFETCH(int, type);
    QFETCH(QString, logged);
    AppWindows w(core);
    w.setTabsOption(true);
    openRemote(w, "A");
    const int from = w.manager().remoteDesktopWindowIds.at(0);
    const QUuid session = QUuid::createUuid();
    if (!logged.isEmpty()) QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(logged)));
    const QString text = argument.arg(from).arg(session.toString(QUuid::WithoutBraces));
    await(w.session(from)->tavriSolWinManager().call(WindowType::Main, "move_tab_to_new_window", Value(text)));
    const std::vector<int> ids = w.sortedSubWindowIds();
    if (type == 0) {
      QCOMPARE(ids, std::vector<int>{from});
      return;
    }
    QCOMPARE(ids.size(), size_t(2));
    QCOMPARE(w.launchOf(ids.back()), moveTabLaunchJson(WindowType(type), "P", from, session));
    QCOMPARE(w.count(from, "active_session"), 0); // placed directly, tabs off
  }
};

BRISEN_TEST_MAIN(TestMultiWindowManager)
#include "test_multi_window_manager.moc"
