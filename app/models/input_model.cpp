/*
 * Connects one session's input model to the session object and to the core's bridge. Key events
 * pass from the model to its InputKeyHandler, which comes back through KeySession to read session
 * state and send messages. The fixed taps skip that handler: key taps go out through
 * newKeyboardMode, button taps through sendMouse, which adds the modifiers the handler holds at
 * that moment. The session sits in a QPointer that turns null when it is destroyed, so coroutines
 * test for that, or for an ended timer, after a wait. Relative mouse mode is mirrored into the
 * window state under the peer's id until disposeRelativeMouseMode removes it.
 */
#include "models/input_model.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/relative_mouse_model.h"
#include "models/peer_info.h"
#include "models/session_clock.h"
#include "models/window_keys.h"

#include <nlohmann/json.hpp>

#include <QLoggingCategory>

#include <chrono>

// Only kinds of failure are logged here: a key's text or code never reaches a log.
Q_LOGGING_CATEGORY(lcInputModel, "brisen.input.model")

using Json = nlohmann::ordered_json;

QString mouseButtonName(MouseButtons button) {
  switch (button) {
  case MouseButtons::left: return QStringLiteral("left");
  case MouseButtons::right: return QStringLiteral("right");
  case MouseButtons::wheel: return QStringLiteral("wheel");
  case MouseButtons::back: return QStringLiteral("back");
  case MouseButtons::forward: return QStringLiteral("forward");
  }
  // Reached only by a value outside the enumerators; the null string becomes empty text in a
  // message.
  return QString();
}

QString buttonsToText(int bits) {
  // The match is on the whole value, not bit by bit: 2 gives "right", but left and right together
  // (1 + 2 = 3) give an empty string.
  switch (bits) {
  case 1: return QStringLiteral("left");
  case 2: return QStringLiteral("right");
  case 4: return QStringLiteral("wheel");
  case 8: return QStringLiteral("back");
  case 16: return QStringLiteral("forward");
  default: return QString();
  }
}

// The key path's view of the session object and of the core, over the window's bridge (asked for
// on each call: the session may outlive a window's core only by a moment, and never uses it then).
class InputModel::KeySession : public KeyInputSession {
public:
  // Only stores the reference, because it runs from the initializer list of a model that is still
  // being built.
  explicit KeySession(InputModel& model) : m_model(model) {}

  bool isViewOnly() const override { return m_model.isViewOnly(); }
  bool isCameraSession() const override { return m_model.isCameraSession(); }
  bool isSessionClosed() const override { return !m_model.sessionOpen(); }
  bool isInputSourceToolkit() override {
    FFI* s = m_model.session();
    return s && s->app().stateGlobal().isInputSourceToolkit();
  }
  bool relativeMouseTakesKey(const uiengine::KeyEvent& event, bool alt, bool command, bool ctrl) override {
    return m_model.relativeMouse().handleKeyEvent(event, alt, command, ctrl);
  }
  bool isRelativeMouseMode() const override { return m_model.relativeMouseMode(); }
  void setRelativeMouseModeOff() override { m_model.relativeMouse().setRelativeMouseMode(false); }

