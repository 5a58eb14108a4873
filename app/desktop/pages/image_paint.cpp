/*
 * Paints a session's remote picture, scaled and placed from the canvas model, and chooses the
 * mouse cursor shown over it. ImagePaint::rebuild reads the session's models, picks the scrolled
 * or plain layout, then has ImageContent show either one ImageSurface or a DisplayTextureBox per
 * display. Changes in the image model that keep image mode only repaint the surface, while canvas
 * changes run the full layout, which ends by updating the cursor. CursorPaint draws the remote
 * cursor from the same canvas offset and scale, so both must use the same coordinate rules.
 * ViewStyleUpdater feeds size and pixel ratio changes back into the canvas through a zero-length
 * timer. The widgets hold the session by QPointer and handle its disappearance at their entry
 * points.
 */
#include "desktop/pages/image_paint.h"

#include "generated_bridge/detached_task.h"
#include "common/theme.h"
#include "desktop/pages/image_scroll_view.h"
#include "context/app_context.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/input_numbers.h"
#include "models/peer_info.h"
#include "models/session_texture_model.h"

#include <uiengine/engine.h>
#include <uiengine/mouse_cursors.h>
#include <uiengine/texture_registry.h>

#include <QColor>
#include <QCursor>
#include <QEnterEvent>
#include <QEvent>
#include <QImage>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QString>
#include <QTransform>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

Q_LOGGING_CATEGORY(lcImagePaint, "brisen.session.image_paint")

namespace image_paint_detail {

const QString kLinux = QStringLiteral("Linux");
const QString kMacOs = QStringLiteral("Mac OS");
const QString kOriginal = QStringLiteral("original");
const QString kAdaptive = QStringLiteral("adaptive");
const QString kCustom = QStringLiteral("custom");

// A scale of 1 or less, or one that is not a number, counts as 1, so callers can divide by the
// result without a zero check.
double displayScaleOf(const PeerDisplay& d) { return d.scale > 1 ? d.scale : 1; }

// A texture box in whole pixels, as toAlignedRect gives it but with no overflowing cast: none when
// an edge has no whole number.
std::optional<QRect> alignedTextureBox(const QRectF& r) {
  // Left and top round down and right and bottom round up, so the box covers each pixel the
  // rectangle touches. Edges at 10.4 and 20.2 become 10 and 21, a width of 11.
  const std::optional<int64_t> left = truncToInt(std::floor(r.left()));
  const std::optional<int64_t> top = truncToInt(std::floor(r.top()));
  const std::optional<int64_t> right = truncToInt(std::ceil(r.right()));
  const std::optional<int64_t> bottom = truncToInt(std::ceil(r.bottom()));
  if (!left || !top || !right || !bottom) return std::nullopt;
  return QRect(int(*left), int(*top), int(std::min<int64_t>(*right - *left, std::numeric_limits<int>::max())),
               int(std::min<int64_t>(*bottom - *top, std::numeric_limits<int>::max())));
}

// Fills what a picture drawn over `drawn` leaves of `area`; the edges the picture only partly
// covers are filled too and then painted over.
void fillAround(QPainter& painter, const QRect& area, const QRectF& drawn, const QColor& colour) {
  // With no picture to leave room for, the whole area gets the colour; the clamping below would
  // otherwise work from a meaningless rectangle.
  if (drawn.isEmpty()) {
    painter.fillRect(area, colour);
    return;
  }
  // These four edges bound the whole pixels the picture covers fully: a picture from 10.4 to 20.6
  // gives l = 11 and r = 20. The + 1 is needed because QRect::right() and bottom() name the last
  // pixel inside, not the edge after it. The lower bounds l and t for r and b keep the strips from
  // having negative sizes when the picture is narrower than a pixel or lies outside the area.
  const int l = std::clamp(int(std::ceil(drawn.left())), area.left(), area.right() + 1);
  const int t = std::clamp(int(std::ceil(drawn.top())), area.top(), area.bottom() + 1);
  const int r = std::clamp(int(std::floor(drawn.right())), l, area.right() + 1);
  const int b = std::clamp(int(std::floor(drawn.bottom())), t, area.bottom() + 1);
  // The top and bottom strips take the full width and the side strips only the rows from t to b,
  // so no pixel is filled twice.
  if (t > area.top()) painter.fillRect(QRect(area.left(), area.top(), area.width(), t - area.top()), colour);
  if (b <= area.bottom()) painter.fillRect(QRect(area.left(), b, area.width(), area.bottom() + 1 - b), colour);
  if (l > area.left()) painter.fillRect(QRect(area.left(), t, l - area.left(), b - t), colour);
  if (r <= area.right()) painter.fillRect(QRect(r, t, area.right() + 1 - r, b - t), colour);
}

} // namespace image_paint_detail

