// The four exports the runner binds at start: the core reads the process command line itself and
// answers the arguments the app gets on top of it, or null when it has dealt with the command line.

#include "runner_settings.h"

#include <QDebug>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>
#include <signal.h>

#define TAVRISOL_RUNNER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kCoreVersion = "1.0.0";

// Lists handed out and not yet given back, with their counts: only these may be freed.
std::mutex g_listsMutex;
std::map<char**, int> g_lists;

std::vector<std::string> processArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

char** makeList(const std::vector<std::string>& items, int* count) {
  // Never null, even when empty: null would tell the runner that no window is wanted.
  auto** list = static_cast<char**>(std::calloc(items.size() + 1, sizeof(char*)));
  if (!list) return nullptr;
  for (size_t i = 0; i < items.size(); ++i) list[i] = strdup(items[i].c_str());
  *count = int(items.size());
  std::lock_guard lock(g_listsMutex);
  g_lists[list] = *count;
  return list;
}

// The service's work is done elsewhere in a real core; this one waits until it is told to stop.
void serveUntilStopped() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  qDebug() << "core: service running until it is stopped";
  int received = 0;
  while (sigwait(&stopSignals, &received) != 0) {
  }
  qDebug() << "core: service stopped by signal" << received;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace

TAVRISOL_RUNNER_EXPORT char** tavrisol_core_main_args(int* count) {
  if (!count) {
    qDebug() << "core: tavrisol_core_main_args called without a count";
    return nullptr;
  }
  *count = 0;
  const std::vector<std::string> args = processArguments();
  const std::string first = args.size() > 1 ? args[1] : std::string();
  if (first == "--service") {
    serveUntilStopped();
    return nullptr;
  }
  if (first == "--version") {
    std::printf("%s\n", kCoreVersion);
    std::fflush(stdout);
    return nullptr;
  }
  return makeList({}, count);
}

TAVRISOL_RUNNER_EXPORT void free_c_args(char** list, int count) {
  if (!list) return;
  int owned = 0;
  {
    std::lock_guard lock(g_listsMutex);
    const auto it = g_lists.find(list);
    if (it == g_lists.end()) {
      qDebug() << "core: free_c_args with a list the core did not hand out; ignored";
      return;
    }
    owned = it->second;
    g_lists.erase(it);
  }
  if (count != owned) qDebug() << "core: free_c_args with count" << count << "for a list of" << owned;
  for (int i = 0; i < owned; ++i) std::free(list[i]);
  std::free(list);
}

TAVRISOL_RUNNER_EXPORT int tavrisol_is_disable_installation() {
  return core_runner::readRunnerSettings().disableInstallation ? 1 : 0;
}

TAVRISOL_RUNNER_EXPORT int get_tavrisol_app_name(wchar_t* buffer, int length) {
  if (!buffer || length <= 0) return -1;
  const std::wstring name = QString::fromStdString(core_runner::readRunnerSettings().appName).toStdWString();
  if (name.size() >= size_t(length)) {
    qDebug() << "core: the app name does not fit in" << length << "characters";
    return -1;
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = L'\0';
  return 0;
}
