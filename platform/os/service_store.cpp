/*
 * Keeps service records as JSON files in one folder and finds each by a hash of its lower-cased
 * name. load(), save() and remove() do no locking themselves: a caller takes lock() first and
 * holds the result for as long as its read and write must belong together. A record that cannot be
 * read or parsed is reported apart from a missing one, so a damaged file is not mistaken for a
 * free name. The folder has to exist before locking or saving can work, which ensureFolder() sees
 * to.
 */
#include "os/service_store.h"

#include "os/os_log.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

namespace os {

namespace {

using Json = nlohmann::ordered_json;

// How long lock() waits for another holder before it returns null.
constexpr int kLockTimeoutMs = 5000;

std::string toUtf8(const QString& s) { return s.toStdString(); }

// Throws instead of falling back to a default, so load() reports a record without the field as
// Corrupt.
QString textField(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || !it->is_string()) throw std::runtime_error(std::string("missing text field ") + key);
  return QString::fromStdString(it->get<std::string>());
}

} // namespace

ServiceStore::ServiceStore(QString folder) : m_folder(std::move(folder)) {}
ServiceStore::~ServiceStore() = default;

// Owner-only permissions are set just on a folder created here; an existing one keeps its own.
bool ServiceStore::ensureFolder() const {
  if (m_folder.isEmpty()) return false;
  QDir dir(m_folder);
  if (dir.exists()) return true;
  if (!QDir().mkpath(m_folder)) return false;
  QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return true;
}

std::unique_ptr<QLockFile> ServiceStore::lock() const {
  auto lock = std::make_unique<QLockFile>(m_folder + QStringLiteral("/.lock"));
  if (!lock->tryLock(kLockTimeoutMs)) return nullptr;
  return lock;
}

// Lower-casing before hashing makes names that differ only in case share one file. Even a
// 256-character name gives 40 hex digits plus the extension.
QString ServiceStore::pathFor(const QString& name) const {
  // A hash keeps any name a plain, short file name.
  const QByteArray key = QCryptographicHash::hash(name.toLower().toUtf8(), QCryptographicHash::Sha1).toHex();
  return m_folder + QLatin1Char('/') + QString::fromLatin1(key) + QStringLiteral(".json");
}

ServiceStore::LoadResult ServiceStore::load(const QString& name, ServiceRecord& record) const {
  QFile file(pathFor(name));
  if (!file.exists()) return LoadResult::Missing;
  if (!file.open(QIODevice::ReadOnly)) {
    qCDebug(lcOs) << "service store: cannot read" << file.fileName() << file.errorString();
    return LoadResult::Corrupt;
  }
  try {
    const Json json = Json::parse(file.readAll().toStdString());
    // Filled locally and moved out once all fields have been read, so a failure leaves the
    // caller's record unchanged.
    ServiceRecord r;
    r.config.name = textField(json, "name");
    r.config.displayName = textField(json, "display_name");
    r.config.commandLine = textField(json, "command_line");
    r.config.serviceType = textField(json, "service_type");
    r.config.startType = textField(json, "start_type");
    r.config.errorControl = textField(json, "error_control");
    r.config.account = textField(json, "account");
    // save() writes null when there is no process, which leaves the optional empty. An object
    // without one of the two numbers throws, and the record counts as Corrupt.
    if (auto it = json.find("process"); it != json.end() && it->is_object())
      r.process = ProcessIdentity{it->at("pid").get<int64_t>(), it->at("start_time").get<uint64_t>()};
    // Unlike the text fields, an absent flag is accepted and means false.
    r.stopRequested = json.value("stop_requested", false);
    r.markedForDelete = json.value("marked_for_delete", false);
    record = std::move(r);
    return LoadResult::Found;
  } catch (const std::exception& e) {
    qCDebug(lcOs) << "service store: bad record" << file.fileName() << e.what();
    return LoadResult::Corrupt;
  }
}

bool ServiceStore::save(const ServiceRecord& record) const {
  Json json;
  json["name"] = toUtf8(record.config.name);
  json["display_name"] = toUtf8(record.config.displayName);
  json["command_line"] = toUtf8(record.config.commandLine);
  json["service_type"] = toUtf8(record.config.serviceType);
  json["start_type"] = toUtf8(record.config.startType);
  json["error_control"] = toUtf8(record.config.errorControl);
  json["account"] = toUtf8(record.config.account);
  if (record.process) json["process"] = {{"pid", record.process->pid}, {"start_time", record.process->startTime}};
  else json["process"] = nullptr;
  json["stop_requested"] = record.stopRequested;
  json["marked_for_delete"] = record.markedForDelete;

  // QSaveFile writes to a temporary file and renames it on commit, so a reader finds the old
  // record or the new one, not half of either.
  QSaveFile file(pathFor(record.config.name));
  if (!file.open(QIODevice::WriteOnly)) return false;
  // A name with a lone surrogate has no UTF-8 form; replace rather than throw.
  const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  // The result needs no check here: commit() fails if a write did.
  file.write(text.data(), qint64(text.size()));
  return file.commit();
}

// Also false when there was no such file.
bool ServiceStore::remove(const QString& name) const { return QFile::remove(pathFor(name)); }

QString DefaultServiceFolder() {
  const QString configured = qEnvironmentVariable("BRISENDESK_SCM_DIR");
  if (!configured.isEmpty()) return configured;
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  // The XDG default, used when the variable is unset or empty.
  if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
  return state + QStringLiteral("/BrisenDesk/services");
}

// The size counts UTF-16 units, so a character outside the basic plane counts as two.
bool IsValidServiceName(const QString& name) {
  return !name.isEmpty() && name.size() <= 256 && !name.contains(QLatin1Char('/')) &&
         !name.contains(QLatin1Char('\\'));
}

} // namespace os
