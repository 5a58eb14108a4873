#pragma once
// Touch gestures over the remote image, recognised without widgets: a small gesture arena (every
// pointer's recognizers compete; one wins, the others are told they lost), a pointer router, the
// standard tap, double-tap, long-press and scale recognizers, and the session view's own three:
// CustomTouchGestureRecognizer (one-finger pan, two-finger scale, three-finger vertical drag),
// DoubleFinerTapGestureRecognizer (a tap with two fingers) and HoldTapMoveGestureRecognizer (tap, then
// press again, hold and move). All timing runs on a SessionClock, so tests drive it by hand.
// Positions: "position" is in the window's content (logical pixels), "localPosition" in the region.

#include <QLoggingCategory>
#include <QPointF>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class SessionClock;
class SessionTimer;

Q_DECLARE_LOGGING_CATEGORY(lcGestures)

enum class DeviceKind { touch, mouse, stylus, invertedStylus, trackpad, unknown };
// Touch, stylus and inverted stylus; no kind at all is not.
bool isTouchBased(std::optional<DeviceKind> kind);

enum class PointerPhase { down, move, up, cancel };

// One pointer's event. Pointer numbers are never reused within a detector.
struct GesturePointerEvent {
  PointerPhase phase = PointerPhase::down;
  int pointer = 0;
  DeviceKind kind = DeviceKind::touch;
  int buttons = 1; // 1 (primary) while touching, 0 after the release
  QPointF position;
  QPointF localPosition;
  QPointF delta; // since this pointer's previous event
  // Qt reports all fingers of one frame together: moves other than the frame's last carry this, so that
  // the scale recognizer looks at the frame's focal point once, not at each finger's share.
  bool moreInFrame = false;
};

// What the callbacks get.
struct GesturePositionDetails {
  QPointF globalPosition;
  QPointF localPosition;
  std::optional<DeviceKind> kind;
};
struct DragStartDetails {
  QPointF globalPosition;
  QPointF localPosition;
  std::optional<DeviceKind> kind;
};
struct DragUpdateDetails {
  QPointF delta;
  QPointF globalPosition;
  QPointF localPosition;
};
struct DragEndDetails {
  QPointF velocity; // pixels per second
};
struct ScaleStartDetails {
  QPointF focalPoint;
  QPointF localFocalPoint;
  int pointerCount = 0;
};
struct ScaleUpdateDetails {
  double scale = 1.0; // since the gesture's (re)start
  QPointF focalPoint;
  QPointF localFocalPoint;
  QPointF focalPointDelta; // local, since the last update
  int pointerCount = 0;
};
struct ScaleEndDetails {
  QPointF velocity;
  int pointerCount = 0;
};

// ---- arena and router

enum class GestureDisposition { accepted, rejected };

class GestureArenaMember {
public:
  virtual ~GestureArenaMember() = default;
  virtual void acceptGesture(int pointer) = 0;
  virtual void rejectGesture(int pointer) = 0;
};

class GestureArena;

// A member's place in one pointer's arena; resolving an arena that is gone does nothing.
class GestureArenaEntry {
public:
  GestureArenaEntry() = default;
  GestureArenaEntry(GestureArena* arena, int pointer, GestureArenaMember* member)
      : m_arena(arena), m_pointer(pointer), m_member(member) {}
  void resolve(GestureDisposition disposition) const;

private:
  GestureArena* m_arena = nullptr;
  int m_pointer = 0;
  GestureArenaMember* m_member = nullptr;
};

class GestureArena {
public:
  GestureArenaEntry add(int pointer, GestureArenaMember* member);
  // No more members (after the pointer-down went to every recognizer).
  void close(int pointer);
  // The pointer went up: the first member wins unless someone holds the arena.
  void sweep(int pointer);
  void hold(int pointer);
  void release(int pointer);
  void resolve(int pointer, GestureArenaMember* member, GestureDisposition disposition);
  // Forgets every arena without telling anybody (the detector is going).
  void clear();

