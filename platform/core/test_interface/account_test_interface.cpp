// The test-only C interface for the account's stores (include/tavrisol_test_account.h).

#include "tavrisol_test_account.h"

#include "ops/core_state.h"
#include "wire/core_export.h"

#include <nlohmann/json.hpp>

#include <deque>

TAVRISOL_EXPORT bool tavrisol_test_add_trusted_device(const char* deviceJson) {
  if (!deviceJson) return false;
  return core::CoreState::instance().trustedDevices.put(deviceJson);
}

TAVRISOL_EXPORT bool tavrisol_test_script_account_auth(const char* answersJson) {
  if (!answersJson) return false;
  const auto answers = nlohmann::ordered_json::parse(answersJson, nullptr, false);
  // Text that is not JSON parses to a discarded value, which is no array either, so this one check
  // covers both.
  if (!answers.is_array()) return false;
  std::deque<std::string> texts;
  // A string answer is scripted without its quotes, so a test can give text that is no JSON;
  // ["oops", {"a":1}] scripts oops and then {"a":1}.
  for (const auto& answer : answers) texts.push_back(answer.is_string() ? answer.get<std::string>() : answer.dump());
  core::CoreState::instance().accountAuth.script(std::move(texts));
  return true;
}
