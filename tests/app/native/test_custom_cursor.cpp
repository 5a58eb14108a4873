// Remote cursor images as native cursors through the real custom-cursor plugin, and raw RGBA pixels
// as images: each key is registered once, pixels of the wrong length are refused before anything
// is sent or read, and released pixels ask the model to restore them.

#include "native/custom_cursor.h"
#include "utils/image.h"

#include "plugins/custom_cursor/custom_cursor_plugin.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/mouse_cursors.h>
#include <uiengine/registrar.h>

#include <QSet>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// Stands in for the cursor cache while the tests drive buildCursorOfCache. `keys` decides whether
// a cursor counts as registered, `calls` keeps the order of the callbacks that change or refill
// the cache, and `last` is the fallback when no new cursor can be shown.
class RecordingCursorModel : public CursorCacheModel {
public:
  QString nativeKey(const CustomCursorData& data, double scale) override {
    // The scaled width is truncated, so id 7 with width 4 at scale 1.0 gives "1_peer_7_4". Height
    // is not part of the key.
    return QStringLiteral("1_peer_%1_%2").arg(data.id).arg(int(data.width * scale));
  }
  bool isKeyRegistered(const QString& key) const override { return keys.contains(key); }
  void restorePixels(const QString& id) override { calls << "restorePixels " + id; }
  void addKey(const QString& key) override {
    keys.insert(key);
    calls << "addKey " + key;
  }
  void registered(const CustomCursorData& data) override { calls << "registered " + data.id; }
  void shown(const CustomCursorData& data, const QString& key) override {
    // Id -2 is the hidden cursor: skipping it keeps the previous visible cursor as the fallback.
    if (data.id != QLatin1String("-2")) last = key;
  }
  std::optional<QString> lastShownKey() const override { return last; }

  QSet<QString> keys;
  QStringList calls;
  std::optional<QString> last;
};

// `bytes` is independent of the dimensions so that a test can pass a mismatched length; a matching
// one is width * height * 4.
CustomCursorData cursorData(const QString& id, int width, int height, qsizetype bytes) {
  CustomCursorData d;
  d.id = id;
  d.width = width;
  d.height = height;
  d.hotX = 1;
  d.hotY = 1;
  d.pixels = QByteArray(bytes, '\x40');
  return d;
}

struct CursorWindow {
  // `engine` is already constructed when this body runs, although it is declared below.
  CursorWindow() { CustomCursorPluginRegisterWithRegistrar(engine.registrarForPlugin(kCustomCursorRegistrarName)); }
  uiengine::Engine engine;
};

// Waits up to 5 seconds for a task by running the event loop. A timeout or a task that throws
// gives nullopt, since `done` is then never set.
template <class T> std::optional<T> run(QCoro::Task<T>&& task) {
  std::optional<T> out;
  bool done = false;
  // The task and references are parameters, not captures: parameters live in the coroutine frame,
  // while captures would die with the temporary lambda.
  [](QCoro::Task<T> t, std::optional<T>& o, bool& d) -> QCoro::Task<void> {
    o = co_await t;
    d = true;
  }(std::move(task), out, done);
  if (!QTest::qWaitFor([&] { return done; }, 5000)) return std::nullopt;
  return out;
}

} // namespace

class TestCustomCursor : public QObject {
  Q_OBJECT
private slots:
  void theSameCursorIsRegisteredOnce() {
    CursorWindow w;
    RecordingCursorModel model;
    const auto data = cursorData("7", 4, 4, 64);
    const MouseCursorRef first = buildCursorOfCache(w.engine, model, data, 1.0);
    // The key added by the first call is found here, so the callbacks do not repeat.
    const MouseCursorRef second = buildCursorOfCache(w.engine, model, data, 1.0);
    QCOMPARE(first, MouseCursorRef::custom("1_peer_7_4"));
    QCOMPARE(second, first);
    QCOMPARE(model.calls, (QStringList{"addKey 1_peer_7_4", "registered 7"}));
    // The reference exists before the plugin has answered, so resolving it needs a wait.
    QTRY_VERIFY(first.resolve(w.engine).has_value());
    QCOMPARE(first.resolve(w.engine)->hotSpot(), QPoint(1, 1));
    QWidget widget;
    first.applyTo(widget, w.engine);
    QCOMPARE(widget.cursor().shape(), Qt::BitmapCursor);
  }

