#pragma once
// Timing shared by the frame benchmarks: the baseline copy every ratio is taken against, and the
// calling thread's CPU time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

// Nanoseconds per memcpy of the frame into a buffer already touched once.
inline double memcpyNanos(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> copy(frame.size());
  std::memcpy(copy.data(), frame.data(), frame.size()); // the pages' first touch is not the copy's cost
  const int rounds = 20;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    std::memcpy(copy.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / rounds;
}

inline double threadCpuNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}