using namespace image_paint_detail;

ImageFilterQuality imageFilterQuality(double scale) {
  // The comparison is negated so that a scale that is not a number also gives none. For example
  // 1.0005 gives none, 0.5 gives medium and 12 gives high.
  if (!(std::abs(scale - 1) > 0.001)) return ImageFilterQuality::none;
  return scale > 10 ? ImageFilterQuality::high : ImageFilterQuality::medium;
}

// ---- ImagePainter

QRectF ImagePainter::paintedRect() const {
  if (!image || image->isNull() || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(scale)) return {};
  // The offset is cut to whole image pixels before it is multiplied, exactly as paint() does; if
  // the two differed, the surround fill would leave a gap or miss an edge. With x = -10.7 and
  // scale 2 the left edge is at -20.
  return QRectF(std::trunc(x) * scale, std::trunc(y) * scale, image->width() * scale, image->height() * scale);
}

void ImagePainter::paint(QPainter& painter) const {
  if (!image || image->isNull() || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(scale)) return;
  // Qt's raster engine knows smooth or not; medium and high both mean smooth.
  const bool smooth = imageFilterQuality(scale) != ImageFilterQuality::none;
  // The hint is remembered and put back below, so the caller's painter leaves with the setting it
  // came with.
  const bool wasSmooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
  if (smooth != wasSmooth) painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  // No save/restore: the painter's state stack would allocate on every frame.
  const QTransform before = painter.worldTransform();
  // The scale multiplies the painter's existing transform, so the drawing position on the next
  // line is in image pixels: x = 200 at scale 0.5 lands 100 to the right of the origin.
  painter.scale(scale, scale);
  painter.drawImage(QPointF(std::trunc(x), std::trunc(y)), *image);
  painter.setWorldTransform(before);
  if (smooth != wasSmooth) painter.setRenderHint(QPainter::SmoothPixmapTransform, wasSmooth);
}

// ---- ImageSurface

ImageSurface::ImageSurface(FFI& ffi, QWidget* parent) : QWidget(parent), m_ffi(&ffi) {
  setObjectName(QStringLiteral("imageSurface"));
  // Everything is painted here (the image and the black around it): nothing beneath repaints.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Mouse events pass through to the widgets beneath, so the regions wrapped around the content
  // receive them, not the surface.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// An unchanged placement asks for no repaint, so a repeated layout with the same numbers costs
// nothing here. New frames do not come this way; they call update() directly.
void ImageSurface::setPlacement(double x, double y, double scale) {
  if (x == m_x && y == m_y && scale == m_scale) return;
  m_x = x;
  m_y = y;
  m_scale = scale;
  update();
}

ImagePainter ImageSurface::painter() const {
  return ImagePainter{m_ffi ? m_ffi->imageModel().image() : nullptr, m_x, m_y, m_scale};
}

void ImageSurface::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const ImagePainter image = painter();
  // The widget is marked opaque, so Qt clears nothing first and each pixel of the exposed
  // rectangle must be written here. Without an image paintedRect() is empty and the rectangle
  // becomes black.
  fillAround(p, event->rect(), image.paintedRect(), QColor::fromRgba(theme_colors::black));
  image.paint(p);
  // This counter rises on each paint, even with no image, whereas the content's counter below
  // rises only when there was a frame to draw.
  ++m_painted;
  if (image.image && !image.image->isNull())
    if (auto* content = qobject_cast<ImageContent*>(parentWidget())) content->notePainted();
}

// ---- DisplayTextureBox

