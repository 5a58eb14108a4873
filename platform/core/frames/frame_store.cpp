/*
 * Keeps RGBA bytes in one process-wide map keyed by session id and display, with a single mutex
 * taken around each access to it. put replaces the entry of its pair, the clear methods drop
 * entries, and the readers look one up by the same pair.
 */
#include "frames/frame_store.h"

namespace tavrisol {

FrameStore& FrameStore::instance() {
  static FrameStore store;
  return store;
}

void FrameStore::put(const std::string& sessionId, int32_t display, std::vector<uint8_t> rgba) {
  std::lock_guard lock(m_mutex);
  m_frames[{sessionId, display}] = std::make_shared<std::vector<uint8_t>>(std::move(rgba));
}

void FrameStore::clear(const std::string& sessionId) {
  std::lock_guard lock(m_mutex);
  for (auto it = m_frames.begin(); it != m_frames.end();) {
    // erase hands back the following iterator, so the walk never steps from a removed node.
    it = it->first.first == sessionId ? m_frames.erase(it) : std::next(it);
  }
}

void FrameStore::clearAll() {
  std::lock_guard lock(m_mutex);
  m_frames.clear();
}

uint8_t* FrameStore::frame(const std::string& sessionId, int32_t display) {
  std::lock_guard lock(m_mutex);
  auto it = m_frames.find({sessionId, display});
  if (it == m_frames.end() || it->second->empty()) return nullptr;
  return it->second->data();
}

size_t FrameStore::frameSize(const std::string& sessionId, int32_t display) {
  std::lock_guard lock(m_mutex);
  auto it = m_frames.find({sessionId, display});
  return it == m_frames.end() ? 0 : it->second->size();
}

} // namespace tavrisol
