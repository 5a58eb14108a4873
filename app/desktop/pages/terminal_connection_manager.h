#pragma once
// The terminal tabs of one peer in a terminal window share one session: one session object, one
// core session and one event stream, the terminals told apart by their ids. This keeps those
// session objects per peer with a count of the tabs that use each: the first tab makes and starts
// it, the last one to let go closes it. One per window, in the window's container.

#include <QString>

#include <map>
#include <memory>
#include <optional>

class AppContext;
class FFI;

class TerminalConnectionManager {
public:
  explicit TerminalConnectionManager(AppContext& app) : m_app(app) {}
  // The window's one, made on first use.
  static TerminalConnectionManager& of(AppContext& app);

  // The peer's live session object, counted once more; or a new one, started and counted once
  // (the connection arguments serve only then).
  std::shared_ptr<FFI> getConnection(const QString& peerId, const std::optional<QString>& password,
                                     std::optional<bool> isSharedPassword, std::optional<bool> forceRelay,
                                     const std::optional<QString>& connToken, const QString& loginMethod);
  // The stored session object, closed or not; not counted.
  std::shared_ptr<FFI> getExistingConnection(const QString& peerId) const;
  // Stored and not closed.
  bool hasConnection(const QString& peerId) const;
  int getTerminalCount(const QString& peerId) const;
  // One user less; the last one closes the session object (not waited for) and forgets it.
  void releaseConnection(const QString& peerId);

  static QString tagOf(const QString& peerId) { return QStringLiteral("terminal_") + peerId; }

private:
  AppContext& m_app;
  std::map<QString, std::shared_ptr<FFI>> m_connections;
  std::map<QString, int> m_connectionRefCount;
};
