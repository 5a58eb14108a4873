/*
 * Keeps the remote pointer's position, converts between window and remote coordinates through the
 * canvas offset and scale, and stores the cursor shapes of one session. An arriving shape is
 * decoded and put into m_cursorData, by id, and into m_images, oldest first; updateCurData then
 * picks the entries for m_id. A shape that is missing is fetched from the core once, and a failure
 * is remembered in m_unavailableId. Coroutines check a QPointer after waiting, because the model
 * may be gone, and m_generation, because clear() may have dropped everything they worked for.
 */
#include "models/cursor_model.h"

#include "generated_bridge/detached_task.h"
#include "context/shared_state.h"
#include "generated_bridge/cursor_shape.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "models/canvas_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "context/platform_ffi.h"
#include "models/session_json.h"
#include "models/session_tasks.h"
#include "utils/image.h"

#include <nlohmann/json.hpp>

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcCursorModel, "brisen.models.cursor")

namespace cursor_model_detail {

// A translucent blue dot, 32 x 32 (hot spot in its middle).
constexpr const char* kPreDefaultCursorPng =
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAU0lEQVR42mNgGAWjYBSMAnJA6//9WDEdLU7DgWnoEMKW09ARxFtOI0eQZjnCEQ"
    "NoORUdMeqAUQcMuAMGPBsOioJowIviQVEZDYrqeBSMglEwHAEArvegRNAO86EAAAAASUVORK5CYII=";
// A red no-entry sign beside a white arrow, 32 x 32, as a palette PNG.
constexpr const char* kPreForbiddenCursorPng =
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAMAAABEpIrGAAAADFBMVEUAAADmHh7///8AAADSsGHMAAAABHRSTlMA////sy1AiAAAAGVJREFUeNrN0c"
    "EOwCAIA1Bc//+ft0ycZrEtyS7rxQMPQyCikpZxdSZGhYmldS+WzxmYFQriGYOBFAJ0wYZ8D7sH0dQixgu3arhjAeauOPAZGHEBLUpAihsoUQRCJOCi"
    "DKjATPwnJ3fBAVDttOXrAAAAAElFTkSuQmCC";

// BGRA bytes of an image, rows packed (a 32-bit format has no row padding).
QByteArray bgraBytes(const QImage& image) {
  // Format_ARGB32 holds each pixel as one 32-bit number with alpha on top, which lies in memory as
  // B, G, R, A on a little-endian machine. Alpha is not multiplied into the colours.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  QByteArray out(qsizetype(argb.width()) * argb.height() * 4, Qt::Uninitialized);
  const size_t row = size_t(argb.width()) * 4;
  for (int y = 0; y < argb.height(); ++y) std::memcpy(out.data() + size_t(y) * row, argb.constScanLine(y), row);
  return out;
}

// Blank or non-numeric text throws instead of counting as 0, which would make the pointer jump to
// the edge.
double decimalOf(const nlohmann::ordered_json& evt, const char* key) {
  const QString text = eventText(evt, key);
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (!ok || text.trimmed().isEmpty()) throw std::invalid_argument(std::string("FormatException: Invalid double ") + key);
  return v;
}

// Clamps both coordinates into the rectangle when at least one lies within its span.
std::optional<QPointF> fitInto(QPointF p, const QRectF& r) {
  // For a rectangle of 0 to 100 by 0 to 50, the point 120,30 becomes 100,30, while 120,60 lies
  // outside both spans and gives nothing. Points on the edge count as inside.
  const bool inX = p.x() >= r.left() && p.x() <= r.right();
  const bool inY = p.y() >= r.top() && p.y() <= r.bottom();
  if (!inX && !inY) return std::nullopt;
  return QPointF(std::clamp(p.x(), r.left(), r.right()), std::clamp(p.y(), r.top(), r.bottom()));
}

} // namespace cursor_model_detail

using namespace cursor_model_detail;

// ---- CursorData

void CursorData::releasePixels() {
  // Sizes, hot spot and scale stay, so a key can still be made; only a new raster needs the image
  // again.
  image.reset();
  pixels.reset();
}

