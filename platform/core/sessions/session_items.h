#pragma once
// What a session sends to its window: the items of the session stream, and the stream itself.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace tavrisol {

// [0, text]: one session event (a JSON object as text) or the plain text "close".
struct SessionEventItem {
  std::string text;
};

// [1, display]: the display's next frame can be fetched.
struct SessionRgbaItem {
  int display = 0;
};

// [2, display, gpu]: the display is drawn through the GPU texture (true) or the pixel buffer.
struct SessionTextureItem {
  int display = 0;
  bool gpu = false;
};

// [3, id, hotx, hoty, width, height, colors]: a cursor image, RGBA rows without padding.
struct SessionCursorItem {
  std::string id;
  int hotx = 0;
  int hoty = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> colors;
};

using SessionItem = std::variant<SessionEventItem, SessionRgbaItem, SessionTextureItem, SessionCursorItem>;

// Where a session's items go. Called only from the core's worker thread, in order. `post` answers
// false once the receiving side is gone; `end` sends the end of the stream and is called once.
struct SessionStream {
  std::function<bool(const SessionItem&)> post;
  std::function<void()> end;
};

} // namespace tavrisol
