#pragma once
// What reached the peer as input: every input operation of a session is kept, in order, so a test
// can read exactly what the peer got. Also the session's input settings (keyboard mode, mouse
// wheel direction, trackpad speed), kept per peer.

#include "sessions/session_shortcuts.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrisol {

class Session;

class SessionInput {
public:
  explicit SessionInput(Session& session);

  // The log keeps the latest entries only: a long session sends mouse moves by the million.
  static constexpr size_t kLogLimit = 4096;

  // One input operation: {"op": op, ...args}. Thread-safe.
  void record(const std::string& op, nlohmann::ordered_json args = nlohmann::ordered_json::object());
  nlohmann::ordered_json log() const; // a list, oldest first, at most kLogLimit entries

  std::optional<std::string> keyboardMode() const; // none until one was set
  bool isKeyboardModeSupported(const std::string& mode) const;
  void setKeyboardMode(const std::string& mode); // an unsupported mode is not taken
  std::optional<std::string> reverseMouseWheel() const;
  void setReverseMouseWheel(const std::string& value);
  std::optional<int> trackpadSpeed() const;
  void setTrackpadSpeed(int percent);

  // The keys of the session checked against the user's shortcuts.
  SessionShortcutKeys& shortcutKeys() { return shortcutKeys_; }

private:
  Session& session_;
  mutable std::mutex mutex_;
  std::deque<nlohmann::ordered_json> log_;
  SessionShortcutKeys shortcutKeys_;
};

} // namespace tavrisol
