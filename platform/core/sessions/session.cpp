/*
 * Carries one session from its first stream to its close, as a chain of steps run on the context's
 * worker. The first start() leads through connect(), checkCredentials() and
 * askSecondFactorOrConnect() to connected(); login() and sendSecondFactor() resume the chain where
 * it waits for the user. Each of these steps carries the generation it began with and stops once a
 * reconnect, a drop or close() has moved the number on. Events take a second numbered path, from
 * send() to deliver(), which ties them to one stream. The mutex guards state only and is released
 * before calls into the stream, the worker or the helpers.
 */
#include "sessions/session.h"
#include "stores/core_json_text.h"

#include "sessions/session_channels.h"
#include "sessions/session_files.h"
#include "sessions/session_input.h"
#include "frames/session_video.h"

#include <QCryptographicHash>

#include <algorithm>
#include <random>

namespace tavrisol {

using nlohmann::ordered_json;

namespace {

// The shift clears the top bit, so the number stays below 2^63 and also fits a signed 64-bit
// integer. Each thread has its own generator, so no lock is needed.
std::string randomNumberText() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(rng() >> 1);
}

// The peer's id is part of the input, so one password gives different digests for different peers.
// The result is 64 hex digits; changing the format would stop remembered passwords from matching.
std::string passwordDigest(const std::string& peerId, const std::string& password) {
  QByteArray input = QByteArray::fromStdString(peerId + '\n' + password);
  return QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex().toStdString();
}

bool isSixDigits(const std::string& code) {
  return code.size() == 6 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// The flags are tested in order and the first one set wins: file transfer with terminal gives
// fileTransfer. isRdp counts only together with isPortForward.
SessionKind SessionAddParams::kind() const {
  if (isFileTransfer) return SessionKind::fileTransfer;
  if (isViewCamera) return SessionKind::viewCamera;
  if (isTerminal) return SessionKind::terminal;
  if (isPortForward) return isRdp ? SessionKind::rdp : SessionKind::portForward;
  return SessionKind::remoteDesktop;
}

// Members are initialized in the order the header declares them, so params_ is already filled when
// kind_, forceRelay_ and addPassword_ read it. The helpers come last and receive a session whose
// other members exist.
Session::Session(SessionContext& context, std::string id, SessionAddParams params)
    : context_(context), id_(std::move(id)), params_(std::move(params)), kind_(params_.kind()),
      forceRelay_(params_.forceRelay), addPassword_(params_.password), video_(std::make_unique<SessionVideo>(*this)),
      input_(std::make_unique<SessionInput>(*this)), channels_(std::make_unique<SessionChannels>(*this)),
      files_(std::make_unique<SessionFiles>(*this)) {}

// Defined here because the helper classes are only forward-declared in the header, and unique_ptr
// needs their full types to delete them.
Session::~Session() = default;

Session::State Session::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool Session::isClosed() const { return state() == State::closed; }

// All four conditions are read under one lock, so the answer never mixes two moments.
bool Session::isLive() const {
  std::lock_guard lock(mutex_);
  return state_ == State::connected && stream_ && !streamEnded_ && !streamDead_;
}

std::optional<DemoPeer> Session::peer() const { return context_.peers.find(params_.peerId); }

// Only the call that finds the state "added" starts connecting, and that is decided under the
// lock, so of two racing calls one connects and the other takes over. A stream given to a closed
// session is just ended.
void Session::start(SessionStream stream, std::optional<std::vector<int>> displays) {
  auto next = std::make_shared<SessionStream>(std::move(stream));
  bool closed = false;
  bool first = false;
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    closed = state_ == State::closed;
    first = state_ == State::added;
    if (first) {
      stream_ = next;
      // From here on, items sent before there was a stream carry number 0 and deliver() drops
      // them, as the first stream has number 1.
      ++streamGeneration_;
      state_ = State::connecting;
      generation = ++generation_;
    }
  }
  if (closed) {
    endStream(next); // nothing will ever come
    return;
  }
  if (first) {
    if (displays) video_->showDisplays(*displays); // kept until the peer's displays are known
    auto delay = std::chrono::milliseconds(0);
    if (auto p = peer()) delay = p->connectDelay;
    post([generation](Session& s) { s.connect(generation); }, delay);
    return;
  }
  // Another window takes the session over. Between two worker tasks, so that whatever the old
  // window was sent, a frame notice included, stays the old window's.
  post([next, displays](Session& s) { s.replaceStream(next, displays); });
}

// Runs on the worker. The swap and the new stream number change together under the lock, so an
// item queued for the old window no longer matches when deliver() looks at it.
void Session::replaceStream(std::shared_ptr<SessionStream> next, std::optional<std::vector<int>> displays) {
  std::shared_ptr<SessionStream> previous;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::closed) {
      // The session closed while this task waited: the new stream takes the place of the previous
      // one, so it is ended below and the function returns before touching the video.
      previous = next;
    } else {
      previous = std::exchange(stream_, next);
      ++streamGeneration_;
      streamEnded_ = false;
      streamDead_ = false;
    }
  }
  if (previous && previous->end) previous->end();
  if (previous == next) return;
  video_->retireInFlight(); // the old window does not hand its frames back any more
  if (displays)
    video_->showDisplays(*displays);
  else
    video_->resumeFrames();
}

