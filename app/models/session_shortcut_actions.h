#pragma once
// The session shortcut actions over a real session object: what the actions read of the session
// (its model, peer information, privacy mode, window state) and what they do in the app (full
// screen, displays, chat, keyboard mode, view options), with the core calls of
// CoreShortcutActionCalls. The session object is held weakly: once it is gone the adaptor answers
// "closed" and every action stops.

#include "models/session_dialog_target.h"
#include "models/shortcut_actions.h"

#include <QPointer>

#include <memory>

class FFI;

class FfiShortcutActionSession : public CoreShortcutActionCalls {
public:
  // `sessionOfPage` gives the session of a tab's page, for the note asked for when a tab closes.
  FfiShortcutActionSession(FFI& ffi, SessionOfPage sessionOfPage = {});

  bool isClosed() const override;
  QString peerId() const override;
  bool isRemoteDesktop() const override;
  bool isViewOnly() const override;
  bool keyboardPermission() const override;
  std::optional<bool> permission(const QString& name) const override;
  QString privacyMode() const override;
  bool isInputSourceToolkit() override;

  int displayCount() const override;
  int currentDisplay() const override;
  bool supportsMultiUiSession() const override;
  bool isWayland() const override;
  bool peerSupportsPrivacyMode() const override;
  std::optional<std::vector<std::pair<QString, QString>>> supportedPrivacyModeImpl() const override;
  bool allowDisplaySwitchInPrivacyMode(const QString& implKey) const override;
  bool showVirtualDisplayMenu() const override;
  bool isAmyuniIdd() const override;
  int amyuniVirtualDisplayCount() const override;

  bool isFullscreen() const override;
  void setFullscreen(bool on) override;
  void toggleRecording() override;
  void openMonitorInNewTabOrWindow(int display) override;
  void openMonitorInTheSameTab(int display, bool updateCursorPos) override;
  QCoro::Task<bool> tabAuditDialogCancelled(DesktopTabController& tabs) override;
  void toggleChat() override;
  bool voiceCallActive() const override;
  void toggleRelativeMouseMode() override;
  QCoro::Task<void> updateKeyboardMode() override;
  void setViewOnly(bool on) override;
  void setShowMyCursor(bool on) override;
  void showMsgBox(const QString& type, const QString& title, const QString& text, const QString& link) override;

private:
  QPointer<FFI> m_ffi;
  SessionOfPage m_sessionOfPage;
};

// The session actions of a remote-desktop session object, registered once its first image has
// arrived. The caller keeps the answer as long as the actions may run (the page, with its tab
// controller and toolbar): the handlers hold it weakly.
std::shared_ptr<ShortcutActionSession> registerSessionShortcutActions(FFI& ffi, DesktopTabController* tabController = nullptr,
                                                                      ShortcutActionToolbar* toolbar = nullptr,
                                                                      SessionOfPage sessionOfPage = {});