  void pixelsOfTheWrongLengthAreRefused_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bytes");
    QTest::newRow("short") << 4 << 4 << 63;
    QTest::newRow("long") << 4 << 4 << 65;
    // 5 * 4 * 4 needs 80 bytes, not 64.
    QTest::newRow("rows of another width") << 5 << 4 << 64;
    // Zero bytes do match 0 * 0 * 4, so the length check alone would let this through.
    QTest::newRow("zero size") << 0 << 0 << 0;
    // 70000 * 70000 * 4 is 19,600,000,000, beyond a 32-bit int.
    QTest::newRow("overflowing size") << 70000 << 70000 << 64;
  }
  void pixelsOfTheWrongLengthAreRefused() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bytes);
    CursorWindow w;
    RecordingCursorModel model;
    model.last = QStringLiteral("before");
    const MouseCursorRef shown = buildCursorOfCache(w.engine, model, cursorData("8", width, height, bytes), 1.0);
    QCOMPARE(shown, MouseCursorRef::custom("before")); // the last cursor stays
    QVERIFY(model.calls.isEmpty()); // nothing counted as registered
    QVERIFY(model.keys.isEmpty());
    // The platform refuses it too, before sending anything.
    bool refused = false;
    // Only std::invalid_argument sets the flag; another exception leaves it false and fails the
    // wait below.
    [](QCoro::Task<void> t, bool& r) -> QCoro::Task<void> {
      try {
        co_await t;
      } catch (const std::invalid_argument&) {
        r = true;
      }
    }(CustomCursorPlatform::instanceFor(w.engine).registerCursor("x", QByteArray(bytes, '\0'), width, height, 0, 0), refused);
    QTRY_VERIFY(refused);
    // `value()` requires the task to have finished; the negation then checks that it produced no
    // image.
    QVERIFY(!run(decodeImageFromPixels(QByteArray(bytes, '\0'), width, height)).value());
    QCOMPARE(uiengine::MouseCursors::forEngine(w.engine).size(), size_t(0));
  }

  void releasedPixelsAreRestoredFirst() {
    CursorWindow w;
    RecordingCursorModel model;
    auto data = cursorData("9", 2, 2, 16);
    // Only the pixels go; id and size stay, which is enough to ask for them again.
    data.pixels.reset();
    QCOMPARE(buildCursorOfCache(w.engine, model, data, 1.0), MouseCursorRef::defer());
    QCOMPARE(model.calls, QStringList{"restorePixels 9"});
  }

  void aHiddenCursorNeverBecomesTheShownOne() {
    CursorWindow w;
    RecordingCursorModel model;
    buildCursorOfCache(w.engine, model, cursorData("3", 2, 2, 16), 1.0);
    const MouseCursorRef hidden = buildCursorOfCache(w.engine, model, cursorData("-2", 2, 2, 16), 1.0);
    QCOMPARE(hidden, MouseCursorRef::custom("1_peer_-2_2"));
    QCOMPARE(shownCursor(model), MouseCursorRef::custom("1_peer_3_2"));
    // Without cursor data the last shown key is used, still that of id 3.
    QCOMPARE(buildCursorOfCache(w.engine, model, std::nullopt, 1.0), MouseCursorRef::custom("1_peer_3_2"));
    QTRY_COMPARE(uiengine::MouseCursors::forEngine(w.engine).size(), size_t(2)); // both registrations answered
  }

  void onePixelDecodesToItsValues() {
    // Four distinct byte values make any swapped channel visible.
    const auto image = run(decodeImageFromPixels(QByteArray("\x10\x20\x30\x40", 4), 1, 1)).value();
    QVERIFY(image);
    QCOMPARE(image->size(), QSize(1, 1));
    const QRgb p = image->pixel(0, 0);
    QCOMPARE(qRed(p), 0x10);
    QCOMPARE(qGreen(p), 0x20);
    QCOMPARE(qBlue(p), 0x30);
    QCOMPARE(qAlpha(p), 0x40);
  }
};

BRISEN_TEST_MAIN(TestCustomCursor)
#include "test_custom_cursor.moc"