// Ends the stream from the worker, as the other endings do, and not on the caller's thread. The
// task holds the stream, so it lives until then.
void Session::endStream(std::shared_ptr<SessionStream> stream) {
  context_.worker.post([stream] {
    if (stream->end) stream->end();
  });
}

void Session::connect(uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    // A newer reconnect, a drop or a close has replaced this attempt. After two quick reconnects,
    // for example, attempts 2 and 3 are both queued and only 3 goes on.
    if (generation != generation_) return;
  }
  auto p = peer();
  if (!p) {
    dropConnection("error", "Connection Error", "ID does not exist");
    return;
  }
  if (!p->online) {
    dropConnection("error", "Connection Error", "Remote desktop is offline");
    return;
  }
  checkCredentials(generation, *p);
}

// Tries, in order: no password needed, a password accepted earlier in this session, the one given
// when the session was added, and the remembered digest. If none fits, the state becomes
// awaitingPassword and login() takes over.
void Session::checkCredentials(uint64_t generation, const DemoPeer& p) {
  if (p.password.empty()) return askSecondFactorOrConnect(generation, p);
  bool accepted = false;
  std::string tried;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    accepted = passwordAccepted_;
    // Taken out under the lock so that it is tried once; a later reconnect finds it empty and does
    // not repeat a wrong password.
    tried = std::exchange(addPassword_, std::string());
  }
  if (!accepted && !tried.empty()) {
    if (tried != p.password) {
      {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
        state_ = State::awaitingPassword;
      }
      sendMsgbox("re-input-password", "Wrong Password", "Do you want to enter again?");
      return;
    }
    accepted = true;
  }
  if (!accepted) {
    auto remembered = context_.options.rememberedPassword(p.id);
    // The digest is computed from the peer's present password, so a remembered one stops matching
    // when that password changes, and the user is asked again.
    accepted = !remembered.empty() && remembered == passwordDigest(p.id, p.password);
  }
  if (!accepted) {
    {
      std::lock_guard lock(mutex_);
      if (generation != generation_) return;
      state_ = State::awaitingPassword;
    }
    sendMsgbox("input-password", "Password Required", "");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    passwordAccepted_ = true;
  }
  askSecondFactorOrConnect(generation, p);
}

void Session::login(const std::string& osUsername, const std::string& osPassword, const std::string& password,
                    bool remember) {
  post([password, remember](Session& s) {
    uint64_t generation = 0;
    {
      std::lock_guard lock(s.mutex_);
      // Checked on the worker when the task runs, so a second login queued behind an accepted one
      // does nothing.
      if (s.state_ != State::awaitingPassword) return;
      generation = s.generation_;
    }
    auto p = s.peer();
    if (!p) return;
    if (password != p->password) {
      // The state stays awaitingPassword, so the user can simply try again.
      s.sendMsgbox("re-input-password", "Wrong Password", "Do you want to enter again?");
      return;
    }
    // Reached only with the right password, so a wrong attempt neither stores a digest nor erases
    // one.
    if (remember)
      s.context_.options.rememberPassword(p->id, passwordDigest(p->id, password));
    else
      s.context_.options.forgetPassword(p->id);
    {
      std::lock_guard lock(s.mutex_);
      s.passwordAccepted_ = true;
    }
    s.askSecondFactorOrConnect(generation, *p);
  });
}