  void sendKeyEvent(const QString& character, int usbHid, int lockModes, bool downOrUp) override {
    // Without a bridge the message is dropped silently; nothing queues it for later.
    if (TavrisolImpl* core = bridge())
      startDetached(core->sessionHandleToolkitKeyEvent(m_model.sessionId, character, usbHid, lockModes, downOrUp),
                    lcInputModel(), "key message");
  }
  void sendInputKey(const QString& name, bool down, bool press, bool alt, bool ctrl, bool shift,
                    bool command) override {
    if (TavrisolImpl* core = bridge())
      startDetached(core->sessionInputKey(m_model.sessionId, name, down, press, alt, ctrl, shift, command),
                    lcInputModel(), "key release");
  }
  void enterOrLeaveCore(bool enter) override {
    TavrisolImpl* core = bridge();
    if (!core) return;
    // Unlike the detached sends, this call runs in place, so its errors are caught here and logged
    // instead of escaping into the focus change.
    try {
      core->sessionEnterOrLeave(m_model.sessionId, enter);
    } catch (const CoreCallError& e) {
      qCDebug(lcInputModel) << "sessionEnterOrLeave failed:" << e.code() << e.message();
    } catch (const std::exception& e) {
      qCDebug(lcInputModel) << "sessionEnterOrLeave failed:" << e.what();
    }
  }
  void setCurrentSession() override {
    if (TavrisolImpl* core = bridge())
      startDetached(core->setCurSessionId(m_model.sessionId), lcInputModel(), "setting the current session");
  }
  void pointerEnterOrLeave(bool enter) override {
    // Entering and leaving both clear the movement flag and the wheel time, so neither carries
    // over from the previous focus period; only pointerInsideImage and the relative mouse model
    // see the direction.
    m_model.mouseMovedSinceEnter = false;
    m_model.pointerInsideImage = enter;
    m_model.lastWheelTimeUs = 0;
    m_model.relativeMouse().onEnterOrLeaveImage(enter);
    m_model.flingTimer().stop();
  }
  void triggerShortcut(const QString& action) override {
    // A closed session object can still exist, so a null test alone would let a shortcut run on
    // it.
    if (m_model.sessionOpen()) m_model.session()->shortcutModel().onTriggered(action);
  }

  TavrisolImpl* bridge() const {
    FFI* s = m_model.session();
    // hasBridge() is asked before ffiBind(), and callers take null as "do nothing".
    if (!s || !s->app().platformFFI().hasBridge()) return nullptr;
    return &s->app().platformFFI().ffiBind();
  }

private:
  InputModel& m_model;
};

InputModel::InputModel(FFI& parent)
    : sessionId(parent.sessionId), m_parent(&parent), m_flingTimer(parent.clock().makeTimer()),
      m_relativeWatcher(std::make_unique<QObject>()), m_keySession(std::make_unique<KeySession>(*this)) {
  WindowKeys& window = parent.app().windowKeys();
  // The handler keeps references to the key session and to the window's keyboard, settings and
  // fired keys, so these must outlive it.
  m_keys = std::make_unique<InputKeyHandler>(*m_keySession, window.keyboard, window.settings, window.firedKeys);
  // Has to come before the next statement: m_relativeMouse is not set in the initializer list and
  // is dereferenced right after.
  wirePointerSide(parent);
  m_relativeMouse->onDisabled = [this] {
    // The callback is looked up when the mode ends, so the page may set, replace or clear it after
    // construction.
    if (onRelativeMouseModeDisabled) onRelativeMouseModeDisabled();
  };
  // The session window's tab bar shows the exit hint from the window state.
  relativeMouseMode.subscribe(m_relativeWatcher.get(), [this](const bool& on) {
    FFI* s = session();
    // The window state is keyed by peer id; without an id there is no entry to write.
    if (!s || s->id.isEmpty()) return;
    const QString peer = s->id;
    s->app().stateGlobal().relativeMouseModeState.update([&](auto& map) { map[peer] = on; });
  });
}

// The key handler goes first: its dispatcher drops the key-up actions it recorded for the window.
InputModel::~InputModel() {
  m_keys.reset();
  // The cursor model outlives this model inside the session object: it must not call back here.
  if (FFI* s = session()) s->forgetCursorHooks();
  m_relativeMouse.reset();
  // Destroying the timers ends the waits still pending on them with false, so a suspended tap
  // returns without touching the model.
  m_waitTimers.clear();
}

bool InputModel::sessionOpen() const {
  FFI* s = session();
  // Both conditions matter: the object may be gone, or still alive but already closed.
  return s && !s->closed;
}

bool InputModel::keyboardPerm() const {
  FFI* s = session();
  // With no session the permission reads as false, so sendMouse refuses.
  return s && s->ffiModel().keyboard();
}

