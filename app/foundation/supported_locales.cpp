/*
 * Chooses the app's locale for the platform's by comparing plain language and country codes, and
 * tells a locale's text direction through Qt.
 */
#include "foundation/supported_locales.h"

#include <QLocale>

QString SupportedLocale::name() const {
  QString text = QLatin1String(languageCode);
  if (countryCode) text += QLatin1Char('_') + QLatin1String(countryCode);
  return text;
}

const SupportedLocale& resolveSupportedLocale(const QLocale& platform) {
  const QString language = QLocale::languageToCode(platform.language());
  // An unspecified territory becomes an empty text, which the country comparison below skips.
  const QString country = platform.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(platform.territory());
  const SupportedLocale* sameLanguage = nullptr;
  const SupportedLocale* sameCountry = nullptr;
  // One pass suffices: an exact match returns at once, and the first weaker match of each sort is
  // remembered. Table order therefore matters: Chinese with an unlisted country gives zh_CN, the
  // first "zh" entry.
  for (const SupportedLocale& locale : supportedLocales) {
    const bool languageMatches = language == QLatin1String(locale.languageCode);
    if (languageMatches && locale.countryCode && country == QLatin1String(locale.countryCode)) return locale;
    if (languageMatches && !sameLanguage) sameLanguage = &locale;
    if (!sameCountry && locale.countryCode && !country.isEmpty() && country == QLatin1String(locale.countryCode))
      sameCountry = &locale;
  }
  if (sameLanguage) return *sameLanguage;
  // Reached only when no entry has the platform's language; entries without a country cannot be
  // chosen here.
  if (sameCountry) return *sameCountry;
  return supportedLocales.front();
}

bool isRightToLeft(const SupportedLocale& locale) {
  // Codes Qt does not know ("kz", "vn") read as its C locale, which runs left to right.
  return QLocale(QLatin1String(locale.languageCode)).textDirection() == Qt::RightToLeft;
}
