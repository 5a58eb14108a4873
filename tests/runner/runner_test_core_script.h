#pragma once
// The script of the runner tests' scripted core, read once for all its variants (see runner_test_core.cpp).

#include <optional>
#include <string>
#include <vector>

struct RunnerTestCoreScript {
  std::optional<std::vector<std::string>> answer{std::vector<std::string>()}; // none: "answer" is not a list
  int disableInstallation = 0;
  std::string appName = "BrisenDesk";
  int appNameResult = 0;
  std::optional<int> appNameFill;
};

// Read afresh on every call: a test may rewrite the file between calls.
RunnerTestCoreScript readRunnerTestCoreScript();
void runnerTestCoreLog(const std::string& line);
