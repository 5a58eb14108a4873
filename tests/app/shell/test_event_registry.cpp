/*
 * Checks how events given as JSON text reach the handlers registered under their name, and what
 * happens when handlers are replaced, removed or fail. Handlers write labels to one shared log,
 * and the tests compare that log with the expected order of calls. Each test starts with a new
 * registry whose fallback handler logs "fallback", so an event nobody took shows up too. The
 * handlers finish without suspending, which lets a test read the log right after dispatching.
 */
#include "context/platform_ffi.h"
#include "test_main.h"

#include <uiengine/engine.h>

#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

// A handler that appends its label to the log.
EventHandler logging(QStringList* log, QString label) {
  // The label is copied into the handler, but the log is held by pointer and must outlive the
  // registration.
  return [log, label](const Json&) -> QCoro::Task<void> {
    *log << label;
    // Makes the lambda a coroutine, so it yields a finished task although it awaits nothing.
    co_return;
  };
}

} // namespace

class TestEventRegistry : public QObject {
  Q_OBJECT
private:
  // Declared before the bridge object that is built on it, so it is destroyed after that object.
  uiengine::Engine m_engine;
  std::unique_ptr<PlatformFFI> ffi;
  QStringList log;

  void dispatch(const QString& text) {
    ffi->dispatchEventText(text); // completes at once: every handler here is synchronous
  }

private slots:
  // Qt Test runs this before each test function and each data row, so no registration carries
  // over.
  void init() {
    ffi = std::make_unique<PlatformFFI>(m_engine, PlatformFFI::Options{});
    log.clear();
    ffi->setEventCallback(logging(&log, "fallback"));
  }

  void firstRegistrationWins() {
    QVERIFY(ffi->registerEventHandler("theme", "theme", logging(&log, "first")));
    // The same event name and tag are already taken, so the call returns false and the first
    // handler stays.
    QVERIFY(!ffi->registerEventHandler("theme", "theme", logging(&log, "second")));
    dispatch(R"({"name":"theme","dark":"dark"})");
    QCOMPARE(log, QStringList{"first"});
  }

  void replaceKeepsThePlace() {
    ffi->registerEventHandler("e", "a", logging(&log, "a1"));
    ffi->registerEventHandler("e", "b", logging(&log, "b"));
    // The last argument asks for replacement: "a2" takes over the place of "a1" ahead of "b"
    // instead of moving to the end.
    QVERIFY(ffi->registerEventHandler("e", "a", logging(&log, "a2"), true));
    dispatch(R"({"name":"e"})");
    QCOMPARE(log, (QStringList{"a2", "b"}));
  }

  void registeringAgainGoesLast() {
    ffi->registerEventHandler("e", "a", logging(&log, "a"));
    ffi->registerEventHandler("e", "b", logging(&log, "b"));
    // Removing the tag gives up its place, unlike replacing it, so the new "a" runs after "b".
    ffi->unregisterEventHandler("e", "a");
    ffi->registerEventHandler("e", "a", logging(&log, "a"));
    dispatch(R"({"name":"e"})");
    QCOMPARE(log, (QStringList{"b", "a"}));
  }

  void fallbackTakesWhatNoHandlerTakes_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("handled name") << R"({"name":"x"})" << QStringList{"x"};
    QTest::newRow("unknown name") << R"({"name":"y"})" << QStringList{"fallback"};
    QTest::newRow("no name") << R"({"id":1})" << QStringList{"fallback"};
    QTest::newRow("name not a text") << R"({"name":3})" << QStringList{"fallback"};
    // A name whose last handler was removed counts as unhandled, just like one that never had any.
    QTest::newRow("emptied name") << R"({"name":"gone"})" << QStringList{"fallback"};
    // Valid JSON that is not an object is dropped before the fallback, the same as text that does
    // not parse.
    QTest::newRow("array reaches nobody") << "[]" << QStringList{};
    QTest::newRow("not JSON") << "{name" << QStringList{};
  }
  void fallbackTakesWhatNoHandlerTakes() {
    QFETCH(QString, event);
    QFETCH(QStringList, expected);
    ffi->registerEventHandler("x", "x", logging(&log, "x"));
    ffi->registerEventHandler("gone", "t", logging(&log, "gone"));
    ffi->unregisterEventHandler("gone", "t");
    ffi->unregisterEventHandler("never", "t"); // only a debug line
    dispatch(event);
    QCOMPARE(log, expected);
  }

  void handlerThatUnregistersItselfEndsTheDispatch() {
    ffi->registerEventHandler("e", "self", [this](const Json&) -> QCoro::Task<void> {
      log << "self";
      ffi->unregisterEventHandler("e", "self");
      co_return;
    });
    ffi->registerEventHandler("e", "next", logging(&log, "next"));
    dispatch(R"({"name":"e"})");
    QCOMPARE(log, QStringList{"self"}); // neither the next handler nor the fallback
    dispatch(R"({"name":"e"})");
    QCOMPARE(log, (QStringList{"self", "next"}));
  }

  void replacingDuringDispatchDoesNotEndIt() {
    ffi->registerEventHandler("e", "a", [this](const Json&) -> QCoro::Task<void> {
      log << "a";
      // The handler replaces itself while it runs. The new one is not called for the current
      // event, and "b" still gets its turn.
      ffi->registerEventHandler("e", "a", logging(&log, "a-new"), true);
      co_return;
    });
    ffi->registerEventHandler("e", "b", logging(&log, "b"));
    dispatch(R"({"name":"e"})");
    QCOMPARE(log, (QStringList{"a", "b"}));
  }

  void failingHandlerStopsItsEventOnly() {
    ffi->registerEventHandler("e", "bad", [](const Json&) -> QCoro::Task<void> {
      throw std::runtime_error("boom");
      // Never reached, but without it the lambda would not be a coroutine and would throw from the
      // call itself instead of through its task.
      co_return;
    });
    ffi->registerEventHandler("e", "after", logging(&log, "after"));
    dispatch(R"({"name":"e"})");
    // The failure ends this event for the handlers behind it, and the fallback does not step in
    // either.
    QVERIFY(log.isEmpty());
    ffi->registerEventHandler("f", "f", logging(&log, "f"));
    dispatch(R"({"name":"f"})");
    QCOMPARE(log, QStringList{"f"});
  }

  void everyHandlerSeesTheSameEvent() {
    QStringList seen;
    for (const char* tag : {"a", "b"}) {
      ffi->registerEventHandler("peer", tag, [&seen](const Json& e) -> QCoro::Task<void> {
        seen << QString::fromStdString(e.dump());
        co_return;
      });
    }
    dispatch(R"({"name":"peer","id":"1","alias":"x"})");
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0], seen[1]);
    // The text is compared whole, so a JSON type that sorts its keys would fail here by putting
    // "alias" first.
    QCOMPARE(seen[0], QStringLiteral(R"({"name":"peer","id":"1","alias":"x"})")); // key order kept
  }

  void bridgeIsUnusableBeforeInit() {
    QVERIFY(!ffi->hasBridge());
    QVERIFY_THROWS_EXCEPTION(std::logic_error, ffi->ffiBind());
    QVERIFY_THROWS_EXCEPTION(std::logic_error, PlatformFFI::TestAccess::appType(*ffi));
  }
};

BRISEN_TEST_MAIN(TestEventRegistry)
#include "test_event_registry.moc"
