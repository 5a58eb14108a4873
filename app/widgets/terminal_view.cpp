/*
 * Measures one whole-pixel cell from the font and derives the grid size, the painting and the cell
 * under the pointer from it. layoutGrid() gives the terminal its columns and rows; the callbacks
 * set in the constructor ask for a repaint, and paintEvent() then reads the visible lines afresh.
 * Selection and painting count in buffer lines, reports to the remote program in screen rows, and
 * cellAt() converts between the two. The terminal and the controller are held by reference and
 * still used in the destructor, so both must outlive the view.
 */
#include "widgets/terminal_view.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {

// 13 pixels, line height 1.2: the cell is whole pixels, so that rows and columns stay aligned.
constexpr int kTerminalFontPixels = 13;
constexpr qreal kTerminalLineHeight = 1.2;

// xterm's 256 colours above the 16 of the palette: a 6x6x6 cube, then 24 greys.
QColor xterm256Color(int index) {
  // Expects 16 to 255, since colorOf() takes lower indexes from the palette. Index 110 is 94
  // within the cube, digits 2, 3, 4 in base six, which gives the levels 135, 175, 215.
  if (index < 232) {
    const int i = index - 16;
    const auto level = [](int v) { return v == 0 ? 0 : 55 + 40 * v; };
    return QColor(level(i / 36), level((i / 6) % 6), level(i % 6));
  }
  // The greys run from 8 at index 232 to 238 at index 255.
  const int grey = 8 + 10 * (index - 232);
  return QColor(grey, grey, grey);
}

} // namespace

QFont terminalViewFont() {
  QFont font(QStringLiteral("monospace"));
  font.setFamilies({QStringLiteral("monospace"), QStringLiteral("Menlo"), QStringLiteral("Monaco"),
                    QStringLiteral("Consolas"), QStringLiteral("Liberation Mono"), QStringLiteral("Courier New"),
                    QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("Noto Sans Mono CJK TC"),
                    QStringLiteral("Noto Sans Mono CJK KR"), QStringLiteral("Noto Sans Mono CJK JP"),
                    QStringLiteral("Noto Sans Mono CJK HK"), QStringLiteral("Noto Color Emoji"),
                    QStringLiteral("Noto Sans Symbols"), QStringLiteral("monospace"), QStringLiteral("sans-serif")});
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setPixelSize(kTerminalFontPixels);
  return font;
}

TerminalPalette TerminalPalette::standard() {
  TerminalPalette p;
  p.ansi = {QColor(0xFF000000u), QColor(0xFFCD3131u), QColor(0xFF0DBC79u), QColor(0xFFE5E510u),
            QColor(0xFF2472C8u), QColor(0xFFBC3FBCu), QColor(0xFF11A8CDu), QColor(0xFFE5E5E5u),
            QColor(0xFF666666u), QColor(0xFFF14C4Cu), QColor(0xFF23D18Bu), QColor(0xFFF5F543u),
            QColor(0xFF3B8EEAu), QColor(0xFFD670D6u), QColor(0xFF29B8DBu), QColor(0xFFFFFFFFu)};
  p.foreground = QColor::fromRgba(0xFFCCCCCCu);
  p.background = QColor::fromRgba(0xFF1E1E1Eu);
  // Cursor and selection are painted over the finished text, so their alpha must stay below 255 or
  // they would hide the characters.
  p.cursor = QColor::fromRgba(0xAAAEAFADu);
  p.selection = QColor::fromRgba(0xAAAEAFADu);
  for (QColor& c : p.ansi) c.setAlpha(255);
  return p;
}

