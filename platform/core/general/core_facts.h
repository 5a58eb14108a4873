#pragma once
// What the stand-in reports about this computer where a real core would measure it: whether the
// manager can elevate, the remote user's latest click and mouse input, privacy-mode implementations,
// sound inputs.
// Each has a default; tests and played steps set them (tavrisol_test_set_fact).

#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace core {

class CoreFacts {
public:
  // False for a name that is no fact: a misspelt name would otherwise be silently ignored.
  bool set(const std::string& name, nlohmann::ordered_json value);
  // The set value, else the default; null for a name that is no fact.
  nlohmann::ordered_json get(const std::string& name) const;
  static bool isFact(const std::string& name);
  // Every fact back to its default.
  void reset();

private:
  mutable std::mutex mutex_;
  std::map<std::string, nlohmann::ordered_json> set_;
};

} // namespace core
