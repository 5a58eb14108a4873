#pragma once
// A main window's context, not started (no poll runs beside the test's), with its core initialised
// and an app-wide session object on the test's clock. Compiled once (brisen_app_fixtures).

#include "dialog_window.h"
#include "manual_clock.h"

#include <memory>

class AppContext;
class FFI;
class TavrisolImpl;

struct MainWindowContext {
  MainWindowContext();
  ~MainWindowContext();
  // False when the core could not be loaded.
  bool init();
  AppContext& app() { return *window.app; }
  TavrisolImpl& bridge();

  DialogWindow window;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<FFI> ffi;
};
