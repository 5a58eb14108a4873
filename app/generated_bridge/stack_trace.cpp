/*
 * Renders the current call stack as numbered lines, or as an empty string where <execinfo.h> is
 * absent.
 */
#include "generated_bridge/stack_trace.h"

#if __has_include(<execinfo.h>)
#include <execinfo.h>

#include <cstdlib>
#endif

QString currentStackTrace() {
#if __has_include(<execinfo.h>)
  void* frames[48];
  const int count = backtrace(frames, 48);
  char** symbols = backtrace_symbols(frames, count);
  if (!symbols) return {};
  QString text;
  for (int i = 0; i < count; ++i) {
    text += QStringLiteral("#%1 ").arg(i) + QString::fromLocal8Bit(symbols[i]) + QLatin1Char('\n');
  }
  // One free is enough: backtrace_symbols puts the pointers and their text in a single block.
  std::free(symbols);
  return text;
#else
  return {};
#endif
}
