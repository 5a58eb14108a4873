/*
 * Turns raw pointer events into taps, long presses, double taps, drags and pinches. On a press the
 * detector offers the event to its recognizers; those that want it join the pointer's arena and
 * add a route, and the router then brings them the pointer's later events. The arena lets one
 * member win a pointer: it is closed after the press is routed, and a sweep after the lift forces
 * a decision unless a member holds it. Recognizers learn the outcome through acceptGesture and
 * rejectGesture and report to the application through callbacks. Timer steps run through the
 * arena's batch, as pointer events do.
 */
#include "widgets/gestures.h"

#include "models/session_clock.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>

Q_LOGGING_CATEGORY(lcGestures, "brisen.session.gestures")

using namespace gesture_constants;

namespace gestures_detail {

// Straight-line distance, in the units of the points given.
double gestureDistance(QPointF a, QPointF b) { return QLineF(a, b).length(); }

// Velocity samples older than this say nothing about how a finger left the glass.
constexpr std::chrono::milliseconds kGestureVelocityHorizon{100};

} // namespace gestures_detail

using namespace gestures_detail;

// An unknown kind counts as not touch based.
bool isTouchBased(std::optional<DeviceKind> kind) {
  return kind && (*kind == DeviceKind::touch || *kind == DeviceKind::stylus || *kind == DeviceKind::invertedStylus);
}

// ---- arena

void GestureArenaEntry::resolve(GestureDisposition disposition) const {
  // An entry without an arena ignores the call.
  if (m_arena) m_arena->resolve(m_pointer, m_member, disposition);
}

// The first member for a pointer opens the arena and gives it a new serial. Pointer numbers can
// come back, and the serial tells a later arena from an earlier one with the same number. Members
// are stored as bare pointers and are not owned.
GestureArenaEntry GestureArena::add(int pointer, GestureArenaMember* member) {
  auto it = m_arenas.find(pointer);
  if (it == m_arenas.end()) {
    it = m_arenas.emplace(pointer, Arena{}).first;
    it->second.serial = ++m_serial;
  }
  it->second.members.push_back(member);
  return GestureArenaEntry(this, pointer, member);
}

// Ends the joining phase. A decision that was put off while the arena was open is made now, so the
// arena may be gone when this returns.
void GestureArena::close(int pointer) {
  auto it = m_arenas.find(pointer);
  if (it == m_arenas.end()) return;
  it->second.isOpen = false;
  tryToResolve(pointer, it->second);
}

// Forces a decision: the member that joined first wins and the rest lose. The order in which
// recognizers are offered a press therefore sets their priority here.
void GestureArena::sweep(int pointer) {
  auto it = m_arenas.find(pointer);
  if (it == m_arenas.end()) return;
  if (it->second.isHeld) {
    // The sweep is remembered, not dropped; release carries it out.
    it->second.hasPendingSweep = true;
    return;
  }
  // The members are copied and the arena erased before anyone is told, so a callback that resolves
  // its entry finds nothing left to decide.
  const std::vector<GestureArenaMember*> members = it->second.members;
  m_arenas.erase(it);
  if (members.empty()) return;
  members.front()->acceptGesture(pointer);
  for (size_t i = 1; i < members.size(); ++i) members[i]->rejectGesture(pointer);
}

// Puts off sweeps, which lets a recognizer wait for a second press after the first finger has
// left. Holding does not stop a member from winning by resolve.
void GestureArena::hold(int pointer) {
  auto it = m_arenas.find(pointer);
  if (it != m_arenas.end()) it->second.isHeld = true;
}

void GestureArena::release(int pointer) {
  auto it = m_arenas.find(pointer);
  if (it == m_arenas.end()) return;
  it->second.isHeld = false;
  if (it->second.hasPendingSweep) sweep(pointer);
}

// A rejection takes the member out at once, open arena or not. An acceptance wins at once in a
// closed arena, but in an open one it is noted and waits for close.
void GestureArena::resolve(int pointer, GestureArenaMember* member, GestureDisposition disposition) {
  auto it = m_arenas.find(pointer);
  if (it == m_arenas.end()) return; // already decided
  auto& members = it->second.members;
  const auto at = std::find(members.begin(), members.end(), member);
  if (at == members.end()) return;
  if (disposition == GestureDisposition::rejected) {
    // Removed before it is told, because its rejectGesture may resolve the same entry again; that
    // nested call then finds no member and returns.
    members.erase(at);
    member->rejectGesture(pointer);
    // The member's rejection may have settled the arena already.
    auto again = m_arenas.find(pointer);
    if (again != m_arenas.end() && !again->second.isOpen) tryToResolve(pointer, again->second);
    return;
  }
  if (it->second.isOpen) {
    // The first member to accept keeps its claim; later ones do not replace it.
    if (!it->second.eagerWinner) it->second.eagerWinner = member;
    return;
  }
  resolveInFavorOf(pointer, member);
}

// Forgets the arenas and the queued wins without calling any member.
void GestureArena::clear() {
  m_arenas.clear();
  m_defaultWins.clear();
}

// Decides a closed arena if it can. One member left wins by default, no members means the arena is
// dropped, and several wait until one accepts or the sweep comes.
void GestureArena::tryToResolve(int pointer, Arena& arena) {
  if (arena.members.size() == 1) {
    // A default win is queued, not delivered here. While m_depth is above zero it stays queued, so
    // callbacks do not run in the middle of the work in progress.
    m_defaultWins.emplace_back(pointer, arena.serial);
    if (m_depth == 0) drain();
  } else if (arena.members.empty()) {
    m_arenas.erase(pointer);
  } else if (arena.eagerWinner) {
    resolveInFavorOf(pointer, arena.eagerWinner);
  }
}

// The losers are told before the winner, so their cancel callbacks run ahead of whatever the
// winner reports.
void GestureArena::resolveInFavorOf(int pointer, GestureArenaMember* member) {
  auto it = m_arenas.find(pointer);
  if (it == m_arenas.end()) return;
  const std::vector<GestureArenaMember*> members = it->second.members;
  m_arenas.erase(it);
  for (GestureArenaMember* m : members)
    if (m != member) m->rejectGesture(pointer);
  member->acceptGesture(pointer);
}

