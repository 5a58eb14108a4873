// The pointer side of a session's input model: mouse presses, releases, moves and hovers on the
// remote image mapped to the peer's displays, wheel steps, trackpad pans with their fling, pinches,
// touch pans, the peer-control protection, and the wiring of the relative-mouse model and of the
// cursor model's pointer hooks.

#include "models/input_model.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_numbers.h"
#include "models/peer_info.h"
#include "models/pointer_event.h"
#include "models/pointer_event_to_core.h"
#include "models/relative_mouse_model.h"
#include "models/session_clock.h"
#include "plugins/casement/casement.h"
#include "utils/multi_window_manager.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <nlohmann/json.hpp>

#include <QLoggingCategory>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cmath>

// Kinds of failure and the pointer's route only: positions never reach a log.
Q_LOGGING_CATEGORY(lcInputPointer, "brisen.input.pointer")

QString pointerKindName(PointerKind kind) {
  switch (kind) {
  case PointerKind::mouse: return QStringLiteral("mouse");
  case PointerKind::touch: return QStringLiteral("touch");
  case PointerKind::stylus: return QStringLiteral("stylus");
  case PointerKind::trackpad: return QStringLiteral("trackpad");
  }
  // Reached only with a value outside the enumerators; it gives an empty name.
  return QString();
}

