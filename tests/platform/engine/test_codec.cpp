/*
 * Checks the binary message codec and the method-call envelopes built on it, in both directions.
 * Values go through encode and decode and must come back equal and of the same kind, and
 * hand-written bytes pin the wire layout. Malformed input must end in DecodeError. Under
 * AddressSanitizer, allocation hooks installed once before the tests add up what the decoder
 * requests while an AllocationCount is alive, so a message that lies about its sizes cannot pass
 * by merely being refused after a huge reservation.
 */
#include "engine_values.h"
#include "test_main.h"

#include <uiengine/codec.h>

#include <QByteArray>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cstdint>
#include <cstring>

using namespace uiengine;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (compiler-rt's allocator_interface.h, which GCC does not
// ship).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

namespace {

// Bytes asked of the allocator while an AllocationCount lives (counted under AddressSanitizer only).
std::atomic<bool> g_counting{false};
// A running sum of requested sizes. Frees are not subtracted, so the limit applies to everything
// asked for, not to the peak in use.
std::atomic<size_t> g_requested{0};

#if defined(__SANITIZE_ADDRESS__)
// Called for allocations of the whole process, so it must not allocate itself. Relaxed order is
// enough because the counter guards no other data.
void countAllocation(const volatile void*, size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_requested.fetch_add(size, std::memory_order_relaxed);
}
// The hooks are installed as a pair, so a free hook is passed although frees do not matter to the
// sum.
void ignoreFree(const volatile void*) {}
#endif

// Counts from construction to the end of the scope. The counters are globals, so two of these must
// not overlap: the second would reset the first one's sum and stop its counting early.
struct AllocationCount {
  AllocationCount() {
    // Reset before counting is switched on, so nothing counted is wiped.
    g_requested = 0;
    g_counting = true;
  }
  ~AllocationCount() { g_counting = false; }
  size_t requested() const { return g_requested; }
};

// Lists nested `depth` deep, each claiming every byte after its header as its length, then nulls up
// to `size` bytes: the innermost list takes them all, so its parent runs out.
QByteArray nestedListsClaimingTheRest(int depth, int size) {
  QByteArray bytes;
  for (int i = 0; i < depth; ++i) {
    // The 6 is this list's own header: type byte 0c, size marker ff and a four-byte count. With a
    // size of 1048576 the first list claims 1048570 elements and the second 1048564.
    const uint32_t rest = uint32_t(size - (bytes.size() + 6));
    char word[4];
    // Copies the count in host byte order, which matches the format's little-endian words on a
    // little-endian machine.
    std::memcpy(word, &rest, sizeof word);
    bytes += QByteArray::fromHex("0cff") + QByteArray(word, 4);
  }
  // A zero byte is a complete null value, so the padding is valid elements. The size must be at
  // least 6 * depth, or the padding length turns negative.
  return bytes + QByteArray(size - bytes.size(), '\0');
}

} // namespace

class TestCodec : public QObject {
  Q_OBJECT
private slots:
  // Qt Test runs this once before the other test functions. The hooks stay installed afterwards,
  // and g_counting decides whether they add anything.
  void initTestCase() {
#if defined(__SANITIZE_ADDRESS__)
    QVERIFY(__sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree) != 0);
#endif
  }

  void roundTripKeepsKinds_data() {
    QTest::addColumn<Value>("value");
    QTest::newRow("null") << Value();
    QTest::newRow("true") << Value(true);
    QTest::newRow("false") << Value(false);
    QTest::newRow("int32") << Value(int32_t(-7));
    QTest::newRow("int64 small") << Value(int64_t(5)); // stays int64 although it would fit 32 bits
    QTest::newRow("int64 big") << Value(int64_t(1) << 40);
    QTest::newRow("double whole") << Value(5.0);
    QTest::newRow("text utf8") << Value(QStringLiteral("grüße ✓"));
    QTest::newRow("empty text") << Value(QString());
    // Sizes from 254 up no longer fit the one-byte form: 300 takes the marker fe and two bytes,
    // while 70000 exceeds 65535 and needs ff and four bytes.
    QTest::newRow("long text 300") << Value(QString(300, QLatin1Char('x')));
    QTest::newRow("long text 70000") << Value(QString(70000, QLatin1Char('y')));
    // The explicit length keeps the leading zero byte, which would otherwise end the C string at
    // once.
    QTest::newRow("bytes") << Value(QByteArray("\x00\x01\xff", 3));
    QTest::newRow("int32 list") << Value(std::vector<int32_t>{1, -2, 3});
    QTest::newRow("int64 list") << Value(std::vector<int64_t>{int64_t(1) << 50, -1});
    QTest::newRow("double list") << Value(std::vector<double>{0.5, -1.25});
    QTest::newRow("list of mixed") << Value(ValueList{Value(1), Value("a"), Value(), Value(2.5)});
    QTest::newRow("map keeps order") << Value(makeMap({{"z", Value(1)}, {"a", Value(ValueList{Value(true)})}}));
    QTest::newRow("map with int keys") << Value(ValueMap{{Value(3), Value("three")}, {Value(1), Value("one")}});
  }
  void roundTripKeepsKinds() {
    QFETCH(Value, value);
    const Value decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(value));
    // Kinds are compared separately so that a number coming back in another width fails here,
    // however equality treats it.
    QCOMPARE(decoded.kind(), value.kind());
    QVERIFY2(decoded == value, qPrintable(decoded.toString()));
  }

  void encodingFollowsTheWireFormat_data() {
    QTest::addColumn<Value>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("int32") << Value(int32_t(1)) << QByteArray::fromHex("0301000000");
    // The type byte sits at offset 0, so seven zero bytes bring the double to offset 8. Alignment
    // is counted from the start of the message.
    QTest::newRow("double aligned to 8") << Value(1.0) << QByteArray::fromHex("06" "00000000000000" "000000000000f03f");
    QTest::newRow("text") << Value("hi") << QByteArray::fromHex("07026869");
    // Type and count fill offsets 0 and 1, and two zero bytes move the first element to offset 4.
    QTest::newRow("int32 list aligned to 4") << Value(std::vector<int32_t>{2}) << QByteArray::fromHex("09010000" "02000000");
    // The first fe is the marker for a two-byte size, and fe00 after it is 254 in little-endian
    // order.
    QTest::newRow("size 254 uses two bytes") << Value(QByteArray(254, 'a'))
                                             << QByteArray::fromHex("08fefe00") + QByteArray(254, 'a');
    // Type 0d, one entry, the key as an ordinary text value (07, length 1, 61), then the null
    // value.
    QTest::newRow("map") << Value(makeMap({{"a", Value()}})) << QByteArray::fromHex("0d01070161" "00");
  }
  void encodingFollowsTheWireFormat() {
    QFETCH(Value, value);
    QFETCH(QByteArray, bytes);
    QCOMPARE(StandardMessageCodec::encode(value).toHex(), bytes.toHex());
  }

  void malformedMessagesAreDecodeErrors_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("truncated int32") << QByteArray::fromHex("030100");
    QTest::newRow("truncated int64") << QByteArray::fromHex("0401020304");
    QTest::newRow("unknown type byte") << QByteArray::fromHex("63");
    // Claims five bytes of text where three follow.
    QTest::newRow("text size past end") << QByteArray::fromHex("0705616263");
    QTest::newRow("size word truncated") << QByteArray::fromHex("08ff0100");
    // The count reads as 0x7fffffff, over two billion elements, with no byte left for the first.
    QTest::newRow("huge list count") << QByteArray::fromHex("0cffffffff7f");
    QTest::newRow("huge map count") << QByteArray::fromHex("0dffffffff7f");
    // Five elements need 40 bytes from offset 8, but the message ends exactly there, after the
    // padding.
    QTest::newRow("int64 list past end") << QByteArray::fromHex("0a05000000000000");
    QTest::newRow("list element missing") << QByteArray::fromHex("0c0200");
    // The first 00 is already a whole null value; a decoder that stopped there would miss the
    // leftover byte.
    QTest::newRow("trailing bytes") << QByteArray::fromHex("0000");
    QByteArray deep;
    // Each level is a list of one element and the innermost holds a null, so depth is the sole
    // reason to refuse it.
    for (int i = 0; i < 200; ++i) deep += QByteArray::fromHex("0c01");
    deep += QByteArray::fromHex("00");
    QTest::newRow("nested too deep") << deep;
    // Without a bound, each level would reserve room for a million values: 2 GiB for 1 MiB.
    QTest::newRow("nested lists each claiming the rest")
        << nestedListsClaimingTheRest(StandardMessageCodec::kMaxDepth, 1 << 20);
  }
  // Refused, and whatever sizes the message claims, the decoder asks the allocator for a few values'
  // worth per byte of input at most (one value per byte reserved, the rest for growing lists).
  void malformedMessagesAreDecodeErrors() {
    QFETCH(QByteArray, bytes);
    // Started after the fetch, so copying the test data is not counted.
    AllocationCount count;
    QVERIFY_THROWS_EXCEPTION(DecodeError, StandardMessageCodec::decode(bytes));
#if defined(__SANITIZE_ADDRESS__)
    // The fixed 4096 covers costs that do not grow with the input, such as the thrown exception,
    // which would exceed a limit based on a one-byte message.
    const size_t limit = 4 * sizeof(Value) * size_t(bytes.size()) + 4096;
    QVERIFY2(count.requested() <= limit, qPrintable(QStringLiteral("%1 bytes allocated").arg(count.requested())));
#endif
  }

  void methodCallRoundTrip() {
    const MethodCall call{QStringLiteral("bumpMouse"), Value(makeMap({{"dx", Value(5)}, {"dy", Value(-2)}}))};
    const MethodCall decoded = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
    QCOMPARE(decoded.method, call.method);
    QVERIFY(decoded.arguments == call.arguments);
  }

  void methodCallWithoutTextNameIsRefused() {
    // Decodes as int32 1 followed by a null: both values are well formed, but the method name must
    // be text.
    QVERIFY_THROWS_EXCEPTION(DecodeError, StandardMethodCodec::decodeMethodCall(QByteArray::fromHex("030100000000")));
  }

  void responseEnvelopes() {
    auto success = StandardMethodCodec::decodeResponse(StandardMethodCodec::encodeResponse(MethodResponse::success(Value(true))));
    QCOMPARE(success.kind, MethodResponse::Kind::Success);
    QVERIFY(success.result == Value(true));

    auto error = StandardMethodCodec::decodeResponse(
        StandardMethodCodec::encodeResponse(MethodResponse::error("E1", "went wrong", Value(ValueList{Value(3)}))));
    QCOMPARE(error.kind, MethodResponse::Kind::Error);
    QCOMPARE(error.errorCode, QStringLiteral("E1"));
    QCOMPARE(error.errorMessage, QStringLiteral("went wrong"));
    QVERIFY(error.errorDetails == Value(ValueList{Value(3)}));

    // Not implemented has no flag byte or value; the empty reply itself carries the meaning, and
    // decoding empty bytes gives it back.
    QVERIFY(StandardMethodCodec::encodeResponse(MethodResponse::notImplemented()).isEmpty());
    QCOMPARE(StandardMethodCodec::decodeResponse({}).kind, MethodResponse::Kind::NotImplemented);
  }

  void malformedEnvelopesAreDecodeErrors_data() {
    QTest::addColumn<QByteArray>("bytes");
    // The first byte selects the envelope, 00 for success and 01 for error, so 02 matches neither.
    QTest::newRow("unknown flag") << QByteArray::fromHex("0200");
    QTest::newRow("success without value") << QByteArray::fromHex("00");
    QTest::newRow("error code not text") << QByteArray::fromHex("01000000");
    // The error code "E" is complete, but the message and details that must follow are absent.
    QTest::newRow("error truncated") << QByteArray::fromHex("01070145");
  }
  void malformedEnvelopesAreDecodeErrors() {
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(DecodeError, StandardMethodCodec::decodeResponse(bytes));
  }
};

BRISEN_TEST_GUILESS_MAIN(TestCodec)
#include "test_codec.moc"
