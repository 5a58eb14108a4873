// The peer cards' menus in a started main window against the stand-in core: the entries by tab,
// platform, alias, favourite, kept password, sign-in and book rule; the actions on the core's record
// of their calls; and a card's "more" button through the RDP pencil to the stored port.
#include "widgets/custom_alert_dialog.h"
#include "widgets/peer_card_menu.h"
#include "widgets/peer_tab_page.h"
#include "widgets/peers_view.h"
#include "widgets/popup_menu.h"
#include "context/app_context.h"
#include "generated_bridge/core_string_list.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ab_model.h"
#include "models/ffi.h"
#include "models/peer_tab_model.h"
#include "models/user_model.h"

#include "ab_panel_window.h"
#include "bridge_fixture.h"
#include "dialog_window.h"
#include "stand_in_core.h"
#include "shown_text.h"
#include "test_main.h"
#include "wait_until.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QToolButton>


#include <dlfcn.h>
#include <nlohmann/json.hpp>

namespace card_menus_test {

const QString kId = QStringLiteral("123456789");

// Builds the reply of one successful call: code 0 and the value, inside an outer array. For true
// this gives [[0,true]], and for nullptr [[0,null]].
std::string okReply(const nlohmann::json& value) { return nlohmann::json::array({nlohmann::json::array({0, value})}).dump(); }
// Has the same outer array as okReply but 1 in the place of the 0, then an error code and a
// message, so the caller meets a failure instead of a value.
std::string failedReply() { return R"([[1, "E_TEST", "refused", null]])"; }

// Hash and password stay empty; the address-book rows set them afterwards. An empty alias matters:
// it changes the Connect row and makes the delete title fall back to the id.
Peer makePlatformPeer(const QString& platform, const QString& alias) {
  Peer peer;
  peer.id = kId;
  peer.platform = platform;
  peer.alias = alias;
  peer.username = QStringLiteral("ann");
  peer.hostname = QStringLiteral("office-pc");
  return peer;
}

// Reads the toasts shown at this moment, without waiting. A test that expects one polls this, and
// a test that expects none first lets some time pass.
QStringList visibleToasts(DialogWindow& w) {
  QStringList texts;
  for (QLabel* toast : w.host.findChildren<QLabel*>(QStringLiteral("toast")))
    if (toast->isVisible()) texts << toast->text();
  return texts;
}

// Opens the card's menu over the window; the menu, once it is up.
PopupMenuRoute* openCardMenu(DialogWindow& w, const Peer& peer, PeerTabIndex tab) {
  // The task is started without waiting for its end, because the test itself must still act on the
  // open menu.
  startDetached(BasePeerCard::make(w.app->globalFFI(), peer, tab)->showMenu(&w.host, QPointF(40, 40)), lcPopupMenu(), "a test menu");
  return openMenuRoute(w.host);
}

// The rows of a submenu opened from the item.
QStringList submenuRows(PopupMenuEntry* item) {
  auto* submenu = qobject_cast<PopupSubMenuItem*>(item);
  // A missing item also ends here, since qobject_cast passes null on. The placeholder matches no
  // expected row, so the comparison fails with readable text instead of a crash.
  if (!submenu) return {QStringLiteral("<no submenu>")};
  QTest::mouseClick(submenu, Qt::LeftButton, {}, submenu->rect().center());
  // The overlay is read only after it exists, as it need not be there right after the click. If it
  // does not come up in time, the rows are the placeholder.
  if (!waitUntil([&] { return PopupSubMenuItem::TestAccess::overlay(*submenu) != nullptr; })) return {QStringLiteral("<closed>")};
  QStringList rows;
  for (PopupMenuEntry* entry : PopupMenuBody::TestAccess::items(*PopupSubMenuItem::TestAccess::overlay(*submenu)->body())) {
    // The first text of an entry is taken as its label. An entry without text, such as a divider,
    // becomes "-", the same sign the expected lists use.
    const auto texts = entry->findChildren<MenuText*>();
    rows << (texts.isEmpty() ? QStringLiteral("-") : MenuText::TestAccess::text(*texts.first()));
  }
  return rows;
}

void closeMenus(DialogWindow& w) {
  // The current route is asked for again after each pop, so menus lying on top of one another
  // close one by one.
  while (PopupMenuRoute* route = currentMenuRoute(w.host)) {
    route->pop();
    // The popped route goes on its deferred delete; what waited on it resumes queued.
    QCoreApplication::sendPostedEvents();
    // Deferred deletes are asked for by type, because a plain sendPostedEvents leaves them for a
    // later return to the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Gives the title as the user can read it. A tooltip, when the label has one, is read in place of
// the label's own text. The placeholders tell a missing dialog from a dialog without a title when
// a comparison fails.
QString dialogTitle(CustomAlertDialog* frame) {
  if (!frame) return QStringLiteral("<no dialog>");
  auto* title = frame->findChild<QLabel*>(QStringLiteral("dialogTitle"));
  return title ? (title->toolTip().isEmpty() ? shownText(*title) : shownToolTip(title->toolTip())) : QStringLiteral("<no title>");
}

// The name serves as guid too, and installBooks uses the same text as the key. The peer is copied
// for each book, so changing it in one book leaves the other book and the caller's Peer alone.
std::shared_ptr<Ab> makeBook(AbModel& ab, const QString& name, bool personal, int rule, const Peer& peer, QStringList tags) {
  AbProfile profile;
  profile.guid = name;
  profile.name = name;
  profile.rule = rule;
  auto book = std::make_shared<Ab>(ab, profile, personal);
  book->peers.set({std::make_shared<Peer>(peer)});
  book->tags.set(std::move(tags));
  return book;
}

// A personal book and a shared one named "Team" of the rule, both holding the peer.
void installBooks(AppContext& app, const Peer& peer, const QString& current, int teamRule, QStringList tags) {
  AbModel& ab = app.globalFFI().abModel();
  AbBooks books;
  books.set(kMyAddressBook, makeBook(ab, kMyAddressBook, true, 0, peer, tags));
  books.set(QStringLiteral("Team"), makeBook(ab, QStringLiteral("Team"), false, teamRule, peer, tags));
  ab.addressBooks.set(books);
  // Set after the books, so that whoever looks up the current name finds its book already there.
  ab.currentName_.set(current);
}

} // namespace card_menus_test

using namespace card_menus_test;

// Makes the enum usable as a column type in addColumn and QFETCH. The macro has to stand at global
// scope, outside the namespace above.
Q_DECLARE_METATYPE(PeerTabIndex)

class TestPeerCardMenus : public QObject {
  Q_OBJECT
  StandInCore core;

  // Leaves the core's stores as a new window would find them for the test peer.
  void clearPeer(DialogWindow& w) {
    // The leading :: picks the free function that gives the window's bridge; a plain core would be
    // the StandInCore member of this class.
    TavrisolImpl& bridge = ::core(*w.app);
    // Each write is awaited before the next, so the old values are gone once this returns. Empty
    // text stands for an option or alias that is not set.
    await(bridge.mainStoreFav({}));
    await(bridge.mainSetPeerAlias(kId, QString()));
    await(bridge.mainSetPeerOption(kId, QStringLiteral("force-always-relay"), QString()));
    // The RDP options belong to the demo peer of the pencil test, not to kId, so they are cleared
    // under that peer's id.
    for (const char* key : {"rdp_port", "rdp_username", "rdp_password"})
      await(bridge.mainSetPeerOption(QStringLiteral("100200300"), QString::fromLatin1(key), QString()));
    // Lets the core finish before the caller takes a count or resets the record, so work begun by
    // these writes does not turn up in it.
    core.waitIdle();
  }

private slots:
  // A reset puts the recorded call counts back to zero. Stored favourites, aliases and options are
  // the business of clearPeer, which tests that depend on them call themselves.
  void init() { core.reset(); }
  void cleanup() { core.reset(); }

  // ---- The entries

  void entries_data() {
    QTest::addColumn<PeerTabIndex>("tab");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<bool>("favourite");
    QTest::addColumn<bool>("keptPassword");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("book"); // the current book in the address-book tab
    // Read only for the address-book tab. By the rows below, 1 leaves the shared book read-only
    // and 2 makes it writable.
    QTest::addColumn<int>("teamRule");
    QTest::addColumn<QStringList>("rows");

    // The rows shared by menus of a peer with an alias on a platform without extra kinds. The "-"
    // entries are dividers, and "[ ]" is a switch that is off.
    const QStringList head{"Connect 123456789", "Transfer file", "View camera", "Terminal (beta)", "TCP tunneling", "-",
                           "Request approval", "[ ] Always connect via relay", "-"};
    // Without an alias the Connect row carries no id; the other rows are the same as in head.
    const QStringList anonymousHead{"Connect", "Transfer file", "View camera", "Terminal (beta)", "TCP tunneling", "-",
                                    "Request approval", "[ ] Always connect via relay", "-"};
    // Windows adds two kinds: the administrator terminal after the plain one, and RDP after the
    // tunneling.
    const QStringList windowsHead{"Connect 123456789",
                                  "Transfer file",
                                  "View camera",
                                  "Terminal (beta)",
                                  "Terminal (Run as administrator) (beta)",
                                  "TCP tunneling",
                                  "RDP",
                                  "-",
                                  "Request approval",
                                  "[ ] Always connect via relay",
                                  "-"};
    // Android loses TCP tunneling and gains nothing.
    const QStringList androidHead{"Connect 123456789", "Transfer file", "View camera", "Terminal (beta)", "-",
                                  "Request approval", "[ ] Always connect via relay", "-"};
    // The head is taken by value, so appending the tail leaves the shared lists above unchanged
    // for the next row.
    const auto with = [](QStringList head, const QStringList& tail) { return head << tail; };

    QTest::newRow("recent linux favourite with a kept password, signed out")
        << PeerTabIndex::recent << "Linux" << "office" << true << true << false << "" << 0
        << with(head, {"Create desktop shortcut", "Rename", "Forget Password", "Remove from Favorites", "-", "Delete"});
    // Compared with the row above, being signed in adds "Add to address book", and without a kept
    // password there is no "Forget Password".
    QTest::newRow("recent android, signed in")
        << PeerTabIndex::recent << "Android" << "office" << false << false << true << "" << 0
        << with(androidHead, {"Create desktop shortcut", "Rename", "Add to Favorites", "Add to address book", "-", "Delete"});
    QTest::newRow("recent windows")
        << PeerTabIndex::recent << "Windows" << "office" << true << true << false << "" << 0
        << with(windowsHead, {"Create desktop shortcut", "Rename", "Forget Password", "Remove from Favorites", "-", "Delete"});
    QTest::newRow("recent without alias") << PeerTabIndex::recent << "Linux" << "" << false << false << false << "" << 0
                                          << with(anonymousHead, {"Create desktop shortcut", "Rename", "Add to Favorites", "-", "Delete"});
    QTest::newRow("favourite with a kept password, signed in")
        << PeerTabIndex::fav << "Linux" << "office" << true << true << true << "" << 0
        << with(head, {"Create desktop shortcut", "Rename", "Forget Password", "Remove from Favorites", "Add to address book", "-",
                       "Delete"});
    // Differs from the row above in the kept password and the sign-in, and loses exactly the two
    // entries that go with them.
    QTest::newRow("favourite without a kept password")
        << PeerTabIndex::fav << "Linux" << "office" << true << false << false << "" << 0
        << with(head, {"Create desktop shortcut", "Rename", "Remove from Favorites", "-", "Delete"});
    // A password is kept here, yet neither "Forget Password" nor "Rename" is offered; the
    // discovered tab has WOL instead.
    QTest::newRow("discovered") << PeerTabIndex::lan << "Linux" << "office" << false << true << false << "" << 0
                                << with(head, {"WOL", "Create desktop shortcut", "Add to Favorites", "-", "Delete"});
    QTest::newRow("discovered favourite, signed in")
        << PeerTabIndex::lan << "Linux" << "office" << true << false << true << "" << 0
        << with(head, {"WOL", "Create desktop shortcut", "Remove from Favorites", "Add to address book", "-", "Delete"});
    // The core's scripted answer is that no password is kept, but "Forget Password" still shows:
    // in this tab entries() gives the peer itself a hash and a password. The rule of Team plays no
    // part, as the personal book is current.
    QTest::newRow("personal book") << PeerTabIndex::ab << "Linux" << "office" << false << false << true << kMyAddressBook << 1
                                   << with(head, {"Create desktop shortcut", "Rename", "Forget Password", "Edit Tag", "Edit note",
                                                  "Exist in", "-", "Delete"});
    // Nothing that would change the book is offered: no Rename, password, tag, note or Delete.
    // Copying the peer to another book and seeing where it exists remain.
    QTest::newRow("read-only shared book")
        << PeerTabIndex::ab << "Linux" << "office" << false << false << true << "Team" << 1
        << with(head, {"Create desktop shortcut", "Add to address book", "Exist in"});
    // Rule 2 brings the changing entries back, with "Change Password" where the personal book has
    // "Forget Password".
    QTest::newRow("writable shared book")
        << PeerTabIndex::ab << "Windows" << "office" << false << false << true << "Team" << 2
        << with(windowsHead, {"Create desktop shortcut", "Rename", "Change Password", "Edit Tag", "Edit note",
                              "Add to address book", "Exist in", "-", "Delete"});
    // This tab offers no favourites, renaming or deletion, so signing out leaves just the
    // shortcut, as the next row shows.
    QTest::newRow("accessible devices, signed in") << PeerTabIndex::group << "Linux" << "office" << false << false << true << "" << 0
                                                   << with(head, {"Create desktop shortcut", "Add to address book"});
    QTest::newRow("accessible devices, signed out") << PeerTabIndex::group << "Android" << "office" << false << false << false << ""
                                                    << 0 << with(androidHead, {"Create desktop shortcut"});
  }
  void entries() {
    QFETCH(PeerTabIndex, tab);
    QFETCH(QString, platform);
    QFETCH(QString, alias);
    QFETCH(bool, favourite);
    QFETCH(bool, keptPassword);
    QFETCH(bool, signedIn);
    QFETCH(QString, book);
    QFETCH(int, teamRule);
    QFETCH(QStringList, rows);
    DialogWindow w;
    QVERIFY(w.start());
    clearPeer(w);
    // The favourite goes into the core's store, as a Peer made by hand has no say in it. An empty
    // list is written for the other case, so the outcome does not hang on earlier tests.
    await(::core(*w.app).mainStoreFav(favourite ? QStringList{kId} : QStringList{}));
    // Has to be in place before the menu opens, since building its entries asks for this.
    core.scriptPosts("main_peer_has_password", okReply(keptPassword));
    // An empty user name is what counts as signed out.
    w.app->globalFFI().userModel().userName.set(signedIn ? QStringLiteral("ann") : QString());
    Peer peer = makePlatformPeer(platform, alias);
    if (tab == PeerTabIndex::ab) {
      // Both are set before installBooks, which copies the peer into its two books; set later,
      // they would be missing there.
      peer.hash = QStringLiteral("kept-hash");
      peer.password = QStringLiteral("shared-pw");
      installBooks(*w.app, peer, book, teamRule, {QStringLiteral("work")});
      w.app->globalFFI().peerTabModel().currentTab = int(PeerTabIndex::ab);
    }
    PopupMenuRoute* route = openCardMenu(w, peer, tab);
    QVERIFY(route);
    // Compares the whole list, so an extra, missing or misplaced row fails as well as a wrong
    // label.
    QCOMPARE(menuRows(route), rows);
    // Each data row gets its own picture, named after its tag: "recent windows" becomes
    // card_menu_recent_windows.
    saveShot(w.host, QStringLiteral("card_menu_%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_')));
    closeMenus(w);
  }

  // The submenu repeats the kinds without the id, by the same platform rules; its RDP has no pencil.
  void requestApprovalSubmenu_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("linux") << "Linux" << QStringList{"Connect", "Transfer file", "View camera", "Terminal (beta)", "TCP tunneling"};
    QTest::newRow("android") << "Android" << QStringList{"Connect", "Transfer file", "View camera", "Terminal (beta)"};
    QTest::newRow("windows") << "Windows"
                             << QStringList{"Connect",         "Transfer file", "View camera", "Terminal (beta)",
                                            "Terminal (Run as administrator) (beta)", "TCP tunneling", "RDP"};
  }
  void requestApprovalSubmenu() {
    QFETCH(QString, platform);
    QFETCH(QStringList, rows);
    DialogWindow w;
    QVERIFY(w.start());
    PopupMenuRoute* route = openCardMenu(w, makePlatformPeer(platform, QStringLiteral("office")), PeerTabIndex::group);
    // If the entry is missing, submenuRows gives its placeholder row, so the failure shows up in
    // this comparison.
    QCOMPARE(submenuRows(menuItem(route, QStringLiteral("Request approval"))), rows);
    QVERIFY(currentMenuRoute(w.host)); // opening the submenu keeps the menu
    closeMenus(w);
  }

  // ---- The actions

  // Renaming to the same alias (trimmed) calls nothing; a new one is stored, told and reloaded.
  void renameTrimsAndSkipsTheSameAlias() {
    DialogWindow w;
    QVERIFY(w.start());
    clearPeer(w);
    await(::core(*w.app).mainSetPeerAlias(kId, QStringLiteral("office")));
    // Opens the menu for a Peer whose alias is "office" on both runs, whatever the core has stored
    // by then, so the field starts from the same text each time.
    const auto rename = [&](const QString& typed) {
      clickMenuItem(menuItem(openCardMenu(w, makePlatformPeer("Linux", "office"), PeerTabIndex::recent), QStringLiteral("Rename")));
      QTRY_VERIFY(w.top());
      auto* edit = w.top()->findChild<QLineEdit*>(QStringLiteral("name"));
      QVERIFY(edit);
      QCOMPARE(edit->text(), QStringLiteral("office"));
      // The typed text has to replace the old alias; without the selection it would be added to
      // it.
      edit->selectAll();
      QTest::keyClicks(edit, typed);
      // The key goes to the window, so the dialog must hold the focus before Return can confirm
      // it.
      QVERIFY(w.topHasFocus());
      w.key(Qt::Key_Return);
      QTRY_VERIFY(!w.top());
    };
    // Forgets the alias calls made by the setup above, so the count of 0 below speaks for the
    // renaming alone.
    core.reset();
    rename(QStringLiteral(" office "));
    settleFor(200); // the same name is not sent
    QCOMPARE(core.calls("main_set_peer_alias"), 0);
    QVERIFY(!visibleToasts(w).contains(QStringLiteral("Successful")));

    rename(QStringLiteral(" home "));
    // The reload comes after the storing, so once it is counted the arguments below are those of
    // this renaming. Typed as " home ", the alias arrives without its spaces.
    QTRY_COMPARE(core.calls("main_load_recent_peers"), 1);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_set_peer_alias")), QStringLiteral(R"(["123456789","home"])"));
    QVERIFY(visibleToasts(w).contains(QStringLiteral("Successful")));
    QCOMPARE(await(::core(*w.app).mainGetPeerOption(kId, QStringLiteral("alias"))), QStringLiteral("home"));
    clearPeer(w);
  }

  // Another window added the peer while the menu was open: nothing is stored, still "Successful".
  void addToFavoritesAddedMeanwhile() {
    DialogWindow w;
    QVERIFY(w.start());
    clearPeer(w);
    // The menu is built while the peer is no favourite, so it offers to add it. The store then
    // changes behind the open menu.
    PopupMenuRoute* route = openCardMenu(w, makePlatformPeer("Linux", "office"), PeerTabIndex::recent);
    PopupMenuEntry* add = menuItem(route, QStringLiteral("Add to Favorites"));
    QVERIFY(add);
    await(::core(*w.app).mainStoreFav({kId}));
    // Taken after the test's own store, so an equal count later means the click wrote nothing.
    const int64_t stores = core.calls("main_store_fav");
    clickMenuItem(add);
    QTRY_VERIFY(visibleToasts(w).contains(QStringLiteral("Successful")));
    QCOMPARE(core.calls("main_store_fav"), stores);
    QCOMPARE(await(::core(*w.app).mainGetFav()).toStringList(), QStringList{kId});

    // From the favourites tab the removal stores the list and reloads it.
    clickMenuItem(menuItem(openCardMenu(w, makePlatformPeer("Linux", "office"), PeerTabIndex::fav), QStringLiteral("Remove from Favorites")));
    QTRY_COMPARE(core.calls("main_load_fav_peers"), 1);
    // The peer was the only favourite, so its removal leaves an empty list.
    QCOMPARE(await(::core(*w.app).mainGetFav()).toStringList(), QStringList());
    clearPeer(w);
  }

  // The confirmation names the alias, else the id in groups of three; OK removes by the tab.
  void deleteConfirmation_data() {
    QTest::addColumn<PeerTabIndex>("tab");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("removal");
    QTest::addColumn<QString>("reload");
    QTest::newRow("recent with alias") << PeerTabIndex::recent << "office" << R"(Delete "office"?)"
                                       << "main_remove_peer" << "main_load_recent_peers";
    // With no alias, 123456789 is shown as "123 456 789". In the discovered tab the removal and
    // the reload are calls of their own.
    QTest::newRow("discovered without alias") << PeerTabIndex::lan << "" << R"(Delete "123 456 789"?)"
                                              << "main_remove_discovered" << "main_load_lan_peers";
    // Here Delete only rewrites the list of favourites; the call that removes a peer is not what
    // is expected.
    QTest::newRow("favourite") << PeerTabIndex::fav << "office" << R"(Delete "office"?)" << "main_store_fav"
                               << "main_load_fav_peers";
    // A peer's alias is text, never markup.
    QTest::newRow("alias with markup") << PeerTabIndex::recent << R"(<img src="http://198.51.100.7/t.png">)"
                                       << R"(Delete "<img src="http://198.51.100.7/t.png">"?)" << "main_remove_peer"
                                       << "main_load_recent_peers";
  }
  void deleteConfirmation() {
    QFETCH(PeerTabIndex, tab);
    QFETCH(QString, alias);
    QFETCH(QString, title);
    QFETCH(QString, removal);
    QFETCH(QString, reload);
    DialogWindow w;
    QVERIFY(w.start());
    clearPeer(w);
    // Gives the favourites row something to take out; the other tabs do not look at it in their
    // expected calls.
    await(::core(*w.app).mainStoreFav({kId}));
    // Must follow the store above: that call has the same name as the removal expected for the
    // favourites row, and would make its count 2.
    core.reset();
    clickMenuItem(menuItem(openCardMenu(w, makePlatformPeer("Linux", alias), tab), QStringLiteral("Delete")));
    QTRY_VERIFY(w.top());
    QCOMPARE(dialogTitle(w.top()), title);
    saveShot(w.host, QStringLiteral("card_delete_confirmation"));
    QVERIFY(w.topHasFocus());
    w.key(Qt::Key_Return);
    QTRY_VERIFY(!w.top());
    // The reload is the last of the two calls, so waiting for it lets the removal be checked at
    // once. Exactly one of each is wanted.
    QTRY_COMPARE(core.calls(reload.toLatin1().constData()), 1);
    QCOMPARE(core.calls(removal.toLatin1().constData()), 1);
    QTRY_VERIFY(visibleToasts(w).contains(QStringLiteral("Successful")));
    clearPeer(w);
  }

  // Signed out there is no personal book to change: the core still forgets, and nothing is said.
  void forgetPasswordSignedOut() {
    DialogWindow w;
    QVERIFY(w.start());
    clearPeer(w);
    w.app->globalFFI().userModel().userName.set(QString());
    // Without a kept password the recent tab would not offer the entry at all.
    core.scriptPosts("main_peer_has_password", okReply(true));
    clickMenuItem(menuItem(openCardMenu(w, makePlatformPeer("Linux", "office"), PeerTabIndex::recent), QStringLiteral("Forget Password")));
    QTRY_COMPARE(core.calls("main_forget_password"), 1);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_forget_password")), QStringLiteral(R"(["123456789"])"));
    settleFor(300); // no toast follows
    QVERIFY(visibleToasts(w).isEmpty());
  }

  // The switch writes "Y", then the empty text that reads as off.
  void relaySwitchStoresYThenEmpty() {
    DialogWindow w;
    QVERIFY(w.start());
    clearPeer(w);
    // The option starts cleared, so the first click finds it off and writes "Y"; the second menu
    // finds "Y" and writes the empty text.
    const QStringList expected{R"(["123456789","force-always-relay","Y"])", R"(["123456789","force-always-relay",""])"};
    for (const QString& args : expected) {
      PopupMenuRoute* route = openCardMenu(w, makePlatformPeer("Linux", "office"), PeerTabIndex::recent);
      // Taken anew on each pass, because clearPeer and the pass before have already written
      // options through the same call.
      const int64_t before = core.calls("main_set_peer_option");
      clickMenuItem(menuItem(route, QStringLiteral("Always connect via relay")));
      QTRY_COMPARE(core.calls("main_set_peer_option"), before + 1);
      QCOMPARE(QString::fromStdString(core.lastArgs("main_set_peer_option")), args);
      QTRY_VERIFY(visibleToasts(w).contains(QStringLiteral("Successful")));
      // The switch closes the menu too, so the next pass opens a fresh one that reads the stored
      // value.
      QVERIFY(!currentMenuRoute(w.host));
    }
    // Switched on, the next menu shows it on.
    await(::core(*w.app).mainSetPeerOption(kId, QStringLiteral("force-always-relay"), QStringLiteral("Y")));
    PopupMenuRoute* route = openCardMenu(w, makePlatformPeer("Linux", "office"), PeerTabIndex::recent);
    QTRY_VERIFY(menuRows(route).contains(QStringLiteral("[x] Always connect via relay")));
    closeMenus(w);
    clearPeer(w);
  }

  // The toast waits for the core: a failed call shows none.
  void desktopShortcutToastFollowsTheCore_data() {
    QTest::addColumn<bool>("fails");
    QTest::newRow("made") << false;
    QTest::newRow("failed") << true;
  }
  void desktopShortcutToastFollowsTheCore() {
    QFETCH(bool, fails);
    DialogWindow w;
    QVERIFY(w.start());
    // Scripted before the click that causes the call. The successful reply carries null, as there
    // is no value to return.
    core.scriptPosts("main_create_shortcut", fails ? failedReply() : okReply(nullptr));
    clickMenuItem(menuItem(openCardMenu(w, makePlatformPeer("Linux", "office"), PeerTabIndex::group), QStringLiteral("Create desktop shortcut")));
    QTRY_COMPARE(core.calls("main_create_shortcut"), 1);
    if (fails) {
      settleFor(300); // no toast follows
      QVERIFY(visibleToasts(w).isEmpty());
    } else {
      // Success is polled for, while the failing case has to let time pass first, since a missing
      // toast cannot be waited for.
      QTRY_VERIFY(visibleToasts(w).contains(QStringLiteral("Successful")));
    }
  }

  // "Exist in" names every book that holds the peer, as the server names them.
  void existInNamesTheBooks() {
    DialogWindow w;
    QVERIFY(w.start());
    w.app->globalFFI().userModel().userName.set(QStringLiteral("ann"));
    installBooks(*w.app, makePlatformPeer("Linux", "office"), QStringLiteral("Team"), 1, {});
    AbModel& ab = w.app->globalFFI().abModel();
    // Works on a copy and sets the whole back, so the model gets the third book as one change.
    AbBooks books = ab.addressBooks();
    books.set(QStringLiteral("<i>Lab</i>"), makeBook(ab, QStringLiteral("<i>Lab</i>"), false, 1, makePlatformPeer("Linux", "office"), {}));
    ab.addressBooks.set(books);
    clickMenuItem(menuItem(openCardMenu(w, makePlatformPeer("Linux", "office"), PeerTabIndex::ab), QStringLiteral("Exist in")));
    QTRY_VERIFY(w.top());
    QCOMPARE(dialogTitle(w.top()), QStringLiteral("Exist in"));
    // The names follow the order in which the books were added. The tags in the last one must show
    // as plain characters; read as markup they would vanish from the text.
    QCOMPARE(shownText(*w.top()->findChild<QLabel*>(QStringLiteral("existIn"))), QStringLiteral("My address book, Team, <i>Lab</i>"));
    QVERIFY(w.topHasFocus());
    w.key(Qt::Key_Escape);
    QTRY_VERIFY(!w.top());
  }

  // ---- End to end

  // The Windows demo card's "more", the RDP pencil, then a port and OK: the peer option is stored.
  void rdpPencilFromTheCard() {
    DialogWindow w;
    QVERIFY(w.start());
    // The engine's view is no layout's child here: it takes the window's size by hand.
    clearPeer(w);
    // The demo peer as a connection to it stores it among the recent peers.
    using AddRecentPeer = bool (*)(const char*);
    // The helper is looked up by name in the loaded core library. A failed lookup gives null,
    // which the check below tests before calling it.
    auto addRecent = reinterpret_cast<AddRecentPeer>(dlsym(core.handle(), "tavrisol_test_add_recent_peer"));
    QVERIFY(addRecent && addRecent(R"({"id": "100200300", "username": "demo", "hostname": "DEMO-WORKSTATION",
                                       "platform": "Windows", "alias": "Demo Windows"})"));
    // Asked for after the peer was added, so the list that arrives contains it.
    await(::core(*w.app).mainLoadRecentPeers());
    PeerTabPage* page = nullptr;
    // The lambda assigns page as it polls, so once the wait succeeds the pointer is the page that
    // was found.
    QVERIFY(waitUntil([&] { return (page = w.host.findChild<PeerTabPage*>()) != nullptr; }));
    // The place of the button is worked out for the grid further down, so the cards must be laid
    // out as a grid as well.
    w.app->peerViewState().peerCardUiType.set(PeerUiType::grid);
    page->handleTabSelection(int(PeerTabIndex::recent));
    // The view is taken only once it belongs to the recent tab; before that, the current view
    // could still be that of another tab.
    QTRY_VERIFY(PeerTabPage::TestAccess::currentView(*page) &&
                PeersView::TestAccess::tab(*PeerTabPage::TestAccess::currentView(*page)) == PeerTabIndex::recent);
    PeersView& view = *PeerTabPage::TestAccess::currentView(*page);
    int row = -1;
    // The peers may arrive after the view does, so the model is searched again on each try. Row
    // stays -1 until the demo peer is in it.
    QVERIFY(waitUntil([&] {
      for (int i = 0; i < PeersView::TestAccess::model(view).rowCount(); ++i)
        if (PeersView::TestAccess::model(view).peerAt(i)->id == u"100200300") row = i;
      return row >= 0;
    }));
    QListView* list = PeersView::TestAccess::listView(view);
    // A row has no usable rectangle until the list is shown and laid out, and the click position
    // comes from that rectangle.
    QTRY_VERIFY(list->isVisible() && list->visualRect(PeersView::TestAccess::model(view).index(row)).isValid());
    const QRect cell = list->visualRect(PeersView::TestAccess::model(view).index(row));
    // The "more" button is painted and no widget of its own, so its place is derived step by step:
    // the cell of the row, the card inside the cell, the button inside the card.
    const QRect more = PeerCardGeometry::actionRect(PeerUiType::grid, PeerCardGeometry::cardRect(PeerUiType::grid, cell));
    // Sent to the viewport, because visualRect gives positions in its coordinates.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, more.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, more.center());
    PopupMenuRoute* route = openMenuRoute(w.host);
    QVERIFY(route);
    // Confirms that the click met the demo peer's card: the row names its id.
    QVERIFY(menuRows(route).contains(QStringLiteral("Connect 100200300")));
    saveShot(w.host, QStringLiteral("card_menu_demo_windows"));
    PopupMenuEntry* rdp = menuItem(route, QStringLiteral("RDP"));
    QVERIFY(rdp);
    auto* pencil = rdp->findChild<QToolButton*>(QStringLiteral("rdpSettings"));
    QVERIFY(pencil);
    // The click goes to the button inside the entry, not to the entry, so it opens the settings
    // rather than an RDP connection.
    QTest::mouseClick(pencil, Qt::LeftButton);
    QTRY_VERIFY(w.top());
    // The pencil also closes the menu beneath, which takes a moment of its own.
    QTRY_VERIFY(!currentMenuRoute(w.host));
    auto* port = w.top()->findChild<QLineEdit*>(QStringLiteral("rdpPort"));
    QVERIFY(port);
    QTRY_VERIFY(port->hasFocus());
    QTest::keyClicks(port, QStringLiteral("3390"));
    // Looked up and checked first, because the click on the next line needs a button to exist.
    QVERIFY(buttonNamed(w.top(), QStringLiteral("OK")));
    QTest::mouseClick(buttonNamed(w.top(), QStringLiteral("OK")), Qt::LeftButton);
    QTRY_VERIFY(!w.top());
    // Read back from the core rather than from the dialog, so it shows that the port was really
    // stored. The option was emptied at the start, so 3390 can only come from this run.
    QCOMPARE(await(::core(*w.app).mainGetPeerOption(QStringLiteral("100200300"), QStringLiteral("rdp_port"))),
             QStringLiteral("3390"));
    QVERIFY(visibleToasts(w).contains(QStringLiteral("Successful")));
    // Takes the port out again, so that a later run starts with the option unset.
    clearPeer(w);
  }
};

BRISEN_TEST_MAIN(TestPeerCardMenus)
#include "test_peer_card_menus.moc"
