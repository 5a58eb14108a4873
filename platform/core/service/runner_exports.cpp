// The four exports the runner binds at start: the core reads the process command line itself and
// answers the arguments the app gets on top of it, or null when it has dealt with the command line.

#include "stores/core_build.h"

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

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#define TAVRISOL_RUNNER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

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

// Where a stop signal is announced; a handler may run on any thread, so it only writes a byte.
std::atomic<int> g_stopPipe{-1};

void onStopSignal(int) {
  const int savedErrno = errno;
  const int fd = g_stopPipe.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

// The service's work is done elsewhere in a real core; this one waits until it is told to stop.
void serveUntilStopped() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    qDebug() << "core: cannot wait for the stop signal";
    return;
  }
  g_stopPipe = fds[1];
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction previousTerm {}, previousInt {};
  sigaction(SIGTERM, &action, &previousTerm);
  sigaction(SIGINT, &action, &previousInt);
  qDebug() << "core: service running until it is stopped";
  char byte = 0;
  while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
  }
  qDebug() << "core: service stopped";
  sigaction(SIGTERM, &previousTerm, nullptr);
  sigaction(SIGINT, &previousInt, nullptr);
  g_stopPipe = -1;
  ::close(fds[0]);
  ::close(fds[1]);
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
    std::printf("%s\n", core::CoreBuild::current().version.c_str());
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
  return core::CoreBuild::current().disableInstallation ? 1 : 0;
}

TAVRISOL_RUNNER_EXPORT int get_tavrisol_app_name(wchar_t* buffer, int length) {
  if (!buffer || length <= 0) return -1;
  const std::wstring name = QString::fromStdString(core::CoreBuild::current().appName).toStdWString();
  if (name.size() >= size_t(length)) {
    qDebug() << "core: the app name does not fit in" << length << "characters";
    return -1;
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = L'\0';
  return 0;
}
