/*
 * Keeps one port per app type and hands events out to those ports as JSON text. The three post
 * functions differ only in the match they give postWhere, which picks the targets under the lock,
 * sends with it released and drops the ports that fail. open, appTypes and postWhere share ports_
 * under mutex_; the poster's callbacks run outside it.
 */
#include "general/core_global_events.h"
#include "stores/core_json_text.h"

namespace core {

CoreGlobalEvents::CoreGlobalEvents(Poster poster) : poster_(std::move(poster)) {}

void CoreGlobalEvents::open(const std::string& appType, int64_t port) {
  int64_t replaced = 0;
  {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = ports_.try_emplace(appType, port);
    if (!inserted) {
      replaced = it->second;
      it->second = port;
    }
  }
  // 0 stands for "nothing replaced". Reopening with the same port must not close the stream in
  // use: "main" going from 7 to 9 closes 7, from 7 to 7 closes nothing.
  if (replaced != 0 && replaced != port && poster_.postClose) poster_.postClose(replaced);
}

std::vector<std::string> CoreGlobalEvents::appTypes() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> types;
  for (const auto& [type, port] : ports_) types.push_back(type);
  return types;
}

int CoreGlobalEvents::postTo(const std::string& appType, const nlohmann::ordered_json& event) {
  return postWhere([&](const std::string& type) { return type == appType; }, event);
}

int CoreGlobalEvents::postToAll(const nlohmann::ordered_json& event) {
  return postWhere([](const std::string&) { return true; }, event);
}

int CoreGlobalEvents::postToAllBut(const std::string& appType, const nlohmann::ordered_json& event) {
  return postWhere([&](const std::string& type) { return type != appType; }, event);
}

int CoreGlobalEvents::postWhere(const std::function<bool(const std::string&)>& match,
                                const nlohmann::ordered_json& event) {
  const std::string text = core::jsonText(event);
  std::vector<std::pair<std::string, int64_t>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [type, port] : ports_)
      if (match(type)) targets.emplace_back(type, port);
  }
  int delivered = 0;
  for (const auto& [type, port] : targets) {
    if (poster_.postItem && poster_.postItem(port, text)) {
      ++delivered;
      continue;
    }
    // open may have put a new port here during the send, so the entry goes only while it still
    // holds the port that failed.
    std::lock_guard lock(mutex_);
    const auto it = ports_.find(type);
    if (it != ports_.end() && it->second == port) ports_.erase(it);
  }
  return delivered;
}

} // namespace core