bool InputModel::isViewOnly() const {
  FFI* s = session();
  return s && s->ffiModel().viewOnly;
}

bool InputModel::isCameraSession() const {
  FFI* s = session();
  return s && s->connType == ConnType::viewCamera;
}

QString InputModel::peerPlatform() const {
  FFI* s = session();
  return s ? s->ffiModel().peerInfo().platform : QString();
}

QString InputModel::peerVersion() const {
  FFI* s = session();
  return s ? s->ffiModel().peerInfo().version : QString();
}

QString InputModel::peerId() const {
  FFI* s = session();
  return s ? s->id : QString();
}

bool InputModel::setRelativeMouseMode(bool on) { return m_relativeMouse->setRelativeMouseMode(on); }

void InputModel::toggleRelativeMouseMode() { m_relativeMouse->toggleRelativeMouseMode(); }

void InputModel::handleKeyEvent(const uiengine::KeyEvent& event) { m_keys->handleKeyEvent(event); }

void InputModel::enterOrLeave(bool enter) { m_keys->enterOrLeave(enter); }

void InputModel::resetModifiers() { m_keys->resetModifiers(); }

void InputModel::exitRelativeMouseModeWithKeyRelease() { m_keys->exitRelativeMouseModeWithKeyRelease(); }

void InputModel::newKeyboardMode(const QString& character, int usbHid, bool downOrUp) {
  FFI* s = session();
  if (!s) return;
  // Lock modes are read at the moment of sending, so a key-up can carry other modes than its
  // key-down.
  m_keySession->sendKeyEvent(character, usbHid, int(s->app().windowKeys().keyboard.lockModes()), downOrUp);
}

QCoro::Task<void> InputModel::updateKeyboardMode() {
  FFI* s = session();
  if (!s) co_return;
  QPointer<FFI> alive(s);
  // A local copy in the coroutine frame, so the id does not depend on the model while the call is
  // pending.
  const QUuid id = sessionId;
  const std::optional<QString> mode = co_await s->app().platformFFI().ffiBind().sessionGetKeyboardMode(id);
  // The model goes with its session: nothing is left to update.
  if (!alive) co_return;
  // Goes through the live session rather than this, which may have been destroyed during the wait.
  alive->inputModel().keyboardMode = mode.value_or(QStringLiteral("legacy"));
}

QCoro::Task<void> InputModel::updateTrackpadSpeed() {
  FFI* s = session();
  if (!s) co_return;
  QPointer<FFI> alive(s);
  const std::optional<int64_t> speed = co_await s->app().platformFFI().ffiBind().sessionGetTrackpadSpeed(sessionId);
  if (!alive) co_return;
  InputModel& self = alive->inputModel();
  // Values out of range are replaced, not clamped: 250 stays 250 (factor 2.5), while 5, 1001 or no
  // value give 100 (factor 1.0).
  self.trackpadSpeedPercent = speed && *speed >= 10 && *speed <= 1000 ? int(*speed) : 100;
  self.trackpadSpeedFactor = self.trackpadSpeedPercent / 100.0;
}

SessionTimer& InputModel::waitTimer() {
  // Timers of finished waits are dropped here, never from inside their own timeout.
  m_waitTimers.remove_if([](const std::unique_ptr<SessionTimer>& t) { return !t->isActive(); });
  FFI* s = session();
  // Needs a live session, which callers check first. The returned timer must be started at once:
  // while inactive, it would be dropped by the next call here. Each wait gets its own timer, so
  // overlapping taps do not disturb one another.
  m_waitTimers.push_back(s->clock().makeTimer());
  return *m_waitTimers.back();
}

QCoro::Task<void> InputModel::tapHidKey(int usage) {
  if (!session()) co_return;
  // Sent straight through the key session, so InputKeyHandler neither filters this key nor records
  // it as held.
  newKeyboardMode(QStringLiteral("ui_key"), usage, true);
  // False: the model went away during the wait, and with it the session. (Kept in a local: GCC 12
  // mishandles this awaiter inside an if's condition and resumes a finished frame.)
  const bool waited = co_await waitTimer().sleep(std::chrono::milliseconds(100));
  if (!waited) co_return;
  newKeyboardMode(QStringLiteral("ui_key"), usage, false);
}

