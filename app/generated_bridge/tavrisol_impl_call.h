#pragma once
// How a typed method of TavrisolImpl becomes a core task. Included only by the sources that define
// the typed methods (tavrisol_impl_ops_<rows>.cpp), one file of rows each, so that no source expands the
// whole table.

#include "generated_bridge/tavrisol_impl.h"

#include <tuple>

namespace bridge_impl {

template <class Tag> constexpr CoreDecoder<bridge::Result<Tag>> decoderFor();
#define BRIDGE_DECODER(Tag, decoder)                                                                                   \
  template <> constexpr CoreDecoder<bridge::Result<bridge::tag::Tag>> decoderFor<bridge::tag::Tag>() {                 \
    return &TavrisolImpl::decoder;                                                                                     \
  }
BRIDGE_DECODER(Void, wire2api_unit)
BRIDGE_DECODER(String, wire2api_String)
BRIDGE_DECODER(OptString, wire2api_opt_String)
BRIDGE_DECODER(Bool, wire2api_bool)
BRIDGE_DECODER(OptBool, wire2api_opt_box_autoadd_bool)
BRIDGE_DECODER(I32, wire2api_i32)
BRIDGE_DECODER(OptI32, wire2api_opt_box_autoadd_i32)
BRIDGE_DECODER(I64, wire2api_i64)
BRIDGE_DECODER(Usize, wire2api_usize)
BRIDGE_DECODER(F64, wire2api_f64)
BRIDGE_DECODER(StringList, wire2api_StringList)
BRIDGE_DECODER(OptI32List, wire2api_opt_int_32_list)
BRIDGE_DECODER(OptCursorShape, wire2api_opt_box_autoadd_cursor_shape)
BRIDGE_DECODER(EventToUI, wire2api_event_to_ui)
#undef BRIDGE_DECODER

} // namespace bridge_impl

// Every typed method: keep the app values, bind the allocators their encoding needs (a missing one
// fails here, before anything is allocated), then build the task and run it. The task's call binds
// the wire_ function and only then encodes, so a missing symbol leaves no core-allocated record
// behind; for a stream both happen when it is listened to.
template <class Op, class... A, class... V> auto TavrisolImpl::call(bridge::TypeList<A...>, V&&... values) {
  using R = bridge::Result<typename Op::Result>;
  std::tuple<bridge::Stored<A>...> args{std::forward<V>(values)...};
  std::apply([this](const auto&... a) { (m_platform.requireEncoder<A>(a), ...); }, args);

  TavrisolPlatform* platform = &m_platform;
  // Braced initialisation encodes in C parameter order.
  const auto encodeAll = [platform](const std::tuple<bridge::Stored<A>...>& stored) {
    return std::apply(
        [platform](const auto&... a) { return std::tuple<bridge::CType<A>...>{platform->encode<A>(a)...}; }, stored);
  };
  if constexpr (Op::kind == bridge::CallKind::sync) {
    SyncCoreTask<R> task{&Op::description,
                         [platform, encodeAll, args = std::move(args)]() -> WireSyncReturn {
                           const auto fn = platform->wire().bind<Op>();
                           return std::apply(fn, encodeAll(args));
                         },
                         bridge_impl::decoderFor<typename Op::Result>()};
    return m_platform.runSync(task);
  } else {
    auto portCall = [platform, encodeAll, args = std::move(args)](int64_t port) {
      const auto fn = platform->wire().bind<Op>();
      std::apply([&](auto... c) { fn(port, c...); }, encodeAll(args));
    };
    if constexpr (Op::kind == bridge::CallKind::async) {
      return m_platform.runAsync(
          AsyncCoreTask<R>{&Op::description, std::move(portCall), bridge_impl::decoderFor<typename Op::Result>()});
    } else {
      return m_platform.runStream(
          StreamCoreTask<R>{&Op::description, std::move(portCall), bridge_impl::decoderFor<typename Op::Result>()});
    }
  }
}

#define BRIDGE_OP(kind_, method, symbol, Result_, ...)                                                                \
  bridge::Return<bridge::CallKind::kind_, bridge::tag::Result_> TavrisolImpl::method(                                  \
      BRIDGE_LIST(BRIDGE_ITEM_PARAM, __VA_ARGS__)) {                                                                   \
    return call<bridge::op::symbol>(bridge::op::symbol::Args{} BRIDGE_FOR_EACH(BRIDGE_ITEM_VALUE, __VA_ARGS__));       \
  }
