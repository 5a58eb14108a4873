// Streams through the stand-in core: nothing happens before the listener, one port per listened
// stream with its count, items, errors and the end, cancelling, and missing symbols.

#include "bridge_fixture.h"
#include "test_main.h"

#include <QTest>

namespace {

// Everything a listener heard, in order.
struct Heard {
  QStringList items;
  QStringList errors;
  int done = 0;
};

// Works for text streams and for EventToUI streams. Each callback holds its own copy of the shared
// pointer, so the record stays valid for as long as a callback can still run. The caller keeps the
// returned subscription to cancel it or to ask for its state.
template <class T> CoreSubscription listenInto(CoreStream<T>& stream, std::shared_ptr<Heard> heard) {
  return stream.listen(
      [heard](T item) {
        // The branch not taken is discarded at compile time, so toString is never instantiated for
        // a QString.
        if constexpr (std::is_same_v<T, QString>) heard->items << item;
        else heard->items << EventToUI::TestAccess::toString(item);
      },
      [heard](const std::exception& e) { heard->errors << errorName(e); },
      [heard] { ++heard->done; });
}

} // namespace

// Delivery takes two steps here: the core posts from its own thread, and the window's engine then
// hands queued messages to the listener. Cases asserting that something was not delivered
// therefore call waitIdle() first and processQueuedMessages() second; in the other order a message
// could still be on its way when the check runs. Cases that expect a delivery poll with
// waitUntil() instead.
class TestBridgeStreams : public QObject {
  Q_OBJECT

  StandInCore core;

private slots:
  void init() { core.reset(); }

  void streamNeverListenedToNeverCallsTheCore() {
    BridgeWindow window(core);
    {
      // The inner block destroys both streams before the checks, so dropping a stream that nobody
      // listened to is covered as well.
      auto stream = window.bridge().sessionStartWithDisplays(kSessionId, QStringLiteral("peer"), {0, 1});
      auto global = window.bridge().startGlobalEventStream(QStringLiteral("main"));
      QVERIFY(!CoreStream<EventToUI>::TestAccess::isListened(stream));
    }
    core.waitIdle();
    QCOMPARE(core.calls("session_start_with_displays"), 0);
    QCOMPARE(core.calls("start_global_event_stream"), 0);
    // Its arguments are encoded only when it is listened to, so nothing is left for the core.
    QCOMPARE(core.counter("new_uint_8_list_0"), 0);
    QCOMPARE(core.counter("new_int_32_list_0"), 0);
    QVERIFY(window.asked.count("wire_session_start_with_displays") == 0);
  }

  void argumentsAreSentWhenListened() {
    BridgeWindow window(core);
    core.scriptPosts("session_start_with_displays", "[]");
    auto stream = window.bridge().sessionStartWithDisplays(kSessionId, QStringLiteral("peer"), {0, 2});
    auto heard = std::make_shared<Heard>();
    auto subscription = listenInto(stream, heard);
    core.waitIdle();
    QCOMPARE(core.calls("session_start_with_displays"), 1);
    // The arguments are compared as JSON text: the session id, the peer as a string, and the
    // displays as a 32-bit integer list, here {0, 2}.
    QCOMPARE(QString::fromStdString(core.lastArgs("session_start_with_displays")),
             QString::fromStdString("[" + sessionIdJson() + js(",'peer',{'i32':[0,2]}]")));
    // Byte lists are compared with the number allocated, so the check does not depend on how many
    // arguments are encoded as bytes. The single displays list must be freed exactly once.
    QCOMPARE(core.counter("freed_uint_8_list"), core.counter("new_uint_8_list_0"));
    QCOMPARE(core.counter("freed_int_32_list"), 1);
  }

  // A port's name is the operation followed by a zero-based index. Each operation has its own
  // index, so the session stream gets 0 although two global streams were listened to before it.
  void portsAreCountedPerOperationInAWindow() {
    BridgeWindow window(core);
    // Three scripts for three listens: two in this window and one in the second window below,
    // which talks to the same core.
    for (int i = 0; i < 3; ++i) core.scriptPosts("start_global_event_stream", "[]");
    core.scriptPosts("session_start", "[]");
    auto first = window.bridge().startGlobalEventStream(QStringLiteral("main"));
    auto second = window.bridge().startGlobalEventStream(QStringLiteral("main"));
    auto session = window.bridge().sessionStart(kSessionId, QStringLiteral("peer"));
    auto heard = std::make_shared<Heard>();
    auto a = listenInto(first, heard);
    auto b = listenInto(second, heard);
    auto c = listenInto(session, heard);
    QCOMPARE(CoreSubscription::TestAccess::portName(a), QStringLiteral("start_global_event_stream_0"));
    QCOMPARE(CoreSubscription::TestAccess::portName(b), QStringLiteral("start_global_event_stream_1"));
    QCOMPARE(CoreSubscription::TestAccess::portName(c), QStringLiteral("session_start_0"));
    TavrisolPlatform& platform = TavrisolImpl::TestAccess::platform(window.bridge());
    QCOMPARE(TavrisolPlatform::TestAccess::streamCount(platform, "start_global_event_stream"), 2);

    // Another window counts its own.
    BridgeWindow other(core);
    auto third = other.bridge().startGlobalEventStream(QStringLiteral("cm"));
    auto d = listenInto(third, heard);
    QCOMPARE(CoreSubscription::TestAccess::portName(d), QStringLiteral("start_global_event_stream_0"));
  }

