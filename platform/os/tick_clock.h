#pragma once
// A millisecond tick count and a sleep, passed in where a wait is long, so tests can drive time.

#include <cstdint>
#include <functional>

namespace os {

struct TickClock {
  std::function<uint64_t()> tickCount; // milliseconds since an arbitrary start
  std::function<void(uint32_t milliseconds)> sleep;

  static TickClock system();
};

} // namespace os
