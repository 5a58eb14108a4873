#pragma once
// The native plugins the runner registers on its window's engine, and on session windows.

#include <span>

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

// Registers every plugin that exists on the engine, in the table's order.
void RegisterAllPlugins(uiengine::Engine* engine);

// A session window gets the two texture plugins and nothing else.
void OnSubWindowCreated(uiengine::ViewController* controller);
