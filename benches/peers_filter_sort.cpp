// A peer view's filter and sort over 10,000 peers, run on each keystroke of the search and each
// change of the sort key: matchPeers for every key with the searches "", "12" and "office", against
// std::sort of the same records by id in the same run (the floor any sort of them costs). Also the
// decode of a 10,000-peer load event and a 1,000-id online answer applied to it. Budget: 16 ms a run.
#include "models/peer_model.h"
#include "models/peer_tab_model.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kPeers = 10000;

// Varied like the stand-in core's generated peers: some aliases, mixed-case and empty host names.
Json generatedPeers(int count) {
  static const char* const aliases[] = {"office", "Lab", "kiosk", "Zed", "alpha"};
  static const char* const hosts[] = {"PC-", "desk", "Server", "laptop", "BUILD"};
  static const char* const users[] = {"ann", "Bob", "carol", ""};
  static const char* const platforms[] = {"Windows", "Linux", "Mac OS", "Android"};
  std::mt19937 random(7);
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    Peer peer;
    peer.id = QString::number(100000000LL + 100LL * i);
    if (random() % 3 == 0) peer.alias = QString::fromUtf8(aliases[random() % 5]) + QString::number(i);
    if (random() % 7 != 0) peer.hostname = QString::fromUtf8(hosts[random() % 5]) + QString::number(random() % 1000);
    peer.username = QString::fromUtf8(users[random() % 4]);
    peer.platform = QString::fromUtf8(platforms[i % 4]);
    list.push_back(peer.toJson());
  }
  return list;
}

PeerList freshPeers() {
  static const std::string text = generatedPeers(kPeers).dump();
  PeerList peers = Peers::_decodePeers(text);
  for (size_t i = 0; i < peers.size(); i += 2) peers[i]->online = true;
  // A shuffled start, so every run sorts from the same unsorted order.
  std::shuffle(peers.begin(), peers.end(), std::mt19937(11));
  return peers;
}

void BM_MatchPeers(benchmark::State& state, const char* sortKey, const char* search) {
  const PeerList start = freshPeers();
  for (auto _ : state) {
    state.PauseTiming();
    PeerList list = start;
    state.ResumeTiming();
    PeerList shown = matchPeers(QString::fromUtf8(search), QString::fromUtf8(sortKey), list,
                                QStringLiteral("load_fav_peers"), PeerTabIndex::fav);
    benchmark::DoNotOptimize(shown.data());
  }
}

void BM_StdSortById(benchmark::State& state) {
  const PeerList start = freshPeers();
  for (auto _ : state) {
    state.PauseTiming();
    PeerList list = start;
    state.ResumeTiming();
    std::sort(list.begin(), list.end(), [](const PeerPtr& a, const PeerPtr& b) { return a->id < b->id; });
    benchmark::DoNotOptimize(list.data());
  }
}

void BM_LoadDecode(benchmark::State& state) {
  const Json event{{"name", "load_fav_peers"}, {"peers", generatedPeers(kPeers).dump()}};
  Peers list(QStringLiteral("fav peer"), QStringLiteral("load_fav_peers"));
  for (auto _ : state) list._updatePeers(event);
  benchmark::DoNotOptimize(list.peers.data());
}

void BM_OnlineAnswer(benchmark::State& state) {
  Peers list(QStringLiteral("fav peer"), QStringLiteral("load_fav_peers"));
  list._updatePeers(Json{{"name", "load_fav_peers"}, {"peers", generatedPeers(kPeers).dump()}});
  std::string onlines;
  std::string offlines;
  for (int i = 0; i < 1000; ++i) (i % 2 ? offlines : onlines) += std::to_string(100000000LL + 1000LL * i) + ",";
  const Json answer{{"name", "callback_query_onlines"}, {"onlines", onlines}, {"offlines", offlines}};
  const Json reverse{{"name", "callback_query_onlines"}, {"onlines", offlines}, {"offlines", onlines}};
  bool flip = false;
  for (auto _ : state) {
    list._updateOnlineState(flip ? reverse : answer); // every run changes 1,000 flags
    flip = !flip;
  }
}

} // namespace

BENCHMARK(BM_StdSortById)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPeers, id_all, "Remote ID", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPeers, id_12, "Remote ID", "12")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPeers, id_office, "Remote ID", "office")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPeers, host_all, "Remote Host", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPeers, host_12, "Remote Host", "12")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPeers, host_office, "Remote Host", "office")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPeers, user_all, "Username", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPeers, user_12, "Username", "12")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPeers, user_office, "Username", "office")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPeers, status_all, "Status", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPeers, status_12, "Status", "12")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPeers, status_office, "Status", "office")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnlineAnswer)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
