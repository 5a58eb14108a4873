// The window tab controller: adding, selecting and removing tabs, what observers and callbacks see,
// and the delayed follow-up of the page view and the strip.
#include "models/desktop_tab_controller.h"
#include "test_main.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// The label differs from the key so that a test can tell which TabInfo a tab came from. The page
// stays the caller's: tests pass objects from their own stack.
TabInfo tab(const QString& key, QObject* page = nullptr) {
  TabInfo info;
  info.key = key;
  info.label = key + QStringLiteral(" label");
  info.page = page;
  return info;
}

// Keys are joined without a separator, so the result is clear just for one-letter keys: A, B and C
// give "ABC".
QString keysOf(const DesktopTabState& state) {
  QString keys;
  for (const auto& t : state.tabs) keys += t.key;
  return keys;
}

// A controller whose callbacks and state notifications are written down in order, as
// "selected:<key>", "removed:<index>:<key>" and "state:<keys>@<selected>".
struct Recorder {
  // Members are initialised in declaration order, controller before singleDirection, so the lambda
  // reads the flag when it is called instead of copying a value that is not set yet. It and the
  // callbacks below capture this, so a Recorder has to stay where it was built.
  explicit Recorder(bool singleDirectionBuild = false)
      : controller(DesktopTabType::remoteScreen, [this] { return singleDirection; }), singleDirection(singleDirectionBuild) {
    controller.onSelected = [this](const QString& key) { events << QStringLiteral("selected:") + key; };
    controller.onRemoved = [this](int index, const QString& key) {
      events << QStringLiteral("removed:%1:%2").arg(index).arg(key);
    };
    controller.state().subscribe(nullptr, [this](const DesktopTabState& state) {
      events << QStringLiteral("state:%1@%2").arg(keysOf(state)).arg(state.selected);
    });
  }
  // Each character becomes one tab, and add selects what it appends, so "ABCD" leaves index 3
  // selected. The log is cleared so that a test sees just what it does itself.
  void addAll(const QString& keys) {
    for (QChar k : keys) controller.add(tab(QString(k)));
    events.clear();
  }
  QString keys() const { return keysOf(controller.state().value()); }
  int selected() const { return controller.state().value().selected; }

  DesktopTabController controller;
  bool singleDirection;
  QStringList events;
};

// Stands in for the remote and camera pages.
class SessionPage : public QObject, public TabSessionPage {
public:
  // Without Q_OBJECT and Q_INTERFACES, qobject_cast cannot reach TabSessionPage from a QObject
  // pointer, while dynamic_cast can.
  SessionPage(bool camera, std::optional<int> display) : m_camera(camera), m_display(display) {}
  bool isCameraPage() const override { return m_camera; }
  std::optional<int> currentDisplay() const override { return m_display; }

private:
  bool m_camera;
  std::optional<int> m_display;
};

} // namespace

