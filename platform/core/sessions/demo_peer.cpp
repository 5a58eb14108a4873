/*
 * Builds the demo peers and turns them into the JSON that the rest of the program reads. Peers
 * come either from the built-in list or from a JSON object, where missing keys get defaults and a
 * value of the wrong type throws. From a peer come its peer-info event and its record, and from a
 * display the event for switching to it. Inside the events, lists and objects travel as JSON text,
 * not as nested values.
 */
#include "sessions/demo_peer.h"
#include "stores/core_json_text.h"
#include "peers/core_peers.h"

#include <stdexcept>
#include <type_traits>

namespace tavrisol {

using nlohmann::ordered_json;

// Numbers stay numbers here, while switchDisplayEvent sends the same values as text.
ordered_json DemoDisplay::toJson() const {
  ordered_json j;
  j["x"] = x;
  j["y"] = y;
  j["width"] = width;
  j["height"] = height;
  j["name"] = name;
  j["online"] = true;
  j["cursor_embedded"] = 0;
  j["original_width"] = originalWidth;
  j["original_height"] = originalHeight;
  // The scaled size is sent only when both sides are set; with either one at 0 the keys are left
  // out.
  if (scaledWidth > 0 && scaledHeight > 0) {
    j["scaled_width"] = scaledWidth;
    j["scaled_height"] = scaledHeight;
  }
  return j;
}

std::string resolutionsText(const DemoDisplay& display) {
  // Made an array up front, so a display without resolutions gives an empty list and not null.
  ordered_json list = ordered_json::array();
  for (const auto& [w, h] : display.resolutions) list.push_back({{"width", w}, {"height", h}});
  return core::dumpJson(ordered_json{{"resolutions", list}});
}

// The displays come from the caller, not from the peer's own list, and current is an index into
// them.
ordered_json DemoPeer::peerInfoEvent(const std::vector<DemoDisplay>& shown, int current) const {
  ordered_json displaysJson = ordered_json::array();
  for (const auto& d : shown) displaysJson.push_back(d.toJson());
  ordered_json e;
  e["name"] = "peer_info";
  e["username"] = username;
  e["hostname"] = hostname;
  e["platform"] = platform;
  // Sent as the text "true" or "false", not as a JSON boolean.
  e["sas_enabled"] = platform == "Windows" ? "true" : "false";
  e["version"] = version;
  e["current_display"] = std::to_string(current);
  e["displays"] = core::dumpJson(displaysJson);
  e["features"] = core::dumpJson(features);
  // The index is tested before shown is read, since operator[] does not check it. With two
  // displays, 0 and 1 are valid; -1 or 2 gives an empty resolution list, while "current_display"
  // still carries the number as given.
  bool valid = current >= 0 && size_t(current) < shown.size();
  e["resolutions"] =
      valid ? resolutionsText(shown[size_t(current)]) : core::dumpJson(ordered_json{{"resolutions", ordered_json::array()}});
  e["platform_additions"] = core::dumpJson(platformAdditions);
  return e;
}

// The password is left empty here even for a peer that has one, so the record does not carry it.
ordered_json DemoPeer::peerRecord() const {
  ordered_json r;
  r["id"] = id;
  r["hash"] = "";
  r["password"] = "";
  r["username"] = username;
  r["hostname"] = hostname;
  r["platform"] = platform;
  r["alias"] = alias;
  r["tags"] = ordered_json::array();
  return r;
}

// Every number becomes text, the index included, and the resolutions are the same JSON text that
// peerInfoEvent sends.
ordered_json switchDisplayEvent(int index, const DemoDisplay& d) {
  ordered_json e;
  e["name"] = "switch_display";
  e["display"] = std::to_string(index);
  e["x"] = std::to_string(d.x);
  e["y"] = std::to_string(d.y);
  e["width"] = std::to_string(d.width);
  e["height"] = std::to_string(d.height);
  e["cursor_embedded"] = "0";
  e["original_width"] = std::to_string(d.originalWidth);
  e["original_height"] = std::to_string(d.originalHeight);
  e["resolutions"] = resolutionsText(d);
  return e;
}

// A display shown at its own size: the original size equals the current one. The y position and
// the scaled size keep the type's defaults.
DemoDisplay DemoDisplay::native(int x, int width, int height, std::string name,
                                std::vector<std::pair<int, int>> resolutions) {
  DemoDisplay d;
  d.x = x;
  d.width = width;
  d.height = height;
  d.originalWidth = width;
  d.originalHeight = height;
  d.name = std::move(name);
  d.resolutions = std::move(resolutions);
  return d;
}

namespace {

DemoDisplay camera() { return DemoDisplay::native(0, 640, 480, "Camera", {}); }

} // namespace

// Writes nothing and answers false when the store has held peers before, so the demo peers are not
// added to a list already in use.
bool listDemoPeersInANewStore(core::CorePeers& store, const std::vector<DemoPeer>& peers) {
  if (!store.neverHeldPeers()) return false;
  for (auto it = peers.rbegin(); it != peers.rend(); ++it) { // the first ends up most recent
    store.recordConnection(it->id, {it->username, it->hostname, it->platform});
    // An empty alias is skipped, not stored as an empty option.
    if (!it->alias.empty()) store.setPeerOption(it->id, "alias", it->alias);
  }
  return true;
}

// Three peers for three situations: one with two displays and a camera, one that asks for a
// password and one that is offline.
std::vector<DemoPeer> defaultDemoPeers() {
  std::vector<DemoPeer> peers;

  DemoPeer windows;
  windows.id = "100200300";
  windows.alias = "Demo Windows";
  windows.username = "demo";
  windows.hostname = "DEMO-WORKSTATION";
  windows.platform = "Windows";
  windows.version = "1.4.5"; // new enough for relative mouse mode
  windows.displays.push_back(
      DemoDisplay::native(0, 1280, 720, "\\\\.\\DISPLAY1", {{1280, 720}, {1024, 576}, {800, 600}}));
  // A high-density display that the peer's desktop scales to 1280 x 800.
  DemoDisplay second = DemoDisplay::native(1280, 1600, 1000, "\\\\.\\DISPLAY2", {{1600, 1000}, {1280, 800}});
  // Both sides shrink by the same factor, 1600 / 1280 = 1000 / 800 = 1.25. The display starts at x
  // 1280, which is the first display's width, so the two stand side by side without a gap.
  second.scaledWidth = 1280;
  second.scaledHeight = 800;
  windows.displays.push_back(second);
  windows.cameras.push_back(camera());
  windows.keyboardModes = {"legacy", "map", "translate"};
  windows.features = {{"privacy_mode", true}};
  windows.platformAdditions = {
      {"is_installed", true},
      {"supported_privacy_mode_impl",
       {{"privacy_mode_impl_mag", "privacy_mode_impl_mag_tip"},
        {"privacy_mode_impl_virtual_display", "privacy_mode_impl_virtual_display_tip"}}},
      {"idd_impl", "tavrisol_idd"},
      {"tavrisol_virtual_displays", nlohmann::ordered_json::array()},
  };
  // Recorded by an audit server, so that the end-of-connection note can be tried (with the local
  // option "allow-ask-for-note" on and an API server to take the note).
  windows.auditServer = "http://audit.demo.invalid";
  windows.auditGuid = "demo-audit-100200300";
  windows.cursorSwitchInterval = std::chrono::milliseconds(2000);
  windows.qualityInterval = std::chrono::milliseconds(1000);
  peers.push_back(windows);

  // Asks for a password. It guards nothing real (the peer exists only inside this stand-in), so
  // its alias tells it.
  DemoPeer guarded;
  guarded.id = "200300400";
  guarded.alias = "Demo Linux (password: demo)";
  guarded.username = "demo";
  guarded.hostname = "demo-server";
  guarded.platform = "Linux";
  guarded.version = "1.4.2";
  guarded.password = "demo";
  guarded.displays.push_back(DemoDisplay::native(0, 1024, 768, ":0", {{1024, 768}, {800, 600}}));
  guarded.keyboardModes = {"legacy", "map"};
  guarded.features = {{"privacy_mode", false}};
  guarded.platformAdditions = {{"is_wayland", false}, {"has_file_clipboard", true}};
  guarded.cursorSwitchInterval = std::chrono::milliseconds(2000);
  guarded.qualityInterval = std::chrono::milliseconds(1000);
  peers.push_back(guarded);

  DemoPeer offline;
  offline.id = "300400500";
  offline.alias = "Demo Mac (offline)";
  offline.username = "demo";
  offline.hostname = "demo-mac";
  offline.platform = "Mac OS";
  offline.version = "1.4.2";
  offline.online = false;
  offline.displays.push_back(DemoDisplay::native(0, 1440, 900, "Built-in Display", {{1440, 900}}));
  offline.keyboardModes = {"legacy", "map"};
  peers.push_back(offline);

  return peers;
}

namespace {

// Gives a null value for a missing key, so callers treat a missing key and an explicit null alike.
// That null is static because the function returns a reference, which must outlive the call.
const ordered_json& member(const ordered_json& j, const char* key) {
  static const ordered_json none;
  return j.contains(key) ? j.at(key) : none;
}

// The fallback serves only for a missing or null value; a wrong type throws and names the key.
// Nothing is converted: 1 is no boolean and 2.0 is no integer. T follows from the fallback, so
// calls for a text name std::string themselves, as a literal would make T a character pointer.
template <class T> T field(const ordered_json& j, const char* key, T fallback) {
  const auto& v = member(j, key);
  if (v.is_null()) return fallback;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) throw std::invalid_argument(std::string("\"") + key + "\" must be a text");
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) throw std::invalid_argument(std::string("\"") + key + "\" must be a boolean");
  } else {
    if (!v.is_number_integer()) throw std::invalid_argument(std::string("\"") + key + "\" must be an integer");
  }
  return v.get<T>();
}

