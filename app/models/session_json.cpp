/*
 * Turns JSON texts and single event values into checked Qt and C++ values, reporting a bad text as
 * an error number and position.
 */
#include "models/session_json.h"

#include <stdexcept>
#include <string>

QString describeJsonError(const std::exception& e) {
  // parse_error derives from json::exception, so it is tested first; the other way round the byte
  // position would be lost.
  if (auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&e))
    return QStringLiteral("parse error %1 at byte %2").arg(parse->id).arg(qulonglong(parse->byte));
  if (auto* json = dynamic_cast<const nlohmann::json::exception*>(&e))
    return QStringLiteral("JSON error %1").arg(json->id);
  return QString::fromUtf8(e.what());
}

std::optional<nlohmann::ordered_json> decodeJsonObject(const QString& text, QString* why) {
  try {
    auto j = nlohmann::ordered_json::parse(text.toStdString());
    if (j.is_object()) return j;
    if (why) *why = QStringLiteral("not a JSON object");
  } catch (const std::exception& e) {
    if (why) *why = describeJsonError(e);
  }
  return std::nullopt;
}

QString eventText(const nlohmann::ordered_json& evt, const char* key, const QString& fallback) {
  auto it = evt.find(key);
  if (it == evt.end() || it->is_null()) return fallback;
  // dump() would put quotes around a text, so texts are taken out directly; a number 5 becomes "5"
  // through dump().
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return QString::fromStdString(it->dump());
}

int decimalText(const QString& value, const char* what) {
  bool ok = false;
  // " 12 " gives 12; an empty text, "12a" or a number too large for int leaves ok false and
  // throws.
  const int v = value.trimmed().toInt(&ok);
  if (!ok) throw std::invalid_argument(std::string(what) + " is not a decimal text");
  return v;
}
