/*
 * Keeps the list of trusted devices under "devices" in one JSON file, with an expiry worked out
 * from an option. Each change builds or edits the list inside a single store update, and the
 * lambda's result tells the store whether anything changed. add() and put() first drop the record
 * with the same id, so a device is listed once. remove() and renew() take a JSON list of ids,
 * while devicesJson() also prunes what has expired.
 */
#include "account/core_trusted_devices.h"
#include "stores/core_json_text.h"

#include "stores/core_options.h"

#include <QDateTime>

namespace core {
namespace {

using json = nlohmann::ordered_json;

// The text is a list of lists: [[1,2],[3,4]] names two devices, while [1,2] names none because its
// items are no arrays. Malformed text gives no ids.
std::vector<json> recordIds(const std::string& text) {
  std::vector<json> ids;
  const json parsed = core::parseJsonOrDiscarded(text);
  if (!parsed.is_array()) return ids;
  for (const auto& item : parsed)
    if (item.is_array()) ids.push_back(item);
  return ids;
}

bool listed(const std::vector<json>& ids, const json& device) {
  // On a value that is no object find() gives end(), so a stray entry matches no id.
  const auto it = device.find("record_id");
  if (it == device.end()) return false;
  for (const auto& id : ids)
    if (id == *it) return true;
  return false;
}

} // namespace

CoreTrustedDevices::CoreTrustedDevices(const QString& dir, const CoreOptions& options, Clock clock)
    : options_(options), clock_(std::move(clock)), store_(dir + QStringLiteral("/trusted_devices.json")) {
  // Milliseconds here, as expiry() adds milliseconds.
  if (!clock_) clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

int64_t CoreTrustedDevices::expiry(int64_t from) const {
  bool ok = false;
  int days = QString::fromStdString(options_.option("trusted-device-expiration-days")).toInt(&ok);
  if (ok && days == 0) return 0; // "Forever"
  // Text that is no number, or a negative one, means 90 days.
  if (!ok || days < 0) days = 90;
  // Widened before multiplying: 90 days are 7776000000 ms, more than an int holds.
  return from + static_cast<int64_t>(days) * 24 * 3600 * 1000;
}

void CoreTrustedDevices::add(const std::vector<uint8_t>& recordId, const std::string& id, const std::string& name,
                             const std::string& platform) {
  const int64_t now = clock_();
  store_.update([&](json& doc) {
    json& devices = doc["devices"];
    // Covers a new file, where operator[] has just inserted null, and a value of another type.
    if (!devices.is_array()) devices = json::array();
    // The bytes become a JSON array of numbers, the form that ids parsed from text have too.
    const json idJson = recordId;
    json kept = json::array();
    for (const auto& device : devices)
      if (!(device.is_object() && device.value("record_id", json()) == idJson)) kept.push_back(device);
    kept.push_back(json{{"record_id", idJson},
                        {"time", now},
                        {"expires_at", expiry(now)},
                        {"id", id},
                        {"name", name},
                        {"platform", platform}});
    devices = std::move(kept);
    return true;
  });
}

std::string CoreTrustedDevices::devicesJson() {
  const int64_t now = clock_();
  json out;
  store_.update([&](json& doc) {
    json& devices = doc["devices"];
    if (!devices.is_array()) devices = json::array();
    json kept = json::array();
    for (const auto& device : devices) {
      // A record without a whole-number expiry is dropped like an expired one; one that expires
      // exactly now is dropped too.
      const auto expires = device.is_object() ? device.value("expires_at", json()) : json();
      // An expiry of 0 is a trust without end.
      if (expires.is_number_integer() && (expires.get<int64_t>() == 0 || expires.get<int64_t>() > now))
        kept.push_back(device);
    }
    const bool changed = kept.size() != devices.size();
    devices = std::move(kept);
    // Copied while the update still runs, so the text shows the list just pruned.
    out = json{{"devices", devices}};
    return changed;
  });
  return core::jsonText(out);
}

bool CoreTrustedDevices::put(const std::string& deviceJson) {
  // The record is stored unchecked beyond its id, so one without "expires_at" goes at the next
  // devicesJson().
  const json device = core::parseJsonOrDiscarded(deviceJson);
  if (!device.is_object() || !device.contains("record_id") || !device["record_id"].is_array()) return false;
  store_.update([&](json& doc) {
    json& devices = doc["devices"];
    if (!devices.is_array()) devices = json::array();
    json kept = json::array();
    for (const auto& other : devices)
      if (!(other.is_object() && other.value("record_id", json()) == device["record_id"])) kept.push_back(other);
    kept.push_back(device);
    devices = std::move(kept);
    return true;
  });
  return true;
}

void CoreTrustedDevices::clear() {
  store_.update([](json& doc) {
    doc["devices"] = json::array();
    return true;
  });
}

void CoreTrustedDevices::remove(const std::string& text) {
  const auto ids = recordIds(text);
  if (ids.empty()) return;
  store_.update([&](json& doc) {
    json& devices = doc["devices"];
    if (!devices.is_array()) return false;
    json kept = json::array();
    for (const auto& device : devices)
      if (!listed(ids, device)) kept.push_back(device);
    // Entries are only ever left out here, so comparing sizes is enough to see a change.
    const bool changed = kept.size() != devices.size();
    devices = std::move(kept);
    return changed;
  });
}

void CoreTrustedDevices::renew(const std::string& text) {
  const auto ids = recordIds(text);
  if (ids.empty()) return;
  const int64_t now = clock_();
  store_.update([&](json& doc) {
    json& devices = doc["devices"];
    if (!devices.is_array()) return false;
    bool changed = false;
    for (auto& device : devices)
      if (listed(ids, device)) {
        // The term restarts from now with the option's present value, not from the old expiry. A
        // record already expired but not yet pruned is revived as well.
        device["expires_at"] = expiry(now);
        changed = true;
      }
    return changed;
  });
}

} // namespace core
