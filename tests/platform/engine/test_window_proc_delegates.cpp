// Delegates of the top-level window: asked in order, the first answer consumes the message, and
// registering or unregistering while a message is being offered is safe.

#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/registrar.h>

#include <QSignalSpy>
#include <QTest>

using namespace uiengine;

namespace {

// A delegate that records its name and answers the given result for one message.
TopLevelWindowProcDelegate recorder(QStringList& log, const QString& name, uint32_t consumes = 0, intptr_t result = 0) {
  // The log is captured by reference, so it has to exist whenever a message is offered. The other
  // values are copied, so each delegate keeps its own name and answer.
  return [&log, name, consumes, result](QWidget*, uint32_t message, uintptr_t, intptr_t) -> std::optional<intptr_t> {
    log << name;
    // A consumes value of 0 makes the delegate a pure observer: the first operand is false, so it
    // declines even a message whose number is 0.
    if (consumes && message == consumes) return result;
    return std::nullopt;
  };
}

} // namespace

// Each slot builds its own Engine and log, so registrations from one test cannot show up in the
// next. Most slots compare both the result of the offer and the order of names in the log, because
// a right result alone would not show who was asked.
class TestWindowProcDelegates : public QObject {
  Q_OBJECT
private slots:
  void withoutDelegatesNothingIsConsumed() {
    Engine engine;
    QVERIFY(!engine.handleTopLevelWindowProc(nullptr, kMessageClose, 0, 0));
    // The id 0 is the sign of refusal. The offer after it shows that no empty function was stored,
    // as calling one would throw.
    QCOMPARE(engine.registerTopLevelWindowProcDelegate({}), 0); // an empty delegate is refused
    QVERIFY(!engine.handleTopLevelWindowProc(nullptr, kMessageClose, 0, 0));
  }

  void firstAnswerConsumesInRegistrationOrder() {
    Engine engine;
    QStringList log;
    engine.registerTopLevelWindowProcDelegate(recorder(log, "a"));
    engine.registerTopLevelWindowProcDelegate(recorder(log, "b", kMessageClose, 7));
    engine.registerTopLevelWindowProcDelegate(recorder(log, "c", kMessageClose, 9));
    // "a" declines, "b" answers 7 and ends the round, so "c" with its 9 is not reached and stays
    // out of the log.
    QCOMPARE(engine.handleTopLevelWindowProc(nullptr, kMessageClose, 0, 0), std::optional<intptr_t>(7));
    QCOMPARE(log, (QStringList{"a", "b"}));
    log.clear();
    // The same three delegates now get a message that none of them consumes, so the offer runs
    // through to "c" and the result is empty.
    QVERIFY(!engine.handleTopLevelWindowProc(nullptr, kMessageSize, 0, 0));
    QCOMPARE(log, (QStringList{"a", "b", "c"}));
  }

  void delegatesSeeTheMessageAsSent() {
    Engine engine;
    QWidget window;
    QWidget* seenWindow = nullptr;
    uint32_t seenMessage = 0;
    uintptr_t seenWord = 0;
    intptr_t seenParam = 0;
    // The values are copied out and compared after the call, because a failing QCOMPARE only
    // returns from the function it stands in. The empty answer leaves the message unconsumed.
    engine.registerTopLevelWindowProcDelegate([&](QWidget* w, uint32_t m, uintptr_t word, intptr_t param) {
      seenWindow = w;
      seenMessage = m;
      seenWord = word;
      seenParam = param;
      return std::optional<intptr_t>();
    });
    // The negative parameter would show a lost sign or a cut to a narrower type on the way to the
    // delegate.
    engine.handleTopLevelWindowProc(&window, kMessageTimer, 42, -5);
    QCOMPARE(seenWindow, &window);
    QCOMPARE(seenMessage, uint32_t(kMessageTimer));
    QCOMPARE(seenWord, uintptr_t(42));
    QCOMPARE(seenParam, intptr_t(-5));
  }

  void unregisteredDelegatesAreNotAsked() {
    Engine engine;
    QStringList log;
    const int a = engine.registerTopLevelWindowProcDelegate(recorder(log, "a", kMessageClose, 1));
    engine.registerTopLevelWindowProcDelegate(recorder(log, "b", kMessageClose, 2));
    engine.unregisterTopLevelWindowProcDelegate(a);
    engine.unregisterTopLevelWindowProcDelegate(12345); // unknown ids are ignored
    // Both delegates would answer this message, so the 2 proves that "a" is gone; with "a" still
    // registered the result would be 1.
    QCOMPARE(engine.handleTopLevelWindowProc(nullptr, kMessageClose, 0, 0), std::optional<intptr_t>(2));
    QCOMPARE(log, QStringList{"b"});
  }

  void unregisteringDuringTheOfferIsSafe() {
    Engine engine;
    QStringList log;
    // Both ids are declared ahead of the lambda, which holds them by reference. It reads them only
    // when a message is offered, and by then both registrations have filled them in.
    int self = 0;
    int later = 0;
    self = engine.registerTopLevelWindowProcDelegate([&](QWidget*, uint32_t, uintptr_t, intptr_t) {
      log << "self";
      engine.unregisterTopLevelWindowProcDelegate(self);
      engine.unregisterTopLevelWindowProcDelegate(later);
      engine.registerTopLevelWindowProcDelegate(recorder(log, "added"));
      return std::optional<intptr_t>();
    });
    later = engine.registerTopLevelWindowProcDelegate(recorder(log, "later"));
    QVERIFY(!engine.handleTopLevelWindowProc(nullptr, kMessageClose, 0, 0));
    QCOMPARE(log, QStringList{"self"}); // the removed one is skipped, the added one waits
    log.clear();
    // The first round removed "self" and "later" and left one new delegate, so the second round
    // asks "added" alone.
    engine.handleTopLevelWindowProc(nullptr, kMessageClose, 0, 0);
    QCOMPARE(log, QStringList{"added"});
  }

  void registrarRegistersWithItsEngine() {
    Engine engine;
    QStringList log;
    PluginRegistrar* registrar = engine.registrarForPlugin("SomePlugin");
    const int id = registrar->registerTopLevelWindowProcDelegate(recorder(log, "plugin", kMessageClose, 3));
    QCOMPARE(engine.handleTopLevelWindowProc(nullptr, kMessageClose, 0, 0), std::optional<intptr_t>(3));
    registrar->unregisterTopLevelWindowProcDelegate(id);
    QVERIFY(!engine.handleTopLevelWindowProc(nullptr, kMessageClose, 0, 0));
    // One entry for two offers: the second offer came after the delegate was unregistered and did
    // not reach it.
    QCOMPARE(log, QStringList{"plugin"});
  }
};

// One test creates a QWidget, which Qt allows only with a QApplication, so this entry point cannot
// be swapped for the guiless or appless one.
BRISEN_TEST_MAIN(TestWindowProcDelegates)
#include "test_window_proc_delegates.moc"