// Caps the scale so that the longer side does not exceed kMaxRasterSide. A scale that is zero,
// negative, infinite or not a number is replaced by the current one.
double CursorData::limitScale(double s) {
  const int side = std::max(width, height);
  double r = scale;
  const bool valid = std::isfinite(s) && s > 0;
  // A side of 0 or less has no limit to compute: the current scale stays.
  if (valid && side > 0) r = std::min(s, double(kMaxRasterSide) / side);
  // The flag keeps the log to one message per run of rejected scales: an accepted scale clears it,
  // and the next rejection is logged again.
  const bool rejected = !valid || r != s;
  if (rejected && !scaleWarningLogged) {
    qCDebug(lcCursorModel).noquote() << QStringLiteral("Cursor %1: rejected scale %2 for %3x%4; using %5 (maximum raster side %6).")
                                            .arg(id)
                                            .arg(s)
                                            .arg(width)
                                            .arg(height)
                                            .arg(r)
                                            .arg(kMaxRasterSide);
  }
  scaleWarningLogged = rejected;
  return r;
}

double CursorData::checkUpdateScale(double s) {
  double r = limitScale(s);
  const int side = std::max(width, height);
  // A shape at scale 1 keeps its own size however small it is; the minimum side applies only when
  // it is really scaled.
  if (r != 1 && side > 0) r = std::max(r, double(kMinRasterSide) / side);
  // Rounded up so that no partial row or column is cut off: 32 x 32 at scale 1.1 is 35.2 and
  // becomes 36 x 36.
  const int nw = int(std::ceil(width * r));
  const int nh = int(std::ceil(height * r));
  const bool resized = nw != rasterWidth || nh != rasterHeight;
  // Without the decoded image no new raster can be made. The pixels of the old size are dropped so
  // that they are not shown as the new one, while scale, raster size and hot spot stay unchanged.
  if (resized && !image) {
    pixels.reset(); // fetched again from the core
    return r;
  }
  if (resized) {
    const QImage scaled = image->scaled(nw, nh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    pixels = bgraBytes(scaled);
    rasterWidth = nw;
    rasterHeight = nh;
  }
  scale = r;
  // Computed from the unscaled hot spot each time, so rounding does not add up over many scale
  // changes. A hot spot of 16 in a width of 32 lands at 18 in a raster 36 wide.
  hotx = width > 0 ? unscaledHotX * rasterWidth / width : 0;
  hoty = height > 0 ? unscaledHotY * rasterHeight / height : 0;
  return r;
}

// Making the key also rescales the data. It is built from the scale that was accepted, not the one
// asked for: a width of 32 at 1.1 contributes 352000000 as the exact size and 36 as the raster
// size.
QString CursorData::updateGetKey(double s) {
  const double r = checkUpdateScale(s);
  return QStringList{peerId,
                     id,
                     QString::number(std::llround(width * r * 10000000.0)),
                     QString::number(std::llround(height * r * 10000000.0)),
                     QString::number(int(std::ceil(width * r))),
                     QString::number(int(std::ceil(height * r)))}
      .join(QLatin1Char('_'));
}

// The pixels may be unset here, after releasePixels or after a resize without an image.
CustomCursorData CursorData::toCustom() const {
  CustomCursorData d;
  d.id = id;
  d.pixels = pixels;
  d.width = rasterWidth;
  d.height = rasterHeight;
  d.hotX = hotx;
  d.hotY = hoty;
  return d;
}

// ---- PredefinedCursor

PredefinedCursor::PredefinedCursor(QString id, QString pngBase64, std::function<double(int, int)> hotX,
                                   std::function<double(int, int)> hotY)
    : m_id(std::move(id)), m_png(std::move(pngBase64)), m_hotX(std::move(hotX)), m_hotY(std::move(hotY)) {}

// A PNG that cannot be decoded leaves the data null; the next CursorModel made in this window then
// tries again.
void PredefinedCursor::init() {
  QImage codec;
  if (!codec.loadFromData(QByteArray::fromBase64(m_png.toLatin1()), "PNG")) return;
  // Four 8-bit channels, whatever the PNG held (the forbidden sign is a palette image).
  codec = codec.convertToFormat(QImage::Format_RGBA8888);
  m_drawingImage = codec.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  auto data = std::make_shared<CursorData>();
  data->id = m_id;
  data->scale = 1;
  data->pixels = bgraBytes(codec);
  data->width = data->rasterWidth = codec.width();
  data->height = data->rasterHeight = codec.height();
  // The hot spot functions receive the decoded size, so the 32 x 32 dot gets 16,16. A cursor
  // without them, such as the forbidden sign, points with its top left corner.
  data->unscaledHotX = data->hotx = m_hotX ? m_hotX(codec.width(), codec.height()) : 0.0;
  data->unscaledHotY = data->hoty = m_hotY ? m_hotY(codec.width(), codec.height()) : 0.0;
  data->image = codec.copy();
  m_data = std::move(data);
}

CursorWindowState::CursorWindowState()
    : preDefaultCursor(QStringLiteral("-1"), QString::fromLatin1(kPreDefaultCursorPng),
                       [](int w, int) { return w / 2.0; }, [](int, int h) { return h / 2.0; }),
      preForbiddenCursor(QStringLiteral("-2"), QString::fromLatin1(kPreForbiddenCursorPng)) {}

// ---- CursorModel: position and movement

CursorModel::CursorModel(FFI& parent)
    : modelNumber(parent.app().cursorWindowState().modelCounter++), m_parent(&parent), m_app(&parent.app()) {
  // Far enough in the past that isPeerControlProtected answers false until the peer really moves
  // its mouse.
  m_lastPeerMouse = now() - std::chrono::seconds(3000);
  // The two built-in shapes belong to the window, not to this model, so the first model decodes
  // them and later ones find them ready.
  CursorWindowState& window = parent.app().cursorWindowState();
  if (!window.preDefaultCursor.cursorData()) window.preDefaultCursor.init();
  if (!window.preForbiddenCursor.cursorData()) window.preForbiddenCursor.init();
}

CursorModel::~CursorModel() = default;

std::chrono::steady_clock::time_point CursorModel::now() const {
  FFI* o = owner();
  return o ? o->clock().now() : std::chrono::steady_clock::now();
}

// Callers divide by this value, so the fallback without an owner is 1 and not 0.
double CursorModel::scale() const {
  FFI* o = owner();
  return o ? o->canvasModel().scale : 1;
}

// The first call starts the period and answers true. Whole seconds are compared, so 1.9 seconds
// counts as 1 and is still inside, while 2.0 is not. clear() makes the next call the first again.
bool CursorModel::isConnIn2Secs() {
  const auto t = now();
  if (!m_firstPositionUpdate) {
    m_firstPositionUpdate = t;
    return true;
  }
  return std::chrono::duration_cast<std::chrono::seconds>(t - *m_firstPositionUpdate).count() < 2;
}

void CursorModel::updateCursorPosition(const nlohmann::ordered_json& evt, const QString& peer) {
  // Positions that arrive in the first two seconds do not count as somebody using the remote
  // mouse, so gotMouseControl is left alone.
  if (!isConnIn2Secs()) {
    gotMouseControl = false;
    m_lastPeerMouse = now();
  }
  // Both numbers are read before either is stored: a bad y throws while x still holds its old
  // value, and the pair never mixes two events.
  const double nx = decimalOf(evt, "x");
  const double ny = decimalOf(evt, "y");
  x = nx;
  y = ny;
  if (m_app) {
    DependencyContainer& c = m_app->container();
    if (c.isRegistered<RemoteCursorMovedState::Value>(RemoteCursorMovedState::tag(peer)))
      RemoteCursorMovedState::find(c, peer).set(true);
  }
  notifyListeners();
}

// True for 999 ms after the peer's latest counted movement, false from 1000 ms on.
bool CursorModel::isPeerControlProtected() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now() - m_lastPeerMouse).count() < 1000;
}

