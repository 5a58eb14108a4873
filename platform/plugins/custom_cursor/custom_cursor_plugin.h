#pragma once
// Native side of the custom mouse cursor plugin, on the channel "custom_cursor":
//   registerCursor {"name": text, "buffer": bytes, "width": int, "height": int,
//                   "hotX": real, "hotY": real}
//       makes a cursor from width x height pixels, 4 bytes each in B, G, R, A order, rows packed,
//       and files it under the name in the engine's MouseCursors (replacing one of that name);
//       answers the name. A buffer whose length is not width x height x 4, a size outside
//       1..kMaxCursorSide or a missing field answers the error "bad_arguments" and reads nothing.
//   deleteCursor {"name": text} -> whether a cursor of that name was there.
// The hot spot is clamped into the image; integers are taken for the real numbers too.

#include <QByteArray>
#include <QCursor>

#include <optional>

namespace uiengine {
class PluginRegistrar;
}

inline constexpr const char* kCustomCursorRegistrarName = "CustomCursorPlugin";
inline constexpr const char* kCustomCursorChannelName = "custom_cursor";
inline constexpr int kMaxCursorSide = 1024;

void CustomCursorPluginRegisterWithRegistrar(uiengine::PluginRegistrar* registrar);

// The cursor of a BGRA raster; none when the sizes do not fit the buffer (see above).
std::optional<QCursor> CursorFromBgra(const QByteArray& bgra, int width, int height, double hotX, double hotY);
