#pragma once
// Turns the C arguments of a wire_ call into core values and frees the records that carried them:
// the core owns every list record it receives.

#include "wire/call_dispatch.h"
#include "wire/core_value.h"
#include "wire/list_records.h"

#include "op_catalogue.h"

namespace tavrisol {

template <class Tag> CoreValue takeArgument(bridge::CType<Tag> raw) {
  using namespace bridge;
  if constexpr (std::is_same_v<Tag, tag::String> || std::is_same_v<Tag, tag::OptString>) {
    if (!raw) return {};
    CoreValue text(std::string(reinterpret_cast<const char*>(raw->ptr), static_cast<size_t>(raw->len)));
    freeUint8List(raw);
    return text;
  } else if constexpr (std::is_same_v<Tag, tag::Uuid>) {
    if (!raw) return {};
    CoreValue bytes(Bytes{std::vector<uint8_t>(raw->ptr, raw->ptr + raw->len)});
    freeUint8List(raw);
    return bytes;
  } else if constexpr (std::is_same_v<Tag, tag::StringList>) {
    if (!raw) return {};
    CoreValue::List texts;
    texts.reserve(static_cast<size_t>(raw->len));
    for (int32_t i = 0; i < raw->len; ++i) {
      wire_uint_8_list* element = raw->ptr[i];
      raw->ptr[i] = nullptr;
      texts.push_back(takeArgument<tag::String>(element));
    }
    freeStringList(raw);
    return CoreValue(std::move(texts));
  } else if constexpr (std::is_same_v<Tag, tag::I32List>) {
    if (!raw) return {};
    CoreValue values(Int32List{std::vector<int32_t>(raw->ptr, raw->ptr + raw->len)});
    freeInt32List(raw);
    return values;
  } else if constexpr (std::is_same_v<Tag, tag::Bool>) {
    return CoreValue(raw);
  } else {
    return CoreValue(static_cast<int64_t>(raw));
  }
}

template <class Op, class... A>
CoreRequest makeRequest(int64_t port, bridge::TypeList<A...>, bridge::CType<A>... raw) {
  CoreRequest request;
  request.op = std::string(Op::description.debugName);
  request.kind = Op::kind;
  request.port = port;
  request.args = std::vector<CoreValue>{takeArgument<A>(raw)...}; // braced: in C order
  return request;
}

// The answer of an operation that nobody taught the core: the empty value of its result type.
template <class ResultTag> std::optional<CoreValue> defaultAnswer() {
  using namespace bridge;
  if constexpr (std::is_same_v<ResultTag, tag::String>) return CoreValue(std::string());
  else if constexpr (std::is_same_v<ResultTag, tag::Bool>) return CoreValue(false);
  else if constexpr (std::is_same_v<ResultTag, tag::I32> || std::is_same_v<ResultTag, tag::I64> ||
                     std::is_same_v<ResultTag, tag::Usize>)
    return CoreValue(int64_t(0));
  else if constexpr (std::is_same_v<ResultTag, tag::F64>) return CoreValue(0.0);
  else if constexpr (std::is_same_v<ResultTag, tag::StringList>) return CoreValue(CoreValue::List{});
  else return CoreValue(); // void and every optional result: null
}

template <class Op, class... C> void portCall(int64_t port, C... raw) {
  CoreRequest request = makeRequest<Op>(port, typename Op::Args{}, raw...);
  if constexpr (Op::kind == bridge::CallKind::stream) {
    dispatchPortCall(std::move(request), std::nullopt); // a stream nobody feeds stays open
  } else {
    dispatchPortCall(std::move(request), defaultAnswer<typename Op::Result>());
  }
}

template <class Op, class... C> WireSyncReturn syncCall(C... raw) {
  return dispatchSyncCall(makeRequest<Op>(0, typename Op::Args{}, raw...), *defaultAnswer<typename Op::Result>());
}

} // namespace tavrisol
