// The terminal window's clipboard-write notice without a window: the coordinator's states and the
// blocked writes it takes, drops or hands over, and the completion of a write (check, write, then
// the action after it).

#include "models/terminal_clipboard_writer.h"

#include "test_main.h"

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

using Notice = TerminalClipboardNotice;

// Both tabs have the same first field and differ only in the other two, so a comparison of sources
// that stopped at the first field would take one tab for the other.
const TerminalClipboardSource kNoticeTabA{QStringLiteral("100"), QStringLiteral("100_1"), 1};
const TerminalClipboardSource kNoticeTabB{QStringLiteral("100"), QStringLiteral("100_2"), 2};

// Lets every source through, so that the permission text and the notice's state alone decide in
// the tests that use it.
bool alwaysWritable(const TerminalClipboardSource&) { return true; }

// Runs the event loop until the task has delivered, so steps that are queued to the loop get their
// turn. The optional tells "not finished yet" from a finished result of false.
template <class T> T awaitNoticeTask(QCoro::Task<T> task) {
  std::optional<T> result;
  // The coroutine refers to result and task through this closure. All three are locals, so the
  // function may return only after the result has been set.
  auto run = [&]() -> QCoro::Task<void> { result = co_await std::move(task); };
  auto runner = run();
  while (!result) QCoreApplication::processEvents();
  return *result;
}

// The text is taken by value because the coroutine keeps its own copy of its parameters. The
// attempt is logged before the outcome is returned, so a failed write shows up in the log as well.
QCoro::Task<bool> recordNoticeWrite(QStringList* log, bool ok, QString text) {
  *log << QStringLiteral("write ") + text;
  co_return ok;
}

} // namespace