DisplayTextureBox::DisplayTextureBox(uiengine::Engine& engine, Rx<int64_t>& textureId, int textureIndex,
                                     QWidget* parent)
    : QWidget(parent), m_engine(engine), m_id(textureId()), m_index(textureIndex) {
  setObjectName(QStringLiteral("displayTextureBox"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The texture shows as soon as its id leaves -1.
  textureId.subscribe(this, [this](const int64_t& id) {
    // The id is kept as a copy because the paint and the registry handlers compare against it; the
    // constructor's initial read covers an id set before this subscription.
    m_id = id;
    update();
  });
  // The registry reports ids for the whole engine, so both handlers ignore textures other than
  // this box's own.
  auto& registry = uiengine::TextureRegistry::forEngine(engine);
  connect(&registry, &uiengine::TextureRegistry::frameAvailable, this, [this](qint64 id) {
    if (id == m_id) update();
  });
  // The repaint looks the id up again, so a box whose texture has gone turns black instead of
  // keeping its last picture.
  connect(&registry, &uiengine::TextureRegistry::textureUnregistered, this, [this](qint64 id) {
    if (id == m_id) update();
  });
}

void DisplayTextureBox::setFilter(ImageFilterQuality filter) {
  if (filter == m_filter) return;
  m_filter = filter;
  update();
}

void DisplayTextureBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A negative id means no texture yet and is not looked up; the box is then painted black.
  const auto texture = m_id >= 0 ? uiengine::TextureRegistry::forEngine(m_engine).texture(m_id) : nullptr;
  const QImage frame = texture ? texture->image() : QImage(); // shares the texture's pixels
  if (frame.isNull()) {
    p.fillRect(rect(), QColor::fromRgba(theme_colors::black));
    return;
  }
  // The raster painter only has smooth on or off, so low, medium and high look the same here and
  // only none keeps hard pixels.
  p.setRenderHint(QPainter::SmoothPixmapTransform, m_filter != ImageFilterQuality::none);
  p.drawImage(QRectF(rect()), frame);
  if (auto* content = qobject_cast<ImageContent*>(parentWidget())) content->notePainted();
}

// ---- ImageContent

ImageContent::ImageContent(FFI& ffi, QWidget* parent) : QWidget(parent), m_ffi(&ffi) {
  setObjectName(QStringLiteral("imageContent"));
  m_surface = new ImageSurface(ffi, this);
  // Nothing shows until one of the show methods has placed it.
  m_surface->hide();
}

void ImageContent::showImage(double x, double y, double scale) {
  // Hidden at once: a box waiting for its deletion must not cover the frame meanwhile.
  for (auto* box : m_boxes) {
    box->hide();
    box->deleteLater();
  }
  m_boxes.clear();
  m_surface->setGeometry(rect());
  m_surface->setPlacement(x, y, scale);
  m_surface->show();
}

// Existing boxes are kept when the texture indices match in number and order, so a pure move or
// zoom only changes geometry and filter. Going from indices 0, 1 to 0 alone drops both boxes and
// makes a new one.
void ImageContent::showTextures(const std::vector<Box>& boxes, ImageFilterQuality filter) {
  m_surface->hide();
  // If the session is gone or its texture model is of another type, this is null; the old boxes
  // are then removed and nothing is shown.
  auto* textures = m_ffi ? dynamic_cast<SessionTextureModel*>(&m_ffi->textureModel()) : nullptr;
  bool same = textures && boxes.size() == m_boxes.size();
  // The index into m_boxes is in range because same starts out true only when both lists have
  // equal length.
  for (size_t i = 0; same && i < boxes.size(); ++i) same = m_boxes[i]->textureIndex() == boxes[i].textureIndex;
  if (!same) {
    for (auto* box : m_boxes) {
      box->hide();
      box->deleteLater();
    }
    m_boxes.clear();
    if (!textures) return;
    for (const Box& b : boxes) {
      TextureModel::Control& control = textures->model().ensureControl(b.textureIndex);
      m_boxes.push_back(new DisplayTextureBox(m_ffi->app().engine(), control.textureId, b.textureIndex, this));
    }
  }
  // At this point m_boxes has one entry for each entry of boxes, in the same order, either because
  // it matched or because it was just rebuilt.
  for (size_t i = 0; i < boxes.size(); ++i) {
    const std::optional<QRect> placed = alignedTextureBox(boxes[i].rect);
    if (!placed) {
      // The box stays in the list although it cannot be placed, which keeps the indices aligned; a
      // later call with a usable rectangle shows it again.
      m_boxes[i]->hide();
      continue;
    }
    m_boxes[i]->setGeometry(*placed);
    m_boxes[i]->displayScale = boxes[i].displayScale;
    m_boxes[i]->setFilter(filter);
    m_boxes[i]->show();
  }
}

void ImageContent::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_surface->setGeometry(rect()); // the frame surface fills the content
}

