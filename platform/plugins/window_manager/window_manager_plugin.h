#pragma once
// The native side of the window-management plugin: drives the top-level window that hosts an
// engine's view (visibility, state, frame, flags, title, close prevention) through calls on the
// "window_manager" channel, and reports that window's events back as "onEvent" calls on it.

namespace uiengine {
class PluginRegistrar;
}

inline constexpr const char* kWindowManagerRegistrarName = "WindowManagerPlugin";
inline constexpr const char* kWindowManagerChannelName = "window_manager";

// Registers once per engine; later registrations on the same registrar are ignored.
void WindowManagerPluginRegisterWithRegistrar(uiengine::PluginRegistrar* registrar);
