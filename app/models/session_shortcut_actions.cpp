/*
 * Answers what the shortcut actions ask about a session and carries out what they order, by
 * passing each call on to the session object's models, its window state or its replaceable
 * dialogs. The session object is held through a QPointer that turns null when the object is
 * destroyed, and the methods test it before use. Readers then fall back to a neutral answer
 * (false, 0, an empty text or none) and commands do nothing. registerSessionShortcutActions builds
 * the adaptor, ties it to the session's shortcut model and hands it to the caller.
 */
#include "models/session_shortcut_actions.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "models/chat_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "models/privacy_mode_rules.h"
#include "models/recording_model.h"
#include "models/session_tasks.h"
#include "models/shortcut_model.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

FfiShortcutActionSession::FfiShortcutActionSession(FFI& ffi, SessionOfPage sessionOfPage)
    : CoreShortcutActionCalls(ffi.app().platformFFI().ffiBind(), ffi.sessionId), m_ffi(&ffi),
      m_sessionOfPage(std::move(sessionOfPage)) {}

// Every reader below runs only after isClosed() said no (the actions check it first and again
// after each wait), so the session object is there.
bool FfiShortcutActionSession::isClosed() const { return !m_ffi || m_ffi->closed; }
// Uses m_ffi even when the session is closed but not yet destroyed, so the id stays readable until
// the object itself is gone.
QString FfiShortcutActionSession::peerId() const { return m_ffi ? m_ffi->id : QString(); }
bool FfiShortcutActionSession::isRemoteDesktop() const { return m_ffi && m_ffi->connType == ConnType::defaultConn; }
bool FfiShortcutActionSession::isViewOnly() const { return m_ffi && m_ffi->ffiModel().viewOnly; }
bool FfiShortcutActionSession::keyboardPermission() const { return m_ffi && m_ffi->ffiModel().keyboard(); }

// Three answers are possible: granted, refused, or none when the peer information holds no entry
// of that name. Callers must not read none as a refusal by testing the optional alone.
std::optional<bool> FfiShortcutActionSession::permission(const QString& name) const {
  if (!m_ffi) return std::nullopt;
  const auto& permissions = m_ffi->ffiModel().permissions();
  const auto it = permissions.find(name);
  if (it == permissions.end()) return std::nullopt;
  return it->second;
}

QString FfiShortcutActionSession::privacyMode() const {
  // The mode is looked up in the window's container under the peer id, not in the session's own
  // model.
  return m_ffi ? peerPrivacyMode(m_ffi->app().container(), m_ffi->id) : QString();
}

bool FfiShortcutActionSession::isInputSourceToolkit() {
  return m_ffi && m_ffi->app().stateGlobal().isInputSourceToolkit();
}

int FfiShortcutActionSession::displayCount() const {
  return m_ffi ? int(m_ffi->ffiModel().peerInfo().displays().size()) : 0;
}
int FfiShortcutActionSession::currentDisplay() const { return m_ffi ? m_ffi->ffiModel().peerInfo().currentDisplay : 0; }
bool FfiShortcutActionSession::supportsMultiUiSession() const {
  return m_ffi && m_ffi->ffiModel().peerInfo().supportsMultiUiSession;
}
bool FfiShortcutActionSession::isWayland() const { return m_ffi && m_ffi->ffiModel().peerInfo().isWayland(); }
bool FfiShortcutActionSession::peerSupportsPrivacyMode() const {
  return m_ffi && m_ffi->ffiModel().peerInfo().features.privacyMode;
}

std::optional<std::vector<std::pair<QString, QString>>> FfiShortcutActionSession::supportedPrivacyModeImpl() const {
  if (!m_ffi) return std::nullopt;
  const Json& additions = m_ffi->ffiModel().peerInfo().platformAdditions();
  const auto it = additions.find("supported_privacy_mode_impl");
  // A missing key gives none, while a key that is there but holds no usable entry gives an empty
  // list, so the two cases stay distinct.
  if (it == additions.end()) return std::nullopt;
  std::vector<std::pair<QString, QString>> impls;
  if (!it->is_array()) return impls; // present but unusable: no implementation to find
  for (const Json& item : *it) {
    // Malformed entries are skipped one by one and do not spoil the rest:
    // [["a","b"],["c"],[1,"d"]] gives the single pair (a, b). Elements after the second are
    // ignored.
    if (!item.is_array() || item.size() < 2 || !item[0].is_string() || !item[1].is_string()) continue;
    impls.emplace_back(QString::fromStdString(item[0].get<std::string>()), QString::fromStdString(item[1].get<std::string>()));
  }
  return impls;
}

bool FfiShortcutActionSession::allowDisplaySwitchInPrivacyMode(const QString& implKey) const {
  // The leading :: is needed: without it the name would resolve to this member, which takes one
  // argument, and the call would not compile.
  return m_ffi && ::allowDisplaySwitchInPrivacyMode(m_ffi->app(), m_ffi->ffiModel().peerInfo(), implKey);
}

