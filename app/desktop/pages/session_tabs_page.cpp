#include "desktop/pages/session_tabs_page.h"

#include "models/opened_sessions.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

SessionTabsPage::SessionTabsPage(OpenedSessions& sessions, const QString& title, QWidget* parent)
    : QWidget(parent), m_sessions(&sessions), m_tabs(new QTabBar(this)), m_title(new QLabel(title, this)) {
  setObjectName(QStringLiteral("SessionTabPage"));
  m_tabs->setObjectName(QStringLiteral("sessionTabs"));
  m_tabs->setExpanding(false);
  m_tabs->setTabsClosable(true);
  m_title->setObjectName(QStringLiteral("pageTitle"));
  m_title->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_tabs);
  layout->addWidget(m_title, 1);
  // The model holds the truth: the strip only asks it to change.
  QObject::connect(m_tabs, &QTabBar::tabBarClicked, this, [this](int index) {
    if (m_sessions && index >= 0 && index < m_sessions->count())
      m_sessions->jumpToByKey(m_sessions->sessions()[size_t(index)].key);
  });
  QObject::connect(m_tabs, &QTabBar::tabCloseRequested, this, [this](int index) {
    if (m_sessions && index >= 0 && index < m_sessions->count())
      m_sessions->closeBy(m_sessions->sessions()[size_t(index)].key);
  });
  QObject::connect(&sessions, &OpenedSessions::changed, this, &SessionTabsPage::refresh);
  refresh();
}

void SessionTabsPage::refresh() {
  if (!m_sessions) return;
  const OpenedSessions& sessions = *m_sessions;
  const QSignalBlocker blocker(m_tabs);
  while (m_tabs->count() > sessions.count()) m_tabs->removeTab(m_tabs->count() - 1);
  for (int i = 0; i < sessions.count(); ++i) {
    const QString& key = sessions.sessions()[size_t(i)].key;
    if (i < m_tabs->count()) m_tabs->setTabText(i, key);
    else m_tabs->addTab(key);
  }
  if (sessions.selected() >= 0) m_tabs->setCurrentIndex(sessions.selected());
}
