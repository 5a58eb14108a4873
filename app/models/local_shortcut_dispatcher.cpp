/*
 * Key events enter through tryDispatch, which asks a matcher for the action bound to a key-down,
 * marks the key as fired in the set the window's dispatchers share, and runs the action at once or
 * parks it until the key-up. Restoring modifiers is a separate path with state of its own: a
 * view-only shortcut arms a flag, resumeModifiersAfterViewOnly turns that into a set of held
 * modifiers, and takeModifiersToRestore hands the set out once.
 */
#include "models/local_shortcut_dispatcher.h"

#include "generated_bridge/stack_trace.h"
#include "models/shortcut_model.h"

#include <uiengine/keyboard_state.h>

#include <algorithm>
#include <array>
#include <exception>

namespace {

constexpr std::array<const char*, 7> kDeferredToKeyUp{"close_tab",    "switch_tab_next", "switch_tab_prev",
                                                     "restart_remote", "switch_sides",  "toggle_chat",
                                                     "send_clipboard_keystrokes"};

} // namespace

bool isShortcutDeferredToKeyUp(const QString& action) {
  return std::any_of(kDeferredToKeyUp.begin(), kDeferredToKeyUp.end(),
                     [&](const char* id) { return action == QLatin1String(id); });
}

LocalShortcutDispatcher::LocalShortcutDispatcher(LocalShortcutKeys& keys, Trigger onTrigger)
    : m_keys(keys), m_onTrigger(std::move(onTrigger)) {}

LocalShortcutDispatcher::~LocalShortcutDispatcher() { clear(); }

bool LocalShortcutDispatcher::tryDispatch(const uiengine::KeyEvent& event, const LocalShortcutMatcher& match,
                                          bool viewOnly) {
  const uint32_t key = event.physicalKey;
  if (event.isUp()) {
    // The erase both tests whether the key fired and ends its swallowing, so the next key-down of
    // the same key is matched anew.
    if (!m_keys.m_firedKeys.erase(key)) return false;
    const auto deferred = m_keys.m_keyUpActions.find(key);
    if (deferred != m_keys.m_keyUpActions.end()) {
      // Copied and erased before it runs, so an action that changes the map, for instance through
      // clear(), cannot invalidate the entry being read. The dispatcher that recorded the action
      // runs it, even when another one sees the key-up.
      const LocalShortcutKeys::Deferred entry = deferred->second;
      m_keys.m_keyUpActions.erase(deferred);
      entry.dispatcher->run(entry.action);
    }
    return true;
  }
  if (m_keys.m_firedKeys.count(key)) return true; // its repeats, or a second down before the up
  if (!event.isDown() || !match) return false;
  const std::optional<QString> action = match(event);
  if (!action) return false;
  // Marked before the action runs, so a repeat delivered from inside the action is already
  // swallowed.
  m_keys.m_firedKeys.insert(key);
  if (viewOnly) m_resumeAfterViewOnly = true;
  if (isShortcutDeferredToKeyUp(*action)) {
    m_keys.m_keyUpActions[key] = {this, *action};
  } else {
    m_keys.m_keyUpActions.erase(key);
    run(*action);
  }
  return true;
}

void LocalShortcutDispatcher::run(const QString& action) {
  // Exceptions end here, so tryDispatch still returns true and the key stays swallowed when its
  // action fails.
  try {
    m_onTrigger(action);
  } catch (const std::exception& e) {
    qCWarning(lcShortcuts).noquote()
        << QStringLiteral("Local shortcut failed for %1: %2\n%3").arg(action, QString::fromUtf8(e.what()), currentStackTrace());
  } catch (...) {
    qCWarning(lcShortcuts).noquote()
        << QStringLiteral("Local shortcut failed for %1: unknown error\n%2").arg(action, currentStackTrace());
  }
}

bool LocalShortcutDispatcher::resumeModifiersAfterViewOnly(uint32_t physicalKey, const std::vector<uint32_t>& held) {
  if (!m_resumeAfterViewOnly) return false;
  m_resumeAfterViewOnly = false;
  for (uint32_t key : held)
    if (uiengine::hid::isModifier(key) && key != physicalKey) m_modifiersToRestore.insert(key);
  return true;
}

std::vector<uint32_t> LocalShortcutDispatcher::takeModifiersToRestore(const uiengine::KeyEvent& event,
                                                                       const std::vector<uint32_t>& held) {
  // Done before the early return, so key-ups prune the set too and a modifier released before the
  // next ordinary key is not sent as held.
  std::erase_if(m_modifiersToRestore,
                [&](uint32_t key) { return std::find(held.begin(), held.end(), key) == held.end(); });
  if (event.isUp() || uiengine::hid::isModifier(event.physicalKey)) return {};
  std::vector<uint32_t> out(m_modifiersToRestore.begin(), m_modifiersToRestore.end());
  m_modifiersToRestore.clear();
  return out;
}

void LocalShortcutDispatcher::clear() {
  std::erase_if(m_keys.m_keyUpActions, [&](const auto& entry) { return entry.second.dispatcher == this; });
  m_modifiersToRestore.clear();
  m_resumeAfterViewOnly = false;
}

std::optional<QString> matchShortcutBinding(const ShortcutConfig& active, uint32_t physicalKey, bool alt, bool ctrl,
                                            bool shift) {
  const std::optional<QString> name = physicalKeyName(physicalKey);
  if (!name || !active.enabled() || active.passThrough()) return std::nullopt;
  // The lists are compared position by position, so this order has to be the one
  // canonicalShortcutModsForSave returns. Control with Shift gives "primary", "shift", which does
  // not match a binding on "primary" alone.
  QStringList pressed;
  if (ctrl) pressed << QStringLiteral("primary");
  if (alt) pressed << QStringLiteral("alt");
  if (shift) pressed << QStringLiteral("shift");
  for (const ShortcutBinding& b : active.bindings()) {
    const QStringList mods = canonicalShortcutModsForSave(std::set<QString>(b.mods.begin(), b.mods.end()));
    if (b.key == *name && !mods.isEmpty() && mods == pressed) return b.action;
  }
  return std::nullopt;
}

LocalShortcutMatcher localShortcutMatcher(ShortcutSettings& settings, const uiengine::KeyboardState& keyboard,
                                          std::function<bool()> isCameraSession) {
  // Settings and keyboard are captured by reference and must outlive the matcher. Both are read at
  // each key event, not when the matcher is built.
  return [&settings, &keyboard, isCameraSession = std::move(isCameraSession)](
             const uiengine::KeyEvent& event) -> std::optional<QString> {
    if (keyboard.isLogicalKeyHeld(uiengine::LogicalKey::altGraph)) return std::nullopt;
    // An empty function counts as not being a camera session.
    if (isCameraSession && isCameraSession()) return std::nullopt;
    return matchShortcutBinding(settings.config(true), event.physicalKey, keyboard.isAltPressed(),
                                keyboard.isControlPressed(), keyboard.isShiftPressed());
  };
}
