// A 10,000-peer address book read as the per-book server sends it, in 100 pages of 100: each page's
// text decoded (jsonDecodeRespMap) and its peers merged into the book by id (mergeAbPeerPage), against
// the JSON library parsing the same 100 texts and nothing more, in the same run. The merge keeps an
// index of the ids, so a page costs the same however many came before it.
#include "models/ab_model.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kPeers = 10000;
constexpr int kPageSize = 100;

// Peers as a server keeps them: every key of the peer map, some aliases, tags and notes.
const std::vector<QString>& pageTexts() {
  static const std::vector<QString> pages = [] {
    static const char* const platforms[] = {"Windows", "Linux", "Mac OS", "Android"};
    std::mt19937 random(5);
    std::vector<QString> out;
    for (int page = 0; page < kPeers / kPageSize; ++page) {
      Json data = Json::array();
      for (int i = page * kPageSize; i < (page + 1) * kPageSize; ++i) {
        Peer peer;
        peer.id = QString::number(100000000LL + i);
        peer.hash = QStringLiteral("hash%1").arg(random() % 100000);
        peer.username = QStringLiteral("user%1").arg(random() % 50);
        peer.hostname = QStringLiteral("host-%1").arg(i);
        peer.platform = QString::fromUtf8(platforms[i % 4]);
        if (random() % 3 == 0) peer.alias = QStringLiteral("alias %1").arg(i);
        if (random() % 2 == 0) peer.tags = {QStringLiteral("office"), QStringLiteral("lab")};
        if (random() % 5 == 0) peer.note = QStringLiteral("a note about the peer");
        data.push_back(peer.toJson());
      }
      out.push_back(QString::fromStdString(Json{{"total", kPeers}, {"data", std::move(data)}}.dump()));
    }
    return out;
  }();
  return pages;
}

void BM_DecodeAndMergeBook(benchmark::State& state) {
  const auto& pages = pageTexts();
  for (auto _ : state) {
    PeerList book;
    QHash<QString, size_t> index;
    for (const QString& text : pages) mergeAbPeerPage(jsonDecodeRespMap(text, 200), book, index);
    benchmark::DoNotOptimize(book.data());
    if (book.size() != size_t(kPeers)) state.SkipWithError("the book lost peers");
  }
}

// The floor: parsing the same texts, as any reader of them must.
void BM_ParsePagesOnly(benchmark::State& state) {
  const auto& pages = pageTexts();
  for (auto _ : state) {
    size_t peers = 0;
    for (const QString& text : pages) peers += Json::parse(text.toStdString())["data"].size();
    benchmark::DoNotOptimize(peers);
  }
}

BENCHMARK(BM_DecodeAndMergeBook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePagesOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Measured on the 8-core virtual machine of BUILD_COST.md (release build, others building beside it):
// 50.1 ms to decode and merge the 100 pages against 29.9 ms for parsing them alone, a ratio of 1.7.
// Reading the peers into records and the index adds two thirds of the parse; nothing grows with the
// pages already read.
