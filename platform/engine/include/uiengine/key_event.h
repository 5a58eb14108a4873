#pragma once
// A key event as the session view sees it: a key-down, key-repeat or key-up of a physical key
// (its USB HID usage, page and usage in one number), the logical key where it is one the input
// rules name (the modifiers, AltGraph), the character it produces and a time stamp.

#include <QString>

#include <cstdint>
#include <optional>

namespace uiengine {

enum class KeyEventKind { down, repeat, up };

enum class LogicalKey {
  other,
  shiftLeft,
  shiftRight,
  controlLeft,
  controlRight,
  altLeft,
  altRight,
  metaLeft,
  metaRight,
  superKey,
  altGraph,
};

// The lock keys that are on, as the core's key message counts them (bit 0 is never set).
enum LockMode : unsigned { capsLock = 2, numLock = 4, scrollLock = 8 };
using LockModes = unsigned;

struct KeyEvent {
  KeyEventKind kind = KeyEventKind::down;
  uint32_t physicalKey = 0; // USB HID usage, e.g. 0x70004 for A
  LogicalKey logicalKey = LogicalKey::other;
  int qtKey = 0; // the toolkit's key code, for keys that are not named above
  // What the key types: set on downs and repeats ("" for control characters), none on ups.
  std::optional<QString> character;
  int64_t timeStamp = 0; // milliseconds

  bool isDown() const { return kind == KeyEventKind::down; }
  bool isRepeat() const { return kind == KeyEventKind::repeat; }
  bool isUp() const { return kind == KeyEventKind::up; }
  bool operator==(const KeyEvent&) const = default;
};

// HID usages of the modifier keys (keyboard page).
namespace hid {
constexpr uint32_t controlLeft = 0x700E0;
constexpr uint32_t shiftLeft = 0x700E1;
constexpr uint32_t altLeft = 0x700E2;
constexpr uint32_t metaLeft = 0x700E3;
constexpr uint32_t controlRight = 0x700E4;
constexpr uint32_t shiftRight = 0x700E5;
constexpr uint32_t altRight = 0x700E6;
constexpr uint32_t metaRight = 0x700E7;
constexpr bool isModifier(uint32_t usage) { return usage >= controlLeft && usage <= metaRight; }
} // namespace hid

// The modifier a physical key is (left or right), or other.
LogicalKey modifierOfPhysicalKey(uint32_t usage);

} // namespace uiengine
