#pragma once
// The session's latest frame for the image path. The core's frame bytes live only until nextRgba:
// each frame is copied once, straight into an image of the model's own in the format the view
// paints without conversion, and the images are reused while the size stays.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class FFI;
class AppContext;

// The one copy of a frame: packed 8-bit RGBA rows of width x height into `target` (made or reused
// as Format_RGB32, opaque). False, without reading a byte, when the length is not width x height x 4.
bool decodeImageFromPixels(std::span<const uint8_t> rgba, int width, int height, QImage& target);

class ImageModel : public QObject {
  Q_OBJECT
public:
  static constexpr QImage::Format kFormat = QImage::Format_RGB32;

  explicit ImageModel(FFI& parent);
  ~ImageModel() override;

  // The current frame; null when there is none. Painters take it afresh each time they paint.
  const QImage* image() const { return m_image ? &*m_image : nullptr; }
  const QUuid sessionId;
  bool useTextureRender() const { return m_useTextureRender; }
  std::vector<std::function<void(const QString& peerId)>> callbacksOnFirstImage;

  // Decodes and stores the frame, then acknowledges it, whatever happened.
  QCoro::Task<void> onRgba(int display, std::span<const uint8_t> bytes);
  // The bytes are read before the first wait and never after it.
  QCoro::Task<void> decodeAndUpdate(int display, std::span<const uint8_t> bytes);
  // Stores the image (none: clears the current one without notifying); the first image after none
  // runs the first-image steps before it is stored.
  QCoro::Task<void> update(std::optional<QImage> image);
  void disposeImage();
  // Forgets the current image without notifying (the next frame replaces a combined picture).
  void dropImageSilently() { m_image.reset(); }
  void setUseTextureRender(bool value);
  void updateUserTextureRender();

signals:
  void changed();

private:
  QCoro::Task<void> firstImageSteps();
  // Images made so far (not reused).
  int imagesAllocated() const { return m_allocated; }

  QPointer<FFI> m_parent;
  QPointer<AppContext> m_app; // outlives the model, but not a window that ends
  std::optional<QImage> m_image;
  QImage m_spare; // the previous frame's image, written again while the size stays
  bool m_useTextureRender = false;
  bool m_firstImageStepsRunning = false;
  int m_allocated = 0;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static int imagesAllocated(const ImageModel& self) { return self.imagesAllocated(); }
  };
};
