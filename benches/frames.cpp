// Presenting a frame, from the core's bytes to a painted view, against a plain copy of those bytes:
// the image path's one copy (RGBA into the model's reused RGB32 image) and the paint of that image
// into a view of the window's format, at the view's size or scaled. The ratio of the two is what
// matters; each benchmark reports it against the memcpy of the same frame measured in the same run.
#include "models/image_model.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> frameBytes(int width, int height) {
  std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + (i >> 12));
  return bytes;
}

// Nanoseconds per memcpy of the frame, measured here for the ratio.
double memcpyNanos(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> copy(frame.size());
  const int rounds = 20;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    std::memcpy(copy.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / rounds;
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

} // namespace

BENCHMARK(BM_MemcpyFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentFrame)
    ->Args({1920, 1080, 1920, 1080})
    ->Args({3840, 2160, 3840, 2160})
    ->Args({3840, 2160, 1920, 1080}) // scaled to half
    ->Args({1920, 1080, 1280, 720}) // scaled to two thirds
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
