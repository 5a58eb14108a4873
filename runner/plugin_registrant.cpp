/*
 * Turns one ordered table of plugins into registrations on an engine. The main window's engine is
 * offered every row of the table, while a session window's engine is served in two steps: first
 * the table without the deep-link and texture rows, then the two texture plugins through its view
 * controller. Both table walks share one row handler, which treats the multi-window row apart
 * because its plugin is a live object and not a function.
 */
#include "runner/plugin_registrant.h"

#include "runner/deep_link_handover.h"

#include <plugins/casement/casement_plugin.h>
#include <plugins/custom_cursor/custom_cursor_plugin.h>
#include <plugins/gpupane/gpupane_plugin.h>
#include <plugins/pixelpane/pixelpane_plugin.h>
#include <plugins/wakelock/wakelock_plugin.h>
#include <plugins/window_manager/window_manager_plugin.h>

#include <uiengine/engine.h>
#include <uiengine/view_controller.h>

#include <QString>

#include <array>

namespace {

// Named once because the table and OnSubWindowCreated both use them; the latter registers without
// reading the table.
constexpr PluginRegisterFunction kPixelpaneRegister = &PixelpanePluginRegisterWithRegistrar;
constexpr PluginRegisterFunction kGpupaneRegister = &GpupanePluginRegisterWithRegistrar;

// Rows with no registrar name or function stand for native plugins that are still to come. The
// multi-window row has no function: its plugin is an object the host hands in.
constexpr std::array<PluginRegistration, 12> kPlugins{{
    {"file drop targets", nullptr, nullptr},
    {"multi-window", kCasementRegistrarName, nullptr},
    {"file and folder dialogs", nullptr, nullptr},
    {"custom mouse cursors", kCustomCursorRegistrarName, &CustomCursorPluginRegisterWithRegistrar},
    {"GPU textures", kGpupaneRegistrarName, kGpupaneRegister},
    {"screen lists and geometry", nullptr, nullptr},
    {"RGBA pixel-buffer textures", kPixelpaneRegistrarName, kPixelpaneRegister},
    {"deep links", kDeepLinkRegistrarName, &DeepLinksPluginRegisterWithRegistrar},
    {"URL launching", nullptr, nullptr},
    {"window management", kWindowManagerRegistrarName, &WindowManagerPluginRegisterWithRegistrar},
    {"window size and screen geometry", nullptr, nullptr},
    {"keeping the display awake", kWakelockRegistrarName, &WakelockPluginRegisterWithRegistrar},
}};

// An incomplete row is dropped before the engine is asked for a registrar. The engine itself is
// not checked here, so callers must rule out null first.
void registerOn(uiengine::Engine* engine, const char* registrarName, PluginRegisterFunction function) {
  if (!registrarName || !function) return;
  function(engine->registrarForPlugin(QString::fromLatin1(registrarName)));
}

} // namespace

std::span<const PluginRegistration> PluginRegistrations() { return kPlugins; }

namespace {

// Compares the text, not the pointers, after ruling out the null names of unfinished rows.
bool isCasementRow(const PluginRegistration& plugin) {
  return plugin.registrarName && QLatin1String(plugin.registrarName) == QLatin1String(kCasementRegistrarName);
}

void registerRow(uiengine::Engine* engine, const PluginRegistration& plugin, CasementPlugin* casement) {
  // This test must come before registerOn, which would silently drop the row for its null
  // function. With no plugin object given, the row registers nothing.
  if (isCasementRow(plugin)) {
    if (casement) casement->registerWithRegistrar(engine->registrarForPlugin(QString::fromLatin1(plugin.registrarName)));
    return;
  }
  registerOn(engine, plugin.registrarName, plugin.registerWithRegistrar);
}

} // namespace

void RegisterAllPlugins(uiengine::Engine* engine, CasementPlugin* casement) {
  if (!engine) return;
  for (const PluginRegistration& plugin : kPlugins) registerRow(engine, plugin, casement);
}

void RegisterSessionWindowPlugins(uiengine::Engine* engine, CasementPlugin* casement) {
  if (!engine) return;
  for (const PluginRegistration& plugin : kPlugins) {
    // A row without a name registers nothing in any case, since registerRow drops it.
    const QLatin1String name(plugin.registrarName ? plugin.registrarName : "");
    // Taking the texture rows here as well would register them a second time when
    // OnSubWindowCreated gets the same engine.
    if (name == QLatin1String(kDeepLinkRegistrarName) || name == QLatin1String(kPixelpaneRegistrarName) ||
        name == QLatin1String(kGpupaneRegistrarName))
      continue;
    registerRow(engine, plugin, casement);
  }
}

void OnSubWindowCreated(uiengine::ViewController* controller) {
  if (!controller || !controller->engine()) return;
  registerOn(controller->engine(), kPixelpaneRegistrarName, kPixelpaneRegister);
  registerOn(controller->engine(), kGpupaneRegistrarName, kGpupaneRegister);
}
