#pragma once
// Preprocessor helpers that turn the rows of operations.def into code.
//
// A row is  BRIDGE_OP(kind, method, symbol, Result, items...)  whose items, in C parameter order,
// are  arg(Tag, name)  or  fixed(Tag, name, value).  `arg` and `fixed` must never be defined as
// macros: each use below pastes them onto a prefix (BRIDGE_PARAM_arg, BRIDGE_PARAM_fixed, ...) to
// pick what the item turns into there.

// Enough rescans for 64 items per row.
#define BRIDGE_PARENS ()
#define BRIDGE_EXPAND(...) BRIDGE_EXPAND3(BRIDGE_EXPAND3(BRIDGE_EXPAND3(BRIDGE_EXPAND3(__VA_ARGS__))))
#define BRIDGE_EXPAND3(...) BRIDGE_EXPAND2(BRIDGE_EXPAND2(BRIDGE_EXPAND2(BRIDGE_EXPAND2(__VA_ARGS__))))
#define BRIDGE_EXPAND2(...) BRIDGE_EXPAND1(BRIDGE_EXPAND1(BRIDGE_EXPAND1(BRIDGE_EXPAND1(__VA_ARGS__))))
#define BRIDGE_EXPAND1(...) __VA_ARGS__

#define BRIDGE_FOR_EACH(macro, ...) __VA_OPT__(BRIDGE_EXPAND(BRIDGE_FOR_EACH_HELPER(macro, __VA_ARGS__)))
#define BRIDGE_FOR_EACH_HELPER(macro, item, ...)                                                                       \
  macro(item) __VA_OPT__(BRIDGE_FOR_EACH_AGAIN BRIDGE_PARENS(macro, __VA_ARGS__))
#define BRIDGE_FOR_EACH_AGAIN() BRIDGE_FOR_EACH_HELPER

// Item macros emit a leading comma (or nothing); BRIDGE_LIST drops the first one so the result is
// a plain comma-separated list, possibly empty. BRIDGE_FOR_EACH alone keeps the leading comma, for
// lists that follow a fixed first parameter.
#define BRIDGE_DROP_FIRST(first, ...) __VA_ARGS__
#define BRIDGE_APPLY(macro, ...) macro(__VA_ARGS__)
#define BRIDGE_LIST(macro, ...) BRIDGE_APPLY(BRIDGE_DROP_FIRST, BRIDGE_FOR_EACH(macro, __VA_ARGS__))

// The tag of every item (C order).
#define BRIDGE_ITEM_TAG(item) BRIDGE_TAG_##item
#define BRIDGE_TAG_arg(Tag, name) , ::bridge::tag::Tag
#define BRIDGE_TAG_fixed(Tag, name, value) , ::bridge::tag::Tag

// The name of every item as text (C order).
#define BRIDGE_ITEM_NAME_TEXT(item) BRIDGE_NAME_TEXT_##item
#define BRIDGE_NAME_TEXT_arg(Tag, name) , #name
#define BRIDGE_NAME_TEXT_fixed(Tag, name, value) , #name

// C parameters and their names, for the core's exports (every item, C order).
#define BRIDGE_ITEM_CPARAM(item) BRIDGE_CPARAM_##item
#define BRIDGE_CPARAM_arg(Tag, name) , ::bridge::CType<::bridge::tag::Tag> name
#define BRIDGE_CPARAM_fixed(Tag, name, value) , ::bridge::CType<::bridge::tag::Tag> name
#define BRIDGE_ITEM_CNAME(item) BRIDGE_CNAME_##item
#define BRIDGE_CNAME_arg(Tag, name) , name
#define BRIDGE_CNAME_fixed(Tag, name, value) , name

// Typed-method parameters: only what the caller passes.
#define BRIDGE_ITEM_PARAM(item) BRIDGE_PARAM_##item
#define BRIDGE_PARAM_arg(Tag, name) , ::bridge::Param<::bridge::tag::Tag> name
#define BRIDGE_PARAM_fixed(Tag, name, value)

// App values in C order: the caller's argument, or the row's constant.
#define BRIDGE_ITEM_VALUE(item) BRIDGE_VALUE_##item
#define BRIDGE_VALUE_arg(Tag, name) , name
#define BRIDGE_VALUE_fixed(Tag, name, value) , ::bridge::fixedValue<::bridge::tag::Tag>(value)
