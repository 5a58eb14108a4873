#pragma once
// Devices trusted to skip two-factor login, each named by its record id (a list of byte values).
// A device whose trust has expired is dropped when the list is read.

#include "stores/core_json_store.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace core {

class CoreOptions;

class CoreTrustedDevices {
public:
  using Clock = std::function<int64_t()>; // milliseconds since the epoch

  CoreTrustedDevices(const QString& dir, const CoreOptions& options, Clock clock = {});

  void add(const std::vector<uint8_t>& recordId, const std::string& id, const std::string& name,
           const std::string& platform);
  // {"devices": [{"record_id", "time", "expires_at", "id", "name", "platform"}, ...]}
  std::string devicesJson();
  // Stores one record as given ({"record_id": [bytes], "time", "expires_at", ...}), replacing the one
  // with its record id; false when it is no object or has no record id list (test interface).
  bool put(const std::string& deviceJson);
  void clear();
  // json: a JSON list of record ids; anything else changes nothing.
  void remove(const std::string& json);
  void renew(const std::string& json);

private:
  int64_t expiry(int64_t from) const;

  const CoreOptions& options_;
  Clock clock_;
  CoreJsonStore store_;
};

} // namespace core
