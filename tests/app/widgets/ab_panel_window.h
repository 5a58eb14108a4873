#pragma once
// A main window logged in to the loopback API server, showing the address-book tab or the
// accessible-devices panel, with helpers to read the panels and to open and read their popup menus.
// Compiled once (brisen_app_fixtures).

#include "account_window.h"

#include <QString>
#include <QStringList>

class AbModel;
class AddressBook;
class AddressBookTag;
class GroupModel;
class MyGroup;
class PeerTabPage;
class PopupMenuEntry;
class PopupMenuRoute;
class StandInCore;

// ann as the account server and the core's stores have her before the window starts: the server,
// her token and user record, the tab shown (3 the address book), the book
// last chosen, the tag menu's switches and the hidden tag panel off, no caches.
void storeAnnLogin(StandInCore& core, const loopback::ApiServer& server, const QString& token, int tab, const QString& book = {});

struct AbPanelWindow : AccountWindow {
  PeerTabPage* page();
  AddressBook* panel();
  // The accessible-devices panel, made over the window the first time (no tab shows it).
  MyGroup* groupPanel();
  AbModel& ab();
  GroupModel& group();
  // The start's pulls are over, the named book is current and the panel shows its tags.
  bool ready(const QString& book);
  // No pull runs any more: the window may end without requests in flight.
  bool settled();
  QStringList chipNames();
  AddressBookTag* chip(const QString& name);
  // The ids the open accessible-devices panel's view shows, else the current tab's view's, sorted.
  QStringList shownIds();
};

// The menu open over the window, if any; the same, waited for.
PopupMenuRoute* currentMenuRoute(QWidget& host);
PopupMenuRoute* openMenuRoute(QWidget& host);
// One row per item: its text, "-" for a divider, a switch as "[x] " or "[ ] " and "(off) " when it
// is disabled, then its text.
QStringList menuRows(PopupMenuRoute* route);
PopupMenuEntry* menuItem(PopupMenuRoute* route, const QString& text);
void clickMenuItem(PopupMenuEntry* item);
// Presses and releases the tag header's "more" button; the menu it opens.
PopupMenuRoute* openTagMenu(AbPanelWindow& w);

// A look at the widget when BRISEN_SHOTS names a folder: <folder>/<name>.png (run under Xvfb with
// QT_QPA_PLATFORM=xcb, or offscreen).
void saveShot(QWidget& widget, const QString& name);
