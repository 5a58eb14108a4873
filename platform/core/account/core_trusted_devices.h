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
