/*
 * Feeds remote output through a UTF-8 check and a stream filter into libvterm, whose callbacks
 * update the modes, the cursor and a queue of lines scrolled off the main screen. Readers see that
 * queue and the live screen as one run of numbered lines, with anchors that hold their line while
 * it moves. Keys go through libvterm or are encoded here, and pastes and mouse reports are built
 * without it; all of them leave through onOutput. Changes found during a write only set a dirty
 * flag, and the outermost write turns it into a single onChanged.
 */
#include "models/terminal_emulator.h"

#include "models/input_modifier_utils.h"
#include "models/terminal_stream_filter.h"

#include <vterm.h>

#include <QByteArray>
#include <QStringDecoder>
#include <QLoggingCategory>

#include <algorithm>
#include <deque>
#include <tuple>

// terminalCellOf and popline copy the character arrays index by index using libvterm's bound, so
// the two sizes must agree.
static_assert(TerminalCell::kMaxChars == VTERM_MAX_CHARS_PER_CELL);

namespace {

// The defaults are tested first because libvterm's default flags sit beside an ordinary index or
// RGB type; tested later, a default colour would be packed as a fixed one. Index 4 becomes
// 0x01000004, and red 255, green 128, blue 0 becomes 0x02ff8000, so a packed 0 can only mean the
// default.
uint32_t packTerminalColor(const VTermColor& c) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&c)) return TerminalCell::kIndexed | c.indexed.idx;
  return TerminalCell::kRgb | (uint32_t(c.rgb.red) << 16) | (uint32_t(c.rgb.green) << 8) | c.rgb.blue;
}

TerminalCell terminalCellOf(const VTermScreenCell& v) {
  TerminalCell cell;
  // The right half of a wide character: libvterm marks it with the character -1, which is no text.
  if (v.chars[0] == uint32_t(-1)) {
    cell.width = 0;
  } else {
    // The characters are a base and its combining marks, ended by a 0 unless all places are used,
    // hence both loop conditions.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && v.chars[i]; ++i) cell.chars[i] = char32_t(v.chars[i]);
    cell.width = uint8_t(v.width < 0 ? 0 : v.width);
  }
  cell.fg = packTerminalColor(v.fg);
  cell.bg = packTerminalColor(v.bg);
  uint16_t a = 0;
  if (v.attrs.bold) a |= TerminalCell::bold;
  if (v.attrs.underline) a |= TerminalCell::underline;
  if (v.attrs.italic) a |= TerminalCell::italic;
  if (v.attrs.blink) a |= TerminalCell::blink;
  if (v.attrs.reverse) a |= TerminalCell::reverse;
  if (v.attrs.strike) a |= TerminalCell::strike;
  cell.attrs = a;
  return cell;
}

// The foreground is left out because an empty cell without attributes shows none of it. Reverse or
// underline would show, so such a cell is not blank; nor is one holding a written space, whose
// first character is 0x20 and not 0.
bool isBlankTerminalCell(const TerminalCell& c) { return c.chars[0] == 0 && c.bg == 0 && c.attrs == 0; }

// xterm's answer for Ctrl with a key where libvterm would write CSI u: the plain control.
std::optional<char> xtermControlOf(int key) {
  // Letters count from 1, so Ctrl+C gives 3 and Ctrl+Z gives 26. The result is optional because 0
  // is a real answer (Ctrl+Space), distinct from having none.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return char(key - Qt::Key_A + 1);
  switch (key) {
  case Qt::Key_Space:
  case Qt::Key_At:
  case Qt::Key_2: return char(0x00);
  case Qt::Key_BracketLeft:
  case Qt::Key_3: return char(0x1b);
  case Qt::Key_Backslash:
  case Qt::Key_4: return char(0x1c);
  case Qt::Key_BracketRight:
  case Qt::Key_5: return char(0x1d);
  case Qt::Key_AsciiCircum:
  case Qt::Key_6: return char(0x1e);
  case Qt::Key_Underscore:
  case Qt::Key_Slash:
  case Qt::Key_7: return char(0x1f);
  case Qt::Key_Question:
  case Qt::Key_8: return char(0x7f);
  default: return std::nullopt;
  }
}

