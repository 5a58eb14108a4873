#pragma once
// Whether names and folders a peer reports may be made on this computer during a download. The peer
// is not trusted: every remote path is checked before it becomes a local one, and no local folder is
// made through a symbolic link.

#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

// A refused name or folder; the download's job is cancelled with its message.
class DownloadPathError : public std::runtime_error {
public:
  explicit DownloadPathError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString& message() const { return m_message; }

private:
  QString m_message;
};

namespace DownloadPaths {

// Stricter than PathUtil::validName: ".", "..", NUL and "/" are refused under both rules; Windows
// rules also refuse <>:"\|?* and a trailing dot or space.
bool validName(const QString& name, bool isWindows);

// The local folder for a remote folder at or below the downloaded folder (remote root). Throws
// DownloadPathError "Invalid download directory: <remote directory>" for a NUL, a ".." component, a
// folder outside the root, or a component that is no valid local name.
QString mapDirectory(const QString& remoteRoot, const QString& remoteDirectory, const QString& localRoot,
                     bool localIsWindows, bool remoteIsWindows);

// Completes when no component of the target below the base is a symbolic link (missing ones pass),
// with this computer's path rules. Throws DownloadPathError "Invalid download directory: <target>"
// when the target is not strictly below the base, "Download directory contains a link: <partial
// path>" at the first link.
QCoro::Task<void> ensureNoLinks(QString localBase, QString localTarget);

} // namespace DownloadPaths
