#pragma once
// The state of one session as the core reports it, and the dispatcher of the core's session events
// by their "name" (51 names). Peer information, message boxes and reconnection, the hand-over
// replay and the current display live here too, in ffi_model_*.cpp by concern.

#include "foundation/rx.h"
#include "models/cached_peer_data.h"
#include "models/peer_info.h"
#include "models/session_clock.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>

class FFI;
class OverlayDialogManager;
class SessionTimer;
class VirtualMouseMode;

using SessionEventHandler = std::function<QCoro::Task<void>(const nlohmann::ordered_json& event)>;

// The audit GUID query: each value percent-encoded, so that no peer id adds a parameter.
QString auditGuidQueryUrl(const QString& url, const QString& peerId, const QString& connSessionId, int kind);

// Elevation flags of the session.
class ElevationModel : public QObject {
  Q_OBJECT
public:
  bool portableServiceRunning = false;
  bool canElevate = false;
  void onPeerInfo(const PeerInfo& pi);
  void setPortableServiceRunning(bool running);
signals:
  void changed();
};

class FfiModel : public QObject {
  Q_OBJECT
public:
  // QTimer's interval is an int of milliseconds: the retry delay stops doubling at its maximum.
  static constexpr int kMaxRetryDelaySeconds = std::numeric_limits<int>::max() / 1000;
  static constexpr std::chrono::milliseconds kWaitingForImageDelay{1500};
  static constexpr std::chrono::milliseconds kMonitorRestoreDelay{1500};
  static constexpr std::chrono::seconds kRestartReconnectDelay{5};
  static constexpr std::chrono::seconds kPrivacyFailedDelay{3};
  static constexpr std::chrono::seconds kOfflineRetryWindow{30};

  explicit FfiModel(FFI& parent);
  ~FfiModel() override;

  CachedPeerData cachedPeerData;
  PeerInfo& peerInfo() { return *m_peerInfo; }
  std::optional<int> selectedMonitor;
  std::optional<int> pendingMonitorRestore;
  std::optional<QRectF> lastDisplaysRect;
  std::map<QString, bool>& permissions() { return *cachedPeerData.permissions; }
  std::optional<bool> secure;
  std::optional<bool> direct;
  bool touchMode = false;
  int retryDelaySeconds = 1;
  std::optional<SessionClock::TimePoint> offlineRetryStart;
  bool viewOnly = false;
  bool showMyCursor = false;
  const QUuid sessionId;
  Rx<bool> waitingDialogShown{true};
  Rx<bool> firstImagePending{true};
  // The "peer_info" events so far: a reconnection brings another.
  Rx<int> peerInfoArrivals{0};
  bool refreshing = false;

  // Timers, owned here: none outlives the model.
  SessionTimer& restartTimer() { return *m_restartTimer; }
  SessionTimer& waitingTimer() { return *m_waitingTimer; }
  SessionTimer& monitorRestoreTimer() { return *m_monitorRestoreTimer; }
  // Set while a screenshot is awaited: no second one is asked for.
  SessionTimer& screenshotTimer() { return *m_screenshotTimer; }
  // "OS Password"'s edit icon was pressed: the entry's own next action only clears this. Per
  // session, so that one tab's edit dialog does not swallow another tab's press.
  bool osPasswordEditSkip = false;

  void clear();
  SessionEventHandler startEventListener(QUuid sessionId, QString peerId);
  void updateEventListener(QUuid sessionId, QString peerId);

  bool keyboard() const;
  bool isPeerAndroid() const { return m_peerInfo->platform == QLatin1String("Android"); }
  bool isPeerLinux() const { return m_peerInfo->platform == QLatin1String("Linux"); }
  void setPermissions(const std::map<QString, bool>& map);

  // What the session's events set.
  void setViewOnly(const QString& peerId, bool value);
  void setShowMyCursor(bool value);
  void setConnectionType(const QString& peerId, bool secure, bool direct, const QString& streamType);
  void resetRestartReconnectState();
  void updatePermission(const nlohmann::ordered_json& evt, const QString& peerId);
  void updatePrivacyMode(QUuid sessionId, const QString& peerId);
  void updateBlockInputState(const nlohmann::ordered_json& evt, const QString& peerId);
  void handleToast(const nlohmann::ordered_json& evt);
  void onUrlSchemeReceived(const nlohmann::ordered_json& evt);
  void updateLastCursorId(const nlohmann::ordered_json& evt);
  void handleCursorId(const nlohmann::ordered_json& evt);
  QCoro::Task<void> handleCursorData(QString id, int64_t hotx, int64_t hoty, int64_t width, int64_t height,
                                     QByteArray colors);

