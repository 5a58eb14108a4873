#pragma once
// Whole numbers for the messages of the input model. A double is truncated toward zero; one that is
// not finite, or too large for the core's 32-bit coordinates, has no whole number (casting it would
// be undefined), so whatever would carry it is not sent.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

inline std::optional<int64_t> truncToInt(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double t = std::trunc(value);
  if (std::fabs(t) > double(std::numeric_limits<int32_t>::max())) return std::nullopt;
  return int64_t(t);
}
