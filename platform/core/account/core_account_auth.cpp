#include "account/core_account_auth.h"
#include "stores/core_json_text.h"

#include <nlohmann/json.hpp>

namespace core {

void CoreAccountAuth::start(const std::string&, bool) {
  std::lock_guard lock(mutex_);
  running_ = true;
}

void CoreAccountAuth::cancel() {
  std::lock_guard lock(mutex_);
  running_ = false;
}

std::string CoreAccountAuth::result() const {
  std::lock_guard lock(mutex_);
  if (!running_) return {};
  const nlohmann::ordered_json state{{"state_msg", "Requesting account auth"},
                                     {"failed_msg", "oidc-unavailable"},
                                     {"url", nullptr},
                                     {"url_launched", nullptr}};
  return core::dumpJson(state);
}

} // namespace core
