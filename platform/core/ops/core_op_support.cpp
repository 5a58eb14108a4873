/*
 * Turns string vectors into list values and back for the operation handlers.
 */
#include "ops/core_op_support.h"
#include "stores/core_json_text.h"

namespace core::ops {

Answer textList(const std::vector<std::string>& values) {
  CoreValue::List list;
  for (const auto& value : values) list.emplace_back(value);
  return CoreValue(std::move(list));
}


std::vector<std::string> textsOf(const CoreValue& value) {
  // A value that is no list gives an empty vector, as an empty list does.
  std::vector<std::string> out;
  if (const auto* list = value.list())
    for (const auto& item : *list)
      if (std::holds_alternative<std::string>(item.storage())) out.push_back(item.text());
  return out;
}

} // namespace core::ops
