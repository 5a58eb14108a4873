#pragma once
// A JSON object kept in one file and shared by every thread of the process, and by other processes
// of the program (the connection manager reads the main options, for one): a read notices a write
// made by another process since the last read.

#include "stores/core_json_file.h"

#include <QString>

#include <functional>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

namespace core {

class CoreJsonStore {
public:
  explicit CoreJsonStore(QString path);

  const QString& path() const { return path_; }

  // Runs fn on the current document under the store's lock.
  template <class Fn> auto read(Fn&& fn) const {
    std::lock_guard lock(mutex_);
    reloadIfChangedLocked();
    return fn(static_cast<const nlohmann::ordered_json&>(doc_));
  }

  // Runs fn on the document under the lock, and under a lock file beside the file that the other
  // processes take too; when fn answers true the document is written back. Answers whether the
  // write (if any) succeeded; a change that was not written (or that fn refused) is dropped.
  bool update(const std::function<bool(nlohmann::ordered_json&)>& fn);

private:
  void reloadIfChangedLocked() const;

  std::function<void()> beforeUpdate_;

  QString path_;
  mutable std::mutex mutex_;
  mutable nlohmann::ordered_json doc_ = nlohmann::ordered_json::object();
  mutable FileStamp stamp_;
  mutable bool loaded_ = false;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    // Runs fn as each update starts, before it takes the locks: another process's write that lands
    // just before this one.
    static void beforeUpdate(CoreJsonStore& self, std::function<void()> fn) { self.beforeUpdate_ = std::move(fn); }
  };
};

} // namespace core