void ImageContent::showNothing() {
  m_surface->hide();
  // The boxes are hidden but not deleted, so showTextures can reuse them when the room comes back.
  for (auto* box : m_boxes) box->hide();
}

// ---- ImagePaint

ImagePaint::ImagePaint(FFI& ffi, Rx<bool>& zoomCursor, Rx<bool>& cursorOverImage, Rx<bool>& keyboardEnabled,
                       Rx<bool>& remoteCursorMoved, ImageListenerBuilder listenerBuilder, QWidget* parent)
    : QWidget(parent),
      m_ffi(&ffi),
      m_zoomCursor(zoomCursor),
      m_cursorOverImage(cursorOverImage),
      m_keyboardEnabled(keyboardEnabled),
      m_remoteCursorMoved(remoteCursorMoved) {
  build(ffi, std::move(listenerBuilder));
}

// Three of the four flag references are bound to the widget's own m_unusedFlag, so the shared code
// can read and subscribe to them without a special case.
ImagePaint::ImagePaint(CameraVariant, FFI& ffi, Rx<bool>& cursorOverImage, ImageListenerBuilder listenerBuilder,
                       QWidget* parent)
    : QWidget(parent),
      m_ffi(&ffi),
      m_camera(true),
      m_zoomCursor(m_unusedFlag),
      m_cursorOverImage(cursorOverImage),
      m_keyboardEnabled(m_unusedFlag),
      m_remoteCursorMoved(m_unusedFlag) {
  build(ffi, std::move(listenerBuilder));
}

// The new widget belongs to the parent as a Qt child; with a null parent the caller has to delete
// it.
ImagePaint* ImagePaint::forCamera(FFI& ffi, Rx<bool>& cursorOverImage, ImageListenerBuilder listenerBuilder,
                                  QWidget* parent) {
  return new ImagePaint(CameraVariant{}, ffi, cursorOverImage, std::move(listenerBuilder), parent);
}

void ImagePaint::build(FFI& ffi, ImageListenerBuilder listenerBuilder) {
  setObjectName(QStringLiteral("imagePaint"));
  // The content starts without a parent so that the builder can put it inside its own widgets. If
  // there is no builder, or it returns null, the content itself takes the role of the listener.
  m_content = new ImageContent(ffi);
  m_listener = listenerBuilder ? listenerBuilder(m_content) : nullptr;
  if (!m_listener) m_listener = m_content;
  m_listener->setParent(this);
  // The filter lets eventFilter() see the pointer events of the outermost input widget without
  // taking them away.
  m_listener->installEventFilter(this);
  m_scroll = new ImageScrollView(m_cursorOverImage, this);
  m_scroll->hide();
  // The callback holds a QPointer, not the reference, so a scroll after the session has been
  // destroyed does nothing.
  QPointer<FFI> session(&ffi);
  m_scroll->onScroll = [session] {
    if (session) session->canvasModel().updateScrollPercent();
  };

  connect(&ffi.imageModel(), &ImageModel::changed, this, [this] {
    if (!m_ffi) return;
    const bool texture = m_ffi->imageModel().useTextureRender() || m_ffi->ffiModel().peerInfo().currentDisplay == -1;
    const QSizeF room = m_ffi->canvasModel().size;
    // Without room for a picture the layout would end up empty again, so frames arriving before
    // the first sizing do not trigger a rebuild.
    if (m_mode == Mode::empty && !m_scrollbarLayout && (room.width() <= 0 || room.height() <= 0)) return;
    // A new frame only repaints; the layout changes only with the kind of picture.
    if (m_mode == Mode::image && !texture) m_content->surface()->update();
    else if (m_mode != (texture ? Mode::texture : Mode::image)) rebuild();
  });
  connect(&ffi.canvasModel(), &CanvasModel::changed, this, &ImagePaint::rebuild);
  connect(&ffi.cursorModel(), &CursorModel::changed, this, &ImagePaint::updateCursor);
  // For the camera variant three of these pointers are the same flag.
  for (Rx<bool>* flag : {&m_zoomCursor, &m_cursorOverImage, &m_keyboardEnabled, &m_remoteCursorMoved, &ffi.inputModel().relativeMouseMode})
    flag->subscribe(this, [this](const bool&) { updateCursor(); });
  m_displayScaleUnderPointer.subscribe(this, [this](const double&) { updateCursor(); });
  // A custom cursor registers in the background: shown once its plugin has it.
  connect(&uiengine::MouseCursors::forEngine(ffi.app().engine()), &uiengine::MouseCursors::changed, this,
          [this](const QString& name) {
            // Notices for other cursors are ignored, as is one for a cursor that has since been
            // replaced.
            if (m_cursorKind == CursorKind::custom && m_cursorRef.key() == name) applyCursor();
          });
  // The signals above only report later changes, so the first layout has to be made explicitly.
  rebuild();
}