// Keys that libvterm encodes itself, since their bytes depend on modes it tracks, such as
// application cursor keys. No value sends keyPress on to its Ctrl and text branches. Backtab is
// mapped to Tab, so the Shift modifier is what tells the two apart.
std::optional<VTermKey> vtermKeyOf(int key) {
  switch (key) {
  case Qt::Key_Return:
  case Qt::Key_Enter: return VTERM_KEY_ENTER;
  case Qt::Key_Tab:
  case Qt::Key_Backtab: return VTERM_KEY_TAB;
  case Qt::Key_Backspace: return VTERM_KEY_BACKSPACE;
  case Qt::Key_Escape: return VTERM_KEY_ESCAPE;
  case Qt::Key_Up: return VTERM_KEY_UP;
  case Qt::Key_Down: return VTERM_KEY_DOWN;
  case Qt::Key_Left: return VTERM_KEY_LEFT;
  case Qt::Key_Right: return VTERM_KEY_RIGHT;
  case Qt::Key_Insert: return VTERM_KEY_INS;
  case Qt::Key_Delete: return VTERM_KEY_DEL;
  case Qt::Key_Home: return VTERM_KEY_HOME;
  case Qt::Key_End: return VTERM_KEY_END;
  case Qt::Key_PageUp: return VTERM_KEY_PAGEUP;
  case Qt::Key_PageDown: return VTERM_KEY_PAGEDOWN;
  default: break;
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
  return std::nullopt;
}

// Modifiers that libvterm has no bit for, such as Meta and the keypad flag, are dropped.
VTermModifier vtermModifiersOf(Qt::KeyboardModifiers m) {
  int mod = VTERM_MOD_NONE;
  if (m & Qt::ShiftModifier) mod |= VTERM_MOD_SHIFT;
  if (m & Qt::AltModifier) mod |= VTERM_MOD_ALT;
  if (m & Qt::ControlModifier) mod |= VTERM_MOD_CTRL;
  return VTermModifier(mod);
}

} // namespace

// The two ends are kept in the order given, so the first may lie after the second;
// TerminalEmulator::text() sorts them when it reads.
void TerminalController::setSelection(TerminalAnchor from, TerminalAnchor to) {
  m_selection = std::make_pair(from, to);
  if (onChanged) onChanged();
}

// Returns early without a selection, so that repeated clears do not call onChanged.
void TerminalController::clearSelection() {
  if (!m_selection) return;
  m_selection.reset();
  if (onChanged) onChanged();
}

// A plain flag, not a count: one resume ends any number of suspends. Neither call runs onChanged.
void TerminalController::suspendPointerInput() { m_suspended = true; }
void TerminalController::resumePointerInput() { m_suspended = false; }

struct TerminalEmulator::Impl final : TerminalStreamFilter::Sink {
  explicit Impl(TerminalEmulator& owner, int maxLines) : q(owner), maxLines(maxLines) {}
  ~Impl() override {
    // Frees the screen and the state too, which belong to the VTerm and must not be freed on their
    // own.
    if (vt) vterm_free(vt);
  }

  TerminalEmulator& q;
  const int maxLines;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  TerminalStreamFilter filter;
  // ConvertInitialBom keeps a leading byte order mark as a character, where the decoder would
  // otherwise swallow it.
  QStringDecoder utf8{QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom}; // keeps a cut character
  bool utf8MayHold = false; // the decoder may hold the start of a character
  std::deque<std::vector<TerminalCell>> scrollback; // main buffer only, oldest first
  int64_t dropped = 0; // main-buffer lines gone off the top
  // Raised on leaving the alternate screen as well as on entering it, so two visits never share a
  // value.
  int64_t altBase = 0; // alternate-buffer anchors count from its last entry
  VTermPos cursor{0, 0};
  bool dirty = false;
  int writing = 0; // nested writes report one change

