#pragma once
// One session's input: it turns the local user's keys (and, through the pointer side, mouse, wheel,
// trackpad and touch) into messages for the core and keeps what that needs. The key path itself is
// InputKeyHandler over the window's keyboard state, shortcut settings and fired shortcut keys; this
// model plugs the session object in and adds the session-level operations (keyboard mode, focus,
// the fixed key and button taps of Android peers, the few mouse messages they use).

#include "common/rx.h"
#include "models/input_key_handler.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class FFI;
class RelativeMouseModel;
class SessionTimer;

enum class MouseButtons { left, right, wheel, back, forward };
QString mouseButtonName(MouseButtons button); // "left", "right", "wheel", "back", "forward"
// The button text of a pointer event's bits: one bit of 1, 2, 4, 8, 16; "" for anything else.
QString buttonsToText(int bits);

class InputModel {
public:
  // Reads the session through `parent` for as long as the session object lives.
  explicit InputModel(FFI& parent);
  ~InputModel();
  InputModel(const InputModel&) = delete;
  InputModel& operator=(const InputModel&) = delete;

  const QUuid sessionId;
  QString keyboardMode; // as last read from the core; "" until then

  // Modifier keys held, kept by the key path; the mouse messages carry them.
  bool shift() const { return m_keys->shift(); }
  bool ctrl() const { return m_keys->ctrl(); }
  bool alt() const { return m_keys->alt(); }
  bool command() const { return m_keys->command(); }
  const ToReleaseKeys& toReleaseKeys() const { return m_keys->toReleaseKeys(); }
  LocalShortcutDispatcher& localShortcuts() { return m_keys->localShortcuts(); }

  // Pointer-side state that a focus change resets.
  bool mouseMovedSinceEnter = false;
  bool pointerInsideImage = false;
  int64_t lastWheelTimeUs = 0;
  Rx<bool> lastPointerIsMouse{false};
  int lastButtons = 0;
  int pressedButtons = 0;
  QPointF lastPointerPos;
  int trackpadSpeedPercent = 100;
  double trackpadSpeedFactor = 1.0;
  // The pending fling step of the trackpad; a focus change cancels it.
  SessionTimer& flingTimer() { return *m_flingTimer; }

  // Relative mouse mode: the flag is also the relative-mouse model's enabled flag.
  Rx<bool> relativeMouseMode{false};
  RelativeMouseModel& relativeMouse() { return *m_relativeMouse; }
  void setRelativeMouseMode(bool on);
  void toggleRelativeMouseMode();
  // Set by the remote page: cancels its pending pointer-lock re-centre.
  std::function<void()> onRelativeMouseModeDisabled;

  // Session state as the input rules read it.
  bool keyboardPerm() const;
  bool isViewOnly() const;
  bool isCameraSession() const;
  QString peerPlatform() const;
  QString peerVersion() const;
  QString peerId() const;

  // The session view's key handler: every key event, always handled.
  void handleKeyEvent(const uiengine::KeyEvent& event);
  // The session view gained (true) or lost (false) key focus, or its page went away (false).
  void enterOrLeave(bool enter);
  void resetModifiers();
  // The core's "exit_relative_mouse_mode": every modifier released at the peer.
  void exitRelativeMouseModeWithKeyRelease();
  // keyboardMode := the session's mode in the core, "legacy" when it has none.
  QCoro::Task<void> updateKeyboardMode();
  // trackpadSpeedPercent := the session's speed in the core (10..1000, else 100).
  QCoro::Task<void> updateTrackpadSpeed();
  // A key message with the current lock modes, not awaited.
  void newKeyboardMode(const QString& character, int usbHid, bool downOrUp);
  // A keyboard-page usage pressed and released 100 ms later, whatever the gates say.
  QCoro::Task<void> tapHidKey(int usage);

  // Buttons of Android peers.
  QCoro::Task<void> onMobilePower() { return tapHidKey(102); }
  QCoro::Task<void> onMobileVolumeUp() { return tapHidKey(128); }
  QCoro::Task<void> onMobileVolumeDown() { return tapHidKey(129); }
  QCoro::Task<void> onMobileHome() { return tap(MouseButtons::wheel); }
  QCoro::Task<void> onMobileBack();
  QCoro::Task<void> onMobileApps();

  // Mouse messages, sent only with keyboard permission and outside camera sessions.
  QCoro::Task<void> sendMouse(QString type, MouseButtons button);
  QCoro::Task<void> tap(MouseButtons button);
  QCoro::Task<void> tapDown(MouseButtons button) { return sendMouse(QStringLiteral("down"), button); }
  QCoro::Task<void> tapUp(MouseButtons button) { return sendMouse(QStringLiteral("up"), button); }
  // Adds "ctrl", "shift", "alt", "command" = "true" for the held modifiers, in that order.
  nlohmann::ordered_json& modify(nlohmann::ordered_json& message) const;

  void onWindowBlur();
  void onWindowFocus();
  // Side mouse buttons are not tracked here: nothing to release.
  void disposeSideButtonTracking() {}
  // Relative mouse mode ends with the session: its model, the page's callback, the window state.
  void disposeRelativeMouseMode();

private:
  class KeySession;
  FFI* session() const { return m_parent.data(); }
  bool sessionOpen() const;
  QCoro::Task<void> sendMouseUnchecked(QString type, MouseButtons button);
  // A timer for one wait of a tap; dropped with the model, which ends the wait.
  SessionTimer& waitTimer();

  QPointer<FFI> m_parent;
  std::unique_ptr<SessionTimer> m_flingTimer;
  std::unique_ptr<RelativeMouseModel> m_relativeMouse;
  // The relative-mode watcher's lifetime: the subscription ends with it.
  std::unique_ptr<QObject> m_relativeWatcher;
  std::list<std::unique_ptr<SessionTimer>> m_waitTimers;
  std::unique_ptr<KeySession> m_keySession;
  std::unique_ptr<InputKeyHandler> m_keys;
};