namespace input_pointer_detail {

using PointerJson = nlohmann::ordered_json;

// Time limits in microseconds for wheel acceleration: a step within 80000 of the previous one may
// be multiplied, and one under 40000 is multiplied more.
constexpr double kWheelAccelWindowUs = 80000;
constexpr double kWheelFastUs = 40000;
constexpr double kWheelMinSpeed = 0.002; // pixels per microsecond
constexpr double kPinchMultiplier = 1000;
constexpr double kAxisFilterFloor = 0.2;
constexpr double kAxisDominance = 1.6;
constexpr double kSubPixelStep = 0.1;
constexpr double kFlingDecay = 0.97;
constexpr double kSnapDistance = 5;
// Keeps the five lowest button bits. Both operands of the comparisons with lastButtons must be
// masked with it, or a higher bit would look like a button change.
constexpr int kButtonBits = 0x1f;

QString numberText(int64_t v) { return QString::number(v); }

QString wheelText(int64_t x, int64_t y) {
  // The numbers travel as JSON strings, as they do in the messages built with numberText. This
  // text is complete as it stands and does not pass through modify.
  return QStringLiteral(R"({"type": "wheel", "x": "%1", "y": "%2"})").arg(x).arg(y);
}

QString trackpadText(int64_t x, int64_t y) {
  return QStringLiteral(R"({"type": "trackpad", "x": "%1", "y": "%2"})").arg(x).arg(y);
}

// One wheel step toward the delta's opposite: the peer scrolls the other way round.
int64_t wheelStep(double delta, int64_t m) {
  // The size of the delta does not matter beyond reaching 1: with m = 3, a delta of 2.5 gives -3,
  // -40 gives 3, and 0.6 is truncated to 0 and gives no step.
  const double t = std::trunc(delta);
  return t > 0 ? -m : t < 0 ? m : 0;
}

QPointF filterTrackpadDeltaAxis(QPointF d) {
  const double ax = std::fabs(d.x());
  const double ay = std::fabs(d.y());
  // Tiny deltas are left alone, since their ratio says little about direction. Above the floor,
  // (3, 5) becomes (0, 5) because 5 is at least 1.6 * 3 = 4.8, while (4, 5) stays diagonal because
  // neither axis reaches 1.6 times the other.
  if (ax < kAxisFilterFloor && ay < kAxisFilterFloor) return d;
  if (ay >= kAxisDominance * ax) return QPointF(0, d.y());
  if (ax >= kAxisDominance * ay) return QPointF(d.x(), 0);
  return d;
}

bool finitePoint(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Maps a position (window content less the window's edges) to the remote displays' space.
std::optional<QPointF> mapToRemote(const QString& kind, const CanvasCoords& canvas, const std::optional<QRectF>& rect,
                                   const QString& platform, const QString& type, int buttons, double x, double y,
                                   bool onExit) {
  if (!rect) return std::nullopt;
  const double s = canvas.scale;
  const double W = canvas.size.width();
  const double H = canvas.size.height();
  double dx = 0;
  double dy = 0;
  // Here the canvas offset is the image's position in the window, so subtracting it gives a point
  // on the scaled image.
  if (canvas.scrollStyle == ScrollStyle::scrollauto) {
    dx = x - canvas.x;
    dy = y - canvas.y;
  } else {
    // With the other scroll styles the position is a fraction of the scaled image. For an image
    // 2000 wide with scrollX 0.25, x = 100 lands on 100 + 500 = 600. An image narrower than the
    // window is centred, so half the spare width comes off: 100 for 800 in 1000.
    const double iw = rect->width() * s;
    const double ih = rect->height() * s;
    dx = x + iw * canvas.scrollX;
    if (W > iw) dx -= (W - iw) / 2;
    dy = y + ih * canvas.scrollY;
    if (H > ih) dy -= (H - ih) / 2;
  }
  // From scaled to remote pixels. A scale of zero makes the result infinite or NaN, which
  // getPointInRemoteRect refuses.
  dx /= s;
  dy /= s;
  if (s > 0 && s < 1) {
    // The last remote column and row stay reachable on a shrunken image.
    if (W - x < 3) dx += 1 / s - 1;
    // At scale 0.5 the addition is 1 / 0.5 - 1 = 1 remote pixel: in a window 1000 high, y = 999
    // maps to 1998 and becomes 1999.
    if (H - y < 3) dy += 1 / s - 1;
  }
  // The displays' rectangle need not start at 0, 0, so its origin is added before the bounds are
  // tested against it.
  dx += rect->left();
  dy += rect->top();
  // Must come before the bounds test, so that a pointer leaving the image is judged by the edge it
  // was moved to.
  if (onExit) InputModel::setNearestEdge(*rect, dx, dy);
  return InputModel::getPointInRemoteRect(false, platform, kind, type, *rect, buttons, dx, dy);
}

// The pointer is taken by value because a coroutine's parameters live in its own frame, while a
// reference could dangle after a suspension. No id, no application and a failed query all end as
// an empty result.
QCoro::Task<std::optional<QRectF>> windowFrameOf(QPointer<AppContext> app) {
  if (!app) co_return std::nullopt;
  const std::optional<int> id = app->currentWindowId();
  if (!id) co_return std::nullopt;
  try {
    WindowControllerMainImpl window = Casement::forEngine(app->engine()).controller(*id);
    const QRectF frame = co_await window.getFrame();
    co_return frame;
  } catch (...) {
    qCDebug(lcInputPointer).noquote() << QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(*id);
  }
  co_return std::nullopt;
}

QCoro::Task<QStringList> otherRemoteWindowCoordsOf(QPointer<AppContext> app) {
  if (!app) co_return QStringList();
  co_return co_await app->tavriSolWinManager().getOtherRemoteWindowCoordsFromMain();
}

QCoro::Task<std::optional<QRectF>> noWindowFrame() { co_return std::nullopt; }

// Session id and message are copies owned by the coroutine, so the send does not depend on the
// input model that asked for it.
QCoro::Task<void> sendMouseThrough(QPointer<FFI> alive, QUuid sessionId, QString message) {
  if (!alive || !alive->app().platformFFI().hasBridge()) co_return;
  co_await alive->app().platformFFI().ffiBind().sessionSendMouse(sessionId, message);
}

QCoro::Task<void> moveMouseThrough(QPointer<FFI> alive, double x, double y) {
  if (!alive) co_return;
  co_await alive->inputModel().moveMouse(x, y);
}

QCoro::Task<std::pair<std::vector<RemoteWindowCoords>, std::optional<QRectF>>> fillThrough(QPointer<FFI> alive) {
  if (!alive) co_return std::pair<std::vector<RemoteWindowCoords>, std::optional<QRectF>>();
  co_return co_await alive->inputModel().fillRemoteCoordsAndGetCurFrame();
}

QCoro::Task<void> refreshRemoteCoords(QPointer<FFI> alive) {
  if (!alive) co_return;
  // Remembers which press this fetch belongs to, for the comparison after the wait.
  const int press = alive->inputModel().pointerPresses;
  auto filled = co_await alive->inputModel().fillRemoteCoordsAndGetCurFrame();
  // The session may have gone during the fetch, and with it the model.
  if (!alive) co_return;
  InputModel& model = alive->inputModel();
  // A press since then cleared the list for its own drag: this geometry belongs to the last one.
  if (model.pointerPresses != press) co_return;
  // Without a frame for this window the offsets mean nothing, so the list and the frame are left
  // as they are. handlePointerDevicePos needs both before it looks at other windows.
  if (!filled.second) co_return;
  model.otherWindowCoords.insert(model.otherWindowCoords.end(), filled.first.begin(), filled.first.end());
  model.currentWindowFrame = filled.second;
}

} // namespace input_pointer_detail

using namespace input_pointer_detail;

// Fills the window callbacks and creates the relative-mouse model. It has to run before the
// pointer handlers and the forwarding methods below, which dereference m_relativeMouse without a
// test.
void InputModel::wirePointerSide(FFI& parent) {
  QPointer<FFI> alive(&parent);
  QPointer<AppContext> app(&parent.app());

  pointerWindow.windowId = [app]() -> std::optional<int> { return app ? app->currentWindowId() : std::nullopt; };
  pointerWindow.frame = [app] { return windowFrameOf(app); };
  pointerWindow.otherRemoteWindowCoords = [app] { return otherRemoteWindowCoordsOf(app); };
  pointerWindow.view = [app]() -> std::optional<RelativeMouseView> {
    if (!app || !app->engine().view()) return std::nullopt;
    QWidget* view = app->engine().view();
    // The size is handed over in device pixels: a view 800 wide at a ratio of 1.5 is reported as
    // 1200. The screen's origin is passed as Qt gives it, and as 0, 0 when there is no screen.
    const double r = view->devicePixelRatioF();
    const QScreen* screen = view->screen();
    const QPointF origin = screen ? QPointF(screen->geometry().topLeft()) : QPointF();
    return RelativeMouseView{r, QSizeF(view->width() * r, view->height() * r), origin};
  };

  RelativeMouseHooks h;
  // The hooks that capture this are held by a model that this object owns. Those that reach the
  // session or the application capture a QPointer instead, because either may be gone when the
  // hook runs.
  h.keyboardPerm = [this] { return keyboardPerm(); };
  h.isCameraSession = [this] { return isCameraSession(); };
  h.peerVersion = [this] { return peerVersion(); };
  h.peerPlatform = [this] { return peerPlatform(); };
  h.modify = [this](PointerJson& message) { modify(message); };
  h.pointerInsideImage = [this] { return pointerInsideImage; };
  h.setPointerInsideImage = [this](bool inside) { pointerInsideImage = inside; };
  h.sendMouse = [alive, id = sessionId](QString message) { return sendMouseThrough(alive, id, std::move(message)); };
  // A missing application or bridge is reported as false, the same as a call that did not succeed.
  h.clipCursor = [app](int l, int t, int r, int b, bool enable) {
    return app && app->platformFFI().hasBridge() && app->platformFFI().ffiBind().mainClipCursor(l, t, r, b, enable);
  };
  h.setCursorPosition = [app](int x, int y) {
    return app && app->platformFFI().hasBridge() && app->platformFFI().ffiBind().mainSetCursorPosition(x, y);
  };
  // Through pointerWindow, so that a replaced window reaches the relative-mouse model too.
  h.windowId = [this] { return pointerWindow.windowId ? pointerWindow.windowId() : std::nullopt; };
  h.windowFrame = [this] { return pointerWindow.frame ? pointerWindow.frame() : noWindowFrame(); };
  h.view = [this] { return pointerWindow.view ? pointerWindow.view() : std::nullopt; };
  h.toast = [alive](const QString& key, bool centred) {
    if (alive && alive->ui().toast)
      alive->ui().toast(translate(alive->app(), key), centred ? kToastCentreAlignment : kToastDefaultAlignment);
  };
  h.versionAtLeast = [app](const QString& version, const QString& atLeast) {
    return app && versionCmp(*app, version, atLeast) >= 0;
  };
  m_relativeMouse = std::make_unique<RelativeMouseModel>(sessionId, relativeMouseMode, std::move(h), parent.clock());
}

// Callbacks for the cursor model. Those that need the session check the QPointer on each call and
// do nothing, or return an empty result, once the session has ended; findRemoteCoords works on its
// arguments alone.
SessionPointerHooks InputModel::cursorHooks(FFI& parent) {
  QPointer<FFI> alive(&parent);
  SessionPointerHooks hooks;
  hooks.refreshMousePos = [alive] {
    if (alive) alive->inputModel().refreshMousePos();
  };
  hooks.moveMouse = [alive](double x, double y) { return moveMouseThrough(alive, x, y); };
  hooks.getPointInRemoteRect = [alive](QPointF point, QRectF rect) -> std::optional<QPointF> {
    if (!alive) return std::nullopt;
    // Clamping is on here, so a point beyond one side is brought back to it instead of being
    // refused, as mapToRemote would do for a mouse move.
    return getPointInRemoteRect(true, alive->inputModel().peerPlatform(), QStringLiteral("mouse"), QString(), rect, 0,
                                point.x(), point.y());
  };
  hooks.findRemoteCoords = [](QPointF local, double dpr, const std::vector<RemoteWindowCoords>& others) {
    return findRemoteCoords(local.x(), local.y(), others, dpr);
  };
  hooks.fillRemoteCoordsAndGetCurFrame = [alive] { return fillThrough(alive); };
  return hooks;
}

bool InputModel::useEdgeScroll() const {
  FFI* s = session();
  return s && s->canvasModel().scrollStyle == ScrollStyle::scrolledge;
}

bool InputModel::isRelativeMouseModeSupported() const { return m_relativeMouse->isSupported(); }

void InputModel::updatePointerLockCenter() { m_relativeMouse->updatePointerLockCenter(); }

void InputModel::updateImageSize(QSizeF size) { m_relativeMouse->updateImageSize(size); }

// ---- messages

void InputModel::sendMouseText(const QString& text, const char* what) {
  FFI* s = session();
  // Without a session or a bridge the message is dropped silently.
  if (!s || !s->app().platformFFI().hasBridge()) return;
  // Not awaited, so that messages leave in the order of the events; a failure is only logged.
  startDetached(s->app().platformFFI().ffiBind().sessionSendMouse(sessionId, text), lcInputPointer(), what);
}

void InputModel::sendPointerText(const QString& text) {
  FFI* s = session();
  if (!s || !s->app().platformFFI().hasBridge()) return;
  startDetached(s->app().platformFFI().ffiBind().sessionSendPointer(sessionId, text), lcInputPointer(),
                "pointer message");
}

// Sends an absolute position in remote coordinates and completes when the bridge call does. If
// either coordinate has no whole number nothing is sent, so the peer never gets half a position.
QCoro::Task<void> InputModel::moveMouse(double x, double y) {
  if (!keyboardPerm() || isCameraSession()) co_return;
  const std::optional<int64_t> ix = truncToInt(x);
  const std::optional<int64_t> iy = truncToInt(y);
  if (!ix || !iy) co_return;
  FFI* s = session();
  if (!s) co_return;
  PointerJson message{{"x", numberText(*ix).toStdString()}, {"y", numberText(*iy).toStdString()}};
  // The message is modified before it is serialised; a change after dump would not reach the peer.
  modify(message);
  co_await s->app().platformFFI().ffiBind().sessionSendMouse(sessionId, QString::fromStdString(message.dump()));
}

QCoro::Task<void> InputModel::scroll(int y) {
  if (isCameraSession()) co_return;
  FFI* s = session();
  if (!s) co_return;
  PointerJson message{{"id", peerId().toStdString()}, {"type", "wheel"}, {"y", numberText(y).toStdString()}};
  modify(message);
  co_await s->app().platformFFI().ffiBind().sessionSendMouse(sessionId, QString::fromStdString(message.dump()));
}

// ---- the image pipeline

bool InputModel::checkPeerControlProtected(double x, double y) {
  FFI* s = session();
  if (!s) return false;
  if (s->ffiModel().viewOnly && s->ffiModel().showMyCursor) return false;
  CursorModel& cursor = s->cursorModel();
  if (cursor.isPeerControlProtected()) {
    lastPointerPos = QPointF(x, y);
    return true;
  }
  if (!cursor.gotMouseControl) {
    // While the peer has control, a move must exceed 12 on one axis to take it over. The distance
    // is measured from the previous event, not from a fixed start: steps of 5 are held back each
    // time, a jump of 13 takes control.
    if (std::fabs(x - lastPointerPos.x()) <= 12 && std::fabs(y - lastPointerPos.y()) <= 12) {
      lastPointerPos = QPointF(x, y);
      return true;
    }
    cursor.gotMouseControl = true;
  }
  lastPointerPos = QPointF(x, y);
  return false;
}

// Decides whether an event goes to the peer and builds its message. It also keeps pressedButtons,
// the buttons whose press was passed on, so that their releases can get past the checks that stop
// other events.
bool InputModel::processEventToPeer(const MouseEventMap& event, QPointF position, bool moveCanvas, bool edgeScroll,
                                    bool onExit, PointerJson& message) {
  if (isCameraSession()) return false;
  const QString buttonText = buttonsToText(event.buttons);
  // True only for a release that names a button recorded in pressedButtons. A release whose press
  // was refused gets no exemption.
  const bool releaseOfPressed =
      event.type == QLatin1String("mouseup") && !buttonText.isEmpty() && (event.buttons & pressedButtons) != 0;
  const double x = position.x();
  // A position above the content is treated as its top row, so y = -4 becomes 0. The left side has
  // no such limit.
  const double y = std::max(0.0, position.y());
  // The check runs first even for a release that is exempt from it, because it also records the
  // position.
  if (checkPeerControlProtected(x, y) && !releaseOfPressed) return false;

  QString type;
  if (event.type == QLatin1String("mousedown")) {
    type = QStringLiteral("down");
  } else if (event.type == QLatin1String("mouseup")) {
    type = QStringLiteral("up");
  } else if (event.type == QLatin1String("mousemove")) {
    // The type stays empty for a move, and the peer receives it that way.
    mouseMovedSinceEnter = true;
  } else {
    return false;
  }
  if (type == QLatin1String("down") && !mouseMovedSinceEnter) {
    // The peer gets a move to the press position before the press.
    lastPointerPos = QPointF(x, y);
    // This goes through handleMouse again as a move. The move sets mouseMovedSinceEnter and cannot
    // enter this branch itself, so the nesting ends after one level and the next press sends no
    // extra move.
    refreshMousePos();
  }
  const bool isMove = type.isEmpty();
  const std::optional<QPointF> point =
      handlePointerDevicePos(QStringLiteral("mouse"), isMove, type, x, y, event.buttons, edgeScroll, moveCanvas, onExit);
  // A release whose press reached the peer goes out wherever the pointer is (outside the display
  // too): dropped, the button would stay held on the peer.
  if (!point && !releaseOfPressed) return false;
  // Cleared only for a release that is going out: with buttons 1 and 2 held (bits 0b11), releasing
  // 1 leaves 0b10.
  if (releaseOfPressed) pressedButtons &= ~event.buttons;

  QString sx = QStringLiteral("0");
  QString sy = QStringLiteral("0");
  // Presses and releases carry 0, 0; the position comes from moves. The point is set here, since
  // without one only a release gets past the test above, and a release is not a move.
  if (isMove) {
    const std::optional<int64_t> ix = truncToInt(point->x());
    const std::optional<int64_t> iy = truncToInt(point->y());
    if (!ix || !iy) return false;
    sx = numberText(*ix);
    sy = numberText(*iy);
  }
  // Recorded after all refusals, so a press outside the displays leaves no trace and its release
  // is not forced out.
  if (type == QLatin1String("down") && !buttonText.isEmpty()) pressedButtons |= event.buttons;
  message = PointerJson{{"buttons", buttonText.toStdString()}, {"type", type.toStdString()}, {"x", sx.toStdString()},
                 {"y", sy.toStdString()}};
  return true;
}

// Returns the text handed to sendMouseText, or nothing when the event was held back. A returned
// text does not prove delivery, because the send is not awaited.
std::optional<QString> InputModel::handleMouse(const MouseEventMap& event, QPointF position, bool edgeScroll,
                                               bool moveCanvas, bool onExit) {
  PointerJson message;
  if (!processEventToPeer(event, position, moveCanvas, edgeScroll, onExit, message)) return std::nullopt;
  modify(message);
  const QString text = QString::fromStdString(message.dump());
  sendMouseText(text, "mouse message");
  return text;
}

void InputModel::refreshMousePos() {
  // Repeats the last position as a move without buttons, for when the position must be mapped
  // again though the pointer has not moved.
  handleMouse(MouseEventMap{0, QStringLiteral("mousemove")}, lastPointerPos, useEdgeScroll());
}

void InputModel::tryMoveEdgeOnExit(QPointF position) {
  // Sends a last move with edge scrolling off, canvas movement on and the point pulled to the
  // nearest image edge.
  handleMouse(MouseEventMap{0, QStringLiteral("mousemove")}, position, false, true, true);
}

// Translates one pointer event into button and move events by comparing its button bits with
// lastButtons, then stores the new state. Each event must pass through once only: a second call
// would see no change and give a plain move.
std::vector<MouseEventMap> InputModel::getMouseEvent(const PointerEvent& event, const QString& type) {
  const int B = event.buttons & kButtonBits;
  const int L = lastButtons;
  std::vector<MouseEventMap> out;
  if (type == QLatin1String("mousemove")) {
    if (B != L) {
      // The change as bit sets, not as B − L: a difference of two sets names no button, and a
      // release and a press in one event are two changes (the release first).
      const int released = L & ~B;
      // With L = 0b01 and B = 0b10, released is 0b01 and pressed is 0b10, which gives a mouseup
      // for 1 followed by a mousedown for 2.
      const int pressed = B & ~L;
      if (released) out.push_back({released, QStringLiteral("mouseup")});
      if (pressed) out.push_back({pressed, QStringLiteral("mousedown")});
    } else {
      out.push_back({L, type});
    }
  } else {
    // A release may arrive with no buttons left in it. Then the remembered ones name what was let
    // go: B = 0 and L = 1 give a mouseup for 1.
    out.push_back({B != 0 ? B : L, type});
  }
  // A release that still reports the same buttons counts as all released. Storing B there would
  // make the next move without buttons produce a second mouseup.
  lastButtons = (type == QLatin1String("mouseup") && B == L) ? 0 : B;
  // In relative mode releases do not pass through processEventToPeer, which clears these bits
  // otherwise, so they are cleared here.
  if (relativeMouseMode())
    for (const MouseEventMap& m : out)
      if (m.type == QLatin1String("mouseup")) pressedButtons &= ~m.buttons;
  return out;
}

// Finds the canvas and displays under a position, lets a move act on this window's canvas, and
// maps the point to remote coordinates. The result is empty when there is no session or displays'
// rectangle, or when the point is refused by the bounds.
std::optional<QPointF> InputModel::handlePointerDevicePos(const QString& kind, bool isMove, const QString& type, double x,
                                                          double y, int buttons, bool edgeScroll, bool moveCanvas,
                                                          bool onExit) {
  FFI* s = session();
  if (!s) return std::nullopt;
  CanvasModel& canvasModel = s->canvasModel();
  // Taken before the canvas is moved or scrolled below, so the point is mapped with the canvas as
  // it stood when the event arrived.
  CanvasCoords canvas = CanvasCoords::fromCanvasModel(canvasModel);
  std::optional<QRectF> rect = s->ffiModel().displaysRect();
  // The windows' frames come in Qt's units, as the positions do: no device pixel ratio between them
  // (dividing a frame by it would cut this window short and send a drag to another window early).
  if (isMove && !otherWindowCoords.empty() && currentWindowFrame) {
    const bool inThisWindow =
        x >= 0 && x <= currentWindowFrame->width() && y >= 0 && y <= currentWindowFrame->height();
    if (!inThisWindow) {
      if (auto other = findRemoteCoords(x, y, otherWindowCoords, 1.0)) {
        // The other window's geometry replaces this one's, and the position becomes relative to
        // it: x = 1200 with an offset of 1000 becomes 200. Clearing isMove keeps this window's
        // canvas and local cursor still while the drag is elsewhere.
        canvas = other->canvas;
        rect = other->remoteRect;
        isMove = false;
        x -= other->relativeOffset.x();
        y -= other->relativeOffset.y();
      }
    }
  }
  x -= canvasModel.leftToEdge();
  y -= canvasModel.topToEdge();
  if (isMove) {
    if (edgeScroll) startDetached(canvasModel.edgeScrollMouse(x, y), lcInputPointer(), "edge scroll");
    else if (moveCanvas) canvasModel.moveDesktopMouse(x, y);
    canvasModel.updateLocalCursor();
  }
  return mapToRemote(kind, canvas, rect, peerPlatform(), type, buttons, x, y, onExit);
}

// Tests a remote point against the displays' rectangle. A near miss snaps to the edge; a point
// farther out is clamped, refused or let through unchanged, depending on the clamp flag, the kind
// and the event type.
std::optional<QPointF> InputModel::getPointInRemoteRect(bool clamp, const QString& peerPlatform, const QString& kind,
                                                        const QString& type, const QRectF& rect, int buttons, double x,
                                                        double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const bool windows = peerPlatform == QLatin1String("Windows");
  const double left = rect.left();
  const double top = rect.top();
  // For a Windows peer the far edge itself is allowed, for the others the last pixel is the limit:
  // a rectangle from 0 with a width of 1920 ends at 1920 or at 1919.
  const double right = windows ? rect.right() : rect.right() - 1;
  const double bottom = windows ? rect.bottom() : rect.bottom() - 1;
  // With the left edge at 0, x = -3 becomes 0, while x = -6 stays outside.
  if (x >= left - kSnapDistance && x < left) x = left;
  else if (x > right && x <= right + kSnapDistance) x = right;
  if (y >= top - kSnapDistance && y < top) y = top;
  else if (y > bottom && y <= bottom + kSnapDistance) y = bottom;
  const bool outX = x < left || x > right;
  const bool outY = y < top || y > bottom;
  if (!clamp) {
    // Releasing the left button alone is accepted outside the rectangle, as are the kinds other
    // than mouse. The point is then returned as it is, not clamped.
    const bool leftRelease = type == QLatin1String("up") && buttons == 1;
    if (kind == QLatin1String("mouse") && (outX || outY) && !leftRelease) return std::nullopt;
    return QPointF(x, y);
  }
  // A point off both axes is past a corner and is refused; one off a single axis is clamped. The
  // std::max below keeps the upper bound from falling under the lower one for an empty rectangle,
  // which std::clamp does not allow.
  if (outX && outY) return std::nullopt;
  return QPointF(std::clamp(x, left, std::max(left, right)), std::clamp(y, top, std::max(top, bottom)));
}

void InputModel::setNearestEdge(const QRectF& rect, double& x, double& y) {
  // The distances turn negative outside the rectangle, so the side that was crossed wins. At most
  // one coordinate changes: in 1920 by 1080 the point (3, 40) becomes (0, 40). The comparisons are
  // strict, so a tie for the nearest side leaves the point alone.
  const double dl = x - rect.left();
  const double dr = (rect.right() - 1) - x;
  const double dt = y - rect.top();
  const double db = (rect.bottom() - 1) - y;
  if (dl < dr && dl < dt && dl < db) x = rect.left();
  else if (dr < dl && dr < dt && dr < db) x = rect.right() - 1;
  else if (dt < dl && dt < dr && dt < db) y = rect.top();
  else if (db < dl && db < dr && db < dt) y = rect.bottom() - 1;
}

std::optional<RemoteWindowCoords> InputModel::findRemoteCoords(double x, double y,
                                                               const std::vector<RemoteWindowCoords>& list,
                                                               double devicePixelRatio) {
  // The ratio brings the position into the units of the list. A caller whose positions already
  // share them passes 1.0, as handlePointerDevicePos does.
  const double px = x * devicePixelRatio;
  const double py = y * devicePixelRatio;
  // The first match wins, so where windows overlap the order of the list decides. Both borders
  // belong to a window.
  for (const RemoteWindowCoords& e : list) {
    const QPointF o = e.relativeOffset;
    if (o.x() <= px && px <= o.x() + e.windowRect.width() && o.y() <= py && py <= o.y() + e.windowRect.height())
      return e;
  }
  return std::nullopt;
}

// Collects the other remote windows with their offsets from this one, and this window's frame. The
// frame is set only when everything needed was fetched, so an empty frame tells the caller to
// discard the result.
QCoro::Task<std::pair<std::vector<RemoteWindowCoords>, std::optional<QRectF>>>
InputModel::fillRemoteCoordsAndGetCurFrame() {
  // Copies: the model may be gone when the waits end; nothing of it is touched after them.
  const auto others = pointerWindow.otherRemoteWindowCoords;
  const auto frameOf = pointerWindow.frame;
  const std::optional<int> windowId = pointerWindow.windowId ? pointerWindow.windowId() : std::nullopt;
  std::pair<std::vector<RemoteWindowCoords>, std::optional<QRectF>> result;
  QStringList texts;
  try {
    if (others) texts = co_await others();
  } catch (const std::exception& e) {
    qCDebug(lcInputPointer).noquote() << "fetching the other windows' coordinates failed:" << e.what();
    co_return result;
  } catch (...) {
    qCDebug(lcInputPointer) << "fetching the other windows' coordinates failed: the window ended";
    co_return result;
  }
  std::optional<QRectF> frame;
  if (frameOf) frame = co_await frameOf();
  if (!frame) {
    qCDebug(lcInputPointer).noquote()
        << QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(windowId.value_or(-1));
    co_return result;
  }
  for (const QString& text : texts) {
    // Caught per entry, so one unreadable text costs only that window.
    try {
      RemoteWindowCoords entry = RemoteWindowCoords::fromJson(PointerJson::parse(text.toStdString()));
      // A window whose left side is at 1500 while this one's is at 300 gets an offset of 1200,
      // which is what findRemoteCoords compares positions with.
      entry.relativeOffset = QPointF(entry.windowRect.left() - frame->left(), entry.windowRect.top() - frame->top());
      result.first.push_back(std::move(entry));
    } catch (const std::exception& e) {
      qCDebug(lcInputPointer).noquote() << "a window's coordinates do not read:" << e.what();
    }
  }
  result.second = frame;
  co_return result;
}

// ---- the region's mouse handlers

void InputModel::onPointDownImage(const PointerEvent& event) {
  qCDebug(lcInputPointer).noquote() << "onPointDownImage" << pointerKindName(event.kind);
  // A new press ends a fling still running: its next step sees the flag and stops.
  flingStopRequested = true;
  // The other windows are not fetched now but at the first move after the press, so a plain click
  // costs no fetch. Raising the press count makes a fetch still under way for an earlier press
  // discard its result.
  pendingCoordsRefresh = true;
  ++pointerPresses;
  otherWindowCoords = {};
  currentWindowFrame.reset();
  FFI* s = session();
  if (!s || (s->ffiModel().viewOnly && !s->ffiModel().showMyCursor) || isCameraSession()) return;
  if (event.kind == PointerKind::mouse) {
    lastPointerIsMouse.set(true);
    if (relativeMouseMode()) m_relativeMouse->updatePointerRegionTopLeft(event.position, event.localPosition);
  } else {
    // A press by touch or another kind switches the mouse handlers off until a mouse press or
    // hover switches them back on.
    lastPointerIsMouse.set(false);
  }
  if (!lastPointerIsMouse()) return;
  for (const MouseEventMap& m : getMouseEvent(event, QStringLiteral("mousedown"))) {
    if (relativeMouseMode()) m_relativeMouse->sendRelativeMouseButton(m);
    else handleMouse(m, event.position);
  }
}

// A release whose press reached the peer goes out whatever changed since the press (view-only
// switched on, a touch in between): dropped, the button would stay held on the peer.
void InputModel::releaseHeldAtPeer(const PointerEvent& event, const QString& type) {
  // Copied before getMouseEvent runs, because in relative mode that call already clears the
  // released bits.
  const int held = pressedButtons;
  if (event.kind != PointerKind::mouse || held == 0) return;
  for (const MouseEventMap& m : getMouseEvent(event, type)) {
    // Passes on nothing but releases of held buttons; moves and new presses in the same event are
    // left out.
    if (m.type != QLatin1String("mouseup") || (m.buttons & held) == 0) continue;
    if (relativeMouseMode()) m_relativeMouse->sendRelativeMouseButton(m);
    else handleMouse(m, event.position);
  }
}

void InputModel::onPointUpImage(const PointerEvent& event) {
  // The press is over, so a fetch that no move has started yet is no longer wanted.
  pendingCoordsRefresh = false;
  FFI* s = session();
  if (!s) return;
  if ((s->ffiModel().viewOnly && !s->ffiModel().showMyCursor) || isCameraSession()) {
    releaseHeldAtPeer(event, QStringLiteral("mouseup"));
    return;
  }
  if (relativeMouseMode()) m_relativeMouse->updatePointerRegionTopLeft(event.position, event.localPosition);
  if (event.kind != PointerKind::mouse) return;
  if (!lastPointerIsMouse()) {
    releaseHeldAtPeer(event, QStringLiteral("mouseup"));
    return;
  }
  for (const MouseEventMap& m : getMouseEvent(event, QStringLiteral("mouseup"))) {
    if (relativeMouseMode()) m_relativeMouse->sendRelativeMouseButton(m);
    else handleMouse(m, event.position);
  }
}

void InputModel::onPointMoveImage(const PointerEvent& event) {
  FFI* s = session();
  if (!s) return;
  // A button let go during a drag comes as a move.
  if ((s->ffiModel().viewOnly && !s->ffiModel().showMyCursor) || isCameraSession()) {
    releaseHeldAtPeer(event, QStringLiteral("mousemove"));
    return;
  }
  if (event.kind != PointerKind::mouse) return;
  if (relativeMouseMode()) m_relativeMouse->updatePointerRegionTopLeft(event.position, event.localPosition);
  if (pendingCoordsRefresh) {
    // Cleared before the fetch starts, so the moves that follow do not start another for the same
    // press.
    pendingCoordsRefresh = false;
    startDetached(refreshRemoteCoords(QPointer<FFI>(s)), lcInputPointer(), "remote window coordinates");
  }
  if (!lastPointerIsMouse()) {
    releaseHeldAtPeer(event, QStringLiteral("mousemove"));
    return;
  }
  if (relativeMouseMode()) {
    // A button pressed or released during a drag comes as a move; in relative mode it is a button message.
    if ((event.buttons & kButtonBits) != lastButtons)
      for (const MouseEventMap& m : getMouseEvent(event, QStringLiteral("mousemove")))
        m_relativeMouse->sendRelativeMouseButton(m);
    // If the relative model does not take the move, it goes on as an absolute one. The button
    // changes were consumed above and lastButtons is up to date, so the loop below then sends a
    // plain move and not the buttons again.
    if (m_relativeMouse->handleRelativeMouseMove(event.localPosition)) return;
  }
  for (const MouseEventMap& m : getMouseEvent(event, QStringLiteral("mousemove")))
    handleMouse(m, event.position, useEdgeScroll());
}

void InputModel::onPointHoverImage(const PointerEvent& event) {
  flingStopRequested = true;
  FFI* s = session();
  if (!s || (s->ffiModel().viewOnly && !s->ffiModel().showMyCursor)) return;
  if (event.kind != PointerKind::mouse) return;
  if (relativeMouseMode()) m_relativeMouse->updatePointerRegionTopLeft(event.position, event.localPosition);
  // A hovering mouse brings the mouse handlers back after a touch.
  lastPointerIsMouse.set(true);
  if (m_relativeMouse->handleRelativeMouseMove(event.localPosition)) return;
  // If a release was missed, lastButtons still holds the button while the hover reports none, and
  // getMouseEvent turns the difference into a mouseup.
  for (const MouseEventMap& m : getMouseEvent(event, QStringLiteral("mousemove")))
    handleMouse(m, event.position, useEdgeScroll());
}

// ---- wheel, trackpad, touch

void InputModel::onPointerSignalImage(const PointerEvent& event) {
  FFI* s = session();
  if (!s || isViewOnly() || isCameraSession()) return;
  const double dx = event.scrollDelta.x();
  const double dy = event.scrollDelta.y();
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  const double a = std::max(std::fabs(dx), std::fabs(dy));
  const int64_t now =
      std::chrono::duration_cast<std::chrono::microseconds>(s->clock().now().time_since_epoch()).count();
  // The first wheel event has no predecessor; 0 keeps it out of the acceleration below.
  const int64_t elapsed = lastWheelTimeUs == 0 ? 0 : now - lastWheelTimeUs;
  lastWheelTimeUs = now;
  int64_t m = 1;
  // Only a Mac OS peer gets larger steps. A delta of 120 after 30000 microseconds is 0.004 and
  // gives 3, after 50000 it is 0.0024 and gives 2, and after 70000 it is about 0.0017 and stays at
  // 1.
  if (a >= 1 && elapsed > 0 && elapsed <= kWheelAccelWindowUs && peerPlatform() == QLatin1String("Mac OS") &&
      a / double(elapsed) >= kWheelMinSpeed)
    m = elapsed < kWheelFastUs ? 3 : 2;
  int64_t x = 0;
  int64_t y = 0;
  // Only the stronger axis scrolls; equal deltas go to the vertical one.
  if (std::fabs(dx) > std::fabs(dy)) x = wheelStep(dx, m);
  else y = wheelStep(dy, m);
  sendMouseText(wheelText(x, y), "wheel message");
}

void InputModel::onPointerPanZoomStart(const PointerEvent& event) {
  // The updates compare each scale with the previous one, so a new gesture has to start from 1 and
  // not from where the last one ended.
  lastPinchScale = 1.0;
  flingStopRequested = true;
  if (isViewOnly() || isCameraSession()) return;
  if (peerPlatform() == QLatin1String("Android")) handlePointerEvent(QStringLiteral("pan_start"), event.position);
}

void InputModel::onPointerPanZoomUpdate(const PointerEvent& event) {
  if (isViewOnly() || isCameraSession()) return;
  const QString platform = peerPlatform();
  const bool android = platform == QLatin1String("Android");
  if (!android) {
    // A scale going from 1.0 to 1.25 gives 0.25 * 1000 = 250. A non-finite scale is not
    // remembered, since every later difference would be spoiled by it.
    const std::optional<int64_t> change = truncToInt((event.scale - lastPinchScale) * kPinchMultiplier);
    if (std::isfinite(event.scale)) lastPinchScale = event.scale;
    if (change && *change != 0) {
      // An event that changes the scale counts as a pinch, and its pan is not sent.
      sendPointerText(PointerEventToCore::scaleBy(*change).toJsonText());
      return;
    }
  }
  const QPointF d = filterTrackpadDeltaAxis(event.panDelta * trackpadSpeedFactor);
  if (!finitePoint(d)) return;
  // Kept for onPointerPanZoomEnd, which starts the fling from the last movement.
  lastTrackpadDelta = d;
  int64_t ix = 0;
  int64_t iy = 0;
  if (platform == QLatin1String("Linux")) {
    // For a Linux peer the fractions are carried over: 0.6 and another 0.6 make 1.2, of which 1 is
    // sent and 0.2 kept. Both axes have their own remainder.
    linuxTrackpadRemainder += d * linuxTrackpadFactor;
    const std::optional<int64_t> rx = truncToInt(linuxTrackpadRemainder.x());
    const std::optional<int64_t> ry = truncToInt(linuxTrackpadRemainder.y());
    if (!rx || !ry) {
      // A sum too large for truncToInt would stay too large and block all later pans, so it starts
      // again from zero.
      linuxTrackpadRemainder = QPointF();
      return;
    }
    ix = *rx;
    iy = *ry;
    linuxTrackpadRemainder -= QPointF(double(ix), double(iy));
  } else {
    const std::optional<int64_t> tx = truncToInt(d.x());
    const std::optional<int64_t> ty = truncToInt(d.y());
    if (!tx || !ty) return;
    ix = *tx;
    iy = *ty;
    // Peers without the carried remainder would lose slow pans to truncation. Here 0.4 becomes a
    // step of 1, while 0.05 is under the threshold and stays 0.
    if (ix == 0 && iy == 0) {
      // Slow movement still moves: one step on the stronger axis.
      auto step = [](double v) -> int64_t { return v > kSubPixelStep ? 1 : v < -kSubPixelStep ? -1 : 0; };
      if (std::fabs(d.x()) > std::fabs(d.y())) ix = step(d.x());
      else iy = step(d.y());
    }
  }
  if (ix == 0 && iy == 0) return;
  if (android) handlePointerEvent(QStringLiteral("pan_update"), QPointF(double(ix), double(iy)));
  else sendMouseText(trackpadText(ix, iy), "trackpad message");
}

void InputModel::onPointerPanZoomEnd(const PointerEvent& event) {
  if (isCameraSession()) return;
  if (peerPlatform() == QLatin1String("Android")) {
    handlePointerEvent(QStringLiteral("pan_end"), event.position);
    return;
  }
  // Updates skip a change of 0, so this message differs from each of theirs.
  sendPointerText(PointerEventToCore::scaleBy(0).toJsonText());
  // The old fling has to be stopped before the flag is cleared; in the other order the flag set by
  // this call would stop the new fling as well.
  waitLastFlingDone();
  flingStopRequested = false;
  // The limit follows the speed factor that already scaled the deltas. With a factor of 1, a last
  // delta of 2.5 starts a fling and one of 2 does not.
  const double limit = 2 * trackpadSpeedFactor;
  if (std::fabs(lastTrackpadDelta.x()) > limit || std::fabs(lastTrackpadDelta.y()) > limit) {
    flingRunning = true;
    scheduleFling(lastTrackpadDelta.x(), lastTrackpadDelta.y());
  }
  // Reset so that a later gesture without movement does not fling with this delta.
  lastTrackpadDelta = QPointF();
}

void InputModel::waitLastFlingDone() {
  // Stopped at once: a fling step runs on this same thread, so waiting for it could only block the
  // window while nothing changes.
  if (flingRunning) flingStopRequested = true;
  flingRunning = false;
  flingTimer().stop();
}

// Arranges a single step; the step itself calls back here with its reduced speed, so the chain
// lasts until one of the two finds a reason to stop. Each way out clears flingRunning.
void InputModel::scheduleFling(double x, double y) {
  if ((x == 0 && y == 0) || flingStopRequested || isCameraSession()) {
    flingRunning = false;
    return;
  }
  flingTimer().start(std::chrono::milliseconds(flingStepIntervalMs), [this, x, y] { flingStep(x, y); });
}

void InputModel::flingStep(double x, double y) {
  if (flingStopRequested) {
    flingRunning = false;
    return;
  }
  // Each step keeps 97 percent: 100 becomes 97, then 94.09. A speed of 10 falls below 1 at the
  // 76th step, and the fling ends there for a factor of 1.
  x *= kFlingDecay;
  y *= kFlingDecay;
  const bool linuxPeer = peerPlatform() == QLatin1String("Linux");
  // The Linux factor is applied to the sent values only. x and y go on unscaled, or the factor
  // would be multiplied in again at each step.
  const std::optional<int64_t> sx = truncToInt(linuxPeer ? x * linuxTrackpadFactor : x);
  const std::optional<int64_t> sy = truncToInt(linuxPeer ? y * linuxTrackpadFactor : y);
  if (!sx || !sy || (*sx == 0 && *sy == 0)) {
    flingRunning = false;
    return;
  }
  sendMouseText(trackpadText(*sx, *sy), "fling message");
  scheduleFling(x, y);
}

void InputModel::handlePointerEvent(const QString& type, QPointF offset) {
  if (checkPeerControlProtected(offset.x(), offset.y())) return;
  std::optional<int64_t> x;
  std::optional<int64_t> y;
  // An update carries an amount of movement and is sent as it is. The other types carry a position
  // in the window, which has to be mapped to the peer's displays first.
  if (type == QLatin1String("pan_update")) {
    x = truncToInt(offset.x());
    y = truncToInt(offset.y());
  } else {
    const std::optional<QPointF> point =
        handlePointerDevicePos(QStringLiteral("touch"), true, type, offset.x(), offset.y());
    if (!point) return;
    x = truncToInt(point->x());
    y = truncToInt(point->y());
  }
  if (!x || !y) return;
  PointerJson message = PointerEventToCore::pan(type, *x, *y).toJson();
  modify(message);
  if (!isCameraSession()) sendPointerText(QString::fromStdString(message.dump()));
}

// Sends finger movement as relative mouse moves. Fractions are summed across calls: three moves of
// 0.4 reach 1.2, so the third sends 1 and leaves 0.2.
void InputModel::sendMobileRelativeMouseMove(double dx, double dy) {
  if (!keyboardPerm() || isCameraSession() || !m_relativeMouse->isSupported() || !relativeMouseMode()) return;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  touchRemainderX += dx;
  touchRemainderY += dy;
  const std::optional<int64_t> ix = truncToInt(touchRemainderX);
  const std::optional<int64_t> iy = truncToInt(touchRemainderY);
  if (!ix || !iy) {
    // A sum that cannot be converted is dropped on both axes, since keeping it would make later
    // moves fail too.
    touchRemainderX = touchRemainderY = 0;
    return;
  }
  touchRemainderX -= double(*ix);
  touchRemainderY -= double(*iy);
  // The remainder is already stored at this point, so nothing is lost by not sending a move of
  // zero.
  if (*ix == 0 && *iy == 0) return;
  PointerJson message{{"type", "move_relative"}, {"x", numberText(*ix).toStdString()}, {"y", numberText(*iy).toStdString()}};
  modify(message);
  sendMouseText(QString::fromStdString(message.dump()), "relative move");
}
