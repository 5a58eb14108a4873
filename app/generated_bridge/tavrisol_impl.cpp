#include "generated_bridge/tavrisol_impl.h"

#include <tuple>

namespace {

template <class Tag> constexpr CoreDecoder<bridge::Result<Tag>> decoderFor();
#define BRIDGE_DECODER(Tag, decoder)                                                                                   \
  template <> constexpr CoreDecoder<bridge::Result<bridge::tag::Tag>> decoderFor<bridge::tag::Tag>() {                 \
    return &TavrisolImpl::decoder;                                                                                     \
  }
BRIDGE_DECODER(Void, _wire2api_unit)
BRIDGE_DECODER(String, _wire2api_String)
BRIDGE_DECODER(OptString, _wire2api_opt_String)
BRIDGE_DECODER(Bool, _wire2api_bool)
BRIDGE_DECODER(OptBool, _wire2api_opt_box_autoadd_bool)
BRIDGE_DECODER(I32, _wire2api_i32)
BRIDGE_DECODER(OptI32, _wire2api_opt_box_autoadd_i32)
BRIDGE_DECODER(I64, _wire2api_i64)
BRIDGE_DECODER(Usize, _wire2api_usize)
BRIDGE_DECODER(F64, _wire2api_f64)
BRIDGE_DECODER(StringList, _wire2api_StringList)
BRIDGE_DECODER(OptI32List, _wire2api_opt_int_32_list)
BRIDGE_DECODER(OptCursorShape, _wire2api_opt_box_autoadd_cursor_shape)
BRIDGE_DECODER(EventToUI, _wire2api_event_to_ui)
#undef BRIDGE_DECODER

} // namespace

TavrisolImpl::TavrisolImpl(SymbolLookup lookup, uiengine::Engine& engine, BridgeTypeSet& builtTypes)
    : m_platform(TavrisolWire(std::move(lookup)), engine, builtTypes) {}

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
                         decoderFor<typename Op::Result>()};
    return m_platform.runSync(task);
  } else {
    auto portCall = [platform, encodeAll, args = std::move(args)](int64_t port) {
      const auto fn = platform->wire().bind<Op>();
      std::apply([&](auto... c) { fn(port, c...); }, encodeAll(args));
    };
    if constexpr (Op::kind == bridge::CallKind::async) {
      return m_platform.runAsync(
          AsyncCoreTask<R>{&Op::description, std::move(portCall), decoderFor<typename Op::Result>()});
    } else {
      return m_platform.runStream(
          StreamCoreTask<R>{&Op::description, std::move(portCall), decoderFor<typename Op::Result>()});
    }
  }
}

#define BRIDGE_OP(kind_, method, symbol, Result_, ...)                                                                \
  bridge::Return<bridge::CallKind::kind_, bridge::tag::Result_> TavrisolImpl::method(                                  \
      BRIDGE_LIST(BRIDGE_ITEM_PARAM, __VA_ARGS__)) {                                                                   \
    return call<bridge::op::symbol>(bridge::op::symbol::Args{} BRIDGE_FOR_EACH(BRIDGE_ITEM_VALUE, __VA_ARGS__));       \
  }
#include "generated_bridge/operations.def"
#undef BRIDGE_OP

// Decoders ------------------------------------------------------------------------------------------

void TavrisolImpl::_wire2api_unit(const uiengine::Value&) {}

QString TavrisolImpl::_wire2api_String(const uiengine::Value& raw) { return raw.asString(); }

std::optional<QString> TavrisolImpl::_wire2api_opt_String(const uiengine::Value& raw) {
  if (raw.isNull()) return std::nullopt;
  return raw.asString();
}

bool TavrisolImpl::_wire2api_bool(const uiengine::Value& raw) { return raw.asBool(); }

std::optional<bool> TavrisolImpl::_wire2api_opt_box_autoadd_bool(const uiengine::Value& raw) {
  if (raw.isNull()) return std::nullopt;
  return raw.asBool();
}

int64_t TavrisolImpl::_wire2api_i32(const uiengine::Value& raw) { return raw.asInt(); }

std::optional<int64_t> TavrisolImpl::_wire2api_opt_box_autoadd_i32(const uiengine::Value& raw) {
  if (raw.isNull()) return std::nullopt;
  return raw.asInt();
}

int64_t TavrisolImpl::_wire2api_i64(const uiengine::Value& raw) { return raw.asInt(); }

int64_t TavrisolImpl::_wire2api_usize(const uiengine::Value& raw) { return raw.asInt(); }

double TavrisolImpl::_wire2api_f64(const uiengine::Value& raw) { return raw.asDouble(); }

CoreStringList TavrisolImpl::_wire2api_StringList(const uiengine::Value& raw) { return CoreStringList(raw.asList()); }

std::optional<std::vector<int32_t>> TavrisolImpl::_wire2api_opt_int_32_list(const uiengine::Value& raw) {
  if (raw.isNull()) return std::nullopt;
  return raw.asInt32List();
}

CursorShape TavrisolImpl::_wire2api_cursor_shape(const uiengine::Value& raw) {
  const auto& list = raw.asList();
  if (list.size() != 5) {
    throw BridgeError(QStringLiteral("unexpected arr length: expect 5 but see ") + QString::number(list.size()));
  }
  CursorShape shape;
  shape.hotx = list[0].asInt();
  shape.hoty = list[1].asInt();
  shape.width = list[2].asInt();
  shape.height = list[3].asInt();
  shape.colors = list[4].asBytes();
  return shape;
}

std::optional<CursorShape> TavrisolImpl::_wire2api_opt_box_autoadd_cursor_shape(const uiengine::Value& raw) {
  if (raw.isNull()) return std::nullopt;
  return _wire2api_cursor_shape(raw);
}

EventToUI TavrisolImpl::_wire2api_event_to_ui(const uiengine::Value& raw) {
  // Fields are read in order, each checked; elements after the variant's last are ignored.
  const int64_t tag = raw.at(0).asInt();
  switch (tag) {
  case 0: return EventToUI_Event{raw.at(1).asString()};
  case 1: return EventToUI_Rgba{raw.at(1).asInt()};
  case 2: {
    const int64_t display = raw.at(1).asInt();
    return EventToUI_Texture{display, raw.at(2).asBool()};
  }
  case 3: {
    EventToUI_Cursor cursor;
    cursor.id = raw.at(1).asString();
    cursor.hotx = raw.at(2).asInt();
    cursor.hoty = raw.at(3).asInt();
    cursor.width = raw.at(4).asInt();
    cursor.height = raw.at(5).asInt();
    cursor.colors = raw.at(6).asBytes();
    return cursor;
  }
  default: throw BridgeError(std::string("unreachable"));
  }
}
