/*
 * Answers whether the user may switch displays while privacy mode is on. An empty privacy mode
 * text allows it outright; otherwise the peer's platform, then the implementation key, then the
 * version decide. The text comes from state that a container registers per peer, and callers pass
 * it on as the implementation key.
 */
#include "models/privacy_mode_rules.h"

#include "common/options.h"
#include "context/shared_state.h"
#include "context/app_context.h"
#include "models/peer_info.h"
#include "models/session_tasks.h"

namespace privacy_mode_rules {

bool isWindowsMode1PrivacyImpl(const QString& key) {
  return key == QLatin1String("privacy_mode_impl_mag") || key == QLatin1String("privacy_mode_impl_exclude_from_capture");
}

} // namespace privacy_mode_rules

bool allowDisplaySwitchInPrivacyMode(AppContext& app, const PeerInfo& pi, const QString& implKey) {
  if (pi.platform == QLatin1String("Mac OS")) return true;
  if (pi.platform != QLatin1String("Windows")) return false;
  if (!privacy_mode_rules::isWindowsMode1PrivacyImpl(implKey)) return false;
  try {
    // The comparison can throw, and the catch then refuses the switch, so only a version known to
    // be new enough passes.
    return versionCmp(app, pi.version, QStringLiteral("1.4.8")) >= 0;
  } catch (const std::exception& e) {
    // Unknown version: keep the displays as they are.
    qCDebug(lcSession).noquote() << "comparing the peer's version failed:" << e.what();
    return false;
  }
}

QString peerPrivacyMode(const DependencyContainer& container, const QString& peerId) {
  // An unregistered peer reads as empty, which privacyModeAllowsDisplaySwitch takes as privacy
  // mode off.
  if (!container.isRegistered<PrivacyModeState::Value>(PrivacyModeState::tag(peerId))) return QString();
  return PrivacyModeState::find(container, peerId)();
}

bool privacyModeAllowsDisplaySwitch(AppContext& app, const PeerInfo& pi, const QString& privacyMode) {
  return privacyMode.isEmpty() || allowDisplaySwitchInPrivacyMode(app, pi, privacyMode);
}
