#pragma once
// Turns the rows of an operations_*.def file included after it into the core's wire_ exports. Each
// family's exports are compiled in a source of their own, so no source expands the whole table.

#include "wire/core_export.h"
#include "wire/wire_arguments.h"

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
