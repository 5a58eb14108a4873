// The address-book tab in a started main window, offscreen, against the loopback API server and the
// stand-in core: the tag menu and the access line of each kind of book, the book selector, the tag
// grid, the menu's switches, the add-ID and add-tag dialogs and the tag chips' menu.
#include "widgets/address_book.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_address_book.h"
#include "widgets/dialog_fields.h"
#include "widgets/hover_tooltip.h"
#include "widgets/material_mod_popup_menu.h"
#include "widgets/peer_card.h"
#include "widgets/peer_tab_page.h"
#include "widgets/popup_menu.h"
#include "widgets/toast.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ab_model.h"
#include "models/ffi.h"
#include "models/user_model.h"

#include "ab_panel_window.h"
#include "bridge_fixture.h"
#include "loopback_api_server.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "tooltip_clock.h"

#include <QAbstractButton>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace ab_panel_test {

// Ann's own book with tags a and b and two peers, and the shared books given.
Json seedWith(Json shared = Json::array()) {
  Json books = Json::array({Json::parse(js("{'guid': 'personal-ann', 'name': 'My address book', 'owner': 'ann', 'personal': true,"
                                           " 'tags': [{'name': 'a', 'color': 4294901760}, {'name': 'b', 'color': 4278255360}],"
                                           " 'peers': [{'id': '900800001', 'tags': ['a']}, {'id': '900800002', 'tags': []}]}"))});
  for (const Json& book : shared) books.push_back(book);
  return Json{{"books", books}, {"legacy", Json{{"ann", Json::parse(js("{'tags': ['t'], 'peers': [{'id': '700000001'}]}"))}}}};
}

Json sharedBook(const char* guid, const char* name, int rule, const char* owner = "bob") {
  return Json{{"guid", guid}, {"name", name}, {"owner", owner}, {"rule", rule}, {"tags", Json::array()},
              {"peers", Json::array({Json{{"id", "900900001"}}})}};
}

QStringList accessTips(AddressBook* panel) {
  QStringList tips;
  if (!AddressBook::TestAccess::accessLine(*panel)) return tips;
  for (QLabel* icon : AddressBook::TestAccess::accessLine(*panel)->findChildren<QLabel*>()) tips << icon->toolTip();
  return tips;
}

bool hasToast(QWidget& host, const QString& text) {
  for (QLabel* toast : host.findChildren<QLabel*>(QStringLiteral("toast")))
    if (toast->text() == text) return true;
  return false;
}

QList<QByteArray> bodies(const loopback::ApiServer& server, const QString& path) {
  QList<QByteArray> out;
  for (const loopback::Request& r : server.requestsTo(path)) out << r.body;
  return out;
}

// Moves the pointer over the window, the cursor with it (a closing tooltip asks where the cursor is).
void movePointer(QWidget& window, QPoint p) {
  QCursor::setPos(window.mapToGlobal(p));
  QTest::mouseMove(window.windowHandle(), p);
}

} // namespace ab_panel_test

namespace abp = ab_panel_test;

class TestAbPanel : public QObject {
  Q_OBJECT
  StandInCore core;

