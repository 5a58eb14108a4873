// A pause on a timer its owner owns: it ends when the time has passed, or at once, with false, when
// the owner goes first; either way the waiting coroutine finishes and its frame is freed.
#include "foundation/owned_sleep.h"
#include "manual_clock.h"
#include "test_main.h"

#include <QObject>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Sleeps and notes the answer; `frameToken` lives in the coroutine's frame until the frame is freed.
QCoro::Task<void> pause(QPointer<QObject> owner, std::chrono::milliseconds delay, SessionClock* clock,
                        std::shared_ptr<int> frameToken, std::optional<bool>* answer) {
  const bool waited = co_await sleepOwnedBy(std::move(owner), delay, clock);
  *answer = waited;
}

} // namespace

class TestOwnedSleep : public QObject {
  Q_OBJECT

private slots:
  void endsWithTimeOrOwner_data() {
    QTest::addColumn<bool>("manualClock");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("waited");
    for (const bool manual : {false, true}) {
      const QString clock = manual ? QStringLiteral("manual clock") : QStringLiteral("Qt timer");
      QTest::addRow("%s: the time passes", qPrintable(clock)) << manual << "stays" << true;
      QTest::addRow("%s: the owner goes while it waits", qPrintable(clock)) << manual << "goes" << false;
      QTest::addRow("%s: the owner was gone before", qPrintable(clock)) << manual << "gone before" << false;
    }
  }
  void endsWithTimeOrOwner() {
    QFETCH(bool, manualClock);
    QFETCH(QString, owner);
    QFETCH(bool, waited);
    ManualClock clock;
    auto life = std::make_unique<QObject>();
    QPointer<QObject> guard(life.get());
    if (owner == QLatin1String("gone before")) life.reset();
    const auto frameToken = std::make_shared<int>(0);
    std::optional<bool> answer;
    // Under an hour unless the time is meant to pass: only the owner can end it sooner.
    const std::chrono::milliseconds delay = owner == QLatin1String("stays") ? (manualClock ? 500ms : 1ms) : 3'600'000ms;
    std::optional<QCoro::Task<void>> task(pause(guard, delay, manualClock ? &clock : nullptr, frameToken, &answer));
    if (owner == QLatin1String("stays")) {
      QVERIFY(!answer);
      if (manualClock) {
        clock.advance(499ms);
        QVERIFY(!answer);
        clock.advance(1ms);
      }
      QTRY_VERIFY(answer.has_value());
      QVERIFY(guard);
      // The timer goes once it has fired.
      QTRY_COMPARE(guard->children().size(), qsizetype(0));
    } else if (owner == QLatin1String("goes")) {
      QVERIFY(!answer);
      QCOMPARE(guard->children().size(), qsizetype(1));
      life.reset();
      // At once, inside the owner's end: not an hour later.
      QVERIFY(answer.has_value());
    } else {
      QVERIFY(answer.has_value());
    }
    QCOMPARE(*answer, waited);
    // The finished coroutine's frame goes with its task.
    task.reset();
    QCOMPARE(frameToken.use_count(), 1L);
    QCOMPARE(clock.activeTimers(), 0);
  }
};

BRISEN_TEST_MAIN(TestOwnedSleep)
#include "test_owned_sleep.moc"
