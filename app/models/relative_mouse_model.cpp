/*
 * Turns local pointer movement into deltas for the peer while the pointer is held inside the
 * remote image. A move passes through the accumulator, which splits off whole pixels, into a
 * pending pair that a timer flushes as one message; after a successful send the pointer is
 * re-centred if it came near the image's edge. Enabling runs as a detached chain guarded by a
 * generation number, which each turn-off raises. Coroutines check after an await that the model is
 * alive and not disposed. The clip must be released before the state is reset, because the reset
 * clears the flag that the release depends on.
 */
#include "models/relative_mouse_model.h"

#include "generated_bridge/detached_task.h"
#include "generated_bridge/stack_trace.h"
#include "models/ffi.h" // the input model's header reads its session object
#include "models/input_model.h"
#include "models/input_numbers.h"
#include "models/pointer_event.h"
#include "models/session_clock.h"

#include <uiengine/key_event.h>

#include <nlohmann/json.hpp>

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcRelativeMouse, "brisen.input.relmouse")

namespace relative_mouse_detail {

QString relMouseDescribe(const std::exception& e) {
  if (auto* core = dynamic_cast<const CoreCallError*>(&e)) return core->code() + QStringLiteral(": ") + core->message();
  return QString::fromUtf8(e.what());
}

constexpr const char* kRelMinVersion = "1.4.5";

// The window's frame comes in Qt's units; the lock and the clip are the screen's pixels, which the
// core wants and in which the view's size and the image's offsets times the ratio are counted.
QRectF relMouseScreenPixels(const QRectF& frame, const RelativeMouseView& view) {
  // A ratio of zero or less counts as 1. The origin stays fixed and distances from it scale: with
  // origin x 100 and ratio 1.5, a frame at x 200 and 800 wide lands at x 250, 1200 wide.
  const double r = view.devicePixelRatio > 0 ? view.devicePixelRatio : 1.0;
  const QPointF o = view.screenOrigin;
  return QRectF(o + (frame.topLeft() - o) * r, frame.size() * r);
}

} // namespace relative_mouse_detail

using namespace relative_mouse_detail;

std::optional<RelativeMouseDelta> RelativeMouseAccumulator::add(double dx, double dy) {
  // Movement that is not a number would poison the remainder for good.
  if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
  x += dx;
  y += dy;
  // Clamped before truncating: a huge remainder has no int, and what the clamp cuts off stays.
  const double cx = std::trunc(std::clamp(x, double(-kMaxStep), double(kMaxStep)));
  const double cy = std::trunc(std::clamp(y, double(-kMaxStep), double(kMaxStep)));
  // Slow movement adds up instead of vanishing: two steps of 0.6 give nothing, then 1 with 0.2
  // left over. A step of 25000 gives 10000 and keeps 15000 for later calls. Truncation goes
  // towards zero, so both directions behave alike.
  if (cx == 0 && cy == 0) return std::nullopt;
  x -= cx;
  y -= cy;
  return RelativeMouseDelta{int(cx), int(cy)};
}

RelativeMouseModel::RelativeMouseModel(QUuid sessionId, Rx<bool>& enabled, RelativeMouseHooks hooks,
                                       SessionClock& clock)
    : sessionId(sessionId), enabled(enabled), hooks(std::move(hooks)), m_clock(clock),
      m_flushTimer(clock.makeTimer()), m_retryTimer(clock.makeTimer()) {}

// The timers go first, while the model is whole: a waiting re-centre resumes and leaves at once.
RelativeMouseModel::~RelativeMouseModel() {
  // Ending the timers can resume a coroutine while its QPointer still holds, since that clears
  // only in QObject's destructor. This flag is what tells it to leave.
  m_disposed = true;
  m_flushTimer.reset();
  m_retryTimer.reset();
}

