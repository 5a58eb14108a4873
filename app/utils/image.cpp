/*
 * Copies a packed RGBA byte buffer into an image of its own, and gives none when the length does
 * not match the size or memory runs out.
 */
#include "utils/image.h"

#include <QLoggingCategory>

#include <cstring>

Q_LOGGING_CATEGORY(lcImage, "brisen.utils.image")

QCoro::Task<std::optional<QImage>> decodeImageFromPixels(QByteArray pixels, int width, int height) {
  const auto expected = rasterBytes(width, height);
  if (!expected || *expected != pixels.size()) {
    qCDebug(lcImage).noquote() << QStringLiteral("ImageDescriptor.raw failed: %1 bytes for a %2 x %3 RGBA image")
                                      .arg(pixels.size())
                                      .arg(width)
                                      .arg(height);
    co_return std::nullopt;
  }
  QImage image(width, height, QImage::Format_RGBA8888);
  if (image.isNull()) {
    qCDebug(lcImage) << "instantiateCodec failed: no memory for" << width << "x" << height;
    co_return std::nullopt;
  }
  const auto* in = reinterpret_cast<const uchar*>(pixels.constData());
  const size_t row = size_t(width) * 4;
  for (int y = 0; y < height; ++y) std::memcpy(image.scanLine(y), in + size_t(y) * row, row);
  co_return image;
}
