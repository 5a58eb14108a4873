#pragma once
// How option texts read as booleans and how booleans are written back, the defaults that depend on
// the build, and the Windows release classification. The single source of truth for boolean options.

#include <QString>

#include <functional>
#include <optional>

bool option2bool(const QString& key, const QString& value);
QString bool2option(const QString& key, bool on, bool customClient);

// Build-dependent defaults; the custom-client answer is asked of the core once per window.
class BuildFlags {
public:
  explicit BuildFlags(std::function<bool()> askCustomClient) : m_ask(std::move(askCustomClient)) {}

  bool isCustomClient();
  QString defaultOptionNo() { return isCustomClient() ? QStringLiteral("N") : QString(); }
  QString defaultOptionLang() { return isCustomClient() ? QStringLiteral("default") : QString(); }
  QString defaultOptionTheme() { return isCustomClient() ? QStringLiteral("system") : QString(); }
  QString defaultOptionWhitelist() { return isCustomClient() ? QStringLiteral(",") : QString(); }
  QString defaultOptionApproveMode() { return isCustomClient() ? QStringLiteral("password-click") : QString(); }
  QString defaultOptionAccessMode() { return isCustomClient() ? QStringLiteral("custom") : QString(); }
  QString bool2option(const QString& key, bool on) { return ::bool2option(key, on, isCustomClient()); }

private:
  QString defaultOptionYes() { return isCustomClient() ? QStringLiteral("Y") : QString(); }

  std::function<bool()> m_ask;
  std::optional<bool> m_customClient;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QString defaultOptionYes(BuildFlags& self) { return self.defaultOptionYes(); }
  };
};

enum class WindowsTarget { xp, vista, w7, w8, w8_1, w10, w11 };
WindowsTarget getWindowsTarget(int buildNumber);

// A whitelist option holds something when it is neither empty nor ",".
bool whitelistValueNotEmpty(const QString& value);

// "Failed to ...: ..." texts are translated piece by piece; everything else in one lookup.
QString translateText(const QString& text, const std::function<QString(const QString&)>& lookup);
