#pragma once
// The colour a one-colour icon was tinted in, to check which theme it was painted for.

#include <QColor>
#include <QImage>
#include <QPixmap>

// Without its opacity: that of the icon's most opaque pixel; invalid for a blank image.
inline QColor inkOf(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  QRgb most = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > qAlpha(most)) most = image.pixel(x, y);
  return qAlpha(most) ? QColor(qRed(most), qGreen(most), qBlue(most)) : QColor();
}
inline QColor inkOf(const QPixmap& pixmap) { return inkOf(pixmap.toImage()); }
