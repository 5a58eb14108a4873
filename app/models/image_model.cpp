#include "models/image_model.h"

#include "context/app_context.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "context/platform_ffi.h"
#include "models/session_tasks.h"

#include <cstring>
#include <exception>

namespace {

// RGBA bytes to 0xffRRGGBB words, which the raster paint engine draws without converting. Written over
// whole words so that the compiler vectorises it: the copy then runs at about memory speed.
void rgbaToRgb32(const uint8_t* src, uint32_t* dst, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    uint32_t rgba;
    std::memcpy(&rgba, src + i * 4, 4); // little-endian: 0xAABBGGRR
    dst[i] = 0xff000000u | ((rgba & 0xffu) << 16) | (rgba & 0xff00u) | ((rgba >> 16) & 0xffu);
  }
}

} // namespace

bool decodeImageFromPixels(std::span<const uint8_t> rgba, int width, int height, QImage& target) {
  if (width <= 0 || height <= 0) return false;
  // A frame that does not fill its display exactly is never read.
  if (rgba.size() != size_t(width) * size_t(height) * 4) return false;
  if (target.width() != width || target.height() != height || target.format() != ImageModel::kFormat)
    target = QImage(width, height, ImageModel::kFormat);
  if (target.isNull()) return false; // out of memory
  uchar* bits = target.bits(); // detaches once when a painter still shares the image
  const size_t row = size_t(width) * 4;
  const auto stride = size_t(target.bytesPerLine());
  if (stride == row) { // 32-bit rows have no padding: one run over the whole frame
    rgbaToRgb32(rgba.data(), reinterpret_cast<uint32_t*>(bits), size_t(width) * size_t(height));
    return true;
  }
  for (int y = 0; y < height; ++y)
    rgbaToRgb32(rgba.data() + size_t(y) * row, reinterpret_cast<uint32_t*>(bits + size_t(y) * stride), size_t(width));
  return true;
}

ImageModel::ImageModel(FFI& parent)
    : sessionId(parent.sessionId), m_parent(&parent), m_app(&parent.app()) {}

ImageModel::~ImageModel() = default;

QCoro::Task<void> ImageModel::onRgba(int display, std::span<const uint8_t> bytes) {
  // Kept apart from the model: the acknowledgement goes out even when the model is gone.
  QPointer<AppContext> app = m_app;
  const QUuid sid = sessionId;
  try {
    co_await decodeAndUpdate(display, bytes);
  } catch (const std::exception& e) {
    qCWarning(lcSession).noquote() << "onRgba error:" << e.what();
  } catch (...) {
    qCWarning(lcSession) << "onRgba error: unknown";
  }
  if (app) app->platformFFI().nextRgba(sid, display);
}

QCoro::Task<void> ImageModel::decodeAndUpdate(int display, std::span<const uint8_t> bytes) {
  QPointer<ImageModel> self(this);
  FFI* parent = m_parent.data();
  const std::optional<QString> peerId = parent ? std::optional<QString>(parent->id) : std::nullopt;
  int width = 0;
  int height = 0;
  if (parent) {
    if (auto rect = parent->ffiModel().peerInfo().getDisplayRect(display)) {
      width = int(rect->width());
      height = int(rect->height());
    }
  }
  // The one copy, before any wait: the bytes are the core's until nextRgba.
  const uchar* before = m_spare.isNull() ? nullptr : m_spare.constBits();
  const bool decoded = decodeImageFromPixels(bytes, width, height, m_spare);
  if (decoded && m_spare.constBits() != before) ++m_allocated;
  if (!decoded) qCDebug(lcSession).noquote() << QString::fromUtf8("frame of display %1 not decodable as %2x%3 (%4 bytes)")
                                                    .arg(display).arg(width).arg(height).arg(bytes.size());
  FFI* now = m_parent.data();
  const std::optional<QString> peerNow = now ? std::optional<QString>(now->id) : std::nullopt;
  if (peerNow != peerId) co_return; // closed meanwhile: nothing is stored
  if (!decoded) {
    co_await update(std::nullopt);
    co_return;
  }
  if (!self) co_return;
  QImage image = std::exchange(m_spare, QImage());
  co_await update(std::move(image));
}

QCoro::Task<void> ImageModel::firstImageSteps() {
  QPointer<ImageModel> self(this);
  FFI* parent = m_parent.data();
  if (!parent) co_return;
  QPointer<FFI> owner(parent);
  co_await parent->canvasModel().updateViewStyle(true);
  if (!self || !owner) co_return;
  co_await owner->canvasModel().updateScrollStyle();
  if (!self || !owner) co_return;
  co_await owner->canvasModel().initializeEdgeScrollEdgeThickness();
  if (!self || !owner) co_return;
  // initializeCursorAndCanvas: the local cursor goes next to the displays' top-left corner.
  const auto rect = owner->ffiModel().lastDisplaysRect;
  owner->cursorModel().updateDisplayOrigin(rect ? rect->left() : 0, rect ? rect->top() : 0, true);
}

QCoro::Task<void> ImageModel::update(std::optional<QImage> image) {
  QPointer<ImageModel> self(this);
  const QString peerBefore = m_parent ? m_parent->id : QString();
  if (!m_image && image) {
    // Two displays' first frames can meet here: the steps run for the first of them only, and a
    // frame that comes while they run is dropped (the next one is stored).
    if (m_firstImageStepsRunning) co_return;
    m_firstImageStepsRunning = true;
    std::exception_ptr failure;
    try {
      co_await firstImageSteps();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) co_return;
    m_firstImageStepsRunning = false;
    if (failure) std::rethrow_exception(failure);
    // The session may have closed or gone while the steps ran: keep nothing then.
    if (!m_parent || m_parent->id != peerBefore) co_return;
  }
  // The previous image becomes the spare that the next frame is written into; a painter that
  // still shares it keeps its copy (writing detaches).
  if (m_image && image) m_spare = std::move(*m_image);
  m_image = std::move(image);
  if (m_image) emit changed();
}

void ImageModel::disposeImage() { m_image.reset(); }

void ImageModel::setUseTextureRender(bool value) {
  m_useTextureRender = value;
  emit changed();
}

void ImageModel::updateUserTextureRender() {
  FFI* parent = m_parent.data();
  if (!parent) return;
  const bool value = parent->app().platformFFI().ffiBind().mainGetUseTextureRender();
  if (value == m_useTextureRender) return;
  m_useTextureRender = value;
  emit changed();
}

#include "moc_image_model.cpp"
