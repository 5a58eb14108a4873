#include "common/resize_border.h"

#include "native/window_manager.h"

#include <QRect>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

using RE = ResizeEdge;

// Beyond any window: keeps a huge width a number of pixels.
constexpr qreal kLargestResizeBorder = 1 << 24;

// The border in whole pixels, as wide as it is asked at least; nothing for no width or a bad one.
int resizeBorderPixels(qreal width) {
  return std::isfinite(width) && width > 0 ? int(std::min<qreal>(std::ceil(width), kLargestResizeBorder)) : 0;
}

// The border's grid: -1 for the first band (left or top), 1 for the last, 0 between. The first
// band wins where the window is narrower than two bands.
int resizeBandIndex(int coordinate, int length, int border) {
  if (coordinate < border) return -1;
  return coordinate >= length - border ? 1 : 0;
}

// The edge of the grid cell (row, column): the cell's own edge when it resizes, else the band that
// takes its room.
std::optional<ResizeEdge> resizeEdgeOfCell(int row, int column, std::span<const ResizeEdge> enabled) {
  const auto pick = [enabled](std::initializer_list<RE> choices) -> std::optional<ResizeEdge> {
    for (RE edge : choices)
      if (std::find(enabled.begin(), enabled.end(), edge) != enabled.end()) return edge;
    return std::nullopt;
  };
  if (row < 0) {
    if (column < 0) return pick({RE::topLeft, RE::top, RE::left});
    if (column > 0) return pick({RE::topRight, RE::top, RE::right});
    return pick({RE::top});
  }
  if (row > 0) {
    if (column < 0) return pick({RE::bottomLeft, RE::bottom, RE::left});
    if (column > 0) return pick({RE::bottomRight, RE::bottom, RE::right});
    return pick({RE::bottom});
  }
  if (column < 0) return pick({RE::left});
  if (column > 0) return pick({RE::right});
  return std::nullopt;
}

// Where the cells of index -1, 0 and 1 lie along a length, as resizeBandIndex splits it.
std::pair<int, int> resizeBandSpan(int index, int length, int border) {
  const int first = std::min(border, length);
  const int last = std::max(first, length - border);
  if (index < 0) return {0, first};
  if (index > 0) return {last, length};
  return {first, last};
}

} // namespace

std::optional<ResizeEdge> windowResizeEdgeAt(QSize window, QPoint point, qreal borderWidth,
                                             std::span<const ResizeEdge> enabledEdges) {
  const int border = resizeBorderPixels(borderWidth);
  if (border == 0 || !QRect(QPoint(0, 0), window).contains(point)) return std::nullopt;
  return resizeEdgeOfCell(resizeBandIndex(point.y(), window.height(), border),
                          resizeBandIndex(point.x(), window.width(), border), enabledEdges);
}

QRegion windowResizeBorderRegion(QSize window, qreal borderWidth, std::span<const ResizeEdge> enabledEdges) {
  const int border = resizeBorderPixels(borderWidth);
  QRegion region;
  if (border == 0 || window.isEmpty()) return region;
  for (int row : {-1, 0, 1}) {
    for (int column : {-1, 0, 1}) {
      if (!resizeEdgeOfCell(row, column, enabledEdges)) continue;
      const auto [top, bottom] = resizeBandSpan(row, window.height(), border);
      const auto [left, right] = resizeBandSpan(column, window.width(), border);
      if (bottom > top && right > left) region += QRect(left, top, right - left, bottom - top);
    }
  }
  return region;
}

Qt::CursorShape windowResizeCursorShape(ResizeEdge edge) {
  // Qt's resize cursors point both ways: a corner shares its shape with the opposite one.
  switch (edge) {
  case RE::topLeft:
  case RE::bottomRight: return Qt::SizeFDiagCursor;
  case RE::topRight:
  case RE::bottomLeft: return Qt::SizeBDiagCursor;
  case RE::top:
  case RE::bottom: return Qt::SizeVerCursor;
  case RE::left:
  case RE::right: return Qt::SizeHorCursor;
  }
  return Qt::ArrowCursor;
}
