/*
 * Builds the core's script from the JSON file the environment names, and appends call lines to the
 * log. Without the variable, or when the document does not parse to an object, the struct's
 * defaults stand.
 */
#include "runner_test_core_script.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

RunnerTestCoreScript readRunnerTestCoreScript() {
  using Json = nlohmann::json;
  RunnerTestCoreScript script;
  const char* path = std::getenv("RUNNER_TEST_CORE_SCRIPT");
  if (!path) return script;
  std::ifstream in(path);
  const Json doc = Json::parse(in, nullptr, false);
  if (!doc.is_object()) return script;
  // A missing key counts as an empty list; an explicit null is no array, so it clears the answer
  // instead.
  const Json answer = doc.value("answer", Json::array());
  if (answer.is_array()) {
    script.answer.emplace();
    for (const Json& item : answer) script.answer->push_back(item.get<std::string>());
  } else {
    script.answer.reset();
  }
  script.disableInstallation = doc.value("disable_installation", 0);
  script.appName = doc.value("app_name", std::string("BrisenDesk"));
  script.appNameResult = doc.value("app_name_result", 0);
  if (doc.contains("app_name_fill")) script.appNameFill = doc["app_name_fill"].get<int>();
  return script;
}

void runnerTestCoreLog(const std::string& line) {
  if (const char* path = std::getenv("RUNNER_TEST_CORE_LOG")) std::ofstream(path, std::ios::app) << line << "\n";
}
