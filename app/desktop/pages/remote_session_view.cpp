/*
 * Paints a session's current picture into a plain widget. A change in the image model, or a new
 * frame of the texture on show, only asks for a repaint. paintEvent then chooses the source
 * afresh, taking the texture's pixels if there are some and the image model's frame otherwise, and
 * draws it at its own aspect ratio.
 */
#include "desktop/pages/remote_session_view.h"

#include "main/app_context.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/peer_info.h"
#include "models/session_texture_model.h"

#include <uiengine/engine.h>
#include <uiengine/texture_registry.h>

#include <QImage>
#include <QPainter>

RemoteSessionView::RemoteSessionView(FFI& ffi, QWidget* parent) : QWidget(parent), m_ffi(&ffi) {
  setObjectName(QStringLiteral("remoteSessionView"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  connect(&ffi.imageModel(), &ImageModel::changed, this, qOverload<>(&QWidget::update));
  // The registry belongs to the engine, so a frame it reports can be another texture's; comparing
  // ids keeps those from repainting this view.
  auto& registry = uiengine::TextureRegistry::forEngine(ffi.app().engine());
  connect(&registry, &uiengine::TextureRegistry::frameAvailable, this, [this](qint64 id) {
    if (id == shownTextureId()) update();
  });
}

// Gives -1 whenever there is no texture to show, which sends paintEvent back to the image model's
// frame.
int64_t RemoteSessionView::shownTextureId() const {
  if (!m_ffi || !m_ffi->imageModel().useTextureRender()) return -1;
  auto* textures = dynamic_cast<SessionTextureModel*>(&m_ffi->textureModel());
  if (!textures) return -1;
  const int current = m_ffi->ffiModel().peerInfo().currentDisplay;
  // All displays on show: their combined picture is the first display's texture here.
  TextureModel::Control* control = textures->model().control(current < 0 ? 0 : current);
  return control ? control->textureId.value() : -1;
}

void RemoteSessionView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  if (!m_ffi) return;
  QImage texture; // shares the texture's pixels while painting
  const QImage* frame = m_ffi->imageModel().image();
  if (const int64_t id = shownTextureId(); id >= 0) {
    if (auto pixels = uiengine::TextureRegistry::forEngine(m_ffi->app().engine()).texture(id)) {
      texture = pixels->image();
      if (!texture.isNull()) frame = &texture;
    }
  }
  if (!frame || frame->isNull()) return;
  QSizeF size = frame->size();
  // A 1920x1080 frame in an 800x600 view becomes 800x450 and starts at y = 75.
  size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
  m_painted = QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(m_painted, *frame);
  ++m_paintedFrames;
}

#include "moc_remote_session_view.cpp"
