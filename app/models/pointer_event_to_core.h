#pragma once
// One pointer message for the core's session_send_pointer: a touch scale step or a touch pan, as
// {"k": kind, "v": {"t": type, "v": value}}.

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

struct PointerEventToCore {
  QString kind = QStringLiteral("touch");
  QString type; // "scale", "pan_start", "pan_update", "pan_end"
  int64_t scale = 0; // "scale": the change times 1000; 0 ends a pinch
  int64_t x = 0;     // the pan types: {"x", "y"}
  int64_t y = 0;

  static PointerEventToCore scaleBy(int64_t value);
  static PointerEventToCore pan(const QString& type, int64_t x, int64_t y);

  nlohmann::ordered_json toJson() const;
  QString toJsonText() const;
};
