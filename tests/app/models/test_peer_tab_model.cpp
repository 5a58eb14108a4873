// The peer tabs' state: the stored order, visibility and current tab, reordering by drag, and the
// multi-selection with Shift ranges.
#include "models/peer_tab_model.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTest>

#include <map>

namespace {

// Backs the model's option store with two maps, so a test can seed options before building the
// model and read back what it wrote. A key that was never set reads as an empty string, so an
// empty seed and no seed look the same to the model.
struct FakeTabOptions {
  std::map<QString, QString> ui;
  std::map<QString, QString> local;
  // The callbacks capture this, so the options object must stay in place and outlive the model
  // using it. The tests declare it before the model for that reason, since locals are destroyed in
  // reverse order.
  PeerTabStore store() {
    PeerTabStore s;
    // The count check keeps a read from inserting an empty entry, which operator[] would do on a
    // std::map.
    s.getLocalUiOption = [this](const QString& key) { return ui.count(key) ? ui[key] : QString(); };
    s.setLocalUiOption = [this](const QString& key, const QString& value) { ui[key] = value; };
    s.getLocalOption = [this](const QString& key) { return local.count(key) ? local[key] : QString(); };
    return s;
  }
};

// Gives the whole stored order, hidden tabs included, where visibleEnabledOrderedIndexs gives only
// the tabs in the bar.
QString orderText(const PeerTabModel& model) {
  QStringList out;
  for (int tab : model.tabOrder) out << QString::number(tab);
  return out.join(u',');
}

// The ids follow the letters' order, so with "ABCDE" the peer at index 2 is "C"; shiftRanges
// relies on that to find a clicked peer.
PeerList lettered(const QString& letters) {
  PeerList out;
  for (QChar c : letters) {
    auto peer = std::make_shared<Peer>();
    peer->id = QString(c);
    out.push_back(peer);
  }
  return out;
}

// Joins ids in list order without a separator, so a comparison checks the order of selection too.
// That is unambiguous only while each id is one letter.
QString idsOf(const PeerList& peers) {
  QString out;
  for (const PeerPtr& p : peers) out += p->id;
  return out;
}

// "id/alias/host/user/online" records; empty parts are empty fields.
PeerList peersFrom(const QStringList& records) {
  PeerList out;
  for (const QString& record : records) {
    const QStringList f = record.split(u'/');
    auto peer = std::make_shared<Peer>();
    // QStringList::value gives an empty string past the end, so a short record such as "123" is a
    // peer with an id and nothing else.
    peer->id = f.value(0);
    peer->alias = f.value(1);
    peer->hostname = f.value(2);
    peer->username = f.value(3);
    peer->online = f.value(4) == u"1";
    // A sixth part is the note, as in "777//PC1/ann/0/Secret room". No part can contain a slash,
    // because the record is split on it.
    peer->note = f.value(5);
    out.push_back(peer);
  }
  return out;
}

QStringList shownIds(const PeerList& peers) {
  QStringList out;
  for (const PeerPtr& p : peers) out << p->id;
  return out;
}

} // namespace

