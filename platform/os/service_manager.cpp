/*
 * Runs services as detached processes whose state lives in ServiceStore records, not in memory. A
 * ServiceHandle call that works on the service first tests the access bits fixed when the handle
 * was made, then takes the store's lock and loads the record afresh, so handles in different
 * processes see each other's changes. Nothing watches a running service: loading compares the
 * record with the process, so an exit is noticed, and a pending deletion carried out, by the next
 * call that loads it. The lock object lives until the call returns and so covers the whole read,
 * decision and write.
 */
#include "os/service_manager.h"

#include "os/command_line.h"
#include "os/os_log.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>

#include <signal.h>

namespace os {

namespace {

// Where the services run from, as the service manager starts them from its own folder.
const QString kServiceWorkingFolder = QStringLiteral("/");

// Deleted tells the caller to treat the service as gone. With Current the record may still be
// marked for deletion, because its process is running.
enum class Refresh { Current, Deleted };

// Brings a record up to date with its process: a process that has exited leaves the service
// stopped, and a service marked for deletion goes once it is stopped.
Refresh refresh(const ServiceStore& store, ServiceRecord& record) {
  // The start time is compared as well as the pid, so a pid reused by another program counts as an
  // exit.
  if (record.process && !IsProcessRunning(*record.process)) {
    record.process.reset();
    record.stopRequested = false;
    // A marked record is removed just below, so there is no point in writing it first.
    if (!record.markedForDelete) store.save(record);
  }
  // Also reached right after the reset above, so a marked service whose process has just exited
  // goes in this same call.
  if (record.markedForDelete && !record.process) {
    store.remove(record.config.name);
    return Refresh::Deleted;
  }
  return Refresh::Current;
}

// Loads the record behind a handle; a record that has gone was deleted while the handle was open.
WinError loadForHandle(const ServiceStore& store, const QString& name, ServiceRecord& record) {
  // The caller must hold the store's lock, since the refresh below may save or remove the file.
  switch (store.load(name, record)) {
  case ServiceStore::LoadResult::Missing: return kErrorServiceMarkedForDelete;
  case ServiceStore::LoadResult::Corrupt: return kErrorFileCorrupt;
  case ServiceStore::LoadResult::Found: break;
  }
  if (refresh(store, record) == Refresh::Deleted) return kErrorServiceMarkedForDelete;
  // A record marked for deletion also gets here while its process runs. start() and
  // deleteService() refuse it themselves; stop() and the queries still work on it.
  return kErrorSuccess;
}

// Trusts the recorded process, so the record must have been refreshed first. StartPending is not
// given: a service counts as running as soon as its process is recorded.
ServiceState stateOf(const ServiceRecord& record) {
  if (!record.process) return ServiceState::Stopped;
  return record.stopRequested ? ServiceState::StopPending : ServiceState::Running;
}

// A stopped service is reported with process id 0.
void fillStatus(const ServiceRecord& record, ServiceStatus& status) {
  status.state = stateOf(record);
  status.processId = record.process ? record.process->pid : 0;
}

} // namespace

// Turns the stored command line into a process and records its pid and start time, by which later
// calls, even from another process sharing the folder, can tell whether it still runs.
WinError ServiceHandle::start() {
  if (!(m_access & service_access::kStart)) return kErrorAccessDenied;
  auto lock = m_store.lock();
  if (!lock) return kErrorServiceDatabaseLocked;
  ServiceRecord record;
  // kErrorSuccess is 0, so the condition holds just for failures.
  if (WinError error = loadForHandle(m_store, m_name, record)) return error;
  if (record.markedForDelete) return kErrorServiceMarkedForDelete;
  if (record.process) return kErrorServiceAlreadyRunning;

  const auto args = SplitCommandLine(record.config.commandLine.toStdU16String());
  // A relative program is resolved against the working folder, not searched for in PATH: bin/tool
  // becomes /bin/tool.
  const QString program = QDir(kServiceWorkingFolder).absoluteFilePath(QString::fromStdU16String(args.at(0)));
  const QFileInfo info(program);
  // Checked ahead of the launch so that a missing file and one that may not be executed get
  // different codes.
  if (!info.isFile()) return kErrorFileNotFound;
  if (!info.isExecutable()) return kErrorAccessDenied;
  QStringList arguments;
  for (size_t i = 1; i < args.size(); ++i) arguments << QString::fromStdU16String(args[i]);

  // A service has no console: its standard streams go nowhere.
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setWorkingDirectory(kServiceWorkingFolder);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  qint64 pid = 0;
  // Detached, so the service outlives both this QProcess object and the calling program.
  if (!process.startDetached(&pid)) {
    qCDebug(lcOs) << "service manager: cannot start" << program << process.errorString();
    return kErrorFileNotFound;
  }
  record.process = IdentifyProcess(pid); // none if it has already exited
  record.stopRequested = false;
  if (!m_store.save(record)) return kErrorAccessDenied;
  return kErrorSuccess;
}

// Takes the lock although it only asks, because the refresh may write or remove the record.
WinError ServiceHandle::queryStatus(ServiceStatus& status) {
  if (!(m_access & service_access::kQueryStatus)) return kErrorAccessDenied;
  auto lock = m_store.lock();
  if (!lock) return kErrorServiceDatabaseLocked;
  ServiceRecord record;
  if (WinError error = loadForHandle(m_store, m_name, record)) return error;
  fillStatus(record, status);
  return kErrorSuccess;
}

// From the first fillStatus on, the status is filled even when the stop is refused, so the caller
// learns the state along with the error. Earlier failures leave it untouched.
WinError ServiceHandle::stop(ServiceStatus& status) {
  if (!(m_access & service_access::kStop)) return kErrorAccessDenied;
  auto lock = m_store.lock();
  if (!lock) return kErrorServiceDatabaseLocked;
  ServiceRecord record;
  if (WinError error = loadForHandle(m_store, m_name, record)) return error;
  fillStatus(record, status);
  if (!record.process) return kErrorServiceNotActive;
  // A stop is already pending, so no second signal is sent.
  if (record.stopRequested) return kErrorServiceCannotAcceptControl;
  if (::kill(pid_t(record.process->pid), SIGTERM) != 0) {
    // It went between the check and the signal: it is stopped.
    record.process.reset();
    m_store.save(record);
    fillStatus(record, status);
    return kErrorServiceNotActive;
  }
  // The process stays in the record, which makes the state StopPending until a later refresh finds
  // that it has exited.
  record.stopRequested = true;
  m_store.save(record);
  fillStatus(record, status);
  return kErrorSuccess;
}

WinError ServiceHandle::deleteService() {
  if (!(m_access & service_access::kDelete)) return kErrorAccessDenied;
  auto lock = m_store.lock();
  if (!lock) return kErrorServiceDatabaseLocked;
  ServiceRecord record;
  if (WinError error = loadForHandle(m_store, m_name, record)) return error;
  // The process is still running here. Had it exited, the refresh would have removed the record
  // and loadForHandle would have answered with this same code.
  if (record.markedForDelete) return kErrorServiceMarkedForDelete;
  if (record.process) {
    // The record goes once its process has exited.
    record.markedForDelete = true;
    return m_store.save(record) ? kErrorSuccess : kErrorAccessDenied;
  }
  return m_store.remove(record.config.name) ? kErrorSuccess : kErrorAccessDenied;
}

// On failure the caller's config is left as it was.
WinError ServiceHandle::queryConfig(ServiceConfig& config) {
  if (!(m_access & service_access::kQueryConfig)) return kErrorAccessDenied;
  auto lock = m_store.lock();
  if (!lock) return kErrorServiceDatabaseLocked;
  ServiceRecord record;
  if (WinError error = loadForHandle(m_store, m_name, record)) return error;
  config = record.config;
  return kErrorSuccess;
}

// The store made here serves just to check or create the folder; the manager builds its own from
// the same path. The access bits are stored as given and tested by createService().
std::unique_ptr<ServiceControlManager> ServiceControlManager::open(const QString& folder, uint32_t access,
                                                                   WinError& error) {
  ServiceStore store(folder);
  if (!store.ensureFolder()) {
    error = kErrorDatabaseDoesNotExist;
    return nullptr;
  }
  error = kErrorSuccess;
  return std::unique_ptr<ServiceControlManager>(new ServiceControlManager(folder, access));
}

// The arguments are checked before the lock is taken. The lookup and the save then happen under
// one hold of the lock, so two processes creating the same name cannot both find it free.
std::unique_ptr<ServiceHandle> ServiceControlManager::createService(const ServiceConfig& config, uint32_t access,
                                                                    WinError& error) {
  error = kErrorSuccess;
  if (!(m_access & scm_access::kCreateService)) error = kErrorAccessDenied;
  else if (!IsValidServiceName(config.name) || config.displayName.size() > 256) error = kErrorInvalidName;
  else if (config.commandLine.isEmpty()) error = kErrorInvalidParameter;
  if (error) return nullptr;

  auto lock = m_store.lock();
  if (!lock) {
    error = kErrorServiceDatabaseLocked;
    return nullptr;
  }
  ServiceRecord existing;
  switch (m_store.load(config.name, existing)) {
  case ServiceStore::LoadResult::Corrupt: error = kErrorFileCorrupt; return nullptr;
  case ServiceStore::LoadResult::Found:
    // If the old service was marked for deletion and its process has exited, this refresh removes
    // it and the name is free again.
    if (refresh(m_store, existing) == Refresh::Current) {
      error = existing.markedForDelete ? kErrorServiceMarkedForDelete : kErrorServiceExists;
      return nullptr;
    }
    break;
  case ServiceStore::LoadResult::Missing: break;
  }
  ServiceRecord record;
  record.config = config;
  if (!m_store.save(record)) {
    error = kErrorAccessDenied;
    return nullptr;
  }
  // The handle copies the store, so it stays usable after the manager is destroyed.
  return std::unique_ptr<ServiceHandle>(new ServiceHandle(m_store, config.name, access));
}

std::unique_ptr<ServiceHandle> ServiceControlManager::openService(const QString& name, uint32_t access,
                                                                  WinError& error) {
  error = kErrorSuccess;
  if (!IsValidServiceName(name)) {
    error = kErrorInvalidName;
    return nullptr;
  }
  auto lock = m_store.lock();
  if (!lock) {
    error = kErrorServiceDatabaseLocked;
    return nullptr;
  }
  ServiceRecord record;
  switch (m_store.load(name, record)) {
  case ServiceStore::LoadResult::Missing: error = kErrorServiceDoesNotExist; return nullptr;
  case ServiceStore::LoadResult::Corrupt: error = kErrorFileCorrupt; return nullptr;
  case ServiceStore::LoadResult::Found: break;
  }
  // An already open handle answers kErrorServiceMarkedForDelete in this case; for a new open the
  // service simply no longer exists.
  if (refresh(m_store, record) == Refresh::Deleted) {
    error = kErrorServiceDoesNotExist;
    return nullptr;
  }
  // Takes the stored spelling: opening "spooler" when the record says "Spooler" gives a handle
  // named "Spooler".
  return std::unique_ptr<ServiceHandle>(new ServiceHandle(m_store, record.config.name, access));
}

} // namespace os