  static Impl& of(void* user) { return *static_cast<Impl*>(user); }

  // What the filter lets through reaches the parser here, and the static callbacks below run
  // inside this call.
  void passThrough(const char* bytes, size_t length) override { vterm_input_write(vt, bytes, length); }
  void osc52(const std::string& text, bool truncated) override {
    const QString all = QString::fromLatin1(text.data(), qsizetype(text.size()));
    // Splitting keeps empty parts and gives at least one even for empty text, so takeFirst() has
    // something to take.
    QStringList parts = all.split(QLatin1Char(';'));
    const QString code = parts.takeFirst();
    if (q.onPrivateOsc) q.onPrivateOsc(code, parts, truncated);
  }
  // Marks the change before the virtual call, so the write in progress reports it whatever the
  // override does.
  void eraseSavedLines() override {
    dirty = true;
    q.eraseSavedLines();
  }
  void privateMode(int mode, bool on) override {
    if (mode == 2004) {
      q.m_bracketedPaste = on;
      return;
    }
    // Any mode other than 2004, 1005 and 1006 ends up as urxvt, so the filter must hand over
    // nothing but paste and report modes.
    const TerminalMouseReportMode m = mode == 1005   ? TerminalMouseReportMode::utf8
                                      : mode == 1006 ? TerminalMouseReportMode::sgr
                                                     : TerminalMouseReportMode::urxvt;
    // Switching a mode off counts only if it is the current one: after 1005 on, 1006 on, 1005 off,
    // reports stay in sgr.
    if (on)
      q.m_reportMode = m;
    else if (q.m_reportMode == m)
      q.m_reportMode = TerminalMouseReportMode::normal;
  }
  void resetModes() override {
    q.m_bracketedPaste = false;
    q.m_reportMode = TerminalMouseReportMode::normal;
  }

  // The index of the screen's first row among the active buffer's lines. The alternate screen has
  // no scroll-back, so its rows start at 0 even while main-buffer lines are stored.
  int screenOffset() const { return q.m_altScreen ? 0 : int(scrollback.size()); }
  // The screen counts towards the limit: 10000 lines with 24 rows leave 9976 for the scroll-back.
  // A screen taller than the limit leaves 0, not a negative number that would turn into a huge
  // size.
  size_t scrollbackCap() const { return size_t(std::max(0, maxLines - q.m_rows)); }

