#pragma once
// JSON text in and out, compiled once: the library's parser and serializer are its costliest
// templates, and most of the core's sources read or write JSON text.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace core {

// Throws nlohmann's parse_error when the text is not JSON.
nlohmann::ordered_json parseJson(std::string_view text);
// A discarded value (is_discarded()) when the text is not JSON.
nlohmann::ordered_json parseJsonOrDiscarded(std::string_view text);
// Compact text; throws nlohmann's type_error for text that is not UTF-8, as dump() does.
std::string dumpJson(const nlohmann::ordered_json& value);
// Text that is not UTF-8 is replaced rather than thrown on; indent -1 is compact.
std::string jsonText(const nlohmann::ordered_json& value, int indent = -1);
// A value as the JSON text that an event or answer carries inside it: a JSON string is taken as
// that text already (so a test can hand over text that is no JSON), anything else is written out.
std::string embeddedJsonText(const nlohmann::ordered_json& value);

} // namespace core
