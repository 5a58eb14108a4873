#pragma once
// The locales the app offers, in the order it lists them. Kept as plain codes rather than QLocale:
// "kz" and "vn" are the codes the translations are stored under, and QLocale would turn them into
// "kk" and "vi" (or reject them).

#include <QString>

#include <array>

class QLocale;

struct SupportedLocale {
  const char* languageCode;
  const char* countryCode; // null when the locale names only a language

private:
  // "en_US", "fr".
  QString name() const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QString name(const SupportedLocale& self) { return self.name(); }
  };
};

inline constexpr std::array<SupportedLocale, 43> supportedLocales{{
    {"en", "US"}, {"zh", "CN"}, {"zh", "TW"}, {"zh", "SG"}, {"fr", nullptr}, {"de", nullptr}, {"it", nullptr},
    {"ja", nullptr}, {"cs", nullptr}, {"pl", nullptr}, {"ko", nullptr}, {"hu", nullptr}, {"pt", nullptr},
    {"ru", nullptr}, {"sk", nullptr}, {"id", nullptr}, {"da", nullptr}, {"eo", nullptr}, {"tr", nullptr},
    {"kz", nullptr}, {"es", nullptr}, {"nl", nullptr}, {"nb", nullptr}, {"et", nullptr}, {"eu", nullptr},
    {"bg", nullptr}, {"be", nullptr}, {"vn", nullptr}, {"uk", nullptr}, {"fa", nullptr}, {"ca", nullptr},
    {"el", nullptr}, {"sv", nullptr}, {"sq", nullptr}, {"sr", nullptr}, {"th", nullptr}, {"sl", nullptr},
    {"ro", nullptr}, {"lt", nullptr}, {"lv", nullptr}, {"ar", nullptr}, {"he", nullptr}, {"hr", nullptr},
}};

// The supported locale the app takes for the platform's: the one of the same language and country,
// else the first of the same language, else the first of the same country, else the first (en_US).
const SupportedLocale& resolveSupportedLocale(const QLocale& platform);

// Whether the locale's text runs right to left (Arabic, Hebrew and Persian among the supported).
bool isRightToLeft(const SupportedLocale& locale);