TerminalView::TerminalView(TerminalEmulator& terminal, TerminalController& controller, QWidget* parent)
    : QWidget(parent), m_terminal(terminal), m_controller(controller), m_scroll([this] { return &m_terminal; }),
      m_palette(TerminalPalette::standard()), m_font(terminalViewFont()) {
  setFocusPolicy(Qt::StrongFocus);
  // The background may be translucent, so Qt has to paint what lies behind the view first.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  setCursor(Qt::IBeamCursor);
  // Moves with no button held arrive too: mouseMoveEvent() ignores them, but an event filter on
  // the view sees them.
  setMouseTracking(true);
  const QFontMetricsF metrics(m_font);
  // Rounded up, so that a W fits its cell; at least 1, because the layout and the hit tests divide
  // by the cell size.
  m_cellWidth = std::max(1, int(std::ceil(metrics.horizontalAdvance(QLatin1Char('W')))));
  // 13 * 1.2 is 15.6, so a cell is 16 pixels high.
  m_cellHeight = std::max(1, int(std::ceil(kTerminalFontPixels * kTerminalLineHeight)));
  // The baseline that centres the font's height in the cell: with a height of 15 and an ascent of
  // 12 in a 16 pixel cell, 12.5 rounds to 13.
  m_ascent = int(std::round((m_cellHeight - metrics.height()) / 2 + metrics.ascent()));
  // Whole-pixel cells: the glyphs' advance is stretched to the cell, so a run stays on its columns.
  m_font.setLetterSpacing(QFont::AbsoluteSpacing, m_cellWidth - metrics.horizontalAdvance(QLatin1Char('W')));
  m_scroll.attach([this] { update(); });
  // The earlier listener is called first and put back by the destructor, so views that share a
  // terminal must go in the reverse order of their creation.
  m_previousOnChanged = m_terminal.onChanged;
  m_terminal.onChanged = [this] {
    if (m_previousOnChanged) m_previousOnChanged();
    update(); // Qt merges these into one paint per frame
  };
  // Replaced, not chained as the terminal's is: the controller notifies one listener at a time.
  m_controller.onChanged = [this] { update(); };
}

TerminalView::~TerminalView() {
  m_scroll.detach();
  m_terminal.onChanged = m_previousOnChanged;
  m_controller.onChanged = nullptr;
}

void TerminalView::setPadding(QMarginsF padding) {
  m_padding = padding;
  // Padding takes room from the cells, so the terminal may need another size although the widget
  // keeps its own.
  layoutGrid();
  update();
}

void TerminalView::setBackgroundOpacity(qreal opacity) {
  m_backgroundOpacity = std::clamp(opacity, 0.0, 1.0);
  update();
}

QSize TerminalView::sizeHint() const {
  // Room for 80 by 24 cells: with cells of 8 by 16 and the default padding, 650 by 388 pixels.
  return {int(std::ceil(80 * m_cellWidth + m_padding.left() + m_padding.right())),
          int(std::ceil(24 * m_cellHeight + m_padding.top() + m_padding.bottom()))};
}

void TerminalView::resizeEvent(QResizeEvent*) { layoutGrid(); }

// Resizes that came while the view was hidden were skipped, so the terminal gets its size here.
void TerminalView::showEvent(QShowEvent*) { layoutGrid(); }

void TerminalView::layoutGrid() {
  // Only a view on screen has its real size: a hidden one would give the terminal a size it never
  // shows (a tab in the background has not been laid out yet).
  if (!isVisible()) return;
  // A part of a cell left over stays empty: 655 pixels less 10 of padding, in cells of 8, make 80
  // columns.
  const int cols = int(std::floor((width() - m_padding.left() - m_padding.right()) / m_cellWidth));
  const int rows = int(std::floor((height() - m_padding.top() - m_padding.bottom()) / m_cellHeight));
  m_terminal.resize(cols, rows, m_cellWidth, m_cellHeight);
}

int TerminalView::firstVisibleLine() const {
  return std::max(0, m_terminal.lineCount() - m_terminal.rows() - m_scroll.linesBack());
}

QColor TerminalView::colorOf(uint32_t packed, bool foreground) const {
  if (packed & TerminalCell::kRgb) return QColor::fromRgb(packed & 0xFFFFFF);
  if (packed & TerminalCell::kIndexed) {
    const int index = int(packed & 0xFF);
    return index < 16 ? m_palette.ansi[size_t(index)] : xterm256Color(index);
  }
  // A value with neither flag means the default colour, which depends on whether text or
  // background is asked for.
  return foreground ? m_palette.foreground : m_palette.background;
}

