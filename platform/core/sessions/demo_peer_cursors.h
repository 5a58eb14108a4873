#pragma once
// The cursor images a demo peer shows: an arrow and a text beam, drawn in code.

#include "sessions/session_items.h"

#include <vector>

namespace tavrisol {

inline constexpr const char* kDemoArrowCursorId = "1001";
inline constexpr const char* kDemoBeamCursorId = "1002";

// Both images, arrow first, as the cursor items of the session stream.
std::vector<SessionCursorItem> demoCursors();

} // namespace tavrisol
