// A remote terminal's output through the pre-filter and libvterm, as the terminal model writes it.
// The emulator must read a character cut between two writes as one, and its filter must change
// nothing on the screen but its own sequences: the screen is compared with libvterm alone, fed the
// same writes.

#include "fuzz_support.h"

#include "models/tavrisol_terminal.h"
#include "models/terminal_stream_filter.h"

#include <QStringDecoder>

#include <vterm.h>

#include <algorithm>
#include <memory>

namespace {

std::unique_ptr<TavrisolTerminal> makeTerminal(TerminalClipboardWritePermission permission, int cols, int rows) {
  auto terminal = std::make_unique<TavrisolTerminal>([permission] { return permission; }, [](const QString&) {},
                                                     [](const QString&) {});
  // The real writer reaches for the system clipboard; this one answers at once.
  terminal->clipboardWriter = [](QString) -> QCoro::Task<bool> { co_return true; };
  terminal->resize(cols, rows, 8, 16);
  return terminal;
}

// Pieces of 1 to 16 bytes, as the core's events may cut the output.
std::vector<std::string> piecesOf(const std::string& stream, uint32_t seed) {
  std::vector<std::string> pieces;
  uint32_t state = seed | 1;
  for (size_t at = 0; at < stream.size();) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    const size_t n = std::min<size_t>(1 + state % 16, stream.size() - at);
    pieces.push_back(stream.substr(at, n));
    at += n;
  }
  return pieces;
}

// Each cell as character, width and the attributes both sides keep.
QStringList emulatorCells(const TerminalEmulator& terminal) {
  QStringList rows;
  std::vector<TerminalCell> cells;
  for (int row = 0; row < terminal.rows(); ++row) {
    terminal.readLine(terminal.scrollbackLines() + row, cells);
    QString line;
    for (const TerminalCell& c : cells)
      line += QStringLiteral("%1/%2/%3,").arg(uint32_t(c.chars[0])).arg(int(c.width)).arg(c.attrs & 0x3f);
    rows << line;
  }
  return rows;
}

QStringList libvtermCells(const std::vector<std::string>& pieces, int cols, int rows) {
  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  // The emulator reads valid UTF-8 only; so is libvterm fed here.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  for (const std::string& piece : pieces) {
    const QString text = utf8.decode(QByteArrayView(piece.data(), qsizetype(piece.size())));
    const QByteArray valid = text.toUtf8();
    vterm_input_write(vt, valid.constData(), size_t(valid.size()));
  }
  QStringList out;
  for (int row = 0; row < rows; ++row) {
    QString line;
    for (int col = 0; col < cols; ++col) {
      VTermScreenCell c;
      vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
      const bool rightHalf = c.chars[0] == uint32_t(-1);
      const int attrs = (c.attrs.bold ? TerminalCell::bold : 0) | (c.attrs.underline ? TerminalCell::underline : 0) |
                        (c.attrs.italic ? TerminalCell::italic : 0) | (c.attrs.blink ? TerminalCell::blink : 0) |
                        (c.attrs.reverse ? TerminalCell::reverse : 0) | (c.attrs.strike ? TerminalCell::strike : 0);
      line += QStringLiteral("%1/%2/%3,").arg(rightHalf ? 0u : c.chars[0]).arg(rightHalf ? 0 : int(c.width)).arg(attrs & 0x3f);
    }
    out << line;
  }
  vterm_free(vt);
  return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int cols = in.ConsumeIntegralInRange(1, 160);
  const int rows = in.ConsumeIntegralInRange(1, 50);
  const auto permission = TerminalClipboardWritePermission(in.ConsumeIntegralInRange(0, 2));
  const uint32_t splitSeed = in.ConsumeIntegral<uint32_t>();
  const std::string stream = in.ConsumeRemainingBytesAsString();
  const std::vector<std::string> pieces = piecesOf(stream, splitSeed);

  auto terminal = makeTerminal(permission, cols, rows);
  for (const std::string& piece : pieces) terminal->writeUtf8(piece.data(), piece.size());
  std::vector<TerminalCell> cells;
  for (int line = 0; line < terminal->lineCount(); ++line) terminal->readLine(line, cells);
  (void)TerminalEmulator::TestAccess::screenText(*terminal);

  // Where the filter has nothing of its own to do (OSC 52, CSI 3 J, REP: a "b" after an ESC, a CSI
  // of too many parameters), the screen is libvterm's.
  const size_t esc = stream.find('\x1b');
  const auto separators = std::count(stream.begin(), stream.end(), ';') + std::count(stream.begin(), stream.end(), ':');
  const bool filtered = stream.find("52") != std::string::npos || stream.find("3J") != std::string::npos ||
                        (esc != std::string::npos && stream.find('b', esc) != std::string::npos) ||
                        separators >= TerminalStreamFilter::kCsiArgsMax;
  if (!filtered && emulatorCells(*terminal) != libvtermCells(pieces, std::max(cols, TerminalEmulator::kMinColumns), rows))
    fuzz::fail("the filter changed the screen", TerminalEmulator::TestAccess::screenText(*terminal));

  // A resize after all that must keep the terminal usable.
  terminal->resize(std::max(1, cols / 2), rows + 1, 8, 16);
  terminal->writeUtf8("x", 1);
  (void)TerminalEmulator::TestAccess::screenText(*terminal);
  return 0;
}
