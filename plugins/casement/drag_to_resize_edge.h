#pragma once
// One grab band of the frame around a frameless session window: a transparent box that starts the
// window system's resize from its edge when pressed, and maximises the window when its top or bottom
// band is double-clicked.

#include "plugins/casement/window_controller.h"

#include <QColor>
#include <QCursor>
#include <QWidget>

#include <optional>

class QEnterEvent;
class QMouseEvent;
class QPaintEvent;

namespace uiengine {
class Engine;
}

class DragToResizeEdge : public QWidget {
  Q_OBJECT
public:
  // An infinite extent spans the window in that direction; no width takes the slot's width. The
  // engine is the window's own: the calls go through its channels.
  DragToResizeEdge(SubWindowResizeEdge edge, std::optional<qreal> width, qreal height, QCursor cursor, int windowId,
                   uiengine::Engine& engine, QWidget* parent = nullptr);

  SubWindowResizeEdge edge() const { return m_edge; }
  int windowId() const { return m_windowId; }
  const QCursor& resizeCursor() const { return m_cursor; }
  // The cursor shown over the band now; none defers to what lies under it.
  const std::optional<QCursor>& shownCursor() const { return m_shown; }

  // The band's extent, as in the constructor; the frame changes it when the window's edge size does.
  void setExtent(std::optional<qreal> width, qreal height);
  // Transparent by default; a colour only shows where the bands lie.
  void setColour(QColor colour);
  QColor colour() const { return m_colour; }

  QSize sizeHint() const override;

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void showCursor(std::optional<QCursor> cursor);
  WindowControllerMainImpl controller() const;

  SubWindowResizeEdge m_edge;
  std::optional<qreal> m_width;
  qreal m_height;
  QColor m_colour = Qt::transparent;
  QCursor m_cursor;
  int m_windowId;
  uiengine::Engine& m_engine;
  std::optional<QCursor> m_shown;
};