  static int damage(VTermRect, void* user) {
    of(user).dirty = true;
    return 1;
  }
  static int moverect(VTermRect, VTermRect, void* user) {
    of(user).dirty = true;
    return 1;
  }
  static int movecursor(VTermPos pos, VTermPos, int visible, void* user) {
    Impl& d = of(user);
    d.cursor = pos;
    d.q.m_cursorVisible = visible != 0;
    d.dirty = true;
    return 1;
  }
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    Impl& d = of(user);
    switch (prop) {
    case VTERM_PROP_ALTSCREEN:
      // Compared with the current state first, so that a repeated request does not invalidate
      // anchors into the screen still shown.
      if (bool(val->boolean) != d.q.m_altScreen) {
        d.q.m_altScreen = val->boolean;
        ++d.altBase; // a new alternate screen: anchors into the old one are gone
      }
      break;
    case VTERM_PROP_CURSORVISIBLE: d.q.m_cursorVisible = val->boolean; break;
    case VTERM_PROP_MOUSE:
      d.q.m_mouseMode = val->number == VTERM_PROP_MOUSE_CLICK  ? TerminalMouseMode::click
                        : val->number == VTERM_PROP_MOUSE_DRAG ? TerminalMouseMode::drag
                        : val->number == VTERM_PROP_MOUSE_MOVE ? TerminalMouseMode::move
                                                               : TerminalMouseMode::none;
      break;
    case VTERM_PROP_TITLE:
      if (d.q.onTitle) d.q.onTitle(QString::fromUtf8(val->string));
      break;
    default: break;
    }
    d.dirty = true;
    return 1;
  }
  static int bell(void* user) {
    Impl& d = of(user);
    if (d.q.onBell) d.q.onBell();
    return 1;
  }
  // libvterm hands over the top row as it scrolls off. Trailing blanks are cut to save memory, so
  // stored lines differ in length and readers must pad them.
  static int pushline(int cols, const VTermScreenCell* cells, void* user) {
    Impl& d = of(user);
    std::vector<TerminalCell> line;
    line.reserve(size_t(cols));
    for (int i = 0; i < cols; ++i) line.push_back(terminalCellOf(cells[i]));
    while (!line.empty() && isBlankTerminalCell(line.back())) line.pop_back();
    d.scrollback.push_back(std::move(line));
    // Each line taken off the front raises the count, which keeps the anchors of the remaining
    // lines right and lets resolve() see that the removed ones are gone.
    while (d.scrollback.size() > d.scrollbackCap()) {
      d.scrollback.pop_front();
      ++d.dropped;
    }
    d.dirty = true;
    return 1;
  }
  // The reverse of pushline: libvterm asks for the newest stored line when the screen grows
  // taller. The 0 returned when nothing is stored tells it that there is no line to bring back.
  static int popline(int cols, VTermScreenCell* cells, void* user) {
    Impl& d = of(user);
    if (d.scrollback.empty()) return 0;
    const std::vector<TerminalCell> line = std::move(d.scrollback.back());
    d.scrollback.pop_back();
    VTermColor fg, bg;
    vterm_state_get_default_colors(d.state, &fg, &bg);
    // Each cell starts as a blank in the default colours, which serves both the places past the
    // end of a trimmed line and any packed colour of 0, since neither flag test below then
    // replaces the default.
    for (int i = 0; i < cols; ++i) {
      VTermScreenCell& v = cells[i];
      v = VTermScreenCell{};
      v.width = 1;
      v.fg = fg;
      v.bg = bg;
      if (size_t(i) >= line.size()) continue;
      const TerminalCell& c = line[size_t(i)];
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL; ++k) v.chars[k] = c.chars[k];
      // libvterm steps over a line by its cells' widths: a stored right half (width 0) is passed by
      // its wide character, and must never stop the walk where there is none.
      v.width = char(c.width == 0 ? 1 : c.width);
      // A line saved wider than the screen is now: a wide character in the last column has no room
      // for its right half, which libvterm 0.1.4 would write through a null pointer. It stays blank.
      if (v.width == 2 && i == cols - 1) {
        v.width = 1;
        std::fill(std::begin(v.chars), std::end(v.chars), uint32_t(0));
      }
      if (c.fg & TerminalCell::kIndexed) vterm_color_indexed(&v.fg, uint8_t(c.fg));
      if (c.fg & TerminalCell::kRgb) vterm_color_rgb(&v.fg, uint8_t(c.fg >> 16), uint8_t(c.fg >> 8), uint8_t(c.fg));
      if (c.bg & TerminalCell::kIndexed) vterm_color_indexed(&v.bg, uint8_t(c.bg));
      if (c.bg & TerminalCell::kRgb) vterm_color_rgb(&v.bg, uint8_t(c.bg >> 16), uint8_t(c.bg >> 8), uint8_t(c.bg));
      v.attrs.bold = (c.attrs & TerminalCell::bold) != 0;
      v.attrs.underline = (c.attrs & TerminalCell::underline) != 0;
      v.attrs.italic = (c.attrs & TerminalCell::italic) != 0;
      v.attrs.blink = (c.attrs & TerminalCell::blink) != 0;
      v.attrs.reverse = (c.attrs & TerminalCell::reverse) != 0;
      v.attrs.strike = (c.attrs & TerminalCell::strike) != 0;
    }
    d.dirty = true;
    return 1;
  }
  static int unhandledOsc(const char* command, size_t length, void* user) {
    Impl& d = of(user);
    QStringList parts = QString::fromUtf8(command, qsizetype(length)).split(QLatin1Char(';'));
    const QString code = parts.takeFirst();
    if (d.q.onPrivateOsc) d.q.onPrivateOsc(code, parts, false);
    return 1;
  }
  static void output(const char* bytes, size_t length, void* user) {
    // libvterm's bytes are valid only during the callback, so they are copied before being passed
    // on.
    of(user).q.emitOutput(QByteArray(bytes, qsizetype(length)));
  }
  static const VTermScreenCallbacks screenCallbacks;
  static const VTermParserCallbacks fallbacks;
};