ImagePaint::~ImagePaint() {
  // Qt deletes child widgets in the base class destructor, after this class's members are gone, so
  // the scroll view is released here while they still exist.
  if (m_scroll) m_scroll->release();
}

double ImagePaint::imageScale() const {
  if (!m_ffi) return 1;
  const double s = m_ffi->canvasModel().scale;
  PeerInfo& pi = m_ffi->ffiModel().peerInfo();
  if (m_camera || pi.platform != kLinux) return s;
  const auto shown = pi.getCurDisplays();
  // Only the first shown display counts, since one frame image has one scale. Canvas scale 1.5
  // with a display scale of 2 gives 0.75.
  return shown.empty() ? s : s / displayScaleOf(shown.front());
}

// The session must exist: m_ffi is used without a check, and rebuild() returns early when it is
// null.
std::vector<ImageContent::Box> ImagePaint::textureBoxes(QPointF origin, double s) const {
  std::vector<ImageContent::Box> out;
  FfiModel& model = m_ffi->ffiModel();
  const auto rect = model.displaysRect();
  if (!rect) return out;
  PeerInfo& pi = model.peerInfo();
  const bool linux = !m_camera && pi.platform == kLinux;
  const auto shown = pi.getCurDisplays();
  for (size_t i = 0; i < shown.size(); ++i) {
    const PeerDisplay& d = shown[i];
    // The size follows the display's own scale on Linux; the position always uses s.
    const double e = linux ? s / displayScaleOf(d) : s;
    ImageContent::Box box;
    // When all displays are shown the texture index is the position in the shown list; otherwise
    // it is the number of the current display.
    box.textureIndex = pi.currentDisplay == -1 ? int(i) : pi.currentDisplay;
    // With s = 0.5, an origin of 10 and a rectangle starting at 0, a display at x = 1920 is placed
    // at 970. If it is 1920 wide with scale 2 on Linux, e is 0.25 and the box is 480 wide.
    box.rect = QRectF((d.x - rect->left()) * s + origin.x(), (d.y - rect->top()) * s + origin.y(), d.width * e,
                      d.height * e);
    box.displayScale = displayScaleOf(d);
    out.push_back(box);
  }
  return out;
}

