#pragma once
// Placeholder tabs for a session window whose own pages have not landed (every kind has its own now:
// remote_tab_page.h, tool_tab_page_state.h, terminal_tab_page.h): one tab per opened session over the
// window's DesktopTabController, each with a page that knows its peer and session; and the window's
// page, a DesktopTab over them. Closing a window of several tabs asks first, as the local option says.

#include "common/launch_arguments.h"
#include "consts.h"
#include "desktop/pages/session_window_tabs.h"
#include "models/desktop_tab_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AppContext;
class DesktopTab;
class DesktopTabFrame;
class FFI;

// Stands for a session page: what the window's calls ask of a tab.
class SessionTabPage : public QWidget {
  Q_OBJECT
public:
  SessionTabPage(QString peerId, QUuid sessionId, QWidget* parent = nullptr);

  const QString& peerId() const { return m_peerId; }
  const QUuid& sessionId() const { return m_sessionId; }

private:
  QString m_peerId;
  QUuid m_sessionId;
};

class SessionTabs : public std::enable_shared_from_this<SessionTabs>, public SessionWindowTabs {
public:
  // Makes the window's tab controller and frame; one per session window, in its container.
  static SessionTabs& install(AppContext& app, WindowType kind);
  static DesktopTabType tabTypeOf(WindowType kind);

  SessionTabs(AppContext& app, DesktopTabFrame& frame, WindowType kind);
  ~SessionTabs();

  WindowType kind() const { return m_kind; }
  DesktopTabController& controller() const override;
  DesktopTabFrame& frame() const { return m_frame; }

  // Adds the launch's session as the selected tab; a key that is there already is only selected.
  // Answers whether a tab was added.
  bool add(const SessionLaunch& launch);
  // The page of the selected tab, or null.
  const SessionTabPage* selectedPage() const;
  std::vector<const SessionTabPage*> pages() const;

  // These pages make no session object yet.
  FFI* sessionOf(const QString&) const override { return nullptr; }

private:
  // Static, its arguments copied into the coroutine: the frame's callback may be replaced meanwhile.
  static QCoro::Task<bool> closeAfterConfirming(QPointer<AppContext> context, std::shared_ptr<DesktopTabController> tabs);

  DesktopTabFrame& m_frame;
  WindowType m_kind;
};

class SessionTabsPage : public QWidget {
  Q_OBJECT
public:
  explicit SessionTabsPage(AppContext& app, QWidget* parent = nullptr);
  DesktopTab* tab() const { return m_tab; }

private:
  DesktopTab* m_tab;
};