void TerminalView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor background = m_palette.background;
  background.setAlphaF(float(m_backgroundOpacity));
  // Over what lies behind: a background that is not opaque lets the page's colour through.
  painter.fillRect(rect(), background);
  painter.setFont(m_font);

  std::optional<std::pair<TerminalCellPos, TerminalCellPos>> selected;
  if (const auto& s = m_controller.selection()) {
    // An anchor may no longer resolve to a cell; unless both ends do, no selection is painted.
    auto a = m_terminal.resolve(s->first);
    auto b = m_terminal.resolve(s->second);
    if (a && b) {
      // A drag up or to the left ends before it starts; the painting below needs the earlier cell
      // first.
      if (std::tie(b->line, b->col) < std::tie(a->line, a->col)) std::swap(a, b);
      selected = std::make_pair(*a, *b);
    }
  }
  const int first = firstVisibleLine();
  const int rows = m_terminal.rows();
  const TerminalCellPos cursor = m_terminal.cursor();
  QString run;
  for (int row = 0; row < rows; ++row) {
    const int line = first + row;
    if (line >= m_terminal.lineCount()) break;
    m_terminal.readLine(line, m_lineCells);
    const qreal y = m_padding.top() + row * m_cellHeight;
    // Runs of cells with the same colours and attributes are drawn as one text.
    int col = 0;
    const int cols = int(m_lineCells.size());
    while (col < cols) {
      const TerminalCell& startCell = m_lineCells[size_t(col)];
      const int start = col;
      run.clear();
      int span = 0;
      // The first cell matches itself, so each run takes at least one cell and the outer loop
      // moves on.
      while (col < cols) {
        const TerminalCell& c = m_lineCells[size_t(col)];
        if (c.fg != startCell.fg || c.bg != startCell.bg || c.attrs != startCell.attrs) break;
        // A cell of width 0 adds no text but still counts in the span, so the background covers
        // its column.
        if (c.width != 0) {
          // An empty cell becomes a space, which keeps the characters after it on their columns.
          if (c.chars[0] == 0) {
            run += QLatin1Char(' ');
          } else {
            for (char32_t ch : c.chars) {
              if (!ch) break;
              run += QString::fromUcs4(&ch, 1);
            }
          }
        }
        ++span;
        ++col;
      }
      QColor fg = colorOf(startCell.fg, true);
      QColor bg = colorOf(startCell.bg, false);
      if (startCell.attrs & TerminalCell::reverse) std::swap(fg, bg);
      // Bold text in one of the first eight colours takes the bright one: index 1 is drawn with
      // ansi[9].
      if ((startCell.attrs & TerminalCell::bold) && (startCell.fg & TerminalCell::kIndexed) && (startCell.fg & 0xFF) < 8)
        fg = m_palette.ansi[(startCell.fg & 0xFF) + 8];
      const QRectF cells(m_padding.left() + start * m_cellWidth, y, span * m_cellWidth, m_cellHeight);
      // A default background is left unfilled, because a second fill would cover the translucent
      // one painted at the start.
      if (startCell.bg != 0 || (startCell.attrs & TerminalCell::reverse)) painter.fillRect(cells, bg);
      // A copy of m_font keeps the letter spacing that holds a run to its cells.
      QFont font = m_font;
      font.setBold(startCell.attrs & TerminalCell::bold);
      font.setItalic(startCell.attrs & TerminalCell::italic);
      font.setUnderline(startCell.attrs & TerminalCell::underline);
      font.setStrikeOut(startCell.attrs & TerminalCell::strike);
      painter.setFont(font);
      painter.setPen(fg);
      if (!run.trimmed().isEmpty()) {
        bool plain = true; // one narrow character per cell: the run is drawn as one text
        for (int i = start; i < col && plain; ++i) {
          const TerminalCell& c = m_lineCells[size_t(i)];
          // A wide character, a combining mark or a character outside the 16-bit range makes the
          // run not plain.
          plain = c.width == 1 && c.chars[1] == 0 && c.chars[0] < 0x10000;
        }
        if (plain) {
          painter.drawText(QPointF(cells.left(), y + m_ascent), run);
        } else {
          // Each character is placed at its own column, so a glyph with another advance cannot
          // shift those after it.
          for (int i = start; i < col; ++i) {
            const TerminalCell& c = m_lineCells[size_t(i)];
            if (c.width == 0 || c.chars[0] == 0) continue;
            int count = 0;
            while (count < TerminalCell::kMaxChars && c.chars[count]) ++count;
            painter.drawText(QPointF(m_padding.left() + i * m_cellWidth, y + m_ascent), QString::fromUcs4(c.chars, count));
          }
        }
      }
    }
    if (selected && line >= selected->first.line && line <= selected->second.line) {
      const int from = line == selected->first.line ? selected->first.col : 0;
      const int to = line == selected->second.line ? selected->second.col : m_terminal.cols() - 1;
      painter.fillRect(QRectF(m_padding.left() + from * m_cellWidth, y, (to - from + 1) * m_cellWidth, m_cellHeight),
                       m_palette.selection);
    }
    // The cursor's line is a buffer line, so the cursor goes out of sight when the view is
    // scrolled back past it.
    if (line == cursor.line && m_terminal.cursorVisible())
      painter.fillRect(QRectF(m_padding.left() + cursor.col * m_cellWidth, y, m_cellWidth, m_cellHeight),
                       m_palette.cursor);
  }
}

