#pragma once
// The picture a demo peer shows: colour bars that scroll sideways and a light band that moves
// down, so that every frame differs from the one before and a viewer sees motion.

#include <array>
#include <cstdint>
#include <vector>

namespace tavrisol {

class TestPattern {
public:
  TestPattern(int display, int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  // The first kStampPixels pixels of the first and of the last row carry the frame number, 24 bits
  // per pixel in R, G, B (low byte first), so a viewer can tell a whole frame from a torn one.
  static constexpr int kStampPixels = 2;

  // Fills `rgba` (width x height x 4 bytes, packed rows) with frame number `frame`.
  void draw(uint64_t frame, uint8_t* rgba) const;

private:
  void stampFrameNumber(uint64_t frame, uint8_t* rgba) const;
  int shiftOf(uint64_t frame) const;
  int bandTopOf(uint64_t frame) const;
  std::array<uint8_t, 4> baseColour(int x) const;

  int display_;
  int width_;
  int height_;
  // Two copies of a row side by side, so a shifted row is one contiguous copy.
  std::vector<uint8_t> baseRow_;
  std::vector<uint8_t> bandRow_;
};

} // namespace tavrisol
