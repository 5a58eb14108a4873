#include "stores/core_json_file.h"
#include "stores/core_json_text.h"

#include "stores/core_config_dir.h"
#include "stores/core_domain_log.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace core {

FileStamp stampOf(const QString& path) {
  QFileInfo info(path);
  if (!info.exists()) return {};
  return FileStamp{true, info.size(), info.lastModified()};
}

nlohmann::ordered_json readJsonObjectFile(const QString& path, bool setAside) {
  QFile file(path);
  if (!file.exists()) return nlohmann::ordered_json::object();
  if (!file.open(QIODevice::ReadOnly)) {
    qCWarning(lcCoreDomain) << "cannot read" << path;
    return nlohmann::ordered_json::object();
  }
  const QByteArray bytes = file.readAll();
  file.close();
  auto doc = core::parseJsonOrDiscarded(std::string_view(bytes.constData(), size_t(bytes.size())));
  if (doc.is_object()) return doc;
  qCWarning(lcCoreDomain) << "not a JSON object:" << path;
  if (!setAside) return nlohmann::ordered_json::object();
  const QString aside = path + QStringLiteral(".corrupt");
  QFile::remove(aside);
  QFile::rename(path, aside);
  return nlohmann::ordered_json::object();
}

bool writeJsonFileAtomically(const QString& path, const nlohmann::ordered_json& doc) {
  if (!ensurePrivateDir(QFileInfo(path).absolutePath())) {
    qCWarning(lcCoreDomain) << "cannot create the folder of" << path;
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    qCWarning(lcCoreDomain) << "cannot write" << path;
    return false;
  }
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const std::string text = core::jsonText(doc, 2);
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit()) {
    qCWarning(lcCoreDomain) << "cannot write" << path;
    return false;
  }
  return true;
}

} // namespace core
