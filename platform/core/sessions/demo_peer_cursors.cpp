#include "sessions/demo_peer_cursors.h"

namespace tavrisol {

namespace {

void put(SessionCursorItem& c, int x, int y, uint8_t grey) {
  size_t at = (size_t(y) * size_t(c.width) + size_t(x)) * 4;
  c.colors[at] = grey;
  c.colors[at + 1] = grey;
  c.colors[at + 2] = grey;
  c.colors[at + 3] = 255;
}

SessionCursorItem blank(const char* id, int w, int h, int hotx, int hoty) {
  SessionCursorItem c;
  c.id = id;
  c.width = w;
  c.height = h;
  c.hotx = hotx;
  c.hoty = hoty;
  c.colors.assign(size_t(w) * size_t(h) * 4, 0); // transparent
  return c;
}

// A white arrow with a black outline, its tip at the hot spot (0, 0).
SessionCursorItem arrow() {
  auto c = blank(kDemoArrowCursorId, 12, 19, 0, 0);
  for (int y = 0; y < 16; ++y) {
    int right = y * 2 / 3; // the arrow's slanted edge
    for (int x = 0; x <= right && x < c.width; ++x) put(c, x, y, (x == 0 || x == right || y == 15) ? 0 : 255);
  }
  for (int y = 12; y < 19; ++y) { // the tail
    put(c, 4, y, 0);
    put(c, 5, y, 255);
    put(c, 6, y, 0);
  }
  return c;
}

// A text beam, its hot spot in the middle.
SessionCursorItem beam() {
  auto c = blank(kDemoBeamCursorId, 7, 16, 3, 8);
  for (int x = 0; x < 7; ++x) {
    put(c, x, 0, 0);
    put(c, x, 15, 0);
  }
  for (int y = 1; y < 15; ++y) put(c, 3, y, 0);
  return c;
}

} // namespace

std::vector<SessionCursorItem> demoCursors() { return {arrow(), beam()}; }

} // namespace tavrisol
