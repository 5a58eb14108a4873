/*
 * Builds a RunnerSettings value from the core's JSON settings file, starting from the struct's
 * defaults and overwriting just the fields the file holds in a usable form. The path is worked out
 * and the file read anew on each call, so an edit shows at the next read.
 */
#include "runner_settings.h"

#include <QDebug>
#include <QFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

namespace core_runner {

namespace {

using Json = nlohmann::ordered_json;

// The fallback is the value the field already has, so 1 or "true" in the file leaves
// disableInstallation false.
bool readFlag(const Json& value, bool fallback) {
  if (value.is_boolean()) return value.get<bool>();
  // The core's own options spell booleans "Y" and "N".
  if (value.is_string() && (value == "Y" || value == "N")) return value == "Y";
  qDebug() << "core settings: \"disable-installation\" is neither a boolean nor \"Y\"/\"N\"";
  return fallback;
}

} // namespace

QString runnerConfigDir() {
  const QString configured = qEnvironmentVariable("BRISENDESK_CONFIG_DIR");
  if (!configured.isEmpty()) return configured;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/BrisenDesk");
}

QString runnerSettingsPath() { return runnerConfigDir() + QStringLiteral("/core_settings.json"); }

RunnerSettings readRunnerSettings() {
  RunnerSettings settings;
  QFile file(runnerSettingsPath());
  if (!file.exists()) return settings;
  if (!file.open(QIODevice::ReadOnly)) {
    qDebug() << "core settings: cannot read" << file.fileName() << file.errorString();
    return settings;
  }
  // With exceptions off, broken text gives a discarded value, which is not an object; the next
  // check thus covers syntax errors and an empty file too.
  const Json doc = Json::parse(file.readAll().toStdString(), nullptr, false);
  if (!doc.is_object()) {
    qDebug() << "core settings:" << file.fileName() << "is not a JSON object; using the defaults";
    return settings;
  }
  if (auto it = doc.find("app-name"); it != doc.end()) {
    if (it->is_string()) settings.appName = it->get<std::string>();
    else qDebug() << "core settings: \"app-name\" is not a text";
  }
  if (auto it = doc.find("disable-installation"); it != doc.end())
    settings.disableInstallation = readFlag(*it, settings.disableInstallation);
  return settings;
}

} // namespace core_runner