bool RelativeMouseModel::isSupported() const {
  const QString platform = hooks.peerPlatform ? hooks.peerPlatform() : QString();
  if (platform == QLatin1String("Linux")) return false;
  const QString version = hooks.peerVersion ? hooks.peerVersion() : QString();
  // An unknown version counts as unsupported, as does a missing comparison hook.
  if (version.isEmpty()) return false;
  return hooks.versionAtLeast && hooks.versionAtLeast(version, QString::fromLatin1(kRelMinVersion));
}

bool RelativeMouseModel::setRelativeMouseMode(bool on) {
  // After dispose the off marker has already been sent and the state reset, so only the flag is
  // left to clear.
  if (!on && m_disposed) {
    enabled.set(false);
    return true;
  }
  if (!on) {
    // A turn-off also cancels an enable still on its way, whose completion would turn it back on.
    ++m_enableGeneration;
    // Goes out even without keyboard permission, though not in a camera session. A failed send is
    // only logged, as the mode is being left anyway.
    sendDetached({{"relative_mouse_mode", QStringLiteral("0")}}, true, false);
    releaseCursorClip();
    enabled.set(false);
    resetState();
    if (onDisabled) onDisabled();
    return true;
  }
  if (m_disposed) return false;
  if (!hooks.keyboardPerm() || hooks.isCameraSession()) return false;
  if (!m_imageSize) {
    if (hooks.toast) hooks.toast(QStringLiteral("rel-mouse-not-ready-tip"), false);
    return false;
  }
  if (!isSupported()) {
    if (hooks.toast) hooks.toast(QStringLiteral("rel-mouse-not-supported-peer-tip"), false);
    return false;
  }
  try {
    // Each request takes its own number, and enableChain completes only if that number is still
    // current. Of two quick requests only the later one can turn the mode on. The true returned
    // below therefore means that the chain was started, not that the mode is on yet.
    const int generation = ++m_enableGeneration;
    if (!hooks.pointerInsideImage()) releaseCursorClip();
    startDetached(enableChain(generation), lcRelativeMouse(), "[RelMouse] enabling");
  } catch (const std::exception& e) {
    qCDebug(lcRelativeMouse).noquote() << "[RelMouse] Platform setup failed:" << relMouseDescribe(e);
    disableWithCleanup();
    return false;
  }
  return true;
}

QCoro::Task<void> RelativeMouseModel::enableChain(int generation) {
  QPointer<RelativeMouseModel> self(this);
  try {
    co_await updatePointerLockCenterTask();
    if (!self || self->m_disposed) co_return;
    co_await recenterMouse();
    if (!self || self->m_disposed) co_return;
    // A turn-off or a newer request during the awaits has raised the generation, and this chain
    // then ends without effect.
    if (generation == m_enableGeneration) completeEnable();
  } catch (const std::exception& e) {
    // A failure of an outdated chain must not reset the state that a newer one is building up.
    if (!self || generation != self->m_enableGeneration) co_return;
    qCDebug(lcRelativeMouse).noquote() << "[RelMouse] Platform setup failed:" << relMouseDescribe(e);
    self->resetState();
  }
}

void RelativeMouseModel::completeEnable() {
  // The cursor is not clipped here. The next move, or the pointer entering the image, engages the
  // lock through engageLock, which needs this flag to be on.
  enabled.set(true);
  if (hooks.toast) hooks.toast(QStringLiteral("rel-mouse-exit-{Ctrl+Alt}-tip"), true);
  try {
    // A move of zero carries the marker, so the peer learns of the mode without its pointer
    // moving.
    sendDetached({{"relative_mouse_mode", QStringLiteral("1")},
                  {"type", QStringLiteral("move_relative")},
                  {"x", QStringLiteral("0")},
                  {"y", QStringLiteral("0")}},
                 false, false);
  } catch (const std::exception& e) {
    qCDebug(lcRelativeMouse).noquote() << "[RelMouse] Failed to send enable marker:" << relMouseDescribe(e);
  }
}

void RelativeMouseModel::performCleanupCore() {
  sendDetached({{"relative_mouse_mode", QStringLiteral("0")}}, true, false);
  // Must come before resetState, which clears m_clipActive; after that the release would return at
  // once and leave the cursor clipped.
  releaseCursorClip();
  resetState();
}

