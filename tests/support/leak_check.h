#pragma once
// Whether LeakSanitizer finds memory that nothing points to any more, now (never without it): a
// coroutine left suspended on something that has gone is such memory.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

inline bool leaksFound() {
#if defined(__SANITIZE_ADDRESS__)
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}