class TestDesktopTabController : public QObject {
  Q_OBJECT

private slots:
  // The sixteen rows cover each pair of selected and removed index and add up to one rule.
  // Removing the last tab, or one before the selection, lowers the selection by one but not below
  // 0; any other removal sends it to 0. With C selected (2), removing A gives 1 and C stays
  // selected, while removing D also gives 1 but moves the selection to B.
  void removeOverFourTabs_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("keysAfter");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<QString>("selectedKey");
    // s = selected, r = removed, over A B C D.
    QTest::newRow("s0 r0") << 0 << 0 << "BCD" << 0 << "B";
    QTest::newRow("s0 r1 after the selection: first") << 0 << 1 << "ACD" << 0 << "A";
    QTest::newRow("s0 r2 after the selection: first") << 0 << 2 << "ABD" << 0 << "A";
    QTest::newRow("s0 r3 last") << 0 << 3 << "ABC" << 0 << "A";
    QTest::newRow("s1 r0 before the selection") << 1 << 0 << "BCD" << 0 << "B";
    QTest::newRow("s1 r1 the selected one") << 1 << 1 << "ACD" << 0 << "A";
    QTest::newRow("s1 r2 after the selection: first") << 1 << 2 << "ABD" << 0 << "A";
    QTest::newRow("s1 r3 last") << 1 << 3 << "ABC" << 0 << "A";
    QTest::newRow("s2 r0 before the selection") << 2 << 0 << "BCD" << 1 << "C";
    QTest::newRow("s2 r1 before the selection") << 2 << 1 << "ACD" << 1 << "C";
    QTest::newRow("s2 r2 the selected one: first") << 2 << 2 << "ABD" << 0 << "A";
    QTest::newRow("s2 r3 last, not selected, moves left") << 2 << 3 << "ABC" << 1 << "B";
    QTest::newRow("s3 r0 before the selection") << 3 << 0 << "BCD" << 2 << "D";
    QTest::newRow("s3 r1 before the selection") << 3 << 1 << "ACD" << 2 << "D";
    QTest::newRow("s3 r2 before the selection") << 3 << 2 << "ABD" << 2 << "D";
    QTest::newRow("s3 r3 the selected last one") << 3 << 3 << "ABC" << 2 << "C";
  }
  void removeOverFourTabs() {
    QFETCH(int, selected);
    QFETCH(int, removed);
    QFETCH(QString, keysAfter);
    QFETCH(int, selectedAfter);
    QFETCH(QString, selectedKey);
    Recorder r;
    r.addAll(QStringLiteral("ABCD"));
    QVERIFY(r.controller.jumpTo(selected, false));
    r.events.clear();
    // addAll made the keys in alphabetical order, so index 2 was C. onRemoved reports the position
    // the tab had before the removal.
    const QString removedKey = QString(QChar('A' + removed));

    r.controller.remove(removed);

    QCOMPARE(r.keys(), keysAfter);
    QCOMPARE(r.selected(), selectedAfter);
    QCOMPARE(r.controller.length(), 3);
    QCOMPARE(r.controller.state().value().scrollController->itemCount(), 3);
    // One update carries the removal and the new selection; then the selection, then the removal.
    QCOMPARE(r.events, (QStringList{QStringLiteral("state:%1@%2").arg(keysAfter).arg(selectedAfter),
                                    QStringLiteral("selected:") + selectedKey,
                                    QStringLiteral("removed:%1:%2").arg(removed).arg(removedKey)}));
  }

  // No tab is left to select, so onSelected is not called, while onRemoved still is. Index 0 then
  // points at nothing, so readers of the state must check the length first.
  void removingTheOnlyTabLeavesSelectionZeroWithoutSelecting() {
    Recorder r;
    r.addAll(QStringLiteral("A"));
    r.controller.remove(0);
    QCOMPARE(r.controller.length(), 0);
    QCOMPARE(r.selected(), 0);
    QCOMPARE(r.events, (QStringList{QStringLiteral("state:@0"), QStringLiteral("removed:0:A")}));
  }

  void removeOutOfRangeDoesNothing_data() {
    QTest::addColumn<int>("index");
    QTest::newRow("negative") << -1;
    QTest::newRow("one past the last") << 3;
    QTest::newRow("far past") << 42;
  }
  void removeOutOfRangeDoesNothing() {
    QFETCH(int, index);
    Recorder r;
    r.addAll(QStringLiteral("ABC"));
    r.controller.remove(index);
    QCOMPARE(r.keys(), QStringLiteral("ABC"));
    QCOMPARE(r.selected(), 2);
    QVERIFY2(r.events.isEmpty(), qPrintable(r.events.join(u',')));
  }

  // add sends two updates, one for the appended tab and one for the jump to it. For the first tab
  // both read A@0 because the selection was 0 already. The jump does not ask for a report, so an
  // ordinary build gets no onSelected call.
  void addAppendsAndSelectsWithoutReporting() {
    Recorder r;
    r.controller.add(tab(QStringLiteral("A")));
    QCOMPARE(r.events, (QStringList{QStringLiteral("state:A@0"), QStringLiteral("state:A@0")}));
    r.controller.add(tab(QStringLiteral("B")));
    QCOMPARE(r.keys(), QStringLiteral("AB"));
    QCOMPARE(r.selected(), 1);
    QCOMPARE(r.controller.state().value().scrollController->itemCount(), 2);
    QVERIFY(!r.events.contains(QStringLiteral("selected:A")));
    QVERIFY(!r.events.contains(QStringLiteral("selected:B")));
  }

  // A second tab with the key A is dropped together with its page and label, and the first one is
  // selected. The caller is left with a page that no tab refers to.
  void addingAnExistingKeySelectsTheExistingTabAndKeepsIt() {
    Recorder r;
    QObject firstPage;
    QObject secondPage;
    r.controller.add(tab(QStringLiteral("A"), &firstPage));
    r.controller.add(tab(QStringLiteral("B")));
    TabInfo again = tab(QStringLiteral("A"), &secondPage);
    again.label = QStringLiteral("other label");
    r.events.clear();

    r.controller.add(again);

    QCOMPARE(r.keys(), QStringLiteral("AB"));
    QCOMPARE(r.selected(), 0);
    QCOMPARE(r.controller.widget(QStringLiteral("A")), &firstPage);
    QCOMPARE(r.controller.state().value().tabs[0].label, QStringLiteral("A label"));
    QCOMPARE(r.events, QStringList{QStringLiteral("state:AB@0")}); // only the selection's update
  }

  // The selection is reported when the caller asks for it or the build is single-direction, so one
  // of the four combinations stays silent: ordinary and not asked.
  void singleDirectionBuildsReportEverySelection_data() {
    QTest::addColumn<bool>("singleDirection");
    QTest::addColumn<bool>("callOnSelected");
    QTest::addColumn<bool>("reported");
    QTest::newRow("ordinary build, asked") << false << true << true;
    QTest::newRow("ordinary build, not asked") << false << false << false;
    QTest::newRow("single-direction build, asked") << true << true << true;
    QTest::newRow("single-direction build, not asked") << true << false << true;
  }
  void singleDirectionBuildsReportEverySelection() {
    QFETCH(bool, singleDirection);
    QFETCH(bool, callOnSelected);
    QFETCH(bool, reported);
    Recorder r(singleDirection);
    // In a single-direction build these adds report selected:A themselves, but addAll clears the
    // log, so the entry looked for below can come from jumpTo alone.
    r.addAll(QStringLiteral("AB"));
    QVERIFY(r.controller.jumpTo(0, callOnSelected));
    QCOMPARE(r.events.contains(QStringLiteral("selected:A")), reported);
  }

  void addReportsTheNewTabInASingleDirectionBuild() {
    Recorder r(true);
    r.controller.add(tab(QStringLiteral("A")));
    r.controller.add(tab(QStringLiteral("B")));
    QCOMPARE(r.events.filter(QStringLiteral("selected:")),
             (QStringList{QStringLiteral("selected:A"), QStringLiteral("selected:B")}));
  }

  void aFailingSelectionAfterAddIsLoggedAndTheTabStays() {
    Recorder r(true);
    // The single-direction flag is needed here: an ordinary add would not call onSelected, and
    // nothing would throw.
    r.controller.onSelected = [](const QString&) { throw std::runtime_error("page not ready"); };
    QTest::ignoreMessage(QtWarningMsg, "Failed to jumpTo: page not ready");
    r.controller.add(tab(QStringLiteral("A")));
    QCOMPARE(r.keys(), QStringLiteral("A"));
    QCOMPARE(r.selected(), 0);
  }

  void jumpToPastTheEndAnswersTrueWithoutReporting() {
    Recorder r;
    r.addAll(QStringLiteral("AB"));
    // The upper bound is not checked: 5 is stored though there are two tabs. With no tab at that
    // index there is no key to report, so the state update is the one event.
    QVERIFY(r.controller.jumpTo(5));
    QCOMPARE(r.selected(), 5);
    QCOMPARE(r.events, QStringList{QStringLiteral("state:AB@5")});
  }

  void jumpToNegativeAnswersFalseAndChangesNothing() {
    Recorder r;
    r.addAll(QStringLiteral("AB"));
    QVERIFY(!r.controller.jumpTo(-1));
    QCOMPARE(r.selected(), 1);
    QVERIFY(r.events.isEmpty());
  }

  void jumpToByKey() {
    Recorder r;
    r.addAll(QStringLiteral("ABC"));
    QVERIFY(r.controller.jumpToByKey(QStringLiteral("B")));
    QCOMPARE(r.selected(), 1);
    // Subscribers see the new state before onSelected runs, so a callback can read the controller
    // and find the new index there.
    QCOMPARE(r.events, (QStringList{QStringLiteral("state:ABC@1"), QStringLiteral("selected:B")}));
    r.events.clear();
    QVERIFY(!r.controller.jumpToByKey(QStringLiteral("Z")));
    QCOMPARE(r.selected(), 1);
    QVERIFY(r.events.isEmpty());
  }

  // A match needs the key, the kind of page and the display together. The test begins with the
  // last tab, index 4, selected, so a failed search shows as 4 unchanged. Display 0 belongs to A,
  // so asking for P on display 0 finds nothing.
  void jumpToByKeyAndDisplay_data() {
    QTest::addColumn<int>("display");
    QTest::addColumn<bool>("isCamera");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("selectedAfter");
    // Tabs: A (remote, display 0), P (remote, display 1), P (remote, display 2), P (camera, display 3), Q (plain page).
    QTest::newRow("second tab of the peer") << 1 << false << true << 1;
    QTest::newRow("third tab of the peer") << 2 << false << true << 2;
    QTest::newRow("camera page") << 3 << true << true << 3;
    QTest::newRow("remote display on a camera request") << 1 << true << false << 4;
    QTest::newRow("camera display on a remote request") << 3 << false << false << 4;
    QTest::newRow("another peer's display") << 0 << false << false << 4;
  }
  void jumpToByKeyAndDisplay() {
    QFETCH(int, display);
    QFETCH(bool, isCamera);
    QFETCH(bool, found);
    QFETCH(int, selectedAfter);
    SessionPage a(false, 0), p1(false, 1), p2(false, 2), camera(true, 3);
    QObject plain;
    Recorder r;
    r.controller.add(tab(QStringLiteral("A"), &a));
    r.controller.add(tab(QStringLiteral("P"), &p1));
    r.controller.add(tab(QStringLiteral("X"), &plain));
    // One peer open on several displays: tabs that share its key, as the strip may hold them.
    r.controller.state().update([&](DesktopTabState& state) {
      // add would not take a second tab with the key P, so these go straight into the list: A P X
      // becomes A P P X and then A P P P X, with the camera page at index 3.
      state.tabs.insert(state.tabs.begin() + 2, tab(QStringLiteral("P"), &p2));
      state.tabs.insert(state.tabs.begin() + 3, tab(QStringLiteral("P"), &camera));
      state.tabs.back().key = QStringLiteral("P"); // a plain page under the same key never matches
      state.selected = 4;
    });
    r.events.clear();

    QCOMPARE(r.controller.jumpToByKeyAndDisplay(QStringLiteral("P"), display, isCamera), found);
    QCOMPARE(r.selected(), selectedAfter);
    QCOMPARE(r.events.contains(QStringLiteral("selected:P")), found);
  }

  void closeBy() {
    Recorder r;
    r.addAll(QStringLiteral("ABC"));
    r.controller.closeBy(QStringLiteral("Z"));
    QVERIFY(r.events.isEmpty());
    // A sits before the selected C, so C moves from index 2 to 1 and stays selected. The later
    // call without a key depends on that.
    r.controller.closeBy(QStringLiteral("A"));
    QCOMPARE(r.keys(), QStringLiteral("BC"));
    QVERIFY(r.events.contains(QStringLiteral("removed:0:A")));
    // Without a key: the selected one (C, moved to index 1).
    r.controller.closeBy();
    QCOMPARE(r.keys(), QStringLiteral("B"));
    QVERIFY(r.events.contains(QStringLiteral("removed:1:C")));
  }

  // Two states have no selected tab: an empty list, where index 0 points at nothing, and an index
  // past the end, here 5 over two tabs. In both, closeBy sends no update.
  void closeByWithoutKeyNeedsASelectedTab() {
    Recorder empty;
    empty.controller.closeBy();
    QVERIFY(empty.events.isEmpty());
    QCOMPARE(empty.controller.length(), 0);

    Recorder r;
    r.addAll(QStringLiteral("AB"));
    r.controller.jumpTo(5);
    r.events.clear();
    r.controller.closeBy();
    QCOMPARE(r.keys(), QStringLiteral("AB"));
    QVERIFY(r.events.isEmpty());
  }

  // clear sends one update and calls neither onRemoved nor onSelected. The index is left as it
  // was, 1 here, although the list is empty.
  void clearEmptiesWithoutCallbacks() {
    Recorder r;
    r.addAll(QStringLiteral("ABC"));
    r.controller.jumpTo(1, false);
    r.events.clear();
    r.controller.clear();
    QCOMPARE(r.controller.length(), 0);
    QCOMPARE(r.events, QStringList{QStringLiteral("state:@1")});
  }

  // A null answer has three causes that the caller cannot tell apart: a tab without a page, an
  // unknown key and a destroyed page. For the last one the tab needs a pointer that clears itself,
  // as QPointer does, rather than a raw one.
  void widgetFindsThePageByKey() {
    Recorder r;
    auto page = std::make_unique<QObject>();
    r.controller.add(tab(QStringLiteral("A"), page.get()));
    r.controller.add(tab(QStringLiteral("B")));
    QCOMPARE(r.controller.widget(QStringLiteral("A")), page.get());
    QCOMPARE(r.controller.widget(QStringLiteral("B")), nullptr);
    QCOMPARE(r.controller.widget(QStringLiteral("Z")), nullptr);
    page.reset(); // the page view disposed of it
    QCOMPARE(r.controller.widget(QStringLiteral("A")), nullptr);
  }

  // What counts is whether both icons were set, not whether they hold a picture: an empty QIcon is
  // enough.
  void tabShowsAnIconOnlyWithBoth() {
    TabInfo info = tab(QStringLiteral("A"));
    QVERIFY(!info.showsIcon());
    info.selectedIcon = QIcon();
    QVERIFY(!info.showsIcon());
    info.unselectedIcon = QIcon();
    QVERIFY(info.showsIcon());
  }

  void pageViewAndStripFollowAfterTheDelay() {
    Recorder r;
    QObject view;
    QList<int> pages;
    QList<int> scrolls;
    const DesktopTabState& state = r.controller.state().value();
    state.pageController->attach(&view, [&pages](int page) { pages << page; });
    state.scrollController->attach(&view, [&scrolls](int index) { scrolls << index; });
    // The views are attached before the adds, so the three follow-ups reach them. Waiting for all
    // three keeps a late one from landing in the cleared lists.
    r.addAll(QStringLiteral("ABC"));
    QTRY_COMPARE(pages, (QList<int>{0, 1, 2})); // each add follows on its own
    pages.clear();
    scrolls.clear();

    // Two jumps in a row are not merged: each leaves a delayed follow-up with its own index, and
    // they run in the order of the jumps. QTRY_COMPARE runs the event loop, which the timers need.
    r.controller.jumpTo(0);
    r.controller.jumpTo(1);
    QVERIFY(pages.isEmpty()); // not before the delay
    QTRY_COMPARE(pages, (QList<int>{0, 1}));
    QCOMPARE(state.pageController->page(), 1);
    QTRY_COMPARE(scrolls, (QList<int>{0, 1}));

    // Past the end: the page view is told, the strip is not scrolled.
    pages.clear();
    scrolls.clear();
    r.controller.jumpTo(5);
    QTRY_COMPARE(pages, QList<int>{5});
    QVERIFY(scrolls.isEmpty()); // the same follow-up decided on the strip
  }

  void followUpRefreshesTheStripsItemCount() {
    Recorder r;
    r.addAll(QStringLiteral("AB"));
    const DesktopTabState& state = r.controller.state().value();
    r.controller.clear(); // does not touch the scroll controller by itself
    // The count is still 2 from the adds, as no event loop has run since. The jump below is there
    // for its follow-up, which brings the strip to the length of the emptied list.
    QCOMPARE(state.scrollController->itemCount(), 2);
    r.controller.jumpTo(0, false);
    QTRY_COMPARE(state.scrollController->itemCount(), 0);
  }

  void detachedViewsAreNotCalled() {
    Recorder r;
    r.addAll(QStringLiteral("AB"));
    QList<int> pages;
    QList<int> scrolls;
    // The strip stays attached so that its scroll marks the moment a follow-up has run. Without it
    // an empty pages list could also mean that nothing had happened yet.
    QObject strip;
    const DesktopTabState& state = r.controller.state().value();
    state.scrollController->attach(&strip, [&scrolls](int index) { scrolls << index; });
    {
      QObject view;
      state.pageController->attach(&view, [&pages](int page) { pages << page; });
      QVERIFY(state.pageController->isAttached());
    }
    QVERIFY(!state.pageController->isAttached());
    r.controller.jumpTo(1);
    QTRY_VERIFY(scrolls.contains(1)); // the follow-up of this jump has run
    QVERIFY(pages.isEmpty());
    QCOMPARE(state.pageController->page(), 0); // kept for the next view
  }

  // The follow-ups of add and jumpTo are both pending when the controller goes. The view outlives
  // it, so a timer that survived would still find a target and raise calls.
  void pendingFollowUpsEndWithTheController() {
    QObject view;
    int calls = 0;
    {
      auto controller = std::make_unique<DesktopTabController>(DesktopTabType::main);
      controller->add(tab(QStringLiteral("Home")));
      controller->state().value().pageController->attach(&view, [&calls](int) { ++calls; });
      controller->jumpTo(0);
    }
    // A later timer of the same delay fires after the controller's would have.
    bool waited = false;
    QTimer::singleShot(DesktopTabController::kFollowDelayMs, &view, [&waited] { waited = true; });
    QTRY_VERIFY(waited);
    QCOMPARE(calls, 0);
  }
};

// Q_OBJECT stands in a source file here, so moc's output has to be included below the class;
// without it the test does not link.
BRISEN_TEST_GUILESS_MAIN(TestDesktopTabController)
#include "test_desktop_tab_controller.moc"
