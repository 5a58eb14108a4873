// The app library's one exported entry: the engine calls it on its own queue for every window.

#include "main/window_start.h"

#include <uiengine/engine.h>
#include <uiengine/project.h>

extern "C" __attribute__((visibility("default"))) void uiengine_app_main(uiengine::Engine* engine, int argc,
                                                                         const char* const* argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromUtf8(argv[i]);
  AppContext* context = makeWindowContext(*engine, arguments).release(); // owned by the engine
  WindowStart::of(*context).start();
}

// The engine resolves the entry by name; keep the declared type and the definition in step.
static_assert(std::is_same_v<decltype(&uiengine_app_main), uiengine::UiAppEntryFn>);
