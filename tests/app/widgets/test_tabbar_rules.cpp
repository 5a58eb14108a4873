// The tab strip's rules without a window: when the strip and its tab list show, which tabs the
// drop-down lists and how, the double click, where a dragged tab lands and how the controller
// moves it, the keyboard's moves and when closing asks first.
#include "models/desktop_tab_controller.h"
#include "desktop/widgets/tabbar_widget_rules.h"
#include "app_metatypes.h"
#include "test_main.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstdint>
#include <optional>
#include <vector>

// Lets the enum travel through addColumn and QFETCH, which carry each value as a QVariant. It
// stands at global scope because the macro specialises a Qt template.
Q_DECLARE_METATYPE(tabbar::TabKeyMove)

namespace {

// Builds one tab per character of `keys`, in that order. tabsOf("ABCD", "D") gives four tabs
// labelled "peer A" to "peer D", of which D alone has a close action.
std::vector<TabInfo> tabsOf(const QString& keys, const QString& withOwnClose = {}) {
  std::vector<TabInfo> tabs;
  for (QChar k : keys) {
    TabInfo tab;
    tab.key = QString(k);
    tab.label = QStringLiteral("peer ") + k;
    // The action does nothing when run, because these tests look only at whether a tab has one.
    if (withOwnClose.contains(k)) tab.onClose = [] {};
    tabs.push_back(tab);
  }
  return tabs;
}

// Lets a row write a list of keys as one word: "DA" becomes {"D", "A"} in that order, and an empty
// string becomes an empty list. Keys must therefore be one character long.
QStringList keyList(const QString& keys) {
  QStringList out;
  for (QChar k : keys) out << QString(k);
  return out;
}

// Joins the keys in strip order, so that the outcome of a move reads as one word such as "ACDB".
QString keysOf(const DesktopTabController& controller) {
  QString keys;
  for (const TabInfo& tab : controller.state().value().tabs) keys += tab.key;
  return keys;
}

} // namespace

// Qt Test pairs a slot with the one of the same name plus `_data` and runs it once per row.
// Renaming one of the two without the other leaves the test without its rows.
class TestTabbarRules : public QObject {
  Q_OBJECT

private slots:
  // The strip depends on type, tab count, full screen and compatible mode, the list on type and
  // count alone. Compatible mode drops the strip for the main and install windows while they hold
  // one tab; a remote window keeps it.
  void stripAndTabList_data() {
    QTest::addColumn<DesktopTabType>("type");
    QTest::addColumn<int>("tabs");
    QTest::addColumn<bool>("showTabBar");
    QTest::addColumn<bool>("compatible");
    QTest::addColumn<bool>("stripShown");
    QTest::addColumn<bool>("listShown");
    QTest::newRow("main, home only") << DesktopTabType::main << 1 << true << false << true << false;
    QTest::newRow("main, home and settings") << DesktopTabType::main << 2 << true << false << true << true;
    QTest::newRow("main, home only, compatible mode: no strip") << DesktopTabType::main << 1 << true << true << false << false;
    QTest::newRow("main, two tabs, compatible mode") << DesktopTabType::main << 2 << true << true << true << true;
    QTest::newRow("install never lists tabs") << DesktopTabType::install << 3 << true << false << true << false;
    QTest::newRow("install, one tab, compatible mode") << DesktopTabType::install << 1 << true << true << false << false;
    QTest::newRow("remote, one tab") << DesktopTabType::remoteScreen << 1 << true << false << true << true;
    QTest::newRow("remote, one tab, compatible mode keeps the strip")
        << DesktopTabType::remoteScreen << 1 << true << true << true << true;
    // The list rule is not told about the full screen, so it still answers true here. A caller has
    // to combine it with the strip's own answer.
    QTest::newRow("full screen hides every strip") << DesktopTabType::remoteScreen << 2 << false << false << false << true;
    QTest::newRow("connection manager, one client") << DesktopTabType::cm << 1 << true << false << true << true;
  }
  void stripAndTabList() {
    QFETCH(DesktopTabType, type);
    QFETCH(int, tabs);
    QFETCH(bool, showTabBar);
    QFETCH(bool, compatible);
    QFETCH(bool, stripShown);
    QFETCH(bool, listShown);
    QCOMPARE(tabbar::stripShown(type, tabs, showTabBar, compatible), stripShown);
    QCOMPARE(tabbar::tabListShown(type, tabs), listShown);
  }

