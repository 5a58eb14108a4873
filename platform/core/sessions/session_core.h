#pragma once
// The session layer of this process's core: its sessions with demo peers, wired to the core's
// peer store and options, and what the rest of the core asks about sessions.

#include "sessions/session_registry.h"

namespace core {
class CoreState;
}

namespace tavrisol {

// Made on first use; lives for the process, like the core's state.
SessionRegistry& coreSessions();

// Run once when the core's state is made (registered with it): tells the rest of the core about
// sessions and peers' online states and, while the peer store never held a peer, lists the demo
// peers among the recent peers.
void installSessionLayer(core::CoreState& state);

// The frame in flight of a session's display for session_get_rgba; null when the session holds
// none (or the core holds no such session).
const uint8_t* sessionFrameBytes(const char* sessionId, int32_t display);

} // namespace tavrisol
