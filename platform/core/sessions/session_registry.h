#pragma once
// The sessions of one core, by session id, with what they share: the worker thread, the demo
// peers and the per-peer options. A closed session leaves the registry at once, but its frame
// buffers outlive it briefly, since the app may still be reading a frame when it closes.

#include "sessions/demo_peer_directory.h"
#include "sessions/session.h"
#include "sessions/session_context.h"
#include "sessions/session_options.h"
#include "sessions/session_worker.h"
#include "sessions/terminal_shell.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrisol {

class SessionRegistry {
public:
  SessionRegistry();
  // Without a store, the per-peer options live in memory.
  explicit SessionRegistry(std::vector<DemoPeer> peers, std::unique_ptr<SessionPeerStore> store = nullptr);
  ~SessionRegistry();
  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;

  SessionContext& context() { return context_; }
  DemoPeerDirectory& peers() { return peers_; }
  SessionPeerStore& options() { return *options_; }

  // sessionAddSync: a new session under that id (one already there is closed and replaced).
  std::shared_ptr<Session> add(const std::string& sessionId, SessionAddParams params);
  // sessionAddExistedSync: "" when the core runs that session with that peer, else why not.
  std::string addExisted(const std::string& peerId, const std::string& sessionId, bool isViewCamera) const;
  std::shared_ptr<Session> find(const std::string& sessionId) const;
  void close(const std::string& sessionId);
  std::vector<std::shared_ptr<Session>> sessionsOf(const std::string& peerId) const;
  size_t count() const;
  std::vector<std::string> ids() const;
  // Stops the worker: no session sends anything more. For a registry that lives to the end of
  // the process, before the rest of the process goes.
  void shutdown();

  // How long a closed session's frames stay readable.
  static constexpr std::chrono::milliseconds kClosedFramesGrace{5000};

private:
  void endTerminals();

  DemoPeerDirectory peers_;
  std::unique_ptr<SessionPeerStore> options_;
  std::unique_ptr<SessionWorker> worker_;
  std::unique_ptr<TerminalParking> parking_ = std::make_unique<TerminalParking>();
  SessionContext context_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
};

} // namespace tavrisol