// Filled by position, so the order must match libvterm's struct. The null entry is the resize
// callback, not needed because resize() sets the size itself.
const VTermScreenCallbacks TerminalEmulator::Impl::screenCallbacks = {
    &Impl::damage, &Impl::moverect, &Impl::movecursor, &Impl::settermprop,
    &Impl::bell,   nullptr,         &Impl::pushline,   &Impl::popline,
};

// Only the OSC entry is set; other sequences that libvterm does not know are dropped.
const VTermParserCallbacks TerminalEmulator::Impl::fallbacks = {nullptr, nullptr, nullptr, nullptr,
                                                                &Impl::unhandledOsc, nullptr, nullptr};

// The callbacks get the address of the Impl, which stays put because the emulator cannot be
// copied. They are installed before the reset, which already reports properties through them while
// the public hooks are still empty. Damage is merged until flushed, so code that changes the
// screen has to call vterm_screen_flush_damage.
TerminalEmulator::TerminalEmulator(int maxLines) : d(std::make_unique<Impl>(*this, maxLines)) {
  d->vt = vterm_new(m_rows, m_cols);
  vterm_set_utf8(d->vt, 1);
  d->screen = vterm_obtain_screen(d->vt);
  d->state = vterm_obtain_state(d->vt);
  vterm_screen_set_callbacks(d->screen, &Impl::screenCallbacks, d.get());
  vterm_screen_set_unrecognised_fallbacks(d->screen, &Impl::fallbacks, d.get());
  vterm_screen_set_damage_merge(d->screen, VTERM_DAMAGE_SCROLL);
  vterm_screen_enable_altscreen(d->screen, 1);
  vterm_output_set_callback(d->vt, &Impl::output, d.get());
  vterm_screen_reset(d->screen, 1);
  // Works on the emulator it is passed and captures nothing.
  m_mouseHandler = [](const TerminalMouseEvent& e, TerminalEmulator& t) { return t.defaultMouseReport(e); };
}

// Defined here because destroying the unique_ptr needs the complete Impl.
TerminalEmulator::~TerminalEmulator() = default;

void TerminalEmulator::write(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  writeUtf8(bytes.constData(), size_t(bytes.size()));
}

