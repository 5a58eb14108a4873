#pragma once
// The physical keys the engine knows, kept as data in src/key_table.def: each key's USB HID usage,
// Linux evdev code and Windows scan code. A native key that has no row is not reported.

#include <cstdint>
#include <optional>
#include <span>

namespace uiengine {

struct KeyTableRow {
  uint32_t usbHid;
  uint16_t evdev;
  uint16_t winScan; // 0xE0xx for extended keys, 0 where Windows has none
  const char* name;
};

std::span<const KeyTableRow> keyTable();
const KeyTableRow* keyRowForUsbHid(uint32_t usbHid);
const KeyTableRow* keyRowForEvdev(uint32_t evdev);
const KeyTableRow* keyRowForWinScan(uint32_t winScan);

// The physical key of the toolkit's native scan code on this platform: on Linux X11 and Wayland
// that is the evdev code plus 8; on Windows the scan code with the extended bit as 0x100.
std::optional<uint32_t> usbHidFromNativeScanCode(uint32_t nativeScanCode);

} // namespace uiengine
