// The core's C interface for the bridge: one wire_ function per row of operations.def (generated
// from the same table as the bridge, so the two cannot drift), the list allocators,
// free_WireSyncReturn and store_post_cobject.

#include "core_export.h"
#include "core_posting.h"
#include "list_records.h"
#include "native_message.h"
#include "test_state.h"
#include "wire_arguments.h"

#include "op_catalogue.h"

#define BRIDGE_OP(kind_, method, symbol, Result_, ...) BRIDGE_EXPORT_##kind_(symbol, __VA_ARGS__)

#define BRIDGE_EXPORT_async(symbol, ...)                                                                               \
  TAVRISOL_EXPORT void wire_##symbol(int64_t port_ BRIDGE_FOR_EACH(BRIDGE_ITEM_CPARAM, __VA_ARGS__)) {                 \
    tavrisol::portCall<bridge::op::symbol>(port_ BRIDGE_FOR_EACH(BRIDGE_ITEM_CNAME, __VA_ARGS__));                     \
  }                                                                                                                    \
  static_assert(std::is_same_v<decltype(&wire_##symbol), bridge::CFn<bridge::op::symbol>>);
#define BRIDGE_EXPORT_stream BRIDGE_EXPORT_async
#define BRIDGE_EXPORT_sync(symbol, ...)                                                                                \
  TAVRISOL_EXPORT WireSyncReturn wire_##symbol(BRIDGE_LIST(BRIDGE_ITEM_CPARAM, __VA_ARGS__)) {                         \
    return tavrisol::syncCall<bridge::op::symbol>(BRIDGE_LIST(BRIDGE_ITEM_CNAME, __VA_ARGS__));                        \
  }                                                                                                                    \
  static_assert(std::is_same_v<decltype(&wire_##symbol), bridge::CFn<bridge::op::symbol>>);

#include "operations.def"

#undef BRIDGE_OP
#undef BRIDGE_EXPORT_async
#undef BRIDGE_EXPORT_stream
#undef BRIDGE_EXPORT_sync

TAVRISOL_EXPORT wire_uint_8_list* new_uint_8_list_0(int32_t len) { return tavrisol::allocUint8List(len); }

TAVRISOL_EXPORT wire_StringList* new_StringList_0(int32_t len) { return tavrisol::allocStringList(len); }

TAVRISOL_EXPORT wire_int_32_list* new_int_32_list_0(int32_t len) { return tavrisol::allocInt32List(len); }

TAVRISOL_EXPORT void free_WireSyncReturn(WireSyncReturn result) {
  auto& state = tavrisol::TestState::instance();
  state.count("free_WireSyncReturn");
  state.forgetSyncRecord(result);
  tavrisol::freeNativeObject(result);
}

TAVRISOL_EXPORT void store_post_cobject(UiPostFn post) { tavrisol::storePostFunction(post); }

static_assert(std::is_same_v<decltype(&new_uint_8_list_0), wire_new_uint_8_list_fn>);
static_assert(std::is_same_v<decltype(&new_StringList_0), wire_new_StringList_fn>);
static_assert(std::is_same_v<decltype(&new_int_32_list_0), wire_new_int_32_list_fn>);
static_assert(std::is_same_v<decltype(&free_WireSyncReturn), wire_free_sync_return_fn>);
static_assert(std::is_same_v<decltype(&store_post_cobject), wire_store_post_cobject_fn>);