void RelativeMouseModel::disableWithCleanup() {
  // Raised first, so that an enable still under way cannot turn the mode back on after this
  // cleanup.
  ++m_enableGeneration;
  performCleanupCore();
  enabled.set(false);
  if (onDisabled) onDisabled();
}

void RelativeMouseModel::turnOffIfOn() {
  // While an enable is still under way the flag is off, so a geometry check made by that chain
  // does not cancel it.
  if (enabled()) disableWithCleanup();
}

void RelativeMouseModel::resetState() {
  // Whole pixels still waiting for the timer are sent rather than dropped; only the accumulator's
  // remainder is lost. The image size is kept, because setRelativeMouseMode refuses to turn on
  // without one.
  if (m_flushTimer->isActive() || m_pendingX != 0 || m_pendingY != 0) {
    m_flushTimer->stop();
    if (m_pendingX != 0 || m_pendingY != 0) {
      const int dx = std::exchange(m_pendingX, 0);
      const int dy = std::exchange(m_pendingY, 0);
      sendDetached({{"type", QStringLiteral("move_relative")}, {"x", QString::number(dx)}, {"y", QString::number(dy)}},
                   false, false);
    }
  }
  m_accumulator.reset();
  m_imageCentre.reset();
  m_lockCentre.reset();
  m_imageRegionTopLeft.reset();
  m_lastLocalPosition.reset();
  m_skipNextMove = false;
  if (hooks.setPointerInsideImage) hooks.setPointerInsideImage(false);
  m_clipActive = false;
}

QCoro::Task<bool> RelativeMouseModel::sendMessage(RelativeMouseFields fields, bool bypassKeyboardPerm,
                                                  bool disableOnError) {
  // The bypass lifts only the permission check; a camera session sends nothing in either case.
  if ((!bypassKeyboardPerm && !hooks.keyboardPerm()) || hooks.isCameraSession()) co_return false;
  nlohmann::ordered_json message = nlohmann::ordered_json::object();
  for (const auto& [key, value] : fields) message[key] = value.toStdString();
  if (hooks.modify) hooks.modify(message);
  QPointer<RelativeMouseModel> self(this);
  QString error;
  try {
    co_await hooks.sendMouse(QString::fromStdString(message.dump()));
    co_return true;
  } catch (const std::exception& e) {
    error = relMouseDescribe(e);
  } catch (...) {
    error = QStringLiteral("the window ended");
  }
  qCDebug(lcRelativeMouse).noquote() << "[RelMouse] Error sending mouse message:" << error;
  // The check of the flag lets several sends that fail together turn the mode off once. Messages
  // that belong to a turn-off pass false for disableOnError, so their failure cannot start
  // another.
  if (self && disableOnError && self->enabled()) self->disableWithCleanup();
  co_return false;
}

void RelativeMouseModel::sendDetached(RelativeMouseFields fields, bool bypassKeyboardPerm, bool disableOnError) {
  startDetached(sendMessage(std::move(fields), bypassKeyboardPerm, disableOnError), lcRelativeMouse(),
                "[RelMouse] sending a mouse message");
}

void RelativeMouseModel::releaseCursorClip() {
  if (!m_clipActive) return;
  // Lowered before the call, so a repeated release returns at once even if the hook throws.
  m_clipActive = false;
  try {
    if (hooks.clipCursor) hooks.clipCursor(0, 0, 0, 0, false);
  } catch (const std::exception& e) {
    qCDebug(lcRelativeMouse).noquote() << "[RelMouse] releasing the cursor clip failed:" << relMouseDescribe(e);
  }
}

// Estimates the window's borders from the difference between frame and view. A frame of 816 by 639
// around a view of 800 by 600 gives a side of 8 and a top of 39 - 8 = 31, the bottom border being
// taken as wide as a side. A remainder no larger than the side counts as no top inset.
std::pair<double, double> RelativeMouseModel::insets(const QRectF& frame,
                                                     const std::optional<RelativeMouseView>& view) const {
  const QSizeF physical = view ? view->physicalSize : QSizeF(0, 0);
  const double sideGap = (frame.width() - physical.width()) / 2;
  const double side = sideGap > 0 ? sideGap : 0;
  const double topGap = (frame.height() - physical.height()) - side;
  const double top = topGap > side ? topGap : 0;
  return {side, top};
}

