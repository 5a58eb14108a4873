#include "json_compare.h"

#include <QTest>

namespace {

template <class J> char* brisenJsonCompareText(const J& value) {
  // A test's string may hold bytes that are not UTF-8: replaced, never thrown from a failure message.
  return qstrdup(value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace).c_str());
}

template <class J>
bool brisenJsonCompare(const J& a, const J& e, const char* actual, const char* expected, const char* file, int line) {
  // The texts are written only for a failure; Qt Test frees them.
  return QTest::compare_helper(
      a == e, "Compared values are not the same", [&a] { return static_cast<const char*>(brisenJsonCompareText(a)); },
      [&e] { return static_cast<const char*>(brisenJsonCompareText(e)); }, actual, expected, file, line);
}

} // namespace

namespace QTest {
bool qCompare(const nlohmann::json& actualValue, const nlohmann::json& expectedValue, const char* actual,
              const char* expected, const char* file, int line) {
  return brisenJsonCompare(actualValue, expectedValue, actual, expected, file, line);
}
bool qCompare(const nlohmann::ordered_json& actualValue, const nlohmann::ordered_json& expectedValue,
              const char* actual, const char* expected, const char* file, int line) {
  return brisenJsonCompare(actualValue, expectedValue, actual, expected, file, line);
}
} // namespace QTest
