#pragma once
// The frames the core holds per session and display, read by the app through session_get_rgba
// without copying. A frame's bytes stay valid until the next frame of that display is put or the
// session's frames are cleared.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavrisol {

class FrameStore {
public:
  static FrameStore& instance();

  // sessionId: the 36-character lower-case text form.
  void put(const std::string& sessionId, int32_t display, std::vector<uint8_t> rgba);
  void clear(const std::string& sessionId);
  void clearAll();
  // Null when the display has no frame.
  uint8_t* frame(const std::string& sessionId, int32_t display);
  size_t frameSize(const std::string& sessionId, int32_t display);

private:
  std::mutex m_mutex;
  std::map<std::pair<std::string, int32_t>, std::shared_ptr<std::vector<uint8_t>>> m_frames;
};

} // namespace tavrisol
