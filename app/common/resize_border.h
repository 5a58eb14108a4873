#pragma once
// The invisible border along which a frameless window is resized by dragging: a band of the
// border's width along each enabled edge, with squares of that width at the corners. A corner that
// does not resize gives its square to the top or bottom band, else to the side band, so the border
// has no gap beside a band that resizes. Widget-free: the border's widget only asks it.

#include <QPoint>
#include <QRegion>
#include <QSize>

#include <optional>
#include <span>

enum class ResizeEdge;

// The edge that a press at the point (in window coordinates) resizes; none off the border, and
// none at all while the border has no width.
std::optional<ResizeEdge> windowResizeEdgeAt(QSize window, QPoint point, qreal borderWidth,
                                             std::span<const ResizeEdge> enabledEdges);

// The part of the window the border covers: where windowResizeEdgeAt answers an edge.
QRegion windowResizeBorderRegion(QSize window, qreal borderWidth, std::span<const ResizeEdge> enabledEdges);

// The cursor shown over the edge's band.
Qt::CursorShape windowResizeCursorShape(ResizeEdge edge);