  void itemsThenClose() {
    BridgeWindow window(core);
    // The first element of a message is its action: 0 carries an item and [2] ends the stream
    // without an error.
    core.scriptPosts("start_global_event_stream", js("[[0, '{\\'name\\':\\'a\\'}'], [0, 'b'], [2]]"));
    auto stream = window.bridge().startGlobalEventStream(QStringLiteral("main"));
    auto heard = std::make_shared<Heard>();
    auto subscription = listenInto(stream, heard);
    QVERIFY(waitUntil([&] { return heard->done == 1; }));
    QCOMPARE(heard->items, (QStringList{QStringLiteral("{\"name\":\"a\"}"), QStringLiteral("b")}));
    QVERIFY(heard->errors.isEmpty());
    QVERIFY(!subscription.isActive());
    // The port is gone: a later post fails in the core.
    QVERIFY(!core.post(core.lastPort("start_global_event_stream"), js("[0, 'c']")));
    // Draining after the refused post shows that neither an item nor a second end was queued.
    window.engine.processQueuedMessages();
    QCOMPARE(heard->items.size(), 2);
    QCOMPARE(heard->done, 1);
  }

  // In each row a valid item 'c' follows the message that ends the stream, so a stream that
  // carried on after the error would show it in the items. Items posted before the failure, such
  // as 'a', are still delivered.
  void endingErrors_data() {
    QTest::addColumn<QString>("messages");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("error");
    QTest::newRow("refused item") << QString::fromStdString(js("[[0, 'a'], [0, 5], [0, 'c']]")) << QStringList{"a"} << "TypeError";
    // An error reply is action 1 followed by code, message and details, and these three appear in
    // that order in the expected text.
    QTest::newRow("error reply") << QString::fromStdString(js("[[0, 'a'], [1, 'E_GONE', 'peer left', null], [0, 'c']]")) << QStringList{"a"}
                                 << "CoreCallError(E_GONE, peer left, null)";
    QTest::newRow("unsupported action") << QString::fromStdString(js("[[5, 'x'], [0, 'c']]")) << QStringList{}
                                        << "Unsupported message, action=5 raw=[5, x]";
    QTest::newRow("malformed message") << QString::fromStdString(js("[{'u8': [0]}, [0, 'c']]")) << QStringList{} << "TypeError";
    // Only the code is present, so reading the message runs past the end of the list and the
    // listener gets a RangeError, not a CoreCallError.
    QTest::newRow("short error reply") << QString::fromStdString(js("[[1, 'E'], [0, 'c']]")) << QStringList{} << "RangeError";
  }

  // The error reaches the listener, then the end; nothing after it is delivered.
  void endingErrors() {
    QFETCH(QString, messages);
    QFETCH(QStringList, items);
    QFETCH(QString, error);
    BridgeWindow window(core);
    core.scriptPosts("start_global_event_stream", messages.toStdString());
    auto stream = window.bridge().startGlobalEventStream(QStringLiteral("main"));
    auto heard = std::make_shared<Heard>();
    auto subscription = listenInto(stream, heard);
    QVERIFY(waitUntil([&] { return heard->done == 1; }));
    core.waitIdle();
    window.engine.processQueuedMessages(); // whatever the core posted after the end is dropped
    QCOMPARE(heard->items, items);
    QCOMPARE(heard->errors, QStringList{error});
    QCOMPARE(heard->done, 1);
    QVERIFY(!core.post(core.lastPort("start_global_event_stream"), js("[0, 'late']")));
  }

  // Having nothing to say is not an end: the subscription stays active, and a post made much later
  // than the call still goes through and is heard.
  void streamWithoutAnswersStaysOpen() {
    BridgeWindow window(core);
    core.scriptDefault("start_global_event_stream");
    auto stream = window.bridge().startGlobalEventStream(QStringLiteral("main"));
    auto heard = std::make_shared<Heard>();
    auto subscription = listenInto(stream, heard);
    core.waitIdle();
    window.engine.processQueuedMessages();
    QVERIFY(subscription.isActive());
    QCOMPARE(heard->done, 0);
    QVERIFY(core.post(core.lastPort("start_global_event_stream"), js("[0, 'x']")));
    QVERIFY(waitUntil([&] { return heard->items.size() == 1; }));
  }

