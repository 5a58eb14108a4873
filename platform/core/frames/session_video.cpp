/*
 * Runs the video side of one session: which displays are shown, when each frame is made, and the
 * cursor, quality and screenshot messages around them. prepare loads the peer's displays, and
 * startShowing announces the shown ones and schedules a first frame for each. After that the
 * frames drive themselves: nextRgba schedules the next one after an acknowledgement, while a
 * texture frame schedules its own successor. mutex_ guards the shared state; scheduleFrame,
 * announce and sendCursor take it themselves, so they are called only after it is released.
 */
#include "frames/session_video.h"
#include "stores/core_json_text.h"

#include "sessions/demo_peer_cursors.h"
#include "sessions/session.h"
#include "sessions/session_input.h"
#include "frames/session_png.h"

#include <algorithm>
#include <limits>

namespace tavrisol {

using nlohmann::ordered_json;

SessionVideo::SessionVideo(Session& session) : session_(session) {}

void SessionVideo::prepare(const DemoPeer& peer) {
  std::lock_guard lock(mutex_);
  // The intervals are taken over on each call, so a reconnect picks up new ones even though it
  // keeps the display list.
  interval_ = peer.frameInterval;
  cursorSwitchInterval_ = peer.cursorSwitchInterval;
  qualityInterval_ = peer.qualityInterval;
  if (prepared_) {
    // A reconnect keeps the displays and the choice on show, unless the peer comes back on its
    // primary display (as a restarted computer does).
    if (peer.reconnectOnPrimary && !displays_.empty()) shown_ = {primary_};
    return;
  }
  prepared_ = true;
  displays_ = session_.kind() == SessionKind::viewCamera ? peer.cameras : peer.displays;
  // A primary index outside the list falls back to 0.
  primary_ = peer.primaryDisplay >= 0 && size_t(peer.primaryDisplay) < displays_.size() ? peer.primaryDisplay : 0;
  std::vector<int> chosen;
  // requested_ is a choice that showDisplays received before the displays were known. Unknown
  // indexes and repeats are dropped, so {2, 0, 2, 9} with three displays becomes {2, 0}.
  for (int d : requested_.value_or(std::vector<int>{primary_}))
    if (d >= 0 && size_t(d) < displays_.size() && std::find(chosen.begin(), chosen.end(), d) == chosen.end())
      chosen.push_back(d);
  if (chosen.empty() && !displays_.empty()) chosen.push_back(primary_);
  shown_ = chosen;
  requested_.reset();
}

ordered_json SessionVideo::peerInfoEvent(const DemoPeer& peer) const {
  std::lock_guard lock(mutex_);
  // Only a single shown display can be named as the current one; with none or several, the primary
  // stands in.
  int current = shown_.size() == 1 ? shown_.front() : primary_;
  return peer.peerInfoEvent(displays_, current);
}

void SessionVideo::startShowing() {
  std::vector<int> shown = shownDisplays();
  // Each display is announced before its first frame is scheduled, so its size goes out ahead of
  // the pixels.
  for (int d : shown) announce(d);
  sendCursor();
  for (int d : shown) scheduleFrame(d, std::chrono::milliseconds(0));
  startPeerLoops();
}

void SessionVideo::startPeerLoops() {
  std::chrono::milliseconds cursorEvery{0};
  std::chrono::milliseconds qualityEvery{0};
  {
    std::lock_guard lock(mutex_);
    if (loopsStarted_) return; // one pair of loops for the session's life
    loopsStarted_ = true;
    cursorEvery = cursorSwitchInterval_;
    qualityEvery = qualityInterval_;
  }
  // A zero interval leaves the loop unposted, since a tick that reposts itself without delay would
  // run without pause.
  if (cursorEvery.count() > 0) session_.post([](Session& s) { s.video().cursorSwitchTick(); }, cursorEvery);
  if (qualityEvery.count() > 0) session_.post([](Session& s) { s.video().qualityTick(); }, qualityEvery);
}

void SessionVideo::cursorSwitchTick() {
  if (!session_.isLive()) {
    std::lock_guard lock(mutex_);
    loopsStarted_ = false;
    return;
  }
  std::chrono::milliseconds every;
  bool beam = false;
  {
    std::lock_guard lock(mutex_);
    beamShown_ = !beamShown_;
    beam = beamShown_;
    every = cursorSwitchInterval_;
  }
  session_.sendEvent({{"name", "cursor_id"}, {"id", beam ? kDemoBeamCursorId : kDemoArrowCursorId}});
  session_.post([](Session& s) { s.video().cursorSwitchTick(); }, every);
}

void SessionVideo::qualityTick() {
  if (!session_.isLive()) return;
  ordered_json fps = ordered_json::object();
  std::chrono::milliseconds every;
  uint64_t tick = 0;
  {
    std::lock_guard lock(mutex_);
    // An interval of 33 ms gives 1000 / 33 = 30 frames per second; the check avoids dividing by
    // zero.
    const int perSecond = interval_.count() > 0 ? int(1000 / interval_.count()) : 0;
    for (int d : shown_) fps[std::to_string(d)] = perSecond;
    every = qualityInterval_;
    // With tick 9, the event below carries a speed of 800 + 2 * 25 = 850 and a delay of 20 + 4 * 3
    // = 32.
    tick = ++qualityTicks_;
  }
  // Values that move a little, as a real connection's do. Delay and bitrate are bare numbers: the
  // panel adds their units.
  session_.sendEvent({{"name", "update_quality_status"},
                      {"speed", std::to_string(800 + tick % 7 * 25) + "kB/s"},
                      {"fps", core::dumpJson(fps)},
                      {"delay", std::to_string(20 + tick % 5 * 3)},
                      {"target_bitrate", "2000"},
                      {"codec_format", "VP9"},
                      {"chroma", "4:2:0"}});
  session_.post([](Session& s) { s.video().qualityTick(); }, every);
}

void SessionVideo::announce(int display) {
  ordered_json event;
  {
    std::lock_guard lock(mutex_);
    if (display < 0 || size_t(display) >= displays_.size()) return;
    // The event is built under the lock from the display's present size and sent after the lock is
    // released.
    event = switchDisplayEvent(display, displays_[size_t(display)]);
  }
  session_.sendEvent(event);
}

void SessionVideo::sendCursor() {
  const auto shapes = demoCursors();
  auto arrow = shapes.front();
  bool withBeam = false;
  {
    std::lock_guard lock(mutex_);
    // Shapes are stored by id as well as sent, so that cursorShape can answer for them later.
    cursors_[arrow.id] = arrow;
    withBeam = cursorSwitchInterval_.count() > 0;
    if (withBeam) cursors_[shapes.back().id] = shapes.back();
    // Matches the arrow being current, so the next cursorSwitchTick changes to the beam.
    beamShown_ = false;
  }
  // The beam first, so that the arrow is the current cursor.
  if (withBeam) session_.send(shapes.back());
  session_.send(arrow);
  session_.sendEvent({{"name", "cursor_position"}, {"x", "200"}, {"y", "150"}});
}

void SessionVideo::showDisplays(const std::vector<int>& displays) {
  std::vector<int> chosen;
  {
    std::lock_guard lock(mutex_);
    if (!prepared_) {
      // Kept until prepare knows the displays; another call before then replaces it.
      requested_ = displays;
      return;
    }
    for (int d : displays)
      if (d >= 0 && size_t(d) < displays_.size() && std::find(chosen.begin(), chosen.end(), d) == chosen.end())
        chosen.push_back(d);
    // A list without one valid display leaves the present choice as it is.
    if (chosen.empty()) return;
    shown_ = chosen;
  }
  // The choice is stored even when the session is not live; startShowing then announces it.
  if (!session_.isLive()) return;
  for (int d : chosen) {
    announce(d);
    scheduleFrame(d, std::chrono::milliseconds(0));
  }
}

std::vector<int> SessionVideo::shownDisplays() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::vector<DemoDisplay> SessionVideo::displays() const {
  std::lock_guard lock(mutex_);
  return displays_;
}

// Reads shown_ without locking because its callers already hold mutex_.
bool SessionVideo::isShown(int display) const {
  return std::find(shown_.begin(), shown_.end(), display) != shown_.end();
}

void SessionVideo::changeResolution(int display, int width, int height) {
  {
    std::lock_guard lock(mutex_);
    if (display < 0 || size_t(display) >= displays_.size()) return;
    auto& d = displays_[size_t(display)];
    bool offered =
        std::find(d.resolutions.begin(), d.resolutions.end(), std::pair{width, height}) != d.resolutions.end();
    if (!offered) return; // the peer cannot show it; nothing changes
    // produceFrame reads the size afresh for each frame, so the change shows with the next one
    // drawn.
    d.width = width;
    d.height = height;
  }
  if (session_.isLive()) announce(display);
}

void SessionVideo::requestInitMessages(uint64_t display) {
  std::vector<int> targets;
  {
    std::lock_guard lock(mutex_);
    // The largest 64-bit value stands for the displays now shown; other values name one display,
    // and an unknown one yields no target.
    if (display == std::numeric_limits<uint64_t>::max())
      targets = shown_;
    else if (display < displays_.size())
      targets.push_back(int(display));
  }
  if (!session_.isLive()) return;
  for (int d : targets) announce(d);
  sendCursor();
}

void SessionVideo::refresh(uint64_t display) {
  bool shown = false;
  {
    std::lock_guard lock(mutex_);
    shown = display < displays_.size() && isShown(int(display));
  }
  if (shown) scheduleFrame(int(display), std::chrono::milliseconds(0));
}

void SessionVideo::retireInFlight() {
  std::vector<DisplayFrames*> all;
  {
    // Only the pointers are gathered here; each DisplayFrames is then called under its own lock,
    // without holding mutex_.
    std::lock_guard lock(mutex_);
    for (auto& [d, frames] : frames_) all.push_back(frames.get());
  }
  for (auto* frames : all) frames->retireInFlight();
}

void SessionVideo::resumeFrames() {
  if (!session_.isLive()) return;
  // A display whose frame task is already pending is left alone by scheduleFrame.
  for (int d : shownDisplays()) scheduleFrame(d, std::chrono::milliseconds(0));
}

// The pointer is used after mutex_ is released. That works because entries are added to frames_
// but not erased by the methods here, and the objects sit behind unique_ptr, so a new entry does
// not move them.
DisplayFrames* SessionVideo::framesOf(uint64_t display) const {
  // Checked before the cast to int, which would turn 4294967296 into display 0.
  if (display > uint64_t(std::numeric_limits<int>::max())) return nullptr;
  std::lock_guard lock(mutex_);
  auto it = frames_.find(int(display));
  return it == frames_.end() ? nullptr : it->second.get();
}

// Creates the entry on first use; the caller must hold mutex_, as frames_ may change here.
DisplayFrames& SessionVideo::framesFor(int display) {
  auto& slot = frames_[display];
  if (!slot) slot = std::make_unique<DisplayFrames>(display);
  return *slot;
}

size_t SessionVideo::rgbaSize(uint64_t display) const {
  auto* frames = framesOf(display);
  return frames ? frames->frameSize() : 0;
}

const uint8_t* SessionVideo::rgba(int64_t display) const {
  if (display < 0) return nullptr;
  auto* frames = framesOf(uint64_t(display));
  return frames ? frames->frameData() : nullptr;
}

void SessionVideo::nextRgba(uint64_t display) {
  auto* frames = framesOf(display);
  // Only an acknowledgement that ends a flight asks for another frame; a stray one is counted by
  // DisplayFrames and goes no further.
  if (!frames || !frames->acknowledge()) return;
  std::chrono::milliseconds interval;
  {
    std::lock_guard lock(mutex_);
    interval = interval_;
  }
  // The interval runs from the acknowledgement, so a slow reader lowers the frame rate instead of
  // building a queue.
  scheduleFrame(int(display), interval);
}

void SessionVideo::registerTexture(TextureKind kind, uint64_t display, uintptr_t pointer) {
  if (display > uint64_t(std::numeric_limits<int>::max())) return;
  DisplayFrames* frames = nullptr;
  bool shown = false;
  {
    std::lock_guard lock(mutex_);
    // The entry is made on demand, so a texture can be registered before the display has produced
    // a frame.
    frames = &framesFor(int(display));
    shown = isShown(int(display));
  }
  frames->setTexture(kind, pointer);
  // A frame asked for now can reach the texture even while a buffer frame still waits for its
  // acknowledgement. Withdrawing a pointer needs no new frame.
  if (pointer != 0 && shown && session_.isLive()) scheduleFrame(int(display), std::chrono::milliseconds(0));
}

void SessionVideo::scheduleFrame(int display, std::chrono::milliseconds delay) {
  {
    std::lock_guard lock(mutex_);
    // insert reports false when a task is already waiting; that task will do the drawing, and the
    // delay given here is dropped.
    if (!loopPending_.insert(display).second) return; // one frame task per display at a time
  }
  session_.post([display](Session& s) { s.video().produceFrame(display); }, delay);
}

void SessionVideo::produceFrame(int display) {
  bool live = session_.isLive() && session_.showsVideo();
  DisplayFrames* frames = nullptr;
  int width = 0;
  int height = 0;
  uint64_t frameNumber = 0;
  bool empty = false;
  std::chrono::milliseconds interval;
  {
    std::lock_guard lock(mutex_);
    // Dropping the pending mark ends the chain of frames but lets scheduleFrame start it again
    // later. A negative display becomes a huge size_t and so fails the range check.
    if (!live || !isShown(display) || size_t(display) >= displays_.size()) {
      loopPending_.erase(display);
      return;
    }
    // A single delay set by delayNextFrame. Its entry is erased before reposting, so the returning
    // task goes on to draw instead of waiting again.
    if (auto it = delays_.find(display); it != delays_.end()) {
      auto delay = it->second;
      delays_.erase(it);
      // Still pending: the same task comes back later.
      session_.post([display](Session& s) { s.video().produceFrame(display); }, delay);
      return;
    }
    // Cleared before drawing, because an acknowledgement may arrive from another thread as soon as
    // the frame is out; with the mark still set, its request for the next frame would be lost.
    loopPending_.erase(display);
    frames = &framesFor(display);
    width = displays_[size_t(display)].width;
    height = displays_[size_t(display)].height;
    // Numbers start at 1 and are used up even when the outcome is busy, so the numbers a reader
    // sees can have gaps.
    frameNumber = ++frameNumbers_[display];
    // Takes the request for an empty frame out of the set; it is put back below if a frame is
    // still in flight.
    empty = emptyPending_.erase(display) > 0;
    interval = interval_;
  }
  if (empty) {
    if (frames->produceEmpty())
      session_.send(SessionRgbaItem{display});
    else {
      std::lock_guard lock(mutex_);
      emptyPending_.insert(display); // after the frame in flight
    }
    return;
  }
  auto produced = frames->produce(frameNumber, width, height, session_.context().useTextureRender(),
                                  session_.context().gpuTextureRender());
  switch (produced.outcome) {
  case DisplayFrames::Outcome::busy: return; // the acknowledgement of the frame in flight asks for the next one
  case DisplayFrames::Outcome::rgba: session_.send(SessionRgbaItem{display}); return;
  case DisplayFrames::Outcome::texture:
    if (produced.switchedToGpu) session_.send(SessionTextureItem{display, *produced.switchedToGpu});
    // No acknowledgement follows a texture frame, so the next one is scheduled from here.
    scheduleFrame(display, interval);
    return;
  }
}

void SessionVideo::sendCursorShape(SessionCursorItem shape) {
  {
    std::lock_guard lock(mutex_);
    // Stored before it is sent, so that cursorShape already knows the id when the receiver asks
    // for it.
    cursors_[shape.id] = shape;
  }
  session_.send(std::move(shape));
}

bool SessionVideo::forgetCursorShape(const std::string& id) {
  std::lock_guard lock(mutex_);
  return cursors_.erase(id) > 0;
}

std::optional<SessionCursorItem> SessionVideo::cursorShape(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = cursors_.find(id);
  if (it == cursors_.end()) return std::nullopt;
  return it->second;
}

void SessionVideo::togglePrivacyMode(const std::string& implKey, bool on) {
  session_.input().record("session_toggle_privacy_mode", {{"impl_key", implKey}, {"on", on}});
  auto peer = session_.peer();
  // With no peer, or one that does not list the feature, the call ends in an error toast and the
  // stored options stay unchanged.
  bool offered = peer && peer->features.is_object() && peer->features.value("privacy_mode", false);
  if (!offered) {
    session_.sendEvent({{"name", "toast"}, {"type", "error"}, {"text", "Privacy mode is not supported by this peer"}});
    return;
  }
  auto& options = session_.context().options;
  options.setToggle(session_.peerId(), "privacy-mode", on);
  // Switching the mode off also empties the stored key.
  options.setOption(session_.peerId(), "privacy-mode-impl-key", on ? implKey : std::string());
  session_.sendEvent({{"name", "update_privacy_mode"}});
}

void SessionVideo::toggleVirtualDisplay(int index, bool on) {
  session_.input().record("session_toggle_virtual_display", {{"index", index}, {"on", on}});
  auto peer = session_.peer();
  if (!peer || !peer->platformAdditions.is_object() || !peer->platformAdditions.contains("idd_impl")) return;
  // A copy, so that the key added below does not end up in the peer's own data.
  ordered_json additions = peer->platformAdditions;
  {
    std::lock_guard lock(mutex_);
    // A negative index with off removes all, 0 works on the highest number, and a positive index
    // names one display. With {1, 3} present, index 0 adds 4 when on and removes 3 when off.
    if (index < 0) {
      if (!on) virtualDisplays_.clear();
    } else if (index == 0) {
      if (on)
        virtualDisplays_.insert(virtualDisplays_.empty() ? 1 : *virtualDisplays_.rbegin() + 1);
      else if (!virtualDisplays_.empty())
        virtualDisplays_.erase(std::prev(virtualDisplays_.end()));
    } else if (on) {
      virtualDisplays_.insert(index);
    } else {
      virtualDisplays_.erase(index);
    }
    additions["tavrisol_virtual_displays"] = virtualDisplays_;
  }
  session_.sendEvent({{"name", "sync_platform_additions"}, {"platform_additions", core::dumpJson(additions)}});
}

bool SessionVideo::isRecording() const {
  std::lock_guard lock(mutex_);
  return recording_;
}

void SessionVideo::recordScreen(bool start) {
  {
    std::lock_guard lock(mutex_);
    recording_ = start;
  }
  session_.sendEvent({{"name", "record_status"}, {"start", start ? "true" : "false"}});
}

void SessionVideo::takeScreenshot(uint64_t display) {
  std::string error;
  {
    std::lock_guard lock(mutex_);
    if (display >= displays_.size()) {
      error = "Invalid display";
    } else {
      const auto& d = displays_[size_t(display)];
      Screenshot shot;
      shot.width = d.width;
      shot.height = d.height;
      shot.rgba.resize(size_t(d.width) * size_t(d.height) * 4);
      // The picture is drawn anew from the latest frame number instead of being read from the
      // frame buffers, which may be in use. Before the first frame that number is 0.
      TestPattern(int(display), d.width, d.height).draw(frameNumbers_[int(display)], shot.rgba.data());
      screenshot_ = std::move(shot);
    }
  }
  // An empty msg tells the receiver that a screenshot is ready for handleScreenshot.
  session_.sendEvent({{"name", "screenshot"}, {"msg", error}});
}

std::string SessionVideo::handleScreenshot(const std::string& action) {
  std::optional<Screenshot> shot;
  {
    std::lock_guard lock(mutex_);
    // Taken out whatever the action is, so a screenshot can be handled once; a second save finds
    // none.
    shot = std::exchange(screenshot_, std::nullopt);
  }
  // The path follows the prefix: "0:/tmp/a.png" saves to /tmp/a.png.
  if (action.rfind("0:", 0) == 0) {
    if (!shot) return "No screenshot to save";
    return savePng(action.substr(2), shot->width, shot->height, shot->rgba.data());
  }
  // "1" would copy it to the clipboard, which this core does not reach; "2" discards it.
  return std::string();
}

bool SessionVideo::unplugDisplay(int display) {
  ordered_json list = ordered_json::array();
  {
    std::lock_guard lock(mutex_);
    if (display < 0 || size_t(display) >= displays_.size()) return false;
    displays_.erase(displays_.begin() + display);
    std::vector<int> shown;
    for (int d : shown_) {
      if (d == display) continue; // its frames stop: produceFrame finds it no longer shown
      // Displays behind the removed one move down by one, so shown {0, 1, 3} becomes {0, 2} when
      // display 1 goes.
      shown.push_back(d > display ? d - 1 : d);
    }
    shown_ = shown;
    if (primary_ >= int(displays_.size())) primary_ = 0;
    for (const auto& d : displays_) list.push_back(d.toJson());
  }
  session_.sendEvent({{"name", "sync_peer_info"}, {"displays", core::dumpJson(list)}});
  return true;
}

void SessionVideo::delayNextFrame(int display, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delays_[display] = delay;
}

void SessionVideo::sendEmptyFrame(int display) {
  {
    std::lock_guard lock(mutex_);
    // Marked before scheduling, so that a task already pending for this display picks the request
    // up too.
    emptyPending_.insert(display);
  }
  scheduleFrame(display, std::chrono::milliseconds(0));
}

DisplayFrames::Counts SessionVideo::counts(int display) const {
  // A negative index is read as display 0, and a display without frames yet answers zero counts.
  auto* frames = framesOf(uint64_t(std::max(display, 0)));
  return frames ? frames->counts() : DisplayFrames::Counts{};
}

} // namespace tavrisol
