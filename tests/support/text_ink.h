#pragma once
// Where a widget's drawing leaves ink: the first and last columns whose pixels differ from the
// widget's top-left pixel, its background. Tells where a label's text stands whatever alignment
// flags say.

#include <QImage>
#include <QWidget>

#include <utility>

// {-1, -1} when nothing is drawn.
inline std::pair<int, int> inkColumns(QWidget& widget) {
  const QImage image = widget.grab().toImage().scaled(widget.size()); // one pixel a column
  if (image.isNull()) return {-1, -1};
  const QRgb background = image.pixel(0, 0);
  int first = -1;
  int last = -1;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) != background) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

// How far the ink stays from the widget's start edge in its layout direction: from the left
// left-to-right, from the right right-to-left. -1 when nothing is drawn.
inline int inkFromStart(QWidget& widget) {
  const auto [first, last] = inkColumns(widget);
  if (first < 0) return -1;
  return widget.layoutDirection() == Qt::RightToLeft ? widget.width() - 1 - last : first;
}