void TerminalEmulator::writeUtf8(const char* bytes, size_t length) {
  Impl& impl = *d; // once: output can come a byte per write
  // A hook called from within this write, such as onBell, may write again; the count lets only the
  // outermost call report the change.
  ++impl.writing;
  // libvterm 0.1.4 reads a character cut between two writes, and a malformed sequence, differently
  // by where the cut falls: it is given whole characters of valid UTF-8 only, so that the screen is
  // the same however the output comes in pieces.
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes);
  bool ascii = true;
  for (size_t i = 0; i < length && ascii; ++i) ascii = begin[i] < 0x80;
  // Both conditions matter: if the bytes E2 82 are still held, a following "A" must also go
  // through the decoder, so that the broken character comes out before it.
  if (ascii && !impl.utf8MayHold) {
    impl.filter.feed(bytes, length, impl); // ASCII is valid as it is, and most output is ASCII
  } else {
    // Cut characters wait in the decoder and malformed bytes become U+FFFD. E2 82 in one write and
    // AC in the next give a single euro sign.
    const QString text = impl.utf8.decode(QByteArrayView(bytes, qsizetype(length)));
    const QByteArray valid = text.toUtf8();
    impl.filter.feed(valid.constData(), size_t(valid.size()), impl);
    // After an ASCII byte the decoder holds nothing; before one it may hold a character's start.
    const size_t tail = std::min<size_t>(length, 3);
    // An unfinished UTF-8 character is at most three bytes long, so the last three are enough to
    // look at. A complete character there also sets the flag, which costs one needless decode and
    // nothing else.
    impl.utf8MayHold = std::any_of(begin + length - tail, begin + length, [](unsigned char c) { return c >= 0x80; });
  }
  vterm_screen_flush_damage(impl.screen);
  --impl.writing;
  if (impl.writing == 0 && impl.dirty) changed();
}

void TerminalEmulator::changed() {
  // Cleared before the hook runs, so that a change made from inside the hook is not lost.
  d->dirty = false;
  if (onChanged) onChanged();
}

void TerminalEmulator::emitOutput(const QByteArray& bytes) {
  if (onOutput && !bytes.isEmpty()) onOutput(QString::fromUtf8(bytes));
}

void TerminalEmulator::resize(int cols, int rows, int cellWidth, int cellHeight) {
  if (cols < 1 || rows < 1) {
    if (onResize) onResize(cols, rows, cellWidth, cellHeight); // the model logs what is invalid
    return;
  }
  // libvterm 0.1.4 writes through a null pointer when a wide character meets a one-column screen:
  // the screen, and the size the peer is told, keep two columns at least.
  cols = std::max(cols, kMinColumns);
  // Compared after the columns are raised to the minimum, so asking again for one column on a
  // two-column screen is no change and is not reported.
  const bool same = cols == m_cols && rows == m_rows && cellWidth == m_cellWidth && cellHeight == m_cellHeight;
  m_cellWidth = cellWidth;
  m_cellHeight = cellHeight;
  if (cols != m_cols || rows != m_rows) {
    // Stored before vterm_set_size, whose callbacks can push lines and read the new row count for
    // the scroll-back limit.
    m_cols = cols;
    m_rows = rows;
    vterm_set_size(d->vt, rows, cols);
    vterm_screen_flush_damage(d->screen);
    // More rows leave less room: growing from 24 to 50 under a limit of 10000 lowers the cap from
    // 9976 to 9950, even if no line is pushed.
    while (d->scrollback.size() > d->scrollbackCap()) {
      d->scrollback.pop_front();
      ++d->dropped;
    }
  }
  if (!same && onResize) onResize(cols, rows, cellWidth, cellHeight);
  changed();
}

TerminalCellPos TerminalEmulator::cursor() const { return {d->cursor.col, d->cursor.row + d->screenOffset()}; }

int TerminalEmulator::lineCount() const { return d->screenOffset() + m_rows; }

int TerminalEmulator::scrollbackLines() const { return d->screenOffset(); }

// Fills the whole row with blanks first, so a line out of range reads as an empty row and a stored
// line shorter than the screen is padded. One stored at a greater width is cut to the present
// columns.
void TerminalEmulator::readLine(int line, std::vector<TerminalCell>& out) const {
  out.assign(size_t(m_cols), TerminalCell{});
  const int offset = d->screenOffset();
  if (line < 0 || line >= offset + m_rows) return;
  if (line < offset) {
    const auto& stored = d->scrollback[size_t(line)];
    std::copy_n(stored.begin(), std::min(stored.size(), out.size()), out.begin());
    return;
  }
  VTermScreenCell v;
  for (int col = 0; col < m_cols; ++col)
    if (vterm_screen_get_cell(d->screen, VTermPos{line - offset, col}, &v)) out[size_t(col)] = terminalCellOf(v);
}

