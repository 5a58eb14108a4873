/*
 * Converts option texts to booleans and back by the key's prefix or name, sorts Windows builds
 * into releases, and translates compound failure messages. Reading and writing both ask
 * isOnOnlyWhenY, so a key added there changes its default in both directions. BuildFlags supplies
 * the custom-client answer, which decides whether a default state is written as a letter or left
 * empty.
 */
#include "foundation/option_rules.h"

#include <QStringList>

namespace {

bool isOnOnlyWhenY(const QString& key) {
  return key.startsWith(QLatin1String("allow-")) || key == QLatin1String("stop-service") ||
         key == QLatin1String("direct-server") || key == QLatin1String("force-always-relay");
}

} // namespace

bool option2bool(const QString& key, const QString& value) {
  if (key.startsWith(QLatin1String("enable-"))) return value != QLatin1String("N");
  if (isOnOnlyWhenY(key)) return value == QLatin1String("Y");
  return value != QLatin1String("N");
}

QString bool2option(const QString& key, bool on, bool customClient) {
  const QString yes = customClient ? QStringLiteral("Y") : QString();
  const QString no = customClient ? QStringLiteral("N") : QString();
  // These three are always written explicitly although they read like every "enable-" key.
  const bool explicitEnable = key == QLatin1String("enable-udp-punch") || key == QLatin1String("enable-ipv6-punch") ||
                              key == QLatin1String("enable-webrtc");
  // Only "off" needs a letter here, because an empty text already reads as on in option2bool.
  if (key.startsWith(QLatin1String("enable-")) && !explicitEnable) return on ? yes : QStringLiteral("N");
  // The mirror case: empty reads as off, so "on" must be written as "Y".
  if (isOnOnlyWhenY(key)) return on ? QStringLiteral("Y") : no;
  return on ? QStringLiteral("Y") : QStringLiteral("N");
}

bool BuildFlags::isCustomClient() {
  // Asked on first use and then kept; without a callback the answer is false.
  if (!m_customClient) m_customClient = m_ask ? m_ask() : false;
  return *m_customClient;
}

WindowsTarget getWindowsTarget(int build) {
  // Thresholds descend and the first match wins, so 19045 misses 22000 and gives w10.
  if (build >= 22000) return WindowsTarget::w11;
  if (build >= 10240) return WindowsTarget::w10;
  if (build >= 9600) return WindowsTarget::w8_1;
  if (build >= 9200) return WindowsTarget::w8;
  if (build >= 7601) return WindowsTarget::w7;
  if (build >= 6002) return WindowsTarget::vista;
  return WindowsTarget::xp;
}

bool whitelistValueNotEmpty(const QString& value) { return !value.isEmpty() && value != QLatin1String(","); }

QString translateText(const QString& text, const std::function<QString(const QString&)>& lookup) {
  const QString separator = QStringLiteral(": ");
  if (text.startsWith(QLatin1String("Failed to")) && text.contains(separator)) {
    QStringList pieces = text.split(separator);
    // Split pieces no longer hold the separator, so each recursive call ends in one lookup.
    for (auto& piece : pieces) piece = translateText(piece, lookup);
    return pieces.join(separator);
  }
  return lookup(text);
}
