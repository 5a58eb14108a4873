#pragma once
// Telling whether a process we started earlier is still the same, running process: a pid alone may
// have been reused, so its start time goes with it.

#include <cstdint>
#include <optional>

namespace os {

struct ProcessIdentity {
  int64_t pid = 0;
  uint64_t startTime = 0; // clock ticks since boot, as the kernel reports it
  bool operator==(const ProcessIdentity&) const = default;
};

// The identity of a live process; none for a pid that is gone or has exited (a zombie).
std::optional<ProcessIdentity> IdentifyProcess(int64_t pid);

// The process is still running and is the one that was identified.
bool IsProcessRunning(const ProcessIdentity& process);

} // namespace os
