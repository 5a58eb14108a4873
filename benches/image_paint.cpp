// A 3840 x 2160 frame from the session's notice to the painted view, at 60 frames a second: the
// image model's one copy into its reused image, its notice, and the image area's paint of it on the
// window's event loop (at 1:1 and halved), against a memcpy of the same frame measured in the same
// run. Reports per frame: the time from the frame's bytes being handed over to the end of the paint
// (the benchmark's time), the GUI thread's CPU time, both as ratios to the memcpy, and the share of
// a 60 fps frame's 16.7 ms the CPU time takes. Needs BRISEN_BIN_DIR (the build's bin/ folder with
// libtavrisol.so): the session object lives in a window started against the stand-in core.

#include "desktop/pages/image_paint.h"
#include "models/canvas_model.h"
#include "models/ffi.h"
#include "context/platform_ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/peer_info.h"

#include "tests/app/models/session_fixture.h"

#include "frame_timing.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace {

constexpr int kFrameWidth = 3840;
constexpr int kFrameHeight = 2160;
constexpr std::chrono::nanoseconds kFramePeriod{16'666'667};

struct PaintBenchSession {
  StandInCore core;
  SessionFixture fixture{core};
  std::unique_ptr<FFI> ffi;
  Rx<bool> zoomCursor{false};
  Rx<bool> overImage{false};
  Rx<bool> keyboard{true};
  Rx<bool> remoteMoved{false};
  QWidget host;
  ImagePaint* paint = nullptr;
  std::vector<uint8_t> frame = std::vector<uint8_t>(size_t(kFrameWidth) * kFrameHeight * 4);

  bool start() {
    if (!fixture.start()) return false;
    ffi = fixture.makeSession(std::nullopt, false);
    ffi->id = QStringLiteral("100200300");
    PeerDisplay display;
    display.width = kFrameWidth;
    display.height = kFrameHeight;
    ffi->ffiModel().peerInfo().displays.set({display});
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 31 + (i >> 12));
    ffi->imageModel().setUseTextureRender(false); // the image path
    paint = new ImagePaint(*ffi, zoomCursor, overImage, keyboard, remoteMoved, {}, &host);
    host.show();
    if (!QTest::qWaitForWindowExposed(&host)) return false;
    place(QSize(kFrameWidth, kFrameHeight), 1);
    // The first frame runs the session's first-image steps; the view is placed after them.
    if (!present()) return false;
    return waitUntil([&] { return ffi->imageModel().image() != nullptr; }, 20000);
  }
  void place(QSize view, double scale) {
    host.resize(view);
    paint->resize(view);
    CanvasModel& c = ffi->canvasModel();
    c.size = QSizeF(view);
    c.scale = scale;
    c.x = 0;
    c.y = 0;
    c.scrollStyle = ScrollStyle::scrollauto;
    c.imageExceedsView.set(false);
    c.notifyListeners();
    QCoreApplication::processEvents();
  }
  // Hands the frame to the image model as the session does on a notice, then runs the event loop
  // until the image area has painted it.
  bool present() {
    ImageSurface* surface = paint->content()->surface();
    const uint64_t before = ImageSurface::TestAccess::paintedFrames(*surface);
    pending = ffi->imageModel().onRgba(0, std::span<const uint8_t>(frame));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ImageSurface::TestAccess::paintedFrames(*surface) == before && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    return ImageSurface::TestAccess::paintedFrames(*surface) > before;
  }
  std::optional<QCoro::Task<void>> pending; // the frame's task, kept until the next one
};

PaintBenchSession* g_session = nullptr;

void BM_MemcpyFrame(benchmark::State& state) {
  const auto& frame = g_session->frame;
  std::vector<uint8_t> copy(frame.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}

// The view's width and height; the scale follows from the frame's width.
void BM_NoticeToPainted(benchmark::State& state) {
  PaintBenchSession& s = *g_session;
  const QSize view(int(state.range(0)), int(state.range(1)));
  s.place(view, double(view.width()) / kFrameWidth);
  const double baseline = memcpyNanos(s.frame);
  double latency = 0;
  double cpu = 0;
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::this_thread::sleep_until(next); // frames come at 60 a second
    next += kFramePeriod;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuNanos();
    if (!s.present()) state.SkipWithError("the frame was not painted");
    const double cpuNanos = threadCpuNanos() - cpuStart;
    const double nanos = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(nanos / 1e9);
    latency += nanos;
    cpu += cpuNanos;
    if (std::chrono::steady_clock::now() > next) next = std::chrono::steady_clock::now(); // a late frame drops
  }
  const double n = double(state.iterations());
  state.counters["memcpy_ms"] = baseline / 1e6;
  state.counters["cpu_ms_per_frame"] = cpu / n / 1e6;
  state.counters["latency_to_memcpy"] = latency / n / baseline;
  state.counters["cpu_to_memcpy"] = cpu / n / baseline;
  state.counters["cpu_share_of_60fps"] = cpu / n / double(kFramePeriod.count());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.frame.size()));
}

} // namespace

BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoticeToPainted)
    ->Args({3840, 2160}) // 1:1
    ->Args({1920, 1080}) // halved
    ->UseManualTime()
    ->Iterations(240)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  auto session = std::make_unique<PaintBenchSession>();
  if (!session->start()) {
    std::fprintf(stderr, "the session object did not show its first frame (is BRISEN_BIN_DIR set?)\n");
    return 1;
  }
  g_session = session.get();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_session = nullptr;
  session.reset();
  return 0;
}