// Delivers the queued default wins in order. The raised depth makes wins that arise in a callback
// join this queue instead of starting a nested drain.
void GestureArena::drain() {
  ++m_depth;
  while (!m_defaultWins.empty()) {
    const auto [pointer, serial] = m_defaultWins.front();
    m_defaultWins.pop_front();
    auto it = m_arenas.find(pointer);
    // The arena may have changed since the win was queued. If pointer 3 was queued with serial 7
    // and its arena now has serial 8, the entry is stale and is skipped.
    if (it == m_arenas.end() || it->second.serial != serial || it->second.members.size() != 1) continue;
    GestureArenaMember* winner = it->second.members.front();
    m_arenas.erase(it);
    winner->acceptGesture(pointer);
  }
  --m_depth;
}

// ---- router

void PointerRouter::addRoute(int pointer, const void* owner, Route route) {
  // An owner has one route per pointer. Adding another replaces it in place and keeps its turn; a
  // new owner goes to the end.
  auto& list = m_routes[pointer];
  for (auto& entry : list)
    if (entry.first == owner) {
      entry.second = std::make_shared<Route>(std::move(route));
      return;
    }
  list.emplace_back(owner, std::make_shared<Route>(std::move(route)));
}

// Drops the pointer's whole list once it is empty, so finished pointers leave nothing behind.
// Removing an unknown route does nothing.
void PointerRouter::removeRoute(int pointer, const void* owner) {
  auto it = m_routes.find(pointer);
  if (it == m_routes.end()) return;
  std::erase_if(it->second, [owner](const auto& entry) { return entry.first == owner; });
  if (it->second.empty()) m_routes.erase(it);
}

void PointerRouter::route(const GesturePointerEvent& event) {
  auto it = m_routes.find(event.pointer);
  if (it == m_routes.end()) return;
  // Walks a copy, since handlers add and remove routes while they run. The shared pointers in it
  // keep a handler alive even when it removes itself.
  const auto routes = it->second;
  for (const auto& route : routes) {
    // Skip a route that an earlier one removed (or replaced) on the way.
    auto now = m_routes.find(event.pointer);
    if (now == m_routes.end()) return;
    const bool present = std::find(now->second.begin(), now->second.end(), route) != now->second.end();
    if (present) (*route.second)(event);
  }
}

// ---- recognizer bases

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addPointer(const GesturePointerEvent& down) {
  if (isPointerAllowed(down)) addAllowedPointer(down);
}

// Only the primary button (every finger on a touch screen) starts a gesture.
bool GestureRecognizer::isPointerAllowed(const GesturePointerEvent& down) { return down.buttons == 1; }

std::unique_ptr<SessionTimer> GestureRecognizer::makeTimer() const { return m_ctx.clock.makeTimer(); }

// Runs the step inside an arena batch, as the detector does for pointer events, so default wins
// caused by a timer are handled in the same way.
void GestureRecognizer::startTimer(SessionTimer& timer, std::chrono::milliseconds delay, std::function<void()> step) {
  GestureArena* arena = &m_ctx.arena;
  timer.start(delay, [arena, step = std::move(step)] { arena->batch(step); });
}

std::chrono::steady_clock::time_point GestureRecognizer::now() const { return m_ctx.clock.now(); }

// Rejects first, so the arenas forget this recognizer, and then removes its routes, which capture
// this.
void OneSequenceGestureRecognizer::dispose() {
  resolve(GestureDisposition::rejected);
  for (int pointer : m_tracked) m_ctx.router.removeRoute(pointer, this);
  m_tracked.clear();
}

void OneSequenceGestureRecognizer::resolve(GestureDisposition disposition) {
  // The map is emptied before the entries are resolved. The arena may call straight back into this
  // recognizer, and a nested resolve then finds nothing to do.
  const auto entries = std::exchange(m_entries, {});
  for (const auto& [pointer, entry] : entries) entry.resolve(disposition);
}

// Joins the pointer in two places: the router for its events and the arena for the right to them.
void OneSequenceGestureRecognizer::startTrackingPointer(int pointer) {
  m_ctx.router.addRoute(pointer, this, [this](const GesturePointerEvent& e) { handleEvent(e); });
  m_tracked.insert(pointer);
  m_entries[pointer] = m_ctx.arena.add(pointer, this);
}

// Ends the events but keeps the arena entry, so a recognizer can still win a pointer that has
// lifted. The early return makes repeated calls harmless, and the last-pointer step runs once.
void OneSequenceGestureRecognizer::stopTrackingPointer(int pointer) {
  if (!m_tracked.count(pointer)) return;
  m_ctx.router.removeRoute(pointer, this);
  m_tracked.erase(pointer);
  if (m_tracked.empty()) didStopTrackingLastPointer(pointer);
}

void OneSequenceGestureRecognizer::stopTrackingIfPointerNoLongerDown(const GesturePointerEvent& event) {
  if (event.phase == PointerPhase::up || event.phase == PointerPhase::cancel) stopTrackingPointer(event.pointer);
}

// Each limit is optional: without a deadline no timer starts, and without a slop the movement in
// that phase is not limited.
PrimaryPointerGestureRecognizer::PrimaryPointerGestureRecognizer(GestureContext& context,
                                                                 std::optional<std::chrono::milliseconds> deadline,
                                                                 std::optional<double> preAcceptSlop,
                                                                 std::optional<double> postAcceptSlop)
    : OneSequenceGestureRecognizer(context), m_deadline(deadline), m_preAcceptSlop(preAcceptSlop),
      m_postAcceptSlop(postAcceptSlop), m_timer(makeTimer()) {}

PrimaryPointerGestureRecognizer::~PrimaryPointerGestureRecognizer() = default;

void PrimaryPointerGestureRecognizer::addAllowedPointer(const GesturePointerEvent& down) {
  startTrackingPointer(down.pointer);
  // A further finger is tracked, but the first one stays primary, with its position and deadline
  // unchanged.
  if (m_state != State::ready) return;
  m_state = State::possible;
  m_primary = down.pointer;
  m_initialPosition = down.position;
  if (m_deadline) startTimer(*m_timer, *m_deadline, [this] { didExceedDeadline(); });
}

void PrimaryPointerGestureRecognizer::handleEvent(const GesturePointerEvent& event) {
  if (m_state == State::possible && m_primary == event.pointer) {
    // Measured from the press, not from the last event, so slow drift adds up. A distance equal to
    // the slop still passes.
    const double distance = gestureDistance(event.position, m_initialPosition);
    const bool prePast = !m_gestureAccepted && m_preAcceptSlop && distance > *m_preAcceptSlop;
    const bool postPast = m_gestureAccepted && m_postAcceptSlop && distance > *m_postAcceptSlop;
    if (event.phase == PointerPhase::move && (prePast || postPast)) {
      resolve(GestureDisposition::rejected);
      stopTrackingPointer(*m_primary);
    } else {
      handlePrimaryPointer(event);
    }
  }
  // Must come last: stopping the last pointer puts the state back to ready, and the handler above
  // needs the state as it was.
  stopTrackingIfPointerNoLongerDown(event);
}

