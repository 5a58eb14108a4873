#pragma once
// The terminal emulator: libvterm parses the output and keeps the screen (main and alternate),
// this class keeps the scroll-back that libvterm hands over line by line (10000 lines with the
// screen), the modes libvterm keeps private (through TerminalStreamFilter), and turns keys,
// pastes and mouse buttons into what the remote program reads. Widget-free: TerminalView paints
// it and routes Qt's events into it.
//
// Lines are numbered in the active buffer from its oldest line (0) to the screen's last row; a
// line anchor also counts the lines dropped off the top, so it stays on its line while lines
// scroll and tells when its line is gone.

#include <QString>
#include <QStringList>
#include <Qt>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One character cell. Colours are packed: 0 the default, 0x01000000 | index, 0x02000000 | RGB.
struct TerminalCell {
  static constexpr int kMaxChars = 6;
  char32_t chars[kMaxChars] = {}; // up to the first 0; none: a blank
  uint32_t fg = 0;
  uint32_t bg = 0;
  uint16_t attrs = 0;
  uint8_t width = 1; // 2 for a wide character, 0 for the cell it covers

  enum Attr : uint16_t { bold = 1, underline = 2, italic = 4, blink = 8, reverse = 16, strike = 32 };
  static constexpr uint32_t kIndexed = 0x01000000;
  static constexpr uint32_t kRgb = 0x02000000;
};

enum class TerminalMouseMode { none = 0, click = 1000, drag = 1002, move = 1003 };
enum class TerminalMouseReportMode { normal, utf8, sgr, urxvt };

// Buttons as the emulator numbers them: the report code of a button, the wheel's 4 above it.
enum class TerminalMouseButton { left = 0, middle = 1, right = 2, wheelUp = 68, wheelDown = 69 };

struct TerminalCellPos {
  int col = 0;
  int line = 0; // a line of the active buffer
  bool operator==(const TerminalCellPos&) const = default;
};

struct TerminalMouseEvent {
  TerminalMouseButton button = TerminalMouseButton::left;
  bool pressed = true;
  TerminalCellPos cell; // its line is the screen's row, as reports count

  Qt::KeyboardModifiers modifiers;
};

class TerminalEmulator;
using TerminalMouseHandler = std::function<std::optional<QString>(const TerminalMouseEvent&, TerminalEmulator&)>;

// A place in a buffer that stays on its line while lines scroll.
struct TerminalAnchor {
  int buffer = 0; // 0 main, 1 alternate
  int64_t line = 0; // counted from the first line the buffer ever had
  int col = 0;
};

// The selection of a view and the switch that keeps the view's pointer input from the terminal.
class TerminalController {
public:
  bool hasSelection() const { return m_selection.has_value(); }
  // Collapsed: both ends on one cell.
  bool isCollapsed() const { return m_selection && m_selection->first.line == m_selection->second.line &&
                                    m_selection->first.col == m_selection->second.col; }
  const std::optional<std::pair<TerminalAnchor, TerminalAnchor>>& selection() const { return m_selection; }
  void setSelection(TerminalAnchor from, TerminalAnchor to);
  void clearSelection();
  bool isPointerInputSuspended() const { return m_suspended; }
  void suspendPointerInput();
  void resumePointerInput();
  // Whether the view's taps reach the terminal (the default set holds taps only).
  bool passesTaps() const { return m_passesTaps; }
  std::function<void()> onChanged;

private:
  std::optional<std::pair<TerminalAnchor, TerminalAnchor>> m_selection;
  bool m_suspended = false;
  bool m_passesTaps = true;
};

class TerminalEmulator {
public:
  static constexpr int kMaxLines = 10000; // scroll-back and screen together

  explicit TerminalEmulator(int maxLines = kMaxLines);
  virtual ~TerminalEmulator();
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  // What the remote side wrote.
  void write(const QString& text);
  void writeUtf8(const char* bytes, size_t length);

  // Hooks. onOutput gets what the terminal sends to the remote side (keys, pastes, replies to
  // queries, mouse reports); onResize the grid and the cell size in whole pixels after a resize
  // that changed them; onChanged is called once after a write or an action that changed what is
  // shown.
  std::function<void(const QString&)> onOutput;
  std::function<void(int cols, int rows, int cellWidth, int cellHeight)> onResize;
  std::function<void()> onChanged;
  std::function<void()> onBell;
  std::function<void(const QString&)> onTitle;
  // OSC sequences that libvterm does not handle (OSC 52 among them): the code before the first
  // ";" and the rest split at ";"; truncated when more came than was kept.
  std::function<void(const QString& code, const QStringList& params, bool truncated)> onPrivateOsc;

