// The session toolbar's docking: the geometry of its edges and fractions, the sync with the peer's
// stored options and the multi-edge setting, the window's cache, and the handle's drag, with a store
// whose answers the tests hold and release one by one.
#include "desktop/widgets/remote_toolbar_docking.h"

#include "bridge_fixture.h"
#include "test_main.h"
#include "wait_until.h"

#include <QTest>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

using namespace toolbar_docking;

namespace docking_test {

// Tests hold this through a shared pointer alongside the store, so they can change answers, open
// gates and read the write logs while a sync is suspended, and even after the toolbar and its
// store are gone.
struct StoreState {
  std::map<QString, QString> peer;
  std::map<QString, QString> local;
  bool multiEdge = false;
  bool peerInfoLoaded = true;
  bool hold = false;                          // reads wait for their gate
  std::vector<std::shared_ptr<bool>> gates;   // one per held read, in call order
  int waiting = 0;                            // held reads not yet answered
  int peerReads = 0;
  QStringList peerWrites; // "key=value"
  QStringList localWrites;
};

// Peer writes are only logged and never reach the peer map, so a later peerOption() still answers
// what the test put there. Local writes are logged and stored, so a default written back is what
// the next localOption() returns.
class FakeStore final : public ToolbarDockingStore {
public:
  explicit FakeStore(std::shared_ptr<StoreState> state) : m_state(std::move(state)) {}
  QCoro::Task<std::optional<QString>> peerOption(QString key) override {
    // The coroutine keeps its own reference because a held read can outlive the store:
    // aDisposedToolbarsSyncStops destroys the docking, store included, while the read waits.
    // Reaching through m_state after the suspension would then touch a dead object.
    const std::shared_ptr<StoreState> state = m_state;
    ++state->peerReads;
    // The answer is what was stored when asked, however late it arrives.
    const auto it = state->peer.find(key);
    // A missing key gives nullopt and a stored empty text gives an empty string; the two stay
    // apart here, as the real decision between them belongs to the code under test.
    const std::optional<QString> answer = it == state->peer.end() ? std::nullopt : std::optional<QString>(it->second);
    if (state->hold) {
      // The flag lives on the heap, owned by both this frame and the list. The list may grow while
      // the read polls, and the test may open the gate after the read is gone; neither invalidates
      // the other's pointer.
      auto gate = std::make_shared<bool>(false);
      state->gates.push_back(gate);
      // Counted while it waits, also when the read is dropped unanswered.
      struct Waiting {
        StoreState& state;
        ~Waiting() { --state.waiting; }
      } waiting{*state};
      // Counted up only once the guard exists, so each increment has its decrement. The guard's
      // scope closes before co_return, which means an answered read no longer counts by the time
      // its caller resumes.
      ++state->waiting;
      while (!*gate) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }
    co_return answer;
  }
  void setPeerOption(QString key, QString value) override { m_state->peerWrites << key + QLatin1Char('=') + value; }
  // Unlike a peer option, a local one has no separate "missing" state: an absent key comes back as
  // a null string, which also tests as empty.
  QString localOption(const QString& key) override {
    const auto it = m_state->local.find(key);
    return it == m_state->local.end() ? QString() : it->second;
  }
  void setLocalOption(QString key, QString value) override {
    m_state->localWrites << key + QLatin1Char('=') + value;
    m_state->local[key] = value;
  }
  bool multiEdgeAllowed() override { return m_state->multiEdge; }
  bool peerInfoLoaded() override { return m_state->peerInfoLoaded; }

private:
  std::shared_ptr<StoreState> m_state;
};

const QString kSession = QStringLiteral("5a1d2c3e-0000-4000-8000-000000000001");

// The cache belongs to the fixture and not to the docking, so tests can fill it before make() and
// inspect it after the docking is destroyed. Declare the fixture before the docking, so that it is
// destroyed after it. Each test has its own, so nothing carries over under the shared session id.
struct Fixture {
  Fixture() : state(std::make_shared<StoreState>()) {}
  std::unique_ptr<ToolbarDocking> make() {
    return std::make_unique<ToolbarDocking>(cache, std::make_unique<FakeStore>(state), kSession);
  }
  // Opens held reads until nothing waits any more: an answer may start further reads, at once or queued.
  void openAll() {
    // Gates are opened again on each poll, because a sync asks for its options one after another
    // and each answer may add a new gate. The hold flag stays set, so a read started after this
    // returns waits again.
    const bool settled = waitUntil([this] {
      for (auto& gate : state->gates) *gate = true;
      // Queued calls are delivered before the count is looked at; otherwise a read that is still
      // only queued would be missed and zero would be taken for settled.
      QCoreApplication::sendPostedEvents();
      return state->waiting == 0;
    });
    // A timeout only warns here. The caller's own check on the sync being done is what fails the
    // test.
    if (!settled) qWarning("held reads still wait");
  }
  std::shared_ptr<StoreState> state;
  ToolbarDockingCache cache;
};

// Passing nullptr stands for "nothing stored" and "" for "stored, but empty"; the data tables need
// both.
std::optional<QString> opt(const char* text) { return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt; }

} // namespace docking_test

