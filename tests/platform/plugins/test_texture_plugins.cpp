// The native sides of the texture plugins and of the custom-cursor plugin on real engines: their
// channel contracts, frames drawn through a texture's native pointer reaching the engine's texture
// views, and drawing from another thread while the GUI thread closes the texture.

#include "core/include/tavrisol_texture.h"
#include "plugins/custom_cursor/custom_cursor_plugin.h"
#include "plugins/gpupane/gpupane_plugin.h"
#include "plugins/pixelpane/pixelpane_plugin.h"
#include "plugins/pixelpane/texture_target.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/mouse_cursors.h>
#include <uiengine/registrar.h>
#include <uiengine/texture_registry.h>

#include <QDeadlineTimer>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace uiengine;

namespace {

// Sends one method call and pumps the event loop, in slices of at most 10 ms, until the answer
// arrives or five seconds have passed. The pumping is needed because the tests call from the GUI
// thread, and blocking it would hold back anything delivered through its event loop.
MethodResponse callOn(MethodChannel& channel, const QString& method, const Value& arguments = {}) {
  // The callback shares ownership of this slot, so an answer that arrives after the wait has given
  // up still writes to live memory and not to a stack frame that is gone.
  auto response = std::make_shared<std::optional<MethodResponse>>();
  channel.invokeMethod(method, arguments, [response](MethodResponse r) { *response = std::move(r); });
  QDeadlineTimer deadline(5000);
  while (!*response && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // A missing answer becomes an ordinary error response, so the caller's comparison fails with a
  // readable code instead of the test hanging.
  if (!*response) return MethodResponse::error("test_timeout");
  return std::move(**response);
}

// One engine with the three plugins registered on it, and a channel to each. Every test builds its
// own, so keys, texture ids and cursor names do not carry over from one test to the next.
struct TextureWindow {
  TextureWindow() {
    PixelpanePluginRegisterWithRegistrar(engine->registrarForPlugin(kPixelpaneRegistrarName));
    GpupanePluginRegisterWithRegistrar(engine->registrarForPlugin(kGpupaneRegistrarName));
    CustomCursorPluginRegisterWithRegistrar(engine->registrarForPlugin(kCustomCursorRegistrarName));
  }
  MethodResponse pixelpane(const QString& method, const Value& arguments = {}) { return callOn(pixel, method, arguments); }
  MethodResponse gpupane(const QString& method, const Value& arguments = {}) { return callOn(gpu, method, arguments); }
  MethodResponse cursor(const QString& method, const Value& arguments = {}) { return callOn(cursors, method, arguments); }
  // The plugin answers the target's address as an integer, and this turns it back into a pointer.
  // Pass it only the answer to a getTexturePtr call whose key is open.
  TavrisolTextureTarget* target(const MethodResponse& pointer) {
    return reinterpret_cast<TavrisolTextureTarget*>(uintptr_t(pointer.result.asInt()));
  }

  // Must stay declared before the channels: members are initialised in declaration order, and each
  // channel takes its messenger from this engine. The constructor body, which registers the
  // plugins, runs after all four exist.
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  MethodChannel pixel{engine->appMessenger(), QString::fromLatin1(kPixelpaneChannelName)};
  MethodChannel gpu{engine->appMessenger(), QString::fromLatin1(kGpupaneChannelName)};
  MethodChannel cursors{engine->appMessenger(), QString::fromLatin1(kCustomCursorChannelName)};
};

// Pixelpane calls name a texture by a key the caller picks, while gpupane calls name it by the id
// that registerTexture answered; hence two helpers.
Value key(int64_t k) { return Value(makeMap({{"key", Value(k)}})); }
Value idMap(int64_t i) { return Value(makeMap({{"id", Value(i)}})); }

// A frame of one colour.
std::vector<uint8_t> frame(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  // The cast comes first so that the whole product is computed as size_t. Rows are packed without
  // padding, so the stride to pass along is width * 4: an 8 x 6 frame is 192 bytes with a stride
  // of 32.
  std::vector<uint8_t> bytes(size_t(width) * height * 4);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    bytes[i] = r;
    bytes[i + 1] = g;
    bytes[i + 2] = b;
    bytes[i + 3] = 255;
  }
  return bytes;
}

// What a call answered, as the rows compare it.
QString answer(const MethodResponse& r) {
  // A null success is kept apart from any other success, and an error is reduced to its code, so
  // rows do not depend on the wording of messages.
  switch (r.kind) {
  case MethodResponse::Kind::Success: return r.result.isNull() ? QStringLiteral("null") : QStringLiteral("ok");
  case MethodResponse::Kind::Error: return QStringLiteral("error ") + r.errorCode;
  case MethodResponse::Kind::NotImplemented: return QStringLiteral("not implemented");
  }
  return {};
}

} // namespace

