#pragma once
// A demo peer: a remote computer that lives inside the stand-in core, so that sessions can be
// tried without a network. Its description is plain data; tests change it to script a peer.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace core {
class CorePeers;
}

namespace tavrisol {

struct DemoDisplay {
  int x = 0;
  int y = 0;
  int width = 0; // pixels of a frame
  int height = 0;
  int scaledWidth = 0; // the size the peer's desktop uses when it scales the display; 0 when not
  int scaledHeight = 0;
  int originalWidth = 0; // the display's native resolution
  int originalHeight = 0;
  std::string name;
  std::vector<std::pair<int, int>> resolutions; // what the display can be switched to

  nlohmann::ordered_json toJson() const; // a display object of "peer_info" and "sync_peer_info"

  // A display at x (y 0) shown at its native resolution, unscaled.
  static DemoDisplay native(int x, int width, int height, std::string name,
                            std::vector<std::pair<int, int>> resolutions);
};

struct DemoPeer {
  std::string id;
  std::string alias;
  std::string username;
  std::string hostname;
  std::string platform; // "Windows", "Linux", "Mac OS", "Android"
  std::string version;
  std::string password; // empty: the peer lets everyone in without asking
  bool online = true;
  bool twoFactor = false; // asks for a second factor after the password
  bool trustedDevices = false; // offers "Trust this device" with the second factor
  std::vector<DemoDisplay> displays;
  std::vector<DemoDisplay> cameras; // what a camera view shows
  int primaryDisplay = 0;
  std::vector<std::string> keyboardModes;
  nlohmann::ordered_json features = nlohmann::ordered_json::object();
  nlohmann::ordered_json platformAdditions = nlohmann::ordered_json::object();
  std::chrono::milliseconds frameInterval{50};
  std::chrono::milliseconds connectDelay{0};
  bool reconnectOnPrimary = false; // a reconnect shows the primary display again, as after a restart
  std::vector<std::string> eventsAfterConnect; // event texts sent, in order, once connected
  std::string auditServer; // the connection's audit server ("conn"); empty: not audited
  std::string auditGuid; // the connection's audit GUID until the session sets one
  // What a terminal runs (by /bin/sh -c); empty: the user's $SHELL.
  std::string terminalCommand;
  // While connected: switches its cursor between arrow and beam ("cursor_id") and reports the
  // connection's quality ("update_quality_status") this often; 0: never.
  std::chrono::milliseconds cursorSwitchInterval{0};
  std::chrono::milliseconds qualityInterval{0};
  // How fast files move to and from the peer, in bytes per second; 0: as fast as the disk goes.
  int64_t transferRate = 0;

  // The "peer_info" event for a session that shows `displays` with `current` on show.
  nlohmann::ordered_json peerInfoEvent(const std::vector<DemoDisplay>& displays, int current) const;
  // The record of the peer as the lists of peers keep it.
  nlohmann::ordered_json peerRecord() const;
};

// The "switch_display" event for display `index`.
nlohmann::ordered_json switchDisplayEvent(int index, const DemoDisplay& display);
// The resolutions of a display as "peer_info" and "switch_display" carry them (JSON text).
std::string resolutionsText(const DemoDisplay& display);

// The peers a fresh core knows: one per kind of experience (open, password, offline).
std::vector<DemoPeer> defaultDemoPeers();

// Lists the demo peers among the recent ones, the first as the most recent, when the store never
// held a peer (a new config folder, or one made empty beforehand), so that there is something to
// try; a user's own list, even one emptied, stays as it is. Answers whether they were listed.
bool listDemoPeersInANewStore(core::CorePeers& store, const std::vector<DemoPeer>& peers);

// A peer described in JSON (what a test scripts): {"id", "alias", "username", "hostname",
// "platform", "version", "password", "online", "two_factor", "trusted_devices", "displays" and
// "cameras" (lists of {"x", "y", "width", "height", "scaled_width", "scaled_height", "name",
// "resolutions": [[w, h], ...]}), "primary_display", "keyboard_modes", "features",
// "platform_additions", "frame_interval_ms", "connect_delay_ms", "events_after_connect" (texts or
// objects), "audit" ({"conn": audit server, "guid": audit GUID}), "cursor_switch_ms",
// "quality_status_ms", "terminal_command", "transfer_rate" (bytes/s)}. Only "id" is required; the
// rest default to a small open Windows peer with one display. "reconnect_on_primary" (bool): a
// reconnect comes back on the primary display. Throws std::invalid_argument on anything malformed.
DemoPeer demoPeerFromJson(const nlohmann::ordered_json& json);

} // namespace tavrisol
