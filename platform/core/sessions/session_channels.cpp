/*
 * Runs what a session carries beside video and files: terminals, chat, a voice call, audit notes,
 * printer answers and port-forward tunnels. Terminal output comes from the shells through the
 * callbacks set in attach() and leaves as "terminal_response" events; input goes the other way,
 * straight to the shell. The mutex guards the shell map, the call state and the audit texts.
 * Shells are copied or swapped out of the map under the lock and used after it is released, so a
 * slow shell does not hold up the other channels. Connecting calls serveTunnels(), a drop calls
 * stopTunnels(), and closing calls sessionClosed().
 */
#include "sessions/session_channels.h"

#include "sessions/session.h"
#include "sessions/session_input.h"
#include "sessions/terminal_shell.h"
#include "stores/core_domain_log.h"
#include "wire/handler_registry.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>

namespace tavrisol {

using nlohmann::ordered_json;

SessionChannels::SessionChannels(Session& session) : session_(session) {}

namespace {

// Sends one event per chunk, in order; one byte over the chunk size gives two events, and empty
// input gives none.
void sendTerminalData(Session& session, int terminalId, const std::string& bytes) {
  // The shell's chunks are at most TerminalShell::kChunkBytes; a replay is cut to the same size.
  for (size_t at = 0; at < bytes.size(); at += TerminalShell::kChunkBytes) {
    // fromRawData() does not copy, so the chunk is valid only while bytes lives; the base64 text
    // made from it is a copy and can be queued.
    const QByteArray chunk = QByteArray::fromRawData(bytes.data() + at,
                                                     qsizetype(std::min(TerminalShell::kChunkBytes, bytes.size() - at)));
    session.sendEvent({{"name", "terminal_response"},
                       {"type", "data"},
                       {"terminal_id", terminalId},
                       {"data", chunk.toBase64().toStdString()}});
  }
}

} // namespace

// The list of parked terminals is filled only on success and when the context has a parking;
// otherwise it is sent as an empty array.
void SessionChannels::sendOpened(int terminalId, bool success, const std::string& message, bool replay) {
  ordered_json persistent = ordered_json::array();
  if (success)
    if (TerminalParking* parking = session_.context().terminalParking)
      for (int id : parking->dropEndedAndListIds(session_.peerId())) persistent.push_back(id);
  session_.sendEvent({{"name", "terminal_response"},
                      {"type", "opened"},
                      {"terminal_id", terminalId},
                      {"success", success},
                      {"message", message},
                      {"service_id", "demo-shell"},
                      {"replay_terminal_output", replay},
                      {"persistent_sessions", persistent}});
}

// The callbacks hold the session and the shell weakly, so a running shell does not keep a finished
// session alive, and its late output is ignored.
void SessionChannels::attach(int terminalId, const std::shared_ptr<TerminalShell>& shell) {
  std::weak_ptr<Session> weak = session_.shared_from_this();
  std::weak_ptr<TerminalShell> weakShell = shell;
  shell->attach(
      [weak, terminalId](const std::string& bytes) {
        if (auto s = weak.lock()) sendTerminalData(*s, terminalId, bytes);
      },
      [weak, weakShell, terminalId](int code) {
        auto s = weak.lock();
        if (!s) return;
        s->sendEvent(
            {{"name", "terminal_response"}, {"type", "closed"}, {"terminal_id", terminalId}, {"exit_code", code}});
        // Forgotten on the worker: the shell's own thread is the one reporting.
        s->post([weakShell, terminalId](Session& session) {
          auto& self = session.channels();
          // Declared before the lock, so it is destroyed after the lock is released: if this is
          // the last reference, the shell is torn down outside the mutex.
          std::shared_ptr<TerminalShell> gone;
          std::lock_guard lock(self.mutex_);
          auto it = self.terminals_.find(terminalId);
          // The id may have been reopened with another shell before this task ran; comparing the
          // pointers keeps that newer shell in the map.
          if (it != self.terminals_.end() && it->second == weakShell.lock()) {
            gone = std::move(it->second);
            self.terminals_.erase(it);
          }
        });
      },
      [weak, terminalId](const std::string& kept) {
        if (auto s = weak.lock()) sendTerminalData(*s, terminalId, kept);
      });
}

// Looks for a shell in three places: this session's map, the parking of an earlier session with
// the same peer, and last a new process. Only a parked one announces a replay.
void SessionChannels::openTerminal(int terminalId, uint32_t rows, uint32_t cols) {
  std::shared_ptr<TerminalShell> shell;
  {
    std::lock_guard lock(mutex_);
    auto it = terminals_.find(terminalId);
    if (it != terminals_.end()) shell = it->second;
  }
  if (shell) { // the session reconnected: its shell went on meanwhile
    shell->resize(rows, cols);
    sendOpened(terminalId, true, "Reconnected to existing terminal", false);
    return;
  }
  TerminalParking* parking = session_.context().terminalParking;
  shell = parking ? parking->take(session_.peerId(), terminalId) : nullptr;
  const bool replay = shell != nullptr;
  if (shell) {
    shell->resize(rows, cols);
  } else {
    TerminalShellSpec spec;
    if (const auto peer = session_.peer()) spec.command = peer->terminalCommand;
    spec.workingDir = session_.context().peerFilesRoot(session_.peerId()).string();
    spec.rows = rows;
    spec.cols = cols;
    try {
      shell = TerminalShell::spawn(spec);
    } catch (const std::exception& e) {
      // A failed start is answered with "opened" and success false. Nothing was stored, so the
      // same id can be tried again.
      sendOpened(terminalId, false, e.what(), false);
      return;
    }
  }
  {
    std::lock_guard lock(mutex_);
    terminals_[terminalId] = shell;
  }
  // Sent before attach(), so the window hears that the terminal is open before its first output or
  // replay arrives.
  sendOpened(terminalId, true, replay ? "Reconnected to existing terminal with pending output" : "", replay);
  attach(terminalId, shell);
}

void SessionChannels::sendTerminalInput(int terminalId, const std::string& data) {
  session_.input().record("session_send_terminal_input", {{"terminal_id", terminalId}, {"data", data}});
  std::shared_ptr<TerminalShell> shell;
  {
    std::lock_guard lock(mutex_);
    auto it = terminals_.find(terminalId);
    if (it != terminals_.end()) shell = it->second;
  }
  if (!shell) {
    session_.sendEvent({{"name", "terminal_response"},
                        {"type", "error"},
                        {"terminal_id", terminalId},
                        {"message", "Terminal " + std::to_string(terminalId) + " is not open"}});
    return;
  }
  shell->write(data);
}

void SessionChannels::resizeTerminal(int terminalId, uint32_t rows, uint32_t cols) {
  std::shared_ptr<TerminalShell> shell;
  {
    std::lock_guard lock(mutex_);
    auto it = terminals_.find(terminalId);
    if (it == terminals_.end()) return;
    shell = it->second;
  }
  shell->resize(rows, cols);
}

// The entry stays in the map until the exit callback removes it, so the window still gets the
// "closed" event with the exit code.
void SessionChannels::closeTerminal(int terminalId) {
  std::shared_ptr<TerminalShell> shell;
  {
    std::lock_guard lock(mutex_);
    auto it = terminals_.find(terminalId);
    if (it == terminals_.end()) return;
    shell = it->second;
  }
  // Reaped by its own thread, which then reports "closed" with the code.
  shell->hangUp();
}

void SessionChannels::sessionClosed() {
  stopTunnels();
  std::map<int, std::shared_ptr<TerminalShell>> shells;
  {
    std::lock_guard lock(mutex_);
    // Emptying the map under the lock hands each shell to this call alone.
    shells.swap(terminals_);
  }
  TerminalParking* parking = session_.context().terminalParking;
  const bool persistent = parking && session_.context().options.toggle(session_.peerId(), "terminal-persistent");
  for (auto& [id, shell] : shells) {
    // Detached first, so the ending session gets no more output. With "terminal-persistent" on, a
    // running shell is then parked for a later openTerminal(); an ended one, or one the parking
    // refuses, is hung up.
    shell->detach();
    if (persistent && !shell->ended() && parking->park(session_.peerId(), id, shell)) continue;
    shell->hangUp();
  }
}

// Lets go of the shells without parking them or hanging them up, unlike sessionClosed().
void SessionChannels::endTerminals() {
  std::map<int, std::shared_ptr<TerminalShell>> shells;
  {
    std::lock_guard lock(mutex_);
    shells.swap(terminals_);
  }
  for (auto& [id, shell] : shells) shell->detach();
}

void SessionChannels::sendChat(const std::string& text) {
  session_.input().record("session_send_chat", {{"text", text}});
  session_.sendEvent({{"name", "chat_client_mode"}, {"text", "Got your message: " + text}});
}

void SessionChannels::requestVoiceCall() {
  {
    std::lock_guard lock(mutex_);
    // A call already waiting or connected makes a second request do nothing, so the window gets
    // one waiting event per call.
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

// Also withdraws a call still waiting: the delayed pick-up then finds the state none and sends
// nothing.
void SessionChannels::closeVoiceCall() {
  {
    std::lock_guard lock(mutex_);
    if (call_ == Call::none) return;
    call_ = Call::none;
  }
  session_.sendEvent({{"name", "on_voice_call_closed"}});
}

// A GUID set for this session wins over the peer's own; setting an empty one brings the peer's
// back.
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

// An unknown type, an unknown peer or a peer without a server all give an empty string.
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

// When connected, the tunnel listens at once; before that the port is only probed and
// serveTunnels() opens it later. Either failure throws before the forward is stored, so a port
// refused here is not saved. Sessions of other kinds just store the entry.
void SessionChannels::addPortForward(int localPort, const std::string& remoteHost, int remotePort) {
  if (session_.kind() == SessionKind::portForward) {
    try {
      if (session_.state() == Session::State::connected) tunnels_.open(localPort, remoteHost, remotePort);
      else PortTunnels::checkFree(localPort);
    } catch (const TunnelError& e) {
      throw CoreFailure("PORT_FORWARD", std::string("Cannot listen on the local port: ") + e.what());
    }
  }
  session_.context().options.addPortForward(session_.peerId(), localPort, remoteHost, remotePort);
}

void SessionChannels::removePortForward(int localPort) {
  tunnels_.close(localPort);
  session_.context().options.removePortForward(session_.peerId(), localPort);
}

// Opens the stored forwards on each connect. An entry must be an array of port, host and port,
// such as [8080, "localhost", 80]; anything else is skipped.
void SessionChannels::serveTunnels() {
  if (session_.kind() != SessionKind::portForward) return;
  const ordered_json stored = portForwards();
  if (!stored.is_array()) return;
  for (const ordered_json& item : stored) {
    if (!item.is_array() || item.size() != 3 || !item[0].is_number_integer() || !item[1].is_string() ||
        !item[2].is_number_integer())
      continue;
    const int localPort = item[0].get<int>();
    // A reconnect without a drop leaves tunnels open. Opening one again would replace it and cut
    // its connections.
    if (tunnels_.isOpen(localPort)) continue;
    try {
      tunnels_.open(localPort, item[1].get<std::string>(), item[2].get<int>());
    } catch (const TunnelError& e) {
      // One port that cannot be opened is logged, and the rest are still tried.
      qCWarning(lcCoreDomain).noquote() << "port forward" << localPort << "does not listen:" << e.what();
    }
  }
}

// Closes the listeners but leaves the stored forwards, which serveTunnels() reads on the next
// connect.
void SessionChannels::stopTunnels() { tunnels_.closeAll(); }

} // namespace tavrisol
