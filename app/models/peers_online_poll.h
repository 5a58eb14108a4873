#pragma once
// Keeps a peer view's online dots fresh: asks the core about the peers on screen one second after
// the visible set settles (and once more at the next tick), then at intervals while the window is
// active: every 6 s, or on the public server only twice more, 20 s apart, until the window is
// focused again. The tick is 300 ms on the view's clock and only compares two small sets unless a
// query is due.

#include "models/session_clock.h"

#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class PeersOnlinePoll {
public:
  using Query = std::function<void(const QStringList& ids)>;
  static constexpr std::chrono::milliseconds kTick{300};

  PeersOnlinePoll(std::shared_ptr<SessionClock> clock, Query query);

  // Starts ticking; `publicServer` as the core answered.
  void start(bool publicServer);

  // The view's rows were reloaded: these (at most 1000) ids are queried at once.
  void loaded(const QStringList& ids);
  // The ids of the rows on screen now, in row order.
  void setVisible(const QStringList& ids);

  void windowFocused();
  void windowRestored();
  // Ignored within 300 ms of a restore, which some platforms follow with a stray blur.
  void windowBlurred();

private:
  const QStringList& curPeers() const { return m_curPeers; }
  void tick();
  void queryOnlines(bool isLoadEvent);

  std::shared_ptr<SessionClock> m_clock;
  Query m_query;
  std::unique_ptr<SessionTimer> m_timer;
  QStringList m_curPeers;
  QSet<QString> m_curSet;
  QSet<QString> m_lastQueryPeers;
  SessionClock::TimePoint m_lastChangeTime;
  SessionClock::TimePoint m_lastQueryTime;
  SessionClock::TimePoint m_lastWindowRestoreTime;
  int m_queryCount = 0;
  bool m_isActive = true;
  bool m_publicServer = true;
  std::chrono::milliseconds m_queryInterval{20000};

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static const QStringList& curPeers(const PeersOnlinePoll& self) { return self.curPeers(); }
  };
};
