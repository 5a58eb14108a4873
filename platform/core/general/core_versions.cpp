/*
 * Packs a version's parts into one integer, 16 bits each with the first part highest.
 */
#include "general/core_versions.h"

#include <algorithm>

namespace core {

int64_t versionToNumber(std::string_view version) {
  int64_t number = 0;
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    int64_t value = 0;
    if (pos < version.size()) {
      const std::size_t end = std::min(version.find('.', pos), version.size());
      // Capping after each digit keeps a long run of digits from overflowing and the part within
      // its 16 bits.
      for (std::size_t i = pos; i < end && version[i] >= '0' && version[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (version[i] - '0'), 65535);
      pos = end + 1;
    }
    number = (number << 16) | value;
  }
  return number;
}

} // namespace core
