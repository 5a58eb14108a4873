#pragma once
// The app's C++ types for the tags of the operation rows: what a typed method takes and gives.

#include "generated_bridge/core_stream.h"
#include "generated_bridge/core_string_list.h"
#include "generated_bridge/cursor_shape.h"
#include "generated_bridge/event_to_ui.h"
#include "generated_bridge/op_catalogue.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace bridge {

// Argument tags: the parameter type of the typed method.
template <class Tag> struct ParamOf;
template <> struct ParamOf<tag::String> { using type = const QString&; };
template <> struct ParamOf<tag::OptString> { using type = const std::optional<QString>&; };
template <> struct ParamOf<tag::Uuid> { using type = const QUuid&; };
template <> struct ParamOf<tag::StringList> { using type = const QStringList&; };
template <> struct ParamOf<tag::I32List> { using type = const std::vector<int32_t>&; };
template <> struct ParamOf<tag::Bool> { using type = bool; };
template <> struct ParamOf<tag::I32> { using type = int32_t; };
template <> struct ParamOf<tag::U32> { using type = uint32_t; };
template <> struct ParamOf<tag::U64> { using type = uint64_t; };
template <> struct ParamOf<tag::Usize> { using type = uintptr_t; };
template <class Tag> using Param = typename ParamOf<Tag>::type;
// How the value is kept until it is encoded.
template <class Tag> using Stored = std::remove_cvref_t<Param<Tag>>;

// A row's constant as the app value of its tag.
template <class Tag, class V> Stored<Tag> fixedValue(const V& value) {
  if constexpr (std::is_same_v<Stored<Tag>, QString>) return QString::fromUtf8(value);
  else return static_cast<Stored<Tag>>(value);
}

// Result tags: the decoded result (or stream item).
template <class Tag> struct ResultOf;
template <> struct ResultOf<tag::Void> { using type = void; };
template <> struct ResultOf<tag::String> { using type = QString; };
template <> struct ResultOf<tag::OptString> { using type = std::optional<QString>; };
template <> struct ResultOf<tag::Bool> { using type = bool; };
template <> struct ResultOf<tag::OptBool> { using type = std::optional<bool>; };
template <> struct ResultOf<tag::I32> { using type = int64_t; };
template <> struct ResultOf<tag::OptI32> { using type = std::optional<int64_t>; };
template <> struct ResultOf<tag::I64> { using type = int64_t; };
template <> struct ResultOf<tag::Usize> { using type = int64_t; };
template <> struct ResultOf<tag::F64> { using type = double; };
template <> struct ResultOf<tag::StringList> { using type = CoreStringList; };
template <> struct ResultOf<tag::OptI32List> { using type = std::optional<std::vector<int32_t>>; };
template <> struct ResultOf<tag::OptCursorShape> { using type = std::optional<CursorShape>; };
template <> struct ResultOf<tag::EventToUI> { using type = EventToUI; };
template <class Tag> using Result = typename ResultOf<Tag>::type;

// What a typed method returns for its call kind.
template <CallKind Kind, class Tag> struct ReturnOf;
template <class Tag> struct ReturnOf<CallKind::async, Tag> { using type = QCoro::Task<Result<Tag>>; };
template <class Tag> struct ReturnOf<CallKind::sync, Tag> { using type = Result<Tag>; };
template <class Tag> struct ReturnOf<CallKind::stream, Tag> { using type = CoreStream<Result<Tag>>; };
template <CallKind Kind, class Tag> using Return = typename ReturnOf<Kind, Tag>::type;

} // namespace bridge
