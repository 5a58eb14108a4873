// Messages between windows and threads, on the GUI thread's one event loop:
// - an inter-window call from the main window to a session window and back, through the real
//   multi-window plugin (the caller's queue, the plugin, the target's queue, and back), against a
//   method call between the two sides of one engine (one queue hop each way) as the baseline;
// - messages posted from a worker thread through the engine's post function and delivered to a
//   receive port on the GUI thread, against Qt's own queued call from a thread as the baseline.
// Session windows run the engine tests' stand-in app library (ENGINE_TEST_APPS, default
// ../tests/engine_apps beside this program).

#include "plugins/casement/casement.h"
#include "plugins/casement/casement_plugin.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/native_object.h>
#include <uiengine/project.h>
#include <uiengine/registrar.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QObject>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using uiengine::Value;

QString engineTestApps() {
  const QString configured = qEnvironmentVariable("ENGINE_TEST_APPS");
  if (!configured.isEmpty()) return configured;
  return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../tests/engine_apps"));
}

QCoro::Task<void> roundTrip(QCoro::Task<Value> call, bool& done) {
  co_await std::move(call);
  done = true;
}

void runUntil(const bool& done) {
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_SameEngineCallBaseline(benchmark::State& state) {
  uiengine::Engine engine;
  uiengine::MethodChannel platformSide(engine.platformMessenger(), QStringLiteral("bench"));
  platformSide.setMethodCallHandler([](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
    result->success(call.arguments);
  });
  uiengine::MethodChannel appSide(engine.appMessenger(), QStringLiteral("bench"));
  int32_t i = 0;
  for (auto _ : state) {
    bool done = false;
    roundTrip(appSide.call(QStringLiteral("ping"), Value(i++)), done);
    runUntil(done);
  }
  platformSide.setMethodCallHandler({});
}
BENCHMARK(BM_SameEngineCallBaseline);

void BM_InterWindowRoundTrip(benchmark::State& state) {
  uiengine::Project project = uiengine::Project::forDataFolder(QStringLiteral("data"));
  project.baseDir = engineTestApps();
  project.appLibraryPath = QStringLiteral("libengine_test_app.so");
  uiengine::Engine mainEngine;
  auto plugin = std::make_unique<CasementPlugin>(project);
  plugin->registerWithRegistrar(mainEngine.registrarForPlugin(kCasementRegistrarName));
  Casement& main = Casement::forEngine(mainEngine);

  int windowId = -1;
  {
    bool done = false;
    [](Casement& casement, int& id, bool& finished) -> QCoro::Task<void> {
      try {
        id = (co_await casement.createWindow(QStringLiteral("{\"type\":1,\"id\":\"bench\"}"))).windowId();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "no session window: %s\n", e.what());
      }
      finished = true;
    }(main, windowId, done);
    runUntil(done);
  }
  if (windowId < 0) {
    state.SkipWithError("no session window (set ENGINE_TEST_APPS)");
    return;
  }
  Casement::forEngine(*plugin->engineOf(windowId))
      .setMethodHandler([](uiengine::MethodCall call, int) -> QCoro::Task<Value> { co_return call.arguments; });

  int32_t i = 0;
  for (auto _ : state) {
    bool done = false;
    roundTrip(main.invokeMethod(windowId, QStringLiteral("ping"), Value(i++)), done);
    runUntil(done);
  }
  plugin.reset();
}
BENCHMARK(BM_InterWindowRoundTrip);

constexpr int kBatch = 10000;

// A receiver on the GUI thread for Qt's own queued calls.
class Counter : public QObject {
public:
  int received = 0;
};

void BM_QueuedCallFromThreadBaseline(benchmark::State& state) {
  Counter counter;
  for (auto _ : state) {
    counter.received = 0;
    std::thread worker([&counter] {
      for (int n = 0; n < kBatch; ++n)
        QMetaObject::invokeMethod(&counter, [&counter] { ++counter.received; }, Qt::QueuedConnection);
    });
    while (counter.received < kBatch) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_QueuedCallFromThreadBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PostFunctionFromThread(benchmark::State& state) {
  uiengine::Engine engine;
  int received = 0;
  std::unique_ptr<uiengine::ReceivePort> port = engine.openPort([&received](const Value&) { ++received; }, false);
  const int64_t portId = port->id();
  const UiPostFn post = uiengine::Engine::postFunction();
  std::atomic<int> refused{0};
  for (auto _ : state) {
    received = 0;
    std::thread worker([post, portId, &refused] {
      for (int n = 0; n < kBatch; ++n) {
        UiNativeObject message{};
        message.kind = UiNativeObject_Int32;
        message.value.as_int32 = n;
        if (!post(portId, &message)) ++refused;
      }
    });
    while (received + refused.load() < kBatch) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    refused = 0;
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PostFunctionFromThread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
