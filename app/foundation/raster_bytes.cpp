/*
 * Gives a raster's byte count at four bytes per pixel, so 1920 x 1080 makes 8294400.
 */
#include "foundation/raster_bytes.h"

#include <cstdint>
#include <limits>

std::optional<qsizetype> rasterBytes(int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const int64_t bytes = int64_t(width) * int64_t(height) * 4;
  if (bytes > int64_t(std::numeric_limits<int>::max())) return std::nullopt; // QImage counts in int
  return qsizetype(bytes);
}