  // Cancelling stops delivery at once but leaves the port open until one more message reaches the
  // window. The first post is therefore accepted and dropped, and the second is refused.
  void cancelClosesThePortAtTheNextMessage() {
    BridgeWindow window(core);
    core.scriptPosts("start_global_event_stream", "[]");
    auto stream = window.bridge().startGlobalEventStream(QStringLiteral("main"));
    auto heard = std::make_shared<Heard>();
    auto subscription = listenInto(stream, heard);
    // The core must have received the call before lastPort() is asked for its port.
    core.waitIdle();
    const int64_t port = core.lastPort("start_global_event_stream");
    subscription.cancel();
    QVERIFY(!subscription.isActive());
    QVERIFY(core.post(port, js("[0, 'dropped']"))); // still open until this one arrives
    window.engine.processQueuedMessages(); // it arrives: the port closes
    QVERIFY(!core.post(port, js("[0, 'refused']")));
    window.engine.processQueuedMessages();
    QVERIFY(heard->items.isEmpty());
    // A cancelled listener is not told of an end either; the done callback belongs to streams that
    // finish by themselves.
    QCOMPARE(heard->done, 0);
    QVERIFY(heard->errors.isEmpty());
  }

  void listenerMayCancelFromItsOwnCallback() {
    BridgeWindow window(core);
    core.scriptPosts("start_global_event_stream", js("[[0, 'a'], [0, 'b'], [0, 'c']]"));
    auto stream = window.bridge().startGlobalEventStream(QStringLiteral("main"));
    QStringList items;
    // Declared before listen() because the callback refers to it. Items arrive from the window's
    // queue, not from inside listen(), so the assignment is complete by the time the callback
    // cancels.
    CoreSubscription subscription;
    subscription = stream.listen([&](QString item) {
      items << item;
      subscription.cancel();
    });
    QVERIFY(waitUntil([&] { return !items.isEmpty(); }));
    // 'b' and 'c' may already be queued when 'a' cancels, so both are given the chance to arrive
    // before the list is checked.
    core.waitIdle();
    window.engine.processQueuedMessages();
    QCOMPARE(items, QStringList{QStringLiteral("a")});
  }

  void missingSymbolReachesTheListener() {
    BridgeWindow window(core, {"wire_start_global_event_stream"});
    auto stream = window.bridge().startGlobalEventStream(QStringLiteral("main")); // no error yet
    auto heard = std::make_shared<Heard>();
    auto subscription = listenInto(stream, heard);
    QVERIFY(heard->errors.isEmpty()); // delivered from the queue, not from listen()
    QVERIFY(waitUntil([&] { return heard->done == 1; }));
    QCOMPARE(heard->errors, QStringList{QStringLiteral("lookup wire_start_global_event_stream")});
    QCOMPARE(core.calls("start_global_event_stream"), 0);
    // The symbol is looked up before the arguments are encoded, so a failed lookup leaves no byte
    // list behind to free.
    QCOMPARE(core.counter("new_uint_8_list_0"), 0);
  }

  void secondListenIsRefused() {
    BridgeWindow window(core);
    core.scriptPosts("start_global_event_stream", "[]");
    auto stream = window.bridge().startGlobalEventStream(QStringLiteral("main"));
    // Copies share one listened state, so listening through the original uses up the copy too.
    auto copy = stream;
    auto subscription = stream.listen([](QString) {});
    QCOMPARE(thrownBy([&] { copy.listen([](QString) {}); }), QStringLiteral("Stream has already been listened to."));
    core.waitIdle();
    // The refused attempt must not reach the core, so only the first listen is counted.
    QCOMPARE(core.calls("start_global_event_stream"), 1);
  }

  void itemsFollowThePostOrder() {
    BridgeWindow window(core);
    core.scriptPosts("start_global_event_stream", "[]");
    auto stream = window.bridge().startGlobalEventStream(QStringLiteral("main"));
    auto heard = std::make_shared<Heard>();
    auto subscription = listenInto(stream, heard);
    core.waitIdle();
    const int64_t port = core.lastPort("start_global_event_stream");
    QStringList expected;
    for (int i = 0; i < 200; ++i) {
      expected << QString::number(i);
      // Posted straight from the test thread while nothing drains the queue, so the messages pile
      // up and their order is put to the test. Comparing the whole list from "0" to "199" catches
      // a swap, a loss or a repeat.
      QVERIFY(core.post(port, "[0, \"" + std::to_string(i) + "\"]"));
    }
    QVERIFY(waitUntil([&] { return heard->items.size() == 200; }));
    QCOMPARE(heard->items, expected);
  }
};

BRISEN_TEST_MAIN(TestBridgeStreams)
#include "test_bridge_streams.moc"
