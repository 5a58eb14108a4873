/*
 * Holds one constant table of keys and finds its rows by USB HID usage, evdev code or Windows scan
 * code. The rows come from key_table.def while compiling, and a static_assert rejects repeated
 * codes, so a lookup has at most one match. usbHidFromNativeScanCode builds on these lookups to
 * turn a platform's scan code into a USB usage; toKeyEvent drops events for which it finds none.
 */
#include "uiengine/key_table.h"

#include "uiengine/key_event.h"

#include <QtGlobal>

#include <algorithm>
#include <array>

namespace uiengine {
namespace {

constexpr KeyTableRow kRows[] = {
#define KEY_ROW(usb, evdev, scan, name) {uint32_t(usb), uint16_t(evdev), uint16_t(scan), name},
#include "key_table.def"
#undef KEY_ROW
};

// The table is data: catch a row typed twice while building, not at run time.
constexpr bool uniqueColumns() {
  const size_t n = std::size(kRows);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      if (kRows[i].usbHid == kRows[j].usbHid || kRows[i].evdev == kRows[j].evdev) return false;
      // Zero stands for no Windows scan code, so it may repeat; keyRowForWinScan refuses it for
      // the same reason.
      if (kRows[i].winScan != 0 && kRows[i].winScan == kRows[j].winScan) return false;
    }
  return true;
}
static_assert(uniqueColumns(), "key_table.def: a usage, evdev code or scan code appears twice");

template <class Pred> const KeyTableRow* find(Pred pred) {
  auto it = std::find_if(std::begin(kRows), std::end(kRows), pred);
  return it == std::end(kRows) ? nullptr : &*it;
}

} // namespace

std::span<const KeyTableRow> keyTable() { return kRows; }

const KeyTableRow* keyRowForUsbHid(uint32_t usbHid) {
  return find([&](const KeyTableRow& r) { return r.usbHid == usbHid; });
}

const KeyTableRow* keyRowForEvdev(uint32_t evdev) {
  return find([&](const KeyTableRow& r) { return r.evdev == evdev; });
}

const KeyTableRow* keyRowForWinScan(uint32_t winScan) {
  if (winScan == 0) return nullptr;
  return find([&](const KeyTableRow& r) { return r.winScan == winScan; });
}

std::optional<uint32_t> usbHidFromNativeScanCode(uint32_t nativeScanCode) {
#if defined(Q_OS_WIN)
  // Bit 8 marks an extended key and becomes an 0xE0 prefix: 0x11D turns into 0xE01D, while 0x1D
  // stays 0x1D.
  const uint32_t scan = (nativeScanCode & 0x100) ? (0xE000 | (nativeScanCode & 0xFF)) : (nativeScanCode & 0xFF);
  const KeyTableRow* row = keyRowForWinScan(scan);
#else
  // X11 keycodes are evdev codes shifted by 8; 0 to 8 name no key.
  if (nativeScanCode < 8) return std::nullopt;
  const KeyTableRow* row = keyRowForEvdev(nativeScanCode - 8);
#endif
  if (!row) return std::nullopt;
  return row->usbHid;
}

// toKeyEvent asks this only after ruling out AltGraph, so a right Alt key is reported as altRight
// only when it does not act as AltGraph.
LogicalKey modifierOfPhysicalKey(uint32_t usage) {
  switch (usage) {
  case hid::controlLeft: return LogicalKey::controlLeft;
  case hid::shiftLeft: return LogicalKey::shiftLeft;
  case hid::altLeft: return LogicalKey::altLeft;
  case hid::metaLeft: return LogicalKey::metaLeft;
  case hid::controlRight: return LogicalKey::controlRight;
  case hid::shiftRight: return LogicalKey::shiftRight;
  case hid::altRight: return LogicalKey::altRight;
  case hid::metaRight: return LogicalKey::metaRight;
  default: return LogicalKey::other;
  }
}

} // namespace uiengine
