/*
 * Fills a session's shortcut model with handlers and holds the rules that decide whether each one
 * may act. A handler keeps a weak pointer, turns it into a strong one through openSession when it
 * runs, and does nothing if the session is gone or closed. Handlers without waits go through
 * sync(), coroutines through action(); coroutines look the session up again after a wait, because
 * it may close meanwhile. Toggles of core options are followed by reading the value back, so the
 * session's own state follows what the core reports. CoreShortcutActionCalls forwards the core
 * half of the interface to the bridge and leaves the rest abstract for a derived class.
 */
#include "models/shortcut_actions.h"

#include "foundation/coroutine_with.h"
#include "generated_bridge/detached_task.h"
#include "models/desktop_tab_controller.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/shortcut_model.h"

#include <functional>

namespace {

using Session = std::shared_ptr<ShortcutActionSession>;
using WeakSession = std::weak_ptr<ShortcutActionSession>;

// The session while it is open; none once it is gone or closed.
Session openSession(const WeakSession& weak) {
  // The strong pointer keeps the object alive while the caller uses it, but does not keep the
  // session open, hence the separate isClosed() test.
  Session s = weak.lock();
  return s && !s->isClosed() ? s : nullptr;
}

// A handler that runs only while the session is open.
ShortcutModel::Action action(WeakSession weak, std::function<QCoro::Task<void>(WeakSession)> body) {
  // The weak pointer and the body are passed as coroutine parameters, which live in the
  // coroutine's frame. Lambda captures would belong to the closure object and could be gone when
  // the coroutine resumes.
  return coroutineWith([](auto weak, auto body) -> QCoro::Task<void> {
    // This covers only the start; a body that waits has to call openSession again itself.
    if (!openSession(weak)) co_return;
    co_await body(weak);
  }, std::move(weak), std::move(body));
}

// Wraps a plain function as a handler. The body has no wait in it, so one check is enough and the
// reference stays valid throughout, held by the local strong pointer.
ShortcutModel::Action sync(WeakSession weak, std::function<void(ShortcutActionSession&)> body) {
  return coroutineWith([](auto weak, auto body) -> QCoro::Task<void> {
    if (auto s = openSession(weak)) body(*s);
    co_return;
  }, std::move(weak), std::move(body));
}

// An empty mode means privacy mode is off, and then nothing blocks the switch; otherwise it
// depends on the implementation in use.
bool privacyBlocksDisplaySwitch(const ShortcutActionSession& s) {
  const QString mode = s.privacyMode();
  return !mode.isEmpty() && !s.allowDisplaySwitchInPrivacyMode(mode);
}

void openDisplay(ShortcutActionSession& s, int display, bool updateCursorPos) {
  // An unset option compares unequal to "Y", so it falls through to the same tab. The cursor flag
  // matters only on that path.
  if (s.supportsMultiUiSession() && s.displaysAsIndividualWindows() == std::optional<QString>(QStringLiteral("Y"))) {
    s.openMonitorInNewTabOrWindow(display);
    return;
  }
  s.openMonitorInTheSameTab(display, updateCursorPos);
}

// Moves from the session's own tab, found by peer id, rather than from whichever tab is selected,
// and wraps at both ends.
void switchTabBy(DesktopTabController& tabs, const QString& peerId, int delta) {
  const auto& list = tabs.state().value().tabs;
  const int count = int(list.size());
  if (count <= 1) return;
  int index = -1;
  for (int i = 0; i < count; ++i)
    if (list[size_t(i)].key == peerId) index = i;
  // The peer has no tab in this controller, so there is no starting point.
  if (index < 0) return;
  // The remainder of a negative number is negative in C++, so count is added before the second
  // remainder. With 3 tabs, index 0 and delta -1 this gives (-1 + 3) % 3 = 2, the last tab.
  tabs.jumpTo(((index + delta) % count + count) % count);
}

// Applies a mode only if permission, peer and input source all accept it; a refused mode is
// dropped without a message.
QCoro::Task<void> keyboardMode(WeakSession weak, QString mode) {
  auto s = openSession(weak);
  if (!s || !s->keyboardPermission() || s->isViewOnly()) co_return;
  if (!s->isKeyboardModeSupported(mode)) co_return;
  // For a Wayland peer only map mode is let through, even if the core reports others as supported.
  if (s->isWayland() && mode != QLatin1String("map")) co_return;
  // With this input source a single mode is allowed: map if the peer supports it, otherwise
  // legacy. So translate is refused here in both cases.
  if (s->isInputSourceToolkit()) {
    const QString allowed = s->isKeyboardModeSupported(QStringLiteral("map")) ? QStringLiteral("map") : QStringLiteral("legacy");
    if (mode != allowed) co_return;
  }
  co_await s->setKeyboardMode(mode);
  // The session may have closed while the core was setting the mode.
  if (!(s = openSession(weak))) co_return;
  co_await s->updateKeyboardMode();
}

// Reads a toggle option back; none counts as false.
QCoro::Task<std::optional<bool>> readToggle(WeakSession weak, QString option) {
  // An empty result means the session was not open, so callers can stop instead of taking it for
  // false. An option the core gives no value for comes back as false.
  auto s = openSession(weak);
  if (!s) co_return std::nullopt;
  const auto value = co_await s->getToggleOption(option);
  co_return value.value_or(false);
}

// Flips the option in the core, then copies both view-only and show-my-cursor into the session, so
// the cursor state is refreshed along with it.
QCoro::Task<void> toggleViewOnly(WeakSession weak) {
  if (auto s = openSession(weak)) co_await s->toggleOption(QStringLiteral("view-only"));
  const auto viewOnly = co_await readToggle(weak, QStringLiteral("view-only"));
  auto s = openSession(weak);
  if (!s || !viewOnly) co_return;
  s->setViewOnly(*viewOnly);
  const auto cursor = co_await readToggle(weak, QStringLiteral("show-my-cursor"));
  // Reuses s for a fresh lookup, since the second read was another wait.
  if (!(s = openSession(weak)) || !cursor) co_return;
  s->setShowMyCursor(*cursor);
}

// Mirror of toggleViewOnly, but the coupling goes one way: turning the cursor on can turn
// view-only on, while turning it off leaves view-only as it is.
QCoro::Task<void> toggleShowMyCursor(WeakSession weak) {
  if (auto s = openSession(weak)) co_await s->toggleOption(QStringLiteral("show-my-cursor"));
  const auto cursor = co_await readToggle(weak, QStringLiteral("show-my-cursor"));
  auto s = openSession(weak);
  if (!s || !cursor) co_return;
  s->setShowMyCursor(*cursor);
  // Showing one's cursor to the peer also makes the session view-only.
  if (!*cursor || s->isViewOnly()) co_return;
  // toggleOption flips rather than sets, so the test above is needed: without it a session already
  // view-only would be switched out of that mode.
  co_await s->toggleOption(QStringLiteral("view-only"));
  const auto viewOnly = co_await readToggle(weak, QStringLiteral("view-only"));
  if (!(s = openSession(weak)) || !viewOnly) co_return;
  s->setViewOnly(*viewOnly);
}

QCoro::Task<void> toggleReverseMouseWheel(WeakSession weak) {
  auto s = openSession(weak);
  if (!s || !s->keyboardPermission() || s->isViewOnly()) co_return;
  QString current = s->reverseMouseWheel().value_or(QString());
  // A session with no value of its own starts from the user's default, so the first toggle
  // reverses what that default says. Anything other than "Y" counts as off and becomes "Y".
  if (current.isEmpty()) current = s->userDefaultOption(QStringLiteral("reverse_mouse_wheel"));
  co_await s->setReverseMouseWheel(current == QLatin1String("Y") ? QStringLiteral("N") : QStringLiteral("Y"));
}

// Falls back to the general "privacy-mode" option when the peer sends no list of implementations.
// A list that merely lacks this tip key does nothing.
void privacyMode1(ShortcutActionSession& s) {
  if (!s.supportedPrivacyModeImpl()) {
    if (checkPrivacyModeAllowed(s, QStringLiteral("privacy_mode_impl_mag")))
      startDetached(s.toggleOption(QStringLiteral("privacy-mode")), lcShortcuts(), "privacy mode");
    return;
  }
  const auto key = findPrivacyImpl(s, QStringLiteral("privacy_mode_impl_mag_tip"));
  // The requested state is on unless this very implementation is active, so pressing the shortcut
  // while another one is active asks for this one.
  if (key && checkPrivacyModeAllowed(s, *key)) s.togglePrivacyMode(*key, s.privacyMode() != *key);
}

// Has no fallback: without a list from the peer findPrivacyImpl finds nothing and the shortcut has
// no effect.
void privacyMode2(ShortcutActionSession& s) {
  const auto key = findPrivacyImpl(s, QStringLiteral("privacy_mode_impl_virtual_display_tip"));
  if (key && checkPrivacyModeAllowed(s, *key)) s.togglePrivacyMode(*key, s.privacyMode() != *key);
}

} // namespace