  // Runs one dispatch (an event, a timer): a last member left alone wins when the dispatch ends, not in
  // the middle of another recognizer's step.
  template <class F> void batch(F&& f) {
    ++m_depth;
    struct Leave {
      GestureArena& a;
      ~Leave() {
        if (--a.m_depth == 0) a.drain();
      }
    } leave{*this};
    f();
  }

private:
  struct Arena {
    std::vector<GestureArenaMember*> members;
    bool isOpen = true;
    bool isHeld = false;
    bool hasPendingSweep = false;
    GestureArenaMember* eagerWinner = nullptr;
    uint64_t serial = 0;
  };
  bool isOpen(int pointer) const { return m_arenas.count(pointer) > 0; }
  void tryToResolve(int pointer, Arena& arena);
  void resolveInFavorOf(int pointer, GestureArenaMember* member);
  void drain();

  std::map<int, Arena> m_arenas;
  std::deque<std::pair<int, uint64_t>> m_defaultWins;
  uint64_t m_serial = 0;
  int m_depth = 0;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isOpen(const GestureArena& self, int pointer) { return self.isOpen(pointer); }
  };
};

class PointerRouter {
public:
  using Route = std::function<void(const GesturePointerEvent&)>;
  void addRoute(int pointer, const void* owner, Route route);
  void removeRoute(int pointer, const void* owner);
  // To every route of the event's pointer, in the order they were added; a route removed on the way is
  // skipped.
  void route(const GesturePointerEvent& event);
  void clear() { m_routes.clear(); }

private:
  std::map<int, std::vector<std::pair<const void*, std::shared_ptr<Route>>>> m_routes;
};

// What every recognizer of one detector shares.
struct GestureContext {
  explicit GestureContext(SessionClock& clock) : clock(clock) {}
  GestureArena arena;
  PointerRouter router;
  SessionClock& clock;
};

class GestureRecognizer : public GestureArenaMember {
public:
  explicit GestureRecognizer(GestureContext& context) : m_ctx(context) {}
  ~GestureRecognizer() override;
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;

  // A pointer-down on the detector.
  void addPointer(const GesturePointerEvent& down);
  virtual bool isPointerAllowed(const GesturePointerEvent& down);
  virtual void addAllowedPointer(const GesturePointerEvent& down) = 0;
  // The detector is going: let go of every arena and route.
  virtual void dispose() {}

protected:
  std::unique_ptr<SessionTimer> makeTimer() const;
  // A one-shot on the timer whose step runs as one arena dispatch.
  void startTimer(SessionTimer& timer, std::chrono::milliseconds delay, std::function<void()> step);
  std::chrono::steady_clock::time_point now() const;

  GestureContext& m_ctx;
};

// A recognizer that follows its pointers until they go up, with one arena entry each.
class OneSequenceGestureRecognizer : public GestureRecognizer {
public:
  using GestureRecognizer::GestureRecognizer;
  void acceptGesture(int) override {}
  void rejectGesture(int) override {}
  void dispose() override;

protected:
  virtual void handleEvent(const GesturePointerEvent& event) = 0;
  virtual void didStopTrackingLastPointer(int pointer) = 0;
  // Every entry of this recognizer resolved the same way.
  virtual void resolve(GestureDisposition disposition);
  void startTrackingPointer(int pointer);
  void stopTrackingPointer(int pointer);
  void stopTrackingIfPointerNoLongerDown(const GesturePointerEvent& event);
  bool isTracking(int pointer) const { return m_tracked.count(pointer) > 0; }

private:
  std::map<int, GestureArenaEntry> m_entries;
  std::set<int> m_tracked;
};

// Follows the first pointer of a sequence, with an optional deadline and slop tolerances.
class PrimaryPointerGestureRecognizer : public OneSequenceGestureRecognizer {
public:
  enum class State { ready, possible, defunct };
  PrimaryPointerGestureRecognizer(GestureContext& context, std::optional<std::chrono::milliseconds> deadline,
                                  std::optional<double> preAcceptSlop, std::optional<double> postAcceptSlop);
  ~PrimaryPointerGestureRecognizer() override;
  void addAllowedPointer(const GesturePointerEvent& down) override;
  void acceptGesture(int pointer) override;
  void rejectGesture(int pointer) override;
  void dispose() override;
  State state() const { return m_state; }

protected:
  void handleEvent(const GesturePointerEvent& event) override;
  void didStopTrackingLastPointer(int pointer) override;
  virtual void handlePrimaryPointer(const GesturePointerEvent& event) = 0;
  virtual void didExceedDeadline() {}
  std::optional<int> primaryPointer() const { return m_primary; }

private:
  void stopTimer();

