// The runner's host channel as the main window uses it to move the pointer for session windows.
#include "native/tv_platform_channel.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/value.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Runs the task to its end on this thread's event loop.
bool settle(QCoro::Task<bool> task) {
  // The coroutine frame and this function share ownership of the result, so an answer that comes
  // after the deadline still writes to live memory.
  auto result = std::make_shared<std::optional<bool>>();
  // The lambda captures nothing: parameters are kept in the coroutine frame, while captures would
  // live in the lambda object.
  auto follow = [](QCoro::Task<bool> t, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
    *out = co_await std::move(t);
  };
  auto running = follow(std::move(task), result);
  QDeadlineTimer deadline(5000);
  while (!result->has_value() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // If the task throws, the result also stays empty, so the failure shows up here after the five
  // seconds.
  if (!result->has_value()) throw std::runtime_error("no answer");
  return **result;
}

} // namespace

class TestTvPlatformChannel : public QObject {
  Q_OBJECT

private slots:
  void bumpMouseSendsTheOffsetAndReadsTheAnswer_data() {
    QTest::addColumn<int>("answer"); // 0 false, 1 true, 2 null, 3 error, 4 a text
    QTest::addColumn<bool>("expected");
    QTest::newRow("moved") << 1 << true;
    QTest::newRow("could not") << 0 << false;
    QTest::newRow("no answer") << 2 << false;
    QTest::newRow("an error") << 3 << false;
    QTest::newRow("not a boolean") << 4 << false;
  }
  // The test plays the runner: its handler sits on the platform messenger, notes the call and
  // answers as the row says, and anything but a true boolean must come out as false.
  void bumpMouseSendsTheOffsetAndReadsTheAnswer() {
    QFETCH(int, answer);
    QFETCH(bool, expected);
    uiengine::Engine engine;
    uiengine::MethodChannel runner(engine.platformMessenger(), QString::fromLatin1(kTvPlatformChannelName));
    QString method;
    uiengine::Value arguments;
    runner.setMethodCallHandler([&](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
      method = call.method;
      arguments = call.arguments;
      if (answer == 0 || answer == 1) result->success(uiengine::Value(answer == 1));
      else if (answer == 2) result->success();
      else if (answer == 3) result->error(QStringLiteral("failed"));
      else result->success(uiengine::Value(QStringLiteral("yes")));
    });
    TvPlatformChannel host(engine);
    // The handler runs while settle turns the event loop, so method and arguments are filled only
    // after this line. The negative dy checks that the sign survives the channel.
    QCOMPARE(settle(host.bumpMouse(3, -2)), expected);
    QCOMPARE(method, QStringLiteral("bumpMouse"));
    QCOMPARE(arguments.find(QStringLiteral("dx"))->asInt(), 3);
    QCOMPARE(arguments.find(QStringLiteral("dy"))->asInt(), -2);
  }

  // A session window's engine has no host channel.
  void withoutTheRunnerItIsFalse() {
    // No handler is registered on the platform side, and the call must still finish with false
    // instead of throwing.
    uiengine::Engine engine;
    TvPlatformChannel host(engine);
    QCOMPARE(settle(host.bumpMouse(1, 1)), false);
  }
};

BRISEN_TEST_MAIN(TestTvPlatformChannel)
#include "test_tv_platform_channel.moc"