bool FfiShortcutActionSession::showVirtualDisplayMenu() const {
  if (!m_ffi) return false;
  const PeerInfo& pi = m_ffi->ffiModel().peerInfo();
  // All three conditions must hold: a Windows peer (the comparison is case-sensitive), an
  // installed one, and one of the two virtual display drivers.
  return pi.platform == QLatin1String("Windows") && pi.isInstalled() && (pi.isTavrisolIdd() || pi.isAmyuniIdd());
}

bool FfiShortcutActionSession::isAmyuniIdd() const { return m_ffi && m_ffi->ffiModel().peerInfo().isAmyuniIdd(); }
int FfiShortcutActionSession::amyuniVirtualDisplayCount() const {
  return m_ffi ? m_ffi->ffiModel().peerInfo().amyuniVirtualDisplayCount() : 0;
}

bool FfiShortcutActionSession::isFullscreen() const { return m_ffi && m_ffi->app().stateGlobal().fullscreen(); }
void FfiShortcutActionSession::setFullscreen(bool on) {
  if (m_ffi) m_ffi->app().stateGlobal().setFullscreen(on);
}

void FfiShortcutActionSession::toggleRecording() {
  // Nobody waits for the toggle here; it runs detached under the label "recording" in the
  // shortcuts' log category.
  if (m_ffi) startDetached(m_ffi->recordingModel().toggle(), lcShortcuts(), "recording");
}

void FfiShortcutActionSession::openMonitorInNewTabOrWindow(int display) {
  if (m_ffi) ::openMonitorInNewTabOrWindow(display, *m_ffi);
}

void FfiShortcutActionSession::openMonitorInTheSameTab(int display, bool updateCursorPos) {
  // The true records the display as the selected monitor and cancels a pending monitor restore, as
  // a choice made by shortcut should. A display of -1 asks for all displays at once.
  if (m_ffi) ::openMonitorInTheSameTab(display, *m_ffi, m_ffi->ffiModel().peerInfo(), true, updateCursorPos);
}

// True means that the user cancelled the closing. With no session object or no dialog the answer
// is false, so a missing dialog never holds a tab open.
QCoro::Task<bool> FfiShortcutActionSession::tabAuditDialogCancelled(DesktopTabController& tabs) {
  if (!m_ffi) co_return false;
  // The entry is copied into the coroutine's frame, so the function stays alive through the wait
  // even if the session object and its SessionUi go away while the dialog is open.
  auto show = m_ffi->ui().dialogs.tabAuditDialogCloseCancelled;
  if (!show) {
    qCDebug(lcSession) << "no dialog for the note when a tab closes";
    co_return false;
  }
  co_return co_await show(m_ffi->id, tabs, m_sessionOfPage);
}

void FfiShortcutActionSession::toggleChat() {
  if (!m_ffi) return;
  ChatModel& chat = m_ffi->chatModel();
  // The conversation is switched to this peer before the toggle, so that the overlay does not come
  // up with another one current.
  chat.changeCurrentKey(MessageKey{m_ffi->id, ChatModel::clientModeID});
  chat.toggleChatOverlay();
}

// A call asked for and not yet answered is one to close too.
bool FfiShortcutActionSession::voiceCallActive() const {
  if (!m_ffi) return false;
  const VoiceCallStatus status = m_ffi->chatModel().voiceCallStatus();
  return status == VoiceCallStatus::waitingForResponse || status == VoiceCallStatus::connected;
}

void FfiShortcutActionSession::toggleRelativeMouseMode() {
  if (m_ffi) m_ffi->inputModel().toggleRelativeMouseMode();
}

// With the session object gone the task completes without doing anything, so awaiting it needs no
// check by the caller.
QCoro::Task<void> FfiShortcutActionSession::updateKeyboardMode() {
  if (m_ffi) co_await m_ffi->inputModel().updateKeyboardMode();
}

void FfiShortcutActionSession::setViewOnly(bool on) {
  if (m_ffi) m_ffi->ffiModel().setViewOnly(m_ffi->id, on);
}

void FfiShortcutActionSession::setShowMyCursor(bool on) {
  if (m_ffi) m_ffi->ffiModel().setShowMyCursor(on);
}

void FfiShortcutActionSession::showMsgBox(const QString& type, const QString& title, const QString& text,
                                          const QString& link) {
  // The message box is an optional entry of the window's SessionUi, and calling an empty
  // std::function would throw.
  if (!m_ffi || !m_ffi->ui().msgBox) return;
  m_ffi->ui().msgBox(m_ffi->sessionId, type, title, text, link, m_ffi->dialogManager(), MsgBoxOptions());
}

// A null tab controller or toolbar is passed on as it is; the session argument comes from the
// adaptor made here.
std::shared_ptr<ShortcutActionSession> registerSessionShortcutActions(FFI& ffi, DesktopTabController* tabController,
                                                                      ShortcutActionToolbar* toolbar,
                                                                      SessionOfPage sessionOfPage) {
  auto session = std::make_shared<FfiShortcutActionSession>(ffi, std::move(sessionOfPage));
  // This is the overload that takes a shortcut model, which does the registering, and not a call
  // of this function to itself.
  registerSessionShortcutActions(ffi.shortcutModel(), session, ffi.sessionId, tabController, toolbar);
  return session;
}
