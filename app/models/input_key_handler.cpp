/*
 * Passes key events from the toolkit to the core as presses and releases, after local shortcuts
 * have had their chance to take them. handleKeyEvent() runs a fixed order of gates, and what gets
 * through updates the modifier flags and leaves by sendToCore(). m_downAtPeer remembers which keys
 * were sent as pressed, so that their releases get past the gates. ToReleaseKeys keeps a prepared
 * key-up for each held modifier, which enterOrLeave() replays when the pointer enters or leaves.
 */
#include "models/input_key_handler.h"

#include "models/shortcut_model.h"

#include <uiengine/keyboard_state.h>

#include <algorithm>

using uiengine::KeyEvent;
using uiengine::LogicalKey;

// Left and right have slots of their own, so releasing one side leaves the other held. m_slots
// needs at least nine entries for the indexes 0 to 8.
std::optional<size_t> ToReleaseKeys::slotOf(LogicalKey key) {
  switch (key) {
  case LogicalKey::shiftLeft: return 0;
  case LogicalKey::shiftRight: return 1;
  case LogicalKey::controlLeft: return 2;
  case LogicalKey::controlRight: return 3;
  case LogicalKey::altLeft: return 4;
  case LogicalKey::altRight: return 5;
  case LogicalKey::metaLeft: return 6;
  case LogicalKey::metaRight: return 7;
  case LogicalKey::superKey: return 8;
  default: return std::nullopt;
  }
}

void ToReleaseKeys::hold(const KeyEvent& keyDown) {
  const auto index = slotOf(keyDown.logicalKey);
  if (!index) return;
  // The stored event is the key-down turned into its own release, without text, ready to be
  // replayed unchanged. A repeated key-down just overwrites the slot.
  KeyEvent up = keyDown;
  up.kind = uiengine::KeyEventKind::up;
  up.character.reset();
  m_slots[*index] = up;
}

void ToReleaseKeys::empty(LogicalKey key) {
  if (const auto index = slotOf(key)) m_slots[*index].reset();
}

bool ToReleaseKeys::isEmpty() const {
  return std::none_of(m_slots.begin(), m_slots.end(), [](const auto& s) { return s.has_value(); });
}

InputKeyHandler::InputKeyHandler(KeyInputSession& session, const uiengine::KeyboardState& keyboard,
                                 ShortcutSettings& settings, LocalShortcutKeys& windowKeys)
    : m_session(session), m_keyboard(keyboard), m_settings(settings), m_windowKeys(windowKeys) {}

LocalShortcutDispatcher& InputKeyHandler::localShortcuts() {
  if (!m_localShortcuts)
    m_localShortcuts = std::make_unique<LocalShortcutDispatcher>(m_windowKeys, [this](const QString& action) {
      // Checked when the action fires, not when the dispatcher is made, since the session may
      // close in between.
      if (!m_session.isSessionClosed()) m_session.triggerShortcut(action);
    });
  return *m_localShortcuts;
}

void InputKeyHandler::handleKeyEvent(const KeyEvent& event) {
  // If view-only is switched on while Ctrl is down, the release still has to go out, or the peer
  // would keep Ctrl pressed. The dispatcher sees the event too, but its answer doesn't stop the
  // release.
  if (event.isUp() && m_downAtPeer.count(event.physicalKey)) {
    // The peer holds this key: its key-up goes whatever the gates say now.
    localShortcuts().tryDispatch(event);
    handleKeyUpEventModifiers(event);
    sendToCore(event);
    return;
  }
  if (localShortcuts().tryDispatch(event)) return;
  if (m_session.isViewOnly()) {
    localShortcuts().tryDispatch(
        event, localShortcutMatcher(m_settings, m_keyboard, [this] { return m_session.isCameraSession(); }), true);
    return;
  }
  if (m_session.isCameraSession()) return;
  if (!m_session.isInputSourceToolkit()) return;
  syncLocalShortcutModifiersAfterViewOnly(event.physicalKey);
  // The Windows keys never go this way.
  if (event.physicalKey == uiengine::hid::metaLeft || event.physicalKey == uiengine::hid::metaRight) return;
  // Runs before the flags are updated, so it gets the modifiers as they were before this event.
  if (m_session.relativeMouseTakesKey(event, m_alt, m_command, m_ctrl)) return;
  if (event.isDown()) handleKeyDownEventModifiers(event);
  else if (event.isUp()) handleKeyUpEventModifiers(event);
  // Must precede sendToCore(), so that the peer has a restored modifier down before the key that
  // it modifies.
  restoreLocalShortcutModifiers(event);
  sendToCore(event);
}

