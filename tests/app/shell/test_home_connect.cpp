// The main window's Home tab end to end, as the program starts it, with the real multi-window plugin
// and the stand-in core's demo peers: the id field, Enter, the more menu's kinds and requests for
// approval, each opening its session window; the field's proposals with their online dots, and a
// proposal taken.
#include "app_windows_fixture.h"

#include "common/formatter/id_formatter.h"
#include "widgets/autocomplete.h"
#include "widgets/peer_card.h"
#include "desktop/pages/connection_page.h"
#include "models/connect.h"
#include "widgets/material_mod_popup_menu.h"
#include "widgets/popup_menu.h"
#include "wait_until.h"
#include "test_main.h"

#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QTest>

#include <dlfcn.h>

#include <algorithm>

namespace {

ConnectionPage* connectionPageOf(AppWindows& w) {
  ConnectionPage* page = nullptr;
  waitUntil([&] { return (page = w.mainHost().findChild<ConnectionPage*>()) != nullptr; });
  return page;
}

// Matches a label's whole text, so an entry is found only by its exact wording; null when no entry
// carries it.
PopupMenuEntry* menuItem(PopupMenuBody* body, const QString& text) {
  for (PopupMenuEntry* item : PopupMenuBody::TestAccess::items(*body))
    for (const MenuText* label : item->findChildren<MenuText*>())
      if (MenuText::TestAccess::text(*label) == text) return item;
  return nullptr;
}

// The top menu, or the submenu opened over it.
PopupMenuBody* openMenu(AppWindows& w, bool submenu) {
  PopupMenuBody* body = nullptr;
  waitUntil([&] {
    // An overlay can exist without being shown, so only a visible one counts; if several are
    // visible, the last one found wins.
    if (submenu) {
      for (auto* overlay : w.mainHost().findChildren<PopupMenuOverlay*>())
        if (overlay->isVisible()) body = overlay->body();
    } else if (auto* route = w.mainHost().findChild<PopupMenuRoute*>()) {
      body = route->body();
    }
    return body != nullptr;
  });
  return body;
}

void clickItem(PopupMenuEntry* item) { QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center()); }

// The demo peers among the recent ones, as a first start of the core has them.
bool storeDemoPeersAsRecent(StandInCore& core) {
  using AddRecent = bool (*)(const char*);
  // The function is looked up by name at run time, and dlsym checks no types: the signature
  // written here must stay the same as the core's. A null result makes the helper return false,
  // which fails the calling test.
  auto add = reinterpret_cast<AddRecent>(dlsym(core.handle(), "tavrisol_test_add_recent_peer"));
  if (!add) return false;
  // The chain stops at the first peer the core does not accept, so true means that all three were
  // stored.
  return add(R"j({"id": "300400500", "username": "demo", "hostname": "demo-mac", "platform": "Mac OS", "alias": "Demo Mac (offline)"})j") &&
         add(R"j({"id": "200300400", "username": "demo", "hostname": "demo-server", "platform": "Linux", "alias": "Demo Linux (password: demo)"})j") &&
         add(R"j({"id": "100200300", "username": "demo", "hostname": "DEMO-WORKSTATION", "platform": "Windows", "alias": "Demo Windows"})j");
}

// The popup's row of an id, or -1.
int proposalRow(AutocompleteOptionsView* popup, const QString& id) {
  for (int row = 0; row < AutocompleteOptionsView::TestAccess::model(*popup).rowCount(); ++row)
    if (AutocompleteOptionsView::TestAccess::model(*popup).peerAt(row)->id == id) return row;
  return -1;
}

// Reads the colour as painted, not the model's state. The tile gives the dot's centre in logical
// pixels while the grabbed image has device pixels: at a ratio of 2, a dot at (10, 20) is read at
// (20, 40).
QRgb dotColor(AutocompleteOptionsView* popup, int row) {
  QListView* list = AutocompleteOptionsView::TestAccess::listView(*popup);
  const auto* tile = qobject_cast<AutocompletePeerTile*>(list->itemDelegate());
  const QPointF dot = tile->dotCentre(list->visualRect(AutocompleteOptionsView::TestAccess::model(*popup).index(row)));
  const QImage image = list->viewport()->grab().toImage();
  return image.pixel(int(dot.x() * image.devicePixelRatio()), int(dot.y() * image.devicePixelRatio()));
}

} // namespace

