#pragma once
// The JSON library's most used instantiations, compiled once in brisen_json. A source that sees these
// declarations (the precompiled headers hold this file) calls those copies instead of compiling its
// own: in the sanitizer build they were a third to a half of the code of a source that reads or
// writes JSON. The list is a choice of cost, not of correctness: what it leaves out is instantiated
// where it is used, as without this file.
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

// PREFIX is `extern` for the declarations below and empty in brisen_json's sources.
// The document's heaviest members (copying, building from a braced list, destroying, writing, the
// element access most code uses, object and array) rather than the whole class: all of it is one long
// step to compile.
// J is the document type.
#define BRISEN_JSON_DOCUMENT(PREFIX, J)                                                                  \
  PREFIX template class std::vector<J>;                                                                 \
  PREFIX template class nlohmann::detail::json_ref<J>;                                                  \
  PREFIX template class nlohmann::detail::serializer<J>;                                                \
  PREFIX template union J::json_value;                                                                  \
  PREFIX template J::basic_json(const J&);                                                              \
  PREFIX template J::basic_json(J&&) noexcept;                                                          \
  PREFIX template J::basic_json(J::initializer_list_t, bool, nlohmann::detail::value_t);                \
  PREFIX template J::~basic_json() noexcept;                                                            \
  PREFIX template J& J::operator=(J) noexcept;                                                          \
  PREFIX template J::string_t J::dump(int, char, bool, nlohmann::detail::error_handler_t) const;        \
  PREFIX template J::reference J::operator[](J::size_type);                                             \
  PREFIX template J::const_reference J::operator[](J::size_type) const;                                 \
  PREFIX template J::reference J::operator[](J::object_t::key_type);                                    \
  PREFIX template J::const_reference J::operator[](const J::object_t::key_type&) const;                 \
  PREFIX template J::reference J::at(const J::object_t::key_type&);                                     \
  PREFIX template J::const_reference J::at(const J::object_t::key_type&) const;                         \
  PREFIX template void J::push_back(J&&);                                                               \
  PREFIX template void J::push_back(const J&);                                                          \
  PREFIX template J::size_type J::size() const noexcept;                                                \
  PREFIX template bool J::empty() const noexcept;                                                       \
  PREFIX template J J::object(J::initializer_list_t);                                                   \
  PREFIX template J J::array(J::initializer_list_t);

// Parsing from a std::string and from a character pointer (literals, QByteArray's data); parse's own
// body for a string, which every caller instantiated again.
#define BRISEN_JSON_PARSING(PREFIX, J)                                                                   \
  PREFIX template class nlohmann::detail::json_sax_dom_parser<J>;                                       \
  PREFIX template class nlohmann::detail::json_sax_dom_callback_parser<J>;                              \
  PREFIX template class nlohmann::detail::lexer<J, nlohmann::detail::iterator_input_adapter<const char*>>; \
  PREFIX template class nlohmann::detail::parser<J, nlohmann::detail::iterator_input_adapter<const char*>>; \
  PREFIX template class nlohmann::detail::lexer<J, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>; \
  PREFIX template class nlohmann::detail::parser<J, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>; \
  PREFIX template J J::parse<std::string>(std::string&&, const J::parser_callback_t, const bool, const bool); \
  PREFIX template J J::parse<std::string&>(std::string&, const J::parser_callback_t, const bool, const bool); \
  PREFIX template J J::parse<const std::string&>(const std::string&, const J::parser_callback_t, const bool, const bool);

BRISEN_JSON_DOCUMENT(extern, nlohmann::json)
BRISEN_JSON_DOCUMENT(extern, nlohmann::ordered_json)
BRISEN_JSON_PARSING(extern, nlohmann::json)
BRISEN_JSON_PARSING(extern, nlohmann::ordered_json)
extern template class std::map<std::string, nlohmann::json, std::less<>>;
