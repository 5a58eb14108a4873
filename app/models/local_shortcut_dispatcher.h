#pragma once
// Recognising the user's shortcuts in the app while the core cannot (a view-only session sends it
// no keys): a key-down that matches a binding fires its action, the rest of that key (its repeats
// and key-up) is swallowed, a few actions wait for the key-up, and once keys reach the peer again
// the modifiers still held are sent before the next key.

#include "models/shortcut_config.h"

#include <uiengine/key_event.h>

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

class LocalShortcutDispatcher;
class ShortcutSettings;

namespace uiengine {
class KeyboardState;
}

// The keys of one window that fired a shortcut, shared by every dispatcher of the window: a key-up
// seen by another session's view still ends the key.
class LocalShortcutKeys {
public:
  LocalShortcutKeys() = default;
  LocalShortcutKeys(const LocalShortcutKeys&) = delete;
  LocalShortcutKeys& operator=(const LocalShortcutKeys&) = delete;

private:
  friend class LocalShortcutDispatcher;
  bool isFired(uint32_t physicalKey) const { return m_firedKeys.count(physicalKey) > 0; }
  size_t pendingKeyUpActions() const { return m_keyUpActions.size(); }

  struct Deferred {
    LocalShortcutDispatcher* dispatcher;
    QString action;
  };
  std::set<uint32_t> m_firedKeys;
  std::map<uint32_t, Deferred> m_keyUpActions;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isFired(const LocalShortcutKeys& self, uint32_t physicalKey) { return self.isFired(physicalKey); }
    static size_t pendingKeyUpActions(const LocalShortcutKeys& self) { return self.pendingKeyUpActions(); }
  };
};

// The action bound to a key-down, or none.
using LocalShortcutMatcher = std::function<std::optional<QString>(const uiengine::KeyEvent&)>;

class LocalShortcutDispatcher {
public:
  using Trigger = std::function<void(const QString& action)>;

  LocalShortcutDispatcher(LocalShortcutKeys& keys, Trigger onTrigger);
  // Drops the key-up actions it recorded: they must not run on a dispatcher that is gone.
  ~LocalShortcutDispatcher();
  LocalShortcutDispatcher(const LocalShortcutDispatcher&) = delete;
  LocalShortcutDispatcher& operator=(const LocalShortcutDispatcher&) = delete;

  // True when the event belongs to a shortcut and must go no further.
  bool tryDispatch(const uiengine::KeyEvent& event, const LocalShortcutMatcher& match = {}, bool viewOnly = false);
  // After a shortcut fired in view-only mode: remembers the modifiers held now (but the current
  // key) for re-sending; answers whether such a resume was pending.
  bool resumeModifiersAfterViewOnly(uint32_t physicalKey, const std::vector<uint32_t>& held);
  // The remembered modifiers to send before this event: all of them before a non-modifier key-down
  // or repeat, none otherwise; modifiers released meanwhile are forgotten.
  std::vector<uint32_t> takeModifiersToRestore(const uiengine::KeyEvent& event, const std::vector<uint32_t>& held);
  // Forgets this dispatcher's pending state; keys already fired stay swallowed until their key-up.
  void clear();

private:
  void run(const QString& action);

  LocalShortcutKeys& m_keys;
  Trigger m_onTrigger;
  std::set<uint32_t> m_modifiersToRestore;
  bool m_resumeAfterViewOnly = false;
};

// Actions that run on the key-up of the key that fired them.
bool isShortcutDeferredToKeyUp(const QString& action);

// The first binding of the key with exactly these modifiers (Control is "primary"; at least one
// modifier; Meta plays no part), or none. Off or passed-through configurations match nothing.
std::optional<QString> matchShortcutBinding(const ShortcutConfig& active, uint32_t physicalKey, bool alt, bool ctrl,
                                            bool shift);

// The view-only matcher of a session: nothing in a camera session or while AltGraph is held,
// otherwise the active configuration with the keyboard's current Alt, Control and Shift.
LocalShortcutMatcher localShortcutMatcher(ShortcutSettings& settings, const uiengine::KeyboardState& keyboard,
                                          std::function<bool()> isCameraSession);
