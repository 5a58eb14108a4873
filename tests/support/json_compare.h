#pragma once
// QCOMPARE of two JSON documents as one compiled function rather than Qt Test's template, which every
// test batch instantiated again for each document type; a failure prints both documents.

#include <nlohmann/json.hpp>

namespace QTest {
bool qCompare(const nlohmann::json& actualValue, const nlohmann::json& expectedValue, const char* actual,
              const char* expected, const char* file, int line);
bool qCompare(const nlohmann::ordered_json& actualValue, const nlohmann::ordered_json& expectedValue,
              const char* actual, const char* expected, const char* file, int line);
} // namespace QTest
