/*
 * Picks the folder for the core's files, from the environment or the platform's default, and
 * creates it on demand.
 */
#include "stores/core_config_dir.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace core {

QString configDir() {
  const QString fromEnv = qEnvironmentVariable("BRISENDESK_CONFIG_DIR");
  if (!fromEnv.isEmpty()) return QDir::cleanPath(fromEnv);
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/BrisenDesk");
}

bool ensurePrivateDir(const QString& dir) {
  if (QDir(dir).exists()) return true;
  // mkpath() also creates missing parents; only the last folder gets the permissions below.
  if (!QDir().mkpath(dir)) return false;
  return QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace core
