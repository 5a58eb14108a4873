/*
 * Drives the online queries from one timer that tick rearms on each run, so nothing repeats until
 * start is called. tick compares the visible set with the one last asked about, then either
 * repeats the query at its interval or lets queryOnlines ask about the new set. Focus changes act
 * only through m_queryCount and m_isActive.
 */
#include "models/peers_online_poll.h"

using namespace std::chrono_literals;

PeersOnlinePoll::PeersOnlinePoll(std::shared_ptr<SessionClock> clock, Query query)
    : m_clock(std::move(clock)), m_query(std::move(query)), m_timer(m_clock->makeTimer()) {
  const auto now = m_clock->now();
  m_lastChangeTime = now;
  m_lastQueryTime = now;
  m_lastWindowRestoreTime = now;
}

void PeersOnlinePoll::start(bool publicServer) {
  m_publicServer = publicServer;
  m_queryInterval = publicServer ? 20000ms : 6000ms;
  m_timer->start(kTick, [this] { tick(); });
}

void PeersOnlinePoll::loaded(const QStringList& ids) {
  m_curPeers = ids;
  m_curSet = QSet<QString>(ids.begin(), ids.end());
  queryOnlines(true);
}

void PeersOnlinePoll::setVisible(const QStringList& ids) {
  QSet<QString> set(ids.begin(), ids.end());
  // Compared as sets, so rows that merely change order do not restart the one-second wait.
  if (set == m_curSet) return;
  m_curPeers = ids;
  m_curSet = std::move(set);
  m_lastChangeTime = m_clock->now();
}

void PeersOnlinePoll::windowFocused() {
  m_queryCount = 0;
  m_isActive = true;
}

void PeersOnlinePoll::windowRestored() {
  windowFocused();
  m_lastWindowRestoreTime = m_clock->now();
}

void PeersOnlinePoll::windowBlurred() {
  if (m_clock->now() - m_lastWindowRestoreTime < kTick) return;
  m_queryCount = 3;
  m_isActive = false;
}

void PeersOnlinePoll::queryOnlines(bool isLoadEvent) {
  if (!m_curPeers.isEmpty()) {
    m_query(m_curPeers);
    m_queryCount = 0;
  }
  // Recorded even when nothing was asked, or an empty view would come due again at each tick.
  m_lastQueryPeers = m_curSet;
  const auto now = m_clock->now();
  if (isLoadEvent)
    m_lastChangeTime = now;
  else
    m_lastQueryTime = now - m_queryInterval; // so the next tick asks about the same set once more
}

void PeersOnlinePoll::tick() {
  const auto now = m_clock->now();
  if (m_curSet == m_lastQueryPeers) {
    // The count limits only the public server: queryOnlines sets 0, the early repeat makes it 1,
    // and two more reach 3 and stop.
    if (m_isActive && (m_queryCount < 3 || !m_publicServer) && now - m_lastQueryTime >= m_queryInterval &&
        !m_curPeers.isEmpty()) {
      m_query(m_curPeers);
      m_lastQueryTime = now;
      ++m_queryCount;
    }
  } else if (now - m_lastChangeTime > 1s) {
    queryOnlines(false);
  }
  m_timer->start(kTick, [this] { tick(); });
}
