#include "foundation/json_text.h"

#include <nlohmann/json.hpp>

namespace json_text {

nlohmann::ordered_json parse(const QString& text) { return nlohmann::ordered_json::parse(text.toStdString()); }

nlohmann::ordered_json parseOrDiscarded(const QString& text) {
  return nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
}

QString dump(const nlohmann::ordered_json& value) {
  return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

nlohmann::ordered_json textOrNull(const std::optional<QString>& text) {
  return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json boolOrNull(std::optional<bool> value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json realOrNull(std::optional<double> value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace json_text
