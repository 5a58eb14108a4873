#include "stores/core_json_store.h"

#include "stores/core_config_dir.h"
#include "stores/core_domain_log.h"

#include <QFileInfo>
#include <QLockFile>

#include <chrono>
#include <thread>

namespace core {

namespace {
// A writer of another process holds the lock for one read, change and write: milliseconds.
constexpr auto kFileLockWait = std::chrono::seconds(10);
constexpr auto kFileLockPoll = std::chrono::milliseconds(2);

// Asked again every few milliseconds: QLockFile's own wait doubles its pauses and loses the lock,
// again and again, to a writer that keeps taking it.
bool lockSoon(QLockFile& lock) {
  const auto deadline = std::chrono::steady_clock::now() + kFileLockWait;
  for (;;) {
    if (lock.tryLock(0)) return true;
    if (lock.error() != QLockFile::LockFailedError || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kFileLockPoll);
  }
}

} // namespace

CoreJsonStore::CoreJsonStore(QString path) : path_(std::move(path)) {}

void CoreJsonStore::reloadIfChangedLocked() const {
  // The stamp before the read: a write landing meanwhile is seen by the next read, not lost.
  const FileStamp now = stampOf(path_);
  if (loaded_ && now == stamp_) return;
  doc_ = readJsonObjectFile(path_);
  stamp_ = now;
  loaded_ = true;
}

bool CoreJsonStore::update(const std::function<bool(nlohmann::ordered_json&)>& fn) {
  if (beforeUpdate_) beforeUpdate_();
  std::lock_guard lock(mutex_);
  // Other processes of the program (the connection manager) change the same file: the read, the
  // change and the write are one step for all of them.
  if (!ensurePrivateDir(QFileInfo(path_).absolutePath())) {
    qCWarning(lcCoreDomain) << "cannot create the folder of" << path_;
    return false;
  }
  QLockFile fileLock(path_ + QStringLiteral(".lock"));
  if (!lockSoon(fileLock)) {
    qCWarning(lcCoreDomain) << "cannot lock" << path_ << fileLock.error();
    return false;
  }
  reloadIfChangedLocked();
  nlohmann::ordered_json before = doc_;
  if (!fn(doc_)) {
    doc_ = std::move(before);
    return true;
  }
  // A change that did not reach the file is no change: readers would see what no restart keeps.
  if (!writeJsonFileAtomically(path_, doc_)) {
    doc_ = std::move(before);
    return false;
  }
  stamp_ = stampOf(path_);
  return true;
}

} // namespace core
