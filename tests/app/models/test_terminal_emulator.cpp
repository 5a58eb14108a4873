// The terminal emulator without a window: OSC 52 clipboard writes under their permission, CSI 3 J,
// the screen against libvterm alone, mouse reports and the drag reporter, and the input modifiers.
// Every sequence is fed whole and again one byte per write, since the remote side's chunks end
// anywhere.

#include "models/input_modifier_utils.h"
#include "models/tavrisol_terminal.h"
#include "models/terminal_mouse_drag_reporter.h"
#include "models/terminal_stream_filter.h"

#include "message_log.h"
#include "test_main.h"

#include <vterm.h>

#include <QStringDecoder>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <random>

namespace {

// What the terminal reported during one run. The optionals keep "nothing reported" apart from an
// empty text.
struct ClipboardProbe {
  std::optional<QString> written;
  std::optional<QString> blocked;
  int writes = 0;
};

// The callbacks hold the probe by reference, so it has to outlive the terminal. The tests declare
// the probe first, which destroys it last.
std::unique_ptr<TavrisolTerminal> probeTerminal(ClipboardProbe& probe, TerminalClipboardWritePermission permission,
                                                bool writerOk) {
  auto terminal = std::make_unique<TavrisolTerminal>(
      [permission] { return permission; }, [&probe](const QString& text) { probe.blocked = text; },
      [&probe](const QString& text) { probe.written = text; });
  // Stands in for the clipboard. With writerOk false it refuses, and the terminal then has to hand
  // the text to the blocked callback instead of the written one.
  terminal->clipboardWriter = [&probe, writerOk](QString) -> QCoro::Task<bool> {
    ++probe.writes;
    co_return writerOk;
  };
  return terminal;
}

void feedTerminal(TerminalEmulator& terminal, const QByteArray& bytes, bool bytePerWrite) {
  if (!bytePerWrite) {
    terminal.writeUtf8(bytes.constData(), size_t(bytes.size()));
    return;
  }
  // A call per byte puts a write boundary inside every escape sequence and every multi-byte
  // character.
  for (qsizetype i = 0; i < bytes.size(); ++i) terminal.writeUtf8(bytes.constData() + i, 1);
}

// Megabytes fed a byte per write cost a minute under the sanitizers; split instead in odd-sized pieces
// (every Base64 quartet boundary falls inside one somewhere) and a byte per write near the start, the
// end and each offset in `edges`.
void feedTerminalInPieces(TerminalEmulator& terminal, const QByteArray& bytes, std::vector<qsizetype> edges) {
  // 4093 is 4 * 1023 + 1, so each full piece moves the cut by one place within the Base64
  // quartets. kNear is how far from an edge the single bytes reach.
  constexpr qsizetype kPiece = 4093, kNear = 16;
  edges.push_back(0);
  edges.push_back(bytes.size());
  const auto nearEdge = [&](qsizetype at) {
    // An edge at e covers the offsets from e - 16 to e + 15, 32 in all.
    return std::any_of(edges.begin(), edges.end(), [at](qsizetype e) { return at >= e - kNear && at < e + kNear; });
  };
  for (qsizetype at = 0; at < bytes.size();) {
    qsizetype length = 1;
    if (!nearEdge(at)) {
      length = std::min(kPiece, bytes.size() - at);
      // Shortens a piece that would run into the zone before an edge. With an edge at 10000 and at
      // = 8202, the piece ends at 9984 instead of 12295, and single bytes go on from there. Edges
      // already passed are skipped by the condition, so the length stays at least 1.
      for (qsizetype e : edges)
        if (e - kNear > at) length = std::min(length, e - kNear - at);
    }
    terminal.writeUtf8(bytes.constData() + at, size_t(length));
    at += length;
  }
}

// The sequence ends with BEL unless another end is given, such as ST, which is ESC and a
// backslash.
QByteArray osc52(const QByteArray& params, const QByteArray& end = "\x07") { return "\x1b]52;" + params + end; }

// A screen as the tests compare it: chars, width and attributes (bold 1, reverse 2) of every cell,
// row by row. Numbers, not text: the random streams compare hundreds of screens.
struct ScreenCell {
  // Only the first code point of the cell. Combining marks stored after it are not part of the
  // comparison.
  uint32_t ch = 0;
  int width = 0;
  int attrs = 0;
  // Compares all three fields, and the nested vectors build on it, so two whole screens compare
  // with one operator.
  bool operator==(const ScreenCell&) const = default;
};
using Screen = std::vector<std::vector<ScreenCell>>;

// The screen as text, "char/width/attributes," per cell and a line per row, for a failure's message.
QStringList screenText(const Screen& screen) {
  QStringList rows;
  for (const auto& row : screen) {
    QString line;
    for (const ScreenCell& c : row) line += QStringLiteral("%1/%2/%3,").arg(c.ch).arg(c.width).arg(c.attrs);
    rows << line;
  }
  return rows;
}

// The screen of libvterm alone, fed the same writes as the emulator feeds it (as whole characters of
// valid UTF-8).
Screen plainVtermScreen(const std::vector<QByteArray>& writes) {
  // Rows come first. The size has to equal the one a new TerminalEmulator starts with, since the
  // streams are compared without a resize.
  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  // The random streams switch to the alternate screen and back. Without this call libvterm would
  // ignore the switch and the two screens would drift apart.
  vterm_screen_enable_altscreen(screen, 1);
  // A libvterm screen has to be reset once before it takes input.
  vterm_screen_reset(screen, 1);
  // The decoder keeps an unfinished character from one write to the next. The flag makes a byte
  // order mark at the start come through as a character and not be swallowed.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  for (const QByteArray& bytes : writes) {
    // Broken bytes turn into replacement characters here, so libvterm gets well-formed UTF-8 only.
    // A write that ends inside a character yields just its complete part.
    const QByteArray valid = QString(utf8.decode(bytes)).toUtf8();
    vterm_input_write(vt, valid.constData(), size_t(valid.size()));
  }
  Screen cells(24);
  for (int row = 0; row < 24; ++row) {
    cells[size_t(row)].reserve(80);
    for (int col = 0; col < 80; ++col) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
      // The right half of a wide character (-1 to libvterm) is an empty cell of width 0 to the emulator.
      const bool rightHalf = cell.chars[0] == uint32_t(-1);
      cells[size_t(row)].push_back({rightHalf ? 0u : cell.chars[0], rightHalf ? 0 : int(cell.width),
                                    int(cell.attrs.bold + 2 * cell.attrs.reverse)});
    }
  }
  // The cells were copied out above, so nothing points into the terminal any more when it is
  // freed.
  vterm_free(vt);
  return cells;
}

