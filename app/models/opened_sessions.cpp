/*
 * Keeps the sessions in tab order with the index of the selected one, which is -1 exactly when the
 * list is empty. Lookups by key go through indexOf, a linear search, and changed() is emitted
 * after both list and index are updated, so a listener sees them agree.
 */
#include "models/opened_sessions.h"

#include <algorithm>

const OpenedSession* OpenedSessions::selectedSession() const {
  if (m_selected < 0 || m_selected >= count()) return nullptr;
  return &m_sessions[size_t(m_selected)];
}

QStringList OpenedSessions::keys() const {
  QStringList keys;
  for (const auto& session : m_sessions) keys << session.key;
  return keys;
}

int OpenedSessions::indexOf(const QString& key) const {
  auto it = std::find_if(m_sessions.begin(), m_sessions.end(), [&key](const OpenedSession& s) { return s.key == key; });
  return it == m_sessions.end() ? -1 : int(it - m_sessions.begin());
}

bool OpenedSessions::contains(const QString& key) const { return indexOf(key) >= 0; }

bool OpenedSessions::add(OpenedSession session) {
  const int existing = indexOf(session.key);
  if (existing >= 0) {
    m_selected = existing;
    emit changed();
    return false;
  }
  if (session.sessionId.isNull()) session.sessionId = QUuid::createUuid();
  m_sessions.push_back(std::move(session));
  m_selected = count() - 1;
  emit changed();
  return true;
}

bool OpenedSessions::jumpToByKey(const QString& key) {
  const int index = indexOf(key);
  if (index < 0) return false;
  m_selected = index;
  emit changed();
  return true;
}

bool OpenedSessions::jumpToByKeyAndDisplay(const QString& key, int display) {
  const int index = indexOf(key);
  // A session without a display compares unequal to any number, so it is not selected here.
  if (index < 0 || m_sessions[size_t(index)].display != display) return false;
  m_selected = index;
  emit changed();
  return true;
}

bool OpenedSessions::closeBy(const std::optional<QString>& key) {
  const int index = key ? indexOf(*key) : m_selected;
  if (index < 0 || index >= count()) return false;
  m_sessions.erase(m_sessions.begin() + index);
  // With tab 2 of 0..2 selected, closing tab 0 moves the index to 1, which is still the same
  // session. Closing the selected tab selects its left neighbour, or the new first tab when index
  // 0 was closed.
  if (m_sessions.empty()) m_selected = -1;
  else if (m_selected >= index) m_selected = std::max(0, m_selected - 1);
  emit changed();
  return true;
}

void OpenedSessions::clear() {
  if (m_sessions.empty()) return;
  m_sessions.clear();
  m_selected = -1;
  emit changed();
}
