/*
 * Turns a cursor image into a native cursor known by a key. buildCursorOfCache() works out the
 * key, sends the raster over the engine's method channel when the model does not list that key
 * yet, and returns a MouseCursorRef that holds the key and not the image. The ref is looked up
 * among the engine's cursors only when it is applied to a widget. The model remembers which keys
 * were sent and which was shown last, and the last one is the fallback whenever the new cursor
 * cannot be had.
 */
#include "native/custom_cursor.h"

#include "foundation/raster_bytes.h"
#include "foundation/uri_links.h"
#include "generated_bridge/detached_task.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/mouse_cursors.h>

#include <QLoggingCategory>
#include <QWidget>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcCustomCursor, "brisen.native.custom_cursor")

namespace {

constexpr const char* kChannel = "custom_cursor";

// Before anything is sent: the plugin would refuse it too, but the caller should hear why at once.
void checkRaster(const QString& name, const QByteArray& bgra, int width, int height) {
  const auto expected = rasterBytes(width, height);
  // A size that rasterBytes() gives no count for is refused like a wrong length. For 32 x 32
  // pixels of four bytes each, 4096 bytes are expected.
  if (expected && *expected == bgra.size()) return;
  throw std::invalid_argument(
      QStringLiteral("cursor %1: %2 bytes for a %3 x %4 BGRA raster").arg(name).arg(bgra.size()).arg(width).arg(height).toStdString());
}

uiengine::Value cursorArguments(const QString& name, const QByteArray& bgra, int width, int height, double hotX, double hotY) {
  using uiengine::Value;
  return Value(uiengine::makeMap({{QStringLiteral("name"), Value(name)},
                                  {QStringLiteral("buffer"), Value(bgra)},
                                  {QStringLiteral("width"), Value(int32_t(width))},
                                  {QStringLiteral("height"), Value(int32_t(height))},
                                  {QStringLiteral("hotX"), Value(hotX)},
                                  {QStringLiteral("hotY"), Value(hotY)}}));
}

uiengine::Value nameArgument(const QString& name) {
  return uiengine::Value(uiengine::makeMap({{QStringLiteral("name"), uiengine::Value(name)}}));
}

} // namespace

std::optional<QCursor> MouseCursorRef::resolve(uiengine::Engine& engine) const {
  // A deferring ref has no key, so it names no cursor and applyTo() takes its other branch.
  if (!m_key) return std::nullopt;
  return uiengine::MouseCursors::forEngine(engine).find(*m_key);
}

void MouseCursorRef::applyTo(QWidget& widget, uiengine::Engine& engine) const {
  if (auto cursor = resolve(engine)) widget.setCursor(*cursor);
  else widget.unsetCursor();
}

CustomCursorPlatform& CustomCursorPlatform::instanceFor(uiengine::Engine& engine) {
  // The engine's child list serves as the registry, so there is one object for each engine and no
  // separate table to keep in step.
  if (auto* existing = engine.findChild<CustomCursorPlatform*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
  // Not leaked: the constructor makes the engine its parent, and Qt deletes it together with the
  // engine.
  return *new CustomCursorPlatform(engine);
}

CustomCursorPlatform::CustomCursorPlatform(uiengine::Engine& engine)
    : QObject(&engine),
      m_channel(std::make_unique<uiengine::MethodChannel>(engine.appMessenger(), QString::fromLatin1(kChannel))) {}

CustomCursorPlatform::~CustomCursorPlatform() = default;

QCoro::Task<void> CustomCursorPlatform::registerCursor(QString name, QByteArray bgra, int width, int height, double hotX,
                                                       double hotY) {
  // Runs inside the coroutine, so the exception reaches whoever awaits the task. The arguments are
  // taken by value because a detached call outlives the caller's own.
  checkRaster(name, bgra, width, height);
  co_await m_channel->call(QStringLiteral("registerCursor"), cursorArguments(name, bgra, width, height, hotX, hotY));
}

QCoro::Task<bool> CustomCursorPlatform::deleteCursor(QString name) {
  const uiengine::Value answer = co_await m_channel->call(QStringLiteral("deleteCursor"), nameArgument(name));
  // An answer that is no bool, null included, counts as not deleted.
  co_return answer.isBool() && answer.asBool();
}

MouseCursorRef shownCursor(const CursorCacheModel& model) {
  const auto key = model.lastShownKey();
  // Before any cursor was shown there is no key, and the ref defers to the cursor underneath.
  return key ? MouseCursorRef::custom(*key) : MouseCursorRef::defer();
}

MouseCursorRef buildCursorOfCache(uiengine::Engine& engine, CursorCacheModel& model,
                                  const std::optional<CustomCursorData>& data, double scale) {
  if (!data) return shownCursor(model);
  const QString key = model.nativeKey(*data, scale);
  // A key already sent skips the pixels and the channel altogether, so switching back to a known
  // cursor costs only the bookkeeping at the end.
  if (!model.isKeyRegistered(key)) {
    if (!data->pixels) {
      model.restorePixels(data->id); // in the background; the last cursor stays meanwhile
      return shownCursor(model);
    }
    // Refused here rather than by the plugin: a wrong length would otherwise be counted as a
    // registered key that never shows.
    const auto expected = rasterBytes(data->width, data->height);
    if (!expected || *expected != data->pixels->size()) {
      qCDebug(lcCustomCursor).noquote() << QStringLiteral("Refused custom cursor %1: %2 bytes for a %3 x %4 raster")
                                               .arg(loggablePeerId(key)) // the key holds the peer id
                                               .arg(data->pixels->size())
                                               .arg(data->width)
                                               .arg(data->height);
      return shownCursor(model);
    }
    qCDebug(lcCustomCursor).noquote() << QStringLiteral("Register custom cursor with key %1 (%2,%3)").arg(key).arg(data->hotX).arg(data->hotY);
    startDetached(CustomCursorPlatform::instanceFor(engine).registerCursor(key, *data->pixels, data->width,
                                                                           data->height, data->hotX, data->hotY),
                  lcCustomCursor(), "register custom cursor");
    // Noted right after the send, without waiting for the plugin's answer, so that the next call
    // for the same key does not send the raster again.
    model.addKey(key);
    model.registered(*data);
  }
  // Done for known keys as well as new ones: this is what shownCursor() falls back on when a later
  // cursor is missing or refused.
  model.shown(*data, key);
  return MouseCursorRef::custom(key);
}

#include "moc_custom_cursor.cpp"
