/*
 * Answers polls from a flag and a queue of texts, both guarded by one mutex. start() raises the
 * flag; before it, and after cancel() or reset(), result() is empty. The queue outlives cancel(),
 * so a later start() goes on from where the answers stopped.
 */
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

std::string CoreAccountAuth::result() {
  std::lock_guard lock(mutex_);
  if (!running_) return {};
  if (!scripted_.empty()) {
    std::string answer = scripted_.front();
    // Keeps the last answer in the queue: scripted {a, b} yields a, b, b.
    if (scripted_.size() > 1) scripted_.pop_front();
    return answer;
  }
  const nlohmann::ordered_json state{{"state_msg", "Requesting account auth"},
                                     {"failed_msg", "oidc-unavailable"},
                                     {"url", nullptr},
                                     {"url_launched", nullptr}};
  return core::dumpJson(state);
}

void CoreAccountAuth::script(std::deque<std::string> answers) {
  std::lock_guard lock(mutex_);
  scripted_ = std::move(answers);
}

void CoreAccountAuth::reset() {
  std::lock_guard lock(mutex_);
  running_ = false;
  scripted_.clear();
}

std::string accessTokenOfAuthResult(const std::string& answer) {
  // With exceptions off, malformed text parses to a discarded value, which is no object and so
  // ends as the empty text.
  const auto json = nlohmann::ordered_json::parse(answer, nullptr, false);
  if (!json.is_object()) return {};
  const auto body = json.find("auth_body");
  if (body == json.end() || !body->is_object()) return {};
  const auto type = body->find("type");
  const auto token = body->find("access_token");
  if (type == body->end() || *type != "access_token" || token == body->end() || !token->is_string()) return {};
  return token->get<std::string>();
}

} // namespace core
