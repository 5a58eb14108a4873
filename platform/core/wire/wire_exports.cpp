// The core's C interface for the bridge besides the operations (wire_exports_<family>.cpp): the
// list allocators, free_WireSyncReturn and store_post_cobject.

#include "wire/core_export.h"
#include "wire/core_posting.h"
#include "wire/list_records.h"
#include "wire/native_message.h"
#include "test_interface/test_state.h"

#include "wire_types.h"

// The allocators count under these exports' names as string literals, so renaming an export means
// changing its literal too.
TAVRISOL_EXPORT wire_uint_8_list* new_uint_8_list_0(int32_t len) { return tavrisol::allocUint8List(len); }

TAVRISOL_EXPORT wire_StringList* new_StringList_0(int32_t len) { return tavrisol::allocStringList(len); }

TAVRISOL_EXPORT wire_int_32_list* new_int_32_list_0(int32_t len) { return tavrisol::allocInt32List(len); }

TAVRISOL_EXPORT void free_WireSyncReturn(WireSyncReturn result) {
  auto& state = tavrisol::TestState::instance();
  state.count("free_WireSyncReturn");
  // Has to come before the free, while the pointer still refers to a live object.
  state.forgetSyncRecord(result);
  // Frees the tree but runs no release callback, so external data in it stays with its peer.
  tavrisol::freeNativeObject(result);
}

TAVRISOL_EXPORT void store_post_cobject(UiPostFn post) { tavrisol::storePostFunction(post); }

// These stop the build when an export's parameters or return type no longer match the function
// pointer type declared for it.
static_assert(std::is_same_v<decltype(&new_uint_8_list_0), wire_new_uint_8_list_fn>);
static_assert(std::is_same_v<decltype(&new_StringList_0), wire_new_StringList_fn>);
static_assert(std::is_same_v<decltype(&new_int_32_list_0), wire_new_int_32_list_fn>);
static_assert(std::is_same_v<decltype(&free_WireSyncReturn), wire_free_sync_return_fn>);
static_assert(std::is_same_v<decltype(&store_post_cobject), wire_store_post_cobject_fn>);