QCoro::Task<void> InputModel::onMobileBack() {
  FFI* s = session();
  if (!s) co_return;
  // Peers older than 1.3.8 get a right click and newer ones the back button: "1.3.7" compares
  // below zero, "1.3.8" does not.
  const bool old = versionCmp(s->app(), peerVersion(), QStringLiteral("1.3.8")) < 0;
  co_await tap(old ? MouseButtons::right : MouseButtons::back);
}

QCoro::Task<void> InputModel::onMobileApps() {
  QPointer<FFI> alive(session());
  if (!alive) co_return;
  // A long press: the wheel button stays down for 500 ms, whereas onMobileHome taps the same
  // button without a wait.
  co_await sendMouse(QStringLiteral("down"), MouseButtons::wheel);
  // The model lives exactly as long as its session object.
  if (!alive) co_return;
  const bool waited = co_await waitTimer().sleep(std::chrono::milliseconds(500));
  if (!waited) co_return;
  co_await sendMouse(QStringLiteral("up"), MouseButtons::wheel);
}

Json& InputModel::modify(Json& message) const {
  // Keys of modifiers that are not held are left out rather than set to "false", and the value is
  // the text "true", not a JSON boolean. With ctrl and shift held, a left press becomes type
  // "down", buttons "left", ctrl "true", shift "true".
  if (ctrl()) message["ctrl"] = "true";
  if (shift()) message["shift"] = "true";
  if (alt()) message["alt"] = "true";
  if (command()) message["command"] = "true";
  return message;
}

// The type is taken by value so that it lives in the coroutine frame and survives a suspension,
// even when the caller passed a temporary.
QCoro::Task<void> InputModel::sendMouse(QString type, MouseButtons button) {
  if (!keyboardPerm() || isCameraSession()) co_return;
  co_await sendMouseUnchecked(std::move(type), button);
}

QCoro::Task<void> InputModel::sendMouseUnchecked(QString type, MouseButtons button) {
  FFI* s = session();
  if (!s) co_return;
  Json message{{"type", type.toStdString()}, {"buttons", mouseButtonName(button).toStdString()}};
  // Modifiers are captured before the await, so a later key change does not alter this message.
  modify(message);
  co_await s->app().platformFFI().ffiBind().sessionSendMouse(sessionId, QString::fromStdString(message.dump()));
}

QCoro::Task<void> InputModel::tap(MouseButtons button) {
  QPointer<FFI> alive(session());
  co_await sendMouse(QStringLiteral("down"), button);
  if (!alive) co_return;
  // Waits for the press to finish so that the release follows it, and reaches the model through
  // the session, since this may be gone by now.
  co_await alive->inputModel().sendMouse(QStringLiteral("up"), button);
}

void InputModel::onWindowBlur() { m_relativeMouse->onWindowBlur(); }

void InputModel::onWindowFocus() { m_relativeMouse->onWindowFocus(); }

void InputModel::disposeRelativeMouseMode() {
  // Runs while the callback and the watcher are still in place, so a mode change made during
  // disposal still reaches both.
  m_relativeMouse->dispose();
  onRelativeMouseModeDisabled = nullptr;
  // Ends the subscription before the entry is erased below; otherwise a later change of the flag
  // would put the peer back into the map.
  m_relativeWatcher.reset();
  FFI* s = session();
  if (!s || s->id.isEmpty()) return;
  const QString peer = s->id;
  auto& state = s->app().stateGlobal().relativeMouseModeState;
  // The count test avoids an update of the shared state when the peer has no entry, for example
  // when the mode never changed.
  if (state().count(peer)) state.update([&](auto& map) { map.erase(peer); });
}