class TestTerminalClipboardNotice : public QObject {
  Q_OBJECT

private slots:
  // Each step is one operation; the columns are the coordinator's state after them and how often
  // its listeners heard of the busy flag.
  void stateTable_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("showing");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("current");
    // Counts busyChanged signals, which is not the same as the number of changes of the flag: see
    // the rows for closing and clearing.
    QTest::addColumn<int>("told");
    QTest::newRow("made: idle") << QStringList{} << false << false << false << 0;
    QTest::newRow("a blocked write: showing") << QStringList{"record"} << true << false << true << 0;
    QTest::newRow("a further write: still showing") << QStringList{"record", "record"} << true << false << true << 0;
    QTest::newRow("a button: acting") << QStringList{"record", "claim"} << true << true << true << 1;
    QTest::newRow("the action ended: showing") << QStringList{"record", "claim", "release"} << true << false << true << 2;
    // Closing counts as busy although the notice still shows and keeps its request, so no button
    // can start an action during it.
    QTest::newRow("closing") << QStringList{"record", "close"} << true << true << true << 1;
    // The claim signals once and the close once more, although the flag was already true in
    // between.
    QTest::newRow("closing while acting") << QStringList{"record", "claim", "close"} << true << true << true << 2;
    // Clearing drops busy from true to false without a signal, so only the claim's one is counted.
    QTest::newRow("cleared, silently: idle") << QStringList{"record", "claim", "clear"} << false << false << false << 1;
    QTest::newRow("no claim while idle") << QStringList{"claim"} << false << false << false << 0;
    QTest::newRow("no close while idle") << QStringList{"close"} << false << false << false << 0;
    QTest::newRow("no release while idle") << QStringList{"release"} << false << false << false << 0;
    // The second claim is refused while the first one holds, so it adds no signal.
    QTest::newRow("no second claim") << QStringList{"record", "claim", "claim"} << true << true << true << 1;
  }
  void stateTable() {
    QFETCH(QStringList, steps);
    QFETCH(bool, showing);
    QFETCH(bool, busy);
    QFETCH(bool, current);
    QFETCH(int, told);
    Notice notice;
    // Attached before the first step, so that no signal is lost.
    QSignalSpy busyChanges(&notice, &TerminalClipboardNoticeNotifier::busyChanged);
    for (const QString& step : steps) {
      // The permission is left empty, which is the case that opens the notice and asks. Each
      // further record in a row replaces the pending write without opening another notice.
      if (step == QLatin1String("record")) notice.recordBlocked(alwaysWritable, QString(), kNoticeTabA, QStringLiteral("t"));
      if (step == QLatin1String("claim")) notice.claimCurrentAction();
      if (step == QLatin1String("release")) notice.releaseAction();
      if (step == QLatin1String("close")) notice.beginClose();
      if (step == QLatin1String("clear")) notice.clear();
    }
    QCOMPARE(notice.isShowing(), showing);
    QCOMPARE(notice.isBusy(), busy);
    QCOMPARE(notice.current().has_value(), current);
    QCOMPARE(busyChanges.count(), told);
  }

  // Only an unset permission and exactly "Y" open the notice. They differ in whether it asks for
  // permission or just offers the copy.
  void blockedWrites_data() {
    QTest::addColumn<QString>("permission");
    QTest::addColumn<bool>("canWrite");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("asks");
    QTest::newRow("not configured: asks") << QString() << true << true << true;
    QTest::newRow("allowed, the clipboard failed: offers a copy") << QStringLiteral("Y") << true << true << false;
    QTest::newRow("refused") << QStringLiteral("N") << true << false << false;
    QTest::newRow("another value") << QStringLiteral("yes") << true << false << false;
    // The check on the source comes before the permission: the same empty permission opens the
    // notice in the first row.
    QTest::newRow("the write may not go through") << QString() << false << false << false;
  }
  void blockedWrites() {
    QFETCH(QString, permission);
    QFETCH(bool, canWrite);
    QFETCH(bool, opens);
    QFETCH(bool, asks);
    Notice notice;
    const auto request = notice.recordBlocked([canWrite](const TerminalClipboardSource&) { return canWrite; }, permission,
                                              kNoticeTabA, QStringLiteral("hello"));
    QCOMPARE(request.has_value(), opens);
    QCOMPARE(notice.isShowing(), opens);
    // The request is empty when no notice opened, so the lines below may not dereference it.
    if (!opens) return;
    QCOMPARE(request->asksPermission, asks);
    QCOMPARE(request->text, QStringLiteral("hello"));
    QVERIFY(request->source == kNoticeTabA);
  }

  void theOpenNoticeStandsForTheNewestWrite() {
    Notice notice;
    QVERIFY(notice.recordBlocked(alwaysWritable, QString(), kNoticeTabA, QStringLiteral("first")));
    // A second tab's write while the notice is open: no new notice, the mode it opened with.
    QVERIFY(!notice.recordBlocked(alwaysWritable, QStringLiteral("Y"), kNoticeTabB, QStringLiteral("second")));
    // The newer write replaces the source and the text of the open notice, and the call above
    // returns nothing because no second notice is to be shown.
    QVERIFY(notice.current()->source == kNoticeTabB);
    QCOMPARE(notice.current()->text, QStringLiteral("second"));
    // The second write came with "Y", which alone would not ask. The open notice keeps the mode of
    // the first one.
    QVERIFY(notice.current()->asksPermission);
    QVERIFY(notice.currentForSource(kNoticeTabB));
    // The first tab has lost its place, so a lookup by its source must find nothing.
    QVERIFY(!notice.currentForSource(kNoticeTabA));
    // While an action runs, further writes are dropped.
    QVERIFY(notice.claimCurrentAction());
    QVERIFY(!notice.recordBlocked(alwaysWritable, QString(), kNoticeTabA, QStringLiteral("third")));
    // The text an action works on must not change under it: the third write is lost, not queued.
    QCOMPARE(notice.current()->text, QStringLiteral("second"));
    notice.releaseAction();
    notice.clear();
    // After clear the coordinator is idle again, so the next blocked write opens a new notice and
    // returns its request.
    QVERIFY(notice.recordBlocked(alwaysWritable, QString(), kNoticeTabA, QStringLiteral("again")));
  }

  void completion_data() {
    QTest::addColumn<bool>("canWrite");
    QTest::addColumn<bool>("writes");
    QTest::addColumn<bool>("result");
    // The log fixes the order as well as the set of steps: the check comes first, then the write,
    // and the action only after a write that succeeded.
    QTest::addColumn<QStringList>("log");
    QTest::newRow("written, then the action")
        << true << true << true << QStringList{"check", "write hello", "after"};
    QTest::newRow("the write failed: no action") << true << false << false << QStringList{"check", "write hello"};
    // The writer would succeed here, so an empty rest of the log shows that the check alone
    // stopped it.
    QTest::newRow("may not write: nothing") << false << true << false << QStringList{"check"};
  }
  void completion() {
    QFETCH(bool, canWrite);
    QFETCH(bool, writes);
    QFETCH(bool, result);
    QFETCH(QStringList, log);
    QStringList seen;
    const bool done = awaitNoticeTask(completeTerminalClipboardWrite(
        [&seen, canWrite] {
          seen << QStringLiteral("check");
          return canWrite;
        },
        QStringLiteral("hello"),
        [&seen]() -> QCoro::Task<void> {
          seen << QStringLiteral("after");
          co_return;
        },
        [&seen, writes](QString text) { return recordNoticeWrite(&seen, writes, std::move(text)); }));
    // The result is true only if the write went through. A refused check and a failed write both
    // give false, and only the log tells them apart.
    QCOMPARE(done, result);
    QCOMPARE(seen, log);
  }
};

BRISEN_TEST_MAIN(TestTerminalClipboardNotice)
#include "test_terminal_clipboard_notice.moc"
