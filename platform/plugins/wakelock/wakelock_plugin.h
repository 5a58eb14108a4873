#pragma once
// The native side of the wake-lock plugin: "toggle" {enable: bool} asks for the display to be kept
// awake or lets it go, "isEnabled" answers whether it is kept awake. The lock is the process's:
// every window that holds it counts once, and it ends when the last one lets go or ends. While it is
// held the desktop's screen saver is held off, where the session bus has one.

namespace uiengine {
class PluginRegistrar;
}

inline constexpr const char* kWakelockRegistrarName = "WakelockPlugin";
inline constexpr const char* kWakelockChannelName = "wakelock";

// Registers once per engine; later registrations on the same registrar are ignored.
void WakelockPluginRegisterWithRegistrar(uiengine::PluginRegistrar* registrar);

// How many windows hold the wake lock now (for tests and diagnostics).
int WakelockHolderCount();
