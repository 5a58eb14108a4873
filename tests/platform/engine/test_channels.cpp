/*
 * Checks how messages travel between the app side and the platform side of an Engine, with method
 * channels and raw messages over the engine's two messengers. A message sent on one messenger
 * waits in the engine's queue and reaches the handler set on the other, so a test must pump the
 * queue before it can see a reply. The coroutine helpers do that pumping and turn an awaited call
 * into a plain return value or exception. Further tests cover plugin registrars and what objects
 * and calls owned by a window see when its engine is destroyed.
 */
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/registrar.h>

#include <QPointer>

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace uiengine;

namespace {

// Puts the task's value or its exception where ordinary code can poll for it, so nothing is thrown
// out of the waiter itself. Both pointers must stay valid until the task ends.
template <typename T> QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error) {
  try {
    *result = co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
}

// Drives a coroutine to its end on the engine's queue.
template <typename T> T runToEnd(Engine& engine, QCoro::Task<T>&& task) {
  std::optional<T> result;
  std::exception_ptr error;
  auto waiter = capture(std::move(task), &result, &error);
  // The rounds repeat because handling one message may queue another, as a deferred answer does.
  // The limit of 100 makes a call that is never answered fail with "no reply" rather than hang the
  // test.
  for (int i = 0; i < 100 && !result && !error; ++i) engine.processQueuedMessages();
  if (error) std::rethrow_exception(error);
  if (!result) throw std::runtime_error("no reply");
  return std::move(*result);
}

} // namespace

