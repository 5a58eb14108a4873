#pragma once
// Decoding the core's session texts. The texts carry clipboard contents and password hashes, so a
// failure is described without any of the text: the error and the text's length only.

#include <QString>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>

// What went wrong, never quoting the input (a parse error of the JSON library would).
QString describeJsonError(const std::exception& e);

// The text as a JSON object; none for anything else (not JSON, or JSON of another kind), with
// `why` set to a description that quotes none of the text.
std::optional<nlohmann::ordered_json> decodeJsonObject(const QString& text, QString* why = nullptr);
