/*
 * Turns text into a double; failed parses, NaN and infinities give none.
 */
#include "foundation/finite_number.h"

#include <cmath>

std::optional<double> readFiniteNumber(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}
