#pragma once
// JSON text in and out of the app's values, compiled once: the library's parser and serializer are
// its costliest templates, and many of the app's sources read the core's JSON texts.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstdint>
#include <optional>

namespace json_text {

// Throws nlohmann's parse_error when the text is not JSON.
nlohmann::ordered_json parse(const QString& text);
// A discarded value (is_discarded()) when the text is not JSON.
nlohmann::ordered_json parseOrDiscarded(const QString& text);
// Compact text; text that is not UTF-8 is replaced rather than thrown on.
QString dump(const nlohmann::ordered_json& value);

// The value, or JSON null when there is none.
nlohmann::ordered_json textOrNull(const std::optional<QString>& text);
nlohmann::ordered_json boolOrNull(std::optional<bool> value);
nlohmann::ordered_json realOrNull(std::optional<double> value);

// A number read as an integer: an integer that fits, or a real holding a whole number that fits.
// None for anything else: converting a real past the integers' range has no defined result, and the
// JSON library's own get<int>() does it unchecked.
std::optional<int64_t> integerOf(const nlohmann::ordered_json& value);
std::optional<int> intOf(const nlohmann::ordered_json& value);

} // namespace json_text
