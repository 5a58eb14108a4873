/*
 * Tests the way native messages reach an engine: a C-style UiNativeObject is posted to a port id,
 * turned into a Value, queued, and handed to the port's callback when the engine processes its
 * queue. Posting tells by its return value whether the message was taken, and no callback runs
 * inside the post. The tests cover ordering across threads, ports and tasks, closing, ownership of
 * external buffers, conversion of kinds, and separation between engines. Most call
 * processQueuedMessages themselves; the threaded one lets the event loop do it.
 */
#include "test_main.h"

#include <uiengine/engine.h>

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

using namespace uiengine;

namespace {

// The object lives on the poster's stack and is usually gone or reused before delivery, so the
// engine cannot keep a pointer to it.
UiNativeObject int64Object(int64_t v) {
  UiNativeObject o{};
  o.kind = UiNativeObject_Int64;
  o.value.as_int64 = v;
  return o;
}

// A caller-owned buffer that counts how often it is given back; release frees nothing. The object
// it hands out points to this instance and its bytes, so the buffer must stay in place while the
// object is in use.
struct ExternalBuffer {
  std::vector<uint8_t> bytes{1, 2, 3};
  std::atomic<int> releases{0};
  // Static, because the C interface takes a plain function pointer; the instance comes back
  // through the peer argument.
  static void release(void* peer) { static_cast<ExternalBuffer*>(peer)->releases++; }
  UiNativeObject object() {
    UiNativeObject o{};
    o.kind = UiNativeObject_ExternalTypedData;
    o.value.as_external_typed_data = {UiTypedData_Uint8, intptr_t(bytes.size()), bytes.data(), this, &release};
    return o;
  }
};

} // namespace