void PrimaryPointerGestureRecognizer::acceptGesture(int pointer) {
  if (m_primary != pointer) return;
  stopTimer();
  // From here on the post-accept slop applies instead of the pre-accept one.
  m_gestureAccepted = true;
}

void PrimaryPointerGestureRecognizer::rejectGesture(int pointer) {
  if (m_primary != pointer || m_state != State::possible) return;
  stopTimer();
  // A defunct recognizer ignores the primary pointer's remaining events; it becomes ready again
  // when its last pointer is gone.
  m_state = State::defunct;
}

void PrimaryPointerGestureRecognizer::didStopTrackingLastPointer(int) {
  stopTimer();
  m_state = State::ready;
  m_gestureAccepted = false;
}

void PrimaryPointerGestureRecognizer::dispose() {
  stopTimer();
  OneSequenceGestureRecognizer::dispose();
}

void PrimaryPointerGestureRecognizer::stopTimer() { m_timer->stop(); }

// ---- tap

TapGestureRecognizer::TapGestureRecognizer(GestureContext& context)
    : PrimaryPointerGestureRecognizer(context, kTapDeadline, kTouchSlop, kTouchSlop) {}

bool TapGestureRecognizer::isPointerAllowed(const GesturePointerEvent& down) {
  // With no callback to serve, the tap stays out of the arena and cannot take the pointer from
  // others.
  if (!onTapDown && !onTapUp && !onTap && !onTapCancel) return false;
  return PrimaryPointerGestureRecognizer::isPointerAllowed(down);
}

void TapGestureRecognizer::addAllowedPointer(const GesturePointerEvent& down) {
  if (state() == State::ready) {
    // A tap that never heard from its arena is forgotten when the next one starts.
    if (m_down && m_up) reset();
    m_down = down;
  }
  // Without m_down this press is ignored. That happens when the tap has been lost and reset while
  // its finger is still down, and another finger arrives.
  if (m_down) PrimaryPointerGestureRecognizer::addAllowedPointer(down);
}

void TapGestureRecognizer::handlePrimaryPointer(const GesturePointerEvent& event) {
  switch (event.phase) {
  case PointerPhase::up:
    // The lift may come before or after the arena's decision. It is stored, and checkUp reports it
    // once both are there.
    m_up = event;
    checkUp();
    break;
  case PointerPhase::cancel:
    resolve(GestureDisposition::rejected);
    // Resolving has normally reported the cancel and cleared m_sentTapDown already, so the test
    // keeps it from being reported twice.
    if (m_sentTapDown) checkCancel();
    reset();
    break;
  case PointerPhase::move:
    // A change of buttons during the press makes it a different action, so the tap gives up.
    if (m_down && event.buttons != m_down->buttons) {
      resolve(GestureDisposition::rejected);
      if (primaryPointer()) stopTrackingPointer(*primaryPointer());
    }
    break;
  case PointerPhase::down: break;
  }
}

// A finger that rests until the deadline gets its tap-down before the arena has decided. If the
// tap then loses, onTapCancel follows.
void TapGestureRecognizer::didExceedDeadline() { checkDown(); }

void TapGestureRecognizer::resolve(GestureDisposition disposition) {
  // Once won, the arena is gone and can no longer call rejectGesture, so the cancel has to be
  // reported here.
  if (m_wonArenaForPrimaryPointer && disposition == GestureDisposition::rejected) {
    checkCancel();
    reset();
  }
  PrimaryPointerGestureRecognizer::resolve(disposition);
}

void TapGestureRecognizer::acceptGesture(int pointer) {
  PrimaryPointerGestureRecognizer::acceptGesture(pointer);
  if (pointer != primaryPointer()) return;
  // A quick tap can win before its deadline, with no tap-down sent yet. Sending it here keeps the
  // order onTapDown, onTapUp, onTap.
  checkDown();
  m_wonArenaForPrimaryPointer = true;
  checkUp();
}

void TapGestureRecognizer::rejectGesture(int pointer) {
  PrimaryPointerGestureRecognizer::rejectGesture(pointer);
  if (pointer != primaryPointer()) return;
  // Cancels only what was announced: a tap that lost before its tap-down ends silently.
  if (m_sentTapDown) checkCancel();
  reset();
}

void TapGestureRecognizer::checkDown() {
  if (m_sentTapDown || !m_down) return;
  if (onTapDown) onTapDown({m_down->position, m_down->localPosition, m_down->kind});
  m_sentTapDown = true;
}

// Called both on the lift and on the win; whichever comes second finds both conditions met and
// reports the tap.
void TapGestureRecognizer::checkUp() {
  if (!m_wonArenaForPrimaryPointer || !m_up) return;
  // A copy, because the reset below clears m_up.
  const GesturePointerEvent up = *m_up;
  // Reset first: a callback may start the next gesture.
  reset();
  if (onTapUp) onTapUp({up.position, up.localPosition, up.kind});
  if (onTap) onTap();
}

void TapGestureRecognizer::checkCancel() {
  if (onTapCancel) onTapCancel();
}

void TapGestureRecognizer::reset() {
  m_sentTapDown = false;
  m_wonArenaForPrimaryPointer = false;
  m_up.reset();
  m_down.reset();
}

// ---- long press

LongPressGestureRecognizer::LongPressGestureRecognizer(GestureContext& context)
    : PrimaryPointerGestureRecognizer(context, kLongPressDeadline, kTouchSlop, std::nullopt) {}

bool LongPressGestureRecognizer::isPointerAllowed(const GesturePointerEvent& down) {
  if (!onLongPressDown && !onLongPress && !onLongPressUp && !onLongPressMoveUpdate) return false;
  return PrimaryPointerGestureRecognizer::isPointerAllowed(down);
}