void ImagePaint::rebuild() {
  if (!m_ffi) {
    m_mode = Mode::empty;
    m_listener->hide();
    m_scroll->hide();
    return;
  }
  CanvasModel& c = m_ffi->canvasModel();
  PeerInfo& pi = m_ffi->ffiModel().peerInfo();
  const double s = c.scale;
  // Showing all displays uses textures even when texture rendering is off, because each display
  // needs its own box.
  const bool texture = m_ffi->imageModel().useTextureRender() || pi.currentDisplay == -1;
  // Scroll bars need both an image larger than the view and a scroll style other than scrollauto.
  const bool scrollAuto = !c.imageExceedsView() || c.scrollStyle == ScrollStyle::scrollauto;
  const ImageFilterQuality textureFilter =
      c.viewStyle.style == kOriginal ? ImageFilterQuality::none : ImageFilterQuality::low;
  m_linuxAllDisplays = !m_camera && pi.platform == kLinux && pi.currentDisplay == -1;
  m_scrollbarLayout = !scrollAuto;

  if (scrollAuto) {
    // The listener lives either directly in this widget or in the scroll view. It leaves the
    // scroll view before being reparented, and since setParent() hides a widget, the show()
    // further down is needed.
    if (m_listener->parentWidget() != this) {
      m_scroll->setContent(nullptr);
      m_listener->setParent(this);
    }
    m_scroll->release();
    m_scroll->hide();
    if (c.size.width() <= 0 || c.size.height() <= 0) {
      m_mode = Mode::empty;
      m_content->showNothing();
      m_listener->hide();
    } else {
      // Rounding up covers a fractional room completely: 800.5 becomes 801.
      m_listener->setGeometry(0, 0, int(std::ceil(c.size.width())), int(std::ceil(c.size.height())));
      m_content->resize(m_listener->size()); // before the listener's layout runs
      if (texture) {
        m_mode = Mode::texture;
        m_content->showTextures(textureBoxes(QPointF(c.x, c.y), s), textureFilter);
      } else {
        m_mode = Mode::image;
        const double sp = imageScale();
        // The painter multiplies the offset by sp, so it is divided by sp first. An offset of 100
        // at 0.5 is passed as 200 and drawn at 100; cutting to whole image pixels can shift it by
        // less than one scaled pixel.
        m_content->showImage(c.x / sp, c.y / sp, sp);
      }
      m_listener->show();
    }
  } else {
    const QSizeF imageSize(c.getDisplayWidth() * s, c.getDisplayHeight() * s);
    if (m_scroll->content() != m_listener) m_scroll->setContent(m_listener);
    m_scroll->move(0, 0);
    // This must run before the content is resized, because the content takes its size from the
    // listener.
    m_scroll->layoutContent(c.size, imageSize, c.horizontal(), c.vertical());
    m_content->resize(m_listener->size());
    if (texture) {
      m_mode = Mode::texture;
      m_content->showTextures(textureBoxes(QPointF(0, 0), s), textureFilter);
    } else {
      m_mode = Mode::image;
      // The offset is zero because the scroll view moves the whole content; adding the canvas
      // offset would shift the picture twice.
      m_content->showImage(0, 0, imageScale());
    }
    m_listener->show();
    m_scroll->show();
  }
  // The cursor's size depends on the canvas scale and view style, so each layout ends by
  // recomputing it.
  updateCursor();
}

double ImagePaint::cursorScaleForDisplay(double v) const {
  PeerInfo& pi = m_ffi->ffiModel().peerInfo();
  const auto shown = pi.getCurDisplays();
  if (pi.currentDisplay == -1 || shown.empty()) return v;
  const double d = displayScaleOf(shown.front());
  // For v = 1 and a display scale of 2 a Mac peer gives 2 and a Linux peer 0.5. Other platforms,
  // all displays at once, or no shown display leave v unchanged.
  if (pi.platform == kMacOs) return v * d;
  if (pi.platform == kLinux) return v / d;
  return v;
}

double ImagePaint::desktopCursorScale(double r) const {
  if (!m_ffi) return 1;
  CanvasModel& c = m_ffi->canvasModel();
  PeerInfo& pi = m_ffi->ffiModel().peerInfo();
  const double s = c.scale;
  const QString& style = c.viewStyle.style;
  const bool zoom = m_zoomCursor();
  if (!zoom && pi.platform == kMacOs && (style == kAdaptive || style == kCustom)) return r;
  if (pi.platform == kLinux && pi.currentDisplay == -1) {
    const double u = m_displayScaleUnderPointer();
    // With s = 1, u = 2 and r = 1.5 a zoomed cursor gets 0.75 and an unzoomed one 0.5. The pixel
    // ratio only enters when the cursor is zoomed.
    return zoom && style != kOriginal ? s / u * r : 1 / u;
  }
  // The original view style takes the unzoomed branch even with the zoom flag on. For a Windows
  // peer at s = 0.5 and r = 2, zooming gives 1.
  return zoom && style != kOriginal ? cursorScaleForDisplay(s) * r : cursorScaleForDisplay(1);
}

