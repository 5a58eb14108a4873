#pragma once
// A frameless window's content with its invisible resize border laid over the content's outer
// pixels: a press on the border starts the window system's resize from that edge, and the pointer
// shows the edge's resize cursor there. Elsewhere the content gets the pointer as before.

#include "foundation/rx.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QResizeEvent;
enum class ResizeEdge;

class DragToResizeArea : public QWidget {
  Q_OBJECT
public:
  // Asks the window system to resize the window from the edge while the button is held.
  using ResizeStarter = std::function<void(ResizeEdge)>;

  // The child becomes this area's and fills it; a border of no width takes no input.
  DragToResizeArea(QWidget* child, qreal borderWidth, std::vector<ResizeEdge> enabledEdges, ResizeStarter startResizing,
                   QWidget* parent = nullptr);

  void setBorderWidth(qreal width);
  // Keeps the border as wide as the window's state says (none while maximised or full screen).
  void followBorderWidth(Rx<double>& width);

  // The edge a press at the point (in this area's coordinates) resizes.
  std::optional<ResizeEdge> edgeAt(QPoint point) const;
  void startResizing(ResizeEdge edge) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  QWidget* child() const { return m_child; }
  // The layer of bands over the child; hidden while the border has no width.
  QWidget* border() const { return m_border; }
  const std::vector<ResizeEdge>& enabledEdges() const { return m_enabledEdges; }
  qreal borderWidth() const { return m_borderWidth; }
  void setResizeStarter(ResizeStarter startResizing) { m_startResizing = std::move(startResizing); }

  void placeParts();

  QPointer<QWidget> m_child;
  QWidget* m_border;
  qreal m_borderWidth;
  std::vector<ResizeEdge> m_enabledEdges;
  ResizeStarter m_startResizing;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QWidget* child(const DragToResizeArea& self) { return self.child(); }
    static QWidget* border(const DragToResizeArea& self) { return self.border(); }
    static const std::vector<ResizeEdge>& enabledEdges(const DragToResizeArea& self) { return self.enabledEdges(); }
    static qreal borderWidth(const DragToResizeArea& self) { return self.borderWidth(); }
    static void setResizeStarter(DragToResizeArea& self, ResizeStarter startResizing) {
      self.setResizeStarter(std::move(startResizing));
    }
  };
};
