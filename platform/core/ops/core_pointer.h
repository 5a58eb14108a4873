#pragma once
// The local mouse pointer as the core drives it for relative mouse mode: confining it to a
// rectangle and putting it at a screen position. Every request is kept in a log for tests, and a
// switch makes them fail as a system that refuses would. On a desktop (a windowing system, not the
// offscreen or minimal platforms of headless runs) the real pointer moves, through Qt, in the units
// of the window frames the app reads (Qt's global coordinates); Qt cannot confine a pointer, so a
// clip is only kept.

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

namespace core {

class CorePointer {
public:
  static CorePointer& instance();

  bool clipCursor(int left, int top, int right, int bottom, bool enable);
  bool setCursorPosition(int x, int y);

  // [{"op": "main_clip_cursor", "left", "top", "right", "bottom", "enable", "answer"},
  //  {"op": "main_set_cursor_position", "x", "y", "answer"}], oldest first.
  std::string logJson();
  void setFailing(bool failing);
  void reset();

private:
  std::mutex m_mutex;
  nlohmann::ordered_json m_log = nlohmann::ordered_json::array();
  bool m_failing = false;
};

} // namespace core