void LongPressGestureRecognizer::handlePrimaryPointer(const GesturePointerEvent& event) {
  switch (event.phase) {
  case PointerPhase::down:
    // Reported on the press itself, before it is known whether this becomes a long press.
    if (onLongPressDown) onLongPressDown({event.position, event.localPosition, event.kind});
    break;
  case PointerPhase::move:
    if (m_accepted && onLongPressMoveUpdate) onLongPressMoveUpdate({event.delta, event.position, event.localPosition});
    break;
  case PointerPhase::up:
    if (m_accepted) {
      m_accepted = false;
      if (onLongPressUp) onLongPressUp();
    } else {
      // Lifted before the deadline: leaving the arena lets the tap or another member have the
      // pointer.
      resolve(GestureDisposition::rejected);
    }
    break;
  case PointerPhase::cancel: m_accepted = false; break;
  }
}

// The finger stayed within the slop for the whole time, so the gesture claims the pointer without
// waiting for the lift.
void LongPressGestureRecognizer::didExceedDeadline() {
  resolve(GestureDisposition::accepted);
  m_accepted = true;
  // The base's version is called by name to mark the gesture accepted. After that the pre-accept
  // slop no longer applies, and as no post-accept slop is set, the finger may move freely.
  if (primaryPointer()) PrimaryPointerGestureRecognizer::acceptGesture(*primaryPointer());
  if (onLongPress) onLongPress();
}

void LongPressGestureRecognizer::resolve(GestureDisposition disposition) {
  // Without this, a lift after a rejection would still report onLongPressUp.
  if (disposition == GestureDisposition::rejected) m_accepted = false;
  PrimaryPointerGestureRecognizer::resolve(disposition);
}

// ---- tap tracker

GestureTapTracker::GestureTapTracker(GestureContext& context, const GesturePointerEvent& down, GestureArenaEntry entry)
    : pointer(down.pointer), entry(entry), m_ctx(context), m_initialPosition(down.position),
      m_initialButtons(down.buttons), m_created(context.clock.now()) {}

// Compares global positions with that of the press; a distance equal to the tolerance is within
// it.
bool GestureTapTracker::isWithinGlobalTolerance(const GesturePointerEvent& event, double tolerance) const {
  return gestureDistance(event.position, m_initialPosition) <= tolerance;
}

// Counts from the press that made the tracker, so for a second tap it is the time from press to
// press.
bool GestureTapTracker::hasElapsedMinTime() const { return m_ctx.clock.now() - m_created >= kDoubleTapMinTime; }

void GestureTapTracker::startTrackingPointer(const void* owner, PointerRouter::Route route) {
  // The flag lets several paths start or stop the tracker without adding or removing the route
  // twice.
  if (m_tracking) return;
  m_ctx.router.addRoute(pointer, owner, std::move(route));
  m_tracking = true;
}

void GestureTapTracker::stopTrackingPointer(const void* owner) {
  if (!m_tracking) return;
  m_ctx.router.removeRoute(pointer, owner);
  m_tracking = false;
}

// ---- double tap

DoubleTapGestureRecognizer::DoubleTapGestureRecognizer(GestureContext& context)
    : GestureRecognizer(context), m_timer(makeTimer()) {}

DoubleTapGestureRecognizer::~DoubleTapGestureRecognizer() = default;

// A first press needs the primary button and a callback. While a first tap is waiting, a press
// with other buttons ends the wait before it is refused.
bool DoubleTapGestureRecognizer::isPointerAllowed(const GesturePointerEvent& down) {
  if (!m_firstTap && (down.buttons != 1 || (!onDoubleTapDown && !onDoubleTap))) return false;
  const bool allowed = GestureRecognizer::isPointerAllowed(down);
  if (!allowed) reset();
  return allowed;
}

void DoubleTapGestureRecognizer::addAllowedPointer(const GesturePointerEvent& down) {
  if (m_firstTap) {
    if (!m_firstTap->isWithinGlobalTolerance(down, kDoubleTapSlop)) return; // too far for a second tap
    // A press that comes too soon or with another button is no second tap; the old one is dropped
    // and this press counts as a new first.
    if (!m_firstTap->hasElapsedMinTime() || !m_firstTap->hasSameButton(down)) {
      reset();
      trackTap(down);
      return;
    }
    if (onDoubleTapDown) onDoubleTapDown({down.position, down.localPosition, down.kind});
  }
  trackTap(down);
}

void DoubleTapGestureRecognizer::trackTap(const GesturePointerEvent& down) {
  // The second press came in time, so the timeout must not end the gesture while that finger is
  // still down.
  m_timer->stop();
  auto tracker = std::make_shared<GestureTapTracker>(m_ctx, down, m_ctx.arena.add(down.pointer, this));
  m_trackers[down.pointer] = tracker;
  tracker->startTrackingPointer(this, [this](const GesturePointerEvent& e) { handleEvent(e); });
}

void DoubleTapGestureRecognizer::handleEvent(const GesturePointerEvent& event) {
  auto it = m_trackers.find(event.pointer);
  if (it == m_trackers.end()) return;
  // A copy of the shared pointer, since reject erases the map entry it came from.
  const Tracker tracker = it->second;
  switch (event.phase) {
  case PointerPhase::up:
    if (!m_firstTap)
      registerFirstTap(tracker);
    else
      registerSecondTap(tracker);
    break;
  case PointerPhase::move:
    if (!tracker->isWithinGlobalTolerance(event, kTouchSlop)) reject(tracker);
    break;
  case PointerPhase::cancel: reject(tracker); break;
  case PointerPhase::down: break;
  }
}

// The arena may turn down a finger that is still tracked or the first tap, which has left
// m_trackers but still has an entry in its held arena.
void DoubleTapGestureRecognizer::rejectGesture(int pointer) {
  Tracker tracker;
  if (auto it = m_trackers.find(pointer); it != m_trackers.end())
    tracker = it->second;
  else if (m_firstTap && m_firstTap->pointer == pointer)
    tracker = m_firstTap;
  if (tracker) reject(tracker);
}

// Takes the tracker by value to keep it alive while its other owners let go. It leaves the map
// before its entry is resolved, because the arena may call rejectGesture back at once.
void DoubleTapGestureRecognizer::reject(Tracker tracker) {
  m_trackers.erase(tracker->pointer);
  tracker->entry.resolve(GestureDisposition::rejected);
  tracker->stopTrackingPointer(this);
  if (!m_firstTap) return;
  // Losing the first tap, or the last finger that could have been the second, ends the whole
  // attempt.
  if (tracker == m_firstTap || m_trackers.empty()) reset();
}

void DoubleTapGestureRecognizer::reset() {
  m_timer->stop();
  if (m_firstTap) {
    // Cleared before the reject, which would otherwise see a first tap and call reset again.
    const Tracker first = std::exchange(m_firstTap, nullptr);
    reject(first);
    // Runs a sweep that was put off by the hold, so another member, such as a single tap, can win
    // now that the double tap has given up.
    m_ctx.arena.release(first->pointer);
  }
  clearTrackers();
}

