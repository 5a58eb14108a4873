#include "ab_panel_window.h"

#include "widgets/address_book.h"
#include "widgets/dialog_address_book.h"
#include "widgets/material_mod_popup_menu.h"
#include "widgets/my_group.h"
#include "widgets/peer_card.h"
#include "widgets/peer_tab_page.h"
#include "widgets/peers_view.h"
#include "widgets/popup_menu.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ab_model.h"
#include "models/ffi.h"
#include "models/group_model.h"

#include "bridge_fixture.h"
#include "loopback_api_server.h"
#include "stand_in_core.h"
#include "wait_until.h"

#include <QTest>

// Writes through a short-lived window of its own on the same core; that window is gone on return,
// and the real one finds the stored values. Each write is awaited, so none is still under way when
// the caller starts its window.
void storeAnnLogin(StandInCore& core, const loopback::ApiServer& server, const QString& token, int tab, const QString& book) {
  BridgeWindow bare(core);
  TavrisolImpl& bridge = bare.bridge();
  await(bridge.mainSetOption(QStringLiteral("api-server"), server.url(QString())));
  await(bridge.mainSetLocalOption(QStringLiteral("access_token"), token));
  await(bridge.mainSetLocalOption(QStringLiteral("user_info"),
                                  QStringLiteral(R"({"name":"ann","display_name":"Ann","avatar":"","status":1})")));
  await(bridge.setLocalUiOption(QStringLiteral("peer-tab-index"), QString::number(tab)));
  await(bridge.setLocalUiOption(QStringLiteral("current-ab-name"), book));
  // Overwritten one by one so that a switch left in the core by an earlier test does not carry
  // over.
  for (const char* key : {"sync-ab-tags", "filter-ab-by-intersection", "sync-ab-with-recent-sessions", "hideAbTagsPanel"})
    await(bridge.mainSetLocalOption(QString::fromLatin1(key), QString()));
  await(bridge.mainClearAb());
  await(bridge.mainClearGroup());
}

PeerTabPage* AbPanelWindow::page() {
  PeerTabPage* found = nullptr;
  // The condition also stores what it finds, so a timeout leaves null to be returned.
  waitUntil([&] { return (found = host.findChild<PeerTabPage*>()) != nullptr; });
  return found;
}

AddressBook* AbPanelWindow::panel() {
  AddressBook* found = nullptr;
  waitUntil([&] { return (found = host.findChild<AddressBook*>()) != nullptr; });
  return found;
}

MyGroup* AbPanelWindow::groupPanel() {
  // A second call gives back the same panel. Once it exists, shownIds reads it instead of the
  // current tab.
  if (auto* found = host.findChild<MyGroup*>()) return found;
  // No tab shows the panel: it is laid over the page, as a screen of its own would hold it.
  auto* panel = new MyGroup(global(), {}, &host);
  // The window owns the panel as its child. The size is taken once, so a later resize of the
  // window is not followed.
  panel->setGeometry(host.rect());
  panel->show();
  panel->raise();
  return panel;
}

AbModel& AbPanelWindow::ab() { return global().abModel(); }
GroupModel& AbPanelWindow::group() { return global().groupModel(); }

bool AbPanelWindow::ready(const QString& book) {
  return waitUntil(
      [&] {
        // Everything is looked up again at each poll. The panel comes from findChild and not from
        // panel(), which would start a wait inside this one.
        AbModel& m = ab();
        AddressBook* p = host.findChild<AddressBook*>();
        return !m.abPulling && !m.current().pulling && m.currentName_() == book && p &&
               AddressBook::TestAccess::sideBlock(*p);
      },
      10000);
}

bool AbPanelWindow::settled() {
  return waitUntil([this] { return !ab().abPulling && !ab().current().pulling && !group().groupLoading(); });
}

