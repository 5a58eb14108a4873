// startDetached: a task that nobody awaits has its failure logged in the caller's category, and
// only its failure.
#include "generated_bridge/detached_task.h"
#include "test_main.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

// The name set here ends up in the logged lines, so the expected texts in the rows below must
// repeat it exactly.
Q_LOGGING_CATEGORY(lcDetachedTest, "brisen.test.detached")

namespace {

enum class Outcome { value, error, coreError, windowEnded, unknown };

// "<debug|warning|...> <category>: <message>" of everything logged while collecting.
QStringList g_messages;

// Flattens each message to one string so that a whole run can be compared as a list. Levels other
// than debug and warning become "other", which no row expects, so a failure logged as critical
// would fail its row.
void collectMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QString kind = type == QtDebugMsg ? QStringLiteral("debug")
                       : type == QtWarningMsg ? QStringLiteral("warning")
                                              : QStringLiteral("other");
  g_messages << kind + QLatin1Char(' ') + QString::fromLatin1(context.category) + QStringLiteral(": ") + message;
}

// Ends the way the row says, after a suspension or at once.
QCoro::Task<int> ending(Outcome outcome, bool suspend, bool* ended) {
  // Without the suspension the task finishes inside the call that starts it; with it, the task
  // finishes later from the event loop. The "at once" rows cover the first path.
  if (suspend) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  *ended = true;
  switch (outcome) {
  case Outcome::value: co_return 5;
  case Outcome::error: throw std::runtime_error("disk full");
  // The third argument is the error's details. The expected line holds only code and message, so
  // "hidden" turning up in the log fails the comparison.
  case Outcome::coreError: throw CoreCallError(QStringLiteral("E_KEY"), QStringLiteral("no such key"), uiengine::Value("hidden"));
  case Outcome::windowEnded: throw WindowEndedSignal();
  // An int is not derived from std::exception, so a handler for that type does not match it and
  // there is no what() text to log.
  case Outcome::unknown: throw 42;
  }
  co_return 0;
}

} // namespace

// Lets Outcome be a test data column. It has to stand at global scope, before the first addColumn
// or QFETCH that uses the type.
Q_DECLARE_METATYPE(Outcome)

class TestDetachedTask : public QObject {
  Q_OBJECT
private slots:
  // The "window ended" row expects a debug line, which would never reach the message handler if
  // debug output were off for this category.
  void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("brisen.test.detached.debug=true")); }

  void onlyFailuresAreLogged_data() {
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<bool>("suspend");
    QTest::addColumn<QStringList>("expected");
    const QString failed = QStringLiteral("warning brisen.test.detached: storing x failed: ");
    QTest::newRow("value") << Outcome::value << true << QStringList{};
    QTest::newRow("value at once") << Outcome::value << false << QStringList{};
    QTest::newRow("error") << Outcome::error << true << QStringList{failed + "disk full"};
    QTest::newRow("error at once") << Outcome::error << false << QStringList{failed + "disk full"};
    // The code and message of a core error, never its details.
    QTest::newRow("core error") << Outcome::coreError << true << QStringList{failed + "E_KEY no such key"};
    QTest::newRow("not a std::exception") << Outcome::unknown << true
                                          << QStringList{"warning brisen.test.detached: storing x failed with an unknown error"};
    QTest::newRow("window ended") << Outcome::windowEnded << true
                                  << QStringList{"debug brisen.test.detached: storing x stopped: its window ended"};
  }

  void onlyFailuresAreLogged() {
    QFETCH(Outcome, outcome);
    QFETCH(bool, suspend);
    QFETCH(QStringList, expected);
    g_messages.clear();
    bool ended = false;
    // The handler is process-wide. It is put back before the checks, because a failing check
    // returns from the function at once and would leave later output going into the list.
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    startDetached(ending(outcome, suspend, &ended), lcDetachedTest(), "storing x");
    // The flag is set just before the task returns or throws, with no suspension between, so the
    // outcome has followed by the time the wait looks again.
    const bool settled = QTest::qWaitFor([&] { return ended; });
    qInstallMessageHandler(previous);
    QVERIFY(settled);
    QCOMPARE(g_messages, expected);
  }
};

BRISEN_TEST_GUILESS_MAIN(TestDetachedTask)
#include "test_detached_task.moc"
