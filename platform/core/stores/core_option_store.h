#pragma once
// One store of text options: key to text. A key that holds nothing reads as the empty text, and
// writing the empty text removes the key, so "unset" has one form only.

#include "stores/core_json_store.h"

#include <initializer_list>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace core {

class CoreOptionStore {
public:
  explicit CoreOptionStore(QString path);

  std::string get(const std::string& key) const;
  // False when the file could not be written: the store then holds what it held before.
  bool set(const std::string& key, const std::string& value);
  // Several keys in one write: all of them reach the file, or none does.
  bool set(std::initializer_list<std::pair<std::string, std::string>> values);
  // Writes value only while the key still holds expected, in the same step; false when it held
  // something else or the file could not be written.
  bool replace(const std::string& key, const std::string& expected, const std::string& value);
  // Several keys in one write, made only while `key` still holds expected.
  bool replace(const std::string& key, const std::string& expected,
               std::initializer_list<std::pair<std::string, std::string>> values);
  // Every key with its value, in the order the keys were first written.
  nlohmann::ordered_json all() const;

private:
  CoreJsonStore store_;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static CoreJsonStore& store(CoreOptionStore& self) { return self.store_; }
  };
};

} // namespace core