void DoubleTapGestureRecognizer::registerFirstTap(const Tracker& tracker) {
  if (!m_timer->isActive()) startTimer(*m_timer, kDoubleTapTimeout, [this] { reset(); });
  // The detector sweeps right after this lift. The hold postpones that, so the first tap stays
  // undecided until a second one comes or the timer runs out.
  m_ctx.arena.hold(tracker->pointer);
  tracker->stopTrackingPointer(this);
  m_trackers.erase(tracker->pointer);
  clearTrackers();
  // Set after clearTrackers: while it is null, reject returns early and does not reset the attempt
  // being registered here.
  m_firstTap = tracker;
}

void DoubleTapGestureRecognizer::registerSecondTap(const Tracker& tracker) {
  // Both pointers are claimed, so a single tap loses the first press as well as the second.
  m_firstTap->entry.resolve(GestureDisposition::accepted);
  tracker->entry.resolve(GestureDisposition::accepted);
  tracker->stopTrackingPointer(this);
  m_trackers.erase(tracker->pointer);
  if (onDoubleTap) onDoubleTap();
  reset();
}

// Each reject erases its own tracker, so the loop comes to an end.
void DoubleTapGestureRecognizer::clearTrackers() {
  while (!m_trackers.empty()) reject(m_trackers.begin()->second);
}

// ---- scale

ScaleGestureRecognizer::ScaleGestureRecognizer(GestureContext& context) : OneSequenceGestureRecognizer(context) {}

// Every allowed finger joins, but the measurements are cleared only when a new gesture begins; a
// later finger enters a running one.
void ScaleGestureRecognizer::addAllowedPointer(const GesturePointerEvent& down) {
  startTrackingPointer(down.pointer);
  // Samples left from an earlier use of the same pointer number would spoil the velocity.
  m_samples[down.pointer].clear();
  if (m_state != ScaleState::ready) return;
  m_state = ScaleState::possible;
  m_initialSpan = 0;
  m_currentSpan = 0;
  m_locations.clear();
  m_pointerQueue.clear();
  m_currentFocalPoint.reset();
}

void ScaleGestureRecognizer::handleEvent(const GesturePointerEvent& event) {
  bool didChangeConfiguration = false;
  bool shouldStartIfAccepted = false;
  auto& samples = m_samples[event.pointer];
  samples.push_back({now(), event.position});
  while (samples.size() > 20) samples.pop_front();
  // The distance from global to local coordinates, taken from the latest event and used in update
  // for the local focal point.
  m_lastOffset = event.localPosition - event.position;
  switch (event.phase) {
  case PointerPhase::move:
    m_locations[event.pointer] = event.position;
    shouldStartIfAccepted = true;
    // The position is kept, but measuring waits for the frame's last move. Two fingers moving
    // together thus give one update instead of two with a half-moved pair between them.
    if (event.moreInFrame) return;
    break;
  case PointerPhase::down:
    m_locations[event.pointer] = event.position;
    m_pointerQueue.push_back(event.pointer);
    didChangeConfiguration = true;
    shouldStartIfAccepted = true;
    break;
  case PointerPhase::up:
  case PointerPhase::cancel:
    m_locations.erase(event.pointer);
    std::erase(m_pointerQueue, event.pointer);
    didChangeConfiguration = true;
    break;
  }
  update();
  // When a finger is added or lifted during a started gesture, reconfigure ends it and this step
  // is skipped; the next move starts it afresh.
  if (!didChangeConfiguration || reconfigure(event.pointer)) advanceStateMachine(shouldStartIfAccepted);
  stopTrackingIfPointerNoLongerDown(event);
}

// The focal point is the mean of the finger positions and the span their mean distance from it.
// Fingers at (0,0) and (100,0) give (50,0) and 50; if the second moves to (200,0), they give
// (100,0) and 100.
void ScaleGestureRecognizer::update() {
  const std::optional<QPointF> previous = m_currentFocalPoint;
  QPointF sum;
  for (const auto& [pointer, at] : m_locations) sum += at;
  const double count = double(m_locations.size());
  const QPointF focal = count > 0 ? sum / count : QPointF();
  m_currentFocalPoint = focal;
  const QPointF previousLocal = m_localFocalPoint;
  m_localFocalPoint = focal + m_lastOffset;
  // The first measurement has nothing to compare with, so its delta is zero.
  m_delta = previous ? m_localFocalPoint - previousLocal : QPointF();
  double deviation = 0;
  for (const auto& [pointer, at] : m_locations) deviation += gestureDistance(focal, at);
  m_currentSpan = count > 0 ? deviation / count : 0.0;
}

// Makes the present fingers the new baseline, so the scale does not jump when their number
// changes. False tells the caller that a started gesture has just ended; it stays accepted and
// need not win again.
bool ScaleGestureRecognizer::reconfigure(int pointer) {
  m_initialFocalPoint = m_currentFocalPoint.value_or(QPointF());
  m_initialSpan = m_currentSpan;
  if (m_state == ScaleState::started) {
    if (onEnd) onEnd({velocityOf(pointer), pointerCount()});
    m_state = ScaleState::accepted;
    return false;
  }
  return true;
}

void ScaleGestureRecognizer::advanceStateMachine(bool shouldStartIfAccepted) {
  if (m_state == ScaleState::ready) m_state = ScaleState::possible;
  if (m_state == ScaleState::possible) {
    const double spanDelta = std::fabs(m_currentSpan - m_initialSpan);
    const double focalDelta = gestureDistance(m_currentFocalPoint.value_or(QPointF()), m_initialFocalPoint);
    const double factor = scaleFactor();
    // Taking the larger of the factor and its inverse treats spreading and pinching alike: 1.06
    // passes, and so does 0.94, whose inverse is about 1.064. The test for zero comes first to
    // avoid the division.
    const bool scaled = factor > 0 && std::max(factor, 1 / factor) > 1.05;
    if (spanDelta > kScaleSlop || focalDelta > kPanSlop || scaled) resolve(GestureDisposition::accepted);
  } else if (m_state == ScaleState::accepted || m_state == ScaleState::started) {
    // A finger that joined after the win has an arena of its own; accepting again claims that one
    // too. Entries already resolved are no longer in the map.
    resolve(GestureDisposition::accepted);
  }
  // A lift does not start the gesture again; the next press or move does.
  if (m_state == ScaleState::accepted && shouldStartIfAccepted) {
    m_state = ScaleState::started;
    dispatchStart();
  }
  // Winning above may already have started the gesture through acceptGesture, so onStart and the
  // first onUpdate can come from the same event.
  if (m_state == ScaleState::started && onUpdate)
    onUpdate({scaleFactor(), m_currentFocalPoint.value_or(QPointF()), m_localFocalPoint, m_delta, pointerCount()});
}

