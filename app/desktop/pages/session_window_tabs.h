#pragma once
// What every session window's tab state answers about its tabs, whichever page kind it holds: the
// window's tab controller, the tab keys in order and the session object of a tab. Each session
// window registers its state under this type too.

#include "models/desktop_tab_controller.h"

#include <QString>
#include <QStringList>

#include <utility>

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
};

// The peer id and display index of an "active_display_session" request ({"id", "display"});
// throws LaunchArgumentsError for anything else.
std::pair<QString, int> activeDisplaySessionRequest(const QString& text);