  std::optional<std::chrono::milliseconds> m_deadline;
  std::optional<double> m_preAcceptSlop;
  std::optional<double> m_postAcceptSlop;
  State m_state = State::ready;
  std::optional<int> m_primary;
  QPointF m_initialPosition;
  bool m_gestureAccepted = false;
  std::unique_ptr<SessionTimer> m_timer;
};

// The standard tap: down reported after 100 ms or on winning, up and tap once the arena is won.
class TapGestureRecognizer final : public PrimaryPointerGestureRecognizer {
public:
  explicit TapGestureRecognizer(GestureContext& context);
  std::function<void(const GesturePositionDetails&)> onTapDown;
  std::function<void(const GesturePositionDetails&)> onTapUp;
  std::function<void()> onTap;
  std::function<void()> onTapCancel;

  bool isPointerAllowed(const GesturePointerEvent& down) override;
  void addAllowedPointer(const GesturePointerEvent& down) override;
  void acceptGesture(int pointer) override;
  void rejectGesture(int pointer) override;

protected:
  void handlePrimaryPointer(const GesturePointerEvent& event) override;
  void didExceedDeadline() override;
  void resolve(GestureDisposition disposition) override;

private:
  void checkDown();
  void checkUp();
  void checkCancel();
  void reset();

  std::optional<GesturePointerEvent> m_down;
  std::optional<GesturePointerEvent> m_up;
  bool m_sentTapDown = false;
  bool m_wonArenaForPrimaryPointer = false;
};

// The standard long press: down at the press, the long press after 500 ms held within 18 pixels.
class LongPressGestureRecognizer final : public PrimaryPointerGestureRecognizer {
public:
  explicit LongPressGestureRecognizer(GestureContext& context);
  std::function<void(const GesturePositionDetails&)> onLongPressDown;
  std::function<void()> onLongPress;
  std::function<void()> onLongPressUp;
  std::function<void(const DragUpdateDetails&)> onLongPressMoveUpdate;

  bool isPointerAllowed(const GesturePointerEvent& down) override;

protected:
  void handlePrimaryPointer(const GesturePointerEvent& event) override;
  void didExceedDeadline() override;
  void resolve(GestureDisposition disposition) override;

private:
  bool m_accepted = false;
};

// Per pointer: where and with which buttons it went down, and whether 40 ms have passed since.
class GestureTapTracker {
public:
  GestureTapTracker(GestureContext& context, const GesturePointerEvent& down, GestureArenaEntry entry);
  const int pointer;
  const GestureArenaEntry entry;
  bool isWithinGlobalTolerance(const GesturePointerEvent& event, double tolerance) const;
  bool hasElapsedMinTime() const;
  bool hasSameButton(const GesturePointerEvent& event) const { return event.buttons == m_initialButtons; }
  void startTrackingPointer(const void* owner, PointerRouter::Route route);
  void stopTrackingPointer(const void* owner);

private:
  GestureContext& m_ctx;
  QPointF m_initialPosition;
  int m_initialButtons = 0;
  std::chrono::steady_clock::time_point m_created;
  bool m_tracking = false;
};

// The standard double tap: a second press within 100 pixels, 40 to 300 ms after the first tap.
class DoubleTapGestureRecognizer final : public GestureRecognizer {
public:
  explicit DoubleTapGestureRecognizer(GestureContext& context);
  ~DoubleTapGestureRecognizer() override;
  std::function<void(const GesturePositionDetails&)> onDoubleTapDown;
  std::function<void()> onDoubleTap;

  bool isPointerAllowed(const GesturePointerEvent& down) override;
  void addAllowedPointer(const GesturePointerEvent& down) override;
  void acceptGesture(int) override {}
  void rejectGesture(int pointer) override;
  void dispose() override { reset(); }

private:
  using Tracker = std::shared_ptr<GestureTapTracker>;
  void trackTap(const GesturePointerEvent& down);
  void handleEvent(const GesturePointerEvent& event);
  void reject(Tracker tracker); // by value: it may be the map's own entry
  void reset();
  void registerFirstTap(const Tracker& tracker);
  void registerSecondTap(const Tracker& tracker);
  void clearTrackers();