void CursorModel::updateDisplayOrigin(double ox, double oy, bool updateCursorPos) {
  displayOriginX = ox;
  displayOriginY = oy;
  if (updateCursorPos) {
    x = ox + 1;
    y = oy + 1;
    if (input.moveMouse) startSessionTask(input.moveMouse(ox, oy), QStringLiteral("moveMouse"));
  }
  if (FFI* o = owner()) o->canvasModel().resetOffset();
  notifyListeners();
}

// The part of the remote desktop the window shows, in remote coordinates. With a display origin of
// 1920, a canvas x of -200 and a scale of 0.5, the left edge is 1920 + 400 = 2320, and a view 1000
// wide covers 2000 remote pixels.
QRectF CursorModel::getVisibleRect() const {
  FFI* o = owner();
  const double s = scale();
  const QSizeF size = o ? o->canvasModel().getSize() : QSizeF(0, 0);
  const double cx = o ? o->canvasModel().x : 0;
  const double cy = o ? o->canvasModel().y : 0;
  return QRectF(displayOriginX - cx / s, displayOriginY - cy / s, size.width() / s, size.height() / s);
}

// Inverts the canvas transform. With the display origin at 1920, canvas x at -200 and scale 0.5, a
// local x of 100 becomes 300 / 0.5 + 1920 = 2520. A point outside the view, or beside the displays
// when their rectangle is known, gives nothing.
std::optional<QPointF> CursorModel::getRemotePosInRect(QPointF local) const {
  FFI* o = owner();
  const double s = scale();
  const double cx = o ? o->canvasModel().x : 0;
  const double cy = o ? o->canvasModel().y : 0;
  const QPointF p((local.x() - cx) / s + displayOriginX, (local.y() - cy) / s + displayOriginY);
  auto inside = [](const QPointF& q, const QRectF& r) {
    return q.x() >= r.left() && q.x() <= r.right() && q.y() >= r.top() && q.y() <= r.bottom();
  };
  if (!inside(p, getVisibleRect())) return std::nullopt;
  if (o && o->ffiModel().lastDisplaysRect && !inside(p, *o->ffiModel().lastDisplaysRect)) return std::nullopt;
  return p;
}