void RelativeMouseModel::applyCursorClipForFrame(const QRectF& frame, const std::optional<RelativeMouseView>& view) {
  const double r = view ? view->devicePixelRatio : 1.0;
  const auto [side, top] = insets(frame, view);
  std::optional<int64_t> l, t, rt, b;
  // With a known image region the clip is the image itself: frame left 100, side 8, region x 10
  // and ratio 1.5 give 123, and a width of 640 puts the right edge at 1083. Otherwise the clip is
  // the frame without its borders.
  if (m_imageRegionTopLeft && m_imageSize && r > 0) {
    l = truncToInt(frame.left() + side + m_imageRegionTopLeft->x() * r);
    t = truncToInt(frame.top() + top + m_imageRegionTopLeft->y() * r);
    if (l && t) {
      rt = truncToInt(double(*l) + m_imageSize->width() * r);
      b = truncToInt(double(*t) + m_imageSize->height() * r);
    }
  } else {
    l = truncToInt(frame.left() + side);
    t = truncToInt(frame.top() + top);
    rt = truncToInt(frame.right() - side);
    b = truncToInt(frame.bottom() - side);
  }
  // An edge with no integer value means no clip is requested, and the lowered flag lets a later
  // move try again.
  if (!l || !t || !rt || !b) {
    m_clipActive = false;
    return;
  }
  // The flag follows the hook's answer. While it is false, ensurePointerLockEngaged keeps trying
  // to engage the lock on further moves.
  m_clipActive = hooks.clipCursor && hooks.clipCursor(int(*l), int(*t), int(*rt), int(*b), true);
}

void RelativeMouseModel::updatePointerLockCenter() {
  startDetached(updatePointerLockCenterTask(), lcRelativeMouse(), "[RelMouse] updating the lock centre");
}

QCoro::Task<void> RelativeMouseModel::updatePointerLockCenterTask() {
  QPointer<RelativeMouseModel> self(this);
  try {
    const std::optional<int> windowId = hooks.windowId ? hooks.windowId() : std::nullopt;
    if (!windowId || !hooks.windowFrame) {
      turnOffIfOn();
      co_return;
    }
    const std::optional<QRectF> frame = co_await hooks.windowFrame();
    // The window may have closed or the model been disposed while the frame was being read.
    if (!self || m_disposed) co_return;
    if (!frame || frame->width() <= 0 || frame->height() <= 0 || !m_imageSize) {
      turnOffIfOn();
      co_return;
    }
    // Counted in the image's own units; the ratio is applied below, when the centre is placed on
    // the screen.
    m_imageCentre = QPointF(m_imageSize->width() / 2, m_imageSize->height() / 2);
    const std::optional<RelativeMouseView> view = hooks.view ? hooks.view() : std::nullopt;
    if (!view) {
      qCDebug(lcRelativeMouse) << "[RelMouse] No view available for coordinate calculation";
      turnOffIfOn();
      co_return;
    }
    const double r = view->devicePixelRatio;
    const QRectF screenFrame = relMouseScreenPixels(*frame, *view);
    const auto [side, top] = insets(screenFrame, view);
    if (m_imageRegionTopLeft && r > 0) {
      const QPointF c(screenFrame.left() + side + (m_imageRegionTopLeft->x() + m_imageCentre->x()) * r,
                      screenFrame.top() + top + (m_imageRegionTopLeft->y() + m_imageCentre->y()) * r);
      // With the frame at 0, 0, insets of 8 and 31, a region at 0, 0, an image of 800 by 600 and
      // ratio 1, the centre is 408, 331. A centre outside the frame, as when the image reaches
      // beyond the window, gives way to the frame's own centre.
      const bool within = c.x() >= screenFrame.left() && c.x() <= screenFrame.right() && c.y() >= screenFrame.top() &&
                          c.y() <= screenFrame.bottom();
      m_lockCentre = within ? c : screenFrame.center();
    } else {
      m_lockCentre = screenFrame.center();
    }
    const bool inside = hooks.pointerInsideImage();
    // The cursor is confined only while it is over the image; a clip left from before is released
    // once the pointer counts as outside.
    if (enabled() && inside) applyCursorClipForFrame(screenFrame, view);
    else if (enabled() && m_clipActive) releaseCursorClip();
  } catch (const std::exception& e) {
    if (!self) co_return;
    qCDebug(lcRelativeMouse).noquote() << "[RelMouse] updatePointerLockCenter failed:" << relMouseDescribe(e);
    // While the mode is on, a failure ends it. During an enable only the centres are forgotten, so
    // nothing later uses stale ones.
    if (enabled()) {
      disableWithCleanup();
    } else {
      m_imageCentre.reset();
      m_lockCentre.reset();
    }
  }
}

