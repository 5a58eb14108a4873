// The test-only C interface for the connection manager's clients (include/tavrisol_test_cm.h) and
// the facts (tavrisol_test_set_fact in include/tavrisol_test.h).

#include "tavrisol_test.h"
#include "tavrisol_test_cm.h"

#include "ops/core_state.h"
#include "stores/core_json_text.h"
#include "wire/core_export.h"

#include <cstring>

namespace {

// Answers the full length without the closing zero, even when the copy is cut short: ten bytes
// into a capacity of 4 copy three and a zero, and answer 10. A null buffer or a capacity of 0
// copies nothing and just asks for the length.
size_t copyCmText(const std::string& text, char* buffer, size_t capacity) {
  if (buffer && capacity > 0) {
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

} // namespace

TAVRISOL_EXPORT bool tavrisol_test_cm_play(const char* stepsJson) {
  if (!stepsJson) return false;
  const auto steps = core::parseJsonOrDiscarded(stepsJson);
  // Text that is not JSON is refused before it reaches the player.
  return !steps.is_discarded() && core::CoreState::instance().cmPlayer.play(steps);
}

TAVRISOL_EXPORT size_t tavrisol_test_cm_log(char* buffer, size_t capacity) {
  return copyCmText(core::dumpJson(core::CoreState::instance().cmClients.calls()), buffer, capacity);
}

TAVRISOL_EXPORT bool tavrisol_test_set_fact(const char* name, const char* json) {
  if (!name || !json) return false;
  auto value = core::parseJsonOrDiscarded(json);
  // Only a parsed value is stored; the JSON text null is valid and passes this check.
  return !value.is_discarded() && core::CoreState::instance().facts.set(name, std::move(value));
}
