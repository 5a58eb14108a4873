#pragma once
// What happens to a decoded call: a scripted answer if a test set one, else the operation's
// handler, else the default of its result type.

#include "wire/handler_registry.h"

#include "wire_types.h"

#include <optional>

namespace tavrisol {

// Async and stream calls: answered from the worker thread. A stream whose default is none stays
// open.
void dispatchPortCall(CoreRequest request, std::optional<CoreValue> defaultAnswer);
// Sync calls: answered on the calling thread with a record for free_WireSyncReturn.
WireSyncReturn dispatchSyncCall(CoreRequest request, const CoreValue& defaultAnswer);

} // namespace tavrisol