// Puts the pointer at the remote point under the window's top left corner. Only the listeners hear
// of it; no mouse move is sent.
void CursorModel::moveLocal() {
  FFI* o = owner();
  const double s = scale();
  const double cx = o ? o->canvasModel().x : 0;
  const double cy = o ? o->canvasModel().y : 0;
  x = (0 - cx) / s + displayOriginX;
  y = (0 - cy) / s + displayOriginY;
  notifyListeners();
}

// Position and listeners are updated before the send, so the drawn cursor does not wait for the
// peer. True means the move went through this path to its end; a blocked or outside position
// answers false and sends nothing. No member is touched after the wait.
QCoro::Task<bool> CursorModel::move(double lx, double ly) {
  lastIsBlocked = shouldBlock(lx, ly);
  if (lastIsBlocked) co_return false;
  const auto p = getRemotePosInRect(QPointF(lx, ly));
  if (!p) co_return false;
  x = p->x();
  y = p->y();
  notifyListeners();
  if (input.moveMouse) co_await input.moveMouse(x, y);
  co_return true;
}

QCoro::Task<void> CursorModel::updatePan(QPointF delta, QPointF localPosition, bool touchMode) {
  if (touchMode) {
    co_await touchPan(delta, localPosition);
    co_return;
  }
  FFI* o = owner();
  if (!o || !o->imageModel().image()) co_return;
  const std::optional<QRectF> R = o->ffiModel().lastDisplaysRect;
  const double s = scale();
  const QRectF V = getVisibleRect();
  const QPointF c = V.center();
  bool moveCanvasX = false;
  bool moveCanvasY = false;
  // One axis of a pan. The pointer moves alone until it passes the view's centre, then the canvas
  // scrolls with it while display remains beyond the view. With a display of 0 to 1920, a view of
  // 0 to 800 and the pointer at 395, a step of 10 passes 400 with 1120 left, so the canvas moves.
  // Once nothing is left, the pointer goes on to the view's edge.
  auto step = [&](double d, double origin, double extent, double vLow, double vHigh, double pos, double centre,
                  bool& moveCanvas) {
    d = d / s;
    if (d > 0) {
      // The view's edge is rounded because the division by the scale leaves fractions: an edge at
      // 1919.7 counts as 1920, so the canvas does not scroll for the last bit.
      const double room = (origin + extent) - std::round(vHigh);
      moveCanvas = pos + d > centre && room > 0;
      d = moveCanvas ? std::min(d, room) : std::min(d, vHigh - pos);
    } else if (d < 0) {
      // The mirror case: room is negative here, and the larger of two negative numbers is the
      // shorter step.
      const double room = origin - std::round(vLow);
      moveCanvas = pos + d < centre && room < 0;
      d = moveCanvas ? std::max(d, room) : std::max(d, vLow - pos);
    } else {
      moveCanvas = false;
    }
    return d;
  };
  const double rw = R ? R->width() : 0;
  const double rh = R ? R->height() : 0;
  const double dx = step(delta.x(), displayOriginX, rw, V.left(), V.right(), x, c.x(), moveCanvasX);
  const double dy = step(delta.y(), displayOriginY, rh, V.top(), V.bottom(), y, c.y(), moveCanvasY);
  // Without a display rectangle the extents above were 0, so the steps are discarded.
  if ((dx == 0 && dy == 0) || !R) co_return;
  const QPointF wanted(x + dx, y + dy);
  const std::optional<QPointF> p = input.getPointInRemoteRect ? input.getPointInRemoteRect(wanted, *R)
                                                              : fitInto(wanted, *R);
  if (!p) co_return;
  const double oldX = x;
  const double oldY = y;
  x = p->x();
  y = p->y();
  CanvasModel& canvas = o->canvasModel();
  // The canvas follows the distance the pointer really moved after clamping, turned back into
  // window units and reversed: 10 remote pixels to the right at scale 0.5 pan the canvas by -5.
  if (moveCanvasX && x != oldX) canvas.panX(-(x - oldX) * s);
  if (moveCanvasY && y != oldY) canvas.panY(-(y - oldY) * s);
  notifyListeners();
  if (input.moveMouse) co_await input.moveMouse(x, y);
}

