#pragma once
// Whether the user may switch between the peer's displays while privacy mode is on. The toolbar's
// display buttons, the display toggles and the session's shortcut actions all ask this one rule.

class AppContext;
class DependencyContainer;
class PeerInfo;
class QString;

namespace privacy_mode_rules {
// The Windows implementations that keep the other displays capturable.
bool isWindowsMode1PrivacyImpl(const QString& key);
} // namespace privacy_mode_rules

// Any implementation on a Mac OS peer; on a Windows peer from 1.4.8, the mode-1 implementations only.
bool allowDisplaySwitchInPrivacyMode(AppContext& app, const PeerInfo& pi, const QString& implKey);

// The peer's privacy-mode text (the active implementation's key); empty while off or while no page
// has registered the peer's states.
QString peerPrivacyMode(const DependencyContainer& container, const QString& peerId);

// Privacy mode is off, or it allows switching displays.
bool privacyModeAllowsDisplaySwitch(AppContext& app, const PeerInfo& pi, const QString& privacyMode);