  std::map<int, Tracker> m_trackers;
  Tracker m_firstTap;
  std::unique_ptr<SessionTimer> m_timer;
};

// The standard scale: follows every pointer; accepted once the fingers spread (span 18), move (focal
// point 36) or scale by more than 5 %; a finger added or lifted ends the running gesture and the next
// move starts it again.
class ScaleGestureRecognizer : public OneSequenceGestureRecognizer {
public:
  explicit ScaleGestureRecognizer(GestureContext& context);
  std::function<void(const ScaleStartDetails&)> onStart;
  std::function<void(const ScaleUpdateDetails&)> onUpdate;
  std::function<void(const ScaleEndDetails&)> onEnd;

  void addAllowedPointer(const GesturePointerEvent& down) override;
  void acceptGesture(int pointer) override;
  void rejectGesture(int pointer) override;
  int pointerCount() const { return int(m_pointerQueue.size()); }

protected:
  void handleEvent(const GesturePointerEvent& event) override;
  void didStopTrackingLastPointer(int pointer) override;

private:
  enum class ScaleState { ready, possible, accepted, started };
  struct Sample {
    std::chrono::steady_clock::time_point at;
    QPointF position;
  };
  void update();
  bool reconfigure(int pointer);
  void advanceStateMachine(bool shouldStartIfAccepted);
  double scaleFactor() const { return m_initialSpan > 0 ? m_currentSpan / m_initialSpan : 1.0; }
  QPointF velocityOf(int pointer) const;
  void dispatchStart();

  ScaleState m_state = ScaleState::ready;
  std::map<int, QPointF> m_locations;
  std::vector<int> m_pointerQueue;
  std::map<int, std::deque<Sample>> m_samples;
  std::optional<QPointF> m_currentFocalPoint;
  QPointF m_initialFocalPoint;
  QPointF m_localFocalPoint;
  QPointF m_delta;
  QPointF m_lastOffset; // local minus global of the latest event
  double m_initialSpan = 0;
  double m_currentSpan = 0;
};

// ---- the session view's own recognizers

enum class GestureState { none, oneFingerPan, twoFingerScale, threeFingerVerticalDrag };

class CustomTouchGestureRecognizer final : public ScaleGestureRecognizer {
public:
  explicit CustomTouchGestureRecognizer(GestureContext& context);
  ~CustomTouchGestureRecognizer() override;
  std::function<void(const DragStartDetails&)> onOneFingerPanStart;
  std::function<void(const DragUpdateDetails&)> onOneFingerPanUpdate;
  std::function<void(const DragEndDetails&)> onOneFingerPanEnd;
  std::function<void()> onOneFingerPanCancel;
  std::function<void(const ScaleStartDetails&)> onTwoFingerScaleStart;
  std::function<void(const ScaleUpdateDetails&)> onTwoFingerScaleUpdate;
  std::function<void(const ScaleEndDetails&)> onTwoFingerScaleEnd;
  std::function<void(const DragUpdateDetails&)> onThreeFingerVerticalDragUpdate;

  GestureState gestureState() const { return m_state; }
  void rejectGesture(int pointer) override;
  void dispose() override;

private:
  void onUpdateDispatch(const ScaleUpdateDetails& d);
  void onEndDispatch(const ScaleEndDetails& d);
  void oneFingerStartDebounce(const ScaleUpdateDetails& d);
  void twoFingerStartDebounce(const ScaleUpdateDetails& d);

  GestureState m_state = GestureState::none;
  std::unique_ptr<SessionTimer> m_debounce;
};

class DoubleFinerTapGestureRecognizer final : public GestureRecognizer {
public:
  explicit DoubleFinerTapGestureRecognizer(GestureContext& context);
  ~DoubleFinerTapGestureRecognizer() override;
  std::function<void(const GesturePositionDetails&)> onDoubleFinerTapDown;
  std::function<void(const GesturePositionDetails&)> onDoubleFinerTap;

