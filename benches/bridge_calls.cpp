// The bridge's round trips through the stand-in core: a sync call of a small operation, and an
// async call from the typed method to the task's completion (the core answers from its worker
// thread, the reply crosses the window's queue). A plain UTF-8 copy of the argument is the
// baseline the ratios are read against.

#include "generated_bridge/tavrisol_impl.h"

#include <uiengine/engine.h>

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <QApplication>
#include <QUuid>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct Core {
  void* handle = nullptr;
  bool (*scriptDefault)(const char*) = nullptr;
  Core() {
    QByteArray binDir = qgetenv("BRISEN_BIN_DIR");
    if (binDir.isEmpty()) binDir = (QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).toUtf8();
    const QByteArray path = binDir + "/libtavrisol.so";
    handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "cannot open %s (set BRISEN_BIN_DIR): %s\n", path.constData(), dlerror());
      std::exit(1);
    }
    scriptDefault = reinterpret_cast<bool (*)(const char*)>(dlsym(handle, "tavrisol_test_script_default"));
  }
};

Core& core() {
  static Core c;
  return c;
}

struct Window {
  uiengine::Engine engine;
  BridgeTypeSet built;
  TavrisolImpl bridge{libraryLookup(core().handle), engine, built};
};

void BM_Utf8CopyBaseline(benchmark::State& state) {
  const QString key = QStringLiteral("enable-open-new-connections-in-tabs");
  for (auto _ : state) {
    QByteArray bytes = key.toUtf8();
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_Utf8CopyBaseline);

void BM_SyncCall(benchmark::State& state) {
  auto window = std::make_unique<Window>();
  const QString key = QStringLiteral("enable-open-new-connections-in-tabs");
  for (auto _ : state) {
    core().scriptDefault("main_get_option_sync"); // the bare default: no option store in the way
    benchmark::DoNotOptimize(window->bridge.mainGetOptionSync(key));
  }
}
BENCHMARK(BM_SyncCall);

QCoro::Task<> awaitOption(TavrisolImpl& bridge, const QString& key, bool& done) {
  co_await bridge.mainGetOption(key);
  done = true;
}

void BM_AsyncCall(benchmark::State& state) {
  auto window = std::make_unique<Window>();
  const QString key = QStringLiteral("enable-open-new-connections-in-tabs");
  for (auto _ : state) {
    core().scriptDefault("main_get_option");
    bool done = false;
    awaitOption(window->bridge, key, done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}
BENCHMARK(BM_AsyncCall);

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
