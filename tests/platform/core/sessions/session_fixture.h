#pragma once
// What the tests of the core's sessions share, compiled once: a recorder of what a session sends to
// its stream, small demo peers with a fast frame rate, sessions started with a recorder on their
// stream, and copies of frames.

#include "platform/core/sessions/session_registry.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Collects what a session sends to its stream, from the worker thread, for a test to wait on.
// The stream shares the recorder's state, so a core that outlives the recorder stays safe.
class SessionStreamRecorder {
public:
  SessionStreamRecorder();

  tavrisol::SessionStream stream();

  // Waits until `done` holds for the items so far; false after the time-out.
  bool waitFor(const std::function<bool(const std::vector<tavrisol::SessionItem>&)>& done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  bool waitForEvent(const std::string& name, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  bool waitForEnd(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Waits for the n-th frame notice of the display (counting from 1).
  bool waitForRgba(int display, size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

  std::vector<tavrisol::SessionItem> items() const;
  int ends() const;
  void refuseFromNowOn();

  // The session events (JSON objects) in order; "close" and other plain texts as JSON strings.
  std::vector<nlohmann::ordered_json> events() const;
  std::optional<nlohmann::ordered_json> lastEvent(const std::string& name) const;
  std::vector<std::string> eventNames() const;

  static size_t countEvents(const std::vector<tavrisol::SessionItem>& items, const std::string& name);
  static size_t countRgba(const std::vector<tavrisol::SessionItem>& items, int display);

private:
  struct State;
  std::shared_ptr<State> state_;
};

inline constexpr const char* kSid = "0b1f3c2a-5d6e-4f70-8a91-b2c3d4e5f607";

tavrisol::DemoDisplay testDisplay(int x, int w, int h, std::vector<std::pair<int, int>> resolutions);
// Small displays and a fast frame rate keep the tests quick.
tavrisol::DemoPeer testPeer(const std::string& id, const std::string& password = "");
tavrisol::SessionAddParams desktop(const std::string& peerId, const std::string& password = "");

struct Started {
  std::shared_ptr<tavrisol::Session> session;
  std::unique_ptr<SessionStreamRecorder> recorder;
};

Started start(tavrisol::SessionRegistry& registry, tavrisol::SessionAddParams params, const std::string& sid = kSid,
              std::optional<std::vector<int>> displays = std::nullopt);

std::vector<uint8_t> copyFrame(tavrisol::Session& s, int display);