void ScaleGestureRecognizer::dispatchStart() {
  if (onStart) onStart({m_currentFocalPoint.value_or(QPointF()), m_localFocalPoint, pointerCount()});
}

void ScaleGestureRecognizer::acceptGesture(int) {
  // Later fingers win their arenas while the gesture is already accepted or started, and must not
  // start it twice.
  if (m_state != ScaleState::possible) return;
  m_state = ScaleState::started;
  dispatchStart();
}

// The lost finger no longer counts in the focal point and span; the others carry on.
void ScaleGestureRecognizer::rejectGesture(int pointer) {
  m_locations.erase(pointer);
  std::erase(m_pointerQueue, pointer);
  stopTrackingPointer(pointer);
}

void ScaleGestureRecognizer::didStopTrackingLastPointer(int) {
  // All fingers left without enough movement, so the arenas are freed for the other members.
  if (m_state == ScaleState::possible) resolve(GestureDisposition::rejected);
  m_state = ScaleState::ready;
}

// Velocity in units per second over the newest samples within the horizon. With samples at 0, 60,
// 120 and 180 ms, those at 120 and 180 count; 30 units between them give 500 per second. Fewer
// than two samples, or no time between them, give zero.
QPointF ScaleGestureRecognizer::velocityOf(int pointer) const {
  auto it = m_samples.find(pointer);
  if (it == m_samples.end() || it->second.size() < 2) return {};
  const auto& samples = it->second;
  const Sample& newest = samples.back();
  const Sample* oldest = &newest;
  for (auto s = samples.rbegin(); s != samples.rend(); ++s) {
    if (newest.at - s->at > kGestureVelocityHorizon) break;
    oldest = &*s;
  }
  const double seconds = std::chrono::duration<double>(newest.at - oldest->at).count();
  if (seconds <= 0) return {};
  QPointF v = (newest.position - oldest->position) / seconds;
  const double speed = std::hypot(v.x(), v.y());
  if (speed < kMinFlingVelocity) return {};
  // Scales both components alike, so the speed is capped and the direction kept.
  if (speed > kMaxFlingVelocity) v *= kMaxFlingVelocity / speed;
  return v;
}

// ---- the session view's recognizers

CustomTouchGestureRecognizer::CustomTouchGestureRecognizer(GestureContext& context)
    : ScaleGestureRecognizer(context), m_debounce(makeTimer()) {
  qCDebug(lcGestures) << "CustomTouchGestureRecognizer init";
  // The base's callbacks are taken over here to sort updates by finger count. Replacing them from
  // outside would cut off the finger-specific callbacks.
  onUpdate = [this](const ScaleUpdateDetails& d) { onUpdateDispatch(d); };
  onEnd = [this](const ScaleEndDetails& d) { onEndDispatch(d); };
}

CustomTouchGestureRecognizer::~CustomTouchGestureRecognizer() = default;

void CustomTouchGestureRecognizer::onUpdateDispatch(const ScaleUpdateDetails& d) {
  // Each update stops a pending change of gesture, so a debounced start fires after a pause in the
  // updates, not in the middle of them.
  m_debounce->stop();
  if (d.pointerCount == 1 && m_state != GestureState::oneFingerPan) {
    oneFingerStartDebounce(d);
  } else if (d.pointerCount == 2 && m_state != GestureState::twoFingerScale) {
    twoFingerStartDebounce(d);
  } else if (d.pointerCount == 3 && m_state != GestureState::threeFingerVerticalDrag) {
    m_state = GestureState::threeFingerVerticalDrag;
    qCDebug(lcGestures) << "start threeFingerScale";
  }
  const DragUpdateDetails drag{d.focalPointDelta, d.focalPoint, d.localFocalPoint};
  // Reads the state after the starts above, so a gesture that begins at once gets its first update
  // in the same call. While a start is pending, updates still go to the earlier gesture.
  switch (m_state) {
  case GestureState::none: break;
  case GestureState::oneFingerPan:
    if (onOneFingerPanUpdate) onOneFingerPanUpdate(drag);
    break;
  case GestureState::twoFingerScale:
    if (onTwoFingerScaleUpdate) onTwoFingerScaleUpdate(d);
    break;
  case GestureState::threeFingerVerticalDrag:
    if (onThreeFingerVerticalDragUpdate) onThreeFingerVerticalDragUpdate(drag);
    break;
  }
}

void CustomTouchGestureRecognizer::oneFingerStartDebounce(const ScaleUpdateDetails& d) {
  // The details are captured by value, because the timer may run this after the update is gone;
  // the start then reports the position of the update that armed it.
  auto start = [this, d](const char* what) {
    m_state = GestureState::oneFingerPan;
    if (onOneFingerPanStart) onOneFingerPanStart({d.focalPoint, d.localFocalPoint, std::nullopt});
    qCDebug(lcGestures) << what;
  };
  if (m_state == GestureState::none) {
    start("start oneFingerPan");
    return;
  }
  // After a gesture of more fingers, one finger pans only once the others have been quiet a while.
  startTimer(*m_debounce, kFingerDebounce, [start] { start("debounce start oneFingerPan"); });
}

void CustomTouchGestureRecognizer::twoFingerStartDebounce(const ScaleUpdateDetails& d) {
  auto start = [this, d](const char* what) {
    m_state = GestureState::twoFingerScale;
    if (onTwoFingerScaleStart) onTwoFingerScaleStart({d.focalPoint, d.localFocalPoint, d.pointerCount});
    qCDebug(lcGestures) << what;
  };
  // Leaving a three-finger drag, the fingers rarely lift together, so two of them must pause
  // before they count as a pinch. From no gesture or a one-finger pan the pinch starts at once.
  if (m_state == GestureState::threeFingerVerticalDrag) {
    startTimer(*m_debounce, kFingerDebounce, [start] { start("debounce start twoFingerScale"); });
    return;
  }
  start("start twoFingerScale");
}

