// The connection manager's file-action log under a busy client: one progress event of 100 jobs
// into a table of 10,000 rows (each job's row found by its id), against parsing the event's JSON
// alone; and one event of one job from the model to the log page painted again, with 10,000 rows
// against 10. The ratio is what matters: each benchmark reports it against a baseline measured in
// the same run. Needs BRISEN_BIN_DIR (the build's bin/ folder) for the
// stand-in core that the session object's window runs against.
#include "context/app_context.h"
#include "desktop/pages/server_page_file_log.h"
#include "context/platform_ffi.h"
#include "models/cm_file_model.h"
#include "models/ffi.h"
#include "models/server_model.h"

#include "tests/app/models/session_fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kConnId = 1;

// One "transfer" value: `jobs` jobs whose ids are spread over the table's rows, the last ones near its end.
std::string transferValue(int jobs, int rows, int64_t round) {
  Json list = Json::array();
  for (int j = 0; j < jobs; ++j) {
    const int id = 1 + int((int64_t(j) * rows) / jobs + (rows / jobs - 1));
    list.push_back(Json{{"connId", kConnId}, {"id", std::to_string(id)}, {"dataSource", "C:\\data\\file" + std::to_string(id)},
                        {"isRemote", false}, {"totalSize", 1 << 30}, {"finishedSize", round * 4096},
                        {"transferred", round * 4096}, {"done", false}, {"cancel", false}, {"error", ""}});
  }
  return list.dump();
}

Json logEvent(const std::string& transfer) { return Json{{"name", "cm_file_transfer_log"}, {"transfer", transfer}}; }

double parseNanos(const std::string& transfer) {
  const int rounds = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(Json::parse(transfer));
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / rounds;
}

struct LogSession {
  StandInCore core;
  SessionFixture fixture{core};
  std::unique_ptr<FFI> ffi;

  bool start(int rows) {
    if (!fixture.start()) return false;
    ffi = fixture.makeSession();
    auto client = std::make_shared<Client>();
    client->id = kConnId;
    client->isFileTransfer = true;
    ffi->serverModel().clients.push_back(client);
    CmFileModel& model = ffi->cmFileModel();
    model.updateCurrentClientId(kConnId);
    fixture.clock->advance(std::chrono::milliseconds(0));
    // The table's rows, in chunks as the core would report them.
    const int chunk = 500;
    for (int first = 1; first <= rows; first += chunk) {
      Json list = Json::array();
      for (int id = first; id < first + chunk && id <= rows; ++id)
        list.push_back(Json{{"connId", kConnId}, {"id", id}, {"dataSource", "C:\\data\\file" + std::to_string(id)},
                            {"totalSize", 1 << 30}});
      model.onFileTransferLog(logEvent(list.dump()));
    }
    return model.jobTable(kConnId) && model.jobTable(kConnId)->size() == rows;
  }
};

void BM_ParseLogEvent(benchmark::State& state) {
  const std::string transfer = transferValue(int(state.range(0)), int(state.range(1)), 1);
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(transfer));
}

// Jobs per event, rows in the table.
void BM_LogEventIntoTable(benchmark::State& state) {
  const int jobs = int(state.range(0));
  const int rows = int(state.range(1));
  LogSession s;
  if (!s.start(rows)) {
    state.SkipWithError("no session object (is BRISEN_BIN_DIR set?)");
    return;
  }
  CmFileModel& model = s.ffi->cmFileModel();
  const double baseline = parseNanos(transferValue(jobs, rows, 1));
  double total = 0;
  int64_t round = 1;
  for (auto _ : state) {
    state.PauseTiming();
    const Json evt = logEvent(transferValue(jobs, rows, ++round));
    s.fixture.clock->advance(std::chrono::milliseconds(1000)); // a speed sample with every event
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    model.onFileTransferLog(evt);
    total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  if (model.jobTable(kConnId)->size() != rows) state.SkipWithError("a job made a row instead of finding its own");
  state.counters["parse_us"] = baseline / 1e3;
  state.counters["ratio_to_parse"] = total / double(state.iterations()) / baseline;
}

// One job's progress, from the model to the page painted again; nanoseconds per event.
double eventToPaintedPageNanos(int rows, int rounds) {
  LogSession s;
  if (!s.start(rows)) return -1;
  FileTransferLogPage page(s.fixture.app(), s.ffi->cmFileModel());
  page.resize(400, 490);
  page.show();
  QApplication::processEvents();
  QWidget* viewport = FileTransferLogPage::TestAccess::list(page).viewport();
  const auto oneEvent = [&](int64_t round) {
    s.fixture.clock->advance(std::chrono::milliseconds(1000));
    s.ffi->cmFileModel().onFileTransferLog(logEvent(transferValue(1, rows, round)));
    viewport->repaint(); // the paint the event loop would make next
  };
  for (int64_t round = 1; round <= 20; ++round) oneEvent(round); // warm-up
  const auto start = std::chrono::steady_clock::now();
  for (int64_t round = 21; round < 21 + rounds; ++round) oneEvent(round);
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// Rows in the table; the same path with 10 rows is the baseline.
void BM_LogEventToRepaintedPage(benchmark::State& state) {
  const int rows = int(state.range(0));
  const int rounds = 200;
  const double baseline = eventToPaintedPageNanos(10, rounds);
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const double nanos = eventToPaintedPageNanos(rows, rounds);
    if (nanos < 0) {
      state.SkipWithError("no session object (is BRISEN_BIN_DIR set?)");
      return;
    }
    total += nanos;
    ++runs;
  }
  if (baseline <= 0 || runs == 0) return;
  state.counters["event_us"] = total / double(runs) / 1e3;
  state.counters["ratio_to_10_rows"] = total / double(runs) / baseline;
}

} // namespace

BENCHMARK(BM_LogEventToRepaintedPage)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLogEvent)->Args({100, 10000})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogEventIntoTable)->Args({100, 10000})->Args({100, 100})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
