// The accessible-devices panel in a started main window, offscreen, against the loopback API server
// and the stand-in core: the labels of the user rows, the own user first, the order of the rows,
// the selection and the search, the narrowed devices, and the spinner of a first load. No peer tab
// shows the panel: the tests lay it over the window.
#include "widgets/my_group.h"
#include "widgets/peer_tab_page.h"
#include "widgets/peers_view.h"
#include "models/ffi.h"
#include "models/group_model.h"
#include "models/peer_tab_model.h"
#include "models/user_model.h"

#include "ab_panel_window.h"
#include "bridge_fixture.h"
#include "loopback_api_server.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace my_group_panel_test {

// ann (herself), two users shown as "Ann", one named "Ann", and bob; device groups lab and a1.
void seedGroups(loopback::ApiServer& server) {
  const Json seed = Json::parse(js("{'device_groups': [{'name': 'lab'}, {'name': 'a1'}],"
                                   " 'devices': [{'id': '1', 'user_name': 'ann', 'device_group_name': 'lab'},"
                                   "             {'id': '2', 'user_name': 'a1', 'device_group_name': ''},"
                                   "             {'id': '3', 'user_name': 'bob', 'device_group_name': 'lab'},"
                                   "             {'id': '4', 'user_name': 'Ann', 'device_group_name': 'a1'}]}"));
  server.books().seed(QByteArray::fromStdString(seed.dump()));
  for (const auto& [name, display] : std::vector<std::pair<const char*, const char*>>{
           {"bob", "Bob"}, {"a1", "Ann"}, {"ann", ""}, {"a2", "Ann"}, {"Ann", ""}})
    server.account().addUser({QString::fromLatin1(name), QString::fromLatin1(display), {}, QStringLiteral("pw"), {}});
}

QStringList labels(MyGroup* panel) {
  QStringList out;
  for (const MyGroupListModel::Row& row : MyGroup::TestAccess::listModel(*panel)->rows())
    out << (row.isGroup ? QStringLiteral("#") : QString()) + row.label;
  return out;
}

int rowOf(MyGroup* panel, const QString& name, bool group) {
  const auto& rows = MyGroup::TestAccess::listModel(*panel)->rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].name == name && rows[i].isGroup == group) return int(i);
  return -1;
}

