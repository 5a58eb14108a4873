/*
 * Carries out the service commands given on the command line and reports failures as Windows error
 * codes. The command function checks the switch and the argument count, then passes the name and
 * path to either the create-and-start or the stop-and-delete function, and prints one line if the
 * result is an error. The service database, the clock and the error output all come from the
 * environment passed down, so the steps touch no global state directly.
 */
#include "runner/service_control.h"

#include "os/command_line.h"
#include "os/service_manager.h"

#include <cstdio>

namespace {

constexpr std::u16string_view kServiceControlSwitch = u"--service-control";
// Compared with ">", so the wait goes on at 29999 ms elapsed and gives up at 30000.
constexpr uint64_t kStopWaitLimitMs = 29999;
constexpr uint32_t kStopPollMs = 100;

// The format must hold exactly one %lu, matching the cast below. Text beyond 127 characters is
// cut, and an empty writeError drops the report.
void report(const ServiceControlEnvironment& environment, const char* format, os::WinError code) {
  char text[128];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long>(code));
  if (environment.writeError) environment.writeError(text);
}

QString toQString(const std::u16string& text) { return QString::fromStdU16String(text); }

} // namespace

ServiceControlEnvironment ServiceControlEnvironment::system() {
  return {os::DefaultServiceFolder(), os::TickClock::system(), [](const std::string& text) {
            std::fputs(text.c_str(), stderr);
            std::fflush(stderr);
          }};
}

ServiceControlResult RunServiceControlCommand(std::u16string_view raw, std::u16string_view fullCommandLine,
                                              const ServiceControlEnvironment& environment) {
  // The switch must stand alone: "--service-controlx" is some other argument.
  if (raw.substr(0, kServiceControlSwitch.size()) != kServiceControlSwitch) return {};
  // A command line that ends right after the switch is still a service command; it fails below for
  // having too few arguments. Returning {} instead lets the normal start-up go on.
  if (raw.size() > kServiceControlSwitch.size()) {
    const char16_t next = raw[kServiceControlSwitch.size()];
    if (next != u' ' && next != u'\t') return {};
  }

  // argv[0] is the program, argv[1] the switch: the action is argv[2], the name argv[3], the path argv[4].
  const std::vector<std::u16string> args = os::SplitCommandLine(fullCommandLine);
  os::WinError code = os::kErrorSuccess;
  // The program, the switch, an action and a name make 4. Creating needs exactly 5 with the path
  // and removing exactly 4, so a surplus argument is refused too.
  if (args.size() < 4) {
    code = os::kErrorBadArguments;
  } else if (args[3].empty()) {
    code = os::kErrorInvalidParameter;
  } else if ((args[2] == u"create-service-with-rollback" || args[2] == u"create-service") && args.size() == 5) {
    code = CreateAndStartService(args[3], args[4], args[2] == u"create-service-with-rollback", environment);
  } else if (args[2] == u"remove" && args.size() == 4) {
    code = StopAndDeleteService(args[3], environment);
  } else {
    code = os::kErrorBadArguments;
  }
  if (code != os::kErrorSuccess) report(environment, "Tavrisol service control failed with Windows error %lu\n", code);
  // Marked handled even on failure, so that RunnerMain exits with the code instead of opening a
  // window.
  return {true, code};
}

os::WinError CreateAndStartService(const std::u16string& name, const std::u16string& path, bool rollback,
                                   const ServiceControlEnvironment& environment) {
  // A quote in the path would end the quoted program name early and smuggle in arguments.
  if (path.empty() || path.find(u'"') != std::u16string::npos) return os::kErrorInvalidParameter;

  os::ServiceConfig config;
  config.name = toQString(name);
  config.displayName = toQString(name + u" Service");
  // The quotes keep a path with spaces in one piece: /opt/my app/run becomes "/opt/my app/run"
  // --service.
  config.commandLine = toQString(u"\"" + path + u"\" --service");

  os::WinError error = os::kErrorSuccess;
  auto manager =
      os::ServiceControlManager::open(environment.serviceFolder, os::scm_access::kConnect | os::scm_access::kCreateService, error);
  if (!manager) return error;

  bool created = true;
  // The delete right is asked for now because the rollback below works through this same handle.
  auto service = manager->createService(config, os::service_access::kDelete | os::service_access::kStart, error);
  if (!service) {
    if (error != os::kErrorServiceExists) return error;
    // Someone installed it before: start what is there and leave its configuration alone.
    service = manager->openService(config.name, os::service_access::kStart, error);
    if (!service) return error;
    // Keeps the rollback away from a service this call did not create; its handle was also opened
    // with the start right only.
    created = false;
  }

  error = service->start();
  if (error == os::kErrorSuccess || error == os::kErrorServiceAlreadyRunning) return os::kErrorSuccess;
  if (rollback && created) {
    // A failed rollback is only reported. The caller still gets the start error, which is the
    // cause.
    if (const os::WinError deleteError = service->deleteService())
      report(environment, "Failed to roll back newly created service: Windows error %lu\n", deleteError);
  }
  return error;
}

os::WinError StopAndDeleteService(const std::u16string& name, const ServiceControlEnvironment& environment) {
  os::WinError error = os::kErrorSuccess;
  auto manager = os::ServiceControlManager::open(environment.serviceFolder, os::scm_access::kConnect, error);
  if (!manager) return error;
  auto service = manager->openService(
      toQString(name), os::service_access::kDelete | os::service_access::kStop | os::service_access::kQueryStatus, error);
  // Removing a service that is not there counts as done, so the command can be repeated.
  if (!service) return error == os::kErrorServiceDoesNotExist ? os::kErrorSuccess : error;

  // Stop phase: its error is only reported; the service is removed all the same.
  os::ServiceStatus status;
  os::WinError stopError = service->queryStatus(status);
  if (stopError == os::kErrorSuccess && status.state != os::ServiceState::Stopped) {
    // A stop already under way is not requested again, only waited for.
    bool wait = status.state == os::ServiceState::StopPending;
    if (!wait) {
      const os::WinError controlError = service->stop(status);
      // If the service ended between the query and the stop request, the answer is "not active":
      // that is neither an error nor a reason to wait.
      if (controlError == os::kErrorSuccess) wait = true;
      else if (controlError != os::kErrorServiceNotActive) stopError = controlError;
    }
    if (wait) {
      const uint64_t start = environment.clock.tickCount();
      while (status.state != os::ServiceState::Stopped) {
        // Checked before each sleep, so the wait can overrun the limit by about one poll.
        if (environment.clock.tickCount() - start > kStopWaitLimitMs) {
          stopError = os::kErrorTimeout;
          break;
        }
        environment.clock.sleep(kStopPollMs);
        // A failed query ends the wait but not the removal, since the state can no longer be
        // followed.
        if (const os::WinError queryError = service->queryStatus(status)) {
          stopError = queryError;
          break;
        }
      }
    }
  }
  if (stopError != os::kErrorSuccess) report(environment, "Service did not stop cleanly: Windows error %lu\n", stopError);

  error = service->deleteService();
  // An earlier deletion is already pending, which is the result wanted. A stop error is not
  // returned either: after a timeout, a successful delete still yields success.
  if (error == os::kErrorServiceMarkedForDelete) return os::kErrorSuccess;
  return error;
}
