#pragma once
// Version texts as numbers that order like versions: "1.2.10" is greater than "1.2.9".

#include <cstdint>
#include <string_view>

namespace core {

// Up to four dot-separated parts, each read from its leading digits (so "1.2.0-beta" is 1.2.0) and
// capped at 65535; missing parts count as 0; the empty text gives 0.
int64_t versionToNumber(std::string_view version);

} // namespace core
