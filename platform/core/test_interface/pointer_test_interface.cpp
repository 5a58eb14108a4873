// The test-only C interface for the local mouse pointer (include/tavrisol_test_pointer.h).

#include "tavrisol_test_pointer.h"

#include "ops/core_pointer.h"
#include "wire/core_export.h"

#include <algorithm>
#include <cstring>

TAVRISOL_EXPORT size_t tavrisol_test_pointer_log(char* buffer, size_t capacity) {
  // Taken once, so that the copied bytes and the answered length belong to the same log.
  const std::string text = core::CorePointer::instance().logJson();
  if (buffer && capacity > 0) {
    // One byte is kept for the closing zero; an answer of capacity or more tells the caller that
    // the text was cut.
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

TAVRISOL_EXPORT void tavrisol_test_pointer_fail(bool fail) { core::CorePointer::instance().setFailing(fail); }
