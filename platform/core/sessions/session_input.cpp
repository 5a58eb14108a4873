/*
 * Keeps a log of input operations in memory and reads and writes three input settings of the peer.
 * The log is shared between threads under mutex_. The settings have no copy here: each call goes
 * through the session's options under the peer id, and an empty text there stands for unset.
 */
#include "sessions/session_input.h"

#include "sessions/session.h"

#include <algorithm>

namespace tavrisol {

namespace {
constexpr const char* kKeyboardMode = "keyboard_mode";
constexpr const char* kReverseMouseWheel = "reverse_mouse_wheel";
constexpr const char* kTrackpadSpeed = "trackpad-speed";
} // namespace

SessionInput::SessionInput(Session& session) : session_(session) {}

void SessionInput::record(const std::string& op, nlohmann::ordered_json args) {
  nlohmann::ordered_json entry{{"op", op}};
  // Arguments that are not an object are left out, and the entry then holds just "op".
  if (args.is_object())
    for (auto& [k, v] : args.items()) entry[k] = v;
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(entry));
  // Each call adds one entry and drops at most one, so the size stays within kLogLimit: the 4097th
  // entry pushes out the first.
  if (log_.size() > kLogLimit) log_.pop_front();
}

nlohmann::ordered_json SessionInput::log() const {
  std::lock_guard lock(mutex_);
  auto out = nlohmann::ordered_json::array();
  for (const auto& entry : log_) out.push_back(entry);
  return out;
}

std::optional<std::string> SessionInput::keyboardMode() const {
  auto v = session_.context().options.option(session_.peerId(), kKeyboardMode);
  if (v.empty()) return std::nullopt;
  return v;
}

bool SessionInput::isKeyboardModeSupported(const std::string& mode) const {
  auto p = session_.peer();
  // Without a peer no mode counts as supported, so setKeyboardMode then stores nothing.
  return p && std::find(p->keyboardModes.begin(), p->keyboardModes.end(), mode) != p->keyboardModes.end();
}

void SessionInput::setKeyboardMode(const std::string& mode) {
  if (!isKeyboardModeSupported(mode)) return;
  session_.context().options.setOption(session_.peerId(), kKeyboardMode, mode);
}

std::optional<std::string> SessionInput::reverseMouseWheel() const {
  auto v = session_.context().options.option(session_.peerId(), kReverseMouseWheel);
  if (v.empty()) return std::nullopt;
  return v;
}

void SessionInput::setReverseMouseWheel(const std::string& value) {
  session_.context().options.setOption(session_.peerId(), kReverseMouseWheel, value);
}

std::optional<int> SessionInput::trackpadSpeed() const {
  auto v = session_.context().options.option(session_.peerId(), kTrackpadSpeed);
  if (v.empty()) return std::nullopt;
  try {
    size_t used = 0;
    int speed = std::stoi(v, &used);
    // std::stoi stops at the first character that is no digit: "120%" gives 120 with 3 of 4
    // characters used, and is refused here.
    if (used != v.size()) return std::nullopt;
    return speed;
  } catch (const std::exception&) {
    // Text without a leading number, or a number too large for int, makes std::stoi throw and
    // reads as unset.
    return std::nullopt;
  }
}

void SessionInput::setTrackpadSpeed(int percent) {
  session_.context().options.setOption(session_.peerId(), kTrackpadSpeed, std::to_string(percent));
}

} // namespace tavrisol
