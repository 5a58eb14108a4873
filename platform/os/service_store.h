#pragma once
// Where the service control manager stand-in keeps its services: one JSON file per service in a
// folder of its own, written atomically, changed under a lock file so that processes can share it.

#include "os/process_identity.h"
#include "os/win_error.h"

#include <QString>

#include <memory>
#include <optional>

class QLockFile;

namespace os {

struct ServiceConfig {
  QString name;
  QString displayName;
  QString commandLine; // program and arguments, quoted by the Windows rules
  // Fixed for the services this program makes; kept so a query shows what was asked for.
  QString serviceType = QStringLiteral("own_process");
  QString startType = QStringLiteral("auto");
  QString errorControl = QStringLiteral("normal");
  QString account = QStringLiteral("LocalSystem");
};

struct ServiceRecord {
  ServiceConfig config;
  std::optional<ProcessIdentity> process; // the last process started for it
  bool stopRequested = false;
  bool markedForDelete = false;
};

class ServiceStore {
public:
  explicit ServiceStore(QString folder);
  ~ServiceStore();

  const QString& folder() const { return m_folder; }

  // Creates the folder (owner only) if needed.
  bool ensureFolder() const;

  // Holds the store's lock for the life of the returned object; null after a timeout.
  std::unique_ptr<QLockFile> lock() const;

  enum class LoadResult { Found, Missing, Corrupt };
  LoadResult load(const QString& name, ServiceRecord& record) const;
  bool save(const ServiceRecord& record) const;
  bool remove(const QString& name) const;

  // Service names are compared without case, as the service manager does.
  QString pathFor(const QString& name) const;

private:
  QString m_folder;
};

// The folder named by BRISENDESK_SCM_DIR, else the user's state folder + "/BrisenDesk/services".
QString DefaultServiceFolder();

// Service names may not be empty, longer than 256 characters, or hold a slash or a backslash.
bool IsValidServiceName(const QString& name);

} // namespace os