  // Ann logged in to a server with her book and the shared books given.
  QString annOn(loopback::ApiServer& server, const Json& shared = Json::array(), const QString& book = {}) {
    if (!server.books().seed(QByteArray::fromStdString(abp::seedWith(shared).dump()))) return {};
    server.account().addUser({QStringLiteral("ann"), QStringLiteral("Ann"), {}, QStringLiteral("pw"), {}});
    const QString token = server.account().issueToken(QStringLiteral("ann"));
    storeAnnLogin(core, server, token, 3, book);
    return token;
  }

private slots:
  void init() { core.reset(); }
  void cleanup() {
    core.waitIdle();
    // A menu still open when its window went resumes its waiter queued; its route goes on a deferred delete.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The menu, the access line and the selector follow the book: the placeholder (no book could be
  // pulled), the legacy book, a shared read-only book and the personal book.
  void menuAndAccessByBook_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("book");
    QTest::addColumn<QStringList>("menu");
    QTest::addColumn<QStringList>("access");
    QTest::addColumn<bool>("selector");
    QTest::addColumn<bool>("chipActions");
    QTest::addColumn<bool>("webConsole"); // the toolbar's button
    QTest::newRow("placeholder") << "placeholder" << "" << QStringList{"Unselect all tags", "[ ] Filter by intersection"}
                                 << QStringList{} << false << false << false;
    QTest::newRow("legacy") << "legacy" << "Legacy address book"
                            << QStringList{"Add ID", "Add Tag", "Unselect all tags", "[ ] Sort tags",
                                           "[ ] Sync with recent sessions", "[ ] Filter by intersection"}
                            << QStringList{} << false << true << false;
    QTest::newRow("shared, rule 1, owner ann")
        << "shared" << "team" << QStringList{"Unselect all tags", "[ ] Filter by intersection"}
        << QStringList{"Read-only", "Owner: ann"} << true << false << false;
    QTest::newRow("personal") << "personal" << "My address book"
                              << QStringList{"Add ID", "Add Tag", "Unselect all tags", "[ ] Sync with recent sessions",
                                             "[ ] Filter by intersection", "-", "More in the web console"}
                              << QStringList{"Personal"} << true << true << true;
  }
  void menuAndAccessByBook() {
    QFETCH(QString, kind);
    QFETCH(QString, book);
    QFETCH(QStringList, menu);
    QFETCH(QStringList, access);
    QFETCH(bool, selector);
    QFETCH(bool, chipActions);
    QFETCH(bool, webConsole);
    loopback::ApiServer server;
    annOn(server, Json::array({abp::sharedBook("team-1", "team", 1, "ann")}), kind == u"shared" ? QStringLiteral("team") : QString());
    if (kind == u"placeholder") server.setRoute("POST", QStringLiteral("/api/ab/personal"), {500, {}, "{\"error\":\"down\"}"});
    if (kind == u"legacy") server.books().setMissing(QStringLiteral("/api/ab/personal"));
    AbPanelWindow w;
    QVERIFY(w.start());
    // The placeholder is current from the start: the list must have been asked for first.
    QTRY_VERIFY(!server.requestsTo(QStringLiteral("/api/ab/personal")).isEmpty());
    QVERIFY(w.ready(book));
    AddressBook* panel = w.panel();
    // A book list that could not be pulled shows its failure over the tab.
    QTRY_COMPARE(panel->findChild<QWidget*>(QStringLiteral("abPullError"))->isVisibleTo(panel), kind == u"placeholder");
    QCOMPARE(bool(AddressBook::TestAccess::bookSelector(*panel)), selector);
    QCOMPARE(abp::accessTips(panel), access);
    QCOMPARE(w.chipNames().value(0), QStringLiteral("Untagged"));
    for (AddressBookTag* chip : AddressBook::TestAccess::tagChips(*panel))
      QCOMPARE(chip->showsActions(), chipActions && AddressBookTag::TestAccess::name(*chip) != u"Untagged");
    QCOMPARE(PeerTabPage::TestAccess::webConsoleButton(*w.page())->isVisibleTo(w.page()), webConsole);
    QVERIFY(PeerTabPage::TestAccess::toggleTagsButton(*w.page())->isVisibleTo(w.page()));
    QCOMPARE(menuRows(openTagMenu(w)), menu);
    saveShot(w.host, QStringLiteral("ab_menu_") + kind);
    QVERIFY(w.settled());
  }