class TestTexturePlugins : public QObject {
  Q_OBJECT

private slots:
  // Follows one key from creation to closing. The answer to createTexture is the id in the
  // engine's texture registry, which is what the last check looks up.
  void pixelpaneChannel() {
    TextureWindow w;
    const MethodResponse made = w.pixelpane("createTexture", key(7));
    QCOMPARE(made.kind, MethodResponse::Kind::Success);
    QVERIFY(made.result.isInt() && made.result.asInt() > 0);
    QCOMPARE(w.pixelpane("createTexture", key(7)).result, made.result); // the same key, the same texture
    const MethodResponse pointer = w.pixelpane("getTexturePtr", key(7));
    QVERIFY(pointer.result.isInt() && pointer.result.asInt() != 0);
    // A key that was never created gives a null result, not an address.
    QCOMPARE(w.pixelpane("getTexturePtr", key(8)).result, Value());
    QCOMPARE(w.pixelpane("closeTexture", key(7)).result, Value(true));
    // The first close forgot the key, so closing again reports false.
    QCOMPARE(w.pixelpane("closeTexture", key(7)).result, Value(false));
    QVERIFY(!TextureRegistry::forEngine(*w.engine).texture(made.result.asInt()));
  }

  void badCallsAreAnswered_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("method");
    QTest::addColumn<Value>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pixelpane without a key") << "pixelpane" << "createTexture" << Value() << "error bad_arguments";
    // A key of the wrong type is refused, not converted to a number.
    QTest::newRow("pixelpane text key") << "pixelpane" << "getTexturePtr" << Value(makeMap({{"key", "7"}}))
                                        << "error bad_arguments";
    QTest::newRow("pixelpane unknown method") << "pixelpane" << "paint" << key(1) << "not implemented";
    QTest::newRow("gpupane without an id") << "gpupane" << "output" << Value(makeMap({})) << "error bad_arguments";
    // Unregistering an id nobody holds is answered with null and not with an error.
    QTest::newRow("gpupane unknown id") << "gpupane" << "unregisterTexture" << idMap(999) << "null";
    QTest::newRow("gpupane unknown method") << "gpupane" << "draw" << Value() << "not implemented";
  }
  void badCallsAreAnswered() {
    QFETCH(QString, channel);
    QFETCH(QString, method);
    QFETCH(Value, arguments);
    QFETCH(QString, expected);
    TextureWindow w;
    // Any channel name other than "pixelpane" goes to gpupane, so a row for a third channel needs
    // a change here as well.
    const MethodResponse r = channel == "pixelpane" ? w.pixelpane(method, arguments) : w.gpupane(method, arguments);
    QCOMPARE(answer(r), expected);
  }

  // Here the plugin hands out the id. Unregistering echoes that id back, and afterwards both the
  // output call and the registry come up empty for it.
  void gpupaneChannel() {
    TextureWindow w;
    const MethodResponse made = w.gpupane("registerTexture");
    QVERIFY(made.result.isInt());
    const int64_t textureId = made.result.asInt();
    QVERIFY(TextureRegistry::forEngine(*w.engine).texture(textureId));
    QVERIFY(w.gpupane("output", idMap(textureId)).result.asInt() != 0);
    QCOMPARE(w.gpupane("unregisterTexture", idMap(textureId)).result, Value(textureId));
    QCOMPARE(w.gpupane("output", idMap(textureId)).result, Value());
    QVERIFY(!TextureRegistry::forEngine(*w.engine).texture(textureId));
  }

  // What the core draws through the pointer is what the view paints.
  void framesDrawnThroughThePointerReachTheView() {
    TextureWindow w;
    const int64_t textureId = w.pixelpane("createTexture", key(1)).result.asInt();
    TavrisolTextureTarget* target = w.target(w.pixelpane("getTexturePtr", key(1)));
    TextureView view(*w.engine);
    view.resize(64, 48);
    view.setTextureId(textureId);
    view.show();
    const auto red = frame(8, 6, 255, 0, 0);
    std::thread core([&] { target->draw(target->user, red.data(), 8, 6, 8 * 4); });
    // Joining first means the draw call has returned, so the wait below is only for the GUI thread
    // to paint.
    core.join();
    QTRY_VERIFY(view.paintedFrames() > 0);
    const QImage shown = view.grab().toImage();
    // The view is 64 x 48 and the frame 8 x 6, a factor of 8 both ways, so this is the middle of
    // the view. The texture's own image keeps the size that was drawn.
    QCOMPARE(QColor(shown.pixel(32, 24)), QColor(255, 0, 0));
    const auto texture = TextureRegistry::forEngine(*w.engine).texture(textureId);
    QCOMPARE(texture->image().size(), QSize(8, 6));
  }

  // The core draws from its own thread while the GUI thread closes the texture, and goes on
  // drawing through the stale pointer afterwards, as a core never told 0 would.
  void drawingWhileClosingIsSafe_data() {
    QTest::addColumn<bool>("endEngine");
    QTest::newRow("closeTexture") << false;
    QTest::newRow("engine ends") << true;
  }
  void drawingWhileClosingIsSafe() {
    QFETCH(bool, endEngine);
    TextureWindow w;
    w.pixelpane("createTexture", key(3));
    TavrisolTextureTarget* target = w.target(w.pixelpane("getTexturePtr", key(3)));
    std::atomic<bool> stop{false};
    std::atomic<int> draws{0};
    const auto pixels = frame(320, 240, 0, 128, 255);
    std::thread core([&] {
      while (!stop) {
        target->draw(target->user, pixels.data(), 320, 240, 320 * 4);
        ++draws;
      }
    });
    // Waits until the thread has drawn more than 20 frames, so that the close falls among running
    // draws and not before the first one.
    QTRY_VERIFY(draws > 20);
    // The count is static, not tied to this window's engine, so only its increase by one is
    // compared.
    const size_t closedBefore = NativeTextureTarget::closedCount();
    if (endEngine) {
      w.engine.reset();
    } else {
      QCOMPARE(w.pixelpane("closeTexture", key(3)).result, Value(true));
    }
    // Checked without waiting: the target has to be closed by the time the call is answered or the
    // engine's destructor returns.
    QCOMPARE(NativeTextureTarget::closedCount(), closedBefore + 1);
    const int atClose = draws;
    // One draw may have been in flight when the count was read; asking for more than 20 further
    // ones shows that whole draws still start and return on the closed target.
    QTRY_VERIFY(draws > atClose + 20);
    stop = true;
    // The thread uses the pixels, the counters and the pointer by reference, so it has to end
    // before they go out of scope.
    core.join();
  }

  // The buffer is built with an explicit length of 8 because it contains zero bytes; taken as a C
  // string it would end after its first byte.
  void cursorsFromBgraPixels() {
    TextureWindow w;
    // 2 x 1: a blue pixel, then a half-transparent red one, in B, G, R, A order.
    const QByteArray bgra("\xff\x00\x00\xff\x00\x00\xff\x80", 8);
    const MethodResponse r = w.cursor("registerCursor", Value(makeMap({{"name", "k1"},
                                                                        {"buffer", Value(bgra)},
                                                                        {"width", 2},
                                                                        {"height", 1},
                                                                        {"hotX", 1.0},
                                                                        {"hotY", 0.0}})));
    QCOMPARE(answer(r), QStringLiteral("ok"));
    const auto cursor = MouseCursors::forEngine(*w.engine).find("k1");
    QVERIFY(cursor);
    QCOMPARE(cursor->hotSpot(), QPoint(1, 0));
    // Converted to a format without premultiplied alpha, so that the half-transparent pixel reads
    // as full red, 255, with its alpha of 0x80 apart, and not as red scaled down by the alpha.
    const QImage image = cursor->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.pixel(0, 0), qRgba(0, 0, 255, 255));
    QCOMPARE(qRed(image.pixel(1, 0)), 255);
    QCOMPARE(qAlpha(image.pixel(1, 0)), 0x80);
    QCOMPARE(w.cursor("deleteCursor", Value(makeMap({{"name", "k1"}}))).result, Value(true));
    QCOMPARE(w.cursor("deleteCursor", Value(makeMap({{"name", "k1"}}))).result, Value(false));
  }

  // A buffer has to hold exactly width * height * 4 bytes, 16 for 2 x 2, so 15 and 17 each miss by
  // one. With zero width the product is 0 and matches the empty buffer, so the size comparison
  // alone would let it through. In the last row the product is 40,000,000,000, more than a 32-bit
  // int can hold.
  void cursorsWithBadSizesAreRefused_data() {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("one byte short") << 15 << 2 << 2;
    QTest::newRow("one byte over") << 17 << 2 << 2;
    QTest::newRow("empty buffer") << 0 << 2 << 2;
    QTest::newRow("zero width") << 0 << 0 << 2;
    QTest::newRow("negative height") << 16 << 4 << -1;
    QTest::newRow("too large") << 16 << 100000 << 100000;
  }
  // Each row is tried twice, through the channel and directly on the conversion function, and a
  // refused call must leave no cursor registered under its name.
  void cursorsWithBadSizesAreRefused() {
    QFETCH(int, bytes);
    QFETCH(int, width);
    QFETCH(int, height);
    TextureWindow w;
    const MethodResponse r = w.cursor("registerCursor", Value(makeMap({{"name", "bad"},
                                                                        {"buffer", Value(QByteArray(bytes, '\x7f'))},
                                                                        {"width", width},
                                                                        {"height", height},
                                                                        {"hotX", 0},
                                                                        {"hotY", 0}})));
    QCOMPARE(answer(r), QStringLiteral("error bad_arguments"));
    QVERIFY(!r.errorMessage.isEmpty());
    QVERIFY(!MouseCursors::forEngine(*w.engine).find("bad"));
    QVERIFY(!CursorFromBgra(QByteArray(bytes, '\x7f'), width, height, 0, 0));
  }
};

BRISEN_TEST_MAIN(TestTexturePlugins)
#include "test_texture_plugins.moc"
