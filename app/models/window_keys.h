#pragma once
// The keyboard pieces one window shares between its sessions: the keyboard state its session views
// read, the shortcut configuration, and the keys whose key-down fired a local shortcut.

#include "models/local_shortcut_dispatcher.h"
#include "models/shortcut_model.h"

#include <uiengine/keyboard_state.h>

class TavrisolImpl;

struct WindowKeys {
  explicit WindowKeys(std::function<TavrisolImpl&()> bridge) : store(std::move(bridge)), settings(store) {}
  WindowKeys(const WindowKeys&) = delete;
  WindowKeys& operator=(const WindowKeys&) = delete;

  uiengine::KeyboardState keyboard;
  CoreShortcutStore store;
  ShortcutSettings settings;
  LocalShortcutKeys firedKeys;
};
