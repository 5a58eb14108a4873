// A directory of 10,000 entries from the core's listing text to a file pane's painted viewport:
// decoded, formatted, sorted, handed to the side's controller (the pane's table follows it) and
// the visible rows painted, against nlohmann's parse of the same text in the same run. Budget:
// 16 ms a run. Needs BRISEN_BIN_DIR (the build's bin/ folder) for the stand-in core that the
// session object's window runs against.
#include "desktop/pages/file_manager_view.h"
#include "models/ffi.h"
#include "models/file_model.h"

#include "tests/app/models/session_fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <random>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kPaneEntries = 10000;

const std::string& paneListingText() {
  static const std::string text = [] {
    static const char* const extensions[] = {".txt", ".TXT", ".tar.gz", "", ".cpp", ".png", "."};
    std::mt19937 random(11);
    Json entries = Json::array();
    for (int i = 0; i < kPaneEntries; ++i) {
      const bool folder = i % 10 == 0;
      std::string name = (random() % 2 ? "File " : "file-") + std::to_string(random() % 100000);
      if (!folder) name += extensions[random() % 7];
      entries.push_back({{"entry_type", folder ? 0 : 4},
                         {"modified_time", 1600000000 + int64_t(random() % 100000000)},
                         {"name", name},
                         {"size", folder ? 0 : int64_t(random() % (1 << 30))}});
    }
    return Json{{"id", 0}, {"path", "/home/user/Downloads"}, {"entries", entries}}.dump();
  }();
  return text;
}

double parseOnlyNanos(const std::string& text, int rounds) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(Json::parse(text));
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / rounds;
}

struct PaneSession {
  StandInCore core;
  SessionFixture fixture{core};
  std::unique_ptr<FFI> ffi;
  std::unique_ptr<QWidget> host;
  FileManagerView* pane = nullptr;

  bool start() {
    if (!fixture.start()) return false;
    ffi = fixture.makeSession();
    host = std::make_unique<QWidget>();
    host->resize(1300, 800);
    pane = new FileManagerView(fixture.app(), ffi->fileModel().localController(), *ffi, host.get());
    pane->resize(480, 800);
    host->show();
    QApplication::processEvents();
    return true;
  }
};

void BM_JsonParseOnly(benchmark::State& state) {
  const std::string& text = paneListingText();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
}

// From the listing's text to the pane's viewport painted, each sort column in turn.
void BM_ListingToPaintedPane(benchmark::State& state) {
  PaneSession s;
  if (!s.start()) {
    state.SkipWithError("no session object (is BRISEN_BIN_DIR set?)");
    return;
  }
  const QString text = QString::fromStdString(paneListingText());
  const double baseline = parseOnlyNanos(paneListingText(), 20);
  FileController& side = s.ffi->fileModel().localController();
  QWidget* viewport = FileManagerView::TestAccess::listView(*s.pane)->viewport();
  QImage target(viewport->size(), QImage::Format_ARGB32_Premultiplied);
  const SortBy sorts[] = {SortBy::name, SortBy::modified, SortBy::size, SortBy::type};
  double total = 0;
  double paneOnly = 0; // from the controller's listing to the painted viewport
  int round = 0;
  for (auto _ : state) {
    const SortBy sort = sorts[round++ % 4];
    const auto start = std::chrono::steady_clock::now();
    FileDirectory listing = FileDirectory::fromJsonText(text);
    listing.format(false, sort);
    const auto decoded = std::chrono::steady_clock::now();
    side.directory.update([&](FileDirectory& shown) { shown = std::move(listing); });
    viewport->render(&target); // the paint the event loop would make next
    const auto end = std::chrono::steady_clock::now();
    total += std::chrono::duration<double, std::nano>(end - start).count();
    paneOnly += std::chrono::duration<double, std::nano>(end - decoded).count();
  }
  if (s.pane->listModel()->rowCount() != kPaneEntries) state.SkipWithError("the pane does not show the listing");
  state.counters["parse_ms"] = baseline / 1e6;
  state.counters["run_ms"] = total / double(state.iterations()) / 1e6;
  state.counters["pane_ms"] = paneOnly / double(state.iterations()) / 1e6;
  state.counters["ratio_to_parse"] = total / double(state.iterations()) / baseline;
}

} // namespace

BENCHMARK(BM_JsonParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingToPaintedPane)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
