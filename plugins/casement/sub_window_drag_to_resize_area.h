#pragma once
// The frame around a frameless session window's content: up to eight DragToResizeEdge bands (four
// corners, four sides) laid over the content as three rows, top, middle and bottom. Only the enabled
// edges have a band; where none lies the content gets the pointer, so a window that keeps its system
// borders enables just the edges those lack.

#include "foundation/rx.h"
#include "plugins/casement/window_controller.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <array>
#include <vector>

class DragToResizeEdge;
class QResizeEvent;

namespace uiengine {
class Engine;
}

// Every edge, in the enum's order.
std::vector<SubWindowResizeEdge> allSubWindowResizeEdges();

// The system resize cursor of the edge's direction. Qt's resize cursors point both ways, so a corner
// shares its shape with the opposite corner and a side with the opposite side.
Qt::CursorShape resizeCursorShapeOf(SubWindowResizeEdge edge);

// Where the parts of the frame go in an area of the given size. The frame lies inside the margin, the
// content inside the child margin. A band whose edge is not enabled has an empty rectangle and gives
// its room to its row's side band: without corners the top band spans the row, and a row without
// bands has no height, so the side bands reach the frame's edge.
struct ResizeFrameGeometry {
  QRect child;
  std::array<QRect, 8> bands; // by SubWindowResizeEdge

  const QRect& band(SubWindowResizeEdge edge) const { return bands.at(size_t(edge)); }
};
ResizeFrameGeometry layoutResizeFrame(QSize area, qreal edgeSize, const std::vector<SubWindowResizeEdge>& enabledEdges,
                                      QMargins margin = {}, QMargins childMargin = {});

class SubWindowDragToResizeArea : public QWidget {
  Q_OBJECT
public:
  // The child becomes this area's and fills it inside the child margin. The edge size is the bands'
  // thickness (0 takes them away); the calls go through the engine of the window that shows the area.
  SubWindowDragToResizeArea(int windowId, QWidget* child, qreal resizeEdgeSize, QColor edgeColour, QMargins margin,
                            QMargins childMargin, std::vector<SubWindowResizeEdge> enabledEdges,
                            uiengine::Engine& engine, QWidget* parent = nullptr);

  int windowId() const { return m_windowId; }
  QWidget* child() const { return m_child; }
  const std::vector<SubWindowResizeEdge>& enabledEdges() const { return m_enabledEdges; }
  // The band of the edge; null when the edge is not enabled.
  DragToResizeEdge* band(SubWindowResizeEdge edge) const { return m_bands.at(size_t(edge)); }

  qreal resizeEdgeSize() const { return m_edgeSize; }
  void setResizeEdgeSize(qreal size);
  // Keeps the edge size that of the window's state (StateGlobal's resizeEdgeSize: 0 while the window
  // is maximised or full screen) for as long as this area lives.
  void followResizeEdgeSize(Rx<double>& size);

  QSize sizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void placeParts();

  int m_windowId;
  QPointer<QWidget> m_child;
  qreal m_edgeSize;
  QMargins m_margin;
  QMargins m_childMargin;
  std::vector<SubWindowResizeEdge> m_enabledEdges;
  std::array<DragToResizeEdge*, 8> m_bands{};
};
