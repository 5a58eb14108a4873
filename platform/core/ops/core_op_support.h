#pragma once
// Helpers for the handlers that connect the wire to the core's domain: registering a handler per
// operation and turning domain values into answers.

#include "ops/core_state.h"
#include "wire/handler_registry.h"
#include "stores/core_json_text.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace core::ops {

using tavrisol::CoreRequest;
using tavrisol::CoreValue;
using Answer = std::optional<CoreValue>;

inline Answer text(std::string value) { return CoreValue(std::move(value)); }
inline Answer flag(bool value) { return CoreValue(value); }
inline Answer integer(int64_t value) { return CoreValue(value); }
inline Answer real(double value) { return CoreValue(value); }
// The answer of an operation without a result, and the null of an optional one.
inline Answer nothing() { return CoreValue(); }
inline Answer textOrNull(const std::optional<std::string>& value) { return value ? CoreValue(*value) : CoreValue(); }
Answer textList(const std::vector<std::string>& values);

// JSON text for an answer or an event; text that is not UTF-8 is replaced rather than thrown on.
using core::jsonText;

// The texts of a String list argument; elements of another kind are skipped.
std::vector<std::string> textsOf(const CoreValue& value);

inline CoreState& state() { return CoreState::instance(); }

} // namespace core::ops
