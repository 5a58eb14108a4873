/*
 * Formats a cursor's fields as text in declaration order, leaving the pixel bytes to bytesText.
 */
#include "generated_bridge/cursor_shape.h"

#include "generated_bridge/event_to_ui.h"

QString CursorShape::toString() const {
  // Takes int64_t so that no field is narrowed.
  const auto num = [](int64_t i) { return QString::number(i); };
  return QStringLiteral("CursorShape(hotx: ") + num(hotx) + QStringLiteral(", hoty: ") + num(hoty) +
         QStringLiteral(", width: ") + num(width) + QStringLiteral(", height: ") + num(height) +
         QStringLiteral(", colors: ") + bytesText(colors) + QLatin1Char(')');
}
