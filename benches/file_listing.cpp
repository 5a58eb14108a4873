// A directory of 10,000 entries from the core's listing text to what a pane shows: decoded,
// formatted, sorted by each column in each direction and the selection reconciled with it, against
// nlohmann's parse of the same text in the same run (the floor any decode of it costs). Budget:
// 16 ms a run.
#include "models/file_model.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kEntries = 10000;

// Folders, files with a handful of extensions and mixed-case names, sizes and dates spread out.
const std::string& listingText() {
  static const std::string text = [] {
    static const char* const extensions[] = {".txt", ".TXT", ".tar.gz", "", ".cpp", ".png", "."};
    std::mt19937 random(5);
    Json entries = Json::array();
    for (int i = 0; i < kEntries; ++i) {
      const bool folder = i % 10 == 0;
      std::string name = (random() % 2 ? "File_" : "file-") + std::to_string(random() % 100000);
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

void BM_ListingToPane(benchmark::State& state, SortBy sort, bool ascending) {
  const QString text = QString::fromStdString(listingText());
  SelectedItems selection(true);
  {
    FileDirectory first = FileDirectory::fromJsonText(text);
    first.format(false);
    for (size_t i = 0; i < first.entries.size(); i += 100) selection.add(first.entries[i]);
  }
  for (auto _ : state) {
    FileDirectory listing = FileDirectory::fromJsonText(text);
    listing.format(false);
    listing.changeSortStyle(sort, ascending);
    selection.reconcile(listing.entries);
    benchmark::DoNotOptimize(listing.entries.data());
  }
}

void BM_JsonParseOnly(benchmark::State& state) {
  const std::string& text = listingText();
  for (auto _ : state) {
    Json parsed = Json::parse(text);
    benchmark::DoNotOptimize(parsed);
  }
}

} // namespace

BENCHMARK(BM_JsonParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListingToPane, name_up, SortBy::name, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListingToPane, name_down, SortBy::name, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListingToPane, type_up, SortBy::type, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListingToPane, type_down, SortBy::type, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListingToPane, modified_up, SortBy::modified, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListingToPane, modified_down, SortBy::modified, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListingToPane, size_up, SortBy::size, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListingToPane, size_down, SortBy::size, false)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
