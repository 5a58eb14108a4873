/*
 * Carries RGBA frames from drawing threads to widgets. PixelTexture::update copies a frame under
 * the texture's mutex and asks its registry for a notice; the registry emits frameAvailable from
 * its own thread's event loop, and a TextureView showing that id repaints from the latest image.
 * Textures hold a bare registry pointer, so the registry must detach them before it dies or drops
 * them. The id map itself has no lock and must stay on one thread.
 */
#include "uiengine/texture_registry.h"

#include "uiengine/engine.h"

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>

#include <cstring>
#include <limits>

namespace uiengine {

namespace {
// Far above any display; keeps width * height * 4 well inside the int that QImage counts bytes in.
constexpr int kMaxSide = 16384;
} // namespace

bool PixelTexture::update(const uint8_t* rgba, int width, int height, int stride) {
  if (!rgba || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  // Rows may be padded but not short: width 100 needs a stride of at least 400. Only width * 4
  // bytes are read from each row.
  if (int64_t(stride) < int64_t(width) * 4) return false;
  std::lock_guard lock(m_mutex);
  if (m_closed) return false;
  if (m_image.width() != width || m_image.height() != height) {
    m_image = QImage(width, height, QImage::Format_RGBA8888);
    if (m_image.isNull()) return false;
  }
  // bits() detaches when a painter still shares the previous frame.
  uchar* out = m_image.bits();
  const qsizetype outStride = m_image.bytesPerLine();
  for (int y = 0; y < height; ++y)
    std::memcpy(out + y * outStride, rgba + size_t(y) * size_t(stride), size_t(width) * 4);
  ++m_frames;
  // exchange returns the old flag, so only the first frame since the last notice queues a new one;
  // later frames are covered by it because the view reads the newest image.
  if (m_registry && !m_notifyPending->exchange(true)) m_registry->notifyFrame(m_id, m_notifyPending);
  return true;
}

QImage PixelTexture::image() const {
  std::lock_guard lock(m_mutex);
  return m_image;
}

void PixelTexture::close() {
  std::lock_guard lock(m_mutex);
  m_closed = true;
  m_image = QImage();
}

bool PixelTexture::isClosed() const {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

uint64_t PixelTexture::frameCount() const {
  std::lock_guard lock(m_mutex);
  return m_frames;
}

void PixelTexture::attach(TextureRegistry* registry, int64_t id) {
  std::lock_guard lock(m_mutex);
  m_registry = registry;
  m_id = id;
}

// Waits for an update in progress, so on return no drawing thread is using the registry through
// this texture.
void PixelTexture::detach() {
  std::lock_guard lock(m_mutex);
  m_registry = nullptr;
}

TextureRegistry& TextureRegistry::forEngine(Engine& engine) {
  if (auto* existing = engine.findChild<TextureRegistry*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
  return *new TextureRegistry(engine); // owned by the engine
}

TextureRegistry::TextureRegistry(Engine& engine) : QObject(&engine) {}

TextureRegistry::~TextureRegistry() {
  // Drawing threads reach this object only through attached textures; after this none can.
  for (auto& [id, texture] : m_textures) texture->detach();
}

int64_t TextureRegistry::registerTexture(std::shared_ptr<PixelTexture> texture) {
  if (!texture) return -1;
  const int64_t id = m_nextId++;
  texture->attach(this, id);
  m_textures.emplace(id, std::move(texture));
  return id;
}

bool TextureRegistry::unregisterTexture(int64_t id) {
  auto it = m_textures.find(id);
  if (it == m_textures.end()) return false;
  it->second->detach();
  m_textures.erase(it);
  emit textureUnregistered(id);
  return true;
}

std::shared_ptr<PixelTexture> TextureRegistry::texture(int64_t id) const {
  auto it = m_textures.find(id);
  return it == m_textures.end() ? nullptr : it->second;
}

void TextureRegistry::notifyFrame(int64_t id, std::shared_ptr<std::atomic<bool>> pending) {
  // Called with the texture's mutex held, so this object is alive; one notice at a time per texture
  // keeps a fast drawer from flooding the queue.
  QMetaObject::invokeMethod(
      this,
      [this, id, pending] {
        // Cleared before the signal, so a frame drawn while the slots run queues its own notice.
        // The flag is shared because the texture may be gone by now.
        pending->store(false);
        emit frameAvailable(id);
      },
      Qt::QueuedConnection);
}

TextureView::TextureView(Engine& engine, QWidget* parent)
    : QWidget(parent), m_registry(&TextureRegistry::forEngine(engine)) {
  // Qt does not clear the background under this attribute, so paintEvent must fill every pixel,
  // including the bars beside the frame.
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(m_registry, &TextureRegistry::frameAvailable, this, [this](qint64 id) {
    if (id == m_id) update();
  });
  connect(m_registry, &TextureRegistry::textureUnregistered, this, [this](qint64 id) {
    if (id == m_id) update();
  });
}

void TextureView::setTextureId(int64_t id) {
  if (id == m_id) return;
  m_id = id;
  update();
}

void TextureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto texture = m_registry && m_id >= 0 ? m_registry->texture(m_id) : nullptr;
  const QImage frame = texture ? texture->image() : QImage();
  if (frame.isNull()) {
    painter.fillRect(rect(), palette().window());
    return;
  }
  painter.fillRect(rect(), palette().window());
  // Fits the frame inside the view and centres it: 200x100 in a 400x400 view becomes 400x200 at
  // (0, 100).
  const QSize fitted = frame.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, frame);
  ++m_painted;
}

} // namespace uiengine