void tap(MyGroup* panel, int row) {
  QListView* list = MyGroup::TestAccess::listView(*panel);
  const QRect rect = list->visualRect(MyGroup::TestAccess::listModel(*panel)->index(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

} // namespace my_group_panel_test

namespace mgp = my_group_panel_test;

class TestMyGroupPanel : public QObject {
  Q_OBJECT
  StandInCore core;

  void annOn(loopback::ApiServer& server) {
    mgp::seedGroups(server);
    storeAnnLogin(core, server, server.account().issueToken(QStringLiteral("ann")), 0);
  }

private slots:
  void init() { core.reset(); }
  void cleanup() {
    core.waitIdle();
    // A menu still open when its window went resumes its waiter queued; its route goes on a deferred delete.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A signed-in account whose build offers the accessible devices still has no tab for them: a stored
  // "peer-tab-index" of 4 shows the first tab, and the visibility menu does not offer them.
  void noTabForTheAccessibleDevices() {
    loopback::ApiServer server;
    mgp::seedGroups(server);
    storeAnnLogin(core, server, server.account().issueToken(QStringLiteral("ann")), 4);
    AbPanelWindow w;
    QVERIFY(w.start());
    PeerTabPage* page = w.page();
    PeerTabModel& tabs = w.global().peerTabModel();
    QCOMPARE(tabs.visibleEnabledOrderedIndexs(), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(tabs.currentTab, 0);
    QVERIFY(PeerTabPage::TestAccess::currentView(*page) &&
            PeersView::TestAccess::tab(*PeerTabPage::TestAccess::currentView(*page)) == PeerTabIndex::recent);
    QVERIFY(!w.host.findChild<MyGroup*>());
    PeerTabPage::TestAccess::tabBar(*page)->showVisibilityMenu(
        PeerTabPage::TestAccess::tabBar(*page)->mapToGlobal(QPoint(10, 10)));
    QCOMPARE(menuRows(openMenuRoute(w.host)),
             (QStringList{"[x] Recent sessions", "[x] Favorites", "[x] Discovered", "[x] Address book"}));
    QVERIFY(w.settled());
  }

  // Two users shown as "Ann" get their names; the user named "Ann" keeps the plain label and
  // counts towards the others. Groups come first, then ann herself with "Me".
  void rowsAndLabels() {
    loopback::ApiServer server;
    annOn(server);
    AbPanelWindow w;
    QVERIFY(w.start());
    MyGroup* panel = w.groupPanel();
    QVERIFY(panel);
    QTRY_COMPARE(mgp::labels(panel), (QStringList{"#a1", "#lab", "ann", "Bob", "Ann (@a1)", "Ann (@a2)", "Ann"}));
    QCOMPARE(MyGroup::TestAccess::listModel(*panel)->index(2).data(MyGroupListModel::meRole).toBool(), true);
    QCOMPARE(MyGroup::TestAccess::listModel(*panel)->index(3).data(MyGroupListModel::meRole).toBool(), false);
    QTRY_COMPARE(w.shownIds(), (QStringList{"1", "2", "3", "4"}));
    saveShot(w.host, QStringLiteral("group_rows"));
    QVERIFY(w.settled());
  }

  // A search keeps groups before users; typing clears the selection. A tap selects; a tap on the
  // selected row, or on a row of the other kind with the selected name, clears the selection.
  void searchAndSelection() {
    loopback::ApiServer server;
    annOn(server);
    AbPanelWindow w;
    QVERIFY(w.start());
    MyGroup* panel = w.groupPanel();
    QTRY_COMPARE(MyGroup::TestAccess::listModel(*panel)->rowCount(), 7);
    GroupModel& group = w.group();

    mgp::tap(panel, mgp::rowOf(panel, QStringLiteral("lab"), true));
    QCOMPARE(group.selectedAccessibleItemName(), QStringLiteral("lab"));
    QVERIFY(group.isSelectedDeviceGroup());
    QTRY_COMPARE(w.shownIds(), (QStringList{"1", "3"}));
    saveShot(w.host, QStringLiteral("group_selected"));
    mgp::tap(panel, mgp::rowOf(panel, QStringLiteral("lab"), true));
    QCOMPARE(group.selectedAccessibleItemName(), QString());
    QTRY_COMPARE(w.shownIds(), (QStringList{"1", "2", "3", "4"}));

    mgp::tap(panel, mgp::rowOf(panel, QStringLiteral("a1"), false));
    QCOMPARE(group.selectedAccessibleItemName(), QStringLiteral("a1"));
    QVERIFY(!group.isSelectedDeviceGroup());
    QTRY_COMPARE(w.shownIds(), QStringList{"2"});
    mgp::tap(panel, mgp::rowOf(panel, QStringLiteral("a1"), true));
    QCOMPARE(group.selectedAccessibleItemName(), QString());
    QVERIFY(group.isSelectedDeviceGroup());

    mgp::tap(panel, mgp::rowOf(panel, QStringLiteral("bob"), false));
    QCOMPARE(group.selectedAccessibleItemName(), QStringLiteral("bob"));
    QTest::keyClicks(MyGroup::TestAccess::searchField(*panel), QStringLiteral("A"));
    QCOMPARE(group.selectedAccessibleItemName(), QString());
    QCOMPARE(group.searchAccessibleItemNameText(), QStringLiteral("A"));
    QCOMPARE(mgp::labels(panel), (QStringList{"#a1", "#lab", "ann", "Ann (@a1)", "Ann (@a2)", "Ann"}));
    // The devices of the users found, and of the groups found (bob's is in lab).
    QTRY_COMPARE(w.shownIds(), (QStringList{"1", "2", "3", "4"}));
    QTest::keyClicks(MyGroup::TestAccess::searchField(*panel), QStringLiteral("b"));
    QCOMPARE(mgp::labels(panel), (QStringList{"#lab"}));
    QTRY_COMPARE(w.shownIds(), (QStringList{"1", "3"}));
    QVERIFY(w.settled());
  }

  // The search text lives with the window: a panel made again shows it.
  void searchSurvivesThePanel() {
    loopback::ApiServer server;
    annOn(server);
    AbPanelWindow w;
    QVERIFY(w.start());
    QTRY_COMPARE(MyGroup::TestAccess::listModel(*w.groupPanel())->rowCount(), 7);
    QTest::keyClicks(MyGroup::TestAccess::searchField(*w.groupPanel()), QStringLiteral("bo"));
    delete w.groupPanel();
    QVERIFY(!w.host.findChild<MyGroup*>());
    MyGroup* again = w.groupPanel();
    QVERIFY(again);
    QCOMPARE(MyGroup::TestAccess::searchField(*again)->text(), QStringLiteral("bo"));
    QCOMPARE(mgp::labels(again), QStringList{"Bob"});
    QVERIFY(w.settled());
  }

  // The spinner shows while a first load has nothing to show, not while cached lists are reloaded.
  void spinnerOnFirstLoadOnly() {
    loopback::ApiServer server;
    annOn(server);
    server.scriptNext(QStringLiteral("/api/device-group/accessible"),
                      {200, {}, R"({"total":1,"data":[{"name":"lab"}]})", {}, false, 1500});
    AbPanelWindow w;
    QVERIFY(w.start());
    MyGroup* panel = w.groupPanel();
    QTRY_VERIFY(w.group().groupLoading());
    QTRY_VERIFY(MyGroup::TestAccess::spinner(*panel)->isVisibleTo(panel));
    QTRY_VERIFY_WITH_TIMEOUT(!w.group().groupLoading(), 10000);
    QVERIFY(MyGroup::TestAccess::content(*panel)->isVisibleTo(panel));
    server.scriptNext(QStringLiteral("/api/device-group/accessible"),
                      {200, {}, R"({"total":1,"data":[{"name":"lab"}]})", {}, false, 800});
    // What the page's refresh button of the accessible devices runs.
    w.page()->loadTab(int(PeerTabIndex::group), false);
    QTRY_VERIFY(w.group().groupLoading());
    QVERIFY(!MyGroup::TestAccess::spinner(*panel)->isVisibleTo(panel));
    QVERIFY(MyGroup::TestAccess::content(*panel)->isVisibleTo(panel));
    QVERIFY(!MyGroup::TestAccess::errorBanner(*panel)->isVisibleTo(panel));
    QVERIFY(w.settled());
  }

  // Logged out: the "Login" button alone.
  void loggedOut() {
    loopback::ApiServer server;
    mgp::seedGroups(server);
    storeAnnLogin(core, server, QString(), 0);
    AbPanelWindow w;
    QVERIFY(w.start());
    w.user().userName.set(QString());
    MyGroup* panel = w.groupPanel();
    QTRY_VERIFY(MyGroup::TestAccess::loginButton(*panel)->isVisibleTo(panel));
    QVERIFY(!MyGroup::TestAccess::content(*panel)->isVisibleTo(panel));
    w.user().userName.set(QStringLiteral("ann"));
    w.user().networkError.set(QStringLiteral("unreachable"));
    QVERIFY(MyGroup::TestAccess::networkErrorView(*panel)->isVisibleTo(panel));
    QVERIFY(w.settled());
  }
};

BRISEN_TEST_MAIN(TestMyGroupPanel)
#include "test_my_group_panel.moc"
