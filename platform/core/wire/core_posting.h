#pragma once
// The post function the app handed over, and posting with it.

#include "wire/core_value.h"

#include "uiengine/native_object.h"

#include <cstdint>
#include <string>

namespace tavrisol {

void storePostFunction(UiPostFn post);
// Posts now, on the calling thread; false when no post function is stored or the port refused.
bool postNow(int64_t port, const CoreValue& message);
// Posts from the worker thread, after everything queued before.
void postLater(int64_t port, CoreValue message);

CoreValue errorMessage(const std::string& code, const std::string& message, CoreValue details);

} // namespace tavrisol
