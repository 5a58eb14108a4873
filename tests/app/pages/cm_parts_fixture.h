#pragma once
// A connection-manager window's context against the stand-in core (not started: no poll runs beside
// the test's), with its app-wide session object on a clock driven by hand and clients put straight
// into its server model. Compiled once (brisen_app_fixtures).

#include "models/ffi.h"
#include "models/server_model.h"

#include "bridge_fixture.h"
#include "manual_clock.h"
#include "tests/app/widgets/dialog_window.h"

#include <cstdint>
#include <memory>

class TavrisolImpl;

struct CmPartsWindow {
  CmPartsWindow();
  ~CmPartsWindow();
  bool init();
  AppContext& app() { return *window.app; }
  TavrisolImpl& bridge();
  void setLocalOption(const char* key, const char* value);
  // A client record as the core's refresh makes it: a new record, replacing one with the same id.
  std::shared_ptr<Client> putClient(int64_t id, ClientType type = ClientType::remote);

  DialogWindow window;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::unique_ptr<FFI> ffi; // before the window's context
};
