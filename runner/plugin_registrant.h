#pragma once
// The native plugins the runner registers on its window's engine, and on session windows.

#include <span>

class CasementPlugin;

namespace uiengine {
class Engine;
class PluginRegistrar;
class ViewController;
} // namespace uiengine

using PluginRegisterFunction = void (*)(uiengine::PluginRegistrar* registrar);

struct PluginRegistration {
  const char* kind;
  const char* registrarName; // null until the plugin exists
  PluginRegisterFunction registerWithRegistrar; // null until the plugin exists
};

// In registration order.
std::span<const PluginRegistration> PluginRegistrations();

// Registers every plugin that exists on the engine, in the table's order. The multi-window plugin
// is the host's one object for the whole process (it holds every window): it is registered when
// given.
void RegisterAllPlugins(uiengine::Engine* engine, CasementPlugin* casement = nullptr);

// What a session window's engine gets before its entry runs: the same plugins as the main window,
// but the deep-link receiver (hand-overs go to the main window) and the texture plugins (which
// OnSubWindowCreated adds).
void RegisterSessionWindowPlugins(uiengine::Engine* engine, CasementPlugin* casement);

// A session window gets the two texture plugins and nothing else.
void OnSubWindowCreated(uiengine::ViewController* controller);