  // Columns below 1 or rows below 1 are refused (reported to onResize as they are); fewer than
  // kMinColumns columns are taken as kMinColumns.
  static constexpr int kMinColumns = 2;
  void resize(int cols, int rows, int cellWidth, int cellHeight);
  int cols() const { return m_cols; }
  int rows() const { return m_rows; }

  bool bracketedPasteMode() const { return m_bracketedPaste; }
  TerminalMouseMode mouseMode() const { return m_mouseMode; }
  TerminalMouseReportMode mouseReportMode() const { return m_reportMode; }
  bool isAltScreen() const { return m_altScreen; }
  bool cursorVisible() const { return m_cursorVisible; }
  TerminalCellPos cursor() const; // in the active buffer's lines

  // The active buffer: its lines (scroll-back and screen), one line's cells (padded to cols).
  int activeBuffer() const { return m_altScreen ? 1 : 0; }
  int lineCount() const;
  int scrollbackLines() const;
  void readLine(int line, std::vector<TerminalCell>& out) const;
  // Text between two cells of the active buffer, both included; lines joined by "\n".
  QString text(TerminalCellPos from, TerminalCellPos to) const;

  TerminalAnchor anchorAt(TerminalCellPos cell) const;
  // The anchor's place now; none when its buffer is not the active one or its line is gone.
  std::optional<TerminalCellPos> resolve(const TerminalAnchor& anchor) const;

  // Input. keyPress answers whether the key made output.
  bool keyPress(int key, Qt::KeyboardModifiers modifiers, const QString& text);
  void paste(const QString& text); // bracketed when the remote program asked for it
  void textInput(const QString& text); // as it is (mouse reports)

  // Mouse: the handler answers a report, or none; the default one reports buttons as the
  // tracking mode asks.
  void setMouseHandler(TerminalMouseHandler handler) { m_mouseHandler = std::move(handler); }
  const TerminalMouseHandler& mouseHandler() const { return m_mouseHandler; }
  std::optional<QString> defaultMouseReport(const TerminalMouseEvent& event);
  // Runs the handler and sends its report; true when one was sent.
  bool mouseInput(const TerminalMouseEvent& event);

  // CSI 3 J: libvterm 0.1.4 swallows it, the stream filter calls this.
  virtual void eraseSavedLines() {}

protected:
  // Drops the active buffer's lines above the screen.
  void dropScrollback();

private:
  struct Impl;
  friend struct Impl;
  struct LineText {
    QString text; // trailing blanks cut
    std::vector<qsizetype> begins, ends; // per cell, where its text lies in `text`
  };
  LineText lineTextOf(int line) const;
  QString lineText(int line) const;
  QString screenText() const; // the screen's rows, trailing blanks cut, joined by "\n"
  int cellWidth() const { return m_cellWidth; }
  int cellHeight() const { return m_cellHeight; }
  void emitOutput(const QByteArray& bytes);
  void changed();

  std::unique_ptr<Impl> d;
  int m_cols = 80;
  int m_rows = 24;
  int m_cellWidth = 0;
  int m_cellHeight = 0;
  bool m_bracketedPaste = false;
  bool m_altScreen = false;
  bool m_cursorVisible = true;
  TerminalMouseMode m_mouseMode = TerminalMouseMode::none;
  TerminalMouseReportMode m_reportMode = TerminalMouseReportMode::normal;
  TerminalMouseHandler m_mouseHandler;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QString lineText(const TerminalEmulator& self, int line) { return self.lineText(line); }
    static QString screenText(const TerminalEmulator& self) { return self.screenText(); }
    static int cellWidth(const TerminalEmulator& self) { return self.cellWidth(); }
    static int cellHeight(const TerminalEmulator& self) { return self.cellHeight(); }
  };
};

// The report of a mouse event in the xterm protocol (see terminal_mouse_drag_reporter.h).
QString encodeTerminalMouseReport(TerminalMouseReportMode mode, int code, TerminalCellPos cell, bool release = false);
