#include "stores/core_json_store.h"

namespace core {

CoreJsonStore::CoreJsonStore(QString path) : path_(std::move(path)) {}

void CoreJsonStore::reloadIfChangedLocked() const {
  const FileStamp now = stampOf(path_);
  if (loaded_ && now == stamp_) return;
  doc_ = readJsonObjectFile(path_);
  stamp_ = stampOf(path_);
  loaded_ = true;
}

bool CoreJsonStore::update(const std::function<bool(nlohmann::ordered_json&)>& fn) {
  std::lock_guard lock(mutex_);
  reloadIfChangedLocked();
  if (!fn(doc_)) return true;
  const bool written = writeJsonFileAtomically(path_, doc_);
  stamp_ = stampOf(path_);
  return written;
}

} // namespace core