DemoDisplay displayFromJson(const ordered_json& j) {
  if (!j.is_object()) throw std::invalid_argument("a display must be an object");
  DemoDisplay d;
  d.x = field(j, "x", 0);
  d.y = field(j, "y", 0);
  d.width = field(j, "width", 0);
  d.height = field(j, "height", 0);
  // A missing width or height was read as 0 above, so this test also makes both keys required.
  if (d.width <= 0 || d.height <= 0 || d.width > 8192 || d.height > 8192)
    throw std::invalid_argument("a display needs a width and height from 1 to 8192");
  d.scaledWidth = field(j, "scaled_width", 0);
  d.scaledHeight = field(j, "scaled_height", 0);
  // Falls back to the size just read, so width and height must be read first.
  d.originalWidth = field(j, "original_width", d.width);
  d.originalHeight = field(j, "original_height", d.height);
  d.name = field<std::string>(j, "name", "");
  const auto& resolutions = member(j, "resolutions");
  if (!resolutions.is_null()) {
    if (!resolutions.is_array()) throw std::invalid_argument("\"resolutions\" must be a list");
    for (const auto& r : resolutions) {
      // Both the count and the types are checked before the numbers are read: [800, 600] passes,
      // [800] and ["800", 600] throw.
      if (!r.is_array() || r.size() != 2 || !r[0].is_number_integer() || !r[1].is_number_integer())
        throw std::invalid_argument("a resolution is [width, height]");
      d.resolutions.emplace_back(r[0].get<int>(), r[1].get<int>());
    }
  } else {
    // Without the key, the display's own size is its one resolution. An explicit empty list is
    // kept empty.
    d.resolutions.emplace_back(d.width, d.height);
  }
  return d;
}

