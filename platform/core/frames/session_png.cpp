#include "frames/session_png.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <array>

namespace tavrisol {

namespace {

uint32_t crc32(const QByteArray& bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (char b : bytes) c = table[(c ^ uint8_t(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void appendBigEndian(QByteArray& out, uint32_t v) {
  out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data) {
  appendBigEndian(out, uint32_t(data.size()));
  QByteArray typed = QByteArray(type, 4) + data;
  out.append(typed);
  appendBigEndian(out, crc32(typed));
}

} // namespace

std::string savePng(const std::string& path, int width, int height, const uint8_t* rgba) {
  if (width <= 0 || height <= 0 || !rgba) return "The screenshot is empty";
  const qsizetype rowBytes = qsizetype(width) * 4;
  QByteArray raw;
  raw.reserve((rowBytes + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw.append(char(0)); // no filter
    raw.append(reinterpret_cast<const char*>(rgba) + rowBytes * y, rowBytes);
  }
  // qCompress gives a zlib stream after a 4-byte length, which PNG does not want.
  QByteArray zlib = qCompress(raw, 6).mid(4);

  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  appendBigEndian(header, uint32_t(width));
  appendBigEndian(header, uint32_t(height));
  header.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0)); // 8-bit RGBA
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", zlib);
  appendChunk(png, "IEND", QByteArray());

  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) return "Cannot write " + path + ": " + file.errorString().toStdString();
  file.write(png);
  if (!file.commit()) return "Cannot write " + path + ": " + file.errorString().toStdString();
  return std::string();
}

} // namespace tavrisol
