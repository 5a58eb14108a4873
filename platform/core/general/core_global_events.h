#pragma once
// The global event streams: one per window, keyed by the window's app type ("main", "cm",
// "remote,3", ...). A window that opens its stream again replaces the old one, which is closed.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace core {

class CoreGlobalEvents {
public:
  // postItem sends one event text to a port and answers false when the port is gone; postClose
  // ends the stream of a port.
  struct Poster {
    std::function<bool(int64_t port, const std::string& text)> postItem;
    std::function<void(int64_t port)> postClose;
  };

  explicit CoreGlobalEvents(Poster poster);

  void open(const std::string& appType, int64_t port);
  std::vector<std::string> appTypes() const;

  // Each answers the number of windows that received the event; a window whose port is gone is
  // forgotten.
  int postTo(const std::string& appType, const nlohmann::ordered_json& event);
  int postToAll(const nlohmann::ordered_json& event);
  int postToAllBut(const std::string& appType, const nlohmann::ordered_json& event);

private:
  int postWhere(const std::function<bool(const std::string&)>& match, const nlohmann::ordered_json& event);

  Poster poster_;
  mutable std::mutex mutex_;
  std::map<std::string, int64_t> ports_;
};

} // namespace core
