#pragma once
// The sessions a session window shows, one per tab, keyed by peer id (terminal tabs by
// "<peer id>_<terminal number>"), with the selected one. One per session window, in its dependency
// container. The window's inter-window handler answers from it; the tab strip shows it.

#include "consts.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

struct OpenedSession {
  QString key;
  QString peerId;
  QUuid sessionId;
  std::optional<int> display;
  bool operator==(const OpenedSession&) const = default;
};

class OpenedSessions : public QObject {
  Q_OBJECT
public:
  explicit OpenedSessions(WindowType kind, QObject* parent = nullptr) : QObject(parent), m_kind(kind) {}

  WindowType kind() const { return m_kind; }
  const std::vector<OpenedSession>& sessions() const { return m_sessions; }
  int count() const { return int(m_sessions.size()); }
  int selected() const { return m_selected; } // -1 with no tab
  const OpenedSession* selectedSession() const;
  QStringList keys() const;
  bool contains(const QString& key) const;

  // Adds the session as the selected tab; a key that is there already is only selected. Answers
  // whether a tab was added.
  bool add(OpenedSession session);
  // Selects the tab; false when there is none with that key.
  bool jumpToByKey(const QString& key);
  bool jumpToByKeyAndDisplay(const QString& key, int display);
  // Closes the tab with that key, or the selected one without a key; false when there was none.
  bool closeBy(const std::optional<QString>& key = std::nullopt);
  void clear();

  // Terminal windows: the next number for a terminal tab without one.
  int nextTerminalId() { return m_nextTerminalId++; }
  void noteTerminalId(int id) { m_nextTerminalId = std::max(m_nextTerminalId, id + 1); }

  // Set by a window whose close closes all its tabs and then itself (terminal windows).
  std::function<QCoro::Task<void>()> onCloseWindow;

signals:
  void changed();

private:
  int indexOf(const QString& key) const;

  WindowType m_kind;
  std::vector<OpenedSession> m_sessions;
  int m_selected = -1;
  int m_nextTerminalId = 1;
};
