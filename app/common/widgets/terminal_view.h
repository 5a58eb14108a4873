#pragma once
// Paints a TerminalEmulator and routes Qt's input into it: keys (after the key handler and the
// shortcut map), pastes, mouse buttons and the wheel (reported to a program that tracks the mouse,
// otherwise selection and scroll-back), and resizes in whole cells. It keeps no state of the
// terminal but the scroll position and the selection drag; the selection itself is the
// controller's, anchored to lines.

#include "models/terminal_emulator.h"
#include "models/terminal_mouse_drag_reporter.h"

#include <QColor>
#include <QFont>
#include <QKeyCombination>
#include <QMargins>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// The terminal palette: the 16 colours of the remote programs, the default text and background,
// the cursor and the selection.
struct TerminalPalette {
  std::array<QColor, 16> ansi;
  QColor foreground, background, cursor, selection;
  static TerminalPalette standard();
};

class TerminalView : public QWidget, private TerminalViewAccess {
  Q_OBJECT
public:
  enum class Action { copy, paste, selectAll };

  TerminalView(TerminalEmulator& terminal, TerminalController& controller, QWidget* parent = nullptr);
  ~TerminalView() override;

  TerminalEmulator& terminal() const { return m_terminal; }
  TerminalController& selectionController() { return m_controller; }

  void setPadding(QMargins padding);
  QMargins padding() const { return m_padding; }
  void setBackgroundOpacity(qreal opacity);
  // Runs before the shortcut map; true ends the key event.
  std::function<bool(QKeyEvent*)> keyHandler;
  // The defaults: Ctrl+Shift+C copies, Ctrl+V pastes, Ctrl+A selects all.
  std::map<int, Action> shortcuts; // by QKeyCombination::toCombined()
  // A right-button press that was not reported to the remote program.
  std::function<void(TerminalCellPos)> onSecondaryTapDown;

  void paste();
  void copySelection();
  void selectAll();
  QString selectedText() const;
  // Lines scrolled back from the bottom (0: following the output).
  int scrollOffset() const { return m_scrollOffset; }
  void scrollBy(int lines);

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

private:
  TerminalCellPos cellAt(QPointF globalPosition) const override; // column and screen row
  TerminalController& controller() override { return m_controller; }
  TerminalCellPos bufferCellAt(QPointF local) const;
  int firstVisibleLine() const;
  void layoutGrid();
  QColor colorOf(uint32_t packed, bool foreground) const;
  TerminalPointerEvent pointerEvent(QMouseEvent* event) const;
  static std::optional<TerminalMouseButton> buttonOf(Qt::MouseButton button);
  bool reportButton(QMouseEvent* event, bool pressed);

  TerminalEmulator& m_terminal;
  TerminalController& m_controller;
  TerminalMouseDragReporter m_reporter;
  TerminalPalette m_palette;
  QFont m_font;
  int m_cellWidth = 8;
  int m_cellHeight = 16;
  int m_ascent = 12;
  QMargins m_padding{5, 2, 5, 2};
  qreal m_backgroundOpacity = 1.0;
  int m_scrollOffset = 0;
  std::optional<TerminalAnchor> m_selectionStart; // a selection drag in progress
  std::vector<TerminalCell> m_lineCells; // reused by every paint
  std::function<void()> m_previousOnChanged;
};
