#pragma once
// The touch surface over a session's remote image: gestures of a local touch screen or pen become
// remote mouse actions (tap: click, long press: right click, one-finger drag: left-button drag,
// two-finger tap: right click, pinch: touch scale to the peer, three-finger vertical drag: wheel).
// Mouse and touchpad input is not taken here: it reaches the pointer region inside. The rules of the
// gestures live in gestures.h; this widget turns Qt's touch and tablet events into pointer events for
// them and runs the resulting actions against the session, one after the other.

#include "widgets/gestures.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class FFI;
class InputModel;
class QTabletEvent;
class SessionClock;
class QTouchEvent;

class RawTouchGestureDetectorRegion : public QWidget {
  Q_OBJECT
public:
  // The child (the pointer region around the image) fills the region; the session object must be the
  // page's; a camera region sends no touch scale and no pinch release. Gesture timing runs on `clock`
  // (tests drive one by hand), else on Qt's timers.
  RawTouchGestureDetectorRegion(QWidget* child, FFI& ffi, bool isCamera, std::shared_ptr<SessionClock> clock = nullptr,
                                QWidget* parent = nullptr);
  ~RawTouchGestureDetectorRegion() override;

protected:
  bool event(QEvent* event) override;

private:
  struct TouchState {
    std::optional<DeviceKind> lastDeviceKind;
    std::optional<GesturePositionDetails> lastTapDownDetails;
    QPointF lastTouchPosition;
    QPointF longPressPosition;
    std::optional<std::chrono::steady_clock::time_point> longPressTime;
    bool oneFingerPanActive = false;
    QPointF twoFingerTapPosition;
    double threeFingerScrollSum = 0;
    double lastPinchScale = 1;
  };
  struct ActivePointer {
    int pointer = 0;
    QPointF last;
  };

  void makeGestures();
  void dispatch(const GesturePointerEvent& event);
  void onTouch(QTouchEvent& event);
  void onTablet(QTabletEvent& event);
  void cancelAll(DeviceKind kind);

  // Gesture callbacks queue their action: an action starts only once the previous one ended, so a later
  // gesture cannot overtake an earlier one still waiting for the core (a release sent before its press
  // would leave the button held on the peer).
  void enqueue(std::function<QCoro::Task<void>()> action);
  void enqueueStep(std::function<void()> step);
  QCoro::Task<void> runActions();

  QCoro::Task<bool> moveCursor(QPointF local);
  InputModel* input() const;
  bool touchKind() const { return isTouchBased(m_state.lastDeviceKind); }
  void recordKind(std::optional<DeviceKind> kind) { m_state.lastDeviceKind = kind; }
  bool isInRemoteRect(QPointF local) const;
  bool isPeerAndroid() const;
  bool relativeMouseMode() const;

  QCoro::Task<void> onTapUp(GesturePositionDetails d);
  QCoro::Task<void> onDoubleTapDown(GesturePositionDetails d);
  QCoro::Task<void> onDoubleTap();
  QCoro::Task<void> onLongPressDown(GesturePositionDetails d, std::chrono::steady_clock::time_point at);
  QCoro::Task<void> onLongPressMoveUpdate(DragUpdateDetails d);
  QCoro::Task<void> onLongPress();
  QCoro::Task<void> onLongPressUp();
  QCoro::Task<void> onOneFingerPanStart(DragStartDetails d, std::chrono::steady_clock::time_point at);
  QCoro::Task<void> onOneFingerPanUpdate(DragUpdateDetails d);
  QCoro::Task<void> onOneFingerPanEnd();
  QCoro::Task<void> onTwoFingerTap(GesturePositionDetails d);
  QCoro::Task<void> onTwoFingerScaleUpdate(ScaleUpdateDetails d);
  QCoro::Task<void> onTwoFingerScaleEnd();
  QCoro::Task<void> onThreeFingerVerticalDragUpdate(DragUpdateDetails d);
  QCoro::Task<void> sendTouchScale(int value);

  QPointer<FFI> m_ffi;
  const bool m_isCamera;
  QWidget* m_child = nullptr;
  TouchState m_state;
  std::shared_ptr<SessionClock> m_clock;
  std::unique_ptr<RawGestureDetector> m_detector;
  CustomTouchGestureRecognizer* m_custom = nullptr;
  std::map<int, ActivePointer> m_touches; // by Qt's point id
  std::optional<ActivePointer> m_pen;
  int m_nextPointer = 1;
  std::deque<std::function<QCoro::Task<void>()>> m_actions;
  bool m_running = false;

  QWidget* child() const { return m_child; }
  // The recognizers' current split of a multi-finger gesture.
  GestureState customGestureState() const;
  // Actions not finished yet (the running one included).
  int pendingActions() const { return int(m_actions.size()) + (m_running ? 1 : 0); }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QWidget* child(const RawTouchGestureDetectorRegion& self) { return self.child(); }
    static GestureState customGestureState(const RawTouchGestureDetectorRegion& self) {
      return self.customGestureState();
    }
    static int pendingActions(const RawTouchGestureDetectorRegion& self) { return self.pendingActions(); }
  };
};
