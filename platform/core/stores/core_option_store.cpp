#include "stores/core_option_store.h"

namespace core {

CoreOptionStore::CoreOptionStore(QString path) : store_(std::move(path)) {}

std::string CoreOptionStore::get(const std::string& key) const {
  return store_.read([&](const nlohmann::ordered_json& doc) {
    const auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  });
}

bool CoreOptionStore::set(const std::string& key, const std::string& value) { return set({{key, value}}); }

bool CoreOptionStore::set(std::initializer_list<std::pair<std::string, std::string>> values) {
  return store_.update([&](nlohmann::ordered_json& doc) {
    bool changed = false;
    for (const auto& [key, value] : values) {
      const auto it = doc.find(key);
      if (value.empty()) {
        if (it == doc.end()) continue;
        doc.erase(it);
        changed = true;
        continue;
      }
      if (it != doc.end() && it->is_string() && it->get_ref<const std::string&>() == value) continue;
      doc[key] = value;
      changed = true;
    }
    return changed;
  });
}

bool CoreOptionStore::replace(const std::string& key, const std::string& expected, const std::string& value) {
  bool held = false;
  const bool written = store_.update([&](nlohmann::ordered_json& doc) {
    const auto it = doc.find(key);
    const std::string current = it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
    held = current == expected;
    if (!held || current == value) return false;
    if (value.empty()) doc.erase(it);
    else doc[key] = value;
    return true;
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
