#pragma once
// JSON for the core's tests, compiled once: JSON text read and written, and JSON values printed as
// text when QCOMPARE finds them different. The library's parser and serializer are its costliest
// templates, and Qt Test's generic printer would search every conversion the JSON type offers for
// a debug stream operator, in every test source that compares JSON.

// qfloat16 complete: QCOMPARE on JSON values looks at their conversions to it.
#include <QFloat16>
#include <QtTest/qtestcase.h>

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace test_json {

// Throws nlohmann's parse_error when the text is not JSON.
nlohmann::ordered_json parse(std::string_view text);
// A discarded value (is_discarded()) when the text is not JSON.
nlohmann::ordered_json parseOrDiscarded(std::string_view text);
// Compact text.
std::string dump(const nlohmann::ordered_json& value);

} // namespace test_json

namespace QTest {
template <> char* toString(const nlohmann::ordered_json& value);
} // namespace QTest
