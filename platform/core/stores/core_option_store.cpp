/*
 * Keeps text options in a JSON document, where a missing key and a value that is not a string both
 * read as the empty text. Reads and writes are callbacks that run under the JSON store's lock, so
 * a comparison and the write that depends on it are one step. A writing callback answers whether
 * it changed the document, and without a change the file is not written.
 */
#include "stores/core_option_store.h"

namespace core {
namespace {

// Answers whether the document changed.
bool setValues(nlohmann::ordered_json& doc, std::initializer_list<std::pair<std::string, std::string>> values) {
  bool changed = false;
  for (const auto& [key, value] : values) {
    const auto it = doc.find(key);
    if (value.empty()) {
      // Removing an absent key is no change, so it causes no write.
      if (it == doc.end()) continue;
      doc.erase(it);
      changed = true;
      continue;
    }
    // A stored number 5 is not the text "5" and is overwritten.
    if (it != doc.end() && it->is_string() && it->get_ref<const std::string&>() == value) continue;
    doc[key] = value;
    changed = true;
  }
  return changed;
}

} // namespace

CoreOptionStore::CoreOptionStore(QString path) : store_(std::move(path)) {}

std::string CoreOptionStore::get(const std::string& key) const {
  return store_.read([&](const nlohmann::ordered_json& doc) {
    const auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  });
}

bool CoreOptionStore::set(const std::string& key, const std::string& value) { return set({{key, value}}); }

bool CoreOptionStore::set(std::initializer_list<std::pair<std::string, std::string>> values) {
  return store_.update([&](nlohmann::ordered_json& doc) { return setValues(doc, values); });
}

bool CoreOptionStore::replace(const std::string& key, const std::string& expected, const std::string& value) {
  return replace(key, expected, {{key, value}});
}

bool CoreOptionStore::replace(const std::string& key, const std::string& expected,
                              std::initializer_list<std::pair<std::string, std::string>> values) {
  bool held = false;
  const bool written = store_.update([&](nlohmann::ordered_json& doc) {
    const auto it = doc.find(key);
    const std::string current = it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
    // update() answers for the write alone, so held carries the outcome of the comparison out of
    // the callback. An absent key matches an empty expected.
    held = current == expected;
    return held && setValues(doc, values);
  });
  return held && written;
}

nlohmann::ordered_json CoreOptionStore::all() const {
  return store_.read([](const nlohmann::ordered_json& doc) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (it.value().is_string()) out[it.key()] = it.value();
    return out;
  });
}

} // namespace core