  // The peer's information and displays.
  QCoro::Task<void> handlePeerInfo(nlohmann::ordered_json evt, QString peerId, bool isCache);
  // A display record of the peer; none (and a debug line) when its geometry is not a number or out of range.
  std::optional<PeerDisplay> evtToDisplay(const nlohmann::ordered_json& evt);
  void handleResolutions(const QString& text);
  void handlePlatformAdditions(const nlohmann::ordered_json& evt);
  QCoro::Task<void> checkDesktopKeyboardMode();
  QCoro::Task<void> tryUseAllMyDisplaysForTheRemoteSession(QString peerId);

  // Message boxes and reconnection.
  void handleMsgBox(const nlohmann::ordered_json& evt, QUuid sessionId);
  QCoro::Task<void> showMsgBox(QUuid sessionId, QString type, QString title, QString text, QString link,
                               bool hasRetry, OverlayDialogManager& dialogManager);
  bool shouldAutoRetryOnOffline(const QString& type, const QString& title, const QString& text);
  void showPrivacyFailedDialog(QUuid sessionId, QString type, QString title, QString text, QString link,
                               bool hasRetry, OverlayDialogManager& dialogManager);
  QCoro::Task<void> showRelayHintDialog(QUuid sessionId, QString type, QString title, QString text,
                                        OverlayDialogManager& dialogManager);
  void reconnect(OverlayDialogManager& dialogManager, QUuid sessionId, bool forceRelay);
  void showConnectedWaitingForImage(OverlayDialogManager& dialogManager, QUuid sessionId, const QString& type,
                                    const QString& title, const QString& text);
  void cancelMsgBox(const nlohmann::ordered_json& evt, QUuid sessionId);
  void handleMultipleWindowsSession(const nlohmann::ordered_json& evt, QUuid sessionId);
  QCoro::Task<void> queryAuditGuid(QString peerId);

  // A session handed over from another window, and the monitor it showed.
  QCoro::Task<void> handleCachedPeerData(CachedPeerData data, QString peerId);
  void cancelPendingMonitorRestore();
  bool isValidMonitor(int index) const;

  // The current display and the session's size.
  std::optional<QRectF> displaysRect() const;
  std::optional<QRectF> globalDisplaysRect() const;
  QCoro::Task<void> updateCurDisplay(QUuid sessionId, bool updateCursorPos = false);
  void switchToNewDisplay(int display, QUuid sessionId, const QString& peerId, bool updateCursorPos = false);
  void handleSwitchDisplay(const nlohmann::ordered_json& evt, QUuid sessionId, const QString& peerId);
  void handleSyncPeerInfo(const nlohmann::ordered_json& evt, QUuid sessionId, const QString& peerId);
  void handleFollowCurrentDisplay(const nlohmann::ordered_json& evt, QUuid sessionId, const QString& peerId);
  bool isOriginalResolution() const;
  bool isOriginalResolutionSet() const;
  bool isVirtualDisplayResolution() const;

signals:
  void changed();

private:
  // The on-screen mouse's settings, made with this model.
  VirtualMouseMode& virtualMouseMode() { return *m_virtualMouseMode; }
  SessionTimer& retryTimer() { return *m_retryTimer; }
  SessionTimer& auditTimer() { return *m_auditTimer; } // the waits between audit GUID queries
  // One event, as the dispatcher runs it.
  QCoro::Task<void> handleEvent(nlohmann::ordered_json evt, QUuid sessionId, QString peerId);
  void notifyListeners() { emit changed(); }
  void clearPermissions() { permissions().clear(); }

