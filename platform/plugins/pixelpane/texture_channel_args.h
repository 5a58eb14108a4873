#pragma once
// Reading the integer argument the texture channels take ({"key": int} or {"id": int}).

#include <uiengine/codec.h>

#include <QString>

#include <optional>

inline std::optional<int64_t> integerArgument(const uiengine::Value& arguments, const char* name) {
  if (!arguments.isMap()) return std::nullopt;
  const uiengine::Value* v = arguments.find(QString::fromLatin1(name));
  if (!v || !v->isInt()) return std::nullopt;
  return v->asInt();
}
