// A scripted core for the runner's process tests, built in variants that lack one export or the
// optional ones. RUNNER_TEST_CORE_SCRIPT names a JSON file:
//   "answer": null, or the list tavrisol_core_main_args returns (default: empty list)
//   "disable_installation": what tavrisol_is_disable_installation returns (default 0)
//   "app_name", "app_name_result": what get_tavrisol_app_name writes and returns (ASCII)
//   "app_name_fill": fill that many characters of the buffer with 'A', no terminating NUL
// Every call is appended as a line to the file RUNNER_TEST_CORE_LOG.

#include "runner_test_core_script.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#define TEST_CORE_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef TEST_CORE_NO_MAIN_ARGS
TEST_CORE_EXPORT char** tavrisol_core_main_args(int* count) {
  runnerTestCoreLog("main_args");
  const auto answer = readRunnerTestCoreScript().answer;
  if (!answer) return nullptr;
  auto** list = static_cast<char**>(std::calloc(answer->size() + 1, sizeof(char*)));
  for (size_t i = 0; i < answer->size(); ++i) list[i] = strdup((*answer)[i].c_str());
  *count = int(answer->size());
  return list;
}
#endif

#ifndef TEST_CORE_NO_FREE
TEST_CORE_EXPORT void free_c_args(char** list, int count) {
  runnerTestCoreLog("free_c_args " + std::to_string(count));
  for (int i = 0; i < count; ++i) std::free(list[i]);
  std::free(list);
}
#endif

#ifndef TEST_CORE_REQUIRED_ONLY
TEST_CORE_EXPORT int tavrisol_is_disable_installation() {
  runnerTestCoreLog("is_disable_installation");
  return readRunnerTestCoreScript().disableInstallation;
}

TEST_CORE_EXPORT int get_tavrisol_app_name(wchar_t* buffer, int length) {
  runnerTestCoreLog("get_app_name");
  const RunnerTestCoreScript s = readRunnerTestCoreScript();
  if (s.appNameFill) {
    const int fill = std::min(*s.appNameFill, length);
    for (int i = 0; i < fill; ++i) buffer[i] = L'A';
    return 0;
  }
  for (size_t i = 0; i < s.appName.size() && int(i) < length - 1; ++i) buffer[i] = wchar_t(s.appName[i]);
  return s.appNameResult;
}
#endif