// Qt Test runs each slot once per row of the _data slot with the same name. Because the class is
// declared in a .cpp file, the .moc include at the end is needed for its meta-object.
class TestPeerTabModel : public QObject {
  Q_OBJECT

private slots:
  void storedState_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("visible");
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("discovery");
    QTest::addColumn<QString>("wantOrder");
    QTest::addColumn<QString>("wantBar");
    QTest::addColumn<int>("wantTab");
    // Tab 4 stays in the order but not in the bar. The index names a tab, not a bar position:
    // position 2 of 3,2,1,0 would be tab 1, yet tab 2 is wanted.
    QTest::newRow("reverse order is used") << "[4,3,2,1,0]" << "" << "2" << "" << "4,3,2,1,0" << "3,2,1,0" << 2;
    // The length is right, but 0 comes twice and 4 is missing, so the whole stored order is
    // dropped rather than repaired.
    QTest::newRow("a repeated tab keeps the default") << "[0,0,1,2,3]" << "" << "" << "" << "0,1,2,3,4" << "0,1,2,3" << 0;
    QTest::newRow("four tabs keep the default") << "[0,1,2,3]" << "" << "" << "" << "0,1,2,3,4" << "0,1,2,3" << 0;
    QTest::newRow("not JSON keeps the default") << "x" << "" << "" << "" << "0,1,2,3,4" << "0,1,2,3" << 0;
    QTest::newRow("index out of range") << "" << "" << "7" << "" << "0,1,2,3,4" << "0,1,2,3" << 0;
    QTest::newRow("index not a number") << "" << "" << "abc" << "" << "0,1,2,3,4" << "0,1,2,3" << 0;
    // The stored current tab, 1, is itself hidden, so the current tab falls back to the first one
    // shown.
    QTest::newRow("hidden favourites") << "" << "[true,false,true,true,true]" << "1" << "" << "0,1,2,3,4"
                                       << "0,2,3" << 0;
    QTest::newRow("a text leaves the tab shown") << "" << "[true,\"no\",true,true,true]" << "" << "" << "0,1,2,3,4"
                                                 << "0,1,2,3" << 0;
    // The visibility list is indexed by tab number, not by place in the order: its first entry
    // hides tab 0 although tab 2 comes first. The replacement is the first shown in stored order,
    // 2, not the lowest number, 1.
    QTest::newRow("tab 0 hidden moves to the first shown") << "[2,0,1,3,4]" << "[false,true,true,true,true]" << "-1"
                                                           << "" << "2,0,1,3,4" << "2,1,3" << 2;
    // The option overrides the visibility list, which still says true for tab 2, and the stored
    // index 2 falls back to 0.
    QTest::newRow("discovery off") << "" << "[true,true,true,true,true]" << "2" << "Y" << "0,1,2,3,4" << "0,1,3" << 0;
  }
  void storedState() {
    QFETCH(QString, order);
    QFETCH(QString, visible);
    QFETCH(QString, index);
    QFETCH(QString, discovery);
    QFETCH(QString, wantOrder);
    QFETCH(QString, wantBar);
    QFETCH(int, wantTab);
    FakeTabOptions options;
    options.ui["peer-tab-order"] = order;
    options.ui["peer-tab-visible"] = visible;
    options.ui["peer-tab-index"] = index;
    options.local["disable-discovery-panel"] = discovery;
    PeerTabModel model(options.store());
    QCOMPARE(orderText(model), wantOrder);
    QStringList bar;
    for (int tab : model.visibleEnabledOrderedIndexs()) bar << QString::number(tab);
    QCOMPARE(bar.join(u','), wantBar);
    QCOMPARE(model.currentTab, wantTab);
  }

  // The address book leaves the bar when the core disables it; the accessible devices are never in it
  // (their panel exists, for a window that opens it).
  void tabsTheInstallationHas_data() {
    QTest::addColumn<bool>("abDisabled");
    QTest::addColumn<QString>("wantBar");
    QTest::newRow("address book on") << false << "0,1,2,3";
    QTest::newRow("address book off") << true << "0,1,2";
  }
  void tabsTheInstallationHas() {
    QFETCH(bool, abDisabled);
    QFETCH(QString, wantBar);
    FakeTabOptions options;
    PeerTabStore store = options.store();
    // Set before the store is moved into the model, as the local store must not be used
    // afterwards.
    store.addressBookDisabled = abDisabled;
    PeerTabModel model(std::move(store));
    QStringList bar;
    for (int tab : model.visibleEnabledOrderedIndexs()) bar << QString::number(tab);
    QCOMPARE(bar.join(u','), wantBar);
  }

  void reorder_data() {
    QTest::addColumn<int>("hidden"); // -1 none
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("stored");
    // The target counts places in the bar before the dragged tab is taken out. Tab 0 goes in front
    // of the tab at place 3, giving 1,2,0,3, so it ends at place 2.
    QTest::newRow("0 to 3") << -1 << 0 << 3 << "[1,2,0,3,4]";
    QTest::newRow("3 to 1") << -1 << 3 << 1 << "[0,3,1,2,4]";
    // With tab 2 hidden the bar is 0,1,3, so place 3 is its end and the bar becomes 1,3,0. In the
    // stored order tab 2 still directly follows tab 1.
    QTest::newRow("hidden tab keeps its place") << 2 << 0 << 3 << "[1,2,3,0,4]";
    QTest::newRow("outside the bar") << -1 << 7 << 1 << "";
  }
  void reorder() {
    QFETCH(int, hidden);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, stored);
    FakeTabOptions options;
    PeerTabModel model(options.store());
    if (hidden >= 0) model.setTabVisible(hidden, false);
    // Attached after the tab is hidden, so only signals from the reorder are counted.
    QSignalSpy changed(&model, &PeerTabModel::changed);
    model.reorder(from, to);
    // A key that was never written reads as empty here, so the empty expectation means nothing was
    // stored.
    QCOMPARE(options.ui["peer-tab-order"], stored);
    QCOMPARE(changed.count(), stored.isEmpty() ? 0 : 1);
  }

  void visibility() {
    FakeTabOptions options;
    PeerTabModel model(options.store());
    model.setCurrentTab(1);
    model.setTabVisible(1, false);
    QCOMPARE(model.currentTab, 0);
    QCOMPARE(options.ui["peer-tab-visible"], QStringLiteral("[true,false,true,true,true]"));
    for (int tab : {0, 2, 3}) model.setTabVisible(tab, false);
    QCOMPARE(model.currentTab, 3); // the last hidden stays current: nothing else is shown
    QVERIFY(model.visibleEnabledOrderedIndexs().isEmpty());
    // The current tab, 3, is hidden at this point, so showing another tab makes that one current.
    model.setTabVisible(2, true);
    QCOMPARE(model.currentTab, 2);
  }

  void shiftRanges_data() {
    QTest::addColumn<QString>("clicks"); // a letter clicks it; "+" before one holds Shift
    QTest::addColumn<QString>("selected");
    // The expected text is in order of selection: C was clicked first, then the range adds A and B
    // without repeating C.
    QTest::newRow("click then shift-click back") << "C+A" << "CAB";
    // After C+A the last click is A. B is already selected, so the range from A to B is cleared
    // and C remains.
    QTest::newRow("shift-click a selected one clears the range") << "C+A+B" << "C";
    QTest::newRow("shift-click forward") << "B+D" << "BCD";
    QTest::newRow("shift-click on the selected end clears all") << "B+D+B" << "";
    QTest::newRow("plain clicks toggle") << "ABA" << "B";
  }
  void shiftRanges() {
    QFETCH(QString, clicks);
    QFETCH(QString, selected);
    PeerTabModel model;
    const PeerList shown = lettered(QStringLiteral("ABCDE"));
    model.setCurrentTabCachedPeers(shown);
    // The list is filled in later, so the clicks wait until all five peers are there.
    QTRY_COMPARE(model.currentTabCachedPeers.size(), size_t(5));
    model.setMultiSelectionMode(true);
    for (qsizetype i = 0; i < clicks.size(); ++i) {
      const bool shift = clicks[i] == u'+';
      // Steps from the plus sign to its letter. Shift is set again for each click, so it holds for
      // that letter only.
      if (shift) ++i;
      model.setShiftDown(shift);
      model.select(shown[size_t(clicks[i].unicode() - u'A')]);
    }
    QCOMPARE(idsOf(model.selectedPeers), selected);
    // The lookup by id must agree with the list for unselected peers as well.
    for (const PeerPtr& p : shown) QCOMPARE(model.isPeerSelected(p->id), selected.contains(p->id));
  }

  void selectionModes() {
    PeerTabModel model;
    const PeerList shown = lettered(QStringLiteral("ABC"));
    model.setCurrentTabCachedPeers(shown);
    QTRY_COMPARE(model.currentTabCachedPeers.size(), size_t(3));
    // Outside multi-selection mode a click selects nothing and leaves no starting point for a
    // later Shift range.
    model.select(shown[0]);
    QVERIFY(model.selectedPeers.empty());
    QVERIFY(model.lastSelectedId.isEmpty());
    model.setMultiSelectionMode(true);
    model.selectAll();
    QCOMPARE(idsOf(model.selectedPeers), QStringLiteral("ABC"));
    model.setMultiSelectionMode(false);
    QVERIFY(model.selectedPeers.empty());
    QVERIFY(!model.isPeerSelected(QStringLiteral("A")));
  }

  // The change is deferred and notifies only when the list turns empty or non-empty.
  void cachedPeersNotifyOnEmptiness() {
    PeerTabModel model;
    QSignalSpy changed(&model, &PeerTabModel::changed);
    model.setCurrentTabCachedPeers(lettered(QStringLiteral("AB")));
    QVERIFY(model.currentTabCachedPeers.empty());
    QTRY_COMPARE(changed.count(), 1);
    model.setCurrentTabCachedPeers(lettered(QStringLiteral("C")));
    // Waiting for the new list first matters: the count below would otherwise pass before the
    // second change had been applied.
    QTRY_COMPARE(model.currentTabCachedPeers.size(), size_t(1));
    QCOMPARE(changed.count(), 1);
  }

  void sorting_data() {
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("loadEvent");
    QTest::addColumn<QStringList>("order");
    // An empty alias falls back to the id, so the keys are "abc", "Zed", "123" and "4". By
    // character code digits come before capitals and capitals before small letters, which gives
    // 123, 4, 2, 1.
    const QStringList named{"1/abc", "2/Zed", "123", "4/"};
    QTest::newRow("remote id by alias or id, case counting")
        << named << "Remote ID" << "load_fav_peers" << QStringList{"123", "4", "2", "1"};
    QTest::newRow("unknown key sorts as remote id") << named << "Size" << "load_fav_peers" << QStringList{"123", "4", "2", "1"};
    QTest::newRow("recent keeps the core's order") << named << "Remote ID" << "load_recent_peers" << QStringList{"1", "2", "123", "4"};
    QTest::newRow("host ignores case") << QStringList{"1//beta", "2//Alpha", "3//alpha2"} << "Remote Host" << "load_lan_peers"
                                       << QStringList{"2", "3", "1"};
    QTest::newRow("username ignores case") << QStringList{"1///beta", "2///Alpha"} << "Username" << "load_fav_peers"
                                           << QStringList{"2", "1"};
    // Peers with equal status keep their relative order: 2 before 4, and 1 before 3.
    QTest::newRow("online first") << QStringList{"1////0", "2////1", "3////0", "4////1"} << "Status" << "load_fav_peers"
                                  << QStringList{"2", "4", "1", "3"};
  }
  void sorting() {
    QFETCH(QStringList, records);
    QFETCH(QString, key);
    QFETCH(QString, loadEvent);
    QFETCH(QStringList, order);
    PeerList list = peersFrom(records);
    const PeerList shown = matchPeers(QString(), key, list, loadEvent, PeerTabIndex::fav);
    QCOMPARE(shownIds(shown), order);
    // Without a filter the list itself is reordered, so the view and the list agree.
    QCOMPARE(shownIds(list), order);
    // Both lists must hold the same Peer objects, not copies with equal ids.
    QCOMPARE(shown[0].get(), list[0].get());
  }

  // The address book sorts a filtered copy and leaves its own list alone.
  void filteredViewsSortACopy() {
    PeerList list = peersFrom({"3", "1", "2", "9"});
    const PeerList shown = matchPeers(QString(), QStringLiteral("Remote ID"), list, QStringLiteral("load_address_book_peers"),
                                      PeerTabIndex::ab, [](const Peer& p) { return p.id != u"9"; });
    QCOMPARE(shownIds(shown), (QStringList{"1", "2", "3"}));
    QCOMPARE(shownIds(list), (QStringList{"3", "1", "2", "9"}));
  }

  void searching_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("blanks around") << " 123 " << int(PeerTabIndex::fav) << QStringList{"123456789"};
    QTest::newRow("alias in any case") << "OFFICE" << int(PeerTabIndex::fav) << QStringList{"555"};
    QTest::newRow("host") << "pc1" << int(PeerTabIndex::recent) << QStringList{"777"};
    QTest::newRow("note not in favourites") << "secret" << int(PeerTabIndex::fav) << QStringList{};
    QTest::newRow("note in the address book") << "secret" << int(PeerTabIndex::ab) << QStringList{"777"};
    QTest::newRow("note in accessible devices") << "secret" << int(PeerTabIndex::group) << QStringList{"777"};
    QTest::newRow("blank search shows all") << "  " << int(PeerTabIndex::lan) << QStringList{"123456789", "555", "777"};
  }
  void searching() {
    QFETCH(QString, search);
    QFETCH(int, tab);
    QFETCH(QStringList, found);
    // The recent event keeps the list's own order, so the expected ids follow the order of these
    // records.
    PeerList list = peersFrom({"123456789", "555/office", "777//PC1/ann/0/Secret room"});
    QCOMPARE(shownIds(matchPeers(search, QStringLiteral("Remote ID"), list, QStringLiteral("load_recent_peers"),
                                 PeerTabIndex(tab))),
             found);
  }

  void tooltips() {
    PeerTabModel model;
    QCOMPARE(model.tabTooltip(4), QStringLiteral("Accessible devices"));
    // A number with no tab behind it comes back as its own text.
    QCOMPARE(model.tabTooltip(9), QStringLiteral("9"));
  }
};

BRISEN_TEST_MAIN(TestPeerTabModel)
#include "test_peer_tab_model.moc"