// Refusing the focus change lets Tab and Shift+Tab reach keyPressEvent() and so the terminal.
bool TerminalView::focusNextPrevChild(bool) { return false; }

void TerminalView::keyPressEvent(QKeyEvent* event) {
  if (keyHandler && keyHandler(event)) return;
  // Other modifiers, such as the keypad's, are dropped for the lookup but still passed to the
  // terminal below.
  const Qt::KeyboardModifiers mods =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const auto shortcut = shortcuts.find(QKeyCombination(mods, Qt::Key(event->key())).toCombined());
  if (shortcut != shortcuts.end()) {
    switch (shortcut->second) {
    case Action::copy: copySelection(); break;
    case Action::paste: paste(); break;
    case Action::selectAll: selectAll(); break;
    }
    // A shortcut uses up its key even when it had nothing to do, such as a copy without a
    // selection.
    return;
  }
  // A key the terminal does not take leaves the scroll position alone.
  if (m_terminal.keyPress(event->key(), event->modifiers(), event->text())) m_scroll.followOutput();
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
  // Committed text belongs to no single key, so it goes in as key 0 with the text.
  if (!event->commitString().isEmpty()) m_terminal.keyPress(0, Qt::NoModifier, event->commitString());
  event->accept();
}

void TerminalView::paste() {
  const QString text = QGuiApplication::clipboard()->text();
  if (!text.isEmpty()) m_terminal.paste(text);
  // Done even when the clipboard holds no text.
  m_controller.clearSelection();
  m_scroll.followOutput();
}

