#include "stand_in_core.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

StandInCore::StandInCore() {
  // The core keeps its stores in its config folder: a test process gets a fresh one of its own,
  // never the user's, unless the test chose a folder itself.
  if (qEnvironmentVariableIsEmpty("BRISENDESK_CONFIG_DIR")) {
    static QTemporaryDir config;
    qputenv("BRISENDESK_CONFIG_DIR", QFile::encodeName(config.path()));
  }
  // A folder made for the test gets a peer store that held peers once and holds none now: its lists
  // start empty, without the demo peers a new store gets. A folder still to be made starts as new.
  const QDir configDir(qEnvironmentVariable("BRISENDESK_CONFIG_DIR"));
  QFile peers(configDir.filePath(QStringLiteral("peers.json")));
  if (configDir.exists() && !peers.exists() && peers.open(QIODevice::WriteOnly)) peers.write(R"({"peers":{}})");
  const QByteArray binDir = qgetenv("BRISEN_BIN_DIR");
  const QByteArray path = binDir + "/libtavrisol.so";
  // Kept open for the life of the process: its worker thread must not outlive its code.
  m_handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!m_handle) {
    std::fprintf(stderr, "cannot open %s: %s\n", path.constData(), dlerror());
    std::abort();
  }
}

template <class F> F StandInCore::symbol(const char* name) {
  void* address = dlsym(m_handle, name);
  if (!address) {
    std::fprintf(stderr, "the stand-in core lacks %s\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(address);
}

bool StandInCore::exports(const char* symbol) const { return dlsym(m_handle, symbol) != nullptr; }

void StandInCore::reset() { symbol<void (*)()>("tavrisol_test_reset")(); }

void StandInCore::scriptPosts(const char* op, const std::string& messagesJson) {
  if (!symbol<bool (*)(const char*, const char*)>("tavrisol_test_script_posts")(op, messagesJson.c_str())) {
    std::fprintf(stderr, "bad scripted messages for %s: %s\n", op, messagesJson.c_str());
    std::abort();
  }
}

void StandInCore::scriptSync(const char* op, const std::string& recordJson) {
  if (!symbol<bool (*)(const char*, const char*)>("tavrisol_test_script_sync")(op, recordJson.c_str())) {
    std::fprintf(stderr, "bad scripted record for %s: %s\n", op, recordJson.c_str());
    std::abort();
  }
}

void StandInCore::scriptDefault(const char* op) {
  symbol<bool (*)(const char*)>("tavrisol_test_script_default")(op);
}

bool StandInCore::post(int64_t port, const std::string& messageJson) {
  return symbol<bool (*)(int64_t, const char*)>("tavrisol_test_post")(port, messageJson.c_str());
}

void StandInCore::waitIdle() { symbol<void (*)()>("tavrisol_test_wait_idle")(); }

void StandInCore::drain() {
  // Bounded: a poll that keeps asking would otherwise hold the test here.
  for (int round = 0; round < 20; ++round) {
    waitIdle();
    const int64_t posted = counter("posted");
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    waitIdle();
    if (counter("posted") == posted) return;
  }
}

int64_t StandInCore::calls(const char* op) { return symbol<int64_t (*)(const char*)>("tavrisol_test_call_count")(op); }

int64_t StandInCore::lastPort(const char* op) {
  return symbol<int64_t (*)(const char*)>("tavrisol_test_last_port")(op);
}

std::string StandInCore::lastArgs(const char* op) {
  auto fn = symbol<size_t (*)(const char*, char*, size_t)>("tavrisol_test_last_args");
  const size_t size = fn(op, nullptr, 0);
  if (size == 0) return {};
  std::vector<char> buffer(size + 1);
  fn(op, buffer.data(), buffer.size());
  return std::string(buffer.data(), size);
}

int64_t StandInCore::counter(const char* name) {
  return symbol<int64_t (*)(const char*)>("tavrisol_test_counter")(name);
}

void StandInCore::putFrame(const char* sessionId, int32_t display, const std::string& bytes) {
  symbol<void (*)(const char*, int32_t, const uint8_t*, size_t)>("tavrisol_test_put_frame")(
      sessionId, display, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool StandInCore::cmPlay(const std::string& stepsJson) {
  return symbol<bool (*)(const char*)>("tavrisol_test_cm_play")(stepsJson.c_str());
}

std::string StandInCore::cmLog() {
  auto fn = symbol<size_t (*)(char*, size_t)>("tavrisol_test_cm_log");
  // The core's thread may note a call between asking the size and copying: copy until it fits, or a
  // cut log would read as broken JSON.
  std::vector<char> buffer(fn(nullptr, 0) + 1);
  for (;;) {
    const size_t size = fn(buffer.data(), buffer.size());
    if (size < buffer.size()) return std::string(buffer.data(), size);
    buffer.resize(size + 1);
  }
}

bool StandInCore::setFact(const char* name, const std::string& json) {
  return symbol<bool (*)(const char*, const char*)>("tavrisol_test_set_fact")(name, json.c_str());
}

bool StandInCore::scriptAccountAuth(const std::string& answersJson) {
  return symbol<bool (*)(const char*)>("tavrisol_test_script_account_auth")(answersJson.c_str());
}