void CustomTouchGestureRecognizer::onEndDispatch(const ScaleEndDetails& d) {
  qCDebug(lcGestures) << "ScaleGestureRecognizer onEnd";
  m_debounce->stop();
  switch (m_state) {
  case GestureState::twoFingerScale:
    qCDebug(lcGestures) << "TwoFingerState.scale onEnd";
    if (onTwoFingerScaleEnd) onTwoFingerScaleEnd(d);
    break;
  case GestureState::oneFingerPan:
    qCDebug(lcGestures) << "OneFingerState.pan onEnd";
    if (onOneFingerPanEnd) onOneFingerPanEnd({d.velocity});
    break;
  case GestureState::threeFingerVerticalDrag: qCDebug(lcGestures) << "ThreeFingerState.vertical onEnd"; break;
  case GestureState::none: break;
  }
  // The kind of gesture is remembered a little longer. An update that comes in the meantime stops
  // this timer and is judged against that kind.
  startTimer(*m_debounce, kFingerDebounce, [this] { m_state = GestureState::none; });
}

void CustomTouchGestureRecognizer::rejectGesture(int pointer) {
  ScaleGestureRecognizer::rejectGesture(pointer);
  if (m_state == GestureState::oneFingerPan && onOneFingerPanCancel) onOneFingerPanCancel();
  m_state = GestureState::none;
}

void CustomTouchGestureRecognizer::dispose() {
  // A pending timer step captures this, so it is stopped before the rest is taken down.
  m_debounce->stop();
  ScaleGestureRecognizer::dispose();
}

DoubleFinerTapGestureRecognizer::DoubleFinerTapGestureRecognizer(GestureContext& context)
    : GestureRecognizer(context), m_firstTapDownTimer(makeTimer()) {}

DoubleFinerTapGestureRecognizer::~DoubleFinerTapGestureRecognizer() = default;

bool DoubleFinerTapGestureRecognizer::isPointerAllowed(const GesturePointerEvent& down) {
  if (down.buttons != 1 || (!onDoubleFinerTapDown && !onDoubleFinerTap)) return false;
  return GestureRecognizer::isPointerAllowed(down);
}

void DoubleFinerTapGestureRecognizer::addAllowedPointer(const GesturePointerEvent& down) {
  qCDebug(lcGestures) << "addAllowedPointer";
  // The first press opens a time window, and its end decides the gesture. Further presses within
  // it are reported as they come.
  if (!m_started) {
    m_started = true;
    m_firstDown = down;
    if (!m_firstTapDownTimer->isActive())
      startTimer(*m_firstTapDownTimer, kTwoFingerTapWindow, [this] { timeoutCheck(); });
  } else if (onDoubleFinerTapDown) {
    onDoubleFinerTapDown({down.position, down.localPosition, down.kind});
  }
  trackTap(down);
}

void DoubleFinerTapGestureRecognizer::trackTap(const GesturePointerEvent& down) {
  auto tracker = std::make_shared<GestureTapTracker>(m_ctx, down, m_ctx.arena.add(down.pointer, this));
  m_trackers[down.pointer] = tracker;
  tracker->startTrackingPointer(this, [this](const GesturePointerEvent& e) { handleEvent(e); });
  // Held from the press on, so a finger that lifts early is not given away by a sweep before the
  // window ends.
  m_ctx.arena.hold(down.pointer);
}

void DoubleFinerTapGestureRecognizer::handleEvent(const GesturePointerEvent& event) {
  auto it = m_trackers.find(event.pointer);
  if (it == m_trackers.end()) return;
  const Tracker tracker = it->second;
  switch (event.phase) {
  case PointerPhase::up:
    qCDebug(lcGestures) << "PointerUpEvent";
    // A lift decides nothing yet; it is counted when the window closes.
    m_released.insert(event.pointer);
    break;
  case PointerPhase::move:
    if (!tracker->isWithinGlobalTolerance(event, kTouchSlop)) reject(tracker);
    break;
  case PointerPhase::cancel: reject(tracker); break;
  case PointerPhase::down: break;
  }
}

void DoubleFinerTapGestureRecognizer::timeoutCheck() {
  m_started = false;
  // Exactly two fingers must have lifted within the window; with one or three, or with fingers
  // still down, the count differs and the attempt is dropped.
  if (m_released.size() == 2)
    resolveTap();
  else
    reset();
  m_released.clear();
}

void DoubleFinerTapGestureRecognizer::resolveTap() {
  if (onDoubleFinerTap)
    onDoubleFinerTap({QPointF(), QPointF(), m_firstDown ? std::optional(m_firstDown->kind) : std::nullopt});
  // A copy, so the loop does not depend on the map while arena callbacks run.
  const auto trackers = m_trackers;
  for (const auto& [pointer, tracker] : trackers) tracker->entry.resolve(GestureDisposition::accepted);
  reset();
}

void DoubleFinerTapGestureRecognizer::reject(Tracker tracker) {
  // Erased first, so a rejectGesture call from the arena during the next step finds nothing to
  // reject again.
  m_trackers.erase(tracker->pointer);
  tracker->entry.resolve(GestureDisposition::rejected);
  tracker->stopTrackingPointer(this);
}

void DoubleFinerTapGestureRecognizer::reset() {
  m_firstTapDownTimer->stop();
  while (!m_trackers.empty()) reject(m_trackers.begin()->second);
}

void DoubleFinerTapGestureRecognizer::rejectGesture(int pointer) {
  if (auto it = m_trackers.find(pointer); it != m_trackers.end()) reject(it->second);
}

HoldTapMoveGestureRecognizer::HoldTapMoveGestureRecognizer(GestureContext& context)
    : GestureRecognizer(context), m_firstTapUpTimer(makeTimer()), m_secondTapDownTimer(makeTimer()) {}

HoldTapMoveGestureRecognizer::~HoldTapMoveGestureRecognizer() = default;

// A first press needs the primary button and at least one of the drag callbacks.
bool HoldTapMoveGestureRecognizer::isPointerAllowed(const GesturePointerEvent& down) {
  if (!m_firstTap && (down.buttons != 1 || (!onHoldDragStart && !onHoldDragUpdate && !onHoldDragEnd))) return false;
  return GestureRecognizer::isPointerAllowed(down);
}

void HoldTapMoveGestureRecognizer::addAllowedPointer(const GesturePointerEvent& down) {
  if (m_firstTap) {
    if (!m_firstTap->isWithinGlobalTolerance(down, kDoubleTapSlop)) return; // too far: not ours at all
    // Too soon or with another button: the attempt starts over, and this press is tracked as a
    // first one.
    if (!m_firstTap->hasElapsedMinTime() || !m_firstTap->hasSameButton(down)) reset();
  }
  trackTap(down);
}

