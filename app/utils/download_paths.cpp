/*
 * Maps a remote directory to a local one below a chosen root and refuses paths that do not fit
 * under it. mapDirectory works on the text alone and checks each part with validName, while
 * ensureNoLinks looks at the local disk. Both refuse by throwing DownloadPathError.
 */
#include "utils/download_paths.h"

#include "foundation/path_util.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace DownloadPaths {

bool validName(const QString& name, bool isWindows) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  if (name.contains(QChar(0)) || name.contains(u'/')) return false;
  // The rest are Windows rules: a:b or a name ending in a dot passes elsewhere and fails there.
  if (!isWindows) return true;
  for (QChar c : name)
    if (QStringView(u"<>:\"\\|?*").contains(c)) return false;
  return !name.endsWith(u'.') && !name.endsWith(u' ');
}

QString mapDirectory(const QString& remoteRoot, const QString& remoteDirectory, const QString& localRoot,
                     bool localIsWindows, bool remoteIsWindows) {
  const DownloadPathError refused(QStringLiteral("Invalid download directory: ") + remoteDirectory);
  if (remoteDirectory.contains(QChar(0))) throw refused;
  // Tested before normalize can fold it away, so x/../y is refused even where it would end inside
  // the root.
  if (PathUtil::split(remoteDirectory, remoteIsWindows).contains(QStringLiteral(".."))) throw refused;
  const bool atRoot = PathUtil::normalize(remoteDirectory, remoteIsWindows) ==
                      PathUtil::normalize(remoteRoot, remoteIsWindows);
  if (!atRoot && !PathUtil::isWithin(remoteRoot, remoteDirectory, remoteIsWindows)) throw refused;
  QString rel;
  try {
    rel = PathUtil::relative(remoteDirectory, remoteRoot, remoteIsWindows);
  } catch (const std::invalid_argument&) {
    throw refused;
  }
  if (rel == QLatin1String(".")) return localRoot;
  QString out = localRoot;
  // With remoteRoot /srv/data, the directory /srv/data/a/b leaves a/b, joined to localRoot part by
  // part. Parts are split by the remote side's rules but checked by the local side's.
  for (const QString& part : PathUtil::split(rel, remoteIsWindows)) {
    if (!validName(part, localIsWindows)) throw refused;
    out = PathUtil::join(out, part, localIsWindows);
  }
  return out;
}

QCoro::Task<void> ensureNoLinks(QString localBase, QString localTarget) {
  constexpr bool win = PathUtil::kLocalIsWindows;
  if (!PathUtil::isWithin(localBase, localTarget, win))
    throw DownloadPathError(QStringLiteral("Invalid download directory: ") + localTarget);
  QString partial = localBase;
  for (const QString& part : PathUtil::split(PathUtil::relative(localTarget, localBase, win), win)) {
    partial = PathUtil::join(partial, part, win);
    std::error_code ec;
    // symlink_status reports on the link itself, where status would follow it to its target. A
    // part that does not exist yet is no link and passes.
    const auto status = std::filesystem::symlink_status(std::filesystem::path(QFile::encodeName(partial).toStdString()), ec);
    if (!ec && std::filesystem::is_symlink(status))
      throw DownloadPathError(QStringLiteral("Download directory contains a link: ") + partial);
  }
  co_return;
}

} // namespace DownloadPaths
