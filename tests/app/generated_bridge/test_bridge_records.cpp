// The records the core streams to a session: EventToUI decoded from the session stream, its
// equality, hash and text forms; CursorShape's text form.

#include "bridge_fixture.h"
#include "test_main.h"

#include <QTest>

class TestBridgeRecords : public QObject {
  Q_OBJECT

  StandInCore core;

  // Posts [0, value] on a session stream and names the first thing its listener hears.
  QString firstHeard(const std::string& value) {
    BridgeWindow window(core);
    // The second item is a valid one with the value 9. If the item under test were silently
    // skipped, the row would fail with "EventToUI.rgba(field0: 9)" instead of waiting for nothing.
    core.scriptPosts("session_start", "[[0, " + value + "], [0, [1, 9]]]");
    auto stream = window.bridge().sessionStart(kSessionId, QStringLiteral("peer"));
    QStringList heard;
    auto subscription = stream.listen([&](EventToUI e) { heard << EventToUI::TestAccess::toString(e); },
                                      [&](const std::exception& e) { heard << QStringLiteral("error: ") + errorName(e); });
    if (!waitUntil([&] { return !heard.isEmpty(); })) return QStringLiteral("nothing");
    return heard.first();
  }

private slots:
  // Qt Test runs this before each test function and each data row, so scripts and counters in the
  // shared core do not carry over.
  void init() { core.reset(); }

  void decoding_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, const std::string& value, const std::string& expected) {
      QTest::newRow(name) << QString::fromStdString(value) << QString::fromStdString(expected);
    };
    row("event", js("[0, '{\\'name\\':\\'peer_info\\'}']"), js("EventToUI.event(field0: {'name':'peer_info'})"));
    row("close is just a text", js("[0, 'close']"), "EventToUI.event(field0: close)");
    row("rgba", js("[1, {'int32': 0}]"), "EventToUI.rgba(field0: 0)");
    row("texture", js("[2, 1, true]"), "EventToUI.texture(field0: 1, field1: true)");
    // One by two pixels at four bytes each gives the eight color bytes.
    row("cursor", js("[3, 'c7', 1, 2, 1, 2, {'u8': [255, 0, 0, 255, 0, 0, 0, 0]}]"),
        "EventToUI.cursor(id: c7, hotx: 1, hoty: 2, width: 1, height: 2, colors: [255, 0, 0, 255, 0, 0, 0, 0])");
    row("extra elements are ignored", js("[1, 3, 'extra']"), "EventToUI.rgba(field0: 3)");
    row("unknown tag", js("[4, 0]"), "error: unreachable");
    row("tag not an integer", js("['0', 'x']"), "error: TypeError");
    row("event without text", js("[0, 5]"), "error: TypeError");
    // The flag has to be a real boolean: the integer 1 is not taken as true.
    row("texture flag as a number", js("[2, 1, 1]"), "error: TypeError");
    row("texture missing its flag", js("[2, 1]"), "error: RangeError");
    row("cursor colors as a plain list", js("[3, 'c', 0, 0, 1, 1, [1, 2, 3, 4]]"), "error: TypeError");
    // 1.0 is refused even though it is a whole number, because integers and doubles stay distinct
    // types on the way in.
    row("cursor size as a double", js("[3, 'c', 0, 0, 1.0, 1, {'u8': [1, 2, 3, 4]}]"), "error: TypeError");
    row("not a list", js("'rgba'"), "error: TypeError");
  }

  void decoding() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(firstHeard(value.toStdString()), expected);
  }

  void undecodableItemEndsTheSessionStream() {
    BridgeWindow window(core);
    core.scriptPosts("session_start", js("[[0, [1, 0]], [0, [4, 0]], [0, [1, 1]]]"));
    auto stream = window.bridge().sessionStart(kSessionId, QStringLiteral("peer"));
    QStringList heard;
    bool done = false;
    auto subscription = stream.listen([&](EventToUI e) { heard << EventToUI::TestAccess::toString(e); },
                                      [&](const std::exception& e) { heard << errorName(e); }, [&] { done = true; });
    QVERIFY(waitUntil([&] { return done; }));
    // Once the stream has ended, let the core finish and drain the window's queue, so that a
    // wrongly delivered third item would be in the list before it is compared.
    core.waitIdle();
    window.engine.processQueuedMessages();
    QCOMPARE(heard, (QStringList{QStringLiteral("EventToUI.rgba(field0: 0)"), QStringLiteral("unreachable")}));
  }

  void equalityAndHash() {
    const QByteArray pixels("\x01\x02\x03\x04", 4);
    const EventToUI a = EventToUI_Cursor{QStringLiteral("c"), 1, 2, 1, 1, pixels};
    // This constructor copies the bytes, so the two records hold separate buffers and equality has
    // to compare contents.
    const EventToUI b = EventToUI_Cursor{QStringLiteral("c"), 1, 2, 1, 1, QByteArray(pixels.constData(), 4)};
    QVERIFY(a == b); // distinct but equal byte lists
    QCOMPARE(qHash(a), qHash(b));
    QCOMPARE(std::hash<EventToUI>{}(a), std::hash<EventToUI>{}(b));
    QVERIFY(a == a);

    const EventToUI other = EventToUI_Cursor{QStringLiteral("c"), 1, 2, 1, 1, QByteArray("\x01\x02\x03\x05", 4)};
    QVERIFY(!(a == other));

    // Same field values, different variants.
    const EventToUI rgba = EventToUI_Rgba{1};
    const EventToUI texture = EventToUI_Texture{1, false};
    QVERIFY(!(rgba == texture));
    QVERIFY(!(EventToUI(EventToUI_Event{QStringLiteral("1")}) == rgba));
    // Equality alone does not demand different hashes; this pins that the variant counts for this
    // pair, whose first field is 1 in both.
    QVERIFY(qHash(EventToUI(EventToUI_Rgba{1})) != qHash(EventToUI(EventToUI_Texture{1, false})));
  }

  void textForms() {
    QCOMPARE(EventToUI::TestAccess::toString(EventToUI(EventToUI_Rgba{0})), QStringLiteral("EventToUI.rgba(field0: 0)"));
    QCOMPARE(EventToUI::TestAccess::toString(EventToUI(EventToUI_Texture{2, false})),
             QStringLiteral("EventToUI.texture(field0: 2, field1: false)"));
    // Placeholder-like text inside a field must come out untouched, which chained QString::arg
    // calls would not guarantee.
    QCOMPARE(EventToUI::TestAccess::toString(EventToUI(EventToUI_Event{QStringLiteral("%1 and %2")})),
             QStringLiteral("EventToUI.event(field0: %1 and %2)"));
    QCOMPARE(EventToUI::TestAccess::toString(EventToUI(EventToUI_Cursor{QStringLiteral("%2"), -1, 0, 0, 0, QByteArray()})),
             QStringLiteral("EventToUI.cursor(id: %2, hotx: -1, hoty: 0, width: 0, height: 0, colors: [])"));
    // The explicit length keeps the leading zero byte, and 0xff must print as 255, not as a
    // negative number.
    CursorShape shape{3, 4, 1, 1, QByteArray("\x00\xff\x10\x20", 4)};
    QCOMPARE(CursorShape::TestAccess::toString(shape),
             QStringLiteral("CursorShape(hotx: 3, hoty: 4, width: 1, height: 1, colors: [0, 255, 16, 32])"));
  }
};

BRISEN_TEST_MAIN(TestBridgeRecords)
#include "test_bridge_records.moc"