void HoldTapMoveGestureRecognizer::trackTap(const GesturePointerEvent& down) {
  m_firstTapUpTimer->stop();
  m_secondTapDownTimer->stop();
  auto tracker = std::make_shared<GestureTapTracker>(m_ctx, down, m_ctx.arena.add(down.pointer, this));
  m_trackers[down.pointer] = tracker;
  m_lastDown = down;
  tracker->startTrackingPointer(this, [this](const GesturePointerEvent& e) { handleEvent(e); });
}

void HoldTapMoveGestureRecognizer::handleEvent(const GesturePointerEvent& event) {
  auto it = m_trackers.find(event.pointer);
  if (it == m_trackers.end()) return;
  const Tracker tracker = it->second;
  switch (event.phase) {
  case PointerPhase::down:
    // The detector routes the press after the recognizers have joined, so the new tracker sees its
    // own press here.
    if (m_firstTap && !m_secondTap) registerSecondTap(tracker);
    break;
  case PointerPhase::up:
    if (!m_firstTap && !m_secondTap) {
      registerFirstTap(tracker);
    } else if (!m_secondTap) {
      reject(tracker);
    } else if (tracker == m_secondTap) {
      // A second press let go before its hold time is no hold: without this the timer would still report a
      // drag start, with nothing held any more.
      m_secondTapDownTimer->stop();
      if (onHoldDragEnd) {
        onHoldDragEnd({});
        m_secondTap = nullptr;
        m_started = false;
      }
    }
    break;
  case PointerPhase::move:
    // Moving past the slop starts the drag without waiting for the hold time. Movement within the
    // slop of the press is not reported.
    if (m_secondTap && tracker == m_secondTap && !tracker->isWithinGlobalTolerance(event, kTouchSlop)) {
      if (!m_started) resolveHold();
      if (onHoldDragUpdate) onHoldDragUpdate({event.delta, event.position, event.localPosition});
    }
    break;
  case PointerPhase::cancel: reject(tracker); break;
  }
}

void HoldTapMoveGestureRecognizer::registerFirstTap(const Tracker& tracker) {
  if (!m_firstTapUpTimer->isActive()) startTimer(*m_firstTapUpTimer, kFirstTapUpWait, [this] { reset(); });
  // Keeps the coming sweep from deciding the first tap while the second press is awaited; the
  // timer ends the wait.
  m_ctx.arena.hold(tracker->pointer);
  tracker->stopTrackingPointer(this);
  m_trackers.erase(tracker->pointer);
  m_firstTap = tracker;
}

void HoldTapMoveGestureRecognizer::registerSecondTap(const Tracker& tracker) {
  if (m_firstTap) {
    m_firstTapUpTimer->stop();
    m_firstTap->stopTrackingPointer(this);
    m_firstTap = nullptr;
  }
  // From here the finger either rests until the timer fires or moves past the slop; both lead to
  // resolveHold.
  if (!m_secondTapDownTimer->isActive()) startTimer(*m_secondTapDownTimer, kSecondTapHold, [this] { resolveHold(); });
  m_ctx.arena.hold(tracker->pointer);
  m_secondTap = tracker;
}

void HoldTapMoveGestureRecognizer::resolveHold() {
  // Movement may have brought the call, and the timer must then not start the same drag again.
  m_secondTapDownTimer->stop();
  if (m_firstTap) m_firstTap->entry.resolve(GestureDisposition::accepted);
  if (m_secondTap) m_secondTap->entry.resolve(GestureDisposition::accepted);
  m_started = true;
  if (onHoldDragStart)
    onHoldDragStart({QPointF(), QPointF(), m_lastDown ? std::optional(m_lastDown->kind) : std::nullopt});
}

void HoldTapMoveGestureRecognizer::reject(Tracker tracker) {
  try {
    m_started = false;
    m_trackers.erase(tracker->pointer);
    tracker->entry.resolve(GestureDisposition::rejected);
    tracker->stopTrackingPointer(this);
    // Losing one finger ends the whole attempt. The nested calls come to an end because each
    // tracker is taken out of its place before it is rejected.
    reset();
  } catch (const std::exception& e) {
    qCWarning(lcGestures) << "Failed to _reject:" << e.what();
  }
}

// Each held tap is cleared from its member before it is rejected, and its arena is released last,
// so that a postponed sweep can go to the remaining members.
void HoldTapMoveGestureRecognizer::reset() {
  m_started = false;
  m_firstTapUpTimer->stop();
  m_secondTapDownTimer->stop();
  if (m_firstTap) {
    const Tracker first = std::exchange(m_firstTap, nullptr);
    reject(first);
    m_ctx.arena.release(first->pointer);
  }
  if (m_secondTap) {
    const Tracker second = std::exchange(m_secondTap, nullptr);
    reject(second);
    m_ctx.arena.release(second->pointer);
  }
  while (!m_trackers.empty()) reject(m_trackers.begin()->second);
}

void HoldTapMoveGestureRecognizer::rejectGesture(int pointer) {
  if (auto it = m_trackers.find(pointer); it != m_trackers.end())
    reject(it->second);
  else if (m_firstTap && m_firstTap->pointer == pointer)
    reject(m_firstTap);
}

// ---- detector

RawGestureDetector::RawGestureDetector(SessionClock& clock) : m_ctx(clock) {}

RawGestureDetector::~RawGestureDetector() {
  // Nobody is told of arenas that end with the detector.
  m_ctx.arena.clear();
  // Disposing removes routes, so it has to happen while the router and the recognizers still
  // exist.
  for (auto& r : m_recognizers) r->dispose();
  m_ctx.arena.clear();
  m_ctx.router.clear();
  m_recognizers.clear();
}

// The order matters. On a press the recognizers join, then see the event, and then the arena
// closes. On a lift they see the event before the sweep, which gives them the chance to hold the
// arena or claim it first. A cancel is routed but not swept.
void RawGestureDetector::handleEvent(const GesturePointerEvent& event) {
  m_ctx.arena.batch([&] {
    if (event.phase == PointerPhase::down)
      for (auto& r : m_recognizers) r->addPointer(event);
    m_ctx.router.route(event);
    if (event.phase == PointerPhase::down)
      m_ctx.arena.close(event.pointer);
    else if (event.phase == PointerPhase::up)
      m_ctx.arena.sweep(event.pointer);
  });
}