void ImagePaint::updateCursor() {
  if (!m_ffi) return;
  CursorModel& cursors = m_ffi->cursorModel();
  CursorKind kind = CursorKind::custom;
  // The order sets the priority: the camera variant or a pointer outside the image defers to the
  // widget beneath before any reason to hide the cursor is considered.
  if (m_camera || !m_cursorOverImage()) kind = CursorKind::defer;
  else if (m_ffi->canvasModel().cursorEmbedded()) kind = CursorKind::hidden;
  else if (m_ffi->inputModel().relativeMouseMode()) kind = CursorKind::hidden;
  else if (m_keyboardEnabled() && m_remoteCursorMoved()) kind = CursorKind::hidden;
  MouseCursorRef ref = MouseCursorRef::defer();
  if (kind == CursorKind::custom) {
    const double scale = desktopCursorScale(devicePixelRatioF());
    std::optional<CustomCursorData> data;
    // With the keyboard enabled the session's current cursor is used, falling back to a predefined
    // one when there is none; otherwise the predefined cursor is used straight away.
    if (m_keyboardEnabled()) {
      data = cursors.currentCustomCursorData(scale);
      if (!data) data = cursors.predefinedCustomCursorData(false, scale);
    } else {
      data = cursors.predefinedCustomCursorData(true, scale);
    }
    ref = buildCursorOfCache(m_ffi->app().engine(), cursors, data, scale);
    // If no custom cursor could be made, the kind changes too, so applyCursor() clears the old
    // cursor instead of applying an empty reference.
    if (ref.isDefer()) kind = CursorKind::defer;
  }
  m_cursorKind = kind;
  m_cursorRef = ref;
  applyCursor();
}

void ImagePaint::applyCursor() {
  switch (m_cursorKind) {
  // Unsetting makes Qt use the parent's cursor, which is how the deferred kind lets what lies
  // beneath decide.
  case CursorKind::defer: unsetCursor(); break;
  case CursorKind::hidden: setCursor(Qt::BlankCursor); break;
  case CursorKind::custom:
    if (m_ffi) m_cursorRef.applyTo(*this, m_ffi->app().engine());
    break;
  }
}

// The first visible box under the point sets the scale, and the subscription made in build() then
// updates the cursor. Between boxes the last scale stays, so the cursor keeps its size while
// crossing a gap.
void ImagePaint::pointerAt(QPointF inContent) {
  for (DisplayTextureBox* box : m_content->textureBoxes()) {
    if (box->isVisible() && box->geometry().contains(inContent.toPoint())) {
      m_displayScaleUnderPointer.set(box->displayScale);
      return;
    }
  }
}

bool ImagePaint::eventFilter(QObject* watched, QEvent* event) {
  // The per-display regions of a Linux peer while all displays are shown: the scale of the display
  // under the pointer sizes the cursor.
  if (watched == m_listener && m_linuxAllDisplays && m_mode == Mode::texture) {
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
      const QPointF local = event->type() == QEvent::Enter ? static_cast<QEnterEvent*>(event)->position()
                                                           : static_cast<QMouseEvent*>(event)->position();
      // The event position is relative to the listener, but the box geometries are relative to the
      // content, which the builder may have nested at an offset.
      pointerAt(m_content->mapFrom(m_listener, local));
    }
  }
  // The event is only observed; the base class returns false, so it still reaches the listener.
  return QWidget::eventFilter(watched, event);
}

// ---- CursorPaint

