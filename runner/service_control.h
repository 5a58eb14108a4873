#pragma once
// "--service-control": the program installs, starts, stops and removes its own service, then ends
// with the Windows error code of the operation.

#include "os/tick_clock.h"
#include "os/win_error.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>

// What the commands act on and report to; the system's by default, a test's own otherwise.
struct ServiceControlEnvironment {
  QString serviceFolder; // the service database
  os::TickClock clock; // for the wait for a service to stop
  std::function<void(const std::string&)> writeError; // standard error

  static ServiceControlEnvironment system();
};

struct ServiceControlResult {
  bool handled = false; // false: not a service-control command
  os::WinError code = os::kErrorSuccess;
};

// rawCommandLine is what follows the program name; fullCommandLine is the whole process command
// line, which is split to read the action, the name and the path.
ServiceControlResult RunServiceControlCommand(std::u16string_view rawCommandLine, std::u16string_view fullCommandLine,
                                              const ServiceControlEnvironment& environment);

// Creates the service (or takes the existing one) and starts it. With rollback, a service that
// this call created and that cannot start is deleted again.
os::WinError CreateAndStartService(const std::u16string& name, const std::u16string& path, bool rollback,
                                   const ServiceControlEnvironment& environment);

// Stops the service (waiting up to 30 s) and deletes it; a missing service is no error.
os::WinError StopAndDeleteService(const std::u16string& name, const ServiceControlEnvironment& environment);
