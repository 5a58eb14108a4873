/*
 * Converts values to and from the JSON that tests write, and gives handlers reads that do not fail
 * on another kind. The two conversions use the same one-key tags, so a typed list does not come
 * back as a plain one. A new kind therefore needs a branch in both.
 */
#include "wire/core_value.h"
#include "stores/core_json_text.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tavrisol {

std::string CoreValue::text() const {
  auto* s = std::get_if<std::string>(&m_data);
  return s ? *s : std::string();
}

int64_t CoreValue::integer() const {
  // Either integer width is accepted, but nothing else is converted: a double 3.0 or a true reads
  // as 0.
  if (auto* i = std::get_if<int64_t>(&m_data)) return *i;
  if (auto* i = std::get_if<int32_t>(&m_data)) return *i;
  return 0;
}

bool CoreValue::flag() const {
  auto* b = std::get_if<bool>(&m_data);
  // Only a stored true counts, so the integer 1 reads as false.
  return b && *b;
}

namespace {

template <class T> std::vector<T> numbers(const nlohmann::ordered_json& array) {
  // The JSON library also iterates over a single number, as if it were a list of one, so without
  // this check {"u8": 5} would pass as a byte list.
  if (!array.is_array()) throw std::invalid_argument("typed list must be a JSON array");
  std::vector<T> out;
  out.reserve(array.size());
  // Numbers are narrowed without a range check: 300 read as a byte becomes 44. Test data must stay
  // within the range of the element type.
  for (const auto& e : array) out.push_back(e.get<T>());
  return out;
}

} // namespace

CoreValue CoreValue::fromJson(const nlohmann::ordered_json& json) {
  using J = nlohmann::ordered_json;
  switch (json.type()) {
  case J::value_t::null: return {};
  case J::value_t::boolean: return CoreValue(json.get<bool>());
  case J::value_t::number_integer:
  // Unsigned values above the signed 64-bit maximum wrap round: 18446744073709551615 becomes -1.
  case J::value_t::number_unsigned: return CoreValue(json.get<int64_t>());
  case J::value_t::number_float: return CoreValue(json.get<double>());
  case J::value_t::string: return CoreValue(json.get<std::string>());
  case J::value_t::array: {
    List list;
    list.reserve(json.size());
    for (const auto& e : json) list.push_back(fromJson(e));
    return CoreValue(std::move(list));
  }
  case J::value_t::object: {
    // A tag counts only when it is the sole key. An empty object, or {"i32": [1], "x": 2}, ends in
    // the exception below.
    if (json.size() == 1) {
      const auto entry = json.begin();
      const std::string& key = entry.key();
      const auto& inner = entry.value();
      if (key == "u8") return CoreValue(Bytes{numbers<uint8_t>(inner)});
      if (key == "i32") return CoreValue(Int32List{numbers<int32_t>(inner)});
      if (key == "i64") return CoreValue(Int64List{numbers<int64_t>(inner)});
      if (key == "f64") return CoreValue(Float64List{numbers<double>(inner)});
      if (key == "ext_u8") return CoreValue(ExternalBytes{numbers<uint8_t>(inner)});
      // The factory is needed because the constructor taking an int widens it to 64 bits, which
      // would lose the kind.
      if (key == "int32") return CoreValue::int32(inner.get<int32_t>());
      if (key == "kind") return CoreValue(UnknownKind{inner.get<int>()});
    }
    throw std::invalid_argument("unknown value object: " + core::dumpJson(json));
  }
  default: throw std::invalid_argument("unsupported JSON value: " + core::dumpJson(json));
  }
}

nlohmann::ordered_json CoreValue::toJson() const {
  using J = nlohmann::ordered_json;
  return std::visit(
      [](const auto& v) -> J {
        using T = std::decay_t<decltype(v)>;
        // The branches are chosen at compile time and the last one takes plain lists. A new kind
        // that cannot be iterated fails to compile there until it gets a branch.
        if constexpr (std::is_same_v<T, std::monostate>) return nullptr;
        else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int64_t> || std::is_same_v<T, double> ||
                           std::is_same_v<T, std::string>)
          return v;
        else if constexpr (std::is_same_v<T, int32_t>) return J{{"int32", v}};
        else if constexpr (std::is_same_v<T, Bytes>) return J{{"u8", v.data}};
        else if constexpr (std::is_same_v<T, Int32List>) return J{{"i32", v.data}};
        else if constexpr (std::is_same_v<T, Int64List>) return J{{"i64", v.data}};
        else if constexpr (std::is_same_v<T, Float64List>) return J{{"f64", v.data}};
        else if constexpr (std::is_same_v<T, ExternalBytes>) return J{{"ext_u8", v.data}};
        else if constexpr (std::is_same_v<T, UnknownKind>) return J{{"kind", v.kind}};
        else {
          // Starts as an array on purpose: a default JSON value is null, and an empty list would
          // then be written as null.
          J array = J::array();
          for (const auto& e : v) array.push_back(e.toJson());
          return array;
        }
      },
      m_data);
}

} // namespace tavrisol
