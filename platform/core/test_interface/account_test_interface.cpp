// The test-only C interface for the account's stores (include/tavrisol_test_account.h).

#include "tavrisol_test_account.h"

#include "ops/core_state.h"
#include "wire/core_export.h"

TAVRISOL_EXPORT bool tavrisol_test_add_trusted_device(const char* deviceJson) {
  if (!deviceJson) return false;
  return core::CoreState::instance().trustedDevices.put(deviceJson);
}
