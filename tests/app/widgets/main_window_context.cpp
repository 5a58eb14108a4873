/*
 * Brings up the core bridge of an unstarted main window, then builds the session object on the
 * manual clock and registers it in the app's container.
 */
#include "main_window_context.h"

#include "context/app_context.h"
#include "context/dependency_container.h"
#include "context/platform_ffi.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"

#include "bridge_fixture.h"

MainWindowContext::MainWindowContext() = default;
MainWindowContext::~MainWindowContext() = default;

bool MainWindowContext::init() {
  await(window.app->platformFFI().init(QStringLiteral("main")));
  // On this early return `ffi` stays null and the container gets nothing.
  if (!window.app->platformFFI().hasBridge()) return false;
  ffi = std::make_shared<FFI>(*window.app, std::nullopt, clock);
  ffi->makeAppWideModels(); // as the window start does for its app-wide object
  window.app->container().put(ffi);
  return true;
}

// Asks the platform layer at each call; no reference is kept here.
TavrisolImpl& MainWindowContext::bridge() { return window.app->platformFFI().ffiBind(); }