void InputKeyHandler::sendToCore(const KeyEvent& event) {
  if (event.isUp()) m_downAtPeer.erase(event.physicalKey);
  else m_downAtPeer.insert(event.physicalKey);
  // Only the low 16 bits of the key code are sent: 0x000700e0 goes out as 0x00e0. Anything that
  // isn't a key-up, a repeat included, counts as pressed.
  m_session.sendKeyEvent(event.character.value_or(QString()), int(event.physicalKey & 0xFFFF),
                         int(m_keyboard.lockModes()), !event.isUp());
}

void InputKeyHandler::handleKeyDownEventModifiers(const KeyEvent& event) {
  switch (event.logicalKey) {
  case LogicalKey::altLeft:
  case LogicalKey::altRight: m_alt = true; break;
  case LogicalKey::controlLeft:
  case LogicalKey::controlRight: m_ctrl = true; break;
  case LogicalKey::shiftLeft:
  case LogicalKey::shiftRight: m_shift = true; break;
  case LogicalKey::metaLeft:
  case LogicalKey::metaRight:
  case LogicalKey::superKey: m_command = true; break;
  // Other keys leave here and are never held for release.
  default: return;
  }
  m_toReleaseKeys.hold(event);
}

void InputKeyHandler::handleKeyUpEventModifiers(const KeyEvent& event) {
  switch (event.logicalKey) {
  case LogicalKey::altLeft:
  case LogicalKey::altRight: m_alt = false; break;
  case LogicalKey::controlLeft:
  case LogicalKey::controlRight: m_ctrl = false; break;
  case LogicalKey::shiftLeft:
  case LogicalKey::shiftRight: m_shift = false; break;
  case LogicalKey::metaLeft:
  case LogicalKey::metaRight:
  case LogicalKey::superKey: m_command = false; break;
  default: return;
  }
  m_toReleaseKeys.empty(event.logicalKey);
}

void InputKeyHandler::syncLocalShortcutModifiersAfterViewOnly(uint32_t physicalKey) {
  if (!m_session.isInputSourceToolkit()) return;
  if (!localShortcuts().resumeModifiersAfterViewOnly(physicalKey, m_keyboard.heldPhysicalKeys())) return;
  // Modifiers pressed during view-only never reached handleKeyDownEventModifiers(), so the flags
  // are reloaded from the keyboard's real state.
  m_ctrl = m_keyboard.isControlPressed();
  m_alt = m_keyboard.isAltPressed();
  m_shift = m_keyboard.isShiftPressed();
  m_command = m_keyboard.isMetaPressed();
}

void InputKeyHandler::restoreLocalShortcutModifiers(const KeyEvent& event) {
  for (uint32_t key : localShortcuts().takeModifiersToRestore(event, m_keyboard.heldPhysicalKeys())) {
    // Recorded like any sent key, so that the later release of the restored modifier also gets
    // past the gates.
    m_downAtPeer.insert(key);
    m_session.sendKeyEvent(QString(), int(key & 0xFFFF), int(m_keyboard.lockModes()), true);
  }
}

void InputKeyHandler::enterOrLeave(bool enter) {
  // Releases go through handleKeyEvent() first, while the flags and the session's pointer state
  // are still those from before the change.
  m_toReleaseKeys.release([this](const KeyEvent& up) { handleKeyEvent(up); });
  if (!enter) resetModifiers();
  m_session.pointerEnterOrLeave(enter);
  if (!m_session.isInputSourceToolkit()) m_session.enterOrLeaveCore(enter);
  if (enter) m_session.setCurrentSession();
}

void InputKeyHandler::resetModifiers() {
  m_shift = m_ctrl = m_alt = m_command = false;
  // Shortcut state survives a mere leave and is cleared only once the session is closed; a
  // dispatcher not yet made isn't created for this.
  if (m_session.isSessionClosed() && m_localShortcuts) m_localShortcuts->clear();
}

void InputKeyHandler::exitRelativeMouseModeWithKeyRelease() {
  if (!m_session.isRelativeMouseMode()) return;
  // Both sides of every modifier are released by name, whether or not they are held, and before
  // the mode is turned off.
  for (const char* name : {"Control_L", "Control_R", "Alt_L", "Alt_R", "Shift_L", "Shift_R", "Meta_L", "Meta_R"})
    m_session.sendInputKey(QString::fromLatin1(name), false, false, false, false, false, false);
  resetModifiers();
  m_session.setRelativeMouseModeOff();
}
