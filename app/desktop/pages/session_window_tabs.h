#pragma once
// What every session window's tab state answers about its tabs, whichever page kind it holds: the
// window's tab controller, the tab keys in order, the pages and the session object of a tab; and
// the close flows they share. Each session window registers its state under this type too.

#include "models/desktop_tab_controller.h"
#include "models/session_dialog_target.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class AppContext;
class FFI;

class SessionWindowTabs {
public:
  virtual ~SessionWindowTabs() = default;
  virtual DesktopTabController& controller() const = 0;
  // The session object of the tab with that key; null for a page without one.
  virtual FFI* sessionOf(const QString& key) const = 0;

  QStringList keys() const {
    QStringList keys;
    for (const TabInfo& tab : controller().state().value().tabs) keys << tab.key;
    return keys;
  }
  bool contains(const QString& key) const { return keys().contains(key); }

  // The page of the tab with that key, of the selected tab, and of every tab in order, where it is
  // a Page.
  template <class Page> Page* pageAs(const QString& key) const { return qobject_cast<Page*>(controller().widget(key)); }
  template <class Page> Page* selectedPageAs() const {
    const DesktopTabState& state = controller().state().value();
    if (state.selected < 0 || state.selected >= int(state.tabs.size())) return nullptr;
    return qobject_cast<Page*>(state.tabs[size_t(state.selected)].page.data());
  }
  template <class Page> std::vector<Page*> pagesAs() const {
    std::vector<Page*> out;
    for (const TabInfo& tab : controller().state().value().tabs)
      if (auto* p = qobject_cast<Page*>(tab.page.data())) out.push_back(p);
    return out;
  }
};

// The window's close button: with one tab, its end-of-connection note may keep the window; with
// several, the confirmation, when the local option asks for it. Answers whether all tabs are to
// close; touches nothing of the window after its first wait.
QCoro::Task<bool> closingAllTabsAllowed(AppContext& app, DesktopTabController& tabs, SessionOfPage sessionOfPage);
// The same for a window whose tabs simply go: they are cleared once it is allowed, unless owner (the
// tab state) went meanwhile. Answers whether the window may close.
QCoro::Task<bool> clearTabsIfAllowed(AppContext& app, QPointer<QObject> owner, DesktopTabController& tabs,
                                     SessionOfPage sessionOfPage);
// A tab's close button: its end-of-connection note may keep it, else the tab closes, unless owner
// (the tab state, which holds the controller) went meanwhile. Answers whether it closed.
QCoro::Task<bool> closeTabAfterNote(AppContext& app, QPointer<QObject> owner, DesktopTabController& tabs, QString key,
                                    SessionOfPage sessionOfPage);

// The peer id and display index of an "active_display_session" request ({"id", "display"});
// throws LaunchArgumentsError for anything else.
std::pair<QString, int> activeDisplaySessionRequest(const QString& text);
