#include "models/event_loop.h"
#include "context/state_global.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace {

struct Loop;

// The data a failing event carries; it must not reach the log.
constexpr int kSecretData = 4242;

struct NoteEvent : BaseEvent<QString, int> {
  NoteEvent(QString type, int data, QStringList* log) : BaseEvent(std::move(type), data), log(log) {}
  std::function<QCoro::Task<void>(const int&)> findCallback(const QString& t) override {
    if (t == "window ends") {
      return [](const int&) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw WindowEndedSignal(); // as a core call does whose window ended before its answer
      };
    }
    if (t == "boom") {
      return [](const int&) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1)); // fails after a suspension
        throw std::runtime_error("refused");
      };
    }
    if (t == "slow") {
      QStringList* l = log;
      return [l](const int& d) -> QCoro::Task<void> {
        *l << QStringLiteral("begin %1").arg(d);
        co_await QCoro::sleepFor(std::chrono::milliseconds(300));
        *l << QStringLiteral("end %1").arg(d);
      };
    }
    if (t != "note") return {};
    QStringList* l = log;
    return [l](const int& d) -> QCoro::Task<void> {
      *l << QString::number(d);
      co_return;
    };
  }
  QStringList* log;
};

struct Loop : BaseEventLoop<NoteEvent> {
  QStringList* log = nullptr;
  bool addDuringDrain = false;
  QString failIn; // the hook that throws: "start", "pre" or "post" (for kSecretData), or "clear"
  QCoro::Task<void> onDrainStart() override {
    if (failIn == "start") throw std::runtime_error("refused");
    co_return;
  }
  QCoro::Task<void> onPreConsume(NoteEvent& e) override {
    if (addDuringDrain && e.data == 1) pushEvent(std::make_unique<NoteEvent>("note", 3, log));
    if (failIn == "pre" && e.data == kSecretData) throw std::runtime_error("refused");
    co_return;
  }
  QCoro::Task<void> onPostConsume(NoteEvent& e) override {
    if (failIn == "post" && e.data == kSecretData) throw std::runtime_error("refused");
    co_return;
  }
  QCoro::Task<void> onEventsClear() override {
    *log << "clear";
    if (failIn == "clear") throw std::runtime_error("refused");
    co_return;
  }
};

// Warnings of the event loop's category, as "<category>: <message>".
QStringList g_loopWarnings;
// Sees every message the handler below gets, of any level.
std::function<void(const QString&)> g_onLoopMessage;

void collectLoopWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg) g_loopWarnings << QString::fromLatin1(context.category) + ": " + message;
  if (g_onLoopMessage) g_onLoopMessage(message);
}

// Counts the ticks of every QTimer in the thread: the loop's timer is the only one these tests run.
struct TimerTicks : QObject {
  TimerTicks() { QCoreApplication::instance()->installEventFilter(this); }
  ~TimerTicks() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Timer && qobject_cast<QTimer*>(watched)) ++ticks;
    return false;
  }
  int ticks = 0;
};

} // namespace

class TestEventLoop : public QObject {
  Q_OBJECT
private slots:
  void idleLoopKeepsItsTimer() {
    QStringList log;
    Loop loop;
    loop.log = &log;
    QVERIFY(!Loop::TestAccess::hasTimer(loop));
    TimerTicks timer;
    loop.onReady();
    QTRY_VERIFY(timer.ticks >= 2); // ticks with nothing queued
    QVERIFY(Loop::TestAccess::hasTimer(loop));
    QVERIFY(log.isEmpty());
  }

  void drainTakesEventsInOrderIncludingThoseAddedMeanwhile() {
    QStringList log;
    Loop loop;
    loop.log = &log;
    loop.addDuringDrain = true;
    loop.pushEvent(std::make_unique<NoteEvent>("note", 1, &log));
    loop.pushEvent(std::make_unique<NoteEvent>("ignored", 9, &log)); // no callback: nothing happens
    loop.pushEvent(std::make_unique<NoteEvent>("note", 2, &log));
    loop.onReady();
    QTRY_COMPARE(log, (QStringList{"1", "2", "3", "clear"}));
    QVERIFY(Loop::TestAccess::hasTimer(loop)); // a new timer after the drain
  }

  // Readied again while a drain runs (a reconnection during a dialog): still one drain at a time.
  void readyAgainDuringADrainDrainsOnce() {
    QStringList log;
    Loop loop;
    loop.log = &log;
    loop.pushEvent(std::make_unique<NoteEvent>("slow", 1, &log));
    loop.onReady();
    QTRY_COMPARE(log, QStringList{"begin 1"});
    loop.onReady();
    loop.pushEvent(std::make_unique<NoteEvent>("note", 2, &log));
    QTRY_COMPARE(log, (QStringList{"begin 1", "end 1", "2", "clear"}));
    QVERIFY(Loop::TestAccess::hasTimer(loop));
  }

  void closeLeavesQueuedEvents() {
    QStringList log;
    Loop loop;
    loop.log = &log;
    loop.onReady();
    loop.close();
    loop.pushEvent(std::make_unique<NoteEvent>("note", 1, &log));
    QVERIFY(!Loop::TestAccess::hasTimer(loop));
    // Nothing is left to tick, so nothing can drain: the wait shows no drain comes in two intervals.
    QTest::qWait(BaseEventLoop<NoteEvent>::kDrainIntervalMs * 2 + 50);
    QVERIFY(log.isEmpty());
    QCOMPARE(Loop::TestAccess::pendingCount(loop), size_t(1));
  }

