/*
 * Wraps nlohmann's parse and dump in plain functions that differ mainly in how they meet bad
 * input: by throwing, by a discarded value, or by replacing bytes.
 */
#include "stores/core_json_text.h"

#include <nlohmann/json.hpp>

namespace core {

nlohmann::ordered_json parseJson(std::string_view text) { return nlohmann::ordered_json::parse(text); }

nlohmann::ordered_json parseJsonOrDiscarded(std::string_view text) {
  return nlohmann::ordered_json::parse(text, nullptr, false);
}

std::string dumpJson(const nlohmann::ordered_json& value) { return value.dump(); }

std::string jsonText(const nlohmann::ordered_json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The string value "{}" comes back as {} without quotes.
std::string embeddedJsonText(const nlohmann::ordered_json& value) {
  return value.is_string() ? value.get<std::string>() : jsonText(value);
}

} // namespace core
