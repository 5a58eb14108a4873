#pragma once
// Relative mouse mode of one session: the local pointer is captured (clipped to the remote image
// and put back at its centre) and every local movement goes to the peer as a delta. The model
// checks whether the mode may turn on, engages the lock, batches deltas every 16 ms, sends the
// relative button messages and leaves the mode by Ctrl+Alt, on window focus changes and on
// failures. Widget-free: the session, the window's geometry, the core's pointer calls, toasts and
// the clock come in as functions, so that the rules run in tests without a window.

#include "foundation/rx.h"
#include "models/pointer_event.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace uiengine {
struct KeyEvent;
}
class SessionClock;
class SessionTimer;

struct RelativeMouseDelta {
  int x = 0;
  int y = 0;
  bool operator==(const RelativeMouseDelta&) const = default;
};

// Movement not yet sent, below a whole pixel or beyond what one step may carry.
class RelativeMouseAccumulator {
public:
  static constexpr int kMaxStep = 10000;
  double x = 0.0;
  double y = 0.0;
  // Adds the movement; the whole part (each axis clamped to one step) leaves, the rest stays.
  std::optional<RelativeMouseDelta> add(double dx, double dy);
  void reset() { x = y = 0.0; }
};

// What the model needs of its session, window, core and clock.
struct RelativeMouseHooks {
  std::function<bool()> keyboardPerm;
  std::function<bool()> isCameraSession;
  std::function<QString()> peerVersion;
  std::function<QString()> peerPlatform;
  // Adds the held modifiers to a message.
  std::function<void(nlohmann::ordered_json& message)> modify;
  std::function<bool()> pointerInsideImage;
  std::function<void(bool)> setPointerInsideImage;
  // The core: session_send_mouse (awaited; throws on failure), main_clip_cursor, main_set_cursor_position.
  std::function<QCoro::Task<void>(QString message)> sendMouse;
  std::function<bool(int left, int top, int right, int bottom, bool enable)> clipCursor;
  std::function<bool(int x, int y)> setCursorPosition;
  // The window: its id (none outside session windows), its frame in screen pixels (none when it
  // cannot be read), its first view (none without one).
  std::function<std::optional<int>()> windowId;
  std::function<QCoro::Task<std::optional<QRectF>>()> windowFrame;
  std::function<std::optional<RelativeMouseView>()> view;
  // A translated toast of the text key; `centred` for the exit hint.
  std::function<void(const QString& key, bool centred)> toast;
  // Whether the version is at least the other ("1.4.5").
  std::function<bool(const QString& version, const QString& atLeast)> versionAtLeast;
};

// A message as (key, text value) pairs, in order.
using RelativeMouseFields = std::vector<std::pair<const char*, QString>>;

class RelativeMouseModel : public QObject {
public:
  static constexpr std::chrono::milliseconds kToggleDebounce{150};
  static constexpr std::chrono::milliseconds kBatchInterval{16};
  static constexpr std::chrono::milliseconds kRecenterRetry{100};
  static constexpr int kRecenterAttempts = 3;

  // `enabled` is the input model's flag and must outlive the model, as must the clock.
  RelativeMouseModel(QUuid sessionId, Rx<bool>& enabled, RelativeMouseHooks hooks, SessionClock& clock);
  ~RelativeMouseModel() override;

  const QUuid sessionId;
  Rx<bool>& enabled;
  RelativeMouseHooks hooks;
  // Runs whenever the mode turns off.
  std::function<void()> onDisabled;

  bool isSupported() const;
  // True when the request was taken; false when refused (a toast tells why, when it is the user's to know).
  bool setRelativeMouseMode(bool on);
  void toggleRelativeMouseMode();
  // The lock centre from the window's geometry, and the clip while the pointer is inside; not awaited.
  void updatePointerLockCenter();
  void updateImageSize(QSizeF size);
  void updatePointerRegionTopLeft(QPointF position, QPointF localPosition);
  void onWindowBlur();
  void onWindowFocus();
  void onEnterOrLeaveImage(bool entered);
  // Answers whether the move was consumed (always, while the mode is on).
  bool handleRelativeMouseMove(QPointF localPosition);
  void sendRelativeMouseMove(double dx, double dy);
  void sendRelativeMouseButton(const MouseEventMap& event);
  // The exit shortcut: Ctrl with Alt held, or Alt with Ctrl held, turns the mode off; answers
  // whether the key goes no further.
  bool handleKeyEvent(const uiengine::KeyEvent& event, bool alt, bool command, bool ctrl);
  // Runs once: the disable marker, the clip released, the flag off, the disabled callback dropped.
  void dispose();

private:
  std::optional<QPointF> lockCentre() const { return m_lockCentre; }
  bool clipActive() const { return m_clipActive; }
  bool skipNextMove() const { return m_skipNextMove; }
  const RelativeMouseAccumulator& accumulator() const { return m_accumulator; }
  std::optional<QSizeF> imageSize() const { return m_imageSize; }

  QCoro::Task<void> enableChain(int generation);
  QCoro::Task<void> updatePointerLockCenterTask();
  void completeEnable();
  void disableWithCleanup();
  void performCleanupCore();
  void resetState();
  // False when nothing was sent (gates, or the call failed).
  QCoro::Task<bool> sendMessage(RelativeMouseFields fields, bool bypassKeyboardPerm = false,
                                bool disableOnError = true);
  void sendDetached(RelativeMouseFields fields, bool bypassKeyboardPerm, bool disableOnError);
  void releaseCursorClip();
  // The frame in the screen's pixels.
  void applyCursorClipForFrame(const QRectF& frame, const std::optional<RelativeMouseView>& view);
  QCoro::Task<void> recenterMouse();
  QCoro::Task<void> recenterMouseSteps();
  void ensurePointerLockEngaged();
  QCoro::Task<void> engageLock();
  void flushPendingDelta();
  QCoro::Task<void> flushAndRecenter(int dx, int dy);
  void recenterIfNearEdge();
  void turnOffIfOn();
  std::pair<double, double> insets(const QRectF& frame, const std::optional<RelativeMouseView>& view) const;

  SessionClock& m_clock;
  RelativeMouseAccumulator m_accumulator;
  std::optional<QPointF> m_imageCentre;
  std::optional<QPointF> m_lockCentre;
  std::optional<QPointF> m_imageRegionTopLeft;
  std::optional<QPointF> m_lastLocalPosition;
  bool m_clipActive = false;
  bool m_recentering = false;
  int m_enableGeneration = 0;
  int m_pendingX = 0;
  int m_pendingY = 0;
  std::unique_ptr<SessionTimer> m_flushTimer;
  std::unique_ptr<SessionTimer> m_retryTimer;
  std::optional<QSizeF> m_imageSize;
  std::optional<std::chrono::steady_clock::time_point> m_lastToggle;
  bool m_skipNextMove = false;
  bool m_disposed = false;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static std::optional<QPointF> lockCentre(const RelativeMouseModel& self) { return self.lockCentre(); }
    static bool clipActive(const RelativeMouseModel& self) { return self.clipActive(); }
    static bool skipNextMove(const RelativeMouseModel& self) { return self.skipNextMove(); }
    static const RelativeMouseAccumulator& accumulator(const RelativeMouseModel& self) { return self.accumulator(); }
    static std::optional<QSizeF> imageSize(const RelativeMouseModel& self) { return self.imageSize(); }
  };
};
