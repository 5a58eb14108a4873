/*
 * Builds scale and pan events and writes them as nested JSON, where the type decides the shape of
 * the inner value.
 */
#include "models/pointer_event_to_core.h"

#include <nlohmann/json.hpp>

PointerEventToCore PointerEventToCore::scaleBy(int64_t value) {
  PointerEventToCore e;
  e.type = QStringLiteral("scale");
  e.scale = value;
  return e;
}

PointerEventToCore PointerEventToCore::pan(const QString& type, int64_t x, int64_t y) {
  PointerEventToCore e;
  e.type = type;
  e.x = x;
  e.y = y;
  return e;
}

nlohmann::ordered_json PointerEventToCore::toJson() const {
  nlohmann::ordered_json value;
  if (type == QLatin1String("scale")) value = scale;
  else value = nlohmann::ordered_json{{"x", x}, {"y", y}};
  // scaleBy(5) gives an inner "v" of 5 beside "t": "scale"; a pan by 3, -2 gives {"x": 3, "y":
  // -2}.
  return nlohmann::ordered_json{{"k", kind.toStdString()}, {"v", {{"t", type.toStdString()}, {"v", std::move(value)}}}};
}

QString PointerEventToCore::toJsonText() const { return QString::fromStdString(toJson().dump()); }
