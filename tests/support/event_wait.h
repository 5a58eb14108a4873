#pragma once
// How the tests wait for a condition: with the event loop running, checking again as soon as something
// happened. It is in both tests' precompiled headers, so every QTRY_* uses it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace brisen::test {

// Lets the event loop run until something arrives or at most `ms` (and never more than 5 ms) passes,
// asleep in the dispatcher (a wait that spun took from the core's worker threads, on two cores, the
// time they needed to answer), then handles what else is pending, so the state checked next is a
// settled one: an event still queued (a new window's enter, say) would land after the test's next step.
inline void runEventsBriefly(qint64 ms) {
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(int(std::clamp<qint64>(ms, 0, 5)));
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace brisen::test

// Qt Test's own loop checks the condition once every 50 ms and sleeps in between, so a condition that
// holds a millisecond after a check is seen up to 50 ms later, and a test that waits many times waits
// mostly for that. This loop keeps its contract (qt_test_i is the milliseconds waited, read
// by the timeout message; a failed test stops waiting; deferred deletions run, as in QTest::qWait) and
// checks after every wake instead.
#ifndef QTRY_LOOP_IMPL
#error "Qt Test no longer defines QTRY_LOOP_IMPL: see how its QTRY_* wait now"
#endif
#undef QTRY_LOOP_IMPL
#define QTRY_LOOP_IMPL(expr, timeoutValue, step)                                                       \
  (void)(step);                                                                                        \
  int qt_test_i = 0;                                                                                   \
  QElapsedTimer qt_test_clock;                                                                         \
  qt_test_clock.start();                                                                               \
  for (; qt_test_i < (timeoutValue) && !(QTest::runningTest() && QTest::currentTestFailed()) &&        \
         !(expr);                                                                                      \
       qt_test_i = int(qt_test_clock.elapsed())) {                                                     \
    brisen::test::runEventsBriefly((timeoutValue) - qt_test_i);                                        \
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);                               \
  }