// An accepted second factor holds for the life of the session, so a reconnect does not ask for it
// again.
void Session::askSecondFactorOrConnect(uint64_t generation, const DemoPeer& p) {
  bool ask = false;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    ask = p.twoFactor && !secondFactorAccepted_;
    if (ask) state_ = State::awaitingSecondFactor;
  }
  if (ask) {
    sendMsgbox("input-2fa", "2FA", "");
    return;
  }
  connected(generation, p);
}

void Session::sendSecondFactor(const std::string& code, bool trustThisDevice) {
  post([code](Session& s) {
    uint64_t generation = 0;
    {
      std::lock_guard lock(s.mutex_);
      if (s.state_ != State::awaitingSecondFactor) return;
      generation = s.generation_;
    }
    auto p = s.peer();
    if (!p) return;
    // The demo peer takes any six-digit code.
    if (!isSixDigits(code)) {
      // The state stays awaitingSecondFactor, so another code can follow.
      s.sendMsgbox("input-2fa", "2FA", "Wrong 2FA Code");
      return;
    }
    {
      std::lock_guard lock(s.mutex_);
      s.secondFactorAccepted_ = true;
    }
    s.connected(generation, *p);
  });
}

// The last step of the chain. The order of the sends is the order the window sees:
// connection_ready, permissions, peer info, then the box, the first frames and the peer's scripted
// events.
void Session::connected(uint64_t generation, const DemoPeer& p) {
  bool relay = false;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    state_ = State::connected;
    // New for each connection, while connToken_ is set once and survives reconnects: the token
    // given when adding the session, or else a random one starting with "demo-".
    connSessionId_ = randomNumberText();
    if (!connToken_) connToken_ = params_.connToken ? *params_.connToken : "demo-" + randomNumberText();
    relay = forceRelay_;
  }
  context_.connected(p);
  sendEvent(
      {{"name", "connection_ready"}, {"secure", "true"}, {"direct", relay ? "false" : "true"}, {"stream_type", ""}});
  if (showsVideo())
    sendEvent({{"name", "permission"},
               {"keyboard", "true"},
               {"clipboard", "true"},
               {"audio", "true"},
               {"file", "true"},
               {"restart", "true"},
               {"recording", "true"},
               {"block_input", "true"}});
  video_->prepare(p);
  sendEvent(video_->peerInfoEvent(p));
  if (showsVideo()) {
    sendMsgbox("success", "Successful", "Connected, waiting for image...");
    video_->startShowing();
  }
  for (const auto& text : p.eventsAfterConnect) send(SessionEventItem{text});
  channels_->serveTunnels();
}

// Raising the generation makes an attempt still under way stop at its next check. A session not
// yet started or already closed is left alone.
void Session::reconnect(bool forceRelay) {
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::closed || state_ == State::added) return;
    forceRelay_ = forceRelay;
    state_ = State::connecting;
    generation = ++generation_;
  }
  auto delay = std::chrono::milliseconds(0);
  if (auto p = peer()) delay = p->connectDelay;
  post([generation](Session& s) { s.connect(generation); }, delay);
}

void Session::dropConnection(const std::string& type, const std::string& title, const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    // An already dropped session returns here, so a second report of the same loss shows no second
    // box.
    if (state_ == State::closed || state_ == State::added || state_ == State::disconnected) return;
    state_ = State::disconnected;
    ++generation_;
  }
  // Frees the local ports while disconnected; connected() opens the stored tunnels again.
  channels_->stopTunnels();
  sendMsgbox(type, title, text);
}

void Session::peerWentOffline() { dropConnection("error", "Connection Error", "Remote desktop is offline"); }

void Session::peerRestarts() { dropConnection("restarting", "Restarting remote device", "remote_restarting_tip"); }