  bool isPointerAllowed(const GesturePointerEvent& down) override;
  void addAllowedPointer(const GesturePointerEvent& down) override;
  void acceptGesture(int) override {}
  void rejectGesture(int pointer) override;
  void dispose() override { reset(); }

private:
  using Tracker = std::shared_ptr<GestureTapTracker>;
  void trackTap(const GesturePointerEvent& down);
  void handleEvent(const GesturePointerEvent& event);
  void timeoutCheck();
  void resolveTap();
  void reject(Tracker tracker); // by value: it may be the map's own entry
  void reset();

  std::unique_ptr<SessionTimer> m_firstTapDownTimer;
  bool m_started = false;
  std::optional<GesturePointerEvent> m_firstDown;
  std::set<int> m_released;
  std::map<int, Tracker> m_trackers;
};

class HoldTapMoveGestureRecognizer final : public GestureRecognizer {
public:
  explicit HoldTapMoveGestureRecognizer(GestureContext& context);
  ~HoldTapMoveGestureRecognizer() override;
  std::function<void(const DragStartDetails&)> onHoldDragStart;
  std::function<void(const DragUpdateDetails&)> onHoldDragUpdate;
  std::function<void(const DragEndDetails&)> onHoldDragEnd;
  std::function<void()> onHoldDragCancel; // never called

  bool isPointerAllowed(const GesturePointerEvent& down) override;
  void addAllowedPointer(const GesturePointerEvent& down) override;
  void acceptGesture(int) override {}
  void rejectGesture(int pointer) override;
  void dispose() override { reset(); }

private:
  using Tracker = std::shared_ptr<GestureTapTracker>;
  void trackTap(const GesturePointerEvent& down);
  void handleEvent(const GesturePointerEvent& event);
  void registerFirstTap(const Tracker& tracker);
  void registerSecondTap(const Tracker& tracker);
  void resolveHold();
  void reject(Tracker tracker); // by value: it may be the map's own entry
  void reset();

  bool m_started = false;
  std::unique_ptr<SessionTimer> m_firstTapUpTimer;
  std::unique_ptr<SessionTimer> m_secondTapDownTimer;
  Tracker m_firstTap;
  Tracker m_secondTap;
  std::optional<GesturePointerEvent> m_lastDown;
  std::map<int, Tracker> m_trackers;
};

// The recognizers of one region over one arena: pointer-downs go to every recognizer (in the order
// they were added), then every event goes to the routes of its pointer, then a down closes the
// pointer's arena and an up sweeps it.
class RawGestureDetector {
public:
  explicit RawGestureDetector(SessionClock& clock);
  ~RawGestureDetector();
  RawGestureDetector(const RawGestureDetector&) = delete;
  RawGestureDetector& operator=(const RawGestureDetector&) = delete;

  template <class R> R& add() {
    auto r = std::make_unique<R>(m_ctx);
    R& ref = *r;
    m_recognizers.push_back(std::move(r));
    return ref;
  }
  void handleEvent(const GesturePointerEvent& event);

private:
  GestureContext m_ctx;
  std::vector<std::unique_ptr<GestureRecognizer>> m_recognizers;
};

// Timings and distances (logical pixels).
namespace gesture_constants {
constexpr std::chrono::milliseconds kTapDeadline{100};
constexpr std::chrono::milliseconds kLongPressDeadline{500};
constexpr std::chrono::milliseconds kDoubleTapTimeout{300};
constexpr std::chrono::milliseconds kDoubleTapMinTime{40};
constexpr std::chrono::milliseconds kTwoFingerTapWindow{300};
constexpr std::chrono::milliseconds kFirstTapUpWait{300};
constexpr std::chrono::milliseconds kSecondTapHold{300};
constexpr std::chrono::milliseconds kFingerDebounce{200};
constexpr double kTouchSlop = 18;
constexpr double kPanSlop = 36;
constexpr double kScaleSlop = 18;
constexpr double kDoubleTapSlop = 100;
constexpr double kMinFlingVelocity = 50;
constexpr double kMaxFlingVelocity = 8000;
} // namespace gesture_constants