Screen emulatorScreen(const TerminalEmulator& terminal) {
  Screen screen(size_t(terminal.rows()));
  std::vector<TerminalCell> cells;
  for (int row = 0; row < terminal.rows(); ++row) {
    // Line numbers start at the oldest saved line, so the first visible row has the number
    // scrollbackLines().
    terminal.readLine(terminal.scrollbackLines() + row, cells);
    screen[size_t(row)].reserve(cells.size());
    for (const TerminalCell& c : cells)
      screen[size_t(row)].push_back({uint32_t(c.chars[0]), int(c.width),
                                     ((c.attrs & TerminalCell::bold) ? 1 : 0) + ((c.attrs & TerminalCell::reverse) ? 2 : 0)});
  }
  return screen;
}

// A pointer over the view's cells: one cell per 10 pixels, the controller of the test.
class GridView : public TerminalViewAccess {
public:
  // The conversion cuts off the fraction: a pointer at (15, 25) is in column 1, row 2, both
  // counted from zero.
  TerminalCellPos cellAt(QPointF p) const override { return {int(p.x() / 10), int(p.y() / 10)}; }
  TerminalController& controller() override { return m_controller; }
  TerminalController m_controller;
};

} // namespace

class TestTerminalEmulator : public QObject {
  Q_OBJECT

private slots:
  void osc52ClipboardWrites_data() {
    using P = TerminalClipboardWritePermission;
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<int>("permission");
    QTest::addColumn<bool>("writerOk");
    QTest::addColumn<QString>("written");  // "-" nothing
    QTest::addColumn<QString>("blocked");  // "-" nothing
    QTest::addColumn<QString>("logged");   // "" no rejection line
    // This is aGVsbG8=, shared by the rows so that they differ in the selection, the end or the
    // permission only.
    const QByteArray hello = QByteArray("hello").toBase64();
    QTest::newRow("c") << osc52("c;" + hello) << int(P::allowed) << true << "hello" << "-" << "";
    // An empty selection counts as the clipboard, and ST ends the sequence as well as BEL does.
    QTest::newRow("empty selection, ST") << osc52(";" + hello, "\x1b\\") << int(P::allowed) << true << "hello" << "-" << "";
    QTest::newRow("p") << osc52("p;" + hello) << int(P::allowed) << true << "-" << "-" << "Ignored unsupported OSC 52 selection";
    // The c among the selections is enough for the write. The p beside it is only reported,
    // whereas alone, in the row above, it writes nothing.
    QTest::newRow("pc") << osc52("pc;" + hello) << int(P::allowed) << true << "hello" << "-" << "Ignored unsupported OSC 52 selections";
    QTest::newRow("x") << osc52("x;" + hello) << int(P::allowed) << true << "-" << "-" << "Rejected malformed OSC 52 command";
    // The selection letters are case-sensitive: a capital C is malformed, not the clipboard.
    QTest::newRow("C") << osc52("C;" + hello) << int(P::allowed) << true << "-" << "-" << "Rejected malformed OSC 52 command";
    QTest::newRow("one parameter") << osc52("c") << int(P::allowed) << true << "-" << "-" << "Rejected malformed OSC 52 command";
    QTest::newRow("three parameters") << osc52("c;" + hello + ";x") << int(P::allowed) << true << "-" << "-" << "Rejected malformed OSC 52 command";
    QTest::newRow("no parameter") << QByteArray("\x1b]52\x07") << int(P::allowed) << true << "-" << "-" << "Rejected malformed OSC 52 command";
    QTest::newRow("query") << osc52("c;?") << int(P::allowed) << true << "-" << "-" << "Rejected OSC 52 clipboard query";
    // A query is rejected as a query whatever the permission is, so the log line is the same as in
    // the row above.
    QTest::newRow("query, denied") << osc52("c;?") << int(P::denied) << true << "-" << "-" << "Rejected OSC 52 clipboard query";
    QTest::newRow("option N") << osc52("c;" + hello) << int(P::denied) << true << "-" << "-" << "Rejected unauthorized OSC 52 write";
    // The text goes to the blocked callback, where the user can still decide about it. A denied
    // permission, in the row above, drops it.
    QTest::newRow("unconfigured: consent") << osc52("c;" + hello) << int(P::unconfigured) << true << "-" << "hello" << "Blocked OSC 52 write pending consent";
    QTest::newRow("bad Base64") << osc52("c;aGVsbG8*") << int(P::allowed) << true << "-" << "-" << "Rejected malformed OSC 52 payload";
    // The payload is correct Base64, but the bytes it decodes to are not UTF-8. Both stages have
    // to be checked, and both failures give the same line.
    QTest::newRow("not UTF-8") << osc52("c;" + QByteArray("\xff\xfe").toBase64()) << int(P::allowed) << true << "-" << "-" << "Rejected malformed OSC 52 payload";
    QTest::newRow("refusing writer") << osc52("c;" + hello) << int(P::allowed) << false << "-" << "hello" << "OSC 52 clipboard write requires interaction";
    // CAN ends the sequence early, so the complete payload before it must not be written.
    QTest::newRow("aborted by CAN") << QByteArray("\x1b]52;c;" + hello + "\x18") << int(P::allowed) << true << "-" << "-" << "";
    // The ESC gives up the OSC and begins a sequence of its own. That one only resets the
    // attributes and so leaves no trace on the screen.
    QTest::newRow("abandoned by ESC [") << QByteArray("\x1b]52;c;" + hello + "\x1b[m") << int(P::allowed) << true << "-" << "-" << "";
    QTest::newRow("UTF-8 text") << osc52("c;" + QString::fromUtf8("h\xc3\xa9").toUtf8().toBase64()) << int(P::allowed) << true << QString::fromUtf8("h\xc3\xa9") << "-" << "";
  }
  void osc52ClipboardWrites() {
    QFETCH(QByteArray, sequence);
    QFETCH(int, permission);
    QFETCH(bool, writerOk);
    QFETCH(QString, written);
    QFETCH(QString, blocked);
    QFETCH(QString, logged);
    for (bool bytePerWrite : {false, true}) {
      ClipboardProbe probe;
      // A fresh log for each pass, so the count of exactly one line holds for the whole write and
      // for the single bytes separately.
      MessageLog log;
      auto terminal = probeTerminal(probe, TerminalClipboardWritePermission(permission), writerOk);
      feedTerminal(*terminal, "a" + sequence + "b", bytePerWrite);
      // Gives work queued to the event loop its turn before the results are read.
      QCoreApplication::processEvents();
      QCOMPARE(probe.written.value_or(QStringLiteral("-")), written);
      QCOMPARE(probe.blocked.value_or(QStringLiteral("-")), blocked);
      if (!logged.isEmpty()) QCOMPARE(log.count(QStringLiteral("[TavrisolTerminal] ") + logged), 1);
      // The sequence leaves nothing on the screen; what is around it stays.
      QCOMPARE(TerminalEmulator::TestAccess::lineText(*terminal, 0), QStringLiteral("ab"));
    }
  }