// The state changes first, so send() refuses new items before the channels are torn down. Of
// several calls only the first passes the check.
void Session::close() {
  std::shared_ptr<SessionStream> stream;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::closed) return;
    state_ = State::closed;
    ++generation_;
    stream = stream_;
  }
  channels_->sessionClosed();
  if (!stream) return;
  // Queued after everything emitted so far, so "close" is the last event and the end follows it.
  auto self = shared_from_this();
  context_.worker.post([self, stream] {
    bool current = false;
    bool listening = false;
    {
      std::lock_guard lock(self->mutex_);
      current = self->stream_ == stream && !self->streamEnded_;
      // A stream whose receiver is gone is spared the "close" event but still gets its end.
      listening = current && !self->streamDead_;
      if (current) self->streamEnded_ = true;
    }
    if (listening && stream->post) stream->post(SessionEventItem{"close"});
    if (current && stream->end) stream->end();
  });
}

// The two block-input commands are recorded and answered with an event, without changing a stored
// toggle. Other keys flip the peer's option.
void Session::toggleOption(const std::string& key) {
  if (key == "block-input" || key == "unblock-input") {
    bool block = key == "block-input";
    input_->record("session_toggle_option", {{"value", key}});
    sendEvent({{"name", "update_block_input_state"}, {"input_state", block ? "on" : "off"}});
    return;
  }
  context_.options.flipToggle(params_.peerId, key);
  if (key == "privacy-mode") sendEvent({{"name", "update_privacy_mode"}});
}

std::string Session::connSessionId() const {
  std::lock_guard lock(mutex_);
  return connSessionId_;
}

std::optional<std::string> Session::connToken() const {
  std::lock_guard lock(mutex_);
  return connToken_;
}

// The first two keys are computed, so a value stored under them with setCommon() is never
// returned.
std::optional<std::string> Session::common(const std::string& key) const {
  if (key == "is_screenshot_supported") return std::string(showsVideo() ? "true" : "false");
  if (key == "login_method") return params_.loginMethod;
  std::lock_guard lock(mutex_);
  auto it = common_.find(key);
  if (it == common_.end()) return std::nullopt;
  return it->second;
}

void Session::setCommon(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  common_[key] = value;
}

bool Session::enableTrustedDevices() const {
  auto p = peer();
  return p && p->trustedDevices;
}

bool Session::remember() const { return !context_.options.rememberedPassword(params_.peerId).empty(); }

std::string Session::platform(bool remote) const {
  if (remote) {
    auto p = peer();
    return p ? p->platform : std::string();
  }
#if defined(_WIN32)
  return "Windows";
#elif defined(__APPLE__)
  return "Mac OS";
#else
  return "Linux";
#endif
}

// Notes the stream number at the time of the call, so an item queued before a takeover is dropped
// instead of reaching the new window.
void Session::send(SessionItem item) {
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::closed) return;
    generation = streamGeneration_;
  }
  post([item = std::move(item), generation](Session& s) { s.deliver(item, generation); });
}

void Session::sendEvent(const ordered_json& event) { send(SessionEventItem{core::dumpJson(event)}); }

void Session::sendMsgbox(const std::string& type, const std::string& title, const std::string& text, bool hasRetry) {
  sendEvent({{"name", "msgbox"},
             {"type", type},
             {"title", title},
             {"text", text},
             {"link", ""},
             {"hasRetry", hasRetry ? "true" : ""}});
}

// Holds the session weakly, so a delayed task does not keep it alive. This needs a session owned
// by a shared_ptr; in the constructor the weak pointer is still empty and the task would be lost.
void Session::post(std::function<void(Session&)> task, std::chrono::milliseconds delay) {
  context_.worker.postAfter(delay, [weak = weak_from_this(), task = std::move(task)] {
    if (auto self = weak.lock()) task(*self);
  });
}

void Session::deliver(const SessionItem& item, uint64_t streamGeneration) {
  std::shared_ptr<SessionStream> stream;
  {
    std::lock_guard lock(mutex_);
    // An item belongs to the stream it was sent for; a window that took over does not get it.
    if (!stream_ || streamEnded_ || streamDead_ || streamGeneration != streamGeneration_) return;
    stream = stream_;
  }
  // Called without the lock, so the receiver may call back into the session. A missing or failing
  // post marks the stream dead, unless another has replaced it meanwhile.
  if (stream->post && stream->post(item)) return;
  std::lock_guard lock(mutex_);
  if (stream_ == stream) streamDead_ = true;
}

} // namespace tavrisol
