#pragma once
// The size of a raw raster, checked before anything reads or sends its pixels.

#include <QtGlobal>

#include <optional>

// The byte count a width x height raster of 4-byte pixels needs; none when a side is not positive
// or the count does not fit.
std::optional<qsizetype> rasterBytes(int width, int height);