QString TerminalEmulator::lineText(int line) const { return lineTextOf(line).text; }

// Cells and text positions part at wide characters (two cells), surrogate pairs and combining marks,
// so the text is built cell by cell with where each cell's text begins and ends; both halves of a wide
// character span the whole character.
TerminalEmulator::LineText TerminalEmulator::lineTextOf(int line) const {
  std::vector<TerminalCell> cells;
  readLine(line, cells);
  LineText out;
  out.begins.reserve(cells.size());
  out.ends.reserve(cells.size());
  for (const TerminalCell& c : cells) {
    if (c.width == 0 && !out.begins.empty()) { // the right half of the wide character before it
      out.begins.push_back(out.begins.back());
      out.ends.push_back(out.ends.back());
      continue;
    }
    out.begins.push_back(out.text.size());
    // An empty cell still yields a space, which keeps gaps between words; those at the end of the
    // line are cut below.
    if (!c.chars[0]) out.text += QLatin1Char(' ');
    for (char32_t ch : c.chars) {
      if (!ch) break;
      out.text += QString::fromUcs4(&ch, 1);
    }
    out.ends.push_back(out.text.size());
  }
  qsizetype kept = out.text.size();
  while (kept > 0 && out.text.at(kept - 1) == QLatin1Char(' ')) --kept;
  out.text.truncate(kept);
  // Cells in the part cut off get an empty range at the end of the text, so no position points
  // past it.
  for (qsizetype& at : out.begins) at = std::min(at, kept);
  for (qsizetype& at : out.ends) at = std::min(at, kept);
  return out;
}

QString TerminalEmulator::screenText() const {
  QStringList lines;
  const int offset = d->screenOffset();
  for (int row = 0; row < m_rows; ++row) lines << lineText(offset + row);
  return lines.join(QLatin1Char('\n'));
}

QString TerminalEmulator::text(TerminalCellPos from, TerminalCellPos to) const {
  // Line before column, so the ends may come in either order and a selection dragged upwards reads
  // the same.
  if (std::tie(to.line, to.col) < std::tie(from.line, from.col)) std::swap(from, to);
  QStringList lines;
  for (int line = from.line; line <= to.line; ++line) {
    const LineText row = lineTextOf(line);
    const int cells = int(row.begins.size());
    if (cells == 0) {
      lines << QString();
      continue;
    }
    // Only the first and last lines are limited by columns; those between are taken whole.
    // Clamping also covers a column kept from a wider screen.
    const int first = line == from.line ? std::clamp(from.col, 0, cells - 1) : 0;
    const int last = line == to.line ? std::clamp(to.col, 0, cells - 1) : cells - 1;
    const qsizetype begin = row.begins[size_t(first)];
    // Starting or ending on either half of a wide character takes the whole of it. Columns beyond
    // the trimmed text give an empty string.
    lines << row.text.mid(begin, std::max<qsizetype>(0, row.ends[size_t(last)] - begin));
  }
  return lines.join(QLatin1Char('\n'));
}

TerminalAnchor TerminalEmulator::anchorAt(TerminalCellPos cell) const {
  // Each visit to the alternate screen has its own block of 10000 numbers: row 5 is 10005 while
  // altBase is 1. After leaving and entering again altBase is 3, so resolve() gets 10005 - 30000,
  // below 0, and answers none.
  if (m_altScreen) return {1, d->altBase * kMaxLines + cell.line, cell.col};
  return {0, d->dropped + cell.line, cell.col};
}

std::optional<TerminalCellPos> TerminalEmulator::resolve(const TerminalAnchor& anchor) const {
  if (anchor.buffer != activeBuffer()) return std::nullopt;
  const int64_t base = m_altScreen ? d->altBase * kMaxLines : d->dropped;
  const int64_t line = anchor.line - base;
  if (line < 0 || line >= lineCount()) return std::nullopt;
  return TerminalCellPos{anchor.col, int(line)};
}

