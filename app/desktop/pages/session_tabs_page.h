#pragma once
// A session window's page until the session pages land: one tab per opened session, labelled with
// the peer's id, the selected one followed, over the window's kind.

#include <QPointer>
#include <QWidget>

class OpenedSessions;
class QLabel;
class QTabBar;

class SessionTabsPage : public QWidget {
  Q_OBJECT
public:
  SessionTabsPage(OpenedSessions& sessions, const QString& title, QWidget* parent = nullptr);

private:
  void refresh();

  QPointer<OpenedSessions> m_sessions; // the window's; the view may outlive it at the end
  QTabBar* m_tabs;
  QLabel* m_title;
};
