#pragma once
// Conversions between the byte texts of this platform and the UTF-16 texts the runner works in.

#include <optional>
#include <string>
#include <string_view>

namespace os {

// Strict UTF-16 to UTF-8: a lone surrogate makes the conversion fail.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// Bytes (normally UTF-8) to UTF-16 without losing any: a byte that is not part of a valid UTF-8
// sequence becomes the lone surrogate U+DC00 + byte, so a strict conversion back refuses it.
std::u16string BytesToUtf16(std::string_view bytes);

} // namespace os
