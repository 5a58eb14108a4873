#pragma once
// Native message objects built from core values: posted to the app's ports, or returned from sync
// calls as the WireSyncReturn that free_WireSyncReturn later frees.

#include "wire/core_value.h"

#include "uiengine/native_object.h"

namespace tavrisol {

// A freshly allocated tree; external typed data gets a peer whose release frees it.
UiNativeObject* buildNativeObject(const CoreValue& value);
// Frees the tree and its buffers. External data is left to its release callback.
void freeNativeObject(UiNativeObject* object);
// Calls the release of every external typed data in the tree (when nobody took it over).
void releaseExternalData(UiNativeObject* object);

} // namespace tavrisol
