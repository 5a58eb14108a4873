/*
 * Draws a numbered test picture from two rows prepared in the constructor, one plain and one
 * lightened. For each line draw copies one of them from an offset that depends on the frame
 * number, then stamps that number over the first and last row, so the same size, display and
 * number give the same picture again.
 */
#include "frames/session_test_pattern.h"

#include <algorithm>
#include <cstring>

namespace tavrisol {

namespace {
constexpr int kBars = 8;
constexpr int kBandRows = 12;
constexpr int kShiftPerFrame = 6;
constexpr int kBandStepPerFrame = 4;
constexpr std::array<std::array<uint8_t, 3>, kBars> kBarColours{{
    {235, 235, 235},
    {235, 235, 16},
    {16, 235, 235},
    {16, 235, 16},
    {235, 16, 235},
    {235, 16, 16},
    {16, 16, 235},
    {16, 16, 16},
}};
} // namespace

TestPattern::TestPattern(int display, int width, int height)
    : display_(display), width_(std::max(width, 0)), height_(std::max(height, 0)) {
  // Two widths of pixels leave a full row to copy even at the largest offset, width - 1.
  baseRow_.resize(size_t(width_) * 2 * 4);
  bandRow_.resize(baseRow_.size());
  for (int x = 0; x < width_ * 2; ++x) {
    auto c = baseColour(x % std::max(width_, 1));
    std::memcpy(&baseRow_[size_t(x) * 4], c.data(), 4);
    // The band lightens each bar so it stays visible on white and on black.
    bandRow_[size_t(x) * 4 + 0] = uint8_t((c[0] + 255) / 2);
    bandRow_[size_t(x) * 4 + 1] = uint8_t((c[1] + 255) / 2);
    // Blue is mixed with 128, which tints the band: 235, 235, 235 becomes 245, 245, 181.
    bandRow_[size_t(x) * 4 + 2] = uint8_t((c[2] + 128) / 2);
    bandRow_[size_t(x) * 4 + 3] = 255;
  }
}

std::array<uint8_t, 4> TestPattern::baseColour(int x) const {
  // At width 800, x = 250 on display 1 gives bar (2 + 1) % 8 = 3.
  int bar = width_ > 0 ? (x * kBars / width_ + display_) % kBars : 0;
  const auto& c = kBarColours[size_t(bar)];
  return {c[0], c[1], c[2], 255};
}

int TestPattern::shiftOf(uint64_t frame) const {
  return width_ > 0 ? int((frame * kShiftPerFrame) % uint64_t(width_)) : 0;
}

int TestPattern::bandTopOf(uint64_t frame) const {
  // At height 100, frame 30 starts the band at 120 % 100 = 20.
  return height_ > 0 ? int((frame * kBandStepPerFrame) % uint64_t(height_)) : 0;
}

void TestPattern::draw(uint64_t frame, uint8_t* rgba) const {
  const size_t rowBytes = size_t(width_) * 4;
  const size_t offset = size_t(shiftOf(frame)) * 4;
  const int bandTop = bandTopOf(frame);
  for (int y = 0; y < height_; ++y) {
    bool inBand = y >= bandTop && y < bandTop + kBandRows;
    const auto& row = inBand ? bandRow_ : baseRow_;
    std::memcpy(rgba + size_t(y) * rowBytes, row.data() + offset, rowBytes);
  }
  stampFrameNumber(frame, rgba);
}

void TestPattern::stampFrameNumber(uint64_t frame, uint8_t* rgba) const {
  if (width_ < kStampPixels || height_ < 1) return;
  // Colour channels only: the app drops alpha when it decodes a frame.
  auto stampRow = [&](int y) {
    uint8_t* p = rgba + size_t(y) * size_t(width_) * 4;
    for (int i = 0; i < kStampPixels; ++i, p += 4) {
      // Frame 0x010203 stamps 3, 2, 1 into the first pixel and zeros into the second.
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(frame >> (8 * (3 * i + c)));
      p[3] = 255;
    }
  };
  stampRow(0);
  stampRow(height_ - 1);
}

} // namespace tavrisol
