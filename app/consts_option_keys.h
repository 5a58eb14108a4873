#pragma once
// The table of option keys: every key the app reads or writes, its store and the form of its value.
// A boolean key's empty reading is not written here: it follows from option_rules.h (option2bool),
// and the table's test checks that the two agree. Screens name their keys through the constants below.

#include <QStringView>

#include <span>
#include <string_view>

enum class OptionStore { main, local, uiLocal, buildin, userDefault, peer, peerUi, session, sessionToggle, sessionUi };

enum class OptionForm {
  boolEnable, // empty reads on; on is written as "Y" in a custom client, else the empty text; off as "N"
  boolAllow,  // empty reads off; on is written as "Y"; off as "N" in a custom client, else the empty text
  boolYN,     // empty reads on; written as "Y" and "N" in every client
  yOnly,      // on only when "Y", compared directly
  toggle,     // a session flag the core flips
  text,
  number,
  word,
  json,
  list,
};

struct OptionKeyRow {
  std::string_view key;
  OptionStore store;
  OptionForm form;
};

std::span<const OptionKeyRow> optionKeyTable();
// Null when the store has no such key.
const OptionKeyRow* findOptionKey(OptionStore store, QStringView key);
bool isBoolForm(OptionForm form);

// The keys the settings page names.
namespace opt {
// main store
inline constexpr char accessMode[] = "access-mode";
inline constexpr char approveMode[] = "approve-mode";
inline constexpr char allowNumericOneTimePassword[] = "allow-numeric-one-time-password";
inline constexpr char allowRemoteConfigModification[] = "allow-remote-config-modification";
inline constexpr char allowAutoDisconnect[] = "allow-auto-disconnect";
inline constexpr char autoDisconnectTimeout[] = "auto-disconnect-timeout";
inline constexpr char allowOnlyConnWindowOpen[] = "allow-only-conn-window-open";
inline constexpr char allowAutoRecordIncoming[] = "allow-auto-record-incoming";
inline constexpr char allowAutoUpdate[] = "allow-auto-update";
inline constexpr char allowRemoveWallpaper[] = "allow-remove-wallpaper";
inline constexpr char directServer[] = "direct-server";
inline constexpr char directAccessPort[] = "direct-access-port";
inline constexpr char enableAbr[] = "enable-abr";
inline constexpr char enableAudio[] = "enable-audio";
inline constexpr char enableBlockInput[] = "enable-block-input";
inline constexpr char enableCamera[] = "enable-camera";
inline constexpr char enableClipboard[] = "enable-clipboard";
inline constexpr char enableDirectxCapture[] = "enable-directx-capture";
inline constexpr char enableFileTransfer[] = "enable-file-transfer";
inline constexpr char enableHwcodec[] = "enable-hwcodec";
inline constexpr char enableKeyboard[] = "enable-keyboard";
inline constexpr char enableLanDiscovery[] = "enable-lan-discovery";
inline constexpr char enablePrivacyMode[] = "enable-privacy-mode";
inline constexpr char enableRecordSession[] = "enable-record-session";
inline constexpr char enableRemotePrinter[] = "enable-remote-printer";
inline constexpr char enableRemoteRestart[] = "enable-remote-restart";
inline constexpr char enableTerminal[] = "enable-terminal";
inline constexpr char enableTrustedDevices[] = "enable-trusted-devices";
inline constexpr char enableTunnel[] = "enable-tunnel";
inline constexpr char idWhitelist[] = "id-whitelist";
inline constexpr char keepAwakeDuringIncomingSessions[] = "keep-awake-during-incoming-sessions";
inline constexpr char stopService[] = "stop-service";
inline constexpr char whitelist[] = "whitelist";
inline constexpr char audioInput[] = "audio-input";
// local store
inline constexpr char allowAskForNote[] = "allow-ask-for-note";
inline constexpr char allowAutoRecordOutgoing[] = "allow-auto-record-outgoing";
inline constexpr char allowD3dRender[] = "allow-d3d-render";
inline constexpr char allowMonitorSwitchMainToolbar[] = "allow-monitor-switch-main-toolbar";
inline constexpr char allowMonitorSwitchMinToolbar[] = "allow-monitor-switch-min-toolbar";
inline constexpr char allowMultiEdgeToolbarDock[] = "allow-multi-edge-toolbar-dock";
inline constexpr char allowSyncClipboardBetweenSessions[] = "allow-sync-clipboard-between-sessions";
inline constexpr char enableCheckUpdate[] = "enable-check-update";
inline constexpr char enableConfirmClosingTabs[] = "enable-confirm-closing-tabs";
inline constexpr char enableIpv6Punch[] = "enable-ipv6-punch";
inline constexpr char enableOpenNewConnectionsInTabs[] = "enable-open-new-connections-in-tabs";
inline constexpr char enablePortForwardMux[] = "enable-port-forward-mux";
inline constexpr char enableTcpPunch[] = "enable-tcp-punch";
inline constexpr char enableUdpPunch[] = "enable-udp-punch";
inline constexpr char enableWebrtc[] = "enable-webrtc";
inline constexpr char keepAwakeDuringOutgoingSessions[] = "keep-awake-during-outgoing-sessions";
inline constexpr char lang[] = "lang";
inline constexpr char relayFallbackDelay[] = "relay-fallback-delay";
inline constexpr char theme[] = "theme";
inline constexpr char useTextureRender[] = "use-texture-render";
inline constexpr char videoSaveDirectory[] = "video-save-directory";
// built-in store
inline constexpr char disableChangeId[] = "disable-change-id";
inline constexpr char hideGeneralSettings[] = "hide-general-settings";
inline constexpr char hideNetworkSettings[] = "hide-network-settings";
inline constexpr char hideRemotePrinterSettings[] = "hide-remote-printer-settings";
inline constexpr char hideSecuritySettings[] = "hide-security-settings";
inline constexpr char hideStopService[] = "hide-stop-service";
} // namespace opt
