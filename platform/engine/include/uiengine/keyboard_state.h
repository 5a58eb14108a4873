#pragma once
// One window's keyboard: turns the toolkit's key events into the engine's key events, knows which
// keys are held and which lock keys are on, and gives key-ups for every held key when the window's
// key focus goes, so that each key-down that was reported gets exactly one key-up.

#include "uiengine/key_event.h"

#include <QtGlobal>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QKeyEvent;

namespace uiengine {

// X11 keysyms that make a key AltGraph.
namespace keysym {
constexpr quint32 isoLevel3Shift = 0xFE03;
constexpr quint32 modeSwitch = 0xFF7E;
} // namespace keysym

// The toolkit's key event as an engine key event, without looking at what is held: none when the
// native key has no row in the key table or the event is an X11 auto-repeat release.
std::optional<KeyEvent> toKeyEvent(const QKeyEvent& event);

class KeyboardState {
public:
  // Where the lock modes come from; none: not known there (then lock-key presses are counted).
  using LockSource = std::function<std::optional<LockModes>()>;

  KeyboardState(); // reads the lock modes from XKB on X11
  explicit KeyboardState(LockSource lockSource);

  void setLockSource(LockSource source) { m_lockSource = std::move(source); }

  // The event to report for a toolkit key event, after updating the held keys; none when nothing
  // is to be reported (no row, an auto-repeat release, the key-up of a key that is not held: its
  // key-up was already given when focus left).
  std::optional<KeyEvent> apply(const QKeyEvent& event);
  std::optional<KeyEvent> apply(KeyEvent event);

  // Key-ups of the held keys, in the order they were pressed; afterwards nothing is held.
  std::vector<KeyEvent> releaseAll(int64_t timeStamp = 0);

  std::vector<uint32_t> heldPhysicalKeys() const; // in the order they were pressed
  std::set<LogicalKey> heldLogicalKeys() const;
  bool isPhysicalKeyHeld(uint32_t usage) const;
  bool isLogicalKeyHeld(LogicalKey key) const;
  bool isAltPressed() const;
  bool isControlPressed() const;
  bool isShiftPressed() const;
  bool isMetaPressed() const;

  LockModes lockModes() const;

private:
  struct Held {
    uint32_t physicalKey;
    LogicalKey logicalKey;
    int qtKey;
  };
  void hold(const KeyEvent& event);

  LockSource m_lockSource;
  LockModes m_countedLocks = 0; // from lock-key presses, when the source knows nothing
  std::vector<Held> m_held;
};

} // namespace uiengine
