#pragma once
// The address-book and device-group caches: texts the app builds and reads, kept as they come.
// They hold the account's token, so they live in owner-only files like the options.

#include "stores/core_json_store.h"

#include <string>

namespace core {

class CoreAccountCaches {
public:
  explicit CoreAccountCaches(const QString& dir);

  void saveAb(const std::string& text);
  // The cache last saved, or the empty text when there is none.
  std::string loadAb() const;
  void clearAb();

  void saveGroup(const std::string& text);
  std::string loadGroup() const;
  void clearGroup();

private:
  CoreJsonStore ab_;
  CoreJsonStore group_;
};

} // namespace core
