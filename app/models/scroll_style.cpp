/*
 * Converts between the three scroll styles and their text names; the throwing reader is built on
 * the optional one, so both accept exactly the same names.
 */
#include "models/scroll_style.h"

#include <stdexcept>

QString scrollStyleName(ScrollStyle style) {
  switch (style) {
  case ScrollStyle::scrollbar: return QStringLiteral("scrollbar");
  case ScrollStyle::scrollauto: return QStringLiteral("scrollauto");
  case ScrollStyle::scrolledge: return QStringLiteral("scrolledge");
  }
  // Reached only by a value outside the enumerators, such as a cast integer, since each named case
  // returns above.
  return QStringLiteral("scrollauto");
}

std::optional<ScrollStyle> scrollStyleFromName(const QString& name) {
  if (name == QLatin1String("scrollbar")) return ScrollStyle::scrollbar;
  if (name == QLatin1String("scrollauto")) return ScrollStyle::scrollauto;
  if (name == QLatin1String("scrolledge")) return ScrollStyle::scrolledge;
  return std::nullopt;
}

ScrollStyle scrollStyleFromString(const QString& text) {
  if (auto style = scrollStyleFromName(text)) return *style;
  throw std::invalid_argument(QStringLiteral("Unknown ScrollStyle string value: '%1'").arg(text).toStdString());
}
