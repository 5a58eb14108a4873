/*
 * Turns pixels sent by the app into Qt cursors and files them by name with the engine's
 * MouseCursors. A call comes in on the channel, handle() checks its arguments step by step, and
 * CursorFromBgra builds the cursor that is then put under the name. The plugin keeps no cursors
 * itself; it only points to the engine's MouseCursors, which can be gone before the plugin is.
 * Each path through handle() answers the result exactly once.
 */
#include "plugins/custom_cursor/custom_cursor_plugin.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/mouse_cursors.h>
#include <uiengine/registrar.h>

#include <QImage>
#include <QLoggingCategory>
#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcCustomCursor, "brisen.plugins.custom_cursor")

std::optional<QCursor> CursorFromBgra(const QByteArray& bgra, int width, int height, double hotX, double hotY) {
  // The sides are bounded before they are multiplied: at most 1024 x 1024 x 4 = 4194304 bytes, so
  // the product below cannot overflow.
  if (width <= 0 || height <= 0 || width > kMaxCursorSide || height > kMaxCursorSide) return std::nullopt;
  // The length must match exactly, because the copy loop reads by width and height alone. A 2 x 2
  // cursor takes 16 bytes; 15 or 17 are refused.
  if (qsizetype(width) * qsizetype(height) * 4 != bgra.size()) return std::nullopt;
  QImage image(width, height, QImage::Format_ARGB32);
  if (image.isNull()) return std::nullopt;
  const auto* in = reinterpret_cast<const uchar*>(bgra.constData());
  // Each row starts from scanLine(), while the input pointer runs straight on, four bytes a pixel.
  // The bytes 10, 20, 30, 255 become red 30, green 20, blue 10 at full alpha.
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x, in += 4) line[x] = qRgba(in[2], in[1], in[0], in[3]);
  }
  // Converting a NaN or an infinity to int is undefined, so both become 0 before the clamp. With a
  // side of 32, 40.0 gives 31, -3.0 gives 0 and 7.9 is cut to 7.
  auto clampHot = [](double v, int side) {
    if (!std::isfinite(v)) return 0;
    return int(std::clamp(v, 0.0, double(side - 1)));
  };
  return QCursor(QPixmap::fromImage(image), clampHot(hotX, width), clampHot(hotY, height));
}

namespace {

using uiengine::Value;

// A missing field and one of another type both give none. NaN and infinities pass, as clampHot
// deals with them.
std::optional<double> realArgument(const Value& map, const char* name) {
  const Value* v = map.find(QString::fromLatin1(name));
  if (!v) return std::nullopt;
  if (v->isDouble()) return v->asDouble();
  if (v->isInt()) return double(v->asInt());
  return std::nullopt;
}

// The range is checked before the narrowing to int, so a huge value cannot wrap into a valid side.
// Zero passes here and is refused by CursorFromBgra.
std::optional<int> sideArgument(const Value& map, const char* name) {
  const Value* v = map.find(QString::fromLatin1(name));
  if (!v || !v->isInt() || v->asInt() < 0 || v->asInt() > kMaxCursorSide) return std::nullopt;
  return int(v->asInt());
}

// The pointer leads into the map's own string, so it must not be used after the call's arguments
// are gone.
const QString* nameArgument(const Value& map) {
  const Value* v = map.find(QStringLiteral("name"));
  return v && v->isString() ? &v->asString() : nullptr;
}

class CustomCursorPlugin : public QObject {
public:
  explicit CustomCursorPlugin(uiengine::PluginRegistrar& registrar)
      : m_channel(registrar.messenger(), QString::fromLatin1(kCustomCursorChannelName)),
        m_cursors(&uiengine::MouseCursors::forEngine(registrar.engine())) {
    m_channel.setMethodCallHandler([this](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
      handle(call, *result);
    });
  }
  // The handler captures this, so it is taken off the channel before the members it uses are
  // destroyed.
  ~CustomCursorPlugin() override { m_channel.setMethodCallHandler({}); }

private:
  void handle(const uiengine::MethodCall& call, uiengine::MethodResult& result) {
    const bool registering = call.method == QLatin1String("registerCursor");
    if (!registering && call.method != QLatin1String("deleteCursor")) {
      result.notImplemented();
      return;
    }
    const QString* name = call.arguments.isMap() ? nameArgument(call.arguments) : nullptr;
    if (!name) {
      result.error(QStringLiteral("bad_arguments"), QStringLiteral("name must be a text"));
      return;
    }
    // The QPointer turns null once the engine's MouseCursors is destroyed, and a late call then
    // gets an error instead of a dangling access.
    if (!m_cursors) {
      result.error(QStringLiteral("no_engine"), QStringLiteral("the engine is ending"));
      return;
    }
    // Deleting needs the name alone, so it is answered before the pixel fields are looked at.
    if (!registering) {
      result.success(Value(m_cursors->remove(*name)));
      return;
    }
    const Value* buffer = call.arguments.find(QStringLiteral("buffer"));
    const auto width = sideArgument(call.arguments, "width");
    const auto height = sideArgument(call.arguments, "height");
    const auto hotX = realArgument(call.arguments, "hotX");
    const auto hotY = realArgument(call.arguments, "hotY");
    if (!buffer || !buffer->isBytes() || !width || !height || !hotX || !hotY) {
      result.error(QStringLiteral("bad_arguments"),
                   QStringLiteral("registerCursor needs buffer (bytes), width, height, hotX and hotY"));
      return;
    }
    const auto cursor = CursorFromBgra(buffer->asBytes(), *width, *height, *hotX, *hotY);
    // The fields have the right types by now, so what fails here is mostly the fit of sizes and
    // buffer. The text gives both byte counts: a 16 x 16 cursor needs 1024.
    if (!cursor) {
      const QString why = QStringLiteral("a %1 x %2 cursor needs %3 bytes of BGRA pixels, got %4")
                              .arg(*width)
                              .arg(*height)
                              .arg(qsizetype(*width) * qsizetype(*height) * 4)
                              .arg(buffer->asBytes().size());
      qCDebug(lcCustomCursor).noquote() << "refused cursor" << *name << ":" << why;
      result.error(QStringLiteral("bad_arguments"), why);
      return;
    }
    m_cursors->put(*name, *cursor);
    result.success(Value(*name));
  }

  uiengine::MethodChannel m_channel;
  QPointer<uiengine::MouseCursors> m_cursors;
};

} // namespace

void CustomCursorPluginRegisterWithRegistrar(uiengine::PluginRegistrar* registrar) {
  // A registrar that already holds a plugin is left as it is, so a repeated call adds no second
  // one.
  if (!registrar || registrar->pluginCount() > 0) return;
  registrar->addPlugin(std::make_unique<CustomCursorPlugin>(*registrar));
}
