#pragma once
// One session's input: it turns the local user's keys (and, through the pointer side, mouse, wheel,
// trackpad and touch) into messages for the core and keeps what that needs. The key path itself is
// InputKeyHandler over the window's keyboard state, shortcut settings and fired shortcut keys; this
// model plugs the session object in and adds the session-level operations (keyboard mode, focus,
// the fixed key and button taps of Android peers, the few mouse messages they use).

#include "foundation/rx.h"
#include "models/canvas_coords.h"
#include "models/input_key_handler.h"
#include "models/pointer_event.h"
#include "models/relative_mouse_model.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

class FFI;
class SessionTimer;
struct SessionPointerHooks;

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
  // Typed input may reach the peer; cleared while a Wayland peer waits for the user's consent.
  bool keyboardInputAllowed = true;

  // Modifier keys held, kept by the key path; the mouse messages carry them.
  bool shift() const { return m_keys->shift(); }
  bool ctrl() const { return m_keys->ctrl(); }
  bool alt() const { return m_keys->alt(); }
  bool command() const { return m_keys->command(); }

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
  QPointF lastTrackpadDelta;
  bool flingStopRequested = true;
  bool flingRunning = false;
  int flingStepIntervalMs = 30;
  double linuxTrackpadFactor = 0.06;
  QPointF linuxTrackpadRemainder;
  double touchRemainderX = 0.0;
  double touchRemainderY = 0.0;
  double lastPinchScale = 1.0;
  // The first move after a press fetches the other windows' geometry for a drag across windows.
  bool pendingCoordsRefresh = false;
  // Counts presses, so that a fetch of the geometry that a newer press overtook is dropped.
  int pointerPresses = 0;
  std::optional<QRectF> currentWindowFrame;
  std::vector<RemoteWindowCoords> otherWindowCoords;

  // The window around the session: its id (none outside session windows), its frame in screen
  // pixels (none when it cannot be read), the other remote windows' coordinates as the main window
  // gathers them, its first view. Replaceable, so that the rules run without a window.
  struct PointerWindow {
    std::function<std::optional<int>()> windowId;
    std::function<QCoro::Task<std::optional<QRectF>>()> frame;
    std::function<QCoro::Task<QStringList>()> otherRemoteWindowCoords;
    std::function<std::optional<RelativeMouseView>()> view;
  };
  PointerWindow pointerWindow;

  // Relative mouse mode: the flag is also the relative-mouse model's enabled flag.
  Rx<bool> relativeMouseMode{false};
  RelativeMouseModel& relativeMouse() { return *m_relativeMouse; }
  // False when refused (a toast tells the user why).
  bool setRelativeMouseMode(bool on);
  void toggleRelativeMouseMode();
  bool isRelativeMouseModeSupported() const;
  void updatePointerLockCenter();
  // The size of the painted image (logical pixels), which relative mode locks onto.
  void updateImageSize(QSizeF size);
  // One-finger pans of the touch surface in relative mode: sent at once, whole pixels only.
  void sendMobileRelativeMouseMove(double dx, double dy);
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

  // ---- The pointer side (input_pointer.cpp). Positions are the window content's logical pixels.
  bool useEdgeScroll() const;
  // The remote pointer to (x, y), truncated; nothing for a coordinate without a whole number.
  QCoro::Task<void> moveMouse(double x, double y);
  QCoro::Task<void> scroll(int y);
  // Maps and sends the event without waiting; answers the message text, or none when nothing went.
  std::optional<QString> handleMouse(const MouseEventMap& event, QPointF position, bool edgeScroll = false,
                                     bool moveCanvas = true, bool onExit = false);
  void refreshMousePos();
  void tryMoveEdgeOnExit(QPointF position);
  // The pointer region's events.
  void onPointDownImage(const PointerEvent& event);
  void onPointUpImage(const PointerEvent& event);
  void onPointMoveImage(const PointerEvent& event);
  void onPointHoverImage(const PointerEvent& event);
  void onPointerSignalImage(const PointerEvent& event);
  void onPointerPanZoomStart(const PointerEvent& event);
  void onPointerPanZoomUpdate(const PointerEvent& event);
  void onPointerPanZoomEnd(const PointerEvent& event);
  // A touch pan event ("pan_start", "pan_update", "pan_end") to the core.
  void handlePointerEvent(const QString& type, QPointF offset);
  // Ends a running fling at once (its timer cancelled).
  void waitLastFlingDone();
  // The event maps of the event's buttons against the last ones: usually one; a release and a
  // press in the same event give the release first.
  std::vector<MouseEventMap> getMouseEvent(const PointerEvent& event, const QString& type);
  std::optional<QPointF> handlePointerDevicePos(const QString& kind, bool isMove, const QString& type, double x,
                                                double y, int buttons = 1, bool edgeScroll = false,
                                                bool moveCanvas = true, bool onExit = false);
  // The point inside the displays rectangle: dropped outside (clamp false) or clamped (true).
  static std::optional<QPointF> getPointInRemoteRect(bool clamp, const QString& peerPlatform, const QString& kind,
                                                     const QString& type, const QRectF& rect, int buttons, double x,
                                                     double y);
  static void setNearestEdge(const QRectF& rect, double& x, double& y);
  static std::optional<RemoteWindowCoords> findRemoteCoords(double x, double y,
                                                            const std::vector<RemoteWindowCoords>& list,
                                                            double devicePixelRatio);
  // What the session's cursor model calls for the pointer: each goes through the session's input
  // model when it runs, so the cursor model may be made before or after that one.
  static SessionPointerHooks cursorHooks(FFI& parent);
  // The other remote windows of the peer (offsets filled in) and this window's frame.
  QCoro::Task<std::pair<std::vector<RemoteWindowCoords>, std::optional<QRectF>>> fillRemoteCoordsAndGetCurFrame();
  // Side mouse buttons are not tracked here: nothing to release.
  void disposeSideButtonTracking() {}
  // Relative mouse mode ends with the session: its model, the page's callback, the window state.
  void disposeRelativeMouseMode();

private:
  class KeySession;
  FFI* session() const { return m_parent.data(); }
  bool sessionOpen() const;
  // A keyboard-page usage pressed and released 100 ms later, whatever the gates say.
  QCoro::Task<void> tapHidKey(int usage);
  QCoro::Task<void> sendMouseUnchecked(QString type, MouseButtons button);
  // The pointer side's wiring: the relative-mouse model's hooks and the window's.
  void wirePointerSide(FFI& parent);
  bool checkPeerControlProtected(double x, double y);
  bool processEventToPeer(const MouseEventMap& event, QPointF position, bool moveCanvas, bool edgeScroll, bool onExit,
                          nlohmann::ordered_json& message);
  void sendMouseText(const QString& text, const char* what);
  // While the pointer's input is shut off, only the releases of buttons the peer holds go out.
  void releaseHeldAtPeer(const PointerEvent& event, const QString& type);
  void sendPointerText(const QString& text);
  void scheduleFling(double x, double y);
  void flingStep(double x, double y);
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

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static const ToReleaseKeys& toReleaseKeys(const InputModel& self) {
      return InputKeyHandler::TestAccess::toReleaseKeys(*self.m_keys);
    }
  };
};
