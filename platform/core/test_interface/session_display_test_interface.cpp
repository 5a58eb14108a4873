// The test-only C interface for a session's displays (include/tavrisol_test_displays.h).

#include "tavrisol_test_displays.h"
#include "stores/core_json_text.h"

#include "frames/session_video.h"
#include "ops/core_state.h"
#include "sessions/session_core.h"
#include "wire/core_export.h"

#include <cstring>

TAVRISOL_EXPORT bool tavrisol_test_session_unplug_display(const char* sessionId, int32_t display) {
  // A null id and an unknown one both end as a null session and answer false.
  auto session = sessionId ? tavrisol::coreSessions().find(sessionId) : nullptr;
  return session && session->video().unplugDisplay(display);
}

TAVRISOL_EXPORT size_t tavrisol_test_session_shown_displays(const char* sessionId, char* buffer, size_t capacity) {
  auto session = sessionId ? tavrisol::coreSessions().find(sessionId) : nullptr;
  // An answer of 0 means that no session was found, since JSON text is never empty. Otherwise the
  // answer is the full length, which may exceed what fits in the buffer.
  if (!session) return 0;
  const std::string text = core::dumpJson(nlohmann::ordered_json(session->video().shownDisplays()));
  if (buffer && capacity > 0) {
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

TAVRISOL_EXPORT void tavrisol_test_set_main_display(const char* json) {
  // A null json is passed on as the empty text, because a std::string must not be built from a
  // null pointer.
  core::CoreState::instance().setMainDisplay(json ? json : "");
}