QCoro::Task<void> RelativeMouseModel::recenterMouse() {
  // Moves and flushes can both ask for a re-centre, and one retry loop at a time is enough; a
  // second request is dropped, not queued.
  if (m_recentering) co_return;
  m_recentering = true;
  QPointer<RelativeMouseModel> self(this);
  try {
    co_await recenterMouseSteps();
  } catch (const std::exception& e) {
    qCDebug(lcRelativeMouse).noquote() << "[RelMouse] Unexpected error in _recenterMouse:" << relMouseDescribe(e)
                                       << "\n" << currentStackTrace();
  }
  // Gone, or going (a retry wait ended by the model's destructor): nothing of it may be touched.
  if (!self || self->m_disposed) co_return;
  m_recentering = false;
}

QCoro::Task<void> RelativeMouseModel::recenterMouseSteps() {
  if (!enabled() || !hooks.pointerInsideImage() || !m_lockCentre) co_return;
  for (int attempt = 1; attempt <= kRecenterAttempts; ++attempt) {
    // Asked again on each attempt, since during the wait the mode may have ended, the pointer may
    // have left the image or resetState may have cleared the centre.
    if (!enabled() || !hooks.pointerInsideImage() || !m_lockCentre) co_return;
    const std::optional<int64_t> x = truncToInt(m_lockCentre->x());
    const std::optional<int64_t> y = truncToInt(m_lockCentre->y());
    bool placed = false;
    try {
      placed = x && y && hooks.setCursorPosition && hooks.setCursorPosition(int(*x), int(*y));
    } catch (const std::exception& e) {
      qCDebug(lcRelativeMouse).noquote() << "[RelMouse] setting the cursor position failed:" << relMouseDescribe(e);
    }
    if (placed) {
      // Placing the cursor produces a move event of its own; handleRelativeMouseMove uses this
      // flag to take the new position without sending the jump.
      m_skipNextMove = true;
      co_return;
    }
    if (attempt < kRecenterAttempts) {
      // Three attempts have two waits of 100 ms between them. Only when the last one fails does
      // the loop end and the mode turn off.
      const bool waited = co_await m_retryTimer->sleep(kRecenterRetry);
      if (!waited) co_return;
    }
  }
  disableWithCleanup();
  if (hooks.toast) hooks.toast(QStringLiteral("rel-mouse-lock-failed-tip"), false);
}

void RelativeMouseModel::ensurePointerLockEngaged() {
  if (!enabled()) return;
  hooks.setPointerInsideImage(true);
  // Runs on every move, so it returns early once both centres and the clip are in place.
  if (m_imageCentre && m_lockCentre && m_clipActive) return;
  startDetached(engageLock(), lcRelativeMouse(), "[RelMouse] engaging the pointer lock");
}