QCoro::Task<void> CursorModel::touchPan(QPointF delta, QPointF p) {
  QPointer<CursorModel> self(this);
  // The windows' frames come in Qt's units, as the position does: no device pixel ratio between them.
  if (!otherWindowCoords.empty() && currentWindowFrame && input.findRemoteCoords) {
    // A drag can leave this window while the finger or button is still down. The position is then
    // looked up among the other windows' frames; when none matches, the pan goes on as one inside
    // this window.
    const bool insideThis =
        p.x() >= 0 && p.x() <= currentWindowFrame->width() && p.y() >= 0 && p.y() <= currentWindowFrame->height();
    if (!insideThis) {
      if (auto e = input.findRemoteCoords(p, 1.0, otherWindowCoords)) {
        // The same conversion as getRemotePosInRect, with the other window's values: position
        // 1000, relative offset 800, scale 0.5 and cursor offset 1920 give 400 + 1920 = 2320. This
        // model's own x and y stay as they are.
        const double rx = (p.x() - e->relativeOffset.x()) / e->canvas.scale + e->cursor.offset.x();
        const double ry = (p.y() - e->relativeOffset.y()) / e->canvas.scale + e->cursor.offset.y();
        if (input.moveMouse) co_await input.moveMouse(rx, ry);
        if (!self) co_return;
        notifyListeners();
        co_return;
      }
    }
  }
  FFI* o = owner();
  if (!o || !o->ffiModel().lastDisplaysRect) co_return;
  const QRectF R = *o->ffiModel().lastDisplaysRect;
  const double s = scale();
  // Clamped to the displays first and to the visible part second, so the pointer ends on a remote
  // pixel the user can see. A target beyond both spans of either rectangle drops the step.
  const auto inR = fitInto(QPointF(x + delta.x() / s, y + delta.y() / s), R);
  if (!inR) co_return;
  const auto inV = fitInto(*inR, getVisibleRect());
  if (!inV) co_return;
  x = inV->x();
  y = inV->y();
  if (input.moveMouse) co_await input.moveMouse(x, y);
  if (!self) co_return;
  notifyListeners();
}

void CursorModel::trySetRemoteWindowCoords() {
  // Runs on the next turn of the event loop; with this model as the timer's context, the call is
  // dropped if the model is destroyed first.
  QTimer::singleShot(0, this, [this] {
    if (!input.fillRemoteCoordsAndGetCurFrame) return;
    auto fill = input.fillRemoteCoordsAndGetCurFrame;
    startSessionTask(
        [](QPointer<CursorModel> self, auto fill) -> QCoro::Task<void> {
          auto filled = co_await fill();
          if (!self) co_return;
          // Entries are appended, so clearRemoteWindowCoords has to run before the next fill, or
          // the earlier windows stay in the list.
          self->otherWindowCoords.insert(self->otherWindowCoords.end(), filled.first.begin(), filled.first.end());
          self->currentWindowFrame = filled.second;
        }(QPointer<CursorModel>(this), fill),
        QStringLiteral("remote_window_coords"));
  });
}

void CursorModel::clearRemoteWindowCoords() {
  currentWindowFrame.reset();
  otherWindowCoords.clear();
}

// ---- cursor shapes

void CursorModel::setId(const QString& id) {
  // Another id gets a fresh chance to be fetched. Setting the same id again keeps the mark, so a
  // shape the core could not give is not asked for over and over. The shown shape changes only
  // with updateCursorId.
  if (id != m_id) m_unavailableId.reset();
  m_id = id;
}

