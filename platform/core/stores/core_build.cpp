/*
 * Builds the settings record by laying a JSON document over the ordinary build's defaults.
 * fromJson() uses one small reader per kind of value; a missing or mistyped value leaves its field
 * alone, so callers get a usable record and no error. fromEnvironment() chooses the document, an
 * empty object when no file is named, and current() keeps the first result for the process.
 */
#include "stores/core_build.h"

#include "stores/core_domain_log.h"
#include "stores/core_json_file.h"

#include <QDate>
#include <QLocale>

namespace core {
namespace {

// "Y" gives true and "N" false; a lower-case "y" or the number 1 is logged and leaves out
// unchanged.
void readBool(const nlohmann::ordered_json& doc, const char* key, bool& out) {
  const auto it = doc.find(key);
  if (it == doc.end()) return;
  if (it->is_boolean()) out = it->get<bool>();
  // The core's own options spell booleans "Y" and "N".
  else if (it->is_string() && (*it == "Y" || *it == "N")) out = *it == "Y";
  else qCDebug(lcCoreDomain) << "build settings:" << key << "is neither a boolean nor \"Y\"/\"N\"";
}

void readText(const nlohmann::ordered_json& doc, const char* key, std::string& out) {
  const auto it = doc.find(key);
  if (it == doc.end()) return;
  // An empty text counts as missing: "app-name": "" keeps the default name.
  if (!it->is_string()) qCDebug(lcCoreDomain) << "build settings:" << key << "is not a text";
  else if (!it->get_ref<const std::string&>().empty()) out = it->get<std::string>();
}

void readMap(const nlohmann::ordered_json& doc, const char* key, std::map<std::string, std::string>& out) {
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_object()) return;
  // Entries are judged one by one: {"a": "x", "b": 1} stores a and skips b without a log line.
  for (auto entry = it->begin(); entry != it->end(); ++entry)
    if (entry.value().is_string()) out[entry.key()] = entry.value().get<std::string>();
}

void readTextList(const nlohmann::ordered_json& doc, const char* key, std::vector<std::string>& out) {
  const auto it = doc.find(key);
  if (it == doc.end()) return;
  if (!it->is_array()) {
    qCDebug(lcCoreDomain) << "build settings:" << key << "is not a list";
    return;
  }
  for (const auto& item : *it)
    if (item.is_string()) out.push_back(item.get<std::string>());
}

void readInstalled(const nlohmann::ordered_json& doc, nlohmann::ordered_json& out) {
  const auto it = doc.find("installed");
  if (it == doc.end()) return;
  // Kept as JSON, because the value may be a boolean or a text.
  if (it->is_boolean() || *it == "lower") out = *it;
  else qCDebug(lcCoreDomain) << "build settings: installed is neither a boolean nor \"lower\"";
}

// A day below 10 is padded with a second blank, which simplified() removes so that "d" matches.
// The C locale supplies the English month names. The date is the one on which this file was
// compiled.
std::string compiledDate() {
  // __DATE__ is "Mmm dd yyyy"; shown as an ISO date.
  const QDate date = QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
  return date.isValid() ? date.toString(Qt::ISODate).toStdString() : std::string(__DATE__);
}

} // namespace

CoreBuild CoreBuild::fromJson(const nlohmann::ordered_json& doc) {
  CoreBuild build;
  // Set before the type check, so a document that is no object still yields a build date.
  build.buildDate = compiledDate();
  if (!doc.is_object()) return build;
  readText(doc, "app-name", build.appName);
  readText(doc, "version", build.version);
  readBool(doc, "custom-client", build.customClient);
  readBool(doc, "disable-ab", build.disableAb);
  readBool(doc, "disable-account", build.disableAccount);
  readBool(doc, "disable-group-panel", build.disableGroupPanel);
  readBool(doc, "disable-installation", build.disableInstallation);
  readBool(doc, "disable-settings", build.disableSettings);
  readBool(doc, "incoming-only", build.incomingOnly);
  readBool(doc, "outgoing-only", build.outgoingOnly);
  readInstalled(doc, build.installed);
  readText(doc, "new-version", build.newVersion);
  readTextList(doc, "update-hosts", build.updateHosts);
  readText(doc, "update-url", build.updateUrl);
  readText(doc, "update-public-key", build.updatePublicKey);
  readBool(doc, "show-run-without-install", build.showRunWithoutInstall);
  readMap(doc, "buildin-options", build.buildinOptions);
  readMap(doc, "fixed-options", build.fixedOptions);
  return build;
}

CoreBuild CoreBuild::fromEnvironment() {
  const QString path = qEnvironmentVariable("BRISENDESK_BUILD_CONFIG");
  if (path.isEmpty()) return fromJson(nlohmann::ordered_json::object());
  qCInfo(lcCoreDomain) << "build settings from" << path;
  // false leaves a malformed file where it is; the result is then the ordinary build.
  return fromJson(readJsonObjectFile(path, false));
}

const CoreBuild& CoreBuild::current() {
  // Initialised by the first call, even with several threads calling; changing the variable later
  // has no effect.
  static const CoreBuild build = fromEnvironment();
  return build;
}

} // namespace core