QCoro::Task<void> RelativeMouseModel::engageLock() {
  QPointer<RelativeMouseModel> self(this);
  try {
    // Must finish before the re-centre, which reads the lock centre set here. If it turned the
    // mode off instead, the re-centre finds the flag off and does nothing.
    co_await updatePointerLockCenterTask();
  } catch (const std::exception& e) {
    if (!self) co_return;
    qCDebug(lcRelativeMouse).noquote() << "[RelMouse] updatePointerLockCenter failed:" << relMouseDescribe(e) << "\n"
                                       << currentStackTrace();
    disableWithCleanup();
    co_return;
  }
  if (!self || self->m_disposed) co_return;
  co_await recenterMouse();
}

bool RelativeMouseModel::handleRelativeMouseMove(QPointF localPosition) {
  if (!enabled()) return false;
  // Taken before the lock engages: a re-centre it makes now shows as the next move, not this one.
  const bool skip = std::exchange(m_skipNextMove, false);
  ensurePointerLockEngaged();
  if (skip) {
    // The jump that re-centring caused is not the user's movement.
    m_lastLocalPosition = localPosition;
    return true;
  }
  const std::optional<QPointF> previous = m_lastLocalPosition;
  m_lastLocalPosition = localPosition;
  // The first move after a reset only sets the starting point. A move to 100, 100 sends nothing;
  // the next one, to 103, 98, gives 3, -2.
  if (!previous) return true;
  const QPointF delta = localPosition - *previous;
  if (delta.x() == 0 && delta.y() == 0) return true;
  sendRelativeMouseMove(delta.x(), delta.y());
  return true;
}

