#include "runner/host_channel.h"

#include <algorithm>
#include <limits>

namespace {

// Only a 32-bit integer counts; anything else (a real number, a text, nothing) is 0.
int32_t int32Or0(const uiengine::Value* value) {
  if (!value || value->kind() != uiengine::Value::Kind::Int32) return 0;
  return value->asInt32();
}

int32_t clampToInt32(int64_t value) {
  return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

bool MoveCursorBy(int32_t dx, int32_t dy, os::CursorAccess& cursor) {
  const auto position = cursor.position();
  if (!position) return false;
  // Summed wide so that a huge move saturates at the edge instead of overflowing.
  // Where the pointer ended up is the window system's business; whether it could move it is not.
  return cursor.setPosition(QPoint(clampToInt32(int64_t(position->x()) + dx), clampToInt32(int64_t(position->y()) + dy)));
}

void HandleHostChannelCall(const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result,
                           os::CursorAccess& cursor) {
  if (call.method != QLatin1String("bumpMouse")) {
    result->notImplemented();
    return;
  }
  int32_t dx = 0;
  int32_t dy = 0;
  const uiengine::Value& args = call.arguments;
  if (args.isMap()) {
    dx = int32Or0(args.find(QStringLiteral("dx")));
    dy = int32Or0(args.find(QStringLiteral("dy")));
  } else if (args.isList()) {
    const auto& list = args.asList();
    dx = int32Or0(list.size() > 0 ? &list[0] : nullptr);
    dy = int32Or0(list.size() > 1 ? &list[1] : nullptr);
  }
  result->success(uiengine::Value(MoveCursorBy(dx, dy, cursor)));
}
