/*
 * Turns packed RGBA rows into a PNG file in two stages, libpng into memory and then QSaveFile onto
 * disk, with each checked failure returned as text.
 */
#include "frames/session_png.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <png.h>

namespace tavrisol {

std::string savePng(const std::string& path, int width, int height, const uint8_t* rgba) {
  if (width <= 0 || height <= 0 || !rgba) return "The screenshot is empty";
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  // Encoded into memory first, so that a failed save leaves no partial file behind.
  QByteArray png(qsizetype(PNG_IMAGE_PNG_SIZE_MAX(image)), Qt::Uninitialized);
  // Goes in as the buffer's capacity and comes back as the bytes written, hence the truncate.
  png_alloc_size_t size = png_alloc_size_t(png.size());
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba, 0, nullptr)) {
    const std::string reason = image.message;
    png_image_free(&image);
    return "Cannot encode the screenshot: " + reason;
  }
  png.truncate(qsizetype(size));

  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) return "Cannot write " + path + ": " + file.errorString().toStdString();
  file.write(png);
  // An earlier write error makes commit fail as well, and a file already at the path then stays as
  // it was.
  if (!file.commit()) return "Cannot write " + path + ": " + file.errorString().toStdString();
  return std::string();
}

} // namespace tavrisol