  // The height cannot be derived from the window class: the connection manager counts as a main
  // window and yet has the 28 of the session windows.
  void heightsAndWindowClass_data() {
    QTest::addColumn<DesktopTabType>("type");
    QTest::addColumn<int>("barHeight");
    QTest::addColumn<bool>("mainWindow");
    QTest::newRow("main") << DesktopTabType::main << 27 << true;
    QTest::newRow("install") << DesktopTabType::install << 27 << true;
    QTest::newRow("connection manager") << DesktopTabType::cm << 28 << true;
    QTest::newRow("remote") << DesktopTabType::remoteScreen << 28 << false;
    QTest::newRow("terminal") << DesktopTabType::terminal << 28 << false;
  }
  void heightsAndWindowClass() {
    QFETCH(DesktopTabType, type);
    QFETCH(int, barHeight);
    QFETCH(bool, mainWindow);
    QCOMPARE(tabbar::barHeight(type), barHeight);
    QCOMPARE(tabbar::tabHeight(type), barHeight);
    QCOMPARE(tabbar::isMainWindow(type), mainWindow);
  }

  // One report after another; the list of hidden keys after the last.
  void visibilityReports_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("tabs");
    QTest::addColumn<QString>("key");
    QTest::addColumn<std::optional<double>>("fraction");
    QTest::addColumn<QString>("after");
    // The limit itself belongs to the visible side: 0.74 puts C on the hidden list, while 0.75
    // takes it off again.
    QTest::newRow("74 % is hidden") << "" << "ABC" << "C" << std::optional<double>(0.74) << "C";
    QTest::newRow("75 % is in view") << "C" << "ABC" << "C" << std::optional<double>(0.75) << "";
    QTest::newRow("an unknown fraction counts as in view") << "BC" << "ABC" << "B" << std::optional<double>() << "C";
    QTest::newRow("hidden twice is listed once") << "C" << "ABC" << "C" << std::optional<double>(0.1) << "C";
    // X has no tab among ABC, so it is dropped while B stays, and the newly hidden C goes to the
    // end: "XB" becomes "BC".
    QTest::newRow("a hidden report drops keys of gone tabs") << "XB" << "ABC" << "C" << std::optional<double>(0.0) << "BC";
    // A visible report takes out its own key and nothing else. The list can thus hold keys without
    // a tab for a while, and its readers have to cope with them, as the "only gone keys" row of
    // the drop-down does.
    QTest::newRow("a visible report leaves gone keys for later") << "XB" << "ABC" << "B" << std::optional<double>(1.0) << "X";
  }
  void visibilityReports() {
    QFETCH(QString, before);
    QFETCH(QString, tabs);
    QFETCH(QString, key);
    QFETCH(std::optional<double>, fraction);
    QFETCH(QString, after);
    QStringList keys = keyList(before);
    // The list is edited in place. The comparison after it is sensitive to order, so it also pins
    // where a new key is put.
    tabbar::onVisibilityChanged(keys, key, fraction, tabsOf(tabs));
    QCOMPARE(keys, keyList(after));
  }

  // Whether the button shows and what it would list are two separate questions, so a row gives
  // both answers. `closable` follows the tab's own close action, since the entries are built
  // without knowing the window type.
  void dropDown_data() {
    QTest::addColumn<DesktopTabType>("type");
    QTest::addColumn<QString>("tabs");
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<QString>("ownClose"); // tabs with a close action of their own
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<bool>>("closable");
    // The number is the tab's place in the whole strip counted from 1, not its place in the menu,
    // so a lone hidden C reads "3.".
    QTest::newRow("remote, third of three hidden: numbered among all")
        << DesktopTabType::remoteScreen << "ABC" << "C" << "" << true << QStringList{"3. peer C"} << QList<bool>{false};
    QTest::newRow("hidden ones in tab order, whatever the report order")
        << DesktopTabType::fileTransfer << "ABCD" << "DA" << "D" << true << QStringList{"1. peer A", "4. peer D"}
        << QList<bool>{false, true};
    QTest::newRow("connection manager") << DesktopTabType::cm << "AB" << "B" << "B" << true << QStringList{"2. peer B"}
                                        << QList<bool>{true};
    QTest::newRow("nothing hidden") << DesktopTabType::viewCamera << "ABC" << "" << "" << false << QStringList{}
                                    << QList<bool>{};
    QTest::newRow("only gone keys") << DesktopTabType::portForward << "AB" << "Z" << "" << false << QStringList{}
                                    << QList<bool>{};
    // An entry is still built here although the button is withheld. The type and count limits live
    // in dropDownShown alone, so dropDownEntries must not be taken as a sign that there is
    // something to show.
    QTest::newRow("a single tab never") << DesktopTabType::remoteScreen << "A" << "A" << "" << false
                                        << QStringList{"1. peer A"} << QList<bool>{false};
    QTest::newRow("main window never") << DesktopTabType::main << "AB" << "B" << "" << false << QStringList{"2. peer B"}
                                       << QList<bool>{false};
    QTest::newRow("terminal never") << DesktopTabType::terminal << "AB" << "B" << "" << false
                                    << QStringList{"2. peer B"} << QList<bool>{false};
  }
  void dropDown() {
    QFETCH(DesktopTabType, type);
    QFETCH(QString, tabs);
    QFETCH(QString, hidden);
    QFETCH(QString, ownClose);
    QFETCH(bool, shown);
    QFETCH(QStringList, texts);
    QFETCH(QList<bool>, closable);
    const std::vector<TabInfo> list = tabsOf(tabs, ownClose);
    QCOMPARE(tabbar::dropDownShown(type, list, keyList(hidden)), shown);
    QStringList gotTexts;
    QList<bool> gotClosable;
    for (const auto& entry : tabbar::dropDownEntries(list, keyList(hidden))) {
      gotTexts << entry.text;
      gotClosable << entry.closable;
    }
    QCOMPARE(gotTexts, texts);
    QCOMPARE(gotClosable, closable);
  }

  // The optional callback replaces the label text only: the number is still put in front, and the
  // entry keeps the tab's real key, by which the tab can be found again.
  void dropDownTakesTheShownLabel() {
    const auto entries = tabbar::dropDownEntries(tabsOf("AB"), keyList("B"),
                                                 [](const TabInfo& tab) { return tab.key + QStringLiteral(" (renamed)"); });
    // A failed QCOMPARE leaves the test, so entries[0] is not read from an empty vector. Both
    // sides must have the same type, hence size_t(1).
    QCOMPARE(entries.size(), size_t(1));
    QCOMPARE(entries[0].text, QStringLiteral("2. B (renamed)"));
    QCOMPARE(entries[0].key, QStringLiteral("B"));
  }

  // A divider is left out on both sides of the selected tab, that is after index i when i or i + 1
  // is selected. With tab 2 selected those are 1 and 2; an index of 7 matches neither case, so all
  // four dividers stay.
  void dividers_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<bool>>("after"); // over four tabs
    QTest::newRow("first selected") << 0 << QList<bool>{false, true, true, true};
    QTest::newRow("third selected") << 2 << QList<bool>{true, false, false, true};
    QTest::newRow("last selected") << 3 << QList<bool>{true, true, false, false};
    QTest::newRow("selection past the end") << 7 << QList<bool>{true, true, true, true};
  }
  void dividers() {
    QFETCH(int, selected);
    QFETCH(QList<bool>, after);
    QList<bool> got;
    for (int i = 0; i < 4; ++i) got << tabbar::dividerAfter(i, selected, 4);
    QCOMPARE(got, after);
  }

  // Clicks at the given times, 500 ms double-click time: which clicks maximise.
  void doubleClick_data() {
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QList<bool>>("toggles");
    QTest::newRow("two quick clicks") << QList<int>{1000, 1300} << QList<bool>{false, true};
    QTest::newRow("exactly the double-click time apart is too slow") << QList<int>{1000, 1500} << QList<bool>{false, false};
    // 1600 comes 600 ms after the first click and so toggles nothing, but it replaces 1000 as the
    // reference: 1900 is only 300 ms after it and toggles.
    QTest::newRow("too far apart; the second is the new reference")
        << QList<int>{1000, 1600, 1900} << QList<bool>{false, false, true};
    // A click that completes a pair is not used up. The one at 200 pairs with the one at 100, so
    // three quick clicks toggle twice.
    QTest::newRow("every click is a reference") << QList<int>{0, 100, 200} << QList<bool>{false, true, true};
  }
  void doubleClick() {
    QFETCH(QList<int>, clicks);
    QFETCH(QList<bool>, toggles);
    int64_t now = 0;
    // The detector reads the time through this callback, so `now` has to be set before each click.
    tabbar::DoubleClickDetector detector([&now] { return now; });
    QList<bool> got;
    for (int at : clicks) {
      now = at;
      got << detector.click(500);
    }
    QCOMPARE(got, toggles);
  }

  // Four tabs 100 wide from x = 0.
  void dropIndex_data() {
    QTest::addColumn<int>("dragged");
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("target");
    QTest::newRow("inside its own tab") << 1 << 120.0 << 1;
    // The next tab spans 200 to 300, so its middle is 250. The pointer must be beyond it: 250
    // still gives index 1 and 251 gives 2.
    QTest::newRow("short of the next middle") << 1 << 250.0 << 1;
    QTest::newRow("past the next middle") << 1 << 251.0 << 2;
    // From tab 0 the middles at 150 and 250 are both passed, so the tab lands at 2 in one drag.
    QTest::newRow("past two middles") << 0 << 260.0 << 2;
    QTest::newRow("beyond the end") << 0 << 900.0 << 3;
    // Going left the middle of the previous tab counts, here 150 for tab 1. Positions outside the
    // strip end at the first or last index, as the rows for 900 and -30 show.
    QTest::newRow("left past the previous middle") << 2 << 149.0 << 1;
    QTest::newRow("left before the strip") << 3 << -30.0 << 0;
  }
  void dropIndex() {
    QFETCH(int, dragged);
    QFETCH(double, x);
    QFETCH(int, target);
    // A span is a left edge and a width, not a left and a right edge.
    const std::vector<tabbar::TabSpan> spans{{0, 100}, {100, 100}, {200, 100}, {300, 100}};
    QCOMPARE(tabbar::dropIndexFor(x, dragged, spans), target);
  }

  // Tabs ABCD; the selected tab before and after the move.
  void moveTab_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("selectedAfter");
    // `to` is the index the tab has once the move is done: B goes from 1 to 3 and the order
    // becomes ACDB.
    QTest::newRow("the selected tab moves right") << 1 << 1 << 3 << true << "ACDB" << 3;
    // The selection follows the tab, not the index: B was selected at 1 and stands at 2 after D
    // has gone to the front.
    QTest::newRow("a tab jumps over the selected one to the left") << 1 << 3 << 0 << true << "DABC" << 2;
    QTest::newRow("a tab jumps over the selected one to the right") << 2 << 0 << 3 << true << "BCDA" << 1;
    QTest::newRow("a move behind the selection leaves it") << 0 << 2 << 3 << true << "ABDC" << 0;
    QTest::newRow("onto its own place") << 0 << 2 << 2 << false << "ABCD" << 0;
    // Index 4 is one past the last tab. The move is refused instead of being clamped to the end,
    // and nothing changes.
    QTest::newRow("out of range") << 0 << 1 << 4 << false << "ABCD" << 0;
  }
  void moveTab() {
    QFETCH(int, selected);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, moved);
    QFETCH(QString, keys);
    QFETCH(int, selectedAfter);
    DesktopTabController controller(DesktopTabType::remoteScreen);
    for (const TabInfo& tab : tabsOf("ABCD")) controller.add(tab);
    controller.jumpTo(selected);
    // The listeners are attached after the tabs are added and selected, so that they record the
    // move alone.
    QStringList events;
    controller.onSelected = [&events](const QString& key) { events << QStringLiteral("selected:") + key; };
    controller.onRemoved = [&events](int, const QString& key) { events << QStringLiteral("removed:") + key; };
    int notified = 0;
    controller.state().subscribe(nullptr, [&notified](const DesktopTabState&) { ++notified; });
    QCOMPARE(controller.moveTab(from, to), moved);
    QCOMPARE(keysOf(controller), keys);
    QCOMPARE(controller.state().value().selected, selectedAfter);
    // Order and selection must change in one notification; with two, a listener would see an index
    // that points at the wrong tab in between. A refused move notifies nobody.
    QCOMPARE(notified, moved ? 1 : 0);
    QVERIFY(events.isEmpty()); // a move is neither a selection nor a removal
  }

  // The arrows go round the ends, while Home and End do not. A move that would end on the tab
  // already selected yields no index, as with Next on a single tab.
  void keyMoves_data() {
    QTest::addColumn<tabbar::TabKeyMove>("move");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("next"); // -1: nothing to do
    QTest::newRow("right") << tabbar::TabKeyMove::next << 1 << 3 << 2;
    QTest::newRow("right from the last goes round") << tabbar::TabKeyMove::next << 2 << 3 << 0;
    QTest::newRow("left from the first goes round") << tabbar::TabKeyMove::previous << 0 << 3 << 2;
    QTest::newRow("home") << tabbar::TabKeyMove::first << 2 << 3 << 0;
    QTest::newRow("end") << tabbar::TabKeyMove::last << 0 << 3 << 2;
    QTest::newRow("end on the last") << tabbar::TabKeyMove::last << 2 << 3 << -1;
    QTest::newRow("one tab") << tabbar::TabKeyMove::next << 0 << 1 << -1;
    QTest::newRow("no tabs") << tabbar::TabKeyMove::next << 0 << 0 << -1;
    // An index of 5 with three tabs is accepted as a starting point, and the result lies within
    // the strip again.
    QTest::newRow("selection past the end comes back") << tabbar::TabKeyMove::first << 5 << 3 << 0;
  }
  void keyMoves() {
    QFETCH(tabbar::TabKeyMove, move);
    QFETCH(int, selected);
    QFETCH(int, count);
    QFETCH(int, next);
    QCOMPARE(tabbar::indexAfterKey(move, selected, count).value_or(-1), next);
  }

  // Both conditions are needed: more than one tab, and the option switched on.
  void closeConfirmation_data() {
    QTest::addColumn<int>("tabs");
    QTest::addColumn<bool>("option");
    QTest::addColumn<bool>("asks");
    QTest::newRow("one tab") << 1 << true << false;
    QTest::newRow("two tabs") << 2 << true << true;
    QTest::newRow("two tabs, option off") << 2 << false << false;
    QTest::newRow("no tabs") << 0 << true << false;
  }
  void closeConfirmation() {
    QFETCH(int, tabs);
    QFETCH(bool, option);
    QFETCH(bool, asks);
    QCOMPARE(tabbar::shouldConfirmClose(tabs, option), asks);
  }
};

// The class has Q_OBJECT in a .cpp file, so the moc output has to be included here, after the
// class definition.
BRISEN_TEST_GUILESS_MAIN(TestTabbarRules)
#include "test_tabbar_rules.moc"
