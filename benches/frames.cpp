// Presenting a frame, from the core's bytes to a painted view, against a plain copy of those bytes:
// the image path's one copy (RGBA into the model's reused RGB32 image) and the paint of that image
// into a view of the window's format, at the view's size or scaled; then the whole path of the stand-in
// core's frames (the core's notice, onRgba, the copy, nextRgba and the image area's paint in an
// offscreen window). The ratio is what matters; each benchmark reports it against the memcpy of the
// same frame measured in the same run. The whole path needs BRISEN_BIN_DIR (the build's bin/ folder).
#include "desktop/pages/image_paint.h"
#include "models/canvas_model.h"
#include "models/ffi.h"
#include "context/platform_ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"

#include "tests/app/models/session_fixture.h"

#include "frame_timing.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> frameBytes(int width, int height) {
  std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + (i >> 12));
  return bytes;
}

void BM_MemcpyFrame(benchmark::State& state) {
  const auto frame = frameBytes(int(state.range(0)), int(state.range(1)));
  std::vector<uint8_t> copy(frame.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}

// Frame width, height, then the view's width and height.
void BM_PresentFrame(benchmark::State& state) {
  const int width = int(state.range(0));
  const int height = int(state.range(1));
  const QSize view(int(state.range(2)), int(state.range(3)));
  const auto frame = frameBytes(width, height);
  QImage image; // the model's image, reused while the size stays
  QImage window(view, QImage::Format_ARGB32_Premultiplied); // what the view paints into
  const double baseline = memcpyNanos(frame);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!decodeImageFromPixels(frame, width, height, image)) state.SkipWithError("not decodable");
    QPainter painter(&window);
    painter.drawImage(QRect(QPoint(0, 0), view), image);
    painter.end();
    benchmark::DoNotOptimize(window.constBits());
    total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ratio_to_memcpy"] = total / double(state.iterations()) / baseline;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}

// A session to a demo peer of the stand-in core whose one display has the frame's size, sending its
// next frame as soon as the last is acknowledged, shown by the image area in a window of the view's size.
struct CoreFrameSession {
  StandInCore core;
  SessionFixture fixture{core};
  std::unique_ptr<FFI> ffi;
  Rx<bool> zoomCursor{false};
  Rx<bool> overImage{false};
  Rx<bool> keyboard{true};
  Rx<bool> remoteMoved{false};
  QWidget host;
  ImagePaint* paint = nullptr;

  bool start(int width, int height) {
    const std::string peer = "{\"id\": \"100200399\", \"frame_interval_ms\": 0, \"displays\": [{\"width\": " +
                             std::to_string(width) + ", \"height\": " + std::to_string(height) + "}]}";
    if (!fixture.startWith({peer})) return false;
    ffi = fixture.connect("100200399", SessionFixture::Ready::frameAndPeerInfo);
    if (!ffi) return false;
    ffi->imageModel().setUseTextureRender(false); // the image path
    paint = new ImagePaint(*ffi, zoomCursor, overImage, keyboard, remoteMoved, {}, &host);
    host.show();
    return QTest::qWaitForWindowExposed(&host);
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
  // Runs the event loop until the image area has painted one more frame.
  bool nextPainted() {
    ImageSurface* surface = paint->content()->surface();
    const uint64_t before = ImageSurface::TestAccess::paintedFrames(*surface);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ImageSurface::TestAccess::paintedFrames(*surface) == before && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    return ImageSurface::TestAccess::paintedFrames(*surface) > before;
  }
};

// Frame width and height, then the view's. Reports per painted frame the wall time and the GUI
// thread's CPU time (the app's part: notice, copy, acknowledgement, paint), both against the memcpy;
// the core draws its next frame on its own thread meanwhile.
void BM_CoreFrameToPainted(benchmark::State& state) {
  const int width = int(state.range(0));
  const int height = int(state.range(1));
  const QSize view(int(state.range(2)), int(state.range(3)));
  CoreFrameSession s;
  if (!s.start(width, height)) {
    state.SkipWithError("no frame from the stand-in core (is BRISEN_BIN_DIR set?)");
    return;
  }
  s.place(view, double(view.width()) / width);
  for (int i = 0; i < 10; ++i) s.nextPainted(); // warm up: images made, caches filled
  const double baseline = memcpyNanos(frameBytes(width, height));
  const auto acks = [&] { return s.fixture.peers.frameCounts(s.ffi->sessionId, 0).value("acks", 0); };
  const int acksBefore = acks();
  double cpu = 0;
  int painted = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const double cpuStart = threadCpuNanos();
    if (!s.nextPainted()) state.SkipWithError("the frame was not painted");
    cpu += threadCpuNanos() - cpuStart;
    ++painted;
  }
  state.counters["memcpy_ms"] = baseline / 1e6;
  state.counters["cpu_to_memcpy"] = cpu / painted / baseline;
  const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.counters["wall_to_memcpy"] = wall / painted / baseline;
  // Above 1 when the view paints less often than frames come (the paint coalesces updates).
  state.counters["frames_per_paint"] = (acks() - acksBefore) / double(painted);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(width) * height * 4);
}

} // namespace

BENCHMARK(BM_MemcpyFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentFrame)
    ->Args({1920, 1080, 1920, 1080})
    ->Args({3840, 2160, 3840, 2160})
    ->Args({3840, 2160, 1920, 1080}) // scaled to half
    ->Args({1920, 1080, 1280, 720}) // scaled to two thirds
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CoreFrameToPainted)
    ->Args({3840, 2160, 3840, 2160})
    ->Args({3840, 2160, 1920, 1080}) // scaled to half
    ->Args({1920, 1080, 1280, 720}) // scaled to two thirds
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
