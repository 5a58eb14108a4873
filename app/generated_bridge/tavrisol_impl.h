#pragma once
// The app's typed interface to the core: one method per operation of operations.def, named after its
// C symbol in lower camel case, and the decoders of the results. Async methods return a task, sync
// methods the result, stream methods a CoreStream. One per window, built by the window's platform
// object over the opened core library.

#include "generated_bridge/bridge_types.h"
#include "generated_bridge/tavrisol_platform.h"
#include "generated_bridge/tavrisol_wire.h"

#include <uiengine/engine.h>
#include <uiengine/value.h>

class TavrisolImpl {
public:
  // Builds the wire over the lookup, then the platform layer (one-instance rule, post function).
  TavrisolImpl(SymbolLookup lookup, uiengine::Engine& engine, BridgeTypeSet& builtTypes);
  TavrisolImpl(const TavrisolImpl&) = delete;
  TavrisolImpl& operator=(const TavrisolImpl&) = delete;

#define BRIDGE_OP(kind_, method, symbol, Result_, ...)                                                                \
  bridge::Return<bridge::CallKind::kind_, bridge::tag::Result_> method(BRIDGE_LIST(BRIDGE_ITEM_PARAM, __VA_ARGS__));
#include "generated_bridge/operations.def"
#undef BRIDGE_OP

  // Result decoders. A refused value throws uiengine::TypeError; the record decoders also throw
  // BridgeError for an unknown tag or a wrong length.
  static void wire2api_unit(const uiengine::Value& raw);
  static QString wire2api_String(const uiengine::Value& raw);
  static std::optional<QString> wire2api_opt_String(const uiengine::Value& raw);
  static bool wire2api_bool(const uiengine::Value& raw);
  static std::optional<bool> wire2api_opt_box_autoadd_bool(const uiengine::Value& raw);
  static int64_t wire2api_i32(const uiengine::Value& raw);
  static std::optional<int64_t> wire2api_opt_box_autoadd_i32(const uiengine::Value& raw);
  static int64_t wire2api_i64(const uiengine::Value& raw);
  static int64_t wire2api_usize(const uiengine::Value& raw);
  static double wire2api_f64(const uiengine::Value& raw); // an integer is refused
  static CoreStringList wire2api_StringList(const uiengine::Value& raw);
  static std::optional<std::vector<int32_t>> wire2api_opt_int_32_list(const uiengine::Value& raw);
  static CursorShape wire2api_cursor_shape(const uiengine::Value& raw);
  static std::optional<CursorShape> wire2api_opt_box_autoadd_cursor_shape(const uiengine::Value& raw);
  static EventToUI wire2api_event_to_ui(const uiengine::Value& raw);

private:
  template <class Op, class... A, class... V> auto call(bridge::TypeList<A...>, V&&... values);

  TavrisolPlatform m_platform;

  TavrisolPlatform& platform() { return m_platform; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static TavrisolPlatform& platform(TavrisolImpl& self) { return self.platform(); }
  };
};
