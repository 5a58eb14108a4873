#pragma once
// What a session shows: the peer's displays, which of them are on show, their frames (one in
// flight per display), the textures the app registered, cursor images, recording and screenshots.

#include "sessions/demo_peer.h"
#include "frames/session_frames.h"
#include "sessions/session_items.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrisol {

class Session;

class SessionVideo {
public:
  explicit SessionVideo(Session& session);

  // Connecting (worker): takes the peer's displays on the first connection, then builds
  // "peer_info", then announces the displays on show and starts their frames.
  void prepare(const DemoPeer& peer);
  nlohmann::ordered_json peerInfoEvent(const DemoPeer& peer) const;
  void startShowing();

  // The displays this session streams (sessionSwitchDisplay, a stream limited to displays).
  // Indexes outside the peer's list are left out; a list with none left changes nothing.
  void showDisplays(const std::vector<int>& displays);
  std::vector<int> shownDisplays() const;
  std::vector<DemoDisplay> displays() const;
  void changeResolution(int display, int width, int height);
  // The opening messages of a display again; the largest value means every display on show.
  void requestInitMessages(uint64_t display);
  void refresh(uint64_t display);
  // A new window took the session over; frames in flight are nobody's any more (worker).
  void retireInFlight();
  // Frames again for the displays on show.
  void resumeFrames();

  // Frames as the app reads them.
  size_t rgbaSize(uint64_t display) const;
  const uint8_t* rgba(int64_t display) const;
  void nextRgba(uint64_t display);
  void registerTexture(TextureKind kind, uint64_t display, uintptr_t pointer);

  std::optional<SessionCursorItem> cursorShape(const std::string& id) const;
  // Scripting: a shape sent on the stream and kept (any id, size and bytes); a kept one forgotten.
  void sendCursorShape(SessionCursorItem shape);
  bool forgetCursorShape(const std::string& id);

  // Privacy mode with the named implementation, for a peer that offers it.
  void togglePrivacyMode(const std::string& implKey, bool on);
  // Plugs the peer's virtual displays in or out: -1 with false all of them, 0 one more or one
  // less, n display n.
  void toggleVirtualDisplay(int index, bool on);

  bool isRecording() const;
  void recordScreen(bool start);
  void takeScreenshot(uint64_t display);
  // "0:<path>" saves the screenshot there as PNG, "1" and "2" let it go; answers an error text.
  std::string handleScreenshot(const std::string& action);

  // Scripting.
  // The display is unplugged: it leaves the list (later ones move up), the session gets
  // "sync_peer_info" with the displays left, and its frames stop. False for an unknown display.
  bool unplugDisplay(int display);
  void delayNextFrame(int display, std::chrono::milliseconds delay);
  void sendEmptyFrame(int display);
  DisplayFrames::Counts counts(int display) const;

private:
  DisplayFrames* framesOf(uint64_t display) const; // null for a display that never had frames
  DisplayFrames& framesFor(int display); // under mutex_
  void scheduleFrame(int display, std::chrono::milliseconds delay);
  void produceFrame(int display);
  void announce(int display);
  void sendCursor();
  void startPeerLoops();
  void cursorSwitchTick();
  void qualityTick();
  bool isShown(int display) const; // under mutex_

  struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
  };

  Session& session_;
  mutable std::mutex mutex_;
  bool prepared_ = false;
  std::vector<DemoDisplay> displays_;
  int primary_ = 0;
  std::vector<int> shown_;
  std::optional<std::vector<int>> requested_; // asked for before the peer's displays were known
  std::chrono::milliseconds interval_{50};
  std::map<int, std::unique_ptr<DisplayFrames>> frames_; // never erased: the app may hold a frame
  std::map<int, uint64_t> frameNumbers_;
  std::set<int> loopPending_;
  std::map<int, std::chrono::milliseconds> delays_;
  std::set<int> emptyPending_;
  std::map<std::string, SessionCursorItem> cursors_; // the images sent, by id
  std::set<int> virtualDisplays_;
  bool recording_ = false;
  std::chrono::milliseconds cursorSwitchInterval_{0};
  std::chrono::milliseconds qualityInterval_{0};
  bool loopsStarted_ = false;
  bool beamShown_ = false;
  uint64_t qualityTicks_ = 0;
  std::optional<Screenshot> screenshot_;
};

} // namespace tavrisol
