#include "sessions/session_channels.h"

#include "sessions/session.h"
#include "sessions/session_input.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>

namespace tavrisol {

using nlohmann::ordered_json;

namespace {
constexpr const char* kPrompt = "demo$ ";
} // namespace

SessionChannels::SessionChannels(Session& session) : session_(session) {}

void SessionChannels::openTerminal(int terminalId, uint32_t rows, uint32_t cols) {
  bool reopened = false;
  {
    std::lock_guard lock(mutex_);
    auto [it, added] = terminals_.try_emplace(terminalId);
    it->second.rows = rows;
    it->second.cols = cols;
    reopened = !added;
  }
  session_.sendEvent({{"name", "terminal_response"},
                      {"type", "opened"},
                      {"terminal_id", terminalId},
                      {"success", true},
                      {"message", reopened ? "Reconnected to existing terminal" : ""},
                      {"service_id", "demo-shell"},
                      {"persistent_sessions", ordered_json::array()}});
  if (!reopened) terminalOutput(terminalId, std::string("Demo shell of ") + session_.peerId() + "\r\n" + kPrompt);
}

void SessionChannels::terminalOutput(int terminalId, const std::string& text) {
  QByteArray encoded = QByteArray::fromStdString(text).toBase64();
  session_.sendEvent(
      {{"name", "terminal_response"}, {"type", "data"}, {"terminal_id", terminalId}, {"data", encoded.toStdString()}});
}

void SessionChannels::sendTerminalInput(int terminalId, const std::string& data) {
  bool open = false;
  std::string echo;
  {
    std::lock_guard lock(mutex_);
    auto it = terminals_.find(terminalId);
    open = it != terminals_.end();
    if (open) {
      for (char c : data) {
        if (c == '\r' || c == '\n') {
          std::string line = std::exchange(it->second.line, std::string());
          echo += "\r\n";
          if (!line.empty()) echo += line + ": command not found\r\n";
          echo += kPrompt;
        } else if (c == '\x7f' || c == '\b') {
          if (!it->second.line.empty()) {
            it->second.line.pop_back();
            echo += "\b \b";
          }
        } else {
          it->second.line += c;
          echo += c;
        }
      }
    }
  }
  if (!open) {
    session_.sendEvent({{"name", "terminal_response"},
                        {"type", "error"},
                        {"terminal_id", terminalId},
                        {"message", "Terminal " + std::to_string(terminalId) + " is not open"}});
    return;
  }
  if (!echo.empty()) terminalOutput(terminalId, echo);
}

void SessionChannels::resizeTerminal(int terminalId, uint32_t rows, uint32_t cols) {
  std::lock_guard lock(mutex_);
  auto it = terminals_.find(terminalId);
  if (it == terminals_.end()) return;
  it->second.rows = rows;
  it->second.cols = cols;
}

void SessionChannels::closeTerminal(int terminalId) {
  {
    std::lock_guard lock(mutex_);
    if (terminals_.erase(terminalId) == 0) return;
  }
  session_.sendEvent(
      {{"name", "terminal_response"}, {"type", "closed"}, {"terminal_id", terminalId}, {"exit_code", 0}});
}

void SessionChannels::sendChat(const std::string& text) {
  session_.input().record("session_send_chat", {{"text", text}});
  session_.sendEvent({{"name", "chat_client_mode"}, {"text", "Got your message: " + text}});
}

void SessionChannels::requestVoiceCall() {
  {
    std::lock_guard lock(mutex_);
    if (call_ != Call::none) return;
    call_ = Call::waiting;
  }
  session_.sendEvent({{"name", "on_voice_call_waiting"}});
  // The peer picks up a moment later, unless the call was withdrawn meanwhile.
  session_.post(
      [](Session& s) {
        auto& self = s.channels();
        {
          std::lock_guard lock(self.mutex_);
          if (self.call_ != Call::waiting) return;
          self.call_ = Call::connected;
        }
        s.sendEvent({{"name", "on_voice_call_started"}});
      },
      std::chrono::milliseconds(300));
}

void SessionChannels::closeVoiceCall() {
  {
    std::lock_guard lock(mutex_);
    if (call_ == Call::none) return;
    call_ = Call::none;
  }
  session_.sendEvent({{"name", "on_voice_call_closed"}});
}

std::string SessionChannels::auditGuid() const {
  {
    std::lock_guard lock(mutex_);
    if (!auditGuid_.empty()) return auditGuid_;
  }
  const auto peer = session_.peer();
  return peer ? peer->auditGuid : std::string();
}

void SessionChannels::setAuditGuid(const std::string& guid) {
  std::lock_guard lock(mutex_);
  auditGuid_ = guid;
}

std::string SessionChannels::auditServer(const std::string& type) const {
  const auto peer = session_.peer();
  if (!peer || peer->auditServer.empty()) return std::string();
  if (type == "conn") return peer->auditServer;
  // The query of the connection's audit GUID, beside the note's endpoint.
  if (type == "conn/active") return peer->auditServer + "/active";
  return std::string();
}

std::string SessionChannels::lastAuditNote() const {
  std::lock_guard lock(mutex_);
  return lastNote_;
}

void SessionChannels::sendNote(const std::string& note) {
  std::lock_guard lock(mutex_);
  lastNote_ = note;
}

void SessionChannels::printerResponse(int id, const std::string& path, const std::string& printerName) {
  session_.input().record("session_printer_response", {{"id", id}, {"path", path}, {"printer_name", printerName}});
}

ordered_json SessionChannels::portForwards() const {
  return session_.context().options.portForwards(session_.peerId());
}

void SessionChannels::addPortForward(int localPort, const std::string& remoteHost, int remotePort) {
  session_.context().options.addPortForward(session_.peerId(), localPort, remoteHost, remotePort);
}

void SessionChannels::removePortForward(int localPort) {
  session_.context().options.removePortForward(session_.peerId(), localPort);
}

} // namespace tavrisol