class TestHomeConnect : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() { core.reset(); }
  void cleanup() { core.reset(); }

  void theFieldShowsTheLastIdAndEnterConnects() {
    // Scripted before the window is built, so that the page already finds the id when it first
    // asks for it.
    core.scriptPosts("main_get_last_remote_id", R"([[0, "100200300"]])");
    AppWindows w(core);
    w.mainHost().show();
    ConnectionPage* page = connectionPageOf(w);
    QVERIFY(page);
    QLineEdit* field = ConnectionPage::TestAccess::idField(*page);
    QTRY_COMPARE(field->text(), QStringLiteral("100 200 300"));

    field->setFocus();
    // With the old text selected the first typed digit replaces it; otherwise the new digits would
    // join the id already shown.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("200300400"));
    // The field groups the digits in threes for display, while the controller below keeps the id
    // without spaces.
    QCOMPARE(field->text(), QStringLiteral("200 300 400"));
    QCOMPARE(ConnectionPage::TestAccess::idController(*page).id(), QStringLiteral("200300400"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(w.manager().remoteDesktopWindowIds.size(), size_t(1));
    const QString launch = w.launchOf(w.manager().remoteDesktopWindowIds[0]);
    // The text is searched as it stands, so "type" has to be followed directly by "id" in the
    // launch arguments.
    QVERIFY2(launch.contains(QStringLiteral(R"("type":1,"id":"200300400")")), qPrintable(launch));
    QVERIFY2(!launch.contains(QStringLiteral("loginMethod")), qPrintable(launch));
    QCOMPARE(field->text(), QStringLiteral("200 300 400"));
  }

  // A connection dialed anywhere in the window shows in the field, the same id again too after the
  // field was edited.
  void anIdDialedElsewhereShowsInTheField() {
    core.scriptPosts("main_get_last_remote_id", R"([[0, ""]])");
    AppWindows w(core);
    w.mainHost().show();
    ConnectionPage* page = connectionPageOf(w);
    QVERIFY(page);
    QLineEdit* field = ConnectionPage::TestAccess::idField(*page);
    // The leading :: is needed: inside a QObject class, plain connect would find QObject::connect
    // first and hide the global function.
    await(::connect(w.main(), nullptr, QStringLiteral("300400500")));
    QCOMPARE(field->text(), QStringLiteral("300 400 500"));
    QCOMPARE(ConnectionPage::TestAccess::idController(*page).id(), QStringLiteral("300400500"));
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("12"));
    QCOMPARE(field->text(), QStringLiteral("12"));
    // The id is the same as in the first call, so a field that followed only changes of the dialed
    // id would still show "12".
    await(::connect(w.main(), nullptr, QStringLiteral("300400500")));
    QCOMPARE(field->text(), QStringLiteral("300 400 500"));
  }

  void theMoreMenuOpensTheOtherKinds() {
    AppWindows w(core);
    w.mainHost().show();
    ConnectionPage* page = connectionPageOf(w);
    QVERIFY(page);
    // Sets the id without typing, so no proposals popup gets in the way of the menu.
    ConnectionPage::TestAccess::idController(*page).setId(QStringLiteral("100200300"));
    page->showMoreMenu(QPoint(10, 10));
    QVERIFY(ConnectionPage::TestAccess::menuOpen(*page)());
    PopupMenuBody* menu = openMenu(w, false);
    QVERIFY(menu);
    PopupMenuEntry* tunnel = menuItem(menu, QStringLiteral("TCP tunneling"));
    QVERIFY(tunnel);
    QVERIFY(menuItem(menu, QStringLiteral("Terminal (beta)")));
    clickItem(tunnel);
    QTRY_COMPARE(w.manager().portForwardWindowIds.size(), size_t(1));
    QVERIFY(w.launchOf(w.manager().portForwardWindowIds[0]).contains(QStringLiteral(R"("id":"100200300")")));
    // Retried, since the menu may close a little after the click has been handled.
    QTRY_VERIFY(!ConnectionPage::TestAccess::menuOpen(*page)());
  }

  void aRequestForApprovalSaysSo() {
    AppWindows w(core);
    w.mainHost().show();
    ConnectionPage* page = connectionPageOf(w);
    QVERIFY(page);
    ConnectionPage::TestAccess::idController(*page).setId(QStringLiteral("100200300"));
    page->showMoreMenu(QPoint(10, 10));
    PopupMenuBody* menu = openMenu(w, false);
    QVERIFY(menu);
    PopupMenuEntry* approval = menuItem(menu, QStringLiteral("Request approval"));
    QVERIFY(approval);
    clickItem(approval);
    // Choosing this entry connects nothing yet; it opens a second menu, whose "Connect" entry
    // starts the session.
    PopupMenuBody* submenu = openMenu(w, true);
    QVERIFY(submenu);
    PopupMenuEntry* connectItem = menuItem(submenu, QStringLiteral("Connect"));
    QVERIFY(connectItem);
    clickItem(connectItem);
    QTRY_COMPARE(w.manager().remoteDesktopWindowIds.size(), size_t(1));
    const QString launch = w.launchOf(w.manager().remoteDesktopWindowIds[0]);
    QVERIFY2(launch.contains(QStringLiteral(R"("loginMethod":"request-approval")")), qPrintable(launch));
  }

  // Typing "demo" proposes the three demo peers, with their online state from the core: a click
  // takes one into the field and connects nothing.
  void typingProposesTheDemoPeersAndAClickFillsTheField() {
    QVERIFY(storeDemoPeersAsRecent(core));
    AppWindows w(core);
    w.mainHost().show();
    ConnectionPage* page = connectionPageOf(w);
    QVERIFY(page);
    w.mainHost().activateWindow();
    // Focus needs an active window. Without this wait the field might never count as focused,
    // which the test requires before it types.
    QVERIFY(QTest::qWaitForWindowActive(&w.mainHost()));
    QLineEdit* field = ConnectionPage::TestAccess::idField(*page);
    field->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(ConnectionPage::TestAccess::idFieldFocused(*page)());
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("demo"));
    // The view is tested for null first, because it need not exist before something has been
    // proposed.
    QTRY_VERIFY(ConnectionPage::TestAccess::optionsView(*page) && ConnectionPage::TestAccess::optionsView(*page)->showsList());
    AutocompleteOptionsView* popup = ConnectionPage::TestAccess::optionsView(*page);
    // Sorted, so the comparison does not depend on the order in which the popup lists the peers.
    const auto shownIds = [popup] {
      QStringList ids;
      for (int row = 0; row < AutocompleteOptionsView::TestAccess::model(*popup).rowCount(); ++row)
        ids << AutocompleteOptionsView::TestAccess::model(*popup).peerAt(row)->id;
      std::sort(ids.begin(), ids.end());
      return ids;
    };
    QTRY_COMPARE(shownIds(), (QStringList{"100200300", "200300400", "300400500"}));
    // The rows are looked up by id after the list is complete, so neither can be -1, and they are
    // used for the rest of the test.
    const int windows = proposalRow(popup, QStringLiteral("100200300"));
    const int mac = proposalRow(popup, QStringLiteral("300400500"));
    // Green marks the peer that is online, orange the one that is not. Retried, as the state comes
    // from the core after the rows are there.
    QTRY_COMPARE(dotColor(popup, windows), QRgb(0xFF4CAF50));
    QTRY_COMPARE(dotColor(popup, mac), QRgb(0xFFF5853B));
    // A look at the window as the screen shows it, when BRISEN_SHOTS names a folder (under Xvfb).
    if (qEnvironmentVariableIsSet("BRISEN_SHOTS")) {
      QTest::qWait(150); // the X server draws the popup; only for the picture
      w.mainHost().screen()->grabWindow(w.mainHost().winId()).save(qEnvironmentVariable("BRISEN_SHOTS") +
                                                                    QStringLiteral("/autocomplete_demo.png"));
    }

    // Counted before the click, so that calls made earlier, such as during the start, do not
    // matter; the count must be the same afterwards.
    const int64_t dialed = core.calls("main_handle_relay_id");
    QListView* list = AutocompleteOptionsView::TestAccess::listView(*popup);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(AutocompleteOptionsView::TestAccess::model(*popup).index(windows)).center());
    QCOMPARE(field->text(), QStringLiteral("100 200 300"));
    QVERIFY(!ConnectionPage::TestAccess::idFieldFocused(*page)());
    QVERIFY(!popup->isVisible());
    // Lets pending work run first: a connection started late by the click would otherwise escape
    // the two checks below.
    QVERIFY(w.settle());
    QCOMPARE(core.calls("main_handle_relay_id"), dialed);
    QVERIFY(w.manager().remoteDesktopWindowIds.empty());
  }
};

BRISEN_TEST_MAIN(TestHomeConnect)
#include "test_home_connect.moc"
