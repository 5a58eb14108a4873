// The frame export the platform object binds beside the bridge.

#include "wire/core_export.h"
#include "frames/frame_store.h"
#include "sessions/session_core.h"

#include "wire_types.h"

TAVRISOL_EXPORT uint8_t* session_get_rgba(const char* session_id, int32_t display) {
  if (!session_id) return nullptr;
  // The frame in flight of a session first; frames a test put for other ids come from the store.
  if (const uint8_t* frame = tavrisol::sessionFrameBytes(session_id, display)) return const_cast<uint8_t*>(frame);
  return tavrisol::FrameStore::instance().frame(session_id, display);
}

static_assert(std::is_same_v<decltype(&session_get_rgba), wire_session_get_rgba_fn>);
