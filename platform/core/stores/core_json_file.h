#pragma once
// One JSON document per file, replaced atomically and readable by the owner only.

#include <QString>

class QSaveFile;

#include <nlohmann/json.hpp>

namespace core {

// What a file looked like when it was last read or written, to notice writes by another process.
// Every write replaces the file, so its inode changes even when size and time read the same.
struct FileStamp {
  bool exists = false;
  qint64 inode = -1;
  qint64 size = -1;
  qint64 modifiedNs = -1;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path);

// The document in the file; an empty object when the file is missing. A file that is not a JSON
// object reads as empty (logged without its content); with setAside it is first renamed to
// "<name>.corrupt", so that the next write does not destroy what a user may want to recover.
nlohmann::ordered_json readJsonObjectFile(const QString& path, bool setAside = true);

// Commits a save file only when everything written reached it; else drops it. False when dropped
// or when the commit failed.
bool commitWhole(QSaveFile& file);

// Writes through a temporary file that replaces the old one only when complete; owner-only
// permissions are set before any content is written. False (and logged) on failure.
bool writeJsonFileAtomically(const QString& path, const nlohmann::ordered_json& doc);

} // namespace core
