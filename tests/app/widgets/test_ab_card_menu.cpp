// The address-book card's menu in a started main window logged in to the loopback API server: its
// rename changes the book's alias and then the core's, without a toast; its delete asks the server;
// "Forget Password" that the book refuses says so in the address-book tab. Then the tab's
// multi-selection bar: delete, "Edit Tag" and "Add to address book" on the selected peers.
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_address_book.h"
#include "widgets/peer_card.h"
#include "widgets/peer_tab_page.h"
#include "widgets/peers_view.h"
#include "widgets/popup_menu.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ab_model.h"
#include "models/ffi.h"
#include "models/peer_tab_model.h"
#include "models/user_model.h"

#include "ab_panel_window.h"
#include "bridge_fixture.h"
#include "loopback_api_server.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "wait_until.h"

#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QListView>
#include <QToolButton>
#include <QTest>


#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace ab_card_menu_test {

const QString kPersonal = QStringLiteral("My address book");
const QString kPeerId = QStringLiteral("900800001");

// Ann's own book: the peer with an alias, a kept hash and a tag.
Json annBooks() {
  return Json::parse(js("{'books': [{'guid': 'personal-ann', 'name': 'My address book', 'owner': 'ann', 'personal': true,"
                        " 'tags': [{'name': 'a', 'color': 4294901760}],"
                        " 'peers': [{'id': '900800001', 'alias': 'office', 'hash': 'kept', 'tags': ['a'], 'platform': 'Linux'},"
                        "           {'id': '900800002', 'tags': []}]},"
                        " {'guid': 'team', 'name': 'Team', 'owner': 'bob', 'rule': 2, 'peers': []}]}"));
}

QStringList toastTexts(QWidget& host) {
  QStringList texts;
  for (QLabel* toast : host.findChildren<QLabel*>(QStringLiteral("toast")))
    if (toast->isVisible()) texts << toast->text();
  return texts;
}

// The peer the address-book tab's view shows under the id: what its card paints and its menu uses.
PeerPtr shownPeer(AbPanelWindow& w, const QString& id) {
  PeersView* view = PeerTabPage::TestAccess::currentView(*w.page());
  if (!view) return nullptr;
  const PeerListModel& model = PeersView::TestAccess::model(*view);
  for (int row = 0; row < model.rowCount(); ++row)
    if (model.peerAt(row)->id == id) return model.peerAt(row);
  return nullptr;
}

QString shownAlias(AbPanelWindow& w, const QString& id) {
  const PeerPtr peer = shownPeer(w, id);
  return peer ? peer->alias : QStringLiteral("<not shown>");
}

QStringList shownTags(AbPanelWindow& w, const QString& id) {
  const PeerPtr peer = shownPeer(w, id);
  return peer ? peer->tags : QStringList{QStringLiteral("<not shown>")};
}

} // namespace ab_card_menu_test

namespace abcm = ab_card_menu_test;

class TestAbCardMenu : public QObject {
  Q_OBJECT
  StandInCore core;

  bool annOn(loopback::ApiServer& server) {
    if (!server.books().seed(QByteArray::fromStdString(abcm::annBooks().dump()))) return false;
    server.account().addUser({QStringLiteral("ann"), QStringLiteral("Ann"), {}, QStringLiteral("pw"), {}});
    storeAnnLogin(core, server, server.account().issueToken(QStringLiteral("ann")), 3);
    return true;
  }

  // The window started on ann's own book.
  bool startOnAnnsBook(loopback::ApiServer& server, AbPanelWindow& w) {
    if (!annOn(server) || !w.start()) return false;
    return w.ready(abcm::kPersonal);
  }

  // Presses the card's "more" button in the address-book tab: the menu it opens.
  PopupMenuRoute* openCardMenu(AbPanelWindow& w, const QString& id) {
    PeersView* view = PeerTabPage::TestAccess::currentView(*w.page());
    if (!view) return nullptr;
    int row = -1;
    if (!waitUntil([&] {
          for (int i = 0; i < PeersView::TestAccess::model(*view).rowCount(); ++i)
            if (PeersView::TestAccess::model(*view).peerAt(i)->id == id) row = i;
          return row >= 0;
        }))
      return nullptr;
    QListView* list = PeersView::TestAccess::listView(*view);
    const PeerUiType type = w.app->peerViewState().peerCardUiType();
    const QRect cell = list->visualRect(PeersView::TestAccess::model(*view).index(row));
    const QRect more = PeerCardGeometry::actionRect(type, PeerCardGeometry::cardRect(type, cell));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, more.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, more.center());
    return openMenuRoute(w.host);
  }

