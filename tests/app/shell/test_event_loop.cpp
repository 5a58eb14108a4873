#include "models/event_loop.h"
#include "models/state_model.h"

#include <QtTest>

#include <qcoro/qcorotimer.h>

namespace {

struct Loop;

struct NoteEvent : BaseEvent<QString, int> {
  NoteEvent(QString type, int data, QStringList* log) : BaseEvent(std::move(type), data), log(log) {}
  std::function<QCoro::Task<void>(const int&)> findCallback(const QString& t) override {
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
  QCoro::Task<void> onPreConsume(NoteEvent& e) override {
    if (addDuringDrain && e.data == 1) pushEvent(std::make_unique<NoteEvent>("note", 3, log));
    co_return;
  }
  QCoro::Task<void> onEventsClear() override {
    *log << "clear";
    co_return;
  }
};

} // namespace

class TestEventLoop : public QObject {
  Q_OBJECT
private slots:
  void idleLoopKeepsItsTimer() {
    QStringList log;
    Loop loop;
    loop.log = &log;
    QVERIFY(!loop.hasTimer());
    loop.onReady();
    QTest::qWait(250);
    QVERIFY(loop.hasTimer());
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
    QVERIFY(loop.hasTimer()); // a new timer after the drain
  }

  void closeLeavesQueuedEvents() {
    QStringList log;
    Loop loop;
    loop.log = &log;
    loop.onReady();
    loop.close();
    loop.pushEvent(std::make_unique<NoteEvent>("note", 1, &log));
    QTest::qWait(250);
    QVERIFY(log.isEmpty());
    QCOMPARE(loop.pendingCount(), size_t(1));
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

QTEST_MAIN(TestEventLoop)
#include "test_event_loop.moc"
