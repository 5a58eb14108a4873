#pragma once
// One session of the stand-in core with a demo peer: it connects (asking for a password when the
// peer wants one), sends the session's events, frames and cursor images to its stream, answers
// the session operations and ends with "close" and the end of the stream.
//
// Every public method is safe from any thread. Items reach the stream from the worker thread in
// the order they were emitted; work that waits (connecting, the next frame) is a worker task.

#include "sessions/demo_peer.h"
#include "sessions/session_context.h"
#include "sessions/session_items.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrisol {

class SessionVideo;
class SessionInput;
class SessionChannels;
class SessionFiles;

enum class SessionKind { remoteDesktop, viewCamera, fileTransfer, portForward, rdp, terminal };

// The arguments of sessionAddSync, after the session id.
struct SessionAddParams {
  std::string peerId;
  bool isFileTransfer = false;
  bool isViewCamera = false;
  bool isPortForward = false;
  bool isRdp = false;
  bool isTerminal = false;
  std::string switchUuid;
  bool forceRelay = false;
  std::string password;
  bool isSharedPassword = false;
  std::optional<std::string> connToken;
  std::string loginMethod;

  SessionKind kind() const;
};

class Session : public std::enable_shared_from_this<Session> {
public:
  enum class State { added, connecting, awaitingPassword, awaitingSecondFactor, connected, disconnected, closed };

  Session(SessionContext& context, std::string id, SessionAddParams params);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& id() const { return id_; }
  const std::string& peerId() const { return params_.peerId; }
  SessionKind kind() const { return kind_; }
  bool showsVideo() const { return kind_ == SessionKind::remoteDesktop || kind_ == SessionKind::viewCamera; }
  State state() const;
  bool isClosed() const;
  // Connected, with a stream that still listens.
  bool isLive() const;
  std::optional<DemoPeer> peer() const; // the peer as it is now
  SessionContext& context() { return context_; }

  // Lifecycle.
  // Opens the stream; the first one starts connecting. A later one (another window took the
  // session over) replaces the previous stream, which ends; frames in flight stay the old window's
  // and the new one gets fresh ones.
  void start(SessionStream stream, std::optional<std::vector<int>> displays);
  // sessionAddExistedSync: another window takes the running session over for these displays.
  void takeOver(std::vector<int> displays, bool isViewCamera);
  void login(const std::string& osUsername, const std::string& osPassword, const std::string& password, bool remember);
  void sendSecondFactor(const std::string& code, bool trustThisDevice);
  void reconnect(bool forceRelay);
  // Sends "close" and ends the stream; every later call changes nothing.
  void close();
  // The peer stopped answering (scripted): the connection drops with the peer's offline box.
  void peerWentOffline();
  // The peer restarts: the connection drops with the "restarting" box.
  void peerRestarts();

  // sessionToggleOption: flips a toggle of the peer, or carries the commands "block-input" and
  // "unblock-input".
  void toggleOption(const std::string& key);

  // Facts of the session.
  std::string connSessionId() const;
  std::optional<std::string> connToken() const;
  std::optional<std::string> common(const std::string& key) const;
  void setCommon(const std::string& key, const std::string& value);
  bool enableTrustedDevices() const;
  bool remember() const;
  std::string platform(bool remote) const;
  std::string loginMethod() const { return params_.loginMethod; }

  // Emission: from any thread; delivered on the worker, in call order; dropped after close.
  void send(SessionItem item);
  void sendEvent(const nlohmann::ordered_json& event);
  void sendMsgbox(const std::string& type, const std::string& title, const std::string& text, bool hasRetry = false);
  // Runs a task of this session on the worker; it is dropped when the session is gone.
  void post(std::function<void(Session&)> task, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

  SessionVideo& video() { return *video_; }
  SessionInput& input() { return *input_; }
  SessionChannels& channels() { return *channels_; }
  SessionFiles& files() { return *files_; }

private:
  void connect(uint64_t generation);
  void checkCredentials(uint64_t generation, const DemoPeer& peer);
  void askSecondFactorOrConnect(uint64_t generation, const DemoPeer& peer);
  void connected(uint64_t generation, const DemoPeer& peer);
  void dropConnection(const std::string& type, const std::string& title, const std::string& text);
  void replaceStream(std::shared_ptr<SessionStream> next, std::optional<std::vector<int>> displays);
  void deliver(const SessionItem& item, uint64_t streamGeneration);
  void endStream(std::shared_ptr<SessionStream> stream);

  SessionContext& context_;
  const std::string id_;
  const SessionAddParams params_;
  const SessionKind kind_;

  mutable std::mutex mutex_;
  State state_ = State::added;
  uint64_t generation_ = 0; // bumped by every (re)connect and by close; stale steps stop
  std::shared_ptr<SessionStream> stream_;
  uint64_t streamGeneration_ = 0; // bumped with every new stream
  bool streamEnded_ = false;
  bool streamDead_ = false; // its receiver is gone
  bool forceRelay_ = false;
  std::string addPassword_; // the password given when the session was added, tried once
  bool passwordAccepted_ = false;
  bool secondFactorAccepted_ = false;
  std::string connSessionId_;
  std::optional<std::string> connToken_;
  std::map<std::string, std::string> common_;

  std::unique_ptr<SessionVideo> video_;
  std::unique_ptr<SessionInput> input_;
  std::unique_ptr<SessionChannels> channels_;
  std::unique_ptr<SessionFiles> files_;
};

} // namespace tavrisol