class TestPorts : public QObject {
  Q_OBJECT
private slots:
  void messagesFromManyThreadsKeepEachThreadsOrder() {
    Engine engine;
    std::vector<int64_t> received;
    // The final false keeps the port open after its first message; true would make it a one-shot
    // port.
    auto port = engine.openPort([&](const Value& v) { received.push_back(v.asInt()); }, false);
    constexpr int kThreads = 4, kPerThread = 500;
    std::atomic<int> refused{0}; // Qt Test checks only work on the test's thread
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          // Packs thread and position into one number: message 17 of thread 2 is 200017, and
          // dividing by 100000 gives back 2 and remainder 17. The count per thread must stay below
          // 100000.
          auto o = int64Object(int64_t(t) * 100000 + i);
          if (!Engine::postFunction()(port->id(), &o)) ++refused;
        }
      });
    }
    // While this waits, the event loop does not run, so messages pile up and are delivered later
    // on the test's thread. That is why the received vector needs no lock.
    for (auto& th : threads) th.join();
    QCOMPARE(refused.load(), 0);
    // Runs the event loop until all 2000 messages have arrived or the wait times out.
    QTRY_COMPARE(received.size(), size_t(kThreads * kPerThread));
    // Starts at -1 so that position 0 counts as an advance. The strict comparison below also
    // catches a message delivered twice.
    std::vector<int64_t> last(kThreads, -1);
    for (int64_t v : received) {
      const int t = int(v / 100000);
      QVERIFY2(v % 100000 > last[t], "a thread's messages arrived out of order");
      last[t] = v % 100000;
    }
  }

  void portsAndTasksShareOneOrderedQueue() {
    Engine engine;
    QStringList log;
    auto a = engine.openPort([&](const Value& v) { log << "a" + v.toString(); }, false);
    auto b = engine.openPort([&](const Value& v) { log << "b" + v.toString(); }, false);
    // The numbers tell the posts apart in the log; ports a and b alternate around a task so that a
    // separate queue per port or for tasks would change the order.
    auto one = int64Object(1), two = int64Object(2), three = int64Object(3);
    uiengine_post_native_object(a->id(), &one);
    engine.postTask([&] { log << "task"; });
    uiengine_post_native_object(b->id(), &two);
    uiengine_post_native_object(a->id(), &three);
    QVERIFY(log.isEmpty()); // never delivered inside the post
    engine.processQueuedMessages();
    QCOMPARE(log, (QStringList{"a1", "task", "b2", "a3"}));
  }

  void oneShotPortTakesOnlyTheFirstMessage() {
    Engine engine;
    int calls = 0;
    auto port = engine.openPort([&](const Value&) { ++calls; }, true);
    auto o = int64Object(1);
    QVERIFY(uiengine_post_native_object(port->id(), &o));
    // Refused at the post, before the first message has been delivered: the port is used up by
    // accepting, not by the callback.
    QVERIFY(!uiengine_post_native_object(port->id(), &o));
    engine.processQueuedMessages();
    QCOMPARE(calls, 1);
    QVERIFY(port->isClosed());
  }

  void closedAndUnknownPortsRefuse() {
    Engine engine;
    int calls = 0;
    auto port = engine.openPort([&](const Value&) { ++calls; }, false);
    auto o = int64Object(1);
    // Accepted while the port is open, so the zero calls at the end show that closing discards
    // messages already queued.
    QVERIFY(uiengine_post_native_object(port->id(), &o));
    port->close(); // drops what was queued
    QVERIFY(!uiengine_post_native_object(port->id(), &o));
    QVERIFY(!uiengine_post_native_object(987654321, &o));
    QVERIFY(!uiengine_post_native_object(port->id(), nullptr));
    engine.processQueuedMessages();
    QCOMPARE(calls, 0);
  }

  void externalDataIsReleasedOnceOnlyWhenAccepted() {
    Engine engine;
    Value got;
    auto port = engine.openPort([&](const Value& v) { got = v; }, false);
    ExternalBuffer accepted;
    auto o = accepted.object();
    QVERIFY(uiengine_post_native_object(port->id(), &o));
    // The release has already run when the post returns, before delivery. The engine must
    // therefore have taken its own copy of the bytes by then.
    QCOMPARE(accepted.releases.load(), 1);
    engine.processQueuedMessages();
    QCOMPARE(got.asBytes(), QByteArray("\x01\x02\x03", 3));
    // Delivery must not release the buffer a second time.
    QCOMPARE(accepted.releases.load(), 1);

    port->close();
    ExternalBuffer refused;
    auto r = refused.object();
    QVERIFY(!uiengine_post_native_object(port->id(), &r));
    // After a refusal the caller still has to free the buffer; a release here as well would lead
    // to a double free.
    QCOMPARE(refused.releases.load(), 0); // still the caller's
  }

  void conversionKeepsKindsApart() {
    int32_t ints[] = {7, -1};
    int64_t longs[] = {int64_t(1) << 40};
    double doubles[] = {5.0};
    uint8_t bytes[] = {9, 8};
    UiNativeObject i32{}, i64{}, dbl{}, str{}, nul{}, boo{}, tI32{}, tI64{}, tDbl{}, tU8{};
    i32.kind = UiNativeObject_Int32; i32.value.as_int32 = 5;
    i64.kind = UiNativeObject_Int64; i64.value.as_int64 = 5;
    dbl.kind = UiNativeObject_Double; dbl.value.as_double = 5.0;
    str.kind = UiNativeObject_String; str.value.as_string = "héllo";
    nul.kind = UiNativeObject_Null;
    boo.kind = UiNativeObject_Bool; boo.value.as_bool = true;
    // The length counts elements, not bytes: 2 for these eight bytes of int32 data. The pointer is
    // passed as bytes whatever the element type.
    tI32.kind = UiNativeObject_TypedData; tI32.value.as_typed_data = {UiTypedData_Int32, 2, reinterpret_cast<uint8_t*>(ints)};
    tI64.kind = UiNativeObject_TypedData; tI64.value.as_typed_data = {UiTypedData_Int64, 1, reinterpret_cast<uint8_t*>(longs)};
    tDbl.kind = UiNativeObject_TypedData; tDbl.value.as_typed_data = {UiTypedData_Float64, 1, reinterpret_cast<uint8_t*>(doubles)};
    tU8.kind = UiNativeObject_TypedData; tU8.value.as_typed_data = {UiTypedData_Uint8, 2, bytes};
    UiNativeObject* items[] = {&i32, &i64, &dbl, &str, &nul, &boo, &tI32, &tI64, &tDbl, &tU8};
    UiNativeObject array{};
    array.kind = UiNativeObject_Array;
    // The count has to match the items array, since the converter cannot learn its size from the
    // pointer.
    array.value.as_array = {10, items};

    const Value v = valueFromNativeObject(&array);
    const ValueList& list = v.asList();
    QCOMPARE(list.size(), size_t(10));
    const Value::Kind expected[] = {Value::Kind::Int32, Value::Kind::Int64, Value::Kind::Double, Value::Kind::String,
                                    Value::Kind::Null, Value::Kind::Bool, Value::Kind::Int32List, Value::Kind::Int64List,
                                    Value::Kind::Float64List, Value::Kind::Uint8List};
    // Compared by position, so the expected kinds must stay in the order of the items.
    for (size_t i = 0; i < list.size(); ++i) QCOMPARE(int(list[i].kind()), int(expected[i]));
    QCOMPARE(list[3].asString(), QStringLiteral("héllo"));
    QCOMPARE(list[6].asInt32List(), (std::vector<int32_t>{7, -1}));
    // A whole double keeps its ".0", which separates it from the two integers before it, and 1 <<
    // 40 prints as 1099511627776.
    QCOMPARE(v.toString(), QStringLiteral("[5, 5, 5.0, héllo, null, true, [7, -1], [1099511627776], [5.0], [9, 8]]"));
    QVERIFY_THROWS_EXCEPTION(TypeError, list[0].asDouble()); // an integer is not a double
    QVERIFY_THROWS_EXCEPTION(TypeError, list[9].asList()); // bytes are not a plain list
  }

  void malformedObjectsAreRefused_data() {
    QTest::addColumn<int>("which");
    QTest::newRow("unknown kind") << 0;
    QTest::newRow("null text") << 1;
    QTest::newRow("negative array length") << 2;
    QTest::newRow("array without elements") << 3;
    QTest::newRow("typed data without bytes") << 4;
    QTest::newRow("nested too deep") << 5;
  }
  void malformedObjectsAreRefused() {
    QFETCH(int, which);
    UiNativeObject o{};
    // Sized in full up front, because the objects store addresses of elements in both vectors and
    // growing either one would leave them dangling.
    std::vector<UiNativeObject> chain(300);
    std::vector<UiNativeObject*> links(300);
    switch (which) {
    case 0: o.kind = 42; break;
    case 1: o.kind = UiNativeObject_String; o.value.as_string = nullptr; break;
    case 2: o.kind = UiNativeObject_Array; o.value.as_array = {-1, nullptr}; break;
    // Claims two elements but gives no pointer to read them from.
    case 3: o.kind = UiNativeObject_Array; o.value.as_array = {2, nullptr}; break;
    case 4: o.kind = UiNativeObject_TypedData; o.value.as_typed_data = {UiTypedData_Int32, 3, nullptr}; break;
    case 5:
      // Each object is an array of one whose single link leads to the next, so chain[0] opens 299
      // nested arrays and chain[299] is the null at the bottom.
      for (size_t i = 0; i < chain.size(); ++i) {
        links[i] = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
        chain[i].kind = i + 1 < chain.size() ? UiNativeObject_Array : UiNativeObject_Null;
        chain[i].value.as_array = {1, &links[i]};
      }
      chain.back().kind = UiNativeObject_Null;
      // A shallow copy: it still points into links, so both vectors must outlive the checks below.
      o = chain[0];
      break;
    }
    // The same object is refused in two ways: direct conversion throws, while the C entry point
    // returns false and queues nothing.
    QVERIFY_THROWS_EXCEPTION(TypeError, valueFromNativeObject(&o));
    Engine engine;
    int calls = 0;
    auto port = engine.openPort([&](const Value&) { ++calls; }, false);
    QVERIFY(!uiengine_post_native_object(port->id(), &o));
    engine.processQueuedMessages();
    QCOMPARE(calls, 0);
  }

  void enginesAreIndependent() {
    // Held by pointer so that one engine can be destroyed in the middle of the test.
    auto a = std::make_unique<Engine>();
    auto b = std::make_unique<Engine>();
    int toA = 0, toB = 0;
    auto portA = a->openPort([&](const Value&) { ++toA; }, false);
    auto portB = b->openPort([&](const Value&) { ++toB; }, false);
    // A post names just a port id and no engine, so ids must differ across engines for a message
    // to reach the right one.
    QVERIFY(portA->id() != portB->id());
    auto o = int64Object(1);
    QVERIFY(uiengine_post_native_object(portA->id(), &o));
    a->processQueuedMessages();
    QCOMPARE(toA, 1);
    QCOMPARE(toB, 0);
    b.reset(); // a window going away closes its ports
    // The port handle outlives its engine: its id can still be read, but posting to it is refused.
    QVERIFY(!uiengine_post_native_object(portB->id(), &o));
    QVERIFY(uiengine_post_native_object(portA->id(), &o));
    a->processQueuedMessages();
    QCOMPARE(toA, 2);
  }
};

BRISEN_TEST_MAIN(TestPorts)
#include "test_ports.moc"
