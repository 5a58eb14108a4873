#pragma once
// Decoding the core's session texts. The texts carry clipboard contents and password hashes, so a
// failure is described without any of the text: the error and the text's length only.

#include <QString>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>

// What went wrong, never quoting the input (a parse error of the JSON library would).
QString describeJsonError(const std::exception& e);

// An event's value as text: texts as they are, other JSON values in their JSON form, a missing or
// null key as `fallback`.
QString eventText(const nlohmann::ordered_json& evt, const char* key, const QString& fallback = QString());

// A decimal text (blanks around it allowed); throws std::invalid_argument naming `what` otherwise.
int decimalText(const QString& value, const char* what);

// The text as a JSON object; none for anything else (not JSON, or JSON of another kind), with
// `why` set to a description that quotes none of the text.
std::optional<nlohmann::ordered_json> decodeJsonObject(const QString& text, QString* why = nullptr);
