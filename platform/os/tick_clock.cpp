/*
 * Supplies the real clock and sleep; steady_clock does not go backwards, so wall-clock changes
 * leave measured waits alone.
 */
#include "os/tick_clock.h"

#include <chrono>
#include <thread>

namespace os {

TickClock TickClock::system() {
  return {[] {
            using namespace std::chrono;
            return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
          },
          [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
}

} // namespace os