  // An ESC inside an OSC waits for the next byte, in the next write too: "\\" ends the OSC (ST), a
  // control after it runs and the wait goes on, anything else abandons the OSC and starts an escape
  // with the ESC. Writes split at "|", and a byte per write.
  void oscEscBetweenWrites_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("written"); // "-" nothing
    QTest::addColumn<QString>("line");
    // The sequence is left open on purpose: each row supplies its own way of ending it.
    const QByteArray open = "a\x1b]52;c;" + QByteArray("hello").toBase64();
    QTest::newRow("ST split after its ESC") << open + "\x1b|\\b" << "hello" << "ab";
    // The BEL would end the OSC on its own. After the ESC it only runs as a control, and the
    // backslash in the third write still completes ST.
    QTest::newRow("ESC, a control, then the rest of ST") << open + "\x1b|\x07|\\b" << "hello" << "ab";
    // The OSC is given up and ESC [ 2 C runs: the cursor goes from column 1 to column 3, so b
    // lands there with two blanks before it.
    QTest::newRow("ESC then an escape's byte") << open + "\x1b|[2Cb" << "-" << "a  b";
    // The second ESC gives up the OSC and starts anew. The backslash then belongs to that escape
    // and comes too late to finish the write.
    QTest::newRow("ESC then ESC") << open + "\x1b|\x1b\\b" << "-" << "ab";
    // Only the 5 of the code has arrived when ST comes, so this is another OSC and no clipboard
    // write.
    QTest::newRow("ESC before the OSC is known") << QByteArray("a\x1b]5\x1b|\\b") << "-" << "ab";
  }
  void oscEscBetweenWrites() {
    QFETCH(QByteArray, stream);
    QFETCH(QString, written);
    QFETCH(QString, line);
    for (bool bytePerWrite : {false, true}) {
      ClipboardProbe probe;
      auto terminal = probeTerminal(probe, TerminalClipboardWritePermission::allowed, true);
      // The bar marks a write boundary and is not sent, so a stream in these rows cannot contain
      // one as data.
      for (const QByteArray& piece : stream.split('|')) feedTerminal(*terminal, piece, bytePerWrite);
      QCoreApplication::processEvents();
      QCOMPARE(probe.written.value_or(QStringLiteral("-")), written);
      QCOMPARE(TerminalEmulator::TestAccess::lineText(*terminal, 0), line);
    }
  }

  void osc52PayloadLimits_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("logged");
    const QByteArray full(16 * 1024 * 1024, 'x');
    const QByteArray encoded = full.toBase64();
    // Base64 makes 4 characters of every 3 bytes begun: 16777216 bytes are 5592406 groups, and 4 *
    // 5592406 = 22369624.
    QVERIFY(encoded.size() == 22369624);
    QTest::newRow("16 MiB in 22369624 characters") << encoded << true << "";
    // Not Base64 at all: decoding it would log it as malformed.
    QTest::newRow("22369625 characters") << QByteArray(22369625, '!') << false << "Rejected oversized OSC 52 payload";
    QTest::newRow("far beyond") << QByteArray(30000000, '!') << false << "Rejected oversized OSC 52 payload";
    // One byte more still fits into 5592406 groups and so has the same 22369624 characters. The
    // limit on characters lets it through, and only the size of the decoded data rejects it.
    QTest::newRow("16777217 bytes") << QByteArray(16 * 1024 * 1024 + 1, 'x').toBase64() << false
                                    << "Rejected oversized OSC 52 payload";
  }
  void osc52PayloadLimits() {
    QFETCH(QByteArray, data);
    QFETCH(bool, taken);
    QFETCH(QString, logged);
    const QByteArray sequence = osc52("c;" + data);
    // The payload's first character after the largest one taken.
    const qsizetype limit = osc52("c;").size() - 1 + 22369624;
    for (bool inPieces : {false, true}) {
      ClipboardProbe probe;
      MessageLog log;
      auto terminal = probeTerminal(probe, TerminalClipboardWritePermission::allowed, true);
      if (inPieces)
        feedTerminalInPieces(*terminal, sequence + "z", {limit});
      else
        feedTerminal(*terminal, sequence + "z", false);
      QCoreApplication::processEvents();
      QCOMPARE(probe.written.has_value(), taken);
      if (taken) QCOMPARE(probe.written->size(), qsizetype(16 * 1024 * 1024));
      if (!logged.isEmpty()) QCOMPARE(log.count(QStringLiteral("[TavrisolTerminal] ") + logged), 1);
      // The oversized payloads of exclamation marks are not Base64. No such line means they were
      // turned away before any decoding.
      QCOMPARE(log.count(QStringLiteral("malformed")), 0);
      // The rest of a rejected payload must be swallowed up to the BEL and not spill onto the
      // screen as text.
      QCOMPARE(TerminalEmulator::TestAccess::lineText(*terminal, 0), QStringLiteral("z"));
    }
  }

  void otherOscCodesReachTheHookSilently() {
    ClipboardProbe probe;
    MessageLog log;
    auto terminal = probeTerminal(probe, TerminalClipboardWritePermission::allowed, true);
    // Code 520 begins with the digits of 52. The number has to be read to its semicolon before it
    // is taken for a clipboard write, here with one byte per write.
    feedTerminal(*terminal, "\x1b]7;file:///tmp\x07\x1b]520;x\x07ok", true);
    QCOMPARE(log.count(QStringLiteral("TavrisolTerminal")), 0);
    QCOMPARE(TerminalEmulator::TestAccess::lineText(*terminal, 0), QStringLiteral("ok"));
    QVERIFY(!probe.written && !probe.blocked);
  }

  void permissionRules_data() {
    using P = TerminalClipboardWritePermission;
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("consentPossible");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<int>("expected");
    // A stored "Y" needs no consent, so it holds even where nobody can be asked.
    QTest::newRow("Y") << "Y" << false << true << int(P::allowed);
    QTest::newRow("N") << "N" << true << true << int(P::denied);
    QTest::newRow("unset, can ask") << "" << true << true << int(P::unconfigured);
    // Without a way to ask, an unset option must end as denied and not wait for an answer that
    // cannot come.
    QTest::newRow("unset, cannot ask") << "" << false << true << int(P::denied);
    // The withdrawn clipboard overrules the stored "Y".
    QTest::newRow("clipboard withdrawn") << "Y" << true << false << int(P::denied);
    // Only the exact values count. Text that merely looks like a yes is a refusal.
    QTest::newRow("other text") << "yes" << true << true << int(P::denied);
  }
  void permissionRules() {
    QFETCH(QString, option);
    QFETCH(bool, consentPossible);
    QFETCH(bool, granted);
    QFETCH(int, expected);
    QCOMPARE(int(terminalClipboardWritePermission(option, consentPossible, granted)), expected);
  }

  void eraseSavedLinesKeepsTheScreen_data() {
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("linesBefore");
    // 30 lines on 24 rows leave 6 saved ones, so the line count is 24 + 6 = 30.
    QTest::newRow("30 lines") << 30 << 30;
    // 10 lines save nothing, and the count is the 24 rows of the screen, blank ones included.
    QTest::newRow("10 lines") << 10 << 24;
  }
  void eraseSavedLinesKeepsTheScreen() {
    QFETCH(int, written);
    QFETCH(int, linesBefore);
    for (bool bytePerWrite : {false, true}) {
      ClipboardProbe probe;
      auto terminal = probeTerminal(probe, TerminalClipboardWritePermission::denied, true);
      QByteArray text;
      // No line break after the last line: it would scroll once more and make the count 31 in the
      // first row.
      for (int i = 1; i <= written; ++i) text += "line " + QByteArray::number(i) + (i < written ? "\r\n" : "");
      feedTerminal(*terminal, text, bytePerWrite);
      QCOMPARE(terminal->lineCount(), linesBefore);
      const QString screen = TerminalEmulator::TestAccess::screenText(*terminal);
      feedTerminal(*terminal, "\x1b[3J", bytePerWrite);
      QCOMPARE(terminal->lineCount(), 24);
      QCOMPARE(TerminalEmulator::TestAccess::screenText(*terminal), screen);
      QCOMPARE(TerminalEmulator::TestAccess::lineText(*terminal, 0), written == 30 ? QStringLiteral("line 7") : QStringLiteral("line 1"));
    }
  }

  void modesLibvtermKeepsPrivate_data() {
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<bool>("bracketed");
    QTest::addColumn<int>("reportMode");
    QTest::newRow("2004") << QByteArray("\x1b[?2004h") << true << int(TerminalMouseReportMode::normal);
    QTest::newRow("1006") << QByteArray("\x1b[?1000;1006h") << false << int(TerminalMouseReportMode::sgr);
    // Switching the extended mode off leads back to the normal reports.
    QTest::newRow("1015 then off") << QByteArray("\x1b[?1015h\x1b[?1015l") << false << int(TerminalMouseReportMode::normal);
    QTest::newRow("1005") << QByteArray("\x1b[?1005h") << false << int(TerminalMouseReportMode::utf8);
    // The literal is split before the c, which the hex escape would otherwise take as one more
    // digit. ESC c resets the terminal and must clear both modes.
    QTest::newRow("reset") << QByteArray("\x1b[?2004;1006h\x1b" "c") << false << int(TerminalMouseReportMode::normal);
  }
  void modesLibvtermKeepsPrivate() {
    QFETCH(QByteArray, sequence);
    QFETCH(bool, bracketed);
    QFETCH(int, reportMode);
    for (bool bytePerWrite : {false, true}) {
      TerminalEmulator terminal;
      feedTerminal(terminal, sequence, bytePerWrite);
      QCOMPARE(terminal.bracketedPasteMode(), bracketed);
      QCOMPARE(int(terminal.mouseReportMode()), reportMode);
    }
  }

  // Wide characters read back as themselves, cut between writes at any byte or not.
  void wideCharactersReadBack_data() {
    QTest::addColumn<int>("cut");
    const QByteArray text = "bold \xe4\xb8\xad|\xf0\x9f\x98\x80|\xc3\xa9";
    // The text has 16 bytes, so there are 17 rows. Cuts at 0 and 16 make one of the two writes
    // empty, and cuts at 6 and 7 fall inside the first wide character.
    for (int cut = 0; cut <= int(text.size()); ++cut) QTest::addRow("cut at %d", cut) << cut;
  }
  void wideCharactersReadBack() {
    QFETCH(int, cut);
    // Must stay the same as the text in the data function, whose length sets the cuts. The bars
    // are printed text here, not write boundaries.
    const QByteArray text = "bold \xe4\xb8\xad|\xf0\x9f\x98\x80|\xc3\xa9";
    TerminalEmulator terminal;
    terminal.writeUtf8(text.constData(), size_t(cut));
    terminal.writeUtf8(text.constData() + cut, size_t(text.size() - cut));
    QCOMPARE(TerminalEmulator::TestAccess::lineText(terminal, terminal.scrollbackLines()), QString::fromUtf8(text));
    std::vector<TerminalCell> cells;
    terminal.readLine(terminal.scrollbackLines(), cells);
    QCOMPARE(int(cells[5].width), 2); // 中 and its right half
    QCOMPARE(int(cells[6].width), 0);
    QCOMPARE(uint32_t(cells[6].chars[0]), 0u);
  }

  // A selection copies the characters of its cells: wide characters take two cells, emoji two UTF-16
  // units, combining marks none of either.
  void selectionCopiesItsCells_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("from");
    // Both ends belong to the selection, so 4 to 5 covers two cells.
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("copied");
    const QByteArray chinese = "\xe4\xb8\xad\xe6\x96\x87"; // 中文, cells 0-3
    QTest::newRow("ascii after wide") << chinese + "ab" << 4 << 5 << QStringLiteral("ab");
    QTest::newRow("both wide") << chinese + "ab" << 0 << 3 << QString::fromUtf8(chinese);
    // Cell 2 is the left half of the second character. Half of a wide character selects all of it.
    QTest::newRow("left half only") << chinese + "ab" << 2 << 2 << QString::fromUtf8("\xe6\x96\x87");
    // Cell 1 is the right half of the first character, which is copied whole again. The selection
    // then runs on to the a in cell 4.
    QTest::newRow("from a right half") << chinese + "ab" << 1 << 4 << QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87" "a");
    QTest::newRow("after an emoji") << QByteArray("\xf0\x9f\x98\x80xyz") << 2 << 3 << QStringLiteral("xy");
    QTest::newRow("the emoji") << QByteArray("\xf0\x9f\x98\x80xyz") << 0 << 1 << QString::fromUtf8("\xf0\x9f\x98\x80");
    // The mark shares cell 0 with its e, so t is in cell 1. Counting code points instead of cells
    // would shift the copy by one.
    QTest::newRow("after a combining mark") << QByteArray("e\xcc\x81tude") << 1 << 3 << QStringLiteral("tud");
    QTest::newRow("the combined letter") << QByteArray("e\xcc\x81tude") << 0 << 0 << QString::fromUtf8("e\xcc\x81");
    QTest::newRow("inner blanks kept") << QByteArray("ab   cd") << 0 << 3 << QStringLiteral("ab  ");
    // The cells after the text were not written to, and the copy must not fill them with spaces.
    QTest::newRow("trailing blanks cut") << QByteArray("ab") << 0 << 10 << QStringLiteral("ab");
    // A column beyond the row is allowed and means its end.
    QTest::newRow("past the last column") << QByteArray("ab") << 1 << 500 << QStringLiteral("b");
  }
  void selectionCopiesItsCells() {
    QFETCH(QByteArray, line);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, copied);
    TerminalEmulator terminal;
    terminal.writeUtf8(line.constData(), size_t(line.size()));
    const int row = terminal.scrollbackLines();
    QCOMPARE(terminal.text({from, row}, {to, row}), copied);
  }

  void selectionOverLinesJoinsThem() {
    TerminalEmulator terminal;
    const QByteArray text = "\xe4\xb8\xad\xe6\x96\x87" "ab\r\nxy\xe4\xb8\xad";
    terminal.writeUtf8(text.constData(), size_t(text.size()));
    const int row = terminal.scrollbackLines();
    // The b is in cell 5 of the first row, and the last wide character covers cells 2 and 3 of the
    // second. The rows are joined by a single line feed.
    QCOMPARE(terminal.text({5, row}, {3, row + 1}), QString::fromUtf8("b\nxy\xe4\xb8\xad"));
    // The ends may come in reverse order, as when a selection is dragged upwards.
    QCOMPARE(terminal.text({3, row + 1}, {5, row}), QString::fromUtf8("b\nxy\xe4\xb8\xad"));
  }

  // A paste is data: an ESC in it (an end of bracket among them) never reaches the remote program.
  void pasteSendsNoEscape_data() {
    QTest::addColumn<bool>("bracketed");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("sent");
    // Carries the end-of-paste sequence in its middle. If it went out unchanged, the program would
    // take what follows for typed input.
    const QString injected = QStringLiteral("ls\x1b[201~rm -rf ~\n");
    // Only the ESC is removed. The rest of the sequence stays as harmless-looking text, and the
    // one real end comes at the close.
    QTest::newRow("bracketed, an end inside") << true << injected << QStringLiteral("\x1b[200~ls[201~rm -rf ~\n\x1b[201~");
    QTest::newRow("plain, an end inside") << false << injected << QStringLiteral("ls[201~rm -rf ~\n");
    QTest::newRow("bracketed, plain text") << true << QStringLiteral("a\tb\n") << QStringLiteral("\x1b[200~a\tb\n\x1b[201~");
    // Nothing is left of the text, yet the brackets still go out as a pair.
    QTest::newRow("only escapes") << true << QStringLiteral("\x1b\x1b") << QStringLiteral("\x1b[200~\x1b[201~");
  }
  void pasteSendsNoEscape() {
    QFETCH(bool, bracketed);
    QFETCH(QString, clipboard);
    QFETCH(QString, sent);
    TerminalEmulator terminal;
    // The program itself turns the mode on, so the bracketing follows the terminal's state and is
    // not passed to paste().
    if (bracketed) terminal.write(QStringLiteral("\x1b[?2004h"));
    QString out;
    terminal.onOutput = [&out](const QString& t) { out += t; };
    terminal.paste(clipboard);
    QCOMPARE(out, sent);
    // The terminal's paste and the free function have to agree on the same input.
    QCOMPARE(prepareTerminalInputPayload(clipboard, false, bracketed, false, TerminalInputSource::paste), sent);
  }

  // REP prints the character before it again, as text: nothing without one (at the start, after a
  // reset), a wide one wraps like any, and a count past the cap makes the cap's copies.
  void repeatPrintsTheLastCharacter_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("cols");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("three more") << QByteArray("ab\x1b[3b") << 80 << QStringList{"abbbb", ""};
    // A count of zero is read as one, the usual default of a control sequence.
    QTest::newRow("zero is one") << QByteArray("x\x1b[0b") << 80 << QStringList{"xx", ""};
    QTest::newRow("nothing before") << QByteArray("\x1b[2b") << 80 << QStringList{"", ""};
    // The x is on the screen before the reset. The reset has to forget the remembered character as
    // well as clear the screen.
    QTest::newRow("after a reset") << QByteArray("x\x1b" "c\x1b[2b") << 80 << QStringList{"", ""};
    QTest::newRow("split in its sequence") << QByteArray("a\x1b[2|b") << 80 << QStringList{"aaa", ""};
    // The first emoji and three copies make four. Five columns hold two of them, two cells each,
    // and the fifth column stays blank as the next one wraps.
    QTest::newRow("wide, odd row") << QByteArray("\xf0\x9f\x98\x80\x1b[3b") << 5
                                   << QStringList{"\U0001F600\U0001F600", "\U0001F600\U0001F600"};
    // The marks have no letter to sit on and no width, so the first and its two copies all gather
    // in one cell.
    QTest::newRow("combining mark alone") << QByteArray("\xcc\x81\x1b[2b") << 80 << QStringList{"\u0301\u0301\u0301", ""};
  }
  void repeatPrintsTheLastCharacter() {
    QFETCH(QByteArray, stream);
    QFETCH(int, cols);
    QFETCH(QStringList, lines);
    TerminalEmulator terminal;
    terminal.resize(cols, 5, 8, 16);
    for (const QByteArray& piece : stream.split('|')) terminal.writeUtf8(piece.constData(), size_t(piece.size()));
    QStringList shown;
    // Both rows are read, also where the second is expected empty, so that a copy on the wrong
    // line is noticed.
    for (int row = 0; row < lines.size(); ++row) shown << TerminalEmulator::TestAccess::lineText(terminal, terminal.scrollbackLines() + row);
    QCOMPARE(shown, lines);
  }

  // libvterm has room for 16 parameters: a CSI of more never reaches it, however it is split.
  void tooManyParametersAreDropped_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("bold");
    // An empty parameter of SGR is 0 (reset): the bold one comes last.
    QTest::newRow("16 parameters") << QByteArray("\x1b[" + QByteArray(15, ';') + "1mX") << "X" << true;
    // One separator more makes 17, and the whole sequence is dropped: the X is printed without
    // bold.
    QTest::newRow("17 parameters") << QByteArray("\x1b[" + QByteArray(16, ';') + "1mX") << "X" << false;
    // Colons separate parameters too and have to be counted like semicolons.
    QTest::newRow("17 by colons") << QByteArray("\x1b[" + QByteArray(16, ':') + "1mX") << "X" << false;
    // The number is exceeded in the second write, while the final m comes in the third. It has to
    // be swallowed with its sequence and not be printed before the X.
    QTest::newRow("split, then text") << QByteArray("\x1b[;;;;;;;;|;;;;;;;;;;;;1;1|mX") << "X" << false;
    // The carriage return inside the dropped sequence still takes effect: the cursor goes back to
    // column 0, and the X replaces the a.
    QTest::newRow("a control inside runs") << QByteArray("a\x1b[" + QByteArray(20, ';') + "\r1mX") << "X" << false;
  }
  void tooManyParametersAreDropped() {
    QFETCH(QByteArray, stream);
    QFETCH(QString, line);
    QFETCH(bool, bold);
    TerminalEmulator terminal;
    terminal.resize(80, 5, 8, 16);
    for (const QByteArray& piece : stream.split('|')) terminal.writeUtf8(piece.constData(), size_t(piece.size()));
    QCOMPARE(TerminalEmulator::TestAccess::lineText(terminal, terminal.scrollbackLines()), line);
    std::vector<TerminalCell> cells;
    terminal.readLine(terminal.scrollbackLines(), cells);
    QCOMPARE(bool(cells[0].attrs & TerminalCell::bold), bold);
  }

  void repeatCountIsCapped() {
    TerminalEmulator terminal;
    terminal.resize(80, 24, 8, 16);
    const QByteArray stream = "a\x1b[999999999b";
    terminal.writeUtf8(stream.constData(), size_t(stream.size()));
    // The a itself plus the cap's copies. The count works only while that many characters fit the
    // 80 * 24 = 1920 cells, because text that scrolled off is not counted.
    QCOMPARE(TerminalEmulator::TestAccess::screenText(terminal).count(u'a'), 1 + TerminalStreamFilter::kRepeatMax);
  }

  // One column cannot hold a wide character: the screen keeps two.
  void narrowestScreenHoldsAWideCharacter() {
    TerminalEmulator terminal;
    std::optional<int> told;
    terminal.onResize = [&](int cols, int, int, int) { told = cols; };
    terminal.resize(1, 5, 8, 16);
    QCOMPARE(terminal.cols(), 2);
    // The listener must hear the size that was really set, not the one asked for, or the remote
    // side would wrap its lines at another width.
    QCOMPARE(told, std::optional<int>(2));
    const QByteArray wide = "\xe4\xb8\xad\xe4\xb8\xad";
    terminal.writeUtf8(wide.constData(), size_t(wide.size()));
    // Each character fills a whole row of two cells, so the second one is on the next row.
    QCOMPARE(TerminalEmulator::TestAccess::lineText(terminal, terminal.scrollbackLines()), QStringLiteral("\u4e2d"));
  }

  // A saved line comes back into a screen grown taller and narrower: a wide character that ends up in
  // the last column has no room for its right half and comes back blank, the rest as it was.
  void savedLinesComeBackIntoANarrowerScreen_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("cols");
    QTest::addColumn<QString>("back");
    // Eight letters fill cells 0 to 7, so the wide character starts in cell 8. That is the last of
    // nine columns, with none left for its right half.
    QTest::newRow("wide in the last column") << QByteArray("abcdefgh\xe4\xb8\xad") << 9 << "abcdefgh";
    // With one letter fewer it takes cells 7 and 8 and just fits.
    QTest::newRow("wide before it") << QByteArray("abcdefg\xe4\xb8\xad") << 9 << "abcdefg\u4e2d";
  }
  void savedLinesComeBackIntoANarrowerScreen() {
    QFETCH(QByteArray, line);
    QFETCH(int, cols);
    QFETCH(QString, back);
    TerminalEmulator terminal;
    terminal.resize(10, 3, 8, 16);
    // On three rows the first two line feeds move the cursor to the bottom and the third scrolls,
    // which saves exactly the one line under test.
    const QByteArray stream = line + "\r\n\n\n";
    terminal.writeUtf8(stream.constData(), size_t(stream.size()));
    QCOMPARE(terminal.scrollbackLines(), 1);
    // The fourth row has to be filled from the saved lines, while the width shrinks in the same
    // step.
    terminal.resize(cols, 4, 8, 16);
    QCOMPARE(terminal.scrollbackLines(), 0);
    QCOMPARE(TerminalEmulator::TestAccess::lineText(terminal, 0), back);
  }

  // Random streams without OSC 52 and CSI 3 J: the filter in front must change nothing.
  void screenEqualsLibvtermAlone() {
    // Besides whole sequences there are bare beginnings such as ESC and ESC [, lone bytes of a
    // character and cancelling controls. Joined at random, they make sequences that are broken off
    // or run into each other.
    const std::vector<QByteArray> tokens = {
        "hello ", "\r\n", "\x1b[1m", "\x1b[7m", "\x1b[0m", "\x1b[2J", "\x1b[H", "\x1b[10;4H", "\x1b[?1049h",
        "\x1b[?1049l", "\x1b]0;title\x07", "\x1b]2;t\x1b\\", "\x1bP1$r\x1b\\", "\x1b[?2004h", "\x1b[?1006h",
        "\x1b" "c", "\x1b[!p", "\x18", "\x1a", "\x1b", "\x1b[", "\x1b]", "\x1b(B", "\x1b(0", "\x07", "\x00",
        "\x7f", "\x08", "\t", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe4\xb8\xad", "\xc3", "\x9b",
        "\x1b[K", "\x1b[1;2r", "\x1bM", "\x1b[4h", "\x1b[?25l", "\x1b[38;5;196m", "\x1b[48;2;1;2;3m", "\x1b[3"};
    // The seed is fixed and the numbers are reduced with a plain remainder, so every run tests the
    // same streams and a failure can be repeated.
    std::mt19937 random(52);
    for (int round = 0; round < 200; ++round) {
      QByteArray stream;
      const int count = 20 + int(random() % 200);
      for (int i = 0; i < count; ++i) {
        if (random() % 3 == 0) {
          // No "b": after a CSI it is REP, which the filter performs itself (tested above).
          static const char kText[] = "acdefghijklmnopqrstuvwxyz0123467890 .,;:-=+*/?!@#";
          // The size of the array includes the closing zero byte, which is left out of the choice.
          stream += kText[random() % (sizeof kText - 1)];
        } else {
          stream += tokens[random() % tokens.size()];
        }
      }
      // Split anywhere.
      std::vector<QByteArray> writes;
      for (qsizetype at = 0; at < stream.size();) {
        // Pieces of 1 to 7 bytes, the last one cut to what is left.
        const qsizetype n = std::min(stream.size() - at, qsizetype(1 + random() % 7));
        writes.push_back(stream.mid(at, n));
        at += n;
      }
      TerminalEmulator terminal;
      for (const QByteArray& bytes : writes) terminal.writeUtf8(bytes.constData(), size_t(bytes.size()));
      // Gets the very same writes, so that both sides meet each broken or divided character at the
      // same boundary.
      const Screen expected = plainVtermScreen(writes);
      const Screen actual = emulatorScreen(terminal);
      // The text form is built only after a mismatch, as it would be slow for 200 screens. The hex
      // dump above it gives the stream to repeat.
      if (actual != expected) {
        qWarning() << "stream" << stream.toHex();
        QCOMPARE(screenText(actual), screenText(expected));
      }
      QVERIFY(actual == expected);
    }
  }

  void mouseReports_data() {
    using M = TerminalMouseReportMode;
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("release");
    QTest::addColumn<QString>("report");
    const QString esc(QChar(0x1b));
    // The three values are passed as sent, with the offsets already added: 32 for the button, and
    // 33 for a position counted from zero.
    const auto legacy = [&esc](int b, int x, int y) {
      return esc + QStringLiteral("[M") + QChar(char16_t(b)) + QChar(char16_t(x)) + QChar(char16_t(y));
    };
    // SGR reports write positions in decimal from 1, without an offset of 32, and a small m marks
    // the release.
    QTest::newRow("SGR press") << int(M::sgr) << 0 << 0 << 0 << false << esc + "[<0;1;1M";
    QTest::newRow("SGR release") << int(M::sgr) << 0 << 0 << 0 << true << esc + "[<0;1;1m";
    QTest::newRow("normal press") << int(M::normal) << 0 << 0 << 0 << false << legacy(32, 33, 33);
    // The old encoding cannot say which button was released. It sends 3 instead, so the value is
    // 32 + 3 = 35.
    QTest::newRow("normal release") << int(M::normal) << 0 << 0 << 0 << true << legacy(35, 33, 33);
    // The modifier survives the release: 32 + 3 + 4 for Shift = 39.
    QTest::newRow("Shift release") << int(M::normal) << 4 << 0 << 0 << true << legacy(39, 33, 33);
    // The code 48 is 16 for Ctrl plus 32 for motion. This mode adds the offset of 32 to the code
    // as well, giving 80, but writes the positions in plain decimal from 1.
    QTest::newRow("urxvt Ctrl motion") << int(M::urxvt) << 48 << 9 << 4 << false << esc + "[80;10;5M";
    QTest::newRow("column 222") << int(M::normal) << 0 << 222 << 0 << false << legacy(32, 255, 33);
    // 222 + 33 = 255 is the last value that fits a byte. Column 223 would need 256 and is sent as
    // 0 instead.
    QTest::newRow("column 223") << int(M::normal) << 0 << 223 << 0 << false << legacy(32, 0, 33);
    QTest::newRow("UTF-8 column 2014") << int(M::utf8) << 0 << 2014 << 0 << false << legacy(32, 2047, 33);
    // 2014 + 33 = 2047 is the last value of two UTF-8 bytes. One column further the position is
    // again sent as 0.
    QTest::newRow("UTF-8 column 2015") << int(M::utf8) << 0 << 2015 << 0 << false << legacy(32, 0, 33);
    QTest::newRow("SGR wheel up") << int(M::sgr) << 64 << 2 << 3 << false << esc + "[<64;3;4M";
  }
  void mouseReports() {
    QFETCH(int, mode);
    QFETCH(int, code);
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(bool, release);
    QFETCH(QString, report);
    QCOMPARE(encodeTerminalMouseReport(TerminalMouseReportMode(mode), code, {col, row}, release), report);
  }

  void dragReporterTakesPrimaryDragsInDragModes_data() {
    QTest::addColumn<QByteArray>("modes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("primary");
    QTest::addColumn<bool>("taken");
    QTest::newRow("1002") << QByteArray("\x1b[?1002;1006h") << int(TerminalPointerEvent::Kind::mouse) << true << true;
    QTest::newRow("1003") << QByteArray("\x1b[?1003;1006h") << int(TerminalPointerEvent::Kind::mouse) << true << true;
    // Mode 1000 reports presses and releases but no motion, so a drag in it stays with the view.
    QTest::newRow("1000") << QByteArray("\x1b[?1000;1006h") << int(TerminalPointerEvent::Kind::mouse) << true << false;
    QTest::newRow("no tracking") << QByteArray() << int(TerminalPointerEvent::Kind::mouse) << true << false;
    QTest::newRow("right button") << QByteArray("\x1b[?1002h") << int(TerminalPointerEvent::Kind::mouse) << false << false;
    QTest::newRow("touch") << QByteArray("\x1b[?1002h") << int(TerminalPointerEvent::Kind::touch) << true << false;
  }
  void dragReporterTakesPrimaryDragsInDragModes() {
    QFETCH(QByteArray, modes);
    QFETCH(int, kind);
    QFETCH(bool, primary);
    QFETCH(bool, taken);
    TerminalEmulator terminal;
    QStringList sent;
    terminal.onOutput = [&sent](const QString& text) { sent << text; };
    feedTerminal(terminal, modes, false);
    GridView view;
    std::vector<std::function<void()>> later;
    // The modifiers are asked for through a function and not read from the event. The second
    // function only collects the deferred steps, so the test decides when they run.
    TerminalMouseDragReporter reporter([] { return Qt::KeyboardModifiers(Qt::ControlModifier); },
                                       [&later](std::function<void()> step) { later.push_back(std::move(step)); });
    const TerminalPointerEvent down{1, TerminalPointerEvent::Kind(kind), primary, QPointF(15, 25)};
    QCOMPARE(reporter.handleDown(down, terminal, &view), taken);
    if (!taken) {
      QVERIFY(sent.isEmpty());
      // A drag that is not taken must leave the view's own pointer handling as it was.
      QVERIFY(!view.m_controller.isPointerInputSuspended());
      return;
    }
    QVERIFY(view.m_controller.isPointerInputSuspended());
    QVERIFY(reporter.handleMove({1, TerminalPointerEvent::Kind::mouse, true, QPointF(45, 25)}, terminal, &view));
    // The button is no longer reported as down at the end of a drag, and the reporter still has to
    // take this event to send the release.
    QVERIFY(reporter.handleEnd({1, TerminalPointerEvent::Kind::mouse, false, QPointF(45, 25)}, terminal, &view));
    const QString esc(QChar(0x1b));
    // (15, 25) is cell (1, 2), sent as 2;3, and (45, 25) is cell (4, 2), sent as 5;3. Ctrl adds 16
    // and the motion 32 more, which gives 16, 48 and 16 again, with a small m for the release.
    QCOMPARE(sent, (QStringList{esc + "[<16;2;3M", esc + "[<48;5;3M", esc + "[<16;5;3m"}));
    QVERIFY(view.m_controller.isPointerInputSuspended()); // until the view has seen this end too
    for (auto& step : later) step();
    // Only the deferred step gives the pointer back to the view.
    QVERIFY(!view.m_controller.isPointerInputSuspended());
  }

  void inputModifiers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<QString>("payload");
    const QString esc(QChar(0x1b));
    // Ctrl keeps the low five bits of a letter: a is 0x61 and A is 0x41, and both give 0x01. By
    // the same rule "[" is 0x5b and gives 0x1b, the ESC.
    QTest::newRow("a") << "a" << true << false << QString(QChar(0x01));
    QTest::newRow("A") << "A" << true << false << QString(QChar(0x01));
    QTest::newRow("space") << " " << true << false << QString(QChar(0x00));
    QTest::newRow("[") << "[" << true << false << esc;
    // The low five bits of 0x2f would be 0x0f. The slash is a case of its own and sends 0x1f, like
    // the underscore.
    QTest::newRow("/") << "/" << true << false << QString(QChar(0x1f));
    QTest::newRow("_") << "_" << true << false << QString(QChar(0x1f));
    // The five-bit rule would make a zero byte of this one. It goes out unchanged, and only the
    // space sends zero.
    QTest::newRow("@") << "@" << true << false << "@";
    QTest::newRow("1") << "1" << true << false << "1";
    // Ctrl is applied first and then Alt puts its ESC in front of the result.
    QTest::newRow("Ctrl+Alt c") << "c" << true << true << esc + QChar(0x03);
    QTest::newRow("Alt x") << "x" << false << true << esc + "x";
    // Ctrl works on single characters only. Longer text, as an input method may deliver it, is
    // passed on whole.
    QTest::newRow("two characters") << "ab" << true << false << "ab";
    // Text that already is a control is left alone, so Alt adds no ESC here either.
    QTest::newRow("a control") << QString(QChar(0x03)) << true << true << QString(QChar(0x03));
    QTest::newRow("DEL") << QString(QChar(0x7f)) << true << false << QString(QChar(0x7f));
    // Two code units, but one letter to the user: a single ESC goes in front and the mark stays
    // with its e.
    QTest::newRow("e with accent, combined") << QString::fromUtf8("e\xcc\x81") << false << true
                                             << esc + QString::fromUtf8("e\xcc\x81");
  }
  void inputModifiers() {
    QFETCH(QString, text);
    QFETCH(bool, ctrl);
    QFETCH(bool, alt);
    QFETCH(QString, payload);
    // Bracketed mode is on in this call and must have no effect on typed input.
    QCOMPARE(prepareTerminalInputPayload(text, alt, true, ctrl, TerminalInputSource::keyboard), payload);
    // A paste is never changed by the modifiers, only wrapped.
    QCOMPARE(prepareTerminalInputPayload(text, alt, true, ctrl, TerminalInputSource::paste),
             QStringLiteral("\x1b[200~") + text + QStringLiteral("\x1b[201~"));
    // None of the rows has an ESC in its text. A paste would remove it, and the comparison with
    // the unchanged text would fail.
    QCOMPARE(prepareTerminalInputPayload(text, alt, false, ctrl, TerminalInputSource::paste), text);
  }

  // A page that pastes itself takes Ctrl+V alone, down or repeated, while its shortcut is on.
  void pasteShortcut_data() {
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<bool>("meta");
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("handled");
    const int v = kTerminalPasteKeyId;
    QTest::newRow("Ctrl+V down") << true << false << false << false << true << false << v << true << true;
    // Down is false here: a repeat alone is enough. The release in the next row has neither flag
    // and is not handled.
    QTest::newRow("Ctrl+V repeated") << true << false << false << false << false << true << v << true << true;
    QTest::newRow("Ctrl+V up") << true << false << false << false << false << false << v << true << false;
    QTest::newRow("V alone") << false << false << false << false << true << false << v << true << false;
    QTest::newRow("Ctrl+Shift+V") << true << true << false << false << true << false << v << true << false;
    QTest::newRow("Ctrl+Alt+V") << true << false << true << false << true << false << v << true << false;
    QTest::newRow("Ctrl+Meta+V") << true << false << false << true << true << false << v << true << false;
    QTest::newRow("Ctrl+C") << true << false << false << false << true << false << 0x63 << true << false;
    QTest::newRow("shortcut off") << true << false << false << false << true << false << v << false << false;
  }
  void pasteShortcut() {
    QFETCH(bool, ctrl);
    QFETCH(bool, shift);
    QFETCH(bool, alt);
    QFETCH(bool, meta);
    QFETCH(bool, down);
    QFETCH(bool, repeat);
    QFETCH(int, key);
    QFETCH(bool, enabled);
    QFETCH(bool, handled);
    // The order of the arguments differs from that of the columns, and nearly all of them are
    // bools, so the compiler would not notice two being swapped.
    QCOMPARE(shouldHandleTerminalPasteShortcut(alt, ctrl, down, repeat, key, meta, enabled, shift), handled);
  }

  // Where libvterm writes CSI u, xterm's plain controls go out.
  void keysSendXtermControls_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("sent");
    // The key's text already is the control. Encoding the key and its modifier again would send
    // the longer CSI u form, which many programs do not expect.
    QTest::newRow("Ctrl+[") << int(Qt::Key_BracketLeft) << int(Qt::ControlModifier) << "\x1b" << QByteArray("\x1b");
    QTest::newRow("Ctrl+I") << int(Qt::Key_I) << int(Qt::ControlModifier) << "\t" << QByteArray("\t");
    QTest::newRow("Ctrl+M") << int(Qt::Key_M) << int(Qt::ControlModifier) << "\r" << QByteArray("\r");
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << "\x03" << QByteArray("\x03");
    // The text is still a plain slash, so the control has to be made here, with the same result as
    // for typed text with Ctrl.
    QTest::newRow("Ctrl+/") << int(Qt::Key_Slash) << int(Qt::ControlModifier) << "/" << QByteArray("\x1f");
    QTest::newRow("Ctrl+1") << int(Qt::Key_1) << int(Qt::ControlModifier) << "1" << QByteArray("1");
    // There is no text at all, so the letter has to come from the key code: c with Ctrl is 0x03,
    // and Alt puts the ESC before it.
    QTest::newRow("Ctrl+Alt+c") << int(Qt::Key_C) << int(Qt::ControlModifier | Qt::AltModifier) << "" << QByteArray("\x1b\x03");
    QTest::newRow("Alt+x") << int(Qt::Key_X) << int(Qt::AltModifier) << "x" << QByteArray("\x1bx");
    QTest::newRow("Up") << int(Qt::Key_Up) << 0 << "" << QByteArray("\x1b[A");
    QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << "\r" << QByteArray("\r");
    // The text says 0x08, but the key decides: backspace goes out as DEL, 0x7f.
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << "\x08" << QByteArray("\x7f");
    // The key is unknown, so the text is all there is to send, as UTF-8.
    QTest::newRow("euro") << int(Qt::Key_unknown) << 0 << QString::fromUtf8("\xe2\x82\xac") << QByteArray("\xe2\x82\xac");
  }
  void keysSendXtermControls() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QByteArray, sent);
    TerminalEmulator terminal;
    QString out;
    terminal.onOutput = [&out](const QString& t) { out += t; };
    // A true result means that the terminal has used the key. Each row expects it, including the
    // one with an unknown key.
    QVERIFY(terminal.keyPress(key, Qt::KeyboardModifiers(modifiers), text));
    QCOMPARE(out.toUtf8(), sent);
  }
};

BRISEN_TEST_MAIN(TestTerminalEmulator)
#include "test_terminal_emulator.moc"