std::optional<int> shortcutDisplayTarget(int displayCount, int currentDisplay, int delta) {
  if (displayCount <= 1) return std::nullopt;
  // From the all-displays view, next opens the first display and previous the last. The general
  // formula would be off for previous: with 3 displays, -1 and -1 give display 1 instead of 2.
  if (currentDisplay == -1) return delta > 0 ? 0 : displayCount - 1;
  // Wraps both ways: with 3 displays, 2 and +1 give 0, and 0 and -1 give 2.
  return ((currentDisplay + delta) % displayCount + displayCount) % displayCount;
}

std::optional<QString> findPrivacyImpl(const ShortcutActionSession& session, const QString& tipKey) {
  const auto impls = session.supportedPrivacyModeImpl();
  if (!impls) return std::nullopt;
  // The first match wins if several implementations share a tip key.
  for (const auto& [implKey, tip] : *impls)
    if (tip == tipKey) return implKey;
  return std::nullopt;
}

// The order of the tests matters: turning the active mode off is accepted before the permission
// and display tests, so neither can leave the user stuck in it.
bool checkPrivacyModeAllowed(ShortcutActionSession& s, const QString& implKey) {
  if (!s.isRemoteDesktop() || s.isViewOnly()) return false;
  const QString mode = s.privacyMode();
  // Peer support and keyboard permission are asked for only while privacy mode is off, that is,
  // when it is about to be started.
  if (mode.isEmpty() && !(s.peerSupportsPrivacyMode() && s.keyboardPermission())) return false;
  if (mode == implKey) return true; // turning it off
  // Only an explicit false refuses; a permission the session has no value for passes.
  if (s.permission(QStringLiteral("privacy_mode")) == std::optional<bool>(false)) return false;
  if (s.allowDisplaySwitchInPrivacyMode(implKey)) return true;
  // Display numbers start at 0, so this is the "Display 1" of the message below. The all-displays
  // view (-1) does not pass.
  if (s.currentDisplay() == 0 && !s.isMultiUiSession()) return true;
  s.showMsgBox(QStringLiteral("custom-nook-nocancel-hasclose"), QStringLiteral("info"),
               QStringLiteral("Please switch to Display 1 first"), QString());
  return false;
}

