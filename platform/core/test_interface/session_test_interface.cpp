// The test-only C interface for sessions and demo peers (include/tavrisol_test_session.h).

#include "tavrisol_test_session.h"
#include "stores/core_json_text.h"

#include "wire/core_export.h"
#include "sessions/session_core.h"
#include "sessions/session_input.h"
#include "frames/session_video.h"

#include "ops/core_op_support.h"

#include <cstring>
#include <random>

namespace {

using tavrisol::coreSessions;
using json = nlohmann::ordered_json;

// Answers null for a null id as for an unknown one, so callers need one check. The shared pointer
// keeps the session object alive until the calling function returns.
std::shared_ptr<tavrisol::Session> find(const char* sessionId) {
  return sessionId ? coreSessions().find(sessionId) : nullptr;
}

// Answers the length of the whole text, not of the copied part: "connected" into a capacity of 5
// leaves "conn" and a zero in the buffer and answers 9. A null buffer only asks for the length.
size_t copyOut(const std::string& text, char* buffer, size_t capacity) {
  if (buffer && capacity > 0) {
    size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

const char* stateName(tavrisol::Session::State state) {
  using S = tavrisol::Session::State;
  // There is no default case, so a compiler can warn when a state is added without a name here.
  switch (state) {
  case S::added: return "added";
  case S::connecting: return "connecting";
  case S::awaitingPassword: return "awaiting_password";
  case S::awaitingSecondFactor: return "awaiting_second_factor";
  case S::connected: return "connected";
  case S::disconnected: return "disconnected";
  case S::closed: return "closed";
  }
  return "";
}

} // namespace

TAVRISOL_EXPORT void tavrisol_test_session_reset(void) {
  auto& registry = coreSessions();
  // Sessions are closed before the demo peers go back to their defaults.
  for (const auto& id : registry.ids()) registry.close(id);
  registry.peers().replaceAll(tavrisol::defaultDemoPeers());
}

TAVRISOL_EXPORT bool tavrisol_test_session_put_peer(const char* peerJson) {
  if (!peerJson) return false;
  auto parsed = core::parseJsonOrDiscarded(peerJson);
  if (parsed.is_discarded()) return false;
  try {
    coreSessions().peers().put(tavrisol::demoPeerFromJson(parsed));
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

TAVRISOL_EXPORT bool tavrisol_test_session_set_peer_online(const char* peerId, bool online) {
  return peerId && coreSessions().peers().setOnline(peerId, online);
}

// Makes count peers from the seed and puts each in two places: among the demo peers and in the
// named list. Repeating a call with the same seed draws the same values, so a test can rely on
// them.
TAVRISOL_EXPORT bool tavrisol_test_add_peers(const char* list, int32_t count, uint32_t seed) {
  if (!list || count < 0) return false;
  const std::string name = list;
  if (name != "recent" && name != "fav" && name != "lan") return false;
  static const char* const kAliases[] = {"office", "Lab", "kiosk", "Zed", "alpha"};
  static const char* const kHosts[] = {"PC-", "desk", "Server", "laptop", "BUILD"};
  static const char* const kUsers[] = {"ann", "Bob", "carol", ""};
  static const char* const kPlatforms[] = {"Windows", "Linux", "Mac OS", "Android"};
  std::mt19937 random(seed);
  std::vector<core::CorePeers::AddedPeer> added;
  added.reserve(static_cast<size_t>(count));
  std::vector<tavrisol::DemoPeer> demos;
  demos.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    core::CorePeers::AddedPeer peer;
    // Steps of 100 keep the ids of one call distinct, and the seed's last two digits tell calls
    // apart: seed 7 gives 100000007, 100000107, 100000207. Seeds 7 and 107 give the same ids.
    peer.id = std::to_string(100000000LL + 100LL * i + seed % 100);
    // About one peer in three gets an alias; the index at its end keeps aliases distinct, as in
    // "office4".
    if (random() % 3 == 0) peer.alias = std::string(kAliases[random() % 5]) + std::to_string(i);
    // About one peer in seven is left without a host name.
    if (random() % 7 != 0) peer.info.hostname = std::string(kHosts[random() % 5]) + std::to_string(random() % 1000);
    peer.info.username = kUsers[random() % 4];
    // Taken from the index rather than drawn, so any four peers in a row cover all four platforms.
    peer.info.platform = kPlatforms[i % 4];
    added.push_back(peer);
    // The demo peer repeats the listed peer's id and details; peers with an even index are online,
    // starting with the first.
    json demo{{"id", peer.id},           {"alias", peer.alias},       {"username", peer.info.username},
              {"hostname", peer.info.hostname}, {"platform", peer.info.platform}, {"online", i % 2 == 0}};
    try {
      demos.push_back(tavrisol::demoPeerFromJson(demo));
    } catch (const std::invalid_argument&) {
      return false;
    }
  }
  // Nothing is stored until every record has been built, so a refusal inside the loop leaves the
  // demo peers and the list as they were.
  coreSessions().peers().putAll(std::move(demos));
  return core::ops::state().peers.addPeers(name, added);
}

TAVRISOL_EXPORT bool tavrisol_test_add_recent_peer(const char* recordJson) {
  if (!recordJson) return false;
  const json record = core::parseJsonOrDiscarded(recordJson);
  // Covers text that is not JSON as well, since a discarded value is no object.
  if (!record.is_object()) return false;
  std::string fields[6];
  const char* const keys[] = {"id", "username", "hostname", "platform", "alias", "hash"};
  for (int i = 0; i < 6; ++i) {
    const auto it = record.find(keys[i]);
    // A missing field stays empty, while one that is present but not a string refuses the whole
    // record. Only the id must be there and hold text.
    if (it == record.end()) continue;
    if (!it->is_string()) return false;
    fields[i] = it->get<std::string>();
  }
  if (fields[0].empty()) return false;
  // The indexes follow the order of keys above: 0 is the id, 1 to 3 are the user name, host name
  // and platform, 4 is the alias and 5 the hash. Reordering keys would silently mix them up.
  core::ops::state().peers.recordConnection(fields[0], core::PeerInfo{fields[1], fields[2], fields[3]}, fields[4], fields[5]);
  return true;
}

TAVRISOL_EXPORT bool tavrisol_test_session_send_event(const char* sessionId, const char* eventText) {
  auto session = find(sessionId);
  if (!session || !eventText) return false;
  // The text is not parsed here, so a test can send an event that is not valid JSON.
  session->send(tavrisol::SessionEventItem{eventText});
  return true;
}

TAVRISOL_EXPORT bool tavrisol_test_session_send_cursor(const char* sessionId, const char* cursorId, int32_t hotx,
                                                       int32_t hoty, int32_t width, int32_t height,
                                                       const uint8_t* bytes, size_t length) {
  auto session = find(sessionId);
  // Null bytes are accepted only with a length of 0, which leaves the shape's colors empty.
  if (!session || !cursorId || (!bytes && length > 0)) return false;
  tavrisol::SessionCursorItem shape;
  shape.id = cursorId;
  shape.hotx = hotx;
  shape.hoty = hoty;
  shape.width = width;
  shape.height = height;
  if (length > 0) shape.colors.assign(bytes, bytes + length);
  session->video().sendCursorShape(std::move(shape));
  return true;
}

TAVRISOL_EXPORT bool tavrisol_test_session_forget_cursor(const char* sessionId, const char* cursorId) {
  auto session = find(sessionId);
  return session && cursorId && session->video().forgetCursorShape(cursorId);
}

TAVRISOL_EXPORT bool tavrisol_test_session_delay_next_frame(const char* sessionId, int32_t display, int32_t delayMs) {
  auto session = find(sessionId);
  // A delay of 0 is accepted; only a negative one is refused.
  if (!session || delayMs < 0) return false;
  session->video().delayNextFrame(display, std::chrono::milliseconds(delayMs));
  return true;
}

TAVRISOL_EXPORT bool tavrisol_test_session_send_empty_frame(const char* sessionId, int32_t display) {
  auto session = find(sessionId);
  if (!session) return false;
  session->video().sendEmptyFrame(display);
  return true;
}

TAVRISOL_EXPORT size_t tavrisol_test_session_input_log(const char* sessionId, char* buffer, size_t capacity) {
  auto session = find(sessionId);
  // 0 stands for an unknown session: a log that was found is never empty as JSON text.
  if (!session) return 0;
  return copyOut(core::dumpJson(session->input().log()), buffer, capacity);
}

TAVRISOL_EXPORT size_t tavrisol_test_session_frame_counts(const char* sessionId, int32_t display, char* buffer,
                                                          size_t capacity) {
  auto session = find(sessionId);
  if (!session) return 0;
  // Asked once, so that all four numbers come from the same answer.
  auto c = session->video().counts(display);
  json counts{
      {"notices", c.notices}, {"acks", c.acks}, {"stray_acks", c.strayAcks}, {"texture_frames", c.textureFrames}};
  return copyOut(core::dumpJson(counts), buffer, capacity);
}

TAVRISOL_EXPORT size_t tavrisol_test_session_state(const char* sessionId, char* buffer, size_t capacity) {
  auto session = find(sessionId);
  if (!session) return 0;
  return copyOut(stateName(session->state()), buffer, capacity);
}

TAVRISOL_EXPORT size_t tavrisol_test_session_peer_folder(const char* peerId, char* buffer, size_t capacity) {
  if (!peerId) return 0;
  // Takes a peer id rather than a session id, so no session is looked up.
  return copyOut(coreSessions().context().peerFilesRoot(peerId).string(), buffer, capacity);
}
