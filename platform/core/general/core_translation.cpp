/*
 * Looks a text up in the English table as it stands, then once more with the value between its
 * first braces taken out, and otherwise gives it back unchanged.
 */
#include "general/core_translation.h"

#include "general/core_translation_en.h"

#include <algorithm>

namespace core {
namespace {

// The binary search needs the table sorted by key in plain byte order; an entry out of place may
// not be found.
const std::string_view* findEnglish(std::string_view key) {
  const auto& table = englishTexts();
  const auto it = std::lower_bound(table.begin(), table.end(), key,
                                   [](const EnglishText& entry, std::string_view k) { return entry.key < k; });
  return it != table.end() && it->key == key ? &it->text : nullptr;
}

} // namespace

std::string translate(std::string_view name, std::string_view /*locale*/) {
  // Only English is known, so every locale reads the English table.
  if (const auto* text = findEnglish(name)) return std::string(*text);
  // For "a{x}b", open is 1 and close is 3: the key looked up is "a{}b", and "x" replaces the first
  // "{}" of its sentence.
  const auto open = name.find('{');
  const auto close = open == std::string_view::npos ? open : name.find('}', open);
  if (close != std::string_view::npos) {
    std::string templ(name.substr(0, open + 1));
    templ += name.substr(close);
    if (const auto* text = findEnglish(templ)) {
      const std::string_view value = name.substr(open + 1, close - open - 1);
      std::string out(*text);
      if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
      return out;
    }
  }
  return std::string(name);
}

std::string languagesJson() { return R"([["en","English"]])"; }

} // namespace core
