// The host channel as the app calls it: "bumpMouse" through the engine's channels, with a pointer
// the test controls.

#include "runner/host_channel.h"
#include "engine_values.h"
#include "test_main.h"

#include <uiengine/engine.h>

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace uiengine;

namespace {

class FakeCursor : public os::CursorAccess {
public:
  std::optional<QPoint> position() const override { return readable ? std::optional<QPoint>(at) : std::nullopt; }
  bool setPosition(const QPoint& p) override {
    // A refusal changes neither the place nor the count, so a test can tell it from a move that
    // was made.
    if (!movable) return false;
    at = p;
    ++moves;
    return true;
  }
  bool movable = true; // false: a window system that lets no client move the pointer
  QPoint at{100, 100};
  bool readable = true;
  // Counts accepted moves only, including any that end where they began.
  int moves = 0;
};

} // namespace

class TestHostChannel : public QObject {
  Q_OBJECT

  // Calls the method from the app side and waits for the reply.
  MethodResponse call(FakeCursor& cursor, const QString& method, const Value& arguments) {
    // Each call gets an engine of its own. Locals are destroyed in reverse order, so both channels
    // go before the engine whose messengers they were given.
    Engine engine;
    MethodChannel host(engine.platformMessenger(), QString::fromLatin1(kHostChannelName));
    // The handler holds the cursor by reference, which is sound because the cursor belongs to the
    // test and outlives this call.
    host.setMethodCallHandler([&cursor](const MethodCall& c, std::unique_ptr<MethodResult> r) {
      HandleHostChannelCall(c, std::move(r), cursor);
    });
    MethodChannel app(engine.appMessenger(), QString::fromLatin1(kHostChannelName));
    std::optional<MethodResponse> response;
    // The reply may arrive only while events are processed, so it is stored here and the loop
    // below watches for it.
    app.invokeMethod(method, arguments, [&response](MethodResponse r) { response = std::move(r); });
    QDeadlineTimer deadline(2000);
    while (!response && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // After two seconds without a reply the caller gets an error, so a silent handler fails the
    // test rather than hanging it.
    return response.value_or(MethodResponse::error("no reply"));
  }

private slots:
  void bumpMouse_data() {
    QTest::addColumn<Value>("arguments");
    QTest::addColumn<QPoint>("moved");
    QTest::newRow("map dx only") << Value(makeMap({{"dx", int32_t(5)}})) << QPoint(105, 100);
    // A list is read by position, dx then dy: 100 + 3 and 100 - 2.
    QTest::newRow("list") << Value(ValueList{int32_t(3), int32_t(-2)}) << QPoint(103, 98);
    // A value of the wrong type counts as no movement on its own axis; the other axis still
    // applies.
    QTest::newRow("real number dx: only dy") << Value(makeMap({{"dx", 1.5}, {"dy", int32_t(4)}})) << QPoint(100, 104);
    QTest::newRow("64-bit dx is not a 32-bit integer") << Value(makeMap({{"dx", int64_t(1) << 40}, {"dy", int32_t(1)}}))
                                                       << QPoint(100, 101);
    // Digits in a string are not converted, so neither axis moves.
    QTest::newRow("text values") << Value(makeMap({{"dx", "5"}, {"dy", "6"}})) << QPoint(100, 100);
    QTest::newRow("list of one") << Value(ValueList{int32_t(7)}) << QPoint(107, 100);
    QTest::newRow("neither map nor list") << Value(int32_t(9)) << QPoint(100, 100);
    QTest::newRow("no arguments") << Value() << QPoint(100, 100);
  }
  void bumpMouse() {
    QFETCH(Value, arguments);
    QFETCH(QPoint, moved);
    FakeCursor cursor;
    const MethodResponse response = call(cursor, "bumpMouse", arguments);
    QCOMPARE(response.kind, MethodResponse::Kind::Success);
    // True is expected in every row, even where nothing moved: unusable arguments are no failure.
    // False is for a pointer that cannot be read or moved.
    QCOMPARE(response.result, Value(true));
    QCOMPARE(cursor.at, moved);
  }

  void hugeMovesStopAtTheEdgeInsteadOfOverflowing() {
    FakeCursor cursor;
    // 100 plus the largest value and -100 plus the smallest both leave the 32-bit range, so the
    // sums have to stop at its ends.
    cursor.at = {100, -100};
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const MethodResponse response = call(cursor, "bumpMouse", Value(ValueList{kMax, kMin}));
    QCOMPARE(response.result, Value(true));
    QCOMPARE(cursor.at, QPoint(kMax, kMin));
  }

  void unreadablePointerAnswersFalseAndStays() {
    FakeCursor cursor;
    cursor.readable = false;
    const MethodResponse response = call(cursor, "bumpMouse", Value(makeMap({{"dx", int32_t(5)}})));
    QCOMPARE(response.kind, MethodResponse::Kind::Success);
    QCOMPARE(response.result, Value(false));
    // This cursor would accept a move, so a count of 0 shows that none was tried.
    QCOMPARE(cursor.moves, 0);
  }

  // The edge scroll falls back to scrolling alone when the pointer cannot be moved.
  void pointerThatCannotBeMovedAnswersFalse() {
    FakeCursor cursor;
    cursor.movable = false;
    const MethodResponse response = call(cursor, "bumpMouse", Value(makeMap({{"dx", int32_t(5)}, {"dy", int32_t(0)}})));
    QCOMPARE(response.kind, MethodResponse::Kind::Success);
    QCOMPARE(response.result, Value(false));
    QCOMPARE(cursor.at, QPoint(100, 100));
  }

  void otherMethodsAreNotImplemented() {
    FakeCursor cursor;
    const MethodResponse response = call(cursor, "bumpKeyboard", Value());
    QCOMPARE(response.kind, MethodResponse::Kind::NotImplemented);
    QCOMPARE(cursor.moves, 0);
  }

  void systemPointerMovesOnTheScreen() {
    os::SystemCursor cursor;
    // The pointer is first put at a known place, so the expected 55, 50 follows from 50 + 5 and 60
    // - 10.
    QVERIFY(cursor.setPosition({50, 60}));
    QVERIFY(MoveCursorBy(5, -10, cursor));
    QCOMPARE(cursor.position(), std::optional<QPoint>(QPoint(55, 50)));
  }
};

BRISEN_TEST_MAIN(TestHostChannel)
#include "test_host_channel.moc"
