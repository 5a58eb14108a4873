/*
 * Builds the demo peers and turns them into the JSON events and records that describe them.
 * defaultDemoPeers() fills in plain structs; peerInfoEvent() describes a peer with a chosen set of
 * displays, and switchDisplayEvent() a single one. Both events share resolutionsText() for the
 * list of sizes. Nested lists and objects travel inside an event as JSON text, so a reader has to
 * parse them a second time.
 */
#include "demo_peer.h"

namespace tavrisol {

using nlohmann::ordered_json;

// Writes sizes and positions as numbers, unlike switchDisplayEvent(), which writes them as text.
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
  // The scaled size is left out unless both sides are positive, so a reader must expect the keys
  // to be missing.
  if (scaledWidth > 0 && scaledHeight > 0) {
    j["scaled_width"] = scaledWidth;
    j["scaled_height"] = scaledHeight;
  }
  return j;
}

std::string resolutionsText(const DemoDisplay& display) {
  ordered_json list = ordered_json::array();
  // The braces make one object for each size: 1280 x 720 becomes {"width":1280,"height":720}.
  for (const auto& [w, h] : display.resolutions) list.push_back({{"width", w}, {"height", h}});
  return ordered_json{{"resolutions", list}}.dump();
}

// The caller chooses the displays to show, and current is an index into that list, not into the
// peer's own.
ordered_json DemoPeer::peerInfoEvent(const std::vector<DemoDisplay>& shown, int current) const {
  ordered_json displaysJson = ordered_json::array();
  for (const auto& d : shown) displaysJson.push_back(d.toJson());
  ordered_json e;
  e["name"] = "peer_info";
  e["username"] = username;
  e["hostname"] = hostname;
  e["platform"] = platform;
  // The flag is the text "true" or "false", not a JSON boolean.
  e["sas_enabled"] = platform == "Windows" ? "true" : "false";
  e["version"] = version;
  e["current_display"] = std::to_string(current);
  e["displays"] = displaysJson.dump();
  e["features"] = features.dump();
  // The sign is checked before the cast to size_t. With two displays, 0 and 1 are valid, while -1
  // and 2 give an empty resolution list instead of reading outside the vector.
  bool valid = current >= 0 && size_t(current) < shown.size();
  e["resolutions"] = valid ? resolutionsText(shown[size_t(current)]) : ordered_json{{"resolutions", ordered_json::array()}}.dump();
  e["platform_additions"] = platformAdditions.dump();
  return e;
}

// The hash and password stay empty even for a peer that has a password, so the record does not
// reveal it.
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

// The index is written as given and not checked against a list; the caller has to pass the one
// that belongs to d.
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

namespace {

// The original size starts equal to the current one. The vertical position and the scaled size
// keep the struct's defaults, so a scaled display has to set the latter itself.
DemoDisplay display(int x, int w, int h, std::string name, std::vector<std::pair<int, int>> resolutions) {
  DemoDisplay d;
  d.x = x;
  d.width = w;
  d.height = h;
  d.originalWidth = w;
  d.originalHeight = h;
  d.name = std::move(name);
  d.resolutions = std::move(resolutions);
  return d;
}

// A camera offers no sizes to choose from, so its resolution list comes out empty.
DemoDisplay camera() {
  DemoDisplay c = display(0, 640, 480, "Camera", {});
  return c;
}

} // namespace

// Makes three peers with different ids: one with two displays and a camera, one with a password,
// and one that is offline. Each call builds a new list, so changes to one result do not reach
// another.
std::vector<DemoPeer> defaultDemoPeers() {
  std::vector<DemoPeer> peers;

  DemoPeer windows;
  windows.id = "100200300";
  windows.alias = "Demo Windows";
  windows.username = "demo";
  windows.hostname = "DEMO-WORKSTATION";
  windows.platform = "Windows";
  windows.version = "1.4.2";
  // The first display is 1280 wide and the second starts at x = 1280, so the two sit side by side
  // without a gap.
  windows.displays.push_back(display(0, 1280, 720, "\\\\.\\DISPLAY1", {{1280, 720}, {1024, 576}, {800, 600}}));
  // A high-density display that the peer's desktop scales to 1280 x 800.
  DemoDisplay second = display(1280, 1600, 1000, "\\\\.\\DISPLAY2", {{1600, 1000}, {1280, 800}});
  // 1600 / 1280 and 1000 / 800 are both 1.25, so the scaling keeps the proportions. With both
  // sides set, toJson() adds the scaled keys.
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
  // The list gets a copy, so the peer has to be complete by this point.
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
  // The first size offered equals the display's current one, as with the other peers' displays.
  guarded.displays.push_back(display(0, 1024, 768, ":0", {{1024, 768}, {800, 600}}));
  guarded.keyboardModes = {"legacy", "map"};
  guarded.features = {{"privacy_mode", false}};
  guarded.platformAdditions = {{"is_wayland", false}, {"has_file_clipboard", true}};
  peers.push_back(guarded);

  DemoPeer offline;
  offline.id = "300400500";
  offline.alias = "Demo Mac (offline)";
  offline.username = "demo";
  offline.hostname = "demo-mac";
  offline.platform = "Mac OS";
  offline.version = "1.4.2";
  // The peer is marked offline but still has a display and keyboard modes, so its data is filled
  // in like the others'.
  offline.online = false;
  offline.displays.push_back(display(0, 1440, 900, "Built-in Display", {{1440, 900}}));
  offline.keyboardModes = {"legacy", "map"};
  peers.push_back(offline);

  return peers;
}

} // namespace tavrisol
