#pragma once
// Paints a TerminalEmulator and routes Qt's input into it: keys (after the key handler and the
// shortcut map), pastes, mouse buttons (reported to a program that tracks the mouse, otherwise a
// selection by dragging), the wheel (scroll-back in the main buffer; in the alternate buffer each
// line step goes to the terminal's mouse handler as a wheel press, or becomes an arrow key), and
// resizes in whole cells. It keeps no state of the terminal but the scroll position and the
// selection drag; the selection itself is the controller's, anchored to lines. Drag reports and
// auto-scroll are the mouse layer's (TerminalMouseInteraction), which sees the pointer first.

#include "models/terminal_copy_shortcut.h"
#include "models/terminal_emulator.h"
#include "models/terminal_mouse_handler_input.h"
#include "models/terminal_scroll_controller.h"

#include <QColor>
#include <QFont>
#include <QKeyCombination>
#include <QMarginsF>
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

class TerminalView : public QWidget, private TerminalMouseView {
  Q_OBJECT
public:
  using Action = TerminalShortcutAction;

  TerminalView(TerminalEmulator& terminal, TerminalController& controller, QWidget* parent = nullptr);
  ~TerminalView() override;

  // What the mouse layer reads and drives of this view.
  TerminalMouseView& mouseView() { return *this; }
  TerminalScrollController& scrollController() override { return m_scroll; }

  void setPadding(QMarginsF padding);
  void setBackgroundOpacity(qreal opacity);
  // Runs before the shortcut map; true ends the key event.
  TerminalKeyHandler keyHandler;
  // The defaults: Ctrl+Shift+C copies, Ctrl+V pastes, Ctrl+A selects all.
  TerminalShortcutMap shortcuts = defaultTerminalShortcuts();
  // A right-button press that was not reported to the remote program.
  std::function<void(TerminalCellPos)> onSecondaryTapDown;

  void paste();
  void copySelection();
  void selectAll();
  QString selectedText() const;
  void scrollBy(int lines);

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

private:
  // Whole pixels, from the font's metrics.
  QMarginsF padding() const { return m_padding; }
  int cellWidth() const { return m_cellWidth; }
  int cellHeight() const { return m_cellHeight; }
  // Lines scrolled back from the bottom (0: following the output).
  int scrollOffset() const { return m_scroll.linesBack(); }

  TerminalCellPos cellAt(QPointF globalPosition) const override; // column and screen row
  TerminalController& controller() override { return m_controller; }
  QPointF toLocal(QPointF globalPosition) const override { return mapFromGlobal(globalPosition); }
  QSizeF viewSize() const override { return size(); }
  TerminalCellPos bufferCellAt(QPointF local) const override;
  void selectCharacters(const TerminalAnchor& from, QPointF toLocal) override;
  int firstVisibleLine() const;
  void layoutGrid();
  QColor colorOf(uint32_t packed, bool foreground) const;
  static std::optional<TerminalMouseButton> buttonOf(Qt::MouseButton button);
  bool reportButton(QMouseEvent* event, bool pressed);
  // One line step of the alternate buffer's scroll simulation.
  void simulateScrollStep(bool up, TerminalCellPos cell);

  TerminalEmulator& m_terminal;
  TerminalController& m_controller;
  TerminalScrollController m_scroll;
  TerminalPalette m_palette;
  QFont m_font;
  int m_cellWidth = 8;
  int m_cellHeight = 16;
  int m_ascent = 12;
  QMarginsF m_padding{5, 2, 5, 2};
  qreal m_backgroundOpacity = 1.0;
  // What a wheel or trackpad turned short of a whole line, kept for its next event.
  int m_wheelAngleRest = 0;
  qreal m_wheelPixelRest = 0;
  std::optional<TerminalAnchor> m_selectionStart; // a selection drag in progress
  std::vector<TerminalCell> m_lineCells; // reused by every paint
  std::function<void()> m_previousOnChanged;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static int cellWidth(const TerminalView& self) { return self.cellWidth(); }
    static int cellHeight(const TerminalView& self) { return self.cellHeight(); }
    static int scrollOffset(const TerminalView& self) { return self.scrollOffset(); }
    static QMarginsF padding(const TerminalView& self) { return self.padding(); }
  };
};

// The terminal font: the families in their order of preference, 13 pixels.
QFont terminalViewFont();
