/*
 * Lets a test wait on and inspect a session's stream while another thread fills it. Both stream
 * callbacks write to a shared state under its mutex and signal the condition variable; the waits
 * sleep on it until their condition holds or time runs out. Event readers build on one another:
 * items() takes a locked copy, events() parses it, and the lookups by name search the parsed list.
 */
#pragma once
// Collects what a session sends to its stream, from the worker thread, for a test to wait on.

#include "platform/core/sessions/session_items.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The stream shares the recorder's state, so a core that outlives the recorder stays safe.
class SessionStreamRecorder {
public:
  tavrisol::SessionStream stream() {
    auto state = state_;
    return {[state](const tavrisol::SessionItem& item) {
              std::lock_guard lock(state->mutex);
              // Returning false hands the refusal back to the sender; the item leaves no trace
              // here and wakes nobody.
              if (state->refuse) return false;
              state->items.push_back(item);
              state->changed.notify_all();
              return true;
            },
            [state] {
              std::lock_guard lock(state->mutex);
              // Ends are counted even after refuseFromNowOn(), which affects items only.
              ++state->ends;
              state->changed.notify_all();
            }};
  }

  // Waits until `done` holds for the items so far; false after the time-out.
  bool waitFor(const std::function<bool(const std::vector<tavrisol::SessionItem>&)>& done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    std::unique_lock lock(state_->mutex);
    // The condition is evaluated under the lock, so it may read the vector directly but must not
    // call back into the recorder's locking methods.
    return state_->changed.wait_for(lock, timeout, [&] { return done(state_->items); });
  }
  bool waitForEvent(const std::string& name, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    return waitFor([&](const auto& items) { return countEvents(items, name) > 0; }, timeout);
  }
  bool waitForEnd(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->ends > 0; });
  }
  // Waits for the n-th frame notice of the display (counting from 1).
  bool waitForRgba(int display, size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    // The count covers one display since recording began: with two notices for display 0 and five
    // for display 1, waiting for the third of display 0 goes on.
    return waitFor([&](const auto& items) { return countRgba(items, display) >= n; }, timeout);
  }

  std::vector<tavrisol::SessionItem> items() const {
    std::lock_guard lock(state_->mutex);
    // The copy is made before the lock is released, so the caller can read it while new items
    // arrive.
    return state_->items;
  }
  int ends() const {
    std::lock_guard lock(state_->mutex);
    return state_->ends;
  }
  void refuseFromNowOn() {
    std::lock_guard lock(state_->mutex);
    state_->refuse = true;
  }

  // The session events (JSON objects) in order; "close" and other plain texts as JSON strings.
  std::vector<nlohmann::ordered_json> events() const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& item : items())
      if (auto* e = std::get_if<tavrisol::SessionEventItem>(&item)) {
        // The last argument turns exceptions off: text that is not JSON gives a discarded value,
        // which the next line replaces with the text itself.
        auto parsed = nlohmann::ordered_json::parse(e->text, nullptr, false);
        out.push_back(parsed.is_discarded() ? nlohmann::ordered_json(e->text) : parsed);
      }
    return out;
  }
  std::optional<nlohmann::ordered_json> lastEvent(const std::string& name) const {
    std::optional<nlohmann::ordered_json> found;
    for (const auto& e : events())
      if (e.is_object() && e.value("name", "") == name) found = e;
    return found;
  }
  std::vector<std::string> eventNames() const {
    std::vector<std::string> out;
    // Expects an event that is not an object to be a string, as get<std::string>() throws for
    // other JSON types.
    for (const auto& e : events()) out.push_back(e.is_object() ? e.value("name", "") : e.get<std::string>());
    return out;
  }

  static size_t countEvents(const std::vector<tavrisol::SessionItem>& items, const std::string& name) {
    size_t n = 0;
    for (const auto& item : items)
      if (auto* e = std::get_if<tavrisol::SessionEventItem>(&item)) {
        auto parsed = nlohmann::ordered_json::parse(e->text, nullptr, false);
        // The second test catches plain texts, which have no name field to compare.
        if ((parsed.is_object() && parsed.value("name", "") == name) || e->text == name) ++n;
      }
    return n;
  }
  static size_t countRgba(const std::vector<tavrisol::SessionItem>& items, int display) {
    size_t n = 0;
    for (const auto& item : items)
      if (auto* r = std::get_if<tavrisol::SessionRgbaItem>(&item); r && r->display == display) ++n;
    return n;
  }

private:
  struct State {
    // Held for each access to the fields below, from the callbacks as well as from the test.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<tavrisol::SessionItem> items;
    int ends = 0;
    bool refuse = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};
