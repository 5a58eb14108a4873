#pragma once
// The host method channel between the runner and the app code, on the main window's engine only.

#include "os/cursor.h"

#include <uiengine/messenger.h>

#include <memory>

inline constexpr const char* kHostChannelName = "org.tavrisol.tavrisol/host";

// "bumpMouse" {dx, dy} or [dx, dy] moves the pointer and answers whether it could; everything else
// is not implemented.
void HandleHostChannelCall(const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result,
                           os::CursorAccess& cursor);

// Moves the pointer by (dx, dy); false when its position cannot be read or it cannot be moved.
bool MoveCursorBy(int32_t dx, int32_t dy, os::CursorAccess& cursor);