// The fallback stands in for a missing or null list only; an empty list means no displays. One bad
// entry throws, so the list is never returned in part.
std::vector<DemoDisplay> displaysFromJson(const ordered_json& j, const char* key, std::vector<DemoDisplay> fallback) {
  const auto& list = member(j, key);
  if (list.is_null()) return fallback;
  if (!list.is_array()) throw std::invalid_argument(std::string("\"") + key + "\" must be a list");
  std::vector<DemoDisplay> out;
  for (const auto& d : list) out.push_back(displayFromJson(d));
  return out;
}

} // namespace

// The first bad value throws, so the caller gets a completely read peer or none.
DemoPeer demoPeerFromJson(const ordered_json& j) {
  if (!j.is_object()) throw std::invalid_argument("a peer must be an object");
  DemoPeer p;
  p.id = field<std::string>(j, "id", "");
  if (p.id.empty()) throw std::invalid_argument("a peer needs an \"id\"");
  p.alias = field<std::string>(j, "alias", "");
  p.username = field<std::string>(j, "username", "demo");
  // The default is made from the id, which therefore has to be read first: id "42" gives
  // "demo-42".
  p.hostname = field<std::string>(j, "hostname", "demo-" + p.id);
  p.platform = field<std::string>(j, "platform", "Windows");
  p.version = field<std::string>(j, "version", "1.4.2");
  p.password = field<std::string>(j, "password", "");
  p.online = field(j, "online", true);
  p.twoFactor = field(j, "two_factor", false);
  p.trustedDevices = field(j, "trusted_devices", false);
  // A peer that names no displays gets one of 320 x 240, while an explicit empty list leaves it
  // without any.
  p.displays = displaysFromJson(j, "displays", {DemoDisplay::native(0, 320, 240, "display", {{320, 240}})});
  p.cameras = displaysFromJson(j, "cameras", {});
  p.primaryDisplay = field(j, "primary_display", 0);
  const auto& modes = member(j, "keyboard_modes");
  // Only a missing or null key brings the three default modes; an empty list leaves the peer with
  // none.
  if (modes.is_null()) {
    p.keyboardModes = {"legacy", "map", "translate"};
  } else {
    if (!modes.is_array()) throw std::invalid_argument("\"keyboard_modes\" must be a list");
    for (const auto& m : modes) {
      if (!m.is_string()) throw std::invalid_argument("a keyboard mode is a text");
      p.keyboardModes.push_back(m.get<std::string>());
    }
  }
  // Only the outer shape is checked, since both objects are taken over as they are, whatever keys
  // they hold.
  for (const char* key : {"features", "platform_additions"}) {
    const auto& v = member(j, key);
    if (!v.is_null() && !v.is_object()) throw std::invalid_argument(std::string("\"") + key + "\" must be an object");
  }
  if (j.contains("features")) p.features = j.at("features");
  if (j.contains("platform_additions")) p.platformAdditions = j.at("platform_additions");
  // The default of 50 ms comes to 1000 / 50 = 20 frames a second.
  int interval = field(j, "frame_interval_ms", 50);
  p.reconnectOnPrimary = field(j, "reconnect_on_primary", false);
  int delay = field(j, "connect_delay_ms", 0);
  const int cursorSwitch = field(j, "cursor_switch_ms", 0);
  const int quality = field(j, "quality_status_ms", 0);
  // The four delays are read as plain integers first, so that one test covers them before they
  // become durations. Zero is accepted.
  if (interval < 0 || delay < 0 || cursorSwitch < 0 || quality < 0)
    throw std::invalid_argument("delays cannot be negative");
  p.cursorSwitchInterval = std::chrono::milliseconds(cursorSwitch);
  p.qualityInterval = std::chrono::milliseconds(quality);
  p.frameInterval = std::chrono::milliseconds(interval);
  p.connectDelay = std::chrono::milliseconds(delay);
  // int64_t is named because the plain 0 would make the type int.
  p.transferRate = field<int64_t>(j, "transfer_rate", 0);
  if (p.transferRate < 0) throw std::invalid_argument("\"transfer_rate\" cannot be negative");
  const auto& events = member(j, "events_after_connect");
  if (!events.is_null()) {
    if (!events.is_array()) throw std::invalid_argument("\"events_after_connect\" must be a list");
    // A text is taken as the event unchanged, and anything else is written out as JSON text. A
    // list can therefore mix ready-made event texts with objects.
    for (const auto& e : events) p.eventsAfterConnect.push_back(e.is_string() ? e.get<std::string>() : core::dumpJson(e));
  }
  p.terminalCommand = field<std::string>(j, "terminal_command", "");
  const auto& audit = member(j, "audit");
  // Without this key both audit fields keep the type's defaults; with it, a part that is missing
  // becomes an empty text.
  if (!audit.is_null()) {
    if (!audit.is_object()) throw std::invalid_argument("\"audit\" must be an object");
    p.auditServer = field<std::string>(audit, "conn", "");
    p.auditGuid = field<std::string>(audit, "guid", "");
  }
  return p;
}

} // namespace tavrisol
