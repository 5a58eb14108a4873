// When a peer view asks the core which peers are online, on a clock the test drives: counting the
// queries and their ids.
#include "models/peers_online_poll.h"
#include "manual_clock.h"
#include "test_main.h"

#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

struct PollFixture {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  QList<qint64> times; // ms since the start, one per query
  QList<QStringList> ids;
  PeersOnlinePoll poll{clock, [this](const QStringList& asked) {
                         times << qint64(elapsed().count());
                         ids << asked;
                       }};
  SessionClock::TimePoint start = clock->now();
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - start);
  }
  void runTo(std::chrono::milliseconds at) { clock->advance(at - elapsed()); }
};

const QStringList kShown{QStringLiteral("1"), QStringLiteral("2")};

} // namespace

class TestPeersOnlinePoll : public QObject {
  Q_OBJECT

private slots:
  void publicServerStopsAfterThreeRepeats() {
    PollFixture f;
    f.poll.start(true);
    f.poll.setVisible(kShown);
    f.runTo(120s);
    // Settled for a second: queried, once more a tick later, then twice 20 s apart.
    QCOMPARE(f.times, (QList<qint64>{1200, 1500, 21600, 41700}));
    QCOMPARE(f.ids.first(), kShown);
    f.poll.windowFocused();
    f.runTo(120300ms);
    QCOMPARE(f.times.size(), 5);
  }

  void otherServersRepeatEverySixSeconds() {
    PollFixture f;
    f.poll.start(false);
    f.poll.setVisible(kShown);
    f.runTo(20s);
    QCOMPARE(f.times, (QList<qint64>{1200, 1500, 7500, 13500, 19500}));
  }

  // Scrolling keeps changing the set: nothing is asked until it has been still for a second.
  void aMovingSetIsNotQueried() {
    PollFixture f;
    f.poll.start(false);
    for (int i = 0; i < 10; ++i) {
      f.poll.setVisible({QString::number(i)});
      f.clock->advance(500ms);
    }
    QVERIFY(f.times.isEmpty());
    f.clock->advance(1200ms);
    QCOMPARE(f.ids.value(0), QStringList{QStringLiteral("9")});
  }

  void blurs_data() {
    QTest::addColumn<int>("blurAfterRestore"); // ms
    QTest::addColumn<int>("queries");
    QTest::newRow("blur right after a restore is ignored") << 100 << 5;
    QTest::newRow("a later blur stops the repeats") << 400 << 2;
  }
  void blurs() {
    QFETCH(int, blurAfterRestore);
    QFETCH(int, queries);
    PollFixture f;
    f.poll.start(false);
    f.poll.setVisible(kShown);
    f.runTo(1600ms); // the two settling queries
    QCOMPARE(f.times.size(), 2);
    f.poll.windowRestored();
    f.clock->advance(std::chrono::milliseconds(blurAfterRestore));
    f.poll.windowBlurred();
    f.runTo(20s);
    QCOMPARE(f.times.size(), queries);
  }

  void aLoadQueriesEveryShownPeerAtOnce() {
    PollFixture f;
    f.poll.start(true);
    QStringList thousand;
    for (int i = 0; i < 1000; ++i) thousand << QString::number(100000000 + i);
    f.poll.loaded(thousand);
    QCOMPARE(f.times, QList<qint64>{0});
    QCOMPARE(f.ids.first().size(), 1000);
    // Later the rows on screen replace them.
    f.poll.setVisible(thousand.mid(0, 12));
    f.runTo(1500ms);
    QCOMPARE(f.ids.last().size(), 12);
  }
};

BRISEN_TEST_MAIN(TestPeersOnlinePoll)
#include "test_peers_online_poll.moc"
