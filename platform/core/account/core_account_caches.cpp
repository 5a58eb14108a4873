/*
 * Keeps two texts, each in its own JSON file under the key "cache", so clearing one leaves the
 * other alone. Both caches share the three helpers below, which change the document inside a
 * single store update.
 */
#include "account/core_account_caches.h"

namespace core {
namespace {

using json = nlohmann::ordered_json;

void save(CoreJsonStore& store, const std::string& text) {
  store.update([&](json& doc) {
    doc["cache"] = text;
    return true;
  });
}

std::string load(const CoreJsonStore& store) {
  return store.read([](const json& doc) {
    // A missing key or a value that is no string reads as empty instead of throwing.
    const auto it = doc.find("cache");
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  });
}

void clear(CoreJsonStore& store) {
  store.update([](json& doc) {
    // Returning false tells the store that nothing changed.
    if (!doc.contains("cache")) return false;
    doc.erase("cache");
    return true;
  });
}

} // namespace

CoreAccountCaches::CoreAccountCaches(const QString& dir)
    : ab_(dir + QStringLiteral("/ab_cache.json")), group_(dir + QStringLiteral("/group_cache.json")) {}

void CoreAccountCaches::saveAb(const std::string& text) { save(ab_, text); }
std::string CoreAccountCaches::loadAb() const { return load(ab_); }
void CoreAccountCaches::clearAb() { clear(ab_); }
void CoreAccountCaches::saveGroup(const std::string& text) { save(group_, text); }
std::string CoreAccountCaches::loadGroup() const { return load(group_); }
void CoreAccountCaches::clearGroup() { clear(group_); }

} // namespace core
