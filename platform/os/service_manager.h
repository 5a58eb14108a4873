#pragma once
// A service control manager for this machine: services are records in a folder; starting one runs
// its command line as a detached process, stopping it sends SIGTERM, and its state follows that
// process (stop pending until it has exited). Calls answer the Windows error codes.

#include "os/service_store.h"
#include "os/win_error.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace os {

// Access rights, with the service manager's values.
namespace scm_access {
inline constexpr uint32_t kConnect = 0x0001;
inline constexpr uint32_t kCreateService = 0x0002;
} // namespace scm_access

namespace service_access {
inline constexpr uint32_t kQueryConfig = 0x0001;
inline constexpr uint32_t kQueryStatus = 0x0004;
inline constexpr uint32_t kStart = 0x0010;
inline constexpr uint32_t kStop = 0x0020;
inline constexpr uint32_t kDelete = 0x10000;
} // namespace service_access

enum class ServiceState { Stopped, StartPending, StopPending, Running };

struct ServiceStatus {
  ServiceState state = ServiceState::Stopped;
  int64_t processId = 0;
};

class ServiceHandle {
public:
  const QString& name() const { return m_name; }

  WinError start();
  WinError queryStatus(ServiceStatus& status);
  // Sends the stop control; the status says what the service does next.
  WinError stop(ServiceStatus& status);
  // Deletes it, or marks it for deletion while its process still runs.
  WinError deleteService();
  WinError queryConfig(ServiceConfig& config);

private:
  friend class ServiceControlManager;
  ServiceHandle(const ServiceStore& store, QString name, uint32_t access)
      : m_store(store), m_name(std::move(name)), m_access(access) {}

  const ServiceStore m_store;
  const QString m_name;
  const uint32_t m_access;
};

class ServiceControlManager {
public:
  // Opens the service database in the folder (created when missing).
  static std::unique_ptr<ServiceControlManager> open(const QString& folder, uint32_t access, WinError& error);

  std::unique_ptr<ServiceHandle> createService(const ServiceConfig& config, uint32_t access, WinError& error);
  std::unique_ptr<ServiceHandle> openService(const QString& name, uint32_t access, WinError& error);

  const QString& folder() const { return m_store.folder(); }

private:
  ServiceControlManager(QString folder, uint32_t access) : m_store(std::move(folder)), m_access(access) {}
  const ServiceStore m_store;
  const uint32_t m_access;
};

} // namespace os
