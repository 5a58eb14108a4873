/*
 * Records what a session sends to its stream and builds the demo peers and running sessions that
 * tests record from. The stream's two callbacks add items and count ends in a state behind one
 * mutex, then wake the waiting test, which checks its condition again. The event readers work on a
 * copy of the items, so their JSON parsing does not hold the lock. A session has to be added to a
 * registry before it can be started on a recorder's stream, and `start` does both in that order.
 */
#include "session_fixture.h"

#include "platform/core/frames/session_video.h"
#include "platform/core/stores/core_json_text.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>

// `mutex` guards the other fields. `changed` is notified when `items` or `ends` grows, but not
// when `refuse` is set, because no wait looks at that flag.
struct SessionStreamRecorder::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<tavrisol::SessionItem> items;
  int ends = 0;
  bool refuse = false;
};

SessionStreamRecorder::SessionStreamRecorder() : state_(std::make_shared<State>()) {}

tavrisol::SessionStream SessionStreamRecorder::stream() {
  // A local copy for the callbacks to capture: naming the member in them would capture `this`,
  // which dangles once the recorder is gone.
  auto state = state_;
  return {[state](const tavrisol::SessionItem& item) {
            std::lock_guard lock(state->mutex);
            // A refused item is neither stored nor announced, so waits and counts see only what
            // came before the refusal.
            if (state->refuse) return false;
            state->items.push_back(item);
            state->changed.notify_all();
            return true;
          },
          [state] {
            std::lock_guard lock(state->mutex);
            ++state->ends;
            state->changed.notify_all();
          }};
}

bool SessionStreamRecorder::waitFor(const std::function<bool(const std::vector<tavrisol::SessionItem>&)>& done,
                                    std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  // `done` runs with the mutex held, so it must use the vector it is given: calling items() or
  // events() from it would lock the same mutex twice. It is checked before the first wait, so
  // items already there return at once.
  return state_->changed.wait_for(lock, timeout, [&] { return done(state_->items); });
}

bool SessionStreamRecorder::waitForEvent(const std::string& name, std::chrono::milliseconds timeout) {
  // Counts from the recorder's first item, so an event that came before the call satisfies the
  // wait too.
  return waitFor([&](const auto& items) { return countEvents(items, name) > 0; }, timeout);
}

bool SessionStreamRecorder::waitForEnd(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->ends > 0; });
}

bool SessionStreamRecorder::waitForRgba(int display, size_t n, std::chrono::milliseconds timeout) {
  return waitFor([&](const auto& items) { return countRgba(items, display) >= n; }, timeout);
}

std::vector<tavrisol::SessionItem> SessionStreamRecorder::items() const {
  std::lock_guard lock(state_->mutex);
  return state_->items;
}

int SessionStreamRecorder::ends() const {
  std::lock_guard lock(state_->mutex);
  return state_->ends;
}

void SessionStreamRecorder::refuseFromNowOn() {
  std::lock_guard lock(state_->mutex);
  state_->refuse = true;
}

std::vector<nlohmann::ordered_json> SessionStreamRecorder::events() const {
  std::vector<nlohmann::ordered_json> out;
  for (const auto& item : items())
    if (auto* e = std::get_if<tavrisol::SessionEventItem>(&item)) {
      auto parsed = core::parseJsonOrDiscarded(e->text);
      out.push_back(parsed.is_discarded() ? nlohmann::ordered_json(e->text) : parsed);
    }
  return out;
}

std::optional<nlohmann::ordered_json> SessionStreamRecorder::lastEvent(const std::string& name) const {
  std::optional<nlohmann::ordered_json> found;
  // Each match overwrites the one before, so the latest wins; with no match the result stays
  // empty.
  for (const auto& e : events())
    if (e.is_object() && e.value("name", "") == name) found = e;
  return found;
}

std::vector<std::string> SessionStreamRecorder::eventNames() const {
  std::vector<std::string> out;
  for (const auto& e : events()) out.push_back(e.is_object() ? e.value("name", "") : e.get<std::string>());
  return out;
}

size_t SessionStreamRecorder::countEvents(const std::vector<tavrisol::SessionItem>& items, const std::string& name) {
  size_t n = 0;
  for (const auto& item : items)
    if (auto* e = std::get_if<tavrisol::SessionEventItem>(&item)) {
      auto parsed = core::parseJsonOrDiscarded(e->text);
      // A plain text such as "close" has no name field, so it is counted when the whole text
      // equals the name.
      if ((parsed.is_object() && parsed.value("name", "") == name) || e->text == name) ++n;
    }
  return n;
}

size_t SessionStreamRecorder::countRgba(const std::vector<tavrisol::SessionItem>& items, int display) {
  size_t n = 0;
  for (const auto& item : items)
    if (auto* r = std::get_if<tavrisol::SessionRgbaItem>(&item); r && r->display == display) ++n;
  return n;
}

using namespace tavrisol;
using namespace std::chrono_literals;

DemoDisplay testDisplay(int x, int w, int h, std::vector<std::pair<int, int>> resolutions) {
  return DemoDisplay::native(x, w, h, "display", std::move(resolutions));
}

DemoPeer testPeer(const std::string& id, const std::string& password) {
  DemoPeer p;
  p.id = id;
  p.alias = "Test peer";
  p.username = "tester";
  p.hostname = "test-host";
  p.platform = "Windows";
  p.version = "1.4.2";
  p.password = password;
  p.displays.push_back(testDisplay(0, 64, 48, {{64, 48}, {32, 24}}));
  // Starts at x = 64, where the first display, 64 wide, ends. Its 80 x 60 pixels are scaled to 40
  // x 30, so tests can tell the two sizes apart.
  DemoDisplay scaled = testDisplay(64, 80, 60, {{80, 60}});
  scaled.scaledWidth = 40;
  scaled.scaledHeight = 30;
  p.displays.push_back(scaled);
  p.cameras.push_back(testDisplay(0, 16, 12, {}));
  p.keyboardModes = {"legacy", "map"};
  p.features = {{"privacy_mode", true}};
  p.frameInterval = 5ms;
  return p;
}

SessionAddParams desktop(const std::string& peerId, const std::string& password) {
  SessionAddParams a;
  a.peerId = peerId;
  a.password = password;
  return a;
}

Started start(SessionRegistry& registry, SessionAddParams params, const std::string& sid,
              std::optional<std::vector<int>> displays) {
  // The recorder exists before the session starts, so the first items are recorded too.
  Started s{registry.add(sid, std::move(params)), std::make_unique<SessionStreamRecorder>()};
  s.session->start(s.recorder->stream(), displays);
  return s;
}

std::vector<uint8_t> copyFrame(Session& s, int display) {
  size_t size = s.video().rgbaSize(uint64_t(display));
  const uint8_t* data = s.video().rgba(display);
  // Without a frame the result is empty, whatever size was read above.
  if (!data) return {};
  return std::vector<uint8_t>(data, data + size);
}
