// Hovers over a session's remote image, from the Qt mouse event on the pointer region through the
// input model (peer-control check, mapping onto the display, message, bridge) to the stand-in
// core's input log, against the bare sessionSendMouse of the same message text. Both wait for the
// core's worker to have logged every message of a batch; the ratio of the two is what matters.
// Needs BRISEN_BIN_DIR (the build's bin/ folder with libtavrisol.so).

#include "generated_bridge/detached_task.h"
#include "desktop/widgets/raw_pointer_mouse_region.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "context/platform_ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/peer_info.h"

#include "tests/app/models/pointer_fixture.h"
#include "tests/app/models/session_fixture.h"

#include <QTest>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <memory>

Q_LOGGING_CATEGORY(lcPointerBench, "brisen.bench.pointer")

namespace {

constexpr int kHoverBatch = 64;

// One session with the demo Windows peer, its canvas at scale 1 below a 28-pixel tab bar.
struct PointerBenchSession {
  StandInCore core;
  SessionFixture fixture{core};
  std::unique_ptr<FFI> ffi;
  std::unique_ptr<InputModelPointerSink> sink;
  QWidget window;
  RawPointerMouseRegion* region = nullptr;
  // What the hovers send, one pixel to and fro: the bare sends go through the same texts in turn.
  const QString hoverTexts[2] = {QStringLiteral(R"({"buttons":"","type":"","x":"100","y":"100"})"),
                                 QStringLiteral(R"({"buttons":"","type":"","x":"101","y":"100"})")};

  bool start() {
    if (!fixture.start()) return false;
    fixture.peers.reset();
    ffi = fixture.makeSession(std::nullopt, false);
    SessionStartOptions o;
    o.id = QStringLiteral("100200300");
    ffi->start(o);
    if (!waitUntil([&] { return ffi->imageModel().image() && ffi->ffiModel().peerInfo().loaded(); }, 20000))
      return false;
    placeCanvas(*ffi, QSizeF(1280, 720));
    sink = std::make_unique<InputModelPointerSink>(*ffi);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* tabBar = new QWidget;
    tabBar->setFixedHeight(int(kPointerTabBar));
    layout->addWidget(tabBar);
    region = new RawPointerMouseRegion(*sink, new QWidget);
    layout->addWidget(region, 1);
    window.resize(1280, 748);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
  }
  // Every message sent so far is in the core's log, and the replies have come back.
  void drain() {
    core.waitIdle();
    QCoreApplication::processEvents();
  }
};

PointerBenchSession* g_session = nullptr;

void sendBare(PointerBenchSession& s) {
  TavrisolImpl& bridge = s.fixture.bridge();
  for (int i = 0; i < kHoverBatch; ++i)
    startDetached(bridge.sessionSendMouse(s.ffi->sessionId, s.hoverTexts[i & 1]), lcPointerBench(),
                  "bare mouse message");
  s.drain();
}

void hover(PointerBenchSession& s) {
  for (int i = 0; i < kHoverBatch; ++i) {
    // One pixel to and fro: every hover maps to a new point and goes out.
    const QPointF local(100 + (i & 1), 100);
    QMouseEvent e(QEvent::MouseMove, local, local + QPointF(0, kPointerTabBar), local + QPointF(0, kPointerTabBar),
                  Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(s.region, &e);
  }
  s.drain();
}

// Nanoseconds per bare message, measured in the same run for the ratio.
double bareNanosPerMessage(PointerBenchSession& s) {
  const int rounds = 50;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) sendBare(s);
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
         (rounds * kHoverBatch);
}

void BM_BareSessionSendMouse(benchmark::State& state) {
  for (auto _ : state) sendBare(*g_session);
  state.SetItemsProcessed(int64_t(state.iterations()) * kHoverBatch);
}

void BM_HoverToCoreLog(benchmark::State& state) {
  PointerBenchSession& s = *g_session;
  const double baseline = bareNanosPerMessage(s);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    hover(s);
    total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kHoverBatch);
  state.counters["ratio_to_bare_send"] = total / double(state.iterations() * kHoverBatch) / baseline;
}

} // namespace

BENCHMARK(BM_BareSessionSendMouse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoverToCoreLog)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  auto session = std::make_unique<PointerBenchSession>();
  if (!session->start()) {
    std::fprintf(stderr, "the session with the demo peer did not start (is BRISEN_BIN_DIR set?)\n");
    return 1;
  }
  // Only what reached the peer counts, not the check of a session that is not in the log; and the
  // hovers must leave exactly the texts the bare sends send, or the ratio compares different work.
  const auto loggedTexts = [&] {
    QStringList out;
    for (const auto& e : session->fixture.peers.logged(session->ffi->sessionId, "session_send_mouse"))
      out << QString::fromStdString(e["msg"].get<std::string>());
    return out;
  };
  const qsizetype before = loggedTexts().size();
  hover(*session);
  const QStringList hovered = loggedTexts().mid(before);
  if (hovered.size() != kHoverBatch) {
    std::fprintf(stderr, "hovers do not reach the core's log\n");
    return 1;
  }
  for (int i = 0; i < kHoverBatch; ++i) {
    if (hovered[i] != session->hoverTexts[i & 1]) {
      std::fprintf(stderr, "hover %d sent %s, not the bare send's text\n", i, qPrintable(hovered[i]));
      return 1;
    }
  }
  g_session = session.get();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_session = nullptr;
  session->ffi.reset();
  session.reset();
  return 0;
}