QCoro::Task<void> CursorModel::updateCursorData(QString cid, double hx, double hy, int w, int h, QByteArray rgba) {
  QPointer<CursorModel> self(this);
  // Taken before the wait, so that a clear() during decoding can be noticed afterwards.
  const int g = m_generation;
  if (m_unavailableId == cid) m_unavailableId.reset();
  // Refuses a length other than w x h x 4 and sides of 0 or less, without reading the bytes.
  std::optional<QImage> image = co_await decodeImageFromPixels(rgba, w, h);
  if (!self) co_return;
  if (!image) {
    markUnavailable(g, cid);
    co_return;
  }
  if (!updateCache(g, rgba, cid, w, h, hx, hy)) {
    markUnavailable(g, cid);
    co_return;
  }
  auto old = std::find_if(m_images.begin(), m_images.end(), [&](const ImageEntry& e) { return e.id == cid; });
  bool wasCurrent = false;
  if (old != m_images.end()) {
    // Copies of a QImage that share their data have the same cacheKey, so this tells whether the
    // image on show is the one being replaced. If so, the new image takes its place below.
    wasCurrent = m_currentImage && m_currentImage->cacheKey() == old->image.cacheKey();
    m_images.erase(old);
  }
  m_images.push_back({cid, *image, hx, hy});
  if (wasCurrent) m_currentImage = *image;
  updateCurData();
  // A shape that arrives for another id than the current one goes straight into the queue that
  // limits how many shapes hold pixels.
  if (cid != m_id) {
    auto it = m_cursorData.find(cid);
    if (it != m_cursorData.end()) switchedAway(it->second);
  }
}

bool CursorModel::updateCache(int g, const QByteArray& rgba, const QString& cid, int w, int h, double hx, double hy) {
  const auto expected = rasterBytes(w, h);
  if (!expected || *expected != rgba.size()) return false; // never read past the bytes
  QImage codec(reinterpret_cast<const uchar*>(rgba.constData()), w, h, w * 4, QImage::Format_RGBA8888);
  auto data = std::make_shared<CursorData>();
  data->peerId = peerId;
  data->id = cid;
  data->image = codec.copy(); // the bytes are the caller's
  data->scale = 1;
  data->pixels = bgraBytes(*data->image);
  data->unscaledHotX = data->hotx = hx;
  data->unscaledHotY = data->hoty = hy;
  data->width = data->rasterWidth = w;
  data->height = data->rasterHeight = h;
  // Another generation means that clear() ran in the meantime; storing the shape would bring back
  // an entry of the old set.
  if (g != m_generation) return false;
  m_cursorData[cid] = std::move(data);
  return true;
}

bool CursorModel::updateCurData() {
  const std::shared_ptr<CursorData> old = m_currentData;
  auto dataIt = m_cursorData.find(m_id);
  const std::shared_ptr<CursorData> d = dataIt != m_cursorData.end() ? dataIt->second : nullptr;
  // While the new id's shape is still on its way the former one stays, so the cursor does not
  // vanish in between. It gives way to nothing only once the shape is known to be unavailable.
  if (d || m_unavailableId == m_id) m_currentData = d;
  if (old && old != m_currentData) switchedAway(old);
  auto e = std::find_if(m_images.begin(), m_images.end(), [&](const ImageEntry& i) { return i.id == m_id; });
  const bool found = e != m_images.end();
  if (!found) {
    if (m_unavailableId == m_id) m_currentImage.reset();
  } else {
    // Copied first, because erasing destroys the element the iterator points to.
    ImageEntry entry = *e;
    m_images.erase(e);
    m_images.push_back(entry); // the newest now
    m_currentImage = entry.image;
    hotx = entry.hotx;
    hoty = entry.hoty;
  }
  evictImages();
  try {
    notifyListeners();
  } catch (const std::exception& error) {
    qCWarning(lcCursorModel).noquote()
        << QStringLiteral("WARNING: updateCursorId %1, without notifyListeners(). %2").arg(m_id, QString::fromUtf8(error.what()));
  }
  // False means that neither store knows the id, which is updateCursorId's signal to fetch it.
  return found || d;
}

void CursorModel::updateCursorId() {
  if (!updateCurData()) restorePixels(m_id);
}

// Reading the image may start a fetch, when the shape's data is stored but its image was evicted.
// Until that ends the answer is the image held so far, which may be null or belong to the former
// id.
const QImage* CursorModel::image() {
  const bool hasImage =
      std::any_of(m_images.begin(), m_images.end(), [&](const ImageEntry& e) { return e.id == m_id; });
  if (!hasImage && m_cursorData.count(m_id)) restorePixels(m_id);
  return currentImage();
}