  // The session's events by name, each to one handler below (see handleEvent).
  struct EventRoute;
  static const EventRoute* findEventRoute(const QString& name);
  using Event = nlohmann::ordered_json;
  void eventMsgbox(const Event& evt, QUuid sid, const QString& peerId);
  void eventToast(const Event& evt, QUuid sid, const QString& peerId);
  void eventSetMultipleWindowsSession(const Event& evt, QUuid sid, const QString& peerId);
  void eventPeerInfo(const Event& evt, QUuid sid, const QString& peerId);
  void eventSyncPeerInfo(const Event& evt, QUuid sid, const QString& peerId);
  void eventSyncPlatformAdditions(const Event& evt, QUuid sid, const QString& peerId);
  void eventConnectionReady(const Event& evt, QUuid sid, const QString& peerId);
  void eventSwitchDisplay(const Event& evt, QUuid sid, const QString& peerId);
  void eventCursorId(const Event& evt, QUuid sid, const QString& peerId);
  void eventCursorPosition(const Event& evt, QUuid sid, const QString& peerId);
  void eventClipboard(const Event& evt, QUuid sid, const QString& peerId);
  void eventPermission(const Event& evt, QUuid sid, const QString& peerId);
  QCoro::Task<void> eventChatClientMode(Event evt, QUuid sid, QString peerId);
  QCoro::Task<void> eventChatServerMode(Event evt, QUuid sid, QString peerId);
  void eventTerminalResponse(const Event& evt, QUuid sid, const QString& peerId);
  void eventFileDir(const Event& evt, QUuid sid, const QString& peerId);
  void eventEmptyDirs(const Event& evt, QUuid sid, const QString& peerId);
  void eventJobProgress(const Event& evt, QUuid sid, const QString& peerId);
  QCoro::Task<void> eventJobDone(Event evt, QUuid sid, QString peerId);
  void eventJobError(const Event& evt, QUuid sid, const QString& peerId);
  void eventOverrideFileConfirm(const Event& evt, QUuid sid, const QString& peerId);
  void eventLoadLastJob(const Event& evt, QUuid sid, const QString& peerId);
  void eventUpdateFolderFiles(const Event& evt, QUuid sid, const QString& peerId);
  void eventAddConnection(const Event& evt, QUuid sid, const QString& peerId);
  void eventOnClientRemove(const Event& evt, QUuid sid, const QString& peerId);
  void eventUpdateQualityStatus(const Event& evt, QUuid sid, const QString& peerId);
  void eventUpdateBlockInputState(const Event& evt, QUuid sid, const QString& peerId);
  void eventUpdatePrivacyMode(const Event& evt, QUuid sid, const QString& peerId);
  void eventShowElevation(const Event& evt, QUuid sid, const QString& peerId);
  void eventCancelMsgbox(const Event& evt, QUuid sid, const QString& peerId);
  QCoro::Task<void> eventSwitchBack(Event evt, QUuid sid, QString peerId);
  void eventPortableServiceRunning(const Event& evt, QUuid sid, const QString& peerId);
  void eventOnUrlSchemeReceived(const Event& evt, QUuid sid, const QString& peerId);
  void eventOnVoiceCallWaiting(const Event& evt, QUuid sid, const QString& peerId);
  void eventOnVoiceCallStarted(const Event& evt, QUuid sid, const QString& peerId);
  void eventOnVoiceCallClosed(const Event& evt, QUuid sid, const QString& peerId);
  void eventOnVoiceCallIncoming(const Event& evt, QUuid sid, const QString& peerId);
  void eventUpdateVoiceCallState(const Event& evt, QUuid sid, const QString& peerId);
  void eventFingerprint(const Event& evt, QUuid sid, const QString& peerId);
  void eventSyncPeerHashPasswordToPersonalAb(const Event& evt, QUuid sid, const QString& peerId);
  void eventCmFileTransferLog(const Event& evt, QUuid sid, const QString& peerId);
  void eventSyncPeerOption(const Event& evt, QUuid sid, const QString& peerId);
  void eventFollowCurrentDisplay(const Event& evt, QUuid sid, const QString& peerId);
  void eventUseTextureRender(const Event& evt, QUuid sid, const QString& peerId);
  void eventRecordStatus(const Event& evt, QUuid sid, const QString& peerId);
  void eventPrinterRequest(const Event& evt, QUuid sid, const QString& peerId);
  void eventScreenshot(const Event& evt, QUuid sid, const QString& peerId);
  void eventExitRelativeMouseMode(const Event& evt, QUuid sid, const QString& peerId);
  void eventShortcutTriggered(const Event& evt, QUuid sid, const QString& peerId);

  FFI* owner() const { return m_parent.data(); }
  int sessionKindIndex() const;
  void setCurrentDisplayState(const QString& peerId, int display);
  void decidePendingMonitorRestore(bool isCache, int reportedCurrent);
  std::optional<QRectF> rectOfDisplays(const std::vector<PeerDisplay>& list, bool useDisplayScale) const;
  void sendDisplaySizes(QUuid sessionId);

  QPointer<FFI> m_parent;
  std::unique_ptr<PeerInfo> m_peerInfo;
  std::unique_ptr<SessionTimer> m_retryTimer;
  std::unique_ptr<SessionTimer> m_restartTimer;
  std::unique_ptr<SessionTimer> m_waitingTimer;
  std::unique_ptr<SessionTimer> m_monitorRestoreTimer;
  std::unique_ptr<SessionTimer> m_privacyTimer;
  std::unique_ptr<SessionTimer> m_screenshotTimer;
  std::unique_ptr<SessionTimer> m_auditTimer; // the waits between audit queries
  std::unique_ptr<VirtualMouseMode> m_virtualMouseMode;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static VirtualMouseMode& virtualMouseMode(FfiModel& self) { return self.virtualMouseMode(); }
    static SessionTimer& retryTimer(FfiModel& self) { return self.retryTimer(); }
    static SessionTimer& auditTimer(FfiModel& self) { return self.auditTimer(); }
    static void clearPermissions(FfiModel& self) { self.clearPermissions(); }
    // Out of line: the header knows the JSON type only by name.
    static QCoro::Task<void> handleEvent(FfiModel& self, nlohmann::ordered_json evt, QUuid sessionId, QString peerId);
    static void notifyListeners(FfiModel& self) { self.notifyListeners(); }
  };
};