using namespace docking_test;
// QTest's data columns carry their values as QVariant, so types Qt does not know must be declared
// as metatypes, outside any namespace and before the first addColumn or QFETCH that uses them.
Q_DECLARE_METATYPE(ToolbarEdge)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestToolbarDocking : public QObject {
  Q_OBJECT
private slots:
  void sizeTurnsWithTheEdge_data() {
    QTest::addColumn<ToolbarEdge>("edge");
    QTest::addColumn<QSizeF>("measured"); // empty: none measured
    QTest::addColumn<QSizeF>("expected");
    // Without a measurement the bar counts as 360 long and 40 thick, with the long side laid along
    // the edge.
    QTest::newRow("none, top") << ToolbarEdge::top << QSizeF() << QSizeF(360, 40);
    QTest::newRow("none, left") << ToolbarEdge::left << QSizeF() << QSizeF(40, 360);
    // The long side follows the edge whichever way the bar was measured: 300 x 44 becomes 44 x 300
    // on a side, and the next row turns it back.
    QTest::newRow("measured on top, shown right") << ToolbarEdge::right << QSizeF(300, 44) << QSizeF(44, 300);
    QTest::newRow("measured on a side, shown at the bottom") << ToolbarEdge::bottom << QSizeF(44, 300) << QSizeF(300, 44);
  }
  void sizeTurnsWithTheEdge() {
    QFETCH(ToolbarEdge, edge);
    QFETCH(QSizeF, measured);
    QFETCH(QSizeF, expected);
    // A default QSizeF is -1 x -1 and therefore empty, which is how a row says that nothing was
    // measured.
    QCOMPARE(toolbarSizeForEdge(edge, measured.isEmpty() ? std::nullopt : std::optional<QSizeF>(measured)), expected);
  }

  // The offset and the alignment name the same place on every edge.
  void offsetAndAlignmentAgree() {
    const QSizeF window(1000, 800), bar(300, 40);
    for (ToolbarEdge edge : {ToolbarEdge::top, ToolbarEdge::right, ToolbarEdge::bottom, ToolbarEdge::left}) {
      const QSizeF size = toolbarSizeForEdge(edge, bar);
      for (double f : {0.0, 0.25, 0.5, 1.0}) {
        const QPointF a = alignmentForEdge(edge, f);
        // An alignment runs from -1 to 1 on each axis and is scaled onto the free space. With the
        // 40 x 300 bar on a side, an alignment of (1, -0.5) gives x = 1 * 960 and y = 0.25 * 500 =
        // 125.
        const QPointF expected((a.x() + 1) / 2 * (window.width() - size.width()), (a.y() + 1) / 2 * (window.height() - size.height()));
        QCOMPARE(toolbarOffsetForEdge(edge, window, size, f), expected);
      }
    }
    // The loop only compares two functions with each other, so both could be wrong alike. This
    // pins one result to numbers: 1000 - 40 = 960 across, and half of 800 - 300 along the edge.
    QCOMPARE(toolbarOffsetForEdge(ToolbarEdge::right, window, QSizeF(40, 300), 0.5), QPointF(960, 250));
  }

  // Pointer, grab, extent and size are pixels along the edge, while lower and upper are fractions
  // of the free space. The fraction is (pointer - grab) / (extent - size), then held to the
  // bounds: the first row is (350 - 50) / (1000 - 400) = 0.5.
  void dragFraction_data() {
    QTest::addColumn<double>("pointer");
    QTest::addColumn<double>("grab");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("extent");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("expected");
    QTest::newRow("free") << 350.0 << 50.0 << 0.0 << 1000.0 << 1.0 << 400.0 << 0.5;
    // 10 / 600 is about 0.017 and rises to 0.2; in the next row 940 / 600 is about 1.57 and drops
    // to 0.8.
    QTest::newRow("below the lower bound") << 60.0 << 50.0 << 0.2 << 1000.0 << 0.8 << 400.0 << 0.2;
    QTest::newRow("past the upper bound") << 990.0 << 50.0 << 0.2 << 1000.0 << 0.8 << 400.0 << 0.8;
    // Here the free space is negative, and in the next row it is exactly zero, so the division
    // would turn the sign round or divide by zero. Both start from 0.5 instead, and the bounds
    // still apply: 0.5 is raised to 0.7.
    QTest::newRow("does not fit: the middle") << 10.0 << 0.0 << 0.0 << 300.0 << 1.0 << 400.0 << 0.5;
    QTest::newRow("does not fit: raised to the lower bound") << 10.0 << 0.0 << 0.7 << 400.0 << 1.0 << 400.0 << 0.7;
    // 100 / 600 is about 0.17; raised to 0.8 and then capped at 0.2. The upper bound has the last
    // word, so crossed bounds still give a definite result. std::clamp may not be used like this,
    // as it requires ordered bounds.
    QTest::newRow("bounds the wrong way round: the upper one") << 100.0 << 0.0 << 0.8 << 1000.0 << 0.2 << 400.0 << 0.2;
  }
  void dragFraction() {
    QFETCH(double, pointer);
    QFETCH(double, grab);
    QFETCH(double, lower);
    QFETCH(double, extent);
    QFETCH(double, upper);
    QFETCH(double, size);
    QFETCH(double, expected);
    QCOMPARE(fractionForAlignedDrag(pointer, grab, lower, extent, upper, size), expected);
  }

  // The result is still text, because parsing and its fallback come later. The rows fix the
  // precedence: the stored fraction counts only with multi-edge on, drag-x only on the top edge,
  // and 0.5 is what remains.
  void rawFraction_data() {
    QTest::addColumn<ToolbarEdge>("edge");
    QTest::addColumn<std::optional<QString>>("dragX");
    QTest::addColumn<bool>("multiEdge");
    QTest::addColumn<std::optional<QString>>("frac");
    QTest::addColumn<QString>("expected");
    QTest::newRow("multi-edge: the stored fraction") << ToolbarEdge::left << opt("0.3") << true << opt("0.7") << "0.7";
    QTest::newRow("multi-edge, a side without one: the middle") << ToolbarEdge::right << opt("0.3") << true << opt(nullptr) << "0.5";
    // An empty text counts as missing, so a side falls to the middle here too, and drag-x, which
    // describes the top edge, is not borrowed for it.
    QTest::newRow("multi-edge, empty on a side: the middle") << ToolbarEdge::left << opt("0.3") << true << opt("") << "0.5";
    QTest::newRow("multi-edge, top without one: drag-x") << ToolbarEdge::top << opt("0.3") << true << opt(nullptr) << "0.3";
    QTest::newRow("top only: drag-x, not the fraction") << ToolbarEdge::top << opt("0.3") << false << opt("0.7") << "0.3";
    QTest::newRow("top only, nothing stored") << ToolbarEdge::top << opt(nullptr) << false << opt("0.7") << "0.5";
  }
  void rawFraction() {
    QFETCH(ToolbarEdge, edge);
    QFETCH(std::optional<QString>, dragX);
    QFETCH(bool, multiEdge);
    QFETCH(std::optional<QString>, frac);
    QFETCH(QString, expected);
    QCOMPARE(toolbarRawFraction(edge, dragX, multiEdge, frac), expected);
  }

  void storedTexts() {
    // These texts are what gets written to the peer, so their exact form matters: whole numbers
    // keep a ".0", and a tiny value such as 1e-7 is written out in digits without an exponent.
    QCOMPARE(fractionText(0.5), QStringLiteral("0.5"));
    QCOMPARE(fractionText(1.0), QStringLiteral("1.0"));
    QCOMPARE(fractionText(0.0), QStringLiteral("0.0"));
    QCOMPARE(fractionText(0.3125), QStringLiteral("0.3125"));
    QCOMPARE(fractionText(0.1 + 0.2), QStringLiteral("0.30000000000000004")); // reads back the same
    QCOMPARE(fractionText(1e-7), QStringLiteral("0.0000001"));
    QCOMPARE(parseToolbarEdge(QStringLiteral("left")), ToolbarEdge::left);
    // Edge names are matched with their case, and an unknown or missing name falls back to the top
    // edge without reporting an error.
    QCOMPARE(parseToolbarEdge(QStringLiteral("Left")), ToolbarEdge::top);
    QCOMPARE(parseToolbarEdge(std::nullopt), ToolbarEdge::top);
    // NaN must be refused at parsing: every comparison with it is false, so it could slip through
    // the later clamping and end up as a position. A decimal comma is refused as well, independent
    // of the locale.
    QCOMPARE(parseStoredNumber(QStringLiteral("nan")), std::nullopt);
    QCOMPARE(parseStoredNumber(QStringLiteral("0,5")), std::nullopt);
  }

  // Distances run from the pointer to each window edge. Equal ones are settled in the order top,
  // right, bottom, left, and an edge already previewed is kept until another is more than 50 px
  // nearer, so the toolbar does not flicker between two edges near a corner.
  void nearestEdge_data() {
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<int>("preview"); // -1: none
    QTest::addColumn<bool>("multiEdge");
    QTest::addColumn<ToolbarEdge>("expected");
    // Window 1000 x 800; the toolbar is on the top edge.
    QTest::newRow("top only: stays on top") << QPointF(995, 400) << -1 << false << ToolbarEdge::top;
    QTest::newRow("near the right edge") << QPointF(995, 400) << -1 << true << ToolbarEdge::right;
    QTest::newRow("corner, equal: top before right") << QPointF(980, 20) << -1 << true << ToolbarEdge::top;
    QTest::newRow("corner, equal: right before bottom") << QPointF(980, 780) << -1 << true << ToolbarEdge::right;
    QTest::newRow("corner, equal: bottom before left") << QPointF(20, 780) << -1 << true << ToolbarEdge::bottom;
    // The right edge is 10 px away and the top 55, only 45 px nearer, so the preview stays. In the
    // next row it is 5 against 60, and 55 px is enough to switch.
    QTest::newRow("the preview's edge keeps 50 px") << QPointF(990, 55) << int(ToolbarEdge::top) << true << ToolbarEdge::top;
    QTest::newRow("another edge more than 50 px nearer") << QPointF(995, 60) << int(ToolbarEdge::top) << true << ToolbarEdge::right;
  }
  void nearestEdge() {
    QFETCH(QPointF, pointer);
    QFETCH(int, preview);
    QFETCH(bool, multiEdge);
    QFETCH(ToolbarEdge, expected);
    // The column is a plain int so that -1 can stand for no preview; other values are cast back to
    // the edge.
    const std::optional<ToolbarEdge> shown = preview < 0 ? std::nullopt : std::optional<ToolbarEdge>(ToolbarEdge(preview));
    QCOMPARE(nearestToolbarEdge(pointer, QSizeF(1000, 800), ToolbarEdge::top, shown, multiEdge), expected);
  }

  // A first sync (forced, nothing cached) from what the peer and the local options hold.
  void syncLoads_data() {
    QTest::addColumn<bool>("multiEdge");
    QTest::addColumn<std::optional<QString>>("edge");
    QTest::addColumn<std::optional<QString>>("frac");
    QTest::addColumn<std::optional<QString>>("dragX");
    QTest::addColumn<QString>("bounds"); // "left,right"; empty: none stored
    QTest::addColumn<ToolbarEdge>("expectedEdge");
    QTest::addColumn<double>("expectedFraction");
    QTest::addColumn<QStringList>("writes");
    const QStringList none;
    // With multi-edge off, the stored edge and fraction are ignored and overwritten by where the
    // toolbar really is. With it on, the rows below expect no writes, as the sync then only reads.
    QTest::newRow("top only: at drag-x, written back") << false << opt("left") << opt("0.9") << opt("0.3") << "" << ToolbarEdge::top
                                                      << 0.3 << QStringList{"remote-menubar-edge=top", "remote-menubar-frac=0.3"};
    QTest::newRow("top only, nothing stored") << false << opt(nullptr) << opt(nullptr) << opt(nullptr) << "" << ToolbarEdge::top << 0.5
                                             << QStringList{"remote-menubar-edge=top", "remote-menubar-frac=0.5"};
    QTest::newRow("multi-edge, right without a fraction") << true << opt("right") << opt(nullptr) << opt("0.2") << ""
                                                          << ToolbarEdge::right << 0.5 << none;
    QTest::newRow("multi-edge, top without a fraction: drag-x") << true << opt(nullptr) << opt(nullptr) << opt("0.25") << ""
                                                                << ToolbarEdge::top << 0.25 << none;
    QTest::newRow("a fraction that is no number") << true << opt("bottom") << opt("abc") << opt(nullptr) << "" << ToolbarEdge::bottom
                                                  << 0.5 << none;
    // 0.95 is capped at 0.8, and the capped value is what is written back, not the stored one. The
    // bounds belong to the top edge alone, as the next row shows with 0.95 kept on the left.
    QTest::newRow("the bounds limit the top edge") << false << opt(nullptr) << opt(nullptr) << opt("0.95") << "0.2,0.8"
                                                   << ToolbarEdge::top << 0.8
                                                   << QStringList{"remote-menubar-edge=top", "remote-menubar-frac=0.8"};
    QTest::newRow("the bounds do not limit a side") << true << opt("left") << opt("0.95") << opt(nullptr) << "0.2,0.8"
                                                    << ToolbarEdge::left << 0.95 << none;
    QTest::newRow("bounds the wrong way round: the upper one") << false << opt(nullptr) << opt(nullptr) << opt("0.1") << "0.8,0.2"
                                                               << ToolbarEdge::top << 0.2
                                                               << QStringList{"remote-menubar-edge=top", "remote-menubar-frac=0.2"};
    // The bounds are themselves held to 0..1 before they limit anything. Otherwise -3 would pass
    // its own lower bound and put the toolbar outside the window.
    QTest::newRow("a lower bound below the window") << false << opt(nullptr) << opt(nullptr) << opt("-3") << "-3,1.0"
                                                    << ToolbarEdge::top << 0.0
                                                    << QStringList{"remote-menubar-edge=top", "remote-menubar-frac=0.0"};
    QTest::newRow("an upper bound past the window") << false << opt(nullptr) << opt(nullptr) << opt("5") << "0.0,7"
                                                    << ToolbarEdge::top << 1.0
                                                    << QStringList{"remote-menubar-edge=top", "remote-menubar-frac=1.0"};
  }
  void syncLoads() {
    QFETCH(bool, multiEdge);
    QFETCH(std::optional<QString>, edge);
    QFETCH(std::optional<QString>, frac);
    QFETCH(std::optional<QString>, dragX);
    QFETCH(QString, bounds);
    QFETCH(ToolbarEdge, expectedEdge);
    QFETCH(double, expectedFraction);
    QFETCH(QStringList, writes);
    Fixture f;
    f.state->multiEdge = multiEdge;
    if (edge) f.state->peer[QStringLiteral("remote-menubar-edge")] = *edge;
    if (frac) f.state->peer[QStringLiteral("remote-menubar-frac")] = *frac;
    if (dragX) f.state->peer[QStringLiteral("remote-menubar-drag-x")] = *dragX;
    if (!bounds.isEmpty()) {
      f.state->local[QStringLiteral("remote-menubar-drag-left")] = bounds.section(QLatin1Char(','), 0, 0);
      f.state->local[QStringLiteral("remote-menubar-drag-right")] = bounds.section(QLatin1Char(','), 1, 1);
    }
    auto docking = f.make();
    QVERIFY(docking->initFromCache()); // nothing cached: the first sync is forced
    // Until the forced sync has finished there is no known place, so the toolbar must not be
    // shown; otherwise it would appear at a default and then jump.
    QVERIFY(!docking->dockingReady());
    await(docking->syncDockingOptions(true));
    QVERIFY(docking->dockingReady());
    QCOMPARE(docking->edge(), expectedEdge);
    QCOMPARE(docking->fraction(), expectedFraction);
    // The whole list is compared, so order counts, edge before fraction, and any extra write fails
    // the row, such as a sync touching drag-x.
    QCOMPARE(f.state->peerWrites, writes);
    const auto cached = f.cache.cachedToolbarDockingOptions(kSession);
    QVERIFY(cached);
    // The multi-edge setting is cached with the place: a later window compares it with the current
    // setting to tell whether the place still holds.
    QCOMPARE(*cached, (ToolbarDockingOptions{expectedEdge, expectedFraction, multiEdge}));
    // Wherever it loads, the toolbar is inside the window, where a drag can reach it.
    const QSizeF window(1000, 800);
    const QSizeF bar = toolbarSizeForEdge(expectedEdge, QSizeF(400, 40));
    const QPointF at = toolbarOffsetForEdge(expectedEdge, window, bar, docking->fraction());
    QVERIFY2(QRectF(QPointF(0, 0), window).contains(QRectF(at, bar)),
             qPrintable(QStringLiteral("toolbar at %1,%2").arg(at.x()).arg(at.y())));
  }

  // Turned on while the window is open: the toolbar stays on the top edge where it was, and that
  // place is stored for the peer.
  void multiEdgeSwitchedOnKeepsThePlace() {
    Fixture f;
    // The cached place was made with multi-edge off, and the peer holds a different one, left at
    // 0.9. If the stored options won, the open toolbar would jump there; instead the cached place
    // is kept and overwrites them.
    f.cache.cacheToolbarDockingOptions(ToolbarEdge::top, false, kSession, 0.3);
    f.state->multiEdge = true;
    f.state->peer[QStringLiteral("remote-menubar-edge")] = QStringLiteral("left");
    f.state->peer[QStringLiteral("remote-menubar-frac")] = QStringLiteral("0.9");
    auto docking = f.make();
    // False means the cached place is usable at once, so the sync that follows need not be forced.
    QVERIFY(!docking->initFromCache());
    QCOMPARE(docking->fraction(), 0.3);
    await(docking->syncDockingOptions(false));
    QCOMPARE(docking->edge(), ToolbarEdge::top);
    QCOMPARE(docking->fraction(), 0.3);
    QVERIFY(docking->allowMultiEdge());
    QCOMPARE(f.state->peerWrites, (QStringList{"remote-menubar-edge=top", "remote-menubar-frac=0.3"}));
  }

  // Turned off while docked on the left: the cached place is stale, and the next sync puts the
  // toolbar on the top edge at drag-x (the middle without one).
  void multiEdgeSwitchedOffMovesToTheTop_data() {
    QTest::addColumn<std::optional<QString>>("dragX");
    QTest::addColumn<double>("expected");
    QTest::newRow("drag-x stored") << opt("0.4") << 0.4;
    QTest::newRow("no drag-x") << opt(nullptr) << 0.5;
  }
  void multiEdgeSwitchedOffMovesToTheTop() {
    QFETCH(std::optional<QString>, dragX);
    QFETCH(double, expected);
    Fixture f;
    f.cache.cacheToolbarDockingOptions(ToolbarEdge::left, true, kSession, 0.7);
    if (dragX) f.state->peer[QStringLiteral("remote-menubar-drag-x")] = *dragX;
    auto docking = f.make();
    // The cached 0.7 was measured along the left edge and means nothing on the top one, so it is
    // not carried over: the sync gives 0.4 from drag-x, or 0.5 without it.
    QVERIFY(docking->initFromCache()); // stale: forced, and not shown on the left meanwhile
    QVERIFY(!docking->dockingReady());
    await(docking->syncDockingOptions(true));
    QCOMPARE(docking->edge(), ToolbarEdge::top);
    QCOMPARE(docking->fraction(), expected);
  }

  // Nothing changed since the cached docking: no read, nothing pending.
  void anUnforcedSyncWithTheSameSettingReadsNothing() {
    Fixture f;
    f.cache.cacheToolbarDockingOptions(ToolbarEdge::right, true, kSession, 0.6);
    f.state->multiEdge = true;
    auto docking = f.make();
    QVERIFY(!docking->initFromCache());
    QCOMPARE(docking->edge(), ToolbarEdge::right);
    QVERIFY(docking->dockingReady());
    // Even a sync that finds nothing to do must clear its pending mark, or a later one would be
    // taken for still outstanding.
    await(docking->syncDockingOptions(false));
    QCOMPARE(f.state->peerReads, 0);
    QVERIFY(!ToolbarDocking::TestAccess::pendingDockingSync(*docking));
  }

  void withoutCacheOrPeerInformationNothingShows() {
    Fixture f;
    f.state->peerInfoLoaded = false;
    auto docking = f.make();
    QVERIFY(docking->initFromCache());
    // Forcing does not override missing peer information: the sync returns without a single read,
    // and the toolbar stays hidden.
    await(docking->syncDockingOptions(true));
    QVERIFY(!docking->dockingReady());
    QCOMPARE(f.state->peerReads, 0);
  }

  // Of two syncs the newer wins, even when the older's answers come last.
  void anOvertakenSyncDropsItsResult() {
    Fixture f;
    f.state->hold = true;
    f.state->peer[QStringLiteral("remote-menubar-drag-x")] = QStringLiteral("0.1");
    auto docking = f.make();
    auto older = settle(docking->syncDockingOptions(true));
    // The sync runs up to its first held read before the call returns, so the gate is there
    // without turning the event loop.
    QCOMPARE(f.state->gates.size(), size_t(1));
    f.state->peer[QStringLiteral("remote-menubar-drag-x")] = QStringLiteral("0.9");
    auto newer = settle(docking->syncDockingOptions(true));
    QCOMPARE(f.state->gates.size(), size_t(2));
    *f.state->gates[1] = true; // the newer's first read
    // Reads come one after another, so the newer sync's second gate appears only once its first is
    // answered. Gate 0 belongs to the older sync and stays closed throughout.
    QVERIFY(waitUntil([&] { return f.state->gates.size() == 3; }));
    *f.state->gates[2] = true;
    QVERIFY(waitUntil([&] { return newer->done; }));
    QCOMPARE(docking->fraction(), 0.9);
    f.openAll(); // now the older's answers
    QVERIFY(waitUntil([&] { return older->done; }));
    QCOMPARE(docking->fraction(), 0.9);
    // A single pair of writes shows that the older sync stopped before writing, which the fraction
    // alone would not prove.
    QCOMPARE(f.state->peerWrites, (QStringList{"remote-menubar-edge=top", "remote-menubar-frac=0.9"}));
  }

  // A drag during a sync's reads wins; the sync put off runs once after it and changes nothing.
  void aDragDuringASyncWins_data() {
    QTest::addColumn<bool>("endBeforeTheAnswers");
    QTest::newRow("the drag still runs when the answers come") << false;
    QTest::newRow("the drag ended before the answers") << true;
  }
  void aDragDuringASyncWins() {
    QFETCH(bool, endBeforeTheAnswers);
    Fixture f;
    f.state->hold = true;
    f.state->peer[QStringLiteral("remote-menubar-drag-x")] = QStringLiteral("0.1");
    auto docking = f.make();
    std::vector<std::function<void()>> deferred;
    // The hook catches the work put off until after a frame, so the test decides when the
    // postponed sync runs and can count how often it was scheduled.
    docking->afterFrame = [&](std::function<void()> step) { deferred.push_back(std::move(step)); };
    docking->setMeasuredSize(QSizeF(400, 40));
    auto sync = settle(docking->syncDockingOptions(true));
    const QSizeF window(1000, 800);
    // The bar is 400 wide at 0.5 of 600 free pixels, so it starts at 300 and the pointer at 350
    // holds it 50 px in. Moving to 500 gives (500 - 50) / 600 = 0.75.
    docking->dragStarted(QPointF(350, 10), window); // grabbed 50 px into the bar at 0.5
    docking->updatePreview(QPointF(500, 10), window);
    QCOMPARE(*docking->previewFraction(), 0.75);
    if (endBeforeTheAnswers) docking->commitPreview();
    f.openAll();
    QVERIFY(waitUntil([&] { return sync->done; }));
    // The sync's answers were dropped in favour of the drag, yet it stays marked as pending: the
    // request is postponed, not forgotten.
    QVERIFY(ToolbarDocking::TestAccess::pendingDockingSync(*docking));
    if (!endBeforeTheAnswers) {
      QVERIFY(deferred.empty()); // not while the drag runs
      docking->commitPreview();
    }
    // Whether the drag ended before or after the answers, the postponed sync is scheduled exactly
    // once.
    QCOMPARE(deferred.size(), size_t(1));
    const int readsBefore = f.state->peerReads;
    deferred.front()();
    QVERIFY(waitUntil([&] { return !ToolbarDocking::TestAccess::pendingDockingSync(*docking); }));
    QCOMPARE(f.state->peerReads, readsBefore); // the drag's result is cached: nothing to read
    QCOMPARE(docking->fraction(), 0.75);
    // With docking on the top edge only, the drop also updates drag-x, the value a later top-only
    // sync starts from. The 0.1 read before the drag must not be written over it.
    QVERIFY(f.state->peerWrites.contains(QStringLiteral("remote-menubar-drag-x=0.75")));
    QVERIFY(!f.state->peerWrites.contains(QStringLiteral("remote-menubar-frac=0.1")));
  }

  // The toolbar goes while its sync waits: the sync touches nothing, the cache included.
  void aDisposedToolbarsSyncStops() {
    Fixture f;
    f.state->hold = true;
    auto docking = f.make();
    auto sync = settle(docking->syncDockingOptions(true));
    // Destroys the docking and its store while the read is suspended. The coroutine must notice
    // this when it resumes, and still finish so that its waiter is released.
    docking.reset();
    f.openAll();
    QVERIFY(waitUntil([&] { return sync->done; }));
    QVERIFY(!f.cache.cachedToolbarDockingOptions(kSession));
    QVERIFY(f.state->peerWrites.isEmpty());
  }

  // A drag on all four edges: the preview follows the nearest edge, turns the measured size, and
  // the drop is stored for the peer (drag-x only while docking is top-only).
  void dragAcrossEdges() {
    Fixture f;
    f.state->multiEdge = true;
    f.state->local[QStringLiteral("remote-menubar-drag-left")] = QStringLiteral("0.2");
    f.state->local[QStringLiteral("remote-menubar-drag-right")] = QStringLiteral("0.8");
    auto docking = f.make();
    await(docking->syncDockingOptions(true));
    QVERIFY(docking->allowMultiEdge());
    docking->setMeasuredSize(QSizeF(400, 40));
    const QSizeF window(1000, 800);
    // Nothing was stored, so the bar sits at 0.5 and starts at x = 300; the grab is 50 px in. At x
    // = 100 the raw fraction is 50 / 600, about 0.08, which the lower bound raises to 0.2.
    docking->dragStarted(QPointF(350, 10), window);
    QVERIFY(docking->dragging());
    docking->updatePreview(QPointF(100, 10), window);
    QCOMPARE(*docking->previewEdge(), ToolbarEdge::top);
    QCOMPARE(*docking->previewFraction(), 0.2); // the bounds hold on the top edge
    docking->updatePreview(QPointF(990, 600), window);
    QCOMPARE(*docking->previewEdge(), ToolbarEdge::right);
    // Turned to 40 x 400; the grab (50 px along) carries over: (600 - 50) / (800 - 400), up to 1.
    QCOMPARE(*docking->previewFraction(), 1.0);
    // (150 - 50) / (800 - 400) = 0.25. The 1.0 before it already exceeded the 0.8 that limits the
    // top edge.
    docking->updatePreview(QPointF(990, 150), window);
    QCOMPARE(*docking->previewFraction(), 0.25); // the side's range is the whole edge
    docking->commitPreview();
    QVERIFY(!docking->dragging());
    QVERIFY(!docking->previewEdge());
    QCOMPARE(docking->edge(), ToolbarEdge::right);
    QCOMPARE(docking->fraction(), 0.25);
    // The sync wrote nothing and the previews wrote nothing, so these two entries come from the
    // drop alone.
    QCOMPARE(f.state->peerWrites, (QStringList{"remote-menubar-edge=right", "remote-menubar-frac=0.25"}));
    QCOMPARE(*f.cache.cachedToolbarDockingOptions(kSession), (ToolbarDockingOptions{ToolbarEdge::right, 0.25, true}));
  }

  // The handle's bounds: a value that is no number is replaced by the default, written back; one
  // outside the window is held to its edge, so a drag against it stays inside.
  void dragBoundsFromTheLocalOptions_data() {
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<double>("expectedLeft");
    QTest::addColumn<double>("expectedRight");
    QTest::addColumn<QStringList>("writes");
    QTest::newRow("no number: the default") << "x" << "0.9" << 0.0 << 0.9 << QStringList{"remote-menubar-drag-left=0.0"};
    QTest::newRow("within the window") << "0.2" << "0.8" << 0.2 << 0.8 << QStringList();
    // A number out of range is limited in use only and its stored text stays as it is, whereas
    // text that is no number is replaced in the store.
    QTest::newRow("below and past the window") << "-3" << "7" << 0.0 << 1.0 << QStringList();
  }
  void dragBoundsFromTheLocalOptions() {
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(double, expectedLeft);
    QFETCH(double, expectedRight);
    QFETCH(QStringList, writes);
    Fixture f;
    f.state->local[QStringLiteral("remote-menubar-drag-left")] = left;
    f.state->local[QStringLiteral("remote-menubar-drag-right")] = right;
    auto docking = f.make();
    QCOMPARE(ToolbarDocking::TestAccess::dragLeft(*docking), expectedLeft);
    QCOMPARE(ToolbarDocking::TestAccess::dragRight(*docking), expectedRight);
    QCOMPARE(f.state->localWrites, writes);
    docking->setMeasuredSize(QSizeF(400, 40));
    const QSizeF window(1000, 800);
    // The bar spans 300 to 700, so the grab is 200 px in. The far pointers then give fractions
    // well below 0 and above 1, which end at offsets 0 and 600 at the outermost.
    docking->dragStarted(QPointF(500, 10), window); // grabbed in the middle of the bar at 0.5
    for (const double x : {-5000.0, 5000.0}) {
      docking->updatePreview(QPointF(x, 10), window);
      const QPointF at = toolbarOffsetForEdge(ToolbarEdge::top, window, QSizeF(400, 40), *docking->previewFraction());
      QVERIFY2(at.x() >= 0 && at.x() + 400 <= window.width(), qPrintable(QStringLiteral("dragged to %1").arg(at.x())));
    }
  }

  // The measured size is kept only when it changed, and not during a drag.
  void measuringPausesDuringADrag() {
    Fixture f;
    auto docking = f.make();
    int changes = 0;
    QObject context;
    docking->toolbarSize.subscribe(&context, [&](const std::optional<QSizeF>&) { ++changes; });
    docking->setMeasuredSize(QSizeF(400, 40));
    docking->setMeasuredSize(QSizeF(400, 40));
    // The second, equal size must not notify: a layout that measures and reacts to the change
    // could otherwise keep triggering itself.
    QCOMPARE(changes, 1);
    // A drag may start without a known pointer position; it still counts as a drag and pauses
    // measuring.
    docking->dragStarted(std::nullopt, QSizeF(1000, 800));
    docking->setMeasuredSize(QSizeF(120, 40));
    // The drag's fraction depends on the bar's length, so a size changing midway would shift the
    // toolbar under a pointer that had not moved.
    QCOMPARE(*docking->toolbarSize(), QSizeF(400, 40));
  }
};

// No widgets are created, so no GUI application is needed. The Q_OBJECT class is defined in this
// source file, which is why its moc output has to be included after it.
BRISEN_TEST_GUILESS_MAIN(TestToolbarDocking)
#include "test_toolbar_docking.moc"
