// A scripted core for the runner's process tests, built in variants that lack one export or the
// optional ones. RUNNER_TEST_CORE_SCRIPT names a JSON file:
//   "answer": null, or the list tavrisol_core_main_args returns (default: empty list)
//   "disable_installation": what tavrisol_is_disable_installation returns (default 0)
//   "app_name", "app_name_result": what get_tavrisol_app_name writes and returns (ASCII)
//   "app_name_fill": fill that many characters of the buffer with 'A', no terminating NUL
// Every call is appended as a line to the file RUNNER_TEST_CORE_LOG.

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#define TEST_CORE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Json = nlohmann::json;

Json script() {
  const char* path = std::getenv("RUNNER_TEST_CORE_SCRIPT");
  if (!path) return Json::object();
  std::ifstream in(path);
  Json doc = Json::parse(in, nullptr, false);
  return doc.is_object() ? doc : Json::object();
}

void log(const std::string& line) {
  if (const char* path = std::getenv("RUNNER_TEST_CORE_LOG")) std::ofstream(path, std::ios::app) << line << "\n";
}

} // namespace

#ifndef TEST_CORE_NO_MAIN_ARGS
TEST_CORE_EXPORT char** tavrisol_core_main_args(int* count) {
  log("main_args");
  const Json answer = script().value("answer", Json::array());
  if (!answer.is_array()) return nullptr;
  auto** list = static_cast<char**>(std::calloc(answer.size() + 1, sizeof(char*)));
  for (size_t i = 0; i < answer.size(); ++i) list[i] = strdup(answer[i].get<std::string>().c_str());
  *count = int(answer.size());
  return list;
}
#endif

#ifndef TEST_CORE_NO_FREE
TEST_CORE_EXPORT void free_c_args(char** list, int count) {
  log("free_c_args " + std::to_string(count));
  for (int i = 0; i < count; ++i) std::free(list[i]);
  std::free(list);
}
#endif

#ifndef TEST_CORE_REQUIRED_ONLY
TEST_CORE_EXPORT int tavrisol_is_disable_installation() {
  log("is_disable_installation");
  return script().value("disable_installation", 0);
}

TEST_CORE_EXPORT int get_tavrisol_app_name(wchar_t* buffer, int length) {
  log("get_app_name");
  const Json s = script();
  if (s.contains("app_name_fill")) {
    const int fill = std::min(s["app_name_fill"].get<int>(), length);
    for (int i = 0; i < fill; ++i) buffer[i] = L'A';
    return 0;
  }
  const std::string name = s.value("app_name", std::string("BrisenDesk"));
  for (size_t i = 0; i < name.size() && int(i) < length - 1; ++i) buffer[i] = wchar_t(name[i]);
  return s.value("app_name_result", 0);
}
#endif