  // In portrait the side block has no access line and a lower selector; landscape brings them back.
  void portraitLayout() {
    loopback::ApiServer server;
    annOn(server);
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("My address book")));
    QVERIFY(AddressBook::TestAccess::accessLine(*w.panel()));
    QCOMPARE(AddressBook::TestAccess::bookSelector(*w.panel())->height(), 48);
    w.app->stateGlobal().isPortrait.set(true);
    QVERIFY(!AddressBook::TestAccess::accessLine(*w.panel()));
    QCOMPARE(AddressBook::TestAccess::bookSelector(*w.panel())->height(), 40);
    QCOMPARE(w.chipNames(), (QStringList{"Untagged", "a", "b"}));
    QVERIFY(AddressBook::TestAccess::sideBlock(*w.panel())->maximumHeight() > 0);
    w.app->stateGlobal().isPortrait.set(false);
    QVERIFY(AddressBook::TestAccess::accessLine(*w.panel()));
    QCOMPARE(AddressBook::TestAccess::sideBlock(*w.panel())->width(), AddressBook::kSideWidth);
    QVERIFY(w.settled());
  }

  // "Toggle Tags" stores the choice, then hides the tag panel; again shows it and stores "".
  void toggleTags() {
    loopback::ApiServer server;
    annOn(server);
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("My address book")));
    QToolButton* toggle = PeerTabPage::TestAccess::toggleTagsButton(*w.page());
    QVERIFY(toggle->property("highlighted").toBool());
    toggle->click();
    QTRY_VERIFY(!AddressBook::TestAccess::sideBlock(*w.panel())->isVisibleTo(w.panel()));
    QCOMPARE(w.local("hideAbTagsPanel"), QStringLiteral("Y"));
    QVERIFY(!toggle->property("highlighted").toBool());
    toggle->click();
    QTRY_VERIFY(AddressBook::TestAccess::sideBlock(*w.panel())->isVisibleTo(w.panel()));
    QCOMPARE(w.local("hideAbTagsPanel"), QString());
    // Another tab has no such button.
    w.page()->handleTabSelection(0);
    QVERIFY(!toggle->isVisibleTo(w.page()));
    QVERIFY(w.settled());
  }

  // A refused write of the panel's own switches is said in a toast, and the panel and the model
  // stay as stored.
  void aRefusedSwitchIsSaid_data() {
    QTest::addColumn<QString>("control");
    QTest::newRow("toggle tags") << "toggle tags";
    QTest::newRow("filter by intersection") << "filter by intersection";
  }
  void aRefusedSwitchIsSaid() {
    QFETCH(QString, control);
    loopback::ApiServer server;
    annOn(server);
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("My address book")));
    QVERIFY(w.settled());
    const auto state = [&w] {
      return QStringLiteral("tags %1, intersection %2")
          .arg(AddressBook::TestAccess::sideBlock(*w.panel())->isVisibleTo(w.panel()) ? "shown" : "hidden",
               w.ab().filterByIntersection() ? "on" : "off");
    };
    const QString before = state();
    core.scriptPosts("main_set_local_option", R"([[1, "INTERNAL", "the store is read-only", null]])");
    if (control == "toggle tags") PeerTabPage::TestAccess::toggleTagsButton(*w.page())->click();
    else clickMenuItem(menuItem(openTagMenu(w), QStringLiteral("Filter by intersection")));
    QTRY_COMPARE(w.toastTexts(), QStringList{QStringLiteral("The change could not be saved: the store is read-only")});
    core.drain();
    QCOMPARE(state(), before);
    QVERIFY(w.settled());
  }

  // A window started with "hideAbTagsPanel" at "Y" shows the book's peers alone.
  void hiddenTagsAtStart() {
    loopback::ApiServer server;
    annOn(server);
    {
      BridgeWindow bare(core);
      await(bare.bridge().mainSetLocalOption(QStringLiteral("hideAbTagsPanel"), QStringLiteral("Y")));
    }
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("My address book")));
    QVERIFY(w.app->peerViewState().hideAbTagsPanel());
    QVERIFY(!AddressBook::TestAccess::sideBlock(*w.panel())->isVisibleTo(w.panel()));
    QTRY_COMPARE(w.shownIds(), (QStringList{"900800001", "900800002"}));
    QVERIFY(w.settled());
  }

  // "Unselect all tags" empties the selection; the intersection switch writes "Y", then "" again.
  void menuActionsAndSwitches() {
    loopback::ApiServer server;
    annOn(server);
    server.books().setMissing(QStringLiteral("/api/ab/personal"));
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("Legacy address book")));
    w.ab().current().selectedTags.set({QStringLiteral("t")});
    clickMenuItem(menuItem(openTagMenu(w), QStringLiteral("Unselect all tags")));
    QTRY_VERIFY(w.ab().current().selectedTags().isEmpty());
    for (const char* key : {"sync-ab-tags", "filter-ab-by-intersection"}) {
      const QString text = QLatin1String(key) == QLatin1String("sync-ab-tags") ? QStringLiteral("Sort tags")
                                                                            : QStringLiteral("Filter by intersection");
      QTRY_VERIFY(!currentMenuRoute(w.host));
      clickMenuItem(menuItem(openTagMenu(w), text));
      QTRY_COMPARE(w.local(key), QStringLiteral("Y"));
      QTRY_VERIFY(!currentMenuRoute(w.host));
      PopupMenuRoute* route = openTagMenu(w);
      QTRY_VERIFY(menuRows(route).contains(QStringLiteral("[x] ") + text));
      clickMenuItem(menuItem(route, text));
      QTRY_COMPARE(w.local(key), QString());
    }
    // The model follows once the write's answer is in.
    QTRY_VERIFY(!w.ab().sortTags());
    QTRY_VERIFY(!w.ab().filterByIntersection());
    QVERIFY(w.settled());
  }

  // Books beta, Alpha and the personal one: the personal one first, the divider, then by name
  // whatever the case; a search keeps what holds it; a choice makes the book current and stores it.
  void bookSelector() {
    loopback::ApiServer server;
    annOn(server, Json::array({abp::sharedBook("beta-1", "beta", 2), abp::sharedBook("alpha-1", "Alpha", 2)}));
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("My address book")));
    AbDropdown* selector = AddressBook::TestAccess::bookSelector(*w.panel());
    QVERIFY(selector && selector->isEnabled());
    QCOMPARE(AbDropdown::TestAccess::items(*selector), (QStringList{"My address book", "", "Alpha", "beta"}));
    QTest::mouseClick(selector, Qt::LeftButton);
    QTRY_VERIFY(AbDropdown::TestAccess::popup(*selector) && AbDropdown::TestAccess::popup(*selector)->isVisible());
    QCOMPARE(AbDropdown::TestAccess::visibleItems(*selector), (QStringList{"My address book", "", "Alpha", "beta"}));
    saveShot(*AbDropdown::TestAccess::popup(*selector), QStringLiteral("ab_selector_popup"));
    QTest::keyClicks(AbDropdown::TestAccess::searchField(*selector), QStringLiteral("AL"));
    QCOMPARE(AbDropdown::TestAccess::visibleItems(*selector), QStringList{"Alpha"});
    QTest::keyClick(AbDropdown::TestAccess::searchField(*selector), Qt::Key_Return);
    QTRY_COMPARE(w.ab().currentName_(), QStringLiteral("Alpha"));
    QTRY_COMPARE(w.bridge().getLocalUiOption(QStringLiteral("current-ab-name")), QStringLiteral("Alpha"));
    QTRY_VERIFY(AddressBook::TestAccess::bookSelector(*w.panel()) &&
                AbDropdown::TestAccess::current(*AddressBook::TestAccess::bookSelector(*w.panel())) == u"Alpha");
    QVERIFY(w.settled());
  }

  // The book's name waits half a second before it shows, over the closed selector and over a row
  // of its list.
  void bookSelectorTooltipsWait() {
    loopback::ApiServer server;
    annOn(server, Json::array({abp::sharedBook("alpha-1", "Alpha", 2)}));
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("My address book")));
    AbDropdown* selector = AddressBook::TestAccess::bookSelector(*w.panel());
    QVERIFY(selector);
    QVERIFY(HoverTooltip::of(selector));
    QCOMPARE(HoverTooltip::TestAccess::delayMs(*HoverTooltip::of(selector)), 500);
    QWidget* top = selector->window();
    abp::movePointer(*top, QPoint(1, 1));
    QTRY_VERIFY(!QToolTip::isVisible());
    {
      QElapsedTimer since;
      since.start();
      TooltipShownClock shown(since);
      abp::movePointer(*top, selector->mapTo(top, selector->rect().center()));
      QTRY_VERIFY(QToolTip::isVisible());
      QCOMPARE(QToolTip::text(), QStringLiteral("My address book"));
      QVERIFY2(shown.shownAfter && *shown.shownAfter >= 470, qPrintable(QString::number(shown.shownAfter.value_or(-1))));
    }
    abp::movePointer(*top, QPoint(1, 1));
    QTRY_VERIFY(!QToolTip::isVisible());

    selector->showPopup();
    QWidget* popup = AbDropdown::TestAccess::popup(*selector);
    QTRY_VERIFY(popup && popup->isVisible());
    QListView* list = AbDropdown::TestAccess::listView(*selector);
    QVERIFY(HoverTooltip::of(list->viewport()));
    QCOMPARE(HoverTooltip::TestAccess::delayMs(*HoverTooltip::of(list->viewport())), 500);
    const int alpha = int(AbDropdown::TestAccess::items(*selector).indexOf(QStringLiteral("Alpha")));
    const QPoint row = list->viewport()->mapTo(popup, list->visualRect(list->model()->index(alpha, 0)).center());
    QElapsedTimer since;
    since.start();
    TooltipShownClock shown(since);
    abp::movePointer(*popup, row);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Alpha"));
    QVERIFY2(shown.shownAfter && *shown.shownAfter >= 470, qPrintable(QString::number(shown.shownAfter.value_or(-1))));
    QToolTip::hideText();
    popup->close();
    QVERIFY(w.settled());
  }

  void dropdownItems_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("the personal book alone: no divider") << QStringList{"My address book"} << QStringList{"My address book"};
    QTest::newRow("one shared book: the divider second") << QStringList{"x", "My address book"}
                                                          << QStringList{"My address book", "", "x"};
    QTest::newRow("no personal book: no divider") << QStringList{"b", "A"} << QStringList{"A", "b"};
  }
  void dropdownItems() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, items);
    QCOMPARE(abDropdownItems(names), items);
  }

  // Tags b, B and a: sorted by code unit after "Untagged" while the sort flag is on, else in the
  // book's order. The hidden tag panel takes the side block away, not the filter.
  void tagGridAndHiddenPanel() {
    loopback::ApiServer server;
    Json book = abp::sharedBook("team-1", "team", 3);
    book["tags"] = Json::parse(js("[{'name': 'b', 'color': 1}, {'name': 'B', 'color': 2}, {'name': 'a', 'color': 3}]"));
    book["peers"] = Json::parse(js("[{'id': '1', 'tags': ['a']}, {'id': '2', 'tags': ['b']}, {'id': '3', 'tags': []}]"));
    annOn(server, Json::array({book}), QStringLiteral("team"));
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("team")));
    QTRY_COMPARE(w.chipNames(), (QStringList{"Untagged", "b", "B", "a"}));
    w.ab().sortTags.set(true);
    QTRY_COMPARE(w.chipNames(), (QStringList{"Untagged", "B", "a", "b"}));
    QTRY_COMPARE(w.shownIds(), (QStringList{"1", "2", "3"}));
    QTest::mouseClick(w.chip(QStringLiteral("a")), Qt::LeftButton);
    QTRY_COMPARE(w.shownIds(), QStringList{"1"});
    saveShot(w.host, QStringLiteral("ab_tags_filtered"));
    w.app->peerViewState().hideAbTagsPanel.set(true);
    QVERIFY(!AddressBook::TestAccess::sideBlock(*w.panel())->isVisibleTo(w.panel()));
    QCOMPARE(w.shownIds(), QStringList{"1"});
    w.ab().current().selectedTags.set({QStringLiteral("Untagged")});
    QTRY_COMPARE(w.shownIds(), QStringList{"3"});
    w.app->peerViewState().hideAbTagsPanel.set(false);
    QVERIFY(AddressBook::TestAccess::sideBlock(*w.panel())->isVisibleTo(w.panel()));
    QVERIFY(w.settled());
  }

  // A change of the books or the tags lands between the press and the release of the tag menu's
  // button, and while the book list is open: the button, the selector and its search stay where
  // the pointer and the keys are, and show the change.
  void bookChangesLeaveTheSideInPlace() {
    loopback::ApiServer server;
    annOn(server, Json::array({abp::sharedBook("beta-1", "beta", 2)}));
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("My address book")));
    QPointer<QWidget> side = AddressBook::TestAccess::sideBlock(*w.panel());
    QPointer<MoreButton> more = AddressBook::TestAccess::menuButton(*w.panel());
    QPointer<AbDropdown> selector = AddressBook::TestAccess::bookSelector(*w.panel());
    QVERIFY(more && selector);
    QTest::mousePress(more, Qt::LeftButton, {}, more->rect().center());
    w.ab().current().tags.set({QStringLiteral("new")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(more);
    QCOMPARE(w.chipNames(), (QStringList{"Untagged", "new"}));
    QTest::mouseRelease(more, Qt::LeftButton, {}, more->rect().center());
    PopupMenuRoute* route = openMenuRoute(w.host);
    QVERIFY(route);
    QVERIFY(menuRows(route).contains(QStringLiteral("Unselect all tags")));
    route->pop();
    QTRY_VERIFY(!currentMenuRoute(w.host));

    QTest::mouseClick(selector, Qt::LeftButton);
    QTRY_VERIFY(AbDropdown::TestAccess::popup(*selector) && AbDropdown::TestAccess::popup(*selector)->isVisible());
    QTest::keyClicks(AbDropdown::TestAccess::searchField(*selector), QStringLiteral("a"));
    QCOMPARE(AbDropdown::TestAccess::visibleItems(*selector), (QStringList{"My address book", "beta"}));
    AbBooks books = w.ab().addressBooks();
    books.set(QStringLiteral("gamma"), books.find(QStringLiteral("beta")));
    w.ab().addressBooks.set(books);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(selector && AbDropdown::TestAccess::popup(*selector) &&
            AbDropdown::TestAccess::popup(*selector)->isVisible());
    QCOMPARE(AbDropdown::TestAccess::searchField(*selector)->text(), QStringLiteral("a"));
    QCOMPARE(AbDropdown::TestAccess::items(*selector), (QStringList{"My address book", "", "beta", "gamma"}));
    QCOMPARE(AbDropdown::TestAccess::visibleItems(*selector), (QStringList{"My address book", "beta", "gamma"}));
    QCOMPARE(AddressBook::TestAccess::sideBlock(*w.panel()), side.data());
    AbDropdown::TestAccess::popup(*selector)->close();
    QVERIFY(w.settled());
  }

  // The add-ID dialog on the personal book: spaces only close it; an id the book holds and the
  // server's refusal keep it open with the text under the id; Enter twice adds once.
  void addIdPersonal() {
    loopback::ApiServer server;
    annOn(server);
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("My address book")));
    const QString add = QStringLiteral("/api/ab/peer/add/personal-ann");
    const auto open = [&w]() -> QLineEdit* {
      addIdToCurrentAb(*w.app, w.global());
      QLineEdit* id = nullptr;
      waitUntil([&] { return w.top() && (id = w.top()->findChild<QLineEdit*>(QStringLiteral("abAddId"))); });
      w.topHasFocus();
      return id;
    };
    const auto error = [&w]() -> QString {
      auto* field = w.top() ? w.top()->findChild<DialogTextField*>() : nullptr;
      return field && field->errorText() ? *field->errorText() : QString();
    };

    QLineEdit* id = open();
    QVERIFY(id);
    QVERIFY(w.topHasFocus());
    QTest::keyClicks(id, QStringLiteral("   "));
    w.key(Qt::Key_Return);
    QTRY_VERIFY(!w.top());
    QCOMPARE(server.requestsTo(add).size(), 0);

    id = open();
    QTest::keyClicks(id, QStringLiteral("900800001"));
    w.key(Qt::Key_Return);
    QTRY_COMPARE(error(), QStringLiteral("ID already exists"));
    QVERIFY(w.top());
    QCOMPARE(server.requestsTo(add).size(), 0);
    w.key(Qt::Key_Escape);
    QTRY_VERIFY(!w.top());

    server.scriptNext(add, {200, {}, R"({"error":"the book is locked"})"});
    id = open();
    QTest::keyClicks(id, QStringLiteral("123"));
    w.key(Qt::Key_Return);
    QTRY_COMPARE(error(), QStringLiteral("the book is locked"));
    QVERIFY(w.top());
    QCOMPARE(server.requestsTo(add).size(), 1);

    // A slow server: the second Enter comes while the first add waits.
    server.scriptNext(add, {200, {}, {}, {}, false, 600});
    QTest::keyClicks(id, QStringLiteral("4"));
    w.key(Qt::Key_Return);
    w.key(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!w.top(), 10000);
    QCOMPARE(server.requestsTo(add).size(), 2);
    QCOMPARE(Json::parse(server.requestsTo(add).last().body.toStdString())["id"], "1234");
    QVERIFY(w.settled());
  }

  // On a shared book the password goes as typed, the alias trimmed, the id without its blanks.
  void addIdShared() {
    loopback::ApiServer server;
    annOn(server, Json::array({abp::sharedBook("team-1", "team", 2)}), QStringLiteral("team"));
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("team")));
    addIdToCurrentAb(*w.app, w.global());
    QTRY_VERIFY(w.top() && w.top()->findChild<QLineEdit*>(QStringLiteral("abAddPassword")));
    CustomAlertDialog* dialog = w.top();
    QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("shareWarning")));
    QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("abAddId")), QStringLiteral("123 456 789"));
    QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("abAddAlias")), QStringLiteral(" a "));
    QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("abAddPassword")), QStringLiteral(" s3cret "));
    QTest::keyClicks(dialog->findChild<QPlainTextEdit*>(QStringLiteral("abAddNote")), QStringLiteral(" n "));
    saveShot(w.host, QStringLiteral("ab_add_id_shared"));
    buttonNamed(dialog, QStringLiteral("OK"))->click();
    QTRY_VERIFY(!w.top());
    const QList<QByteArray> sent = abp::bodies(server, QStringLiteral("/api/ab/peer/add/team-1"));
    QCOMPARE(sent.size(), 1);
    const Json body = Json::parse(sent.first().toStdString());
    QCOMPARE(body["id"], "123456789");
    QCOMPARE(body["alias"], "a");
    QCOMPARE(body["password"], " s3cret ");
    QCOMPARE(body["note"], " n ");
    QVERIFY(w.settled());
    QTRY_VERIFY(w.ab().idContainByCurrent(QStringLiteral("123456789")));
  }

  // The add-tag dialog splits at blanks, commas and semicolons and keeps the order; "Untagged"
  // anywhere refuses all of them with a toast.
  void addTags_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("toast");
    QTest::newRow("separators and outer blanks") << "  x, y;z  " << QStringList{"x", "y", "z"} << "";
    QTest::newRow("leading comma: no empty name") << ",w" << QStringList{"w"} << "";
    QTest::newRow("Untagged refuses them all") << "a,Untagged" << QStringList{} << "Tag name cannot be \"Untagged\"";
  }
  void addTags() {
    QFETCH(QString, typed);
    QFETCH(QStringList, sent);
    QFETCH(QString, toast);
    loopback::ApiServer server;
    annOn(server);
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("My address book")));
    abAddTag(*w.app, w.ab());
    QLineEdit* field = nullptr;
    QTRY_VERIFY(w.top() && (field = w.top()->findChild<QLineEdit*>(QStringLiteral("abAddTagNames"))));
    QVERIFY(w.topHasFocus());
    saveShot(w.host, QStringLiteral("ab_add_tag"));
    QTest::keyClicks(field, typed);
    w.key(Qt::Key_Return);
    if (!toast.isEmpty()) {
      QTRY_VERIFY(abp::hasToast(w.host, toast));
      QVERIFY(w.top());
    } else {
      QTRY_VERIFY(!w.top());
    }
    const QString path = QStringLiteral("/api/ab/tag/add/personal-ann");
    QTRY_COMPARE(server.requestsTo(path).size(), sent.size());
    QStringList names;
    for (const QByteArray& body : abp::bodies(server, path)) names << QString::fromStdString(Json::parse(body.toStdString())["name"]);
    QCOMPARE(names, sent);
    QVERIFY(w.settled());
    // The new chips take the room their names need.
    for (const QString& name : sent) {
      QTRY_VERIFY(w.chip(name));
      AddressBookTag* chip = w.chip(name);
      QTRY_VERIFY2(chip->width() >= chip->sizeHint().width(), qPrintable(QStringLiteral("%1: %2 < %3").arg(name).arg(chip->width()).arg(chip->sizeHint().width())));
    }
  }

  // "Untagged" has no menu and no dot, and fills with the book's blue when selected; a read-only
  // book's chips open no menu and still toggle.
  void chipLook() {
    loopback::ApiServer server;
    Json book = abp::sharedBook("team-1", "team", 1);
    book["tags"] = Json::parse(js("[{'name': 'r', 'color': 4294901760}]"));
    annOn(server, Json::array({book}), QStringLiteral("team"));
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("team")));
    AddressBookTag* untagged = w.chip(QStringLiteral("Untagged"));
    QVERIFY(untagged && !untagged->hasDot() && !untagged->showsActions());
    QCOMPARE(untagged->label(), QStringLiteral("Untagged"));
    QTest::mouseClick(untagged, Qt::LeftButton);
    QTRY_VERIFY(AddressBookTag::TestAccess::isSelected(*untagged));
    QCOMPARE(untagged->fillColor().rgba(), QRgb(0xFF0071FF));
    AddressBookTag* r = w.chip(QStringLiteral("r"));
    QVERIFY(r && r->hasDot() && !AddressBookTag::TestAccess::isSelected(*r));
    QCOMPARE(r->fillColor(), MyTheme::of(*w.app).colorScheme.background);
    QTest::mouseClick(r, Qt::RightButton);
    QTest::mousePress(r, Qt::LeftButton);
    QTest::qWait(int(AddressBookTag::kLongPress.count()) + 100); // held past a long press: no menu opens
    QTest::mouseRelease(r, Qt::LeftButton);
    QVERIFY(!currentMenuRoute(w.host));
    QVERIFY(AddressBookTag::TestAccess::isSelected(*r)); // the long press was a plain tap: it toggled
    QCOMPARE(w.ab().current().selectedTags(), (QStringList{"Untagged", "r"}));
    QCOMPARE(r->fillColor().rgba(), QColor::fromRgba(4294901760u).rgba());
    QVERIFY(w.settled());
  }

  // The chip's menu on the personal book: renaming to its own name (with blanks) sends nothing; to
  // another tag's name, or blanks, is refused in the dialog; a cancelled colour sends nothing.
  void chipMenu() {
    loopback::ApiServer server;
    annOn(server);
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("My address book")));
    const auto rename = [&w](const QString& text) {
      AddressBookTag* a = w.chip(QStringLiteral("a"));
      QTest::mouseClick(a, Qt::RightButton, {}, a->rect().center());
      PopupMenuRoute* route = openMenuRoute(w.host);
      QCOMPARE(menuRows(route), (QStringList{"Rename", "Change Color", "Delete"}));
      clickMenuItem(menuItem(route, QStringLiteral("Rename")));
      QLineEdit* name = nullptr;
      QTRY_VERIFY(w.top() && (name = w.top()->findChild<QLineEdit*>(QStringLiteral("name"))));
      QCOMPARE(name->text(), QStringLiteral("a"));
      name->setText(text);
      buttonNamed(w.top(), QStringLiteral("OK"))->click();
    };
    const auto error = [&w]() -> QString {
      auto* field = w.top() ? w.top()->findChild<DialogTextField*>() : nullptr;
      return field && field->errorText() ? *field->errorText() : QString();
    };
    const QString renamePath = QStringLiteral("/api/ab/tag/rename/personal-ann");
    rename(QStringLiteral(" a "));
    QTRY_VERIFY(!w.top());
    rename(QStringLiteral("b "));
    QTRY_COMPARE(error(), QStringLiteral("Already exists"));
    QVERIFY(w.topHasFocus());
    w.key(Qt::Key_Escape);
    QTRY_VERIFY(!w.top());
    rename(QStringLiteral("  "));
    QTRY_COMPARE(error(), QStringLiteral("Can not be empty"));
    QVERIFY(w.topHasFocus());
    w.key(Qt::Key_Escape);
    QTRY_VERIFY(!w.top());
    QCOMPARE(server.requestsTo(renamePath).size(), 0);

    AddressBookTag* a = w.chip(QStringLiteral("a"));
    QTest::mouseClick(a, Qt::RightButton, {}, a->rect().center());
    clickMenuItem(menuItem(openMenuRoute(w.host), QStringLiteral("Change Color")));
    QTRY_VERIFY(w.top() && w.top()->findChild<QWidget*>(QStringLiteral("colorWheel")));
    QTest::mouseClick(w.top()->findChildren<QAbstractButton*>(QStringLiteral("colorSwatch")).first(), Qt::LeftButton);
    saveShot(w.host, QStringLiteral("ab_tag_color"));
    buttonNamed(w.top(), QStringLiteral("Cancel"))->click();
    QTRY_VERIFY(!w.top());
    QTest::qWait(100); // the cancelled colour sends nothing
    QVERIFY(std::none_of(server.requests().begin(), server.requests().end(),
                         [](const loopback::Request& r) { return r.method == "PUT"; }));

    // A real rename reaches the server and renames the selection too.
    w.ab().current().selectedTags.set({QStringLiteral("a")});
    rename(QStringLiteral(" c "));
    QTRY_VERIFY(!w.top());
    QTRY_COMPARE(server.requestsTo(renamePath).size(), 1);
    QCOMPARE(Json::parse(server.requestsTo(renamePath).first().body.toStdString())["new"], "c");
    QTRY_COMPARE(w.chipNames(), (QStringList{"Untagged", "c", "b"}));
    QCOMPARE(w.ab().current().selectedTags(), QStringList{"c"});
    QVERIFY(w.settled());
  }
};

BRISEN_TEST_MAIN(TestAbPanel)
#include "test_ab_panel.moc"