void TerminalView::copySelection() {
  const QString text = selectedText();
  // Without selected text the clipboard keeps what it has.
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void TerminalView::selectAll() {
  const int last = m_terminal.lineCount() - 1;
  const int first = std::max(0, m_terminal.lineCount() - m_terminal.rows());
  m_controller.setSelection(m_terminal.anchorAt({0, first}), m_terminal.anchorAt({m_terminal.cols() - 1, last}));
}

QString TerminalView::selectedText() const { return terminalSelectionText(m_terminal, m_controller); }

void TerminalView::scrollBy(int lines) { m_scroll.userScrollBy(lines); }

void TerminalView::selectCharacters(const TerminalAnchor& from, QPointF toLocal) {
  // A start that no longer resolves leaves the current selection as it is.
  if (!m_terminal.resolve(from)) return;
  m_controller.setSelection(from, m_terminal.anchorAt(bufferCellAt(toLocal)));
}

TerminalCellPos TerminalView::bufferCellAt(QPointF local) const {
  // A point in the padding or outside the view counts as the nearest cell, so a drag may leave the
  // widget. With cells of 8 and a padding of 5, x = 50 is column 5 and x = -20 is column 0.
  const int col = std::clamp(int(std::floor((local.x() - m_padding.left()) / m_cellWidth)), 0,
                             std::max(0, m_terminal.cols() - 1));
  const int row = std::clamp(int(std::floor((local.y() - m_padding.top()) / m_cellHeight)), 0,
                             std::max(0, m_terminal.rows() - 1));
  // A buffer shorter than the screen has no line under its lower rows; those points count as its
  // last line.
  return {col, std::min(firstVisibleLine() + row, m_terminal.lineCount() - 1)};
}

TerminalCellPos TerminalView::cellAt(QPointF globalPosition) const {
  const TerminalCellPos cell = bufferCellAt(mapFromGlobal(globalPosition));
  return {cell.col, cell.line - m_terminal.scrollbackLines()};
}

std::optional<TerminalMouseButton> TerminalView::buttonOf(Qt::MouseButton button) {
  switch (button) {
  case Qt::LeftButton: return TerminalMouseButton::left;
  case Qt::MiddleButton: return TerminalMouseButton::middle;
  case Qt::RightButton: return TerminalMouseButton::right;
  default: return std::nullopt;
  }
}

bool TerminalView::reportButton(QMouseEvent* event, bool pressed) {
  // False tells mousePressEvent() to treat the press as the view's own.
  if (m_terminal.mouseMode() == TerminalMouseMode::none || m_controller.isPointerInputSuspended()) return false;
  const auto button = buttonOf(event->button());
  if (!button) return false;
  TerminalMouseEvent e{*button, pressed, cellAt(event->globalPosition()), event->modifiers()};
  return m_terminal.mouseInput(e);
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
  // Focus comes by the focus policy: a view that may not take focus yet stays without it.
  if (reportButton(event, true)) return;
  if (event->button() == Qt::RightButton) {
    if (onSecondaryTapDown) onSecondaryTapDown(bufferCellAt(event->position()));
    return;
  }
  // While the mouse layer reports a press to the remote program, the view selects nothing.
  if (event->button() == Qt::LeftButton && !m_controller.isPointerInputSuspended()) {
    // A press only drops the old selection and remembers its cell; the new one starts with the
    // first move, so a plain click selects nothing.
    m_controller.clearSelection();
    m_selectionStart = m_terminal.anchorAt(bufferCellAt(event->position()));
  }
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
  if (!m_selectionStart || !(event->buttons() & Qt::LeftButton) || m_controller.isPointerInputSuspended()) return;
  if (!m_terminal.resolve(*m_selectionStart)) { // the buffer changed under the drag
    m_selectionStart.reset();
    return;
  }
  m_controller.setSelection(*m_selectionStart, m_terminal.anchorAt(bufferCellAt(event->position())));
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
  // The drag ends before the report, whether or not the terminal takes the release.
  m_selectionStart.reset();
  reportButton(event, false);
}

void TerminalView::simulateScrollStep(bool up, TerminalCellPos cell) {
  const TerminalMouseButton button = up ? TerminalMouseButton::wheelUp : TerminalMouseButton::wheelDown;
  // A wheel step is a press with no release; a false result means the arrow key is sent instead.
  if (m_terminal.mouseInput(TerminalMouseEvent{button, true, cell, QGuiApplication::queryKeyboardModifiers()})) return;
  // A full-screen program that does not track the mouse scrolls with the arrow keys (in the form
  // its cursor-key mode asks for).
  m_terminal.keyPress(up ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier, {});
}

void TerminalView::wheelEvent(QWheelEvent* event) {
  event->accept();
  // Trackpads send pixels, wheels eighths of a degree: both add up to whole lines.
  int steps = 0;
  if (!event->pixelDelta().isNull()) {
    // With cells of 16, two moves of 10 pixels give one line and leave 4. The division cuts
    // towards zero, so the rest keeps its sign and scrolling down works alike.
    m_wheelPixelRest += event->pixelDelta().y();
    steps = int(m_wheelPixelRest / m_cellHeight);
    m_wheelPixelRest -= steps * m_cellHeight;
  } else {
    // A notch is 120 units, hence three steps. Two turns of 50 give one step each and leave 20 for
    // the next event.
    m_wheelAngleRest += event->angleDelta().y();
    steps = m_wheelAngleRest / 40; // three lines a notch
    m_wheelAngleRest -= steps * 40;
  }
  if (steps == 0) return;
  if (m_terminal.isAltScreen()) {
    // The cell is taken once, so all steps of one event are reported at the same place.
    const TerminalCellPos cell = cellAt(event->globalPosition());
    for (int i = 0; i < std::abs(steps); ++i) simulateScrollStep(steps > 0, cell);
    return;
  }
  scrollBy(steps);
}

#include "moc_terminal_view.cpp"
