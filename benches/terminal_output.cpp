// A remote terminal's output at full speed: 64 MiB of mixed output (plain and coloured text, UTF-8
// of two to four bytes, cursor moves, erased lines) as the core sends it, "terminal_response" data
// events of Base64 chunks, through the terminal model (decoding, the stream filter, libvterm, the
// scroll-back) to the terminal view painted at 60 Hz; against vterm_input_write of the same bytes in
// the same run, the floor of any libvterm terminal. Reported: MB/s of both and their ratio. Needs
// BRISEN_BIN_DIR (the build's bin/ folder) for the stand-in core of the session object's window.
#include "widgets/terminal_view.h"
#include "models/ffi.h"
#include "models/terminal_model.h"

#include "tests/app/models/session_fixture.h"

#include <benchmark/benchmark.h>

#include <vterm.h>

#include <QApplication>

#include <nlohmann/json.hpp>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kTotalBytes = 64u * 1024 * 1024;
constexpr size_t kChunkBytes = 12288; // what the stand-in core reads at a time: 16 KiB of Base64

std::string mixedOutput(size_t total) {
  static const char* const pieces[] = {
      "drwxr-xr-x  2 user user  4096 Jan  1 12:00 ", "\x1b[01;34mfolder\x1b[0m  ", "\x1b[32mok\x1b[0m ",
      "caf\xc3\xa9 ", "\xe4\xb8\xad\xe6\x96\x87 ", "\xf0\x9f\x98\x80 ", "\x1b[1;31mERROR\x1b[0m: ",
      "\x1b[38;5;208mwarn\x1b[0m ", "\x1b[48;2;30;30;30m  \x1b[0m", "\x1b[K", "\x1b[2A\x1b[2B", "\t",
      "the quick brown fox jumps over the lazy dog ", "0123456789 ", "\r\n", "\r\n", "\r\n"};
  std::mt19937 random(7);
  std::string out;
  out.reserve(total + 256);
  while (out.size() < total) out += pieces[random() % (sizeof pieces / sizeof *pieces)];
  out.resize(total);
  return out;
}

std::vector<Json> dataEvents(const std::string& bytes) {
  std::vector<Json> events;
  for (size_t at = 0; at < bytes.size(); at += kChunkBytes) {
    const QByteArray chunk = QByteArray::fromRawData(bytes.data() + at, qsizetype(std::min(kChunkBytes, bytes.size() - at)));
    events.push_back(Json{{"name", "terminal_response"},
                          {"type", "data"},
                          {"terminal_id", 1},
                          {"data", chunk.toBase64().toStdString()}});
  }
  return events;
}

double plainVtermSeconds(const std::string& bytes) {
  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  const auto start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < bytes.size(); at += kChunkBytes)
    vterm_input_write(vt, bytes.data() + at, std::min(kChunkBytes, bytes.size() - at));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  vterm_free(vt);
  return seconds;
}

void BM_TerminalOutputToPaintedView(benchmark::State& state) {
  const std::string bytes = mixedOutput(kTotalBytes);
  const std::vector<Json> events = dataEvents(bytes);
  StandInCore core;
  SessionFixture fixture(core);
  if (!fixture.start()) {
    state.SkipWithError("no window (is BRISEN_BIN_DIR set?)");
    return;
  }
  double ours = 0;
  double plain = 0;
  int64_t paints = 0;
  for (auto _ : state) {
    auto ffi = fixture.makeSession();
    auto model = std::make_shared<TerminalModel>(*ffi, 1);
    ffi->registerTerminalModel(1, model);
    TerminalView view(model->terminal(), model->terminalController());
    view.resize(view.sizeHint());
    view.show();
    while (!TerminalModel::TestAccess::isViewReady(*model)) QApplication::processEvents();
    const auto frame = std::chrono::microseconds(16667);
    const auto start = std::chrono::steady_clock::now();
    auto nextPaint = start + frame;
    for (const Json& e : events) {
      model->handleTerminalResponse(e);
      if (std::chrono::steady_clock::now() >= nextPaint) {
        view.repaint(); // what the event loop's next frame would paint
        ++paints;
        nextPaint += frame;
      }
    }
    view.repaint();
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    plain += plainVtermSeconds(bytes);
    ffi->unregisterTerminalModel(1);
  }
  const double mb = double(kTotalBytes) / 1e6 * double(state.iterations());
  state.counters["ours_MBps"] = mb / ours;
  state.counters["vterm_MBps"] = mb / plain;
  state.counters["ratio_to_vterm"] = ours / plain;
  state.counters["paints"] = double(paints) / double(state.iterations());
}

} // namespace

BENCHMARK(BM_TerminalOutputToPaintedView)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
