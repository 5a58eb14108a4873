#pragma once
// How the core reads an on/off option, by the same key rules as the app: "enable-" keys are on
// unless "N"; "allow-" keys and a few named ones are on only when "Y"; any other key is on unless "N".

#include <string_view>

namespace core {

bool optionOn(std::string_view key, std::string_view value);

} // namespace core
