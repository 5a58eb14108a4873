#pragma once
// Translation of the texts the app shows: message keys become English sentences, an English phrase
// or an unknown key comes back as it is. A key may carry one value in braces
// ("new-version-of-{BrisenDesk}-tip"): it is looked up with "{}" in its place and the value is put
// into the sentence.

#include <string>
#include <string_view>

namespace core {

std::string translate(std::string_view name, std::string_view locale);

// The languages the core can show: a JSON list of [code, name in that language].
std::string languagesJson();

} // namespace core
