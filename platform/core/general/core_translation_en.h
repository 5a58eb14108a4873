#pragma once
// The English texts of the message keys.

#include <string_view>
#include <vector>

namespace core {

struct EnglishText {
  std::string_view key;
  std::string_view text;
};

// Sorted by key.
const std::vector<EnglishText>& englishTexts();

} // namespace core
