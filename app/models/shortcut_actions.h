#pragma once
// The session shortcut actions that belong to no toolbar menu: full screen, recording, displays,
// tabs, toolbar, chat and voice call, keyboard modes, virtual displays, privacy modes, view-only
// and cursor options, wheel direction and relative mouse mode. registerSessionShortcutActions puts
// their handlers in a session's ShortcutModel; they reach the session through ShortcutActionSession
// (held weakly: every handler checks it again after each wait).

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class DesktopTabController;
class ShortcutModel;
class TavrisolImpl;

class ShortcutActionSession {
public:
  virtual ~ShortcutActionSession() = default;

  // The session.
  virtual bool isClosed() const = 0;
  virtual QString peerId() const = 0;
  virtual bool isRemoteDesktop() const = 0; // ConnType defaultConn
  virtual bool isViewOnly() const = 0;
  virtual bool keyboardPermission() const = 0;
  virtual std::optional<bool> permission(const QString& name) const = 0; // the model's permissions
  virtual QString privacyMode() const = 0; // the implementation key on; "" when off
  virtual bool isInputSourceToolkit() = 0;

  // Its peer information.
  virtual int displayCount() const = 0;
  virtual int currentDisplay() const = 0; // -1: all displays shown
  virtual bool supportsMultiUiSession() const = 0;
  virtual bool isWayland() const = 0;
  virtual bool peerSupportsPrivacyMode() const = 0;
  // The peer's privacy-mode implementations as [implementation key, tip key]; none when the peer
  // information has no "supported_privacy_mode_impl".
  virtual std::optional<std::vector<std::pair<QString, QString>>> supportedPrivacyModeImpl() const = 0;
  virtual bool allowDisplaySwitchInPrivacyMode(const QString& implKey) const = 0;
  virtual bool showVirtualDisplayMenu() const = 0;
  virtual bool isAmyuniIdd() const = 0;
  virtual int amyuniVirtualDisplayCount() const = 0;

  // What the actions do in the app.
  virtual bool isFullscreen() const = 0;
  virtual void setFullscreen(bool on) = 0;
  virtual void toggleRecording() = 0;
  virtual void openMonitorInNewTabOrWindow(int display) = 0;
  virtual void openMonitorInTheSameTab(int display, bool updateCursorPos) = 0;
  virtual QCoro::Task<bool> tabAuditDialogCancelled(DesktopTabController& tabs) = 0;
  virtual void toggleChat() = 0; // the client's chat made current, its overlay toggled
  virtual bool voiceCallActive() const = 0; // connected or waiting for a response
  virtual void toggleRelativeMouseMode() = 0;
  virtual QCoro::Task<void> updateKeyboardMode() = 0;
  virtual void setViewOnly(bool on) = 0;
  virtual void setShowMyCursor(bool on) = 0;
  virtual void showMsgBox(const QString& type, const QString& title, const QString& text, const QString& link) = 0;

  // The core, for this session (CoreShortcutActionCalls gives them over the bridge).
  virtual bool isKeyboardModeSupported(const QString& mode) = 0;
  virtual QCoro::Task<void> setKeyboardMode(QString mode) = 0;
  virtual QCoro::Task<void> toggleOption(QString option) = 0;
  virtual QCoro::Task<std::optional<bool>> getToggleOption(QString option) = 0;
  virtual void togglePrivacyMode(const QString& implKey, bool on) = 0;
  virtual void toggleVirtualDisplay(int index, bool on) = 0;
  virtual std::optional<QString> displaysAsIndividualWindows() = 0;
  virtual bool isMultiUiSession() = 0;
  virtual std::optional<QString> reverseMouseWheel() = 0;
  virtual QString userDefaultOption(const QString& key) = 0;
  virtual QCoro::Task<void> setReverseMouseWheel(QString value) = 0;
  virtual void requestVoiceCall() = 0;
  virtual void closeVoiceCall() = 0;
};

// The core calls of ShortcutActionSession over a window's bridge.
class CoreShortcutActionCalls : public ShortcutActionSession {
public:
  CoreShortcutActionCalls(TavrisolImpl& bridge, QUuid sessionId) : m_bridge(bridge), m_sessionId(sessionId) {}

  bool isKeyboardModeSupported(const QString& mode) override;
  QCoro::Task<void> setKeyboardMode(QString mode) override;
  QCoro::Task<void> toggleOption(QString option) override;
  QCoro::Task<std::optional<bool>> getToggleOption(QString option) override;
  void togglePrivacyMode(const QString& implKey, bool on) override;
  void toggleVirtualDisplay(int index, bool on) override;
  std::optional<QString> displaysAsIndividualWindows() override;
  bool isMultiUiSession() override;
  std::optional<QString> reverseMouseWheel() override;
  QString userDefaultOption(const QString& key) override;
  QCoro::Task<void> setReverseMouseWheel(QString value) override;
  void requestVoiceCall() override;
  void closeVoiceCall() override;

private:
  TavrisolImpl& m_bridge;
  QUuid m_sessionId;
};

// The toolbar's part, when the page has a toolbar.
class ShortcutActionToolbar {
public:
  virtual ~ShortcutActionToolbar() = default;
  virtual void switchHide(const QUuid& sessionId) = 0;
  virtual void switchPin() = 0;
};

// Registers the 22 actions (the tab actions only with a tab controller, the toolbar's only with a
// toolbar). The tab controller and the toolbar must outlive the model's handlers.
void registerSessionShortcutActions(ShortcutModel& model, std::weak_ptr<ShortcutActionSession> session,
                                    QUuid sessionId, DesktopTabController* tabController = nullptr,
                                    ShortcutActionToolbar* toolbar = nullptr);

// The display "switch_display_next"/"prev" opens; none when there is nothing to switch.
std::optional<int> shortcutDisplayTarget(int displayCount, int currentDisplay, int delta);
// The implementation key whose tip key is given, or none.
std::optional<QString> findPrivacyImpl(const ShortcutActionSession& session, const QString& tipKey);
// Whether privacy mode `implKey` may be toggled now; tells the user when the display is the reason.
bool checkPrivacyModeAllowed(ShortcutActionSession& session, const QString& implKey);
