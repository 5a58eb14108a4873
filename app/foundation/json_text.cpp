/*
 * Converts between Qt texts, optionals and JSON whose objects keep their insertion order. parse
 * throws on bad text while parseOrDiscarded does not, dump writes one compact line and replaces
 * invalid UTF-8, and an empty optional becomes null. integerOf decides what counts as a whole
 * number, and intOf narrows its result.
 */
#include "foundation/json_text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace json_text {

nlohmann::ordered_json parse(const QString& text) { return nlohmann::ordered_json::parse(text.toStdString()); }

// The false turns exceptions off: bad text gives a value whose is_discarded() is true, which
// callers must test first.
nlohmann::ordered_json parseOrDiscarded(const QString& text) {
  return nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
}

QString dump(const nlohmann::ordered_json& value) {
  return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

nlohmann::ordered_json textOrNull(const std::optional<QString>& text) {
  return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json boolOrNull(std::optional<bool> value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json realOrNull(std::optional<double> value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

std::optional<int64_t> integerOf(const nlohmann::ordered_json& value) {
  // Tested first because is_number_integer() is true for unsigned values too. Whole floats count
  // as well: 3.0 gives 3, 3.5 gives none.
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    if (u > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return int64_t(u);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (!value.is_number_float()) return std::nullopt;
  const double d = value.get<double>();
  // 2^63 itself is past the range; every double below it in magnitude converts exactly.
  if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
    return std::nullopt;
  return int64_t(d);
}

std::optional<int> intOf(const nlohmann::ordered_json& value) {
  const auto v = integerOf(value);
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return std::nullopt;
  return int(*v);
}

} // namespace json_text