void TerminalEmulator::dropScrollback() {
  if (m_altScreen) return; // the alternate buffer holds the screen only
  // Counts the removed lines so that anchors on the screen hold: with 100 dropped and 300 stored,
  // the top row is anchor 400 before and after.
  d->dropped += int64_t(d->scrollback.size());
  d->scrollback.clear();
  d->dirty = true;
}

bool TerminalEmulator::keyPress(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  const bool ctrl = modifiers & Qt::ControlModifier;
  const bool alt = modifiers & Qt::AltModifier;
  // Named keys come first, with or without Ctrl. libvterm answers them through the output
  // callback, which leads to emitOutput.
  if (const auto k = vtermKeyOf(key)) {
    vterm_keyboard_key(d->vt, *k, vtermModifiersOf(modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)));
    return true;
  }
  if (ctrl) {
    // libvterm writes CSI u for Ctrl with anything but a-z (and for i, j, m); xterm, which the
    // remote side expects, writes the plain control character, or the key's own character.
    QByteArray bytes;
    // Alt is sent as a leading ESC, so Ctrl+Alt+C gives 1b 03.
    if (alt) bytes += '\x1b';
    if (const auto control = xtermControlOf(key)) {
      bytes += *control;
    } else if (!text.isEmpty() && text.at(0).unicode() >= 0x20) {
      bytes += text.toUtf8();
    } else {
      // Nothing to send; false leaves the key to the caller.
      return false;
    }
    emitOutput(bytes);
    return true;
  }
  if (text.isEmpty()) return false;
  // Whole code points, so a surrogate pair goes out as one character. Shift is not passed on
  // because the text already reflects it.
  const QList<uint> points = text.toUcs4();
  for (uint c : points) {
    if (c < 0x20 || c == 0x7f) continue; // controls come from the keys above
    vterm_keyboard_unichar(d->vt, c, alt ? VTERM_MOD_ALT : VTERM_MOD_NONE);
  }
  return true;
}

void TerminalEmulator::paste(const QString& text) {
  if (text.isEmpty()) return;
  // The flag is read at the moment of pasting, so it follows what the program last asked for.
  emitOutput(terminalPastePayload(text, m_bracketedPaste).toUtf8());
}

void TerminalEmulator::textInput(const QString& text) {
  if (onOutput && !text.isEmpty()) onOutput(text);
}

// No value means the event is not for the remote program, as with tracking off or the release of a
// wheel step, which has only a press.
std::optional<QString> TerminalEmulator::defaultMouseReport(const TerminalMouseEvent& event) {
  if (m_mouseMode == TerminalMouseMode::none) return std::nullopt;
  if (event.button == TerminalMouseButton::wheelUp || event.button == TerminalMouseButton::wheelDown) {
    if (!event.pressed) return std::nullopt;
    // The enum holds the wheel 4 too high, so 68 and 69 become the report codes 64 and 65.
    return encodeTerminalMouseReport(m_reportMode, int(event.button) - 4, event.cell);
  }
  int code = int(event.button);
  // Modifiers are added as the protocol's bits 4, 8 and 16: Ctrl with the right button gives 2 +
  // 16 = 18.
  if (event.modifiers & Qt::ShiftModifier) code += 4;
  if (event.modifiers & Qt::AltModifier) code += 8;
  if (event.modifiers & Qt::ControlModifier) code += 16;
  return encodeTerminalMouseReport(m_reportMode, code, event.cell, !event.pressed);
}

// False leaves the event to the caller. A handler that answers an empty string has still taken the
// event, though textInput then sends nothing.
bool TerminalEmulator::mouseInput(const TerminalMouseEvent& event) {
  if (!m_mouseHandler) return false;
  const std::optional<QString> report = m_mouseHandler(event, *this);
  if (!report) return false;
  textInput(*report);
  return true;
}