  void failureIsLoggedAndTheLoopGoesOn_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("failIn");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("warning");
    const QString secret = QString::number(kSecretData);
    QTest::newRow("callback") << "boom" << "" << QStringList{"2", "clear"} << "event boom failed: refused";
    QTest::newRow("pre hook") << "note" << "pre" << QStringList{"2", "clear"} << "event note failed: refused";
    QTest::newRow("post hook") << "note" << "post" << QStringList{secret, "2", "clear"} << "event note failed: refused";
    QTest::newRow("drain start") << "note" << "start" << QStringList{secret, "2", "clear"} << "drain start failed: refused";
    QTest::newRow("events clear") << "note" << "clear" << QStringList{secret, "2", "clear"} << "events clear failed: refused";
  }

  // A throwing event or hook is logged by the event's type, the events after it still run, and the
  // timer comes back for the next drain.
  void failureIsLoggedAndTheLoopGoesOn() {
    QFETCH(QString, type);
    QFETCH(QString, failIn);
    QFETCH(QStringList, expected);
    QFETCH(QString, warning);
    QStringList log;
    Loop loop;
    loop.log = &log;
    loop.failIn = failIn;
    loop.pushEvent(std::make_unique<NoteEvent>(type, kSecretData, &log));
    loop.pushEvent(std::make_unique<NoteEvent>("note", 2, &log));
    g_loopWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectLoopWarnings);
    loop.onReady();
    const bool drained = QTest::qWaitFor([&] { return log == expected && Loop::TestAccess::hasTimer(loop); });
    qInstallMessageHandler(previous);
    QVERIFY2(drained, qPrintable(log.join(',')));
    QCOMPARE(g_loopWarnings, QStringList{"brisen.shell.event_loop: " + warning});
    QVERIFY(!g_loopWarnings.first().contains(QString::number(kSecretData)));

    loop.failIn.clear();
    loop.pushEvent(std::make_unique<NoteEvent>("note", 5, &log));
    const QStringList later = expected + QStringList{"5", "clear"};
    QTRY_COMPARE(log, later); // drained by the restarted timer
    QVERIFY(Loop::TestAccess::hasTimer(loop));
  }

  // The window is gone: the drain stops where it is, quietly, and nothing runs after it.
  void windowEndStopsTheDrain() {
    QStringList log;
    Loop loop;
    loop.log = &log;
    loop.pushEvent(std::make_unique<NoteEvent>("note", 1, &log));
    loop.pushEvent(std::make_unique<NoteEvent>("window ends", 0, &log));
    loop.pushEvent(std::make_unique<NoteEvent>("note", 2, &log));
    g_loopWarnings.clear();
    // The drain's end is logged (as a debug line) once the window's end has unwound it.
    const bool debugWasOn = lcEventLoop().isDebugEnabled();
    const_cast<QLoggingCategory&>(lcEventLoop()).setEnabled(QtDebugMsg, true);
    bool ended = false;
    const QtMessageHandler previous = qInstallMessageHandler(collectLoopWarnings);
    g_onLoopMessage = [&](const QString& message) {
      if (message.contains(QStringLiteral("stopped: its window ended"))) ended = true;
    };
    loop.onReady();
    const bool stopped = QTest::qWaitFor([&] { return ended; });
    g_onLoopMessage = {};
    qInstallMessageHandler(previous);
    const_cast<QLoggingCategory&>(lcEventLoop()).setEnabled(QtDebugMsg, debugWasOn);
    QVERIFY(stopped);
    QCOMPARE(log, QStringList{"1"});
    QCOMPARE(Loop::TestAccess::pendingCount(loop), size_t(1));
    QVERIFY(!Loop::TestAccess::hasTimer(loop));
    QVERIFY(g_loopWarnings.isEmpty());
  }

  void inputSourceIsReadAgainAfterAWrite() {
    StateGlobal s;
    QString stored = "Input source 1";
    QList<QUuid> writes;
    s.readInputSource = [&] { return stored; };
    s.writeInputSource = [&](QUuid id, QString v) -> QCoro::Task<void> {
      writes << id;
      stored = v;
      co_return;
    };
    QCOMPARE(s.getInputSource(), QStringLiteral("Input source 1"));
    const QUuid session = QUuid::createUuid();
    s.setInputSource(session, "Input source 2");
    QCOMPARE(writes, QList<QUuid>{session});
    QVERIFY(s.isInputSourceToolkit());
  }

  void failedInputSourceWriteKeepsTheCache() {
    StateGlobal s;
    int reads = 0;
    s.readInputSource = [&] {
      ++reads;
      return QStringLiteral("Input source 1");
    };
    s.writeInputSource = [](QUuid, QString) -> QCoro::Task<void> {
      throw std::runtime_error("refused");
      co_return;
    };
    s.getInputSource();
    bool failed = false;
    [](StateGlobal* s, bool* failed) -> QCoro::Task<void> {
      try {
        co_await s->setInputSource(QUuid::createUuid(), "Input source 2");
      } catch (const std::exception&) {
        *failed = true;
      }
    }(&s, &failed);
    QVERIFY(failed);
    QCOMPARE(reads, 1);
  }
};

BRISEN_TEST_MAIN(TestEventLoop)
#include "test_event_loop.moc"
