#pragma once
// The side channels of a session with a demo peer: terminals (a small echoing shell), chat (the
// peer answers), voice calls (the peer picks up), the audit note, print jobs and port forwards.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tavrisol {

class Session;

class SessionChannels {
public:
  explicit SessionChannels(Session& session);

  void openTerminal(int terminalId, uint32_t rows, uint32_t cols);
  void sendTerminalInput(int terminalId, const std::string& data);
  void resizeTerminal(int terminalId, uint32_t rows, uint32_t cols);
  void closeTerminal(int terminalId);

  void sendChat(const std::string& text);
  void requestVoiceCall();
  void closeVoiceCall();

  std::string auditGuid() const;
  void setAuditGuid(const std::string& guid);
  std::string auditServer(const std::string& type) const; // the peer's "conn" server, if it has one
  std::string lastAuditNote() const;
  void sendNote(const std::string& note);

  void printerResponse(int id, const std::string& path, const std::string& printerName);

  // The forwards are kept with the peer: a JSON list of [local port, host, remote port].
  void addPortForward(int localPort, const std::string& remoteHost, int remotePort);
  void removePortForward(int localPort);
  nlohmann::ordered_json portForwards() const;

private:
  struct Terminal {
    uint32_t rows = 24;
    uint32_t cols = 80;
    std::string line; // typed since the last Enter
  };
  void terminalOutput(int terminalId, const std::string& text);

  Session& session_;
  mutable std::mutex mutex_;
  std::map<int, Terminal> terminals_;
  enum class Call { none, waiting, connected } call_ = Call::none;
  std::string auditGuid_;
  std::string lastNote_;
};

} // namespace tavrisol