// Handlers hold the session weakly but the tab controller and toolbar as raw pointers.
void registerSessionShortcutActions(ShortcutModel& model, WeakSession session, QUuid sessionId,
                                    DesktopTabController* tabs, ShortcutActionToolbar* toolbar) {
  const auto reg = [&](const char* id, ShortcutModel::Action handler) {
    model.registerAction(QString::fromLatin1(id), std::move(handler));
  };
  reg("toggle_fullscreen", sync(session, [](ShortcutActionSession& s) { s.setFullscreen(!s.isFullscreen()); }));
  reg("toggle_recording", sync(session, [](ShortcutActionSession& s) { s.toggleRecording(); }));
  // Both directions share one handler body; delta is copied into each closure because the loop
  // variable ends with its iteration.
  for (const auto& [id, delta] : {std::pair{"switch_display_next", 1}, std::pair{"switch_display_prev", -1}})
    reg(id, sync(session, [delta = delta](ShortcutActionSession& s) {
          if (privacyBlocksDisplaySwitch(s)) return;
          if (const auto target = shortcutDisplayTarget(s.displayCount(), s.currentDisplay(), delta))
            openDisplay(s, *target, false);
        }));
  reg("switch_display_all", sync(session, [](ShortcutActionSession& s) {
        if (privacyBlocksDisplaySwitch(s)) return;
        // Showing all displays needs a peer that supports it, more than one display, and a view
        // that is not showing them all already.
        if (!s.supportsMultiUiSession() || s.displayCount() <= 1 || s.currentDisplay() == -1) return;
        openDisplay(s, -1, true);
      }));
  if (tabs) {
    reg("switch_tab_next", sync(session, [tabs](ShortcutActionSession& s) { switchTabBy(*tabs, s.peerId(), 1); }));
    reg("switch_tab_prev", sync(session, [tabs](ShortcutActionSession& s) { switchTabBy(*tabs, s.peerId(), -1); }));
    reg("close_tab", action(session, coroutineWith([](auto tabs, WeakSession weak) -> QCoro::Task<void> {
          auto s = openSession(weak);
          // The peer id is copied before the dialog is awaited, so the tab to close is fixed
          // whatever happens during the wait.
          const QString peerId = s->peerId();
          const bool cancelled = co_await s->tabAuditDialogCancelled(*tabs);
          // The tab is closed only if the user did not cancel and the session is still open.
          if (!cancelled && openSession(weak)) tabs->closeBy(peerId);
        }, tabs)));
  }
  if (toolbar) {
    reg("toggle_toolbar", sync(session, [toolbar, sessionId](ShortcutActionSession&) { toolbar->switchHide(sessionId); }));
    reg("pin_toolbar", sync(session, [toolbar](ShortcutActionSession&) { toolbar->switchPin(); }));
  }
  reg("toggle_chat", sync(session, [](ShortcutActionSession& s) { s.toggleChat(); }));
  reg("toggle_voice_call", sync(session, [](ShortcutActionSession& s) {
        if (s.voiceCallActive()) s.closeVoiceCall();
        else s.requestVoiceCall();
      }));
  reg("toggle_show_my_cursor", action(session, toggleShowMyCursor));
  // Builds ids such as "keyboard_mode_map". The captured mode pointers refer to string literals,
  // so they outlive the loop.
  for (const char* mode : {"map", "translate", "legacy"})
    reg(QStringLiteral("keyboard_mode_%1").arg(QLatin1String(mode)).toLatin1().constData(),
        action(session, [mode](WeakSession weak) { return keyboardMode(std::move(weak), QString::fromLatin1(mode)); }));
  reg("plug_out_all_virtual_displays", sync(session, [](ShortcutActionSession& s) {
        // Refused while a privacy mode is active, and for sessions without the virtual display
        // menu.
        if (!s.isRemoteDesktop() || !s.showVirtualDisplayMenu() || !s.privacyMode().isEmpty()) return;
        // With this driver the count of plugged displays is known, so zero means there is nothing
        // to remove.
        if (s.isAmyuniIdd() && s.amyuniVirtualDisplayCount() == 0) return;
        s.toggleVirtualDisplay(-1, false);
      }));
  reg("privacy_mode_1", sync(session, privacyMode1));
  reg("privacy_mode_2", sync(session, privacyMode2));
  reg("toggle_view_only", action(session, toggleViewOnly));
  reg("toggle_reverse_mouse_wheel", action(session, toggleReverseMouseWheel));
  reg("toggle_relative_mouse_mode", sync(session, [](ShortcutActionSession& s) { s.toggleRelativeMouseMode(); }));
}

