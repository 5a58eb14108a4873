/*
 * Starts or stops one named service through the service manager and waits out a stop in progress
 * before starting. A missing folder, an unregistered service and a service already in the wanted
 * state count as success; other errors from opening, stopping or starting are logged and answered
 * with false.
 */
#include "service/core_service_control.h"

#include "stores/core_domain_log.h"

#include "os/service_manager.h"

#include <QDir>
#include <QThread>

namespace core {

namespace {

// A stop just asked for ends within moments; starting meanwhile would find the old process.
constexpr int kStopWaitMs = 5000;
// With 5000 ms in all, this allows at most 100 sleeps.
constexpr int kStopPollMs = 50;

} // namespace

bool controlService(const QString& folder, const QString& name, bool stop) {
  // No service manager folder, no service: nothing is made for asking.
  if (!QDir(folder).exists()) {
    qCInfo(lcCoreDomain) << "service manager: no services in" << folder;
    return true;
  }
  os::WinError error = os::kErrorSuccess;
  auto manager = os::ServiceControlManager::open(folder, os::scm_access::kConnect, error);
  if (!manager) {
    qCWarning(lcCoreDomain) << "service manager: cannot open" << folder << "error" << error;
    return false;
  }
  // Asks only for the right this action needs, plus the status query that the wait before a start
  // uses.
  const uint32_t access = os::service_access::kQueryStatus | (stop ? os::service_access::kStop : os::service_access::kStart);
  auto service = manager->openService(name, access, error);
  if (!service) {
    if (error == os::kErrorServiceDoesNotExist) {
      qCInfo(lcCoreDomain) << "service manager: no service" << name << "to" << (stop ? "stop" : "start");
      return true;
    }
    qCWarning(lcCoreDomain) << "service manager: cannot open the service" << name << "error" << error;
    return false;
  }
  os::ServiceStatus status;
  if (stop) {
    // Returns without waiting for the process to end, which is why a start that follows may find
    // the stop still pending.
    error = service->stop(status);
    // Stopped already, or told before and on its way out.
    if (error == os::kErrorServiceNotActive || error == os::kErrorServiceCannotAcceptControl) error = os::kErrorSuccess;
  } else {
    // Blocks the calling thread. The wait ends when the state changes, the query fails or the time
    // is up; the start is tried in each case, and its own error decides the answer.
    for (int waited = 0; service->queryStatus(status) == os::kErrorSuccess && status.state == os::ServiceState::StopPending &&
                         waited < kStopWaitMs;
         waited += kStopPollMs)
      QThread::msleep(kStopPollMs);
    error = service->start();
    if (error == os::kErrorServiceAlreadyRunning) error = os::kErrorSuccess;
  }
  if (error != os::kErrorSuccess) {
    qCWarning(lcCoreDomain) << "service manager:" << (stop ? "stopping" : "starting") << name << "failed, error" << error;
    return false;
  }
  qCInfo(lcCoreDomain) << "service manager:" << name << (stop ? "told to stop" : "started");
  return true;
}

} // namespace core