void CursorModel::evictImages() {
  bool drawn = false;
  if (m_app) {
    DependencyContainer& c = m_app->container();
    const QString tag = ShowRemoteCursorState::tag(peerId);
    drawn = c.isRegistered<ShowRemoteCursorState::Value>(tag) && ShowRemoteCursorState::find(c, peerId).value();
  }
  // Several images are worth keeping only while the remote cursor is drawn. Eviction runs from the
  // oldest and passes over the ones in use: with A, B and C stored, B current and a limit of 1, A
  // and C go. More than the limit may stay when m_id and the image on show differ.
  const int limit = drawn ? kMaxImages : 1;
  int excess = int(m_images.size()) - limit;
  for (auto it = m_images.begin(); it != m_images.end() && excess > 0;) {
    const bool current = it->id == m_id || (m_currentImage && m_currentImage->cacheKey() == it->image.cacheKey());
    if (current) {
      ++it;
      continue;
    }
    it = m_images.erase(it);
    --excess;
  }
}

// Called when a shape stops being current. If it is registered with the platform its pixels are
// freed at once; otherwise its id joins the end of a queue, and the oldest ids beyond
// kMaxPixelHoldingIds lose their pixels.
void CursorModel::switchedAway(const std::shared_ptr<CursorData>& data) {
  const QString& did = data->id;
  m_pixelHolding.removeAll(did);
  if (m_registeredIds.contains(did)) {
    data->releasePixels();
    return;
  }
  m_pixelHolding.append(did);
  while (m_pixelHolding.size() > kMaxPixelHoldingIds) {
    const QString oldest = m_pixelHolding.takeFirst();
    // The current shape leaves the queue but keeps its pixels; it is queued again when it is
    // switched away from.
    if (oldest == m_id) continue;
    auto it = m_cursorData.find(oldest);
    if (it != m_cursorData.end()) it->second->releasePixels();
  }
}

void CursorModel::registered(const CustomCursorData& custom) {
  m_registeredIds.insert(custom.id);
  m_pixelHolding.removeAll(custom.id);
  auto it = m_cursorData.find(custom.id);
  // The current shape keeps its pixels even when registered, since a change of scale needs its
  // image for a new raster.
  if (custom.id != m_id && it != m_cursorData.end()) it->second->releasePixels();
}

void CursorModel::shown(const CustomCursorData& data, const QString& key) {
  // "-2" is the id of the forbidden sign; skipping it leaves the key of the cursor shown before it
  // in place.
  if (data.id != QLatin1String("-2")) m_lastShownKey = key;
}

std::shared_ptr<CursorData> CursorModel::dataForKey(const CustomCursorData& custom) const {
  auto it = m_cursorData.find(custom.id);
  if (it != m_cursorData.end()) return it->second;
  if (!m_app) return nullptr;
  CursorWindowState& window = m_app->cursorWindowState();
  if (custom.id == window.preDefaultCursor.id()) return window.preDefaultCursor.cursorData();
  if (custom.id == window.preForbiddenCursor.id()) return window.preForbiddenCursor.cursorData();
  return nullptr;
}

QString CursorModel::nativeKey(const CustomCursorData& custom, double s) {
  const std::shared_ptr<CursorData> data = dataForKey(custom);
  // The model's number keeps sessions in one window apart even for the same peer and cursor id.
  // Without data the key holds only the id: model 3 and id 7 give "3__7".
  const QString key = QString::number(modelNumber) + QLatin1Char('_') +
                      (data ? data->updateGetKey(s) : QStringList{QString(), custom.id}.join(QLatin1Char('_')));
  // A new scale makes a new key. Until that key is registered the id must not count as registered,
  // or switchedAway would free pixels that are still needed.
  if (!m_registeredKeys.contains(key)) m_registeredIds.remove(custom.id);
  return key;
}

std::optional<CustomCursorData> CursorModel::currentCustomCursorData(double s) {
  if (!m_currentData) return std::nullopt;
  // Called for its effect: it brings raster, pixels and hot spot to the scale before they are
  // copied out. The key itself is not used.
  m_currentData->updateGetKey(s);
  return m_currentData->toCustom();
}

