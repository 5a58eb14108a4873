#include "test_json.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

namespace test_json {

nlohmann::ordered_json parse(std::string_view text) { return nlohmann::ordered_json::parse(text); }

nlohmann::ordered_json parseOrDiscarded(std::string_view text) {
  return nlohmann::ordered_json::parse(text, nullptr, false);
}

std::string dump(const nlohmann::ordered_json& value) { return value.dump(); }

} // namespace test_json

namespace QTest {

template <> char* toString(const nlohmann::ordered_json& value) {
  // Text that is not UTF-8 is shown replaced: a failing comparison must still print.
  return qstrdup(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

} // namespace QTest