void RelativeMouseModel::sendRelativeMouseMove(double dx, double dy) {
  const std::optional<RelativeMouseDelta> d = m_accumulator.add(dx, dy);
  if (!d) return;
  // Pending deltas saturate rather than overflow, however many steps one batch collects.
  const auto sum = [](int a, int b) {
    return int(std::clamp<int64_t>(int64_t(a) + b, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  };
  m_pendingX = sum(m_pendingX, d->x);
  m_pendingY = sum(m_pendingY, d->y);
  // A running timer is left alone, so steady movement cannot keep putting the batch off.
  if (!m_flushTimer->isActive()) m_flushTimer->start(kBatchInterval, [this] { flushPendingDelta(); });
}

void RelativeMouseModel::flushPendingDelta() {
  if (m_pendingX == 0 && m_pendingY == 0) return;
  // Emptied before the send begins, so movement arriving during the await collects for the next
  // batch and is not sent twice.
  const int dx = std::exchange(m_pendingX, 0);
  const int dy = std::exchange(m_pendingY, 0);
  startDetached(flushAndRecenter(dx, dy), lcRelativeMouse(), "[RelMouse] sending a batch");
}

QCoro::Task<void> RelativeMouseModel::flushAndRecenter(int dx, int dy) {
  QPointer<RelativeMouseModel> self(this);
  // Built before the await: GCC cannot take a braced list of arrays as a coroutine's argument there.
  RelativeMouseFields move{{"type", QStringLiteral("move_relative")}, {"x", QString::number(dx)}, {"y", QString::number(dy)}};
  // Uses the defaults: keyboard permission is required, and a failed call turns the mode off.
  // Without a successful send there is no re-centre.
  const bool sent = co_await sendMessage(std::move(move));
  if (!self || self->m_disposed || !sent) co_return;
  recenterIfNearEdge();
}

void RelativeMouseModel::recenterIfNearEdge() {
  if (!m_lastLocalPosition || !m_imageSize) return;
  const double w = m_imageSize->width();
  const double h = m_imageSize->height();
  // The margin is a tenth of the shorter side, kept between 20 and 100: an image of 1000 by 600
  // has 60, one 150 high has 20 rather than 15.
  const double e = std::clamp(std::min(w, h) * 0.1, 20.0, 100.0);
  const QPointF p = *m_lastLocalPosition;
  if (p.x() < e || p.x() > w - e || p.y() < e || p.y() > h - e)
    startDetached(recenterMouse(), lcRelativeMouse(), "[RelMouse] re-centring");
}

void RelativeMouseModel::sendRelativeMouseButton(const MouseEventMap& event) {
  // A click can arrive before any move, so it engages the lock as well.
  if (enabled()) ensurePointerLockEngaged();
  QString type;
  if (event.type == QLatin1String("mousedown")) type = QStringLiteral("down");
  else if (event.type == QLatin1String("mouseup")) type = QStringLiteral("up");
  else return;
  const QString button = buttonsToText(event.buttons);
  if (button.isEmpty()) return;
  // Unlike the mode markers, a button message that fails while the mode is on turns it off.
  sendDetached({{"type", type}, {"buttons", button}}, false, true);
}

void RelativeMouseModel::updatePointerRegionTopLeft(QPointF position, QPointF localPosition) {
  // One point in two coordinate systems gives the image's corner: 150, 120 outside and 30, 20
  // within the image put it at 120, 100.
  m_imageRegionTopLeft = position - localPosition;
}

void RelativeMouseModel::updateImageSize(QSizeF size) {
  // Stored while the mode is off too, since turning it on requires a size. The lock centre is not
  // recomputed here; it follows at the next updatePointerLockCenterTask.
  m_imageSize = size;
  if (enabled()) m_imageCentre = QPointF(size.width() / 2, size.height() / 2);
}

void RelativeMouseModel::onEnterOrLeaveImage(bool entered) {
  if (!enabled()) return;
  // Set before the lock engages, because both the clip and the re-centre ask for it.
  hooks.setPointerInsideImage(entered);
  if (entered) startDetached(engageLock(), lcRelativeMouse(), "[RelMouse] engaging the pointer lock");
  else releaseCursorClip();
}

void RelativeMouseModel::onWindowBlur() {
  if (!enabled()) return;
  // Losing focus frees the cursor but leaves the mode on.
  hooks.setPointerInsideImage(false);
  releaseCursorClip();
}

void RelativeMouseModel::onWindowFocus() {
  if (!enabled()) return;
  if (!m_imageSize) {
    disableWithCleanup();
    return;
  }
  // The pointer counts as outside until it moves over or enters the image, so the update below
  // refreshes the centre without clipping the cursor right away.
  hooks.setPointerInsideImage(false);
  releaseCursorClip();
  updatePointerLockCenter();
}

void RelativeMouseModel::toggleRelativeMouseMode() {
  const auto now = m_clock.now();
  // Measured from the last accepted toggle, so ignored ones do not extend the pause: of toggles at
  // 0, 100 and 160 ms the first and third take effect. One that is then refused still counts as
  // accepted.
  if (m_lastToggle && now - *m_lastToggle < kToggleDebounce) return;
  m_lastToggle = now;
  setRelativeMouseMode(!enabled());
}

bool RelativeMouseModel::handleKeyEvent(const uiengine::KeyEvent& event, bool alt, bool, bool ctrl) {
  if (!hooks.keyboardPerm() || hooks.isCameraSession() || !enabled() || !event.isDown()) return false;
  const uint32_t key = event.physicalKey;
  const bool isCtrl = key == uiengine::hid::controlLeft || key == uiengine::hid::controlRight;
  const bool isAlt = key == uiengine::hid::altLeft || key == uiengine::hid::altRight;
  // Either order works: the key going down is one of the pair and the modifier state shows the
  // other as held. Left and right keys count alike.
  if (!((isCtrl && alt) || (isAlt && ctrl))) return false;
  setRelativeMouseMode(false);
  return true;
}

void RelativeMouseModel::dispose() {
  if (m_disposed) return;
  // Raised before the cleanup so that coroutines resuming later leave the state alone. sendMessage
  // does not ask for this flag, so the off marker still goes out.
  m_disposed = true;
  ++m_enableGeneration;
  m_retryTimer->stop();
  performCleanupCore();
  m_imageSize.reset();
  m_lastToggle.reset();
  enabled.set(false);
  if (onDisabled) {
    // Moved out and cleared before it runs, so the model no longer holds the callback while it
    // executes, and a later turn-off cannot run it again.
    auto callback = std::move(onDisabled);
    onDisabled = nullptr;
    callback();
  }
}