std::optional<CustomCursorData> CursorModel::predefinedCustomCursorData(bool forbidden, double s) {
  if (!m_app) return std::nullopt;
  CursorWindowState& window = m_app->cursorWindowState();
  auto data = (forbidden ? window.preForbiddenCursor : window.preDefaultCursor).cursorData();
  if (!data) return std::nullopt;
  // The data is shared by the window's models, so the scale set here lasts until one of them asks
  // for another.
  data->updateGetKey(s);
  return data->toCustom();
}

// The pointer belongs to the store and ends when the id's shape is replaced or clear() runs.
const CursorData* CursorModel::cursorData(const QString& cid) const {
  auto it = m_cursorData.find(cid);
  return it != m_cursorData.end() ? it->second.get() : nullptr;
}

QStringList CursorModel::imageIds() const {
  QStringList out;
  for (const auto& e : m_images) out << e.id;
  return out;
}

void CursorModel::restorePixels(const QString& cid) {
  // Only the current id is fetched, once at a time, and not after a failure; repeated calls from
  // image() therefore cost nothing.
  if (cid != m_id || m_unavailableId == cid || m_restoring.contains(cid)) return;
  m_restoring.insert(cid);
  startSessionTask(restore(cid, m_generation), QStringLiteral("restore cursor %1").arg(cid));
}

QCoro::Task<void> CursorModel::restore(QString cid, int g) {
  QPointer<CursorModel> self(this);
  try {
    const std::optional<CursorShape> shape = co_await fetchCursorShape(cid);
    if (!self) co_return;
    // An answer from before a clear() is ignored, but the id still leaves m_restoring at the end,
    // so it can be fetched again.
    if (g == m_generation) {
      if (!shape) {
        markUnavailable(g, cid);
        qCDebug(lcCursorModel).noquote() << QString::fromUtf8("Cursor %1 is not kept by the core").arg(cid);
      } else {
        // Sides beyond int are refused like any other bad size.
        const auto side = [](int64_t v) { return v > 0 && v <= std::numeric_limits<int>::max() ? int(v) : 0; };
        // A side of 0 makes updateCursorData refuse the shape and mark the id unavailable, so a
        // bad size ends the same way as a missing shape.
        co_await updateCursorData(cid, double(shape->hotx), double(shape->hoty), side(shape->width),
                                  side(shape->height), shape->colors);
        if (!self) co_return;
      }
    }
  } catch (const std::exception& e) {
    if (!self) co_return;
    markUnavailable(g, cid);
    qCDebug(lcCursorModel).noquote() << QString::fromUtf8("Failed to fetch cursor %1: %2").arg(cid, QString::fromUtf8(e.what()));
  }
  if (self) m_restoring.remove(cid);
}

QCoro::Task<std::optional<CursorShape>> CursorModel::fetchCursorShape(QString cid) {
  FFI* o = owner();
  if (!o) co_return std::nullopt;
  co_return co_await o->app().platformFFI().ffiBind().sessionGetCursorShape(o->sessionId, cid);
}

void CursorModel::markUnavailable(int g, const QString& cid) {
  // A late failure must not touch a newer set of shapes or an id that is no longer current.
  if (g != m_generation || cid != m_id) return;
  m_unavailableId = cid;
  updateCurData();
}

void CursorModel::disposeImages() { m_images.clear(); }

void CursorModel::clear(bool deleteNativeCursors) {
  // Position: off every display until the peer says where; the grace period starts again.
  x = -10000;
  // Without a first update, isConnIn2Secs starts a new period with the next position.
  m_firstPositionUpdate.reset();
  gotMouseControl = true;
  m_currentImage.reset();
  disposeImages();
  if (m_app && deleteNativeCursors) {
    // This window's cursors only: another window's same key lives in its own engine.
    CustomCursorPlatform& platform = CustomCursorPlatform::instanceFor(m_app->engine());
    for (const QString& key : std::as_const(m_registeredKeys)) {
      qCDebug(lcCursorModel).noquote() << QStringLiteral("deleting cursor with key %1").arg(key);
      startDetached(platform.deleteCursor(key), lcCursorModel(), "delete a custom cursor");
    }
  }
  // Forgotten even when the native cursors are not deleted, so later shapes are registered anew.
  m_registeredKeys.clear();
  m_lastShownKey.reset();
  m_currentData.reset();
  m_cursorData.clear();
  m_registeredIds.clear();
  m_pixelHolding.clear();
  m_unavailableId.reset();
  // Fetches and decodings still under way hold the old number, so what they bring is dropped when
  // they end.
  ++m_generation;
}

#include "moc_cursor_model.cpp"
