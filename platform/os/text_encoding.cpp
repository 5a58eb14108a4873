/*
 * Converts between UTF-16 and bytes one code point at a time. The two directions treat bad input
 * differently: Utf16ToUtf8 gives up at the first unpaired surrogate, while BytesToUtf16 carries on
 * and marks each undecodable byte with a low surrogate that has no partner.
 */
#include "os/text_encoding.h"

#include <cstdint>

namespace os {

namespace {

// Picks the shortest form by range: U+20AC is below 0x10000 and becomes E2 82 AC. Callers must not
// pass a surrogate, which is not tested here.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(char16_t(cp));
  } else {
    // Leaves 20 bits, ten for each half: U+1F600 becomes 0xF600 and is written as D83D DE00.
    cp -= 0x10000;
    out.push_back(char16_t(0xD800 | (cp >> 10)));
    out.push_back(char16_t(0xDC00 | (cp & 0x3FF)));
  }
}

// Length of the valid UTF-8 sequence at the start of bytes and its code point; 0 when invalid.
size_t decodeUtf8(std::string_view bytes, char32_t& cp) {
  // The view must not be empty; BytesToUtf16 makes sure of that.
  const auto b0 = uint8_t(bytes[0]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t length;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    // A continuation byte, or 0xF8 and above, cannot start a sequence.
    return 0;
  }
  // Keeps the loop from reading past the end of a sequence that was cut off.
  if (bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = uint8_t(bytes[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, encoded surrogates and values past Unicode are not UTF-8.
  if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return length;
}

} // namespace

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      const char32_t cp = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      appendUtf8(out, cp);
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string BytesToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t cp = 0;
    size_t used = decodeUtf8(bytes, cp);
    if (used == 0) {
      // Bytes below 0x80 always decode, so the marker lies in U+DC80 to U+DCFF: byte 0xFF becomes
      // U+DCFF. Using up a single byte lets decoding resume at the next one.
      cp = 0xDC00 + uint8_t(bytes[0]);
      used = 1;
    }
    appendUtf16(out, cp);
    bytes.remove_prefix(used);
  }
  return out;
}

} // namespace os