CursorPaint::CursorPaint(FFI& ffi, Rx<bool>& zoomCursor, QWidget* parent)
    : QWidget(parent), m_ffi(&ffi), m_zoomCursor(zoomCursor) {
  setObjectName(QStringLiteral("cursorPaint"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Without a background fill the picture beneath stays visible around the cursor.
  setAttribute(Qt::WA_NoSystemBackground);
  connect(&ffi.cursorModel(), &CursorModel::changed, this, qOverload<>(&QWidget::update));
  connect(&ffi.canvasModel(), &CanvasModel::changed, this, qOverload<>(&QWidget::update));
  zoomCursor.subscribe(this, [this](const bool&) { update(); });
}

std::optional<ImagePainter> CursorPaint::painter() const {
  if (!m_ffi) return std::nullopt;
  CursorModel& m = m_ffi->cursorModel();
  CanvasModel& c = m_ffi->canvasModel();
  const PredefinedCursor& fallback = m_ffi->app().cursorWindowState().preDefaultCursor;
  const QImage* image = m.image();
  double hotx = m.hotx;
  double hoty = m.hoty;
  // A fallback image is held at its centre: one of 32 by 32 pixels gets the hot spot 16, 16.
  if (!image && fallback.drawingImage()) {
    hotx = fallback.drawingImage()->width() / 2.0;
    hoty = fallback.drawingImage()->height() / 2.0;
  }
  const double s = c.scale;
  double cx = c.x;
  double cy = c.y;
  if (c.viewStyle.style == kOriginal && c.scrollStyle == ScrollStyle::scrollbar) {
    const auto rect = m_ffi->ffiModel().displaysRect();
    if (!rect) {
      qCDebug(lcImagePaint) << "unreachable! The displays rect is null.";
      return std::nullopt;
    }
    // With scroll bars the offset follows the scroll position: a width of 3000 at s = 1 and
    // scrollX = 0.25 gives -750. An offset of zero or more is kept, so an axis where the picture
    // has spare room stays centred or aligned as the canvas placed it.
    if (cx < 0) cx = -(rect->width() * s) * c.scrollX;
    if (cy < 0) cy = -(rect->height() * s) * c.scrollY;
  }
  ImagePainter p;
  // The pointer may still be null, in which case the painter is returned but draws nothing.
  p.image = image ? image : (fallback.drawingImage() ? &*fallback.drawingImage() : nullptr);
  // Both branches put the hot spot's corner in the same place and differ in the cursor's size.
  // With m.x = 100, origin 0, hot spot 4, cx = 50 and s = 0.5, the first gives 196, drawn at 98
  // after scaling, and the second gives 98 directly at full size.
  if (m_zoomCursor() || c.viewStyle.style == kOriginal) {
    p.scale = s;
    p.x = m.x - m.displayOriginX - hotx + cx / s;
    p.y = m.y - m.displayOriginY - hoty + cy / s;
  } else {
    p.scale = 1;
    p.x = (m.x - m.displayOriginX - hotx) * s + cx;
    p.y = (m.y - m.displayOriginY - hoty) * s + cy;
  }
  return p;
}

void CursorPaint::paintEvent(QPaintEvent*) {
  const auto p = painter();
  if (!p) return;
  QPainter painter(this);
  p->paint(painter);
}

// ---- ViewStyleUpdater

ViewStyleUpdater::ViewStyleUpdater(CanvasModel& canvas, InputModel& input, QWidget* child, QWidget* parent)
    : QWidget(parent), m_canvas(&canvas), m_input(input), m_child(child) {
  setObjectName(QStringLiteral("viewStyleUpdater"));
  if (child) child->setParent(this);
  m_timer.setSingleShot(true);
  m_timer.setInterval(0); // after the events of this turn: two resizes in a row make one update
  connect(&m_timer, &QTimer::timeout, this, &ViewStyleUpdater::runUpdate);
}

void ViewStyleUpdater::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_child) m_child->setGeometry(rect());
  layoutPass();
}

bool ViewStyleUpdater::event(QEvent* event) {
  // The base class handles the event first, so layoutPass() sees the widget's state after it.
  const bool handled = QWidget::event(event);
  // A move to a screen of another pixel ratio.
  if (event->type() == QEvent::ScreenChangeInternal) layoutPass();
  return handled;
}

void ViewStyleUpdater::layoutPass() {
  const QSize now = size();
  const double ratio = devicePixelRatioF();
  // Both remembered values start unset, so the first pass is never skipped; later passes with the
  // same size and ratio do nothing.
  if (m_lastSize == now && m_lastRatio == ratio) return;
  m_lastSize = now;
  m_lastRatio = ratio;
  // A running timer is left alone, as runUpdate() reads the size stored last: resizes to 800 and
  // then 900 in one turn produce one update with 900.
  if (!m_timer.isActive()) m_timer.start();
}

void ViewStyleUpdater::runUpdate() {
  if (!m_canvas || !m_lastSize) return;
  startDetached(m_canvas->updateViewStyle(true), lcImagePaint(), "update view style");
  // The pointer is tested again after the task has been started. The image size is passed on at
  // once, in the widget's logical pixels, without using a result from the task.
  if (m_canvas) m_input.updateImageSize(QSizeF(*m_lastSize));
}

#include "moc_image_paint.cpp"
