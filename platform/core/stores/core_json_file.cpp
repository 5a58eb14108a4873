/*
 * Reads and writes whole JSON documents and stamps files so that changes can be noticed. A read
 * reports no error to its caller: a missing, unreadable or malformed file gives an empty object. A
 * write makes sure of the folder, fills a temporary file and ends in commitWhole(), so the old
 * file stays until the new one is complete.
 */
#include "stores/core_json_file.h"
#include "stores/core_json_text.h"

#include "stores/core_config_dir.h"
#include "stores/core_domain_log.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace core {

FileStamp stampOf(const QString& path) {
  struct stat st {};
  // Missing files give equal stamps. The time is in nanoseconds: 2 s and 5 ns become 2000000005.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return FileStamp{true, qint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

nlohmann::ordered_json readJsonObjectFile(const QString& path, bool setAside) {
  QFile file(path);
  if (!file.exists()) return nlohmann::ordered_json::object();
  // A file that cannot be opened is not set aside, as its content is unknown.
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
  // QFile::rename() does not overwrite, so an earlier copy must go first; only the latest is kept.
  QFile::remove(aside);
  QFile::rename(path, aside);
  return nlohmann::ordered_json::object();
}

bool commitWhole(QSaveFile& file) {
  // A buffered write that fails only when flushed would still be committed, a cut file in the place
  // of the whole one: the flush is checked first.
  if (!file.flush() || file.error() != QFileDevice::NoError) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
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
  // After a short write the uncommitted QSaveFile is discarded on return and the old file stays.
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !commitWhole(file)) {
    qCWarning(lcCoreDomain) << "cannot write" << path;
    return false;
  }
  return true;
}

} // namespace core
