/*
 * Hands out one shared session object per peer and counts its users. getConnection() either starts
 * a session or adds to the count, and each call needs one releaseConnection() in return; the last
 * of these closes the session. Objects and counts sit in two maps under the same peer id, and the
 * object is also in the window's container under a tag, so all three places are filled and cleared
 * together.
 */
#include "desktop/pages/terminal_connection_manager.h"

#include "context/app_context.h"
#include "generated_bridge/detached_task.h"
#include "models/ffi.h"
#include "models/tavrisol_terminal.h"

namespace {

// Takes the pointer by value: the coroutine's frame then keeps the session object alive until
// close() has finished, though the manager has already dropped it.
QCoro::Task<void> closeSharedTerminalSession(std::shared_ptr<FFI> ffi) { co_await ffi->close(); }

} // namespace

TerminalConnectionManager& TerminalConnectionManager::of(AppContext& app) {
  if (auto* found = app.container().tryFind<TerminalConnectionManager>()) return *found;
  return app.container().put(std::make_shared<TerminalConnectionManager>(app));
}

std::shared_ptr<FFI> TerminalConnectionManager::getConnection(const QString& peerId,
                                                              const std::optional<QString>& password,
                                                              std::optional<bool> isSharedPassword,
                                                              std::optional<bool> forceRelay,
                                                              const std::optional<QString>& connToken,
                                                              const QString& loginMethod) {
  auto it = m_connections.find(peerId);
  // A closed session is treated like a missing one, since it can serve no further terminal.
  if (it == m_connections.end() || it->second->closed) {
    qCDebug(lcTerminal).noquote()
        << QStringLiteral("[TerminalConnectionManager] Creating new terminal connection for peer %1").arg(peerId);
    auto ffi = std::make_shared<FFI>(m_app);
    ffi->start(SessionStartOptions{.id = peerId,
                                   .forceRelay = forceRelay.value_or(false),
                                   .isSharedPassword = isSharedPassword.value_or(false),
                                   .loginMethod = loginMethod,
                                   .password = password.value_or(QString()),
                                   .connToken = connToken,
                                   .isTerminal = true});
    m_connections[peerId] = ffi;
    m_connectionRefCount[peerId] = 1;
    m_app.container().put<FFI>(ffi, tagOf(peerId));
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalConnectionManager] New connection created. Total connections: %1")
                                         .arg(m_connections.size());
    return ffi;
  }
  // Three tabs on one peer bring the count to 1, 2 and 3. The connection arguments of the second
  // and third are not used.
  const int count = ++m_connectionRefCount[peerId];
  qCDebug(lcTerminal).noquote()
      << QStringLiteral("[TerminalConnectionManager] Reusing existing connection for peer %1. Reference count: %2")
             .arg(peerId)
             .arg(count);
  return it->second;
}

std::shared_ptr<FFI> TerminalConnectionManager::getExistingConnection(const QString& peerId) const {
  auto it = m_connections.find(peerId);
  return it == m_connections.end() ? nullptr : it->second;
}

bool TerminalConnectionManager::hasConnection(const QString& peerId) const {
  auto it = m_connections.find(peerId);
  return it != m_connections.end() && !it->second->closed;
}

int TerminalConnectionManager::getTerminalCount(const QString& peerId) const {
  auto it = m_connectionRefCount.find(peerId);
  // An unknown peer gives 0, so callers need not check first.
  return it == m_connectionRefCount.end() ? 0 : it->second;
}

void TerminalConnectionManager::releaseConnection(const QString& peerId) {
  const int count = getTerminalCount(peerId);
  qCDebug(lcTerminal).noquote()
      << QStringLiteral("[TerminalConnectionManager] Releasing connection for peer %1. Current ref count: %2").arg(peerId).arg(count);
  // From 3 the count goes to 2, then 1, and the session stays. At 1 the code below closes it; at 0
  // the lookup finds nothing and returns.
  if (count > 1) {
    m_connectionRefCount[peerId] = count - 1;
    qCDebug(lcTerminal).noquote()
        << QStringLiteral("[TerminalConnectionManager] Connection still in use. New ref count: %1").arg(count - 1);
    return;
  }
  auto it = m_connections.find(peerId);
  if (it == m_connections.end()) return;
  qCDebug(lcTerminal).noquote()
      << QStringLiteral("[TerminalConnectionManager] Closing connection for peer %1 (last reference)").arg(peerId);
  // The pointer is moved out before the entry is erased, and everything is forgotten before the
  // close begins. A tab opened for this peer meanwhile gets a new session, not the one going down.
  std::shared_ptr<FFI> ffi = std::move(it->second);
  m_connections.erase(it);
  m_connectionRefCount.erase(peerId);
  m_app.container().remove<FFI>(tagOf(peerId));
  startDetached(closeSharedTerminalSession(std::move(ffi)), lcTerminal(), "[TerminalConnectionManager] closing a session");
}