private slots:
  void init() { core.reset(); }
  void cleanup() {
    core.waitIdle();
    // A menu still open when its window went resumes its waiter queued; its route goes on a deferred delete.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Both of the book's peers selected in the tab's multi-selection mode.
  QToolButton* selectBothFor(AbPanelWindow& w, const QString& button) {
    PeerTabModel& tabs = w.app->globalFFI().peerTabModel();
    if (!waitUntil([&] { return w.shownIds().size() == 2; })) return nullptr;
    tabs.setMultiSelectionMode(true);
    for (const PeerPtr& peer : w.ab().current().peers())
      if (peer->id.startsWith(QStringLiteral("9008000"))) tabs.select(peer);
    auto* found = PeerTabPage::TestAccess::multiSelectionBar(*w.page())->findChild<QToolButton*>(button);
    return found && found->isVisibleTo(w.page()) ? found : nullptr;
  }

  void renameChangesTheBookThenTheCore() {
    loopback::ApiServer server;
    AbPanelWindow w;
    QVERIFY(startOnAnnsBook(server, w));
    await(w.bridge().mainSetPeerAlias(abcm::kPeerId, QString()));
    PopupMenuRoute* route = openCardMenu(w, abcm::kPeerId);
    QVERIFY(route);
    QVERIFY(menuRows(route).contains(QStringLiteral("Forget Password"))); // personal book, kept hash
    saveShot(w.host, QStringLiteral("ab_card_menu"));
    clickMenuItem(menuItem(route, QStringLiteral("Rename")));
    QTRY_VERIFY(w.top());
    auto* edit = w.top()->findChild<QLineEdit*>(QStringLiteral("name"));
    QCOMPARE(edit->text(), QStringLiteral("office")); // the book's alias
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("lab"));
    QVERIFY(w.topHasFocus());
    w.key(Qt::Key_Return);
    QTRY_VERIFY(!w.top());
    QTRY_COMPARE(await(w.bridge().mainGetPeerOption(abcm::kPeerId, QStringLiteral("alias"))), QStringLiteral("lab"));
    const QList<loopback::Request> updates = server.requestsTo(QStringLiteral("/api/ab/peer/update/personal-ann"));
    QCOMPARE(updates.size(), 1);
    QCOMPARE(Json::parse(updates[0].body.toStdString()), Json::parse(R"({"id": "900800001", "alias": "lab"})"));
    // The card shows the new name as soon as the book has it, without a refresh of the tab.
    QTRY_COMPARE(abcm::shownAlias(w, abcm::kPeerId), QStringLiteral("lab"));
    QVERIFY(!abcm::toastTexts(w.host).contains(QStringLiteral("Successful")));
    await(w.bridge().mainSetPeerAlias(abcm::kPeerId, QString()));
    QVERIFY(w.settled());
  }

  void deleteAsksTheServer() {
    loopback::ApiServer server;
    AbPanelWindow w;
    QVERIFY(startOnAnnsBook(server, w));
    clickMenuItem(menuItem(openCardMenu(w, abcm::kPeerId), QStringLiteral("Delete")));
    QTRY_VERIFY(w.top());
    QVERIFY(w.topHasFocus());
    w.key(Qt::Key_Return);
    QTRY_VERIFY(!w.top());
    QTRY_COMPARE(server.requestsTo(QStringLiteral("/api/ab/peer/personal-ann")).size(), 1);
    QTRY_COMPARE(w.shownIds(), QStringList{QStringLiteral("900800002")});
    QVERIFY(!abcm::toastTexts(w.host).contains(QStringLiteral("Successful")));
    QVERIFY(w.settled());
  }

  // The book refuses to drop the hash: a red "Failed" in the address-book tab; the core forgets anyway.
  void forgetPasswordRefusedByTheBook() {
    loopback::ApiServer server;
    AbPanelWindow w;
    QVERIFY(startOnAnnsBook(server, w));
    server.setRoute("PUT", QStringLiteral("/api/ab/peer/update/personal-ann"), {500, {}, "{\"error\":\"down\"}"});
    clickMenuItem(menuItem(openCardMenu(w, abcm::kPeerId), QStringLiteral("Forget Password")));
    QTRY_COMPARE(core.calls("main_forget_password"), 1);
    QTRY_VERIFY(abcm::toastTexts(w.host).contains(QStringLiteral("Failed")));
    QVERIFY(!abcm::toastTexts(w.host).contains(QStringLiteral("Successful")));
    QVERIFY(w.settled());
  }

  // Deleting the selection from the book asks the server once for both peers, without a toast (the
  // book reports on its own), and ends the selection.
  void selectionDeletedFromTheBook() {
    loopback::ApiServer server;
    AbPanelWindow w;
    QVERIFY(startOnAnnsBook(server, w));
    QToolButton* remove = selectBothFor(w, QStringLiteral("peerDeleteSelected"));
    QVERIFY(remove);
    saveShot(w.host, QStringLiteral("ab_selection_bar"));
    remove->click();
    QTRY_VERIFY(w.top());
    QVERIFY(w.topHasFocus());
    w.key(Qt::Key_Return);
    QTRY_VERIFY(!w.top());
    QTRY_COMPARE(server.requestsTo(QStringLiteral("/api/ab/peer/personal-ann")).size(), 1);
    const Json ids = Json::parse(server.requestsTo(QStringLiteral("/api/ab/peer/personal-ann"))[0].body.toStdString());
    QCOMPARE(QSet<QString>({QString::fromStdString(ids[0]), QString::fromStdString(ids[1])}),
             (QSet<QString>{"900800001", "900800002"}));
    QTRY_COMPARE(w.shownIds(), QStringList());
    QVERIFY(!w.app->globalFFI().peerTabModel().multiSelectionMode);
    QVERIFY(!abcm::toastTexts(w.host).contains(QStringLiteral("Successful")));
    QVERIFY(w.settled());
  }

  // "Edit Tag" starts with no tag chosen and gives the chosen ones to every selected peer.
  void selectionTagged() {
    loopback::ApiServer server;
    AbPanelWindow w;
    QVERIFY(startOnAnnsBook(server, w));
    QToolButton* edit = selectBothFor(w, QStringLiteral("peerEditTags"));
    QVERIFY(edit);
    edit->click();
    QTRY_VERIFY(w.top());
    const QList<AddressBookTag*> chips = w.top()->findChildren<AddressBookTag*>();
    QCOMPARE(chips.size(), 1);
    QVERIFY(!AddressBookTag::TestAccess::isSelected(*chips[0]));
    QTest::mouseClick(chips[0], Qt::LeftButton);
    QTRY_VERIFY(AddressBookTag::TestAccess::isSelected(*w.top()->findChild<AddressBookTag*>()));
    w.key(Qt::Key_Return);
    QTRY_VERIFY(!w.top());
    QTRY_VERIFY(abcm::toastTexts(w.host).contains(QStringLiteral("Successful")));
    QVERIFY(!w.app->globalFFI().peerTabModel().multiSelectionMode);
    for (const QString& id : {QStringLiteral("900800001"), QStringLiteral("900800002")})
      QCOMPARE(w.ab().getPeerTags(id), QStringList{"a"});
    const Json books = Json::parse(server.books().state().toStdString());
    for (const Json& peer : books["books"][0]["peers"]) QCOMPARE(peer["tags"], Json::array({"a"}));
    QCOMPARE(abcm::shownTags(w, QStringLiteral("900800002")), QStringList{"a"}); // its card's dot, without a refresh
    QVERIFY(w.settled());
  }

  // "Add to address book" offers the writable books but the current one, and the selection ends as
  // the dialog opens.
  void selectionAddedToAnotherBook() {
    loopback::ApiServer server;
    AbPanelWindow w;
    QVERIFY(startOnAnnsBook(server, w));
    QToolButton* add = selectBothFor(w, QStringLiteral("peerAddToAddressBook"));
    QVERIFY(add);
    add->click();
    QVERIFY(!w.app->globalFFI().peerTabModel().multiSelectionMode);
    QTRY_VERIFY(w.top());
    auto* chooser = w.top()->findChild<QComboBox*>(QStringLiteral("abChooser"));
    QVERIFY(chooser);
    QCOMPARE(chooser->count(), 1);
    QCOMPARE(chooser->itemData(0).toString(), QStringLiteral("Team"));
    QVERIFY(w.topHasFocus());
    w.key(Qt::Key_Return);
    QTRY_VERIFY(!w.top());
    QTRY_COMPARE(server.requestsTo(QStringLiteral("/api/ab/peer/add/team")).size(), 2);
    QVERIFY(w.settled());
  }

  // Logged out, neither book action shows; Delete stays.
  void selectionBookActionsNeedALogin() {
    loopback::ApiServer server;
    AbPanelWindow w;
    QVERIFY(startOnAnnsBook(server, w));
    QVERIFY(selectBothFor(w, QStringLiteral("peerEditTags")));
    w.app->globalFFI().userModel().userName.set(QString());
    QWidget* bar = PeerTabPage::TestAccess::multiSelectionBar(*w.page());
    QTRY_VERIFY(!bar->findChild<QToolButton*>(QStringLiteral("peerEditTags"))->isVisibleTo(bar));
    QVERIFY(!bar->findChild<QToolButton*>(QStringLiteral("peerAddToAddressBook"))->isVisibleTo(bar));
    QVERIFY(bar->findChild<QToolButton*>(QStringLiteral("peerDeleteSelected"))->isVisibleTo(bar));
    QVERIFY(w.settled());
  }
};

BRISEN_TEST_MAIN(TestAbCardMenu)
#include "test_ab_card_menu.moc"
