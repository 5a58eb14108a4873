#pragma once
// What the terminal's mouse layer needs of the emulator view it wraps: beyond the drag reporter's
// cell mapping and selection controller, the point-to-buffer-cell mapping, the view's size, its
// character selection and its scroll position. The view implements it; tests give a grid of their
// own.

#include "models/terminal_mouse_drag_reporter.h"
#include "models/terminal_scroll_controller.h"

#include <QPointF>
#include <QSizeF>

class TerminalMouseView : public TerminalViewAccess {
public:
  // A global position in the view's coordinates.
  virtual QPointF toLocal(QPointF globalPosition) const = 0;
  virtual QSizeF viewSize() const = 0;
  // The buffer cell at a point of the view; a point outside maps to the nearest line and column.
  virtual TerminalCellPos bufferCellAt(QPointF local) const = 0;
  // Selects the characters from the anchor's cell (wherever it is now) to the cell at the point.
  virtual void selectCharacters(const TerminalAnchor& from, QPointF toLocal) = 0;
  virtual TerminalScrollController& scrollController() = 0;
};
