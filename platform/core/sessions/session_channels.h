#pragma once
// The side channels of a session with a demo peer: terminals (a shell of this machine each), chat
// (the peer answers), voice calls (the peer picks up), the audit note, print jobs and port forwards
// (kept with the peer; a port-forward session serves them as tunnels on this machine while connected).

#include "sessions/port_tunnels.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tavrisol {

class Session;
class TerminalShell;

class SessionChannels {
public:
  explicit SessionChannels(Session& session);

  void openTerminal(int terminalId, uint32_t rows, uint32_t cols);
  void sendTerminalInput(int terminalId, const std::string& data);
  void resizeTerminal(int terminalId, uint32_t rows, uint32_t cols);
  void closeTerminal(int terminalId);
  // The session closed: with "terminal-persistent" on its shells are parked for the peer's next
  // session, otherwise they are hung up.
  void sessionClosed();
  // Hangs every shell of the session up at once, parked ones aside (the core shuts down).
  void endTerminals();

  void sendChat(const std::string& text);
  void requestVoiceCall();
  void closeVoiceCall();

  std::string auditGuid() const;
  void setAuditGuid(const std::string& guid);
  std::string auditServer(const std::string& type) const; // the peer's "conn" server, if it has one
  std::string lastAuditNote() const;
  void sendNote(const std::string& note);

  void printerResponse(int id, const std::string& path, const std::string& printerName);

  // The forwards are kept with the peer: a JSON list of [local port, host, remote port]. A port-forward
  // session listens on a new one at once when connected; a port that cannot be listened on fails
  // the call (CoreFailure) and nothing is stored.
  void addPortForward(int localPort, const std::string& remoteHost, int remotePort);
  void removePortForward(int localPort);
  nlohmann::ordered_json portForwards() const;
  // A port-forward session got through: the peer's stored forwards listen (a taken port is logged).
  void serveTunnels();
  // The connection dropped or the session ended: every listener and its connections go.
  void stopTunnels();
  const PortTunnels& tunnels() const { return tunnels_; }

private:
  void sendOpened(int terminalId, bool success, const std::string& message, bool replay);
  void attach(int terminalId, const std::shared_ptr<TerminalShell>& shell);

  Session& session_;
  mutable std::mutex mutex_;
  std::map<int, std::shared_ptr<TerminalShell>> terminals_;
  enum class Call { none, waiting, connected } call_ = Call::none;
  std::string auditGuid_;
  std::string lastNote_;
  PortTunnels tunnels_;
};

} // namespace tavrisol