class TestChannels : public QObject {
  Q_OBJECT
private slots:
  void replyOutcomesReachTheCaller_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("outcome");
    // The echo row sends the list of 1 and "x" and gets it back, so its text is "success:"
    // followed by "[1, x]". An error row joins code, message and details with slashes.
    QTest::newRow("success") << "echo" << "success:[1, x]";
    QTest::newRow("error") << "fail" << "error:E_FAIL/bad thing/7";
    QTest::newRow("not implemented") << "other" << "missing";
    QTest::newRow("deferred answer") << "later" << "success:done";
    // Destroying the result unanswered must look to the caller just like notImplemented().
    QTest::newRow("handler drops result") << "drop" << "missing";
  }
  void replyOutcomesReachTheCaller() {
    QFETCH(QString, method);
    QFETCH(QString, outcome);
    Engine engine;
    MethodChannel platform(engine.platformMessenger(), "test/channel");
    std::unique_ptr<MethodResult> deferred;
    platform.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      if (call.method == "echo") result->success(call.arguments);
      else if (call.method == "fail") result->error("E_FAIL", "bad thing", Value(7));
      else if (call.method == "later") {
        // Taking the result out of the handler keeps it alive after the handler returns; the
        // posted task then answers while runToEnd is still pumping.
        deferred = std::move(result);
        engine.postTask([&] { deferred->success(Value("done")); });
      } else if (call.method == "drop") {
      } else result->notImplemented();
    });
    MethodChannel app(engine.appMessenger(), "test/channel");
    QString got;
    try {
      Value v = runToEnd(engine, app.call(method, Value(ValueList{Value(1), Value("x")})));
      got = "success:" + v.toString();
    } catch (const PlatformError& e) {
      got = "error:" + e.code + "/" + e.message + "/" + e.details.toString();
    } catch (const MissingPluginError&) {
      got = "missing";
    }
    QCOMPARE(got, outcome);
  }

  void sendingIsAsynchronousAndWithoutHandlerAnswersNull() {
    Engine engine;
    bool answered = false;
    // Starts with a value, so the empty reply checked below can only have come from the callback.
    std::optional<QByteArray> reply = QByteArray("x");
    engine.appMessenger().send("nobody/listens", QByteArray("hi"), [&](std::optional<QByteArray> r) {
      answered = true;
      reply = r;
    });
    QVERIFY(!answered);
    engine.processQueuedMessages();
    QVERIFY(answered);
    QVERIFY(!reply.has_value());
  }

  void sidesAreSeparate() {
    // Both sides use the same channel name, so only the choice of messenger decides which handler
    // runs.
    Engine engine;
    int platformCalls = 0;
    MethodChannel platform(engine.platformMessenger(), "c");
    platform.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) {
      ++platformCalls;
      r->success(Value("from platform"));
    });
    MethodChannel appHandler(engine.appMessenger(), "c");
    appHandler.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(Value("from app")); });
    // The app's call reaches the platform's handler, and the platform's call the app's.
    QCOMPARE(runToEnd(engine, MethodChannel(engine.appMessenger(), "c").call("m")).asString(), QStringLiteral("from platform"));
    QCOMPARE(runToEnd(engine, MethodChannel(engine.platformMessenger(), "c").call("m")).asString(), QStringLiteral("from app"));
    // Still 1 after two calls: the platform's own call did not come back to its own handler.
    QCOMPARE(platformCalls, 1);
  }

  void unreadableCallIsAnsweredWithAnError() {
    Engine engine;
    bool handlerRan = false;
    MethodChannel platform(engine.platformMessenger(), "c");
    platform.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult>) { handlerRan = true; });
    std::optional<MethodResponse> response;
    // These bytes do not decode as a method call, so the error is answered before any handler is
    // chosen to run.
    engine.appMessenger().send("c", QByteArray::fromHex("0301"), [&](std::optional<QByteArray> r) {
      response = StandardMethodCodec::decodeResponse(*r);
    });
    engine.processQueuedMessages();
    QVERIFY(!handlerRan);
    QVERIFY(response);
    QCOMPARE(response->kind, MethodResponse::Kind::Error);
  }

  // Asking again with the same name gives the same registrar; another name, or the same name on
  // another engine, gives a different one.
  void registrarsAreByNameAndPerEngine() {
    Engine a, b;
    PluginRegistrar* r1 = a.registrarForPlugin("PixelpanePluginCApi");
    QCOMPARE(a.registrarForPlugin("PixelpanePluginCApi"), r1);
    QVERIFY(a.registrarForPlugin("GpupanePluginCApi") != r1);
    QVERIFY(b.registrarForPlugin("PixelpanePluginCApi") != r1);
    QCOMPARE(&r1->messenger(), &a.platformMessenger());
    QCOMPARE(r1->name(), QStringLiteral("PixelpanePluginCApi"));
  }

  void appObjectsGoWhileTheEngineIsWhole() {
    // An app object owned by the engine removes its channel handler as it goes.
    struct ChannelOwner : QObject {
      ChannelOwner(uiengine::Engine& engine, bool* removed) : QObject(&engine), engine(engine), removed(removed) {
        engine.appMessenger().setMessageHandler("owned", [](const QByteArray&, uiengine::BinaryReply) {});
      }
      // Uses the messenger during destruction, so the engine must delete its app objects before
      // its own parts. Left to the QObject base, children would go only after the engine's members
      // had.
      ~ChannelOwner() override {
        engine.appMessenger().setMessageHandler("owned", {});
        *removed = !engine.appMessenger().hasHandler("owned");
      }
      uiengine::Engine& engine;
      bool* removed;
    };
    bool removed = false;
    {
      uiengine::Engine engine;
      new ChannelOwner(engine, &removed);
    }
    QVERIFY(removed);
  }

  void aCallStillQueuedWhenTheWindowEndsFailsInsteadOfWaitingForEver() {
    // The caller is an app object of the window: it hears the failure while it is still whole.
    struct Caller : QObject {
      explicit Caller(Engine& engine) : QObject(&engine) {}
      std::optional<Value> result;
      QString error;
    };
    QString heard;
    {
      // Held by pointer so the test can end the engine while the call is pending and the
      // coroutine's other objects still exist.
      auto engine = std::make_unique<Engine>();
      MethodChannel platform(engine->platformMessenger(), "c");
      platform.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) { result->success(1); });
      auto* caller = new Caller(*engine);
      MethodChannel app(engine->appMessenger(), "c");
      // The lambda captures nothing and takes all it needs as parameters, which live in the
      // coroutine's frame; captures would die with the temporary lambda at the end of this
      // statement. The QPointer turns null once the caller is destroyed, so a failure delivered
      // too late leaves the text empty.
      auto task = [](MethodChannel& channel, QPointer<Caller> caller, QString* heard) -> QCoro::Task<void> {
        try {
          caller->result = co_await channel.call("m");
        } catch (const PlatformError& e) {
          if (caller) *heard = e.code; // the caller is still there to hear it
        }
      }(app, caller, &heard);
      engine.reset(); // the call never left the queue
    }
    QCOMPARE(heard, QStringLiteral("engine_ended"));
  }
};

BRISEN_TEST_MAIN(TestChannels)
#include "test_channels.moc"