bool CoreShortcutActionCalls::isKeyboardModeSupported(const QString& mode) {
  return m_bridge.sessionIsKeyboardModeSupported(m_sessionId, mode);
}
// The core calls returning a Task finish when the bridge call does, which lets a handler read
// state back or refresh in the right order.
QCoro::Task<void> CoreShortcutActionCalls::setKeyboardMode(QString mode) {
  co_await m_bridge.sessionSetKeyboardMode(m_sessionId, mode);
}
QCoro::Task<void> CoreShortcutActionCalls::toggleOption(QString option) {
  co_await m_bridge.sessionToggleOption(m_sessionId, option);
}
QCoro::Task<std::optional<bool>> CoreShortcutActionCalls::getToggleOption(QString option) {
  co_return co_await m_bridge.sessionGetToggleOption(m_sessionId, option);
}
// Starts the call and returns at once; the caller learns nothing of its outcome. The log category
// and the label are handed over with the task.
void CoreShortcutActionCalls::togglePrivacyMode(const QString& implKey, bool on) {
  startDetached(m_bridge.sessionTogglePrivacyMode(m_sessionId, implKey, on), lcShortcuts(), "privacy mode");
}
void CoreShortcutActionCalls::toggleVirtualDisplay(int index, bool on) {
  startDetached(m_bridge.sessionToggleVirtualDisplay(m_sessionId, index, on), lcShortcuts(), "virtual display");
}
std::optional<QString> CoreShortcutActionCalls::displaysAsIndividualWindows() {
  return m_bridge.sessionGetDisplaysAsIndividualWindows(m_sessionId);
}
bool CoreShortcutActionCalls::isMultiUiSession() { return m_bridge.sessionIsMultiUiSession(m_sessionId); }
std::optional<QString> CoreShortcutActionCalls::reverseMouseWheel() {
  return m_bridge.sessionGetReverseMouseWheelSync(m_sessionId);
}
// Asks for a user-wide default, so unlike its neighbours it passes no session id.
QString CoreShortcutActionCalls::userDefaultOption(const QString& key) { return m_bridge.mainGetUserDefaultOption(key); }
QCoro::Task<void> CoreShortcutActionCalls::setReverseMouseWheel(QString value) {
  co_await m_bridge.sessionSetReverseMouseWheel(m_sessionId, value);
}
void CoreShortcutActionCalls::requestVoiceCall() {
  startDetached(m_bridge.sessionRequestVoiceCall(m_sessionId), lcShortcuts(), "voice call");
}
void CoreShortcutActionCalls::closeVoiceCall() {
  startDetached(m_bridge.sessionCloseVoiceCall(m_sessionId), lcShortcuts(), "voice call");
}
