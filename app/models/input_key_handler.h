#pragma once
// The key side of a session's input model: which key events of the session view reach the peer,
// the key message they become, the modifier flags the mouse messages carry, the modifier key-ups
// to replay when the view loses focus, and the local shortcuts of a view-only session. Free of
// widgets: the view's key focus scope feeds it, and the session plugs in through KeyInputSession.

#include "models/local_shortcut_dispatcher.h"

#include <uiengine/key_event.h>

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

class ShortcutSettings;

namespace uiengine {
class KeyboardState;
}

// What the key path needs of its session; the session object's input model implements it.
class KeyInputSession {
public:
  virtual ~KeyInputSession() = default;
  virtual bool isViewOnly() const = 0;
  virtual bool isCameraSession() const = 0;
  virtual bool isSessionClosed() const = 0; // gone or closed
  virtual bool isInputSourceToolkit() = 0; // the window's input source is "Input source 2"
  // The relative mouse model's exit shortcut; true when it took the event.
  virtual bool relativeMouseTakesKey(const uiengine::KeyEvent& event, bool alt, bool command, bool ctrl) = 0;
  virtual bool isRelativeMouseMode() const = 0;
  virtual void setRelativeMouseModeOff() = 0;
  // sessionHandleToolkitKeyEvent, not awaited.
  virtual void sendKeyEvent(const QString& character, int usbHid, int lockModes, bool downOrUp) = 0;
  // sessionInputKey, not awaited.
  virtual void sendInputKey(const QString& name, bool down, bool press, bool alt, bool ctrl, bool shift,
                            bool command) = 0;
  virtual void enterOrLeaveCore(bool enter) = 0; // sessionEnterOrLeave
  virtual void setCurrentSession() = 0; // setCurSessionId, not awaited
  // The pointer side's part of a focus change (pointer flags, relative mouse, pending fling).
  virtual void pointerEnterOrLeave(bool enter) = 0;
  // ShortcutModel.onTriggered of the session, when it is open.
  virtual void triggerShortcut(const QString& action) = 0;
};

// The key-up events to replay for held modifier keys: one slot per modifier key.
class ToReleaseKeys {
public:
  // Shift Left, Shift Right, Control Left, Control Right, Alt Left, Alt Right, Meta Left, Meta
  // Right, Super: the replay order.
  static constexpr size_t kSlots = 9;

  // The slot of a logical key, or none for keys that have none.
  static std::optional<size_t> slotOf(uiengine::LogicalKey key);

  void hold(const uiengine::KeyEvent& keyDown); // keeps the matching key-up
  void empty(uiengine::LogicalKey key);
  // Hands every held key-up to the handler, in slot order; the handler empties the slots.
  template <class Handler> void release(Handler&& handler) const {
    const auto copy = m_slots;
    for (const auto& up : copy)
      if (up) handler(*up);
  }

private:
  bool isEmpty() const;
  const std::optional<uiengine::KeyEvent>& slot(size_t index) const { return m_slots[index]; }

  std::array<std::optional<uiengine::KeyEvent>, kSlots> m_slots;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isEmpty(const ToReleaseKeys& self) { return self.isEmpty(); }
    static const std::optional<uiengine::KeyEvent>& slot(const ToReleaseKeys& self, size_t index) {
      return self.slot(index);
    }
  };
};

class InputKeyHandler {
public:
  InputKeyHandler(KeyInputSession& session, const uiengine::KeyboardState& keyboard, ShortcutSettings& settings,
                  LocalShortcutKeys& windowKeys);

  // Every key event of the session view; the view reports it handled whatever happens here.
  void handleKeyEvent(const uiengine::KeyEvent& event);
  // The view gained (true) or lost (false) key focus, or its page went away (false).
  void enterOrLeave(bool enter);
  void resetModifiers();
  void exitRelativeMouseModeWithKeyRelease();

  bool shift() const { return m_shift; }
  bool ctrl() const { return m_ctrl; }
  bool alt() const { return m_alt; }
  bool command() const { return m_command; }

private:
  LocalShortcutDispatcher& localShortcuts();
  const ToReleaseKeys& toReleaseKeys() const { return m_toReleaseKeys; }
  void handleKeyDownEventModifiers(const uiengine::KeyEvent& event);
  void handleKeyUpEventModifiers(const uiengine::KeyEvent& event);
  void sendToCore(const uiengine::KeyEvent& event);
  void syncLocalShortcutModifiersAfterViewOnly(uint32_t physicalKey);
  void restoreLocalShortcutModifiers(const uiengine::KeyEvent& event);

  KeyInputSession& m_session;
  const uiengine::KeyboardState& m_keyboard;
  ShortcutSettings& m_settings;
  LocalShortcutKeys& m_windowKeys;
  std::unique_ptr<LocalShortcutDispatcher> m_localShortcuts; // made on first use
  ToReleaseKeys m_toReleaseKeys;
  // Keys whose key-down reached the peer: their key-up goes out even when a gate now stops keys
  // (view-only turned on by the very shortcut they were part of), or the peer keeps them held.
  std::set<uint32_t> m_downAtPeer;
  bool m_shift = false;
  bool m_ctrl = false;
  bool m_alt = false;
  bool m_command = false;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static const ToReleaseKeys& toReleaseKeys(const InputKeyHandler& self) { return self.toReleaseKeys(); }
  };
};
