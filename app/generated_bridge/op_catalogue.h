#pragma once
// The operation catalogue as C++ types, generated from operations.def: one struct per operation in
// bridge::op (named after its C symbol without "wire_"), the id enum, the count and the name list.
// Shared by the bridge and the stand-in core; nothing here depends on Qt.

#include "call_kind.h"
#include "core_task_description.h"
#include "op_table_macros.h"
#include "wire_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace bridge {

template <class... T> struct TypeList {
  static constexpr std::size_t size = sizeof...(T);
};

// Argument and result tags: the type words of the operation rows.
namespace tag {
struct String {};
struct OptString {};
struct Uuid {};
struct StringList {};
struct I32List {};
struct Bool {};
struct I32 {};
struct U32 {};
struct U64 {};
struct Usize {};
// result-only
struct Void {};
struct OptBool {};
struct OptI32 {};
struct I64 {};
struct F64 {};
struct OptI32List {};
struct OptCursorShape {};
struct EventToUI {};
} // namespace tag

// The C type of each argument tag.
template <class Tag> struct CTypeOf;
template <> struct CTypeOf<tag::String> { using type = wire_uint_8_list*; };
template <> struct CTypeOf<tag::OptString> { using type = wire_uint_8_list*; };
template <> struct CTypeOf<tag::Uuid> { using type = wire_uint_8_list*; };
template <> struct CTypeOf<tag::StringList> { using type = wire_StringList*; };
template <> struct CTypeOf<tag::I32List> { using type = wire_int_32_list*; };
template <> struct CTypeOf<tag::Bool> { using type = bool; };
template <> struct CTypeOf<tag::I32> { using type = int32_t; };
template <> struct CTypeOf<tag::U32> { using type = uint32_t; };
template <> struct CTypeOf<tag::U64> { using type = uint64_t; };
template <> struct CTypeOf<tag::Usize> { using type = uintptr_t; };
template <class Tag> using CType = typename CTypeOf<Tag>::type;

// The C signature of an operation's wire_ function: async and stream functions take the port first,
// sync functions answer a WireSyncReturn.
template <CallKind Kind, class Args> struct CFnOf;
template <CallKind Kind, class... A> struct CFnOf<Kind, TypeList<A...>> {
  using type = std::conditional_t<Kind == CallKind::sync, WireSyncReturn (*)(CType<A>...),
                                  void (*)(int64_t, CType<A>...)>;
};
template <class Op> using CFn = typename CFnOf<Op::kind, typename Op::Args>::type;

template <class... Names> constexpr auto makeNames(Names... names) {
  return std::array<std::string_view, sizeof...(Names)>{std::string_view(names)...};
}

// The typed method's name is the symbol in lower camel case: an underscore is dropped and the next
// letter raised, and a letter right after a digit is raised too ("main_generate2fa" gives
// "mainGenerate2Fa").
constexpr bool isMethodNameOf(std::string_view method, std::string_view symbol) {
  std::size_t m = 0;
  bool raise = false;
  bool afterDigit = false;
  for (char c : symbol) {
    if (c == '_') {
      raise = true;
      continue;
    }
    char expected = c;
    if ((raise || afterDigit) && c >= 'a' && c <= 'z') expected = static_cast<char>(c - 'a' + 'A');
    if (m >= method.size() || method[m] != expected) return false;
    ++m;
    raise = false;
    afterDigit = c >= '0' && c <= '9';
  }
  return m == method.size();
}

enum class OpId : int {
#define BRIDGE_OP(kind, method, symbol, Result, ...) symbol,
#include "operations.def"
#undef BRIDGE_OP
};

namespace op {
#define BRIDGE_OP(kind_, method, symbol, Result_, ...)                                                                \
  struct symbol {                                                                                                      \
    static constexpr CallKind kind = CallKind::kind_;                                                                  \
    static constexpr OpId id = OpId::symbol;                                                                           \
    using Result = tag::Result_;                                                                                       \
    using Args = TypeList<BRIDGE_LIST(BRIDGE_ITEM_TAG, __VA_ARGS__)>;                                                  \
    static constexpr const char* symbolName = "wire_" #symbol;                                                         \
    static constexpr std::string_view methodName = #method;                                                            \
    static constexpr auto argNames = makeNames(BRIDGE_LIST(BRIDGE_ITEM_NAME_TEXT, __VA_ARGS__));                       \
    static constexpr CoreTaskDescription description{#symbol, argNames};                                               \
  };                                                                                                                   \
  static_assert(isMethodNameOf(#method, #symbol), "method must be the lower camel case of " #symbol);                  \
  static_assert(symbol::argNames.size() == symbol::Args::size);
#include "operations.def"
#undef BRIDGE_OP
} // namespace op

inline constexpr std::size_t kOpCount = 0
#define BRIDGE_OP(kind, method, symbol, Result, ...) +1
#include "operations.def"
#undef BRIDGE_OP
    ;

// Debug names (C symbols without "wire_") in table order, indexed by OpId.
inline constexpr std::array<std::string_view, kOpCount> kOpNames{
#define BRIDGE_OP(kind, method, symbol, Result, ...) #symbol,
#include "operations.def"
#undef BRIDGE_OP
};

// Typed-method names in table order.
inline constexpr std::array<std::string_view, kOpCount> kOpMethodNames{
#define BRIDGE_OP(kind, method, symbol, Result, ...) #method,
#include "operations.def"
#undef BRIDGE_OP
};

inline constexpr std::array<CallKind, kOpCount> kOpKinds{
#define BRIDGE_OP(kind, method, symbol, Result, ...) CallKind::kind,
#include "operations.def"
#undef BRIDGE_OP
};

} // namespace bridge
