#include "foundation/supported_locales.h"

QString SupportedLocale::name() const {
  QString text = QLatin1String(languageCode);
  if (countryCode) text += QLatin1Char('_') + QLatin1String(countryCode);
  return text;
}