// Needs the panel to exist, so call it after ready().
QStringList AbPanelWindow::chipNames() {
  QStringList names;
  for (AddressBookTag* chip : AddressBook::TestAccess::tagChips(*panel()))
    names << AddressBookTag::TestAccess::name(*chip);
  return names;
}

AddressBookTag* AbPanelWindow::chip(const QString& name) {
  for (AddressBookTag* c : AddressBook::TestAccess::tagChips(*panel()))
    if (AddressBookTag::TestAccess::name(*c) == name) return c;
  return nullptr;
}

QStringList AbPanelWindow::shownIds() {
  QStringList ids;
  PeersView* view = nullptr;
  if (auto* group = host.findChild<MyGroup*>()) view = group->peersView();
  else if (PeerTabPage* p = page()) view = PeerTabPage::TestAccess::currentView(*p);
  if (!view) return ids;
  for (int i = 0; i < PeersView::TestAccess::model(*view).rowCount(); ++i) ids << PeersView::TestAccess::model(*view).peerAt(i)->id;
  // Sorted as text, so tests need not know the view's order: "10" comes before "9".
  ids.sort();
  return ids;
}

// Routes that can no longer pop are passed over, and of several that can, the last one found wins.
PopupMenuRoute* currentMenuRoute(QWidget& host) {
  PopupMenuRoute* route = nullptr;
  for (auto* r : host.findChildren<PopupMenuRoute*>())
    if (r->canPop()) route = r;
  return route;
}

PopupMenuRoute* openMenuRoute(QWidget& host) {
  PopupMenuRoute* route = nullptr;
  waitUntil([&] { return (route = currentMenuRoute(host)) != nullptr; });
  return route;
}

// A checked switch "Sort" that cannot be selected reads "[x] (off) Sort", and an item without any
// text reads "?".
QStringList menuRows(PopupMenuRoute* route) {
  QStringList rows;
  if (!route) return rows;
  for (PopupMenuEntry* item : PopupMenuBody::TestAccess::items(*route->body())) {
    if (qobject_cast<PopupMenuDivider*>(item)) {
      rows << QStringLiteral("-");
      continue;
    }
    const auto texts = item->findChildren<MenuText*>();
    const QString text = texts.isEmpty() ? QStringLiteral("?") : MenuText::TestAccess::text(*texts.first());
    if (auto* box = item->findChild<MenuCheckBox*>()) {
      QString row = box->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
      if (!item->isSelectable()) row += QStringLiteral("(off) ");
      rows << row + text;
    } else {
      rows << text;
    }
  }
  return rows;
}

// Matches the whole text against each label of an item, while menuRows shows only the first label.
PopupMenuEntry* menuItem(PopupMenuRoute* route, const QString& text) {
  if (!route) return nullptr;
  for (PopupMenuEntry* item : PopupMenuBody::TestAccess::items(*route->body()))
    for (const MenuText* label : item->findChildren<MenuText*>())
      if (MenuText::TestAccess::text(*label) == text) return item;
  return nullptr;
}

// A null item is ignored, so a click on a missing row shows up only in what the test checks next.
void clickMenuItem(PopupMenuEntry* item) {
  if (item) QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
}

PopupMenuRoute* openTagMenu(AbPanelWindow& w) {
  MoreButton* more = AddressBook::TestAccess::menuButton(*w.panel());
  if (!more) return nullptr;
  QTest::mousePress(more, Qt::LeftButton, {}, more->rect().center());
  QTest::mouseRelease(more, Qt::LeftButton, {}, more->rect().center());
  return openMenuRoute(w.host);
}

void saveShot(QWidget& widget, const QString& name) {
  if (!qEnvironmentVariableIsSet("BRISEN_SHOTS")) return;
  QTest::qWait(150); // shots only: hover and focus looks settle for the picture
  const QString base = qEnvironmentVariable("BRISEN_SHOTS") + QLatin1Char('/') + name;
  // The picture is written only if the folder already exists.
  widget.grab().save(base + QStringLiteral(".png"));

}
