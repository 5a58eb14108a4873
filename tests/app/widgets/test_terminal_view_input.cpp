// A terminal view as the terminal page builds it (its shortcut map, the copy key handler, the right
// button) behind the mouse layer, offscreen: what each key and button sends to the remote program
// or puts on the clipboard, the wheel in both buffers, and a selection dragged past the view's top
// on a clock driven by hand.

#include "widgets/terminal_mouse_interaction.h"
#include "widgets/terminal_view.h"
#include "models/tavrisol_terminal.h"
#include "models/terminal_copy_shortcut.h"

#include "manual_clock.h"
#include "test_main.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

namespace {

// Input reaches a live terminal view as Qt events, and the tests compare what comes out at two
// collecting points: `sent`, filled by the terminal's output callback, and `written`, filled by
// this coroutine in place of a real clipboard write. ViewBench ties terminal, controller and mouse
// layer together; a test sets modes or a selection first, clears `sent` where it checks output,
// then delivers the event. Pastes still read the application clipboard, which outlives a bench, so
// the tests that paste set it themselves. Drag scrolling runs on the bench's manual clock and
// needs no real waiting.
QCoro::Task<bool> recordClipboardWrite(QStringList* written, QString text) {
  *written << text;
  co_return true;
}

// The page's layer over a terminal of its own; what the terminal sends is kept in `sent`.
struct ViewBench {
  // The forty lines overfill the 200 pixel high view, which gives the wheel and drag tests
  // scrollback to move into. The callbacks capture `this`, so a bench has to stay at the address
  // where it was built.
  ViewBench() {
    terminal.onOutput = [this](const QString& text) { sent += text; };
    TerminalMouseInteraction::Options options;
    options.shortcuts = platformTerminalShortcuts();
    // A plain lambda that forwards to a coroutine function: the pointer and the text become
    // parameters held in the coroutine's own frame, so the running task does not depend on this
    // closure staying alive.
    const TerminalClipboardSetter write = [this](QString text) { return recordClipboardWrite(&written, std::move(text)); };
    options.keyHandler = terminalCopyHandler(terminal, controller, write);
    // The tapped cell is ignored. The clipboard text is read at the tap, not when the bench is
    // built, so a test may set it after creating the bench.
    options.onSecondaryTapDown = [this, write](TerminalCellPos) {
      terminalSecondaryTap(terminal, controller, write, [] { return QGuiApplication::clipboard()->text(); });
    };
    options.clock = clock;
    layer = std::make_unique<TerminalMouseInteraction>(terminal, controller, options);
    layer->resize(400, 200);
    layer->show();
    view()->setFocus();
    for (int i = 0; i < 40; ++i) terminal.write(QStringLiteral("line %1\r\n").arg(i));
  }
  TerminalView* view() const { return layer->view(); }
  void selectFirstRowWord() {
    const int top = terminal.lineCount() - terminal.rows();
    controller.setSelection(terminal.anchorAt({0, top}), terminal.anchorAt({3, top}));
  }
  QString firstRowWord() const { return TerminalEmulator::TestAccess::lineText(terminal, terminal.lineCount() - terminal.rows()).left(4); }
  // Gives a point two pixels in from the cell's left and top edges, in view coordinates. Column
  // and row count from 0, so (3, 2) shows up as 4;3 in the mouse reports, which count from 1.
  QPoint cellCenter(int col, int row) const {
    return QPoint(int(TerminalView::TestAccess::padding(*view()).left() + col * TerminalView::TestAccess::cellWidth(*view()) + 2),
                  int(TerminalView::TestAccess::padding(*view()).top() + row * TerminalView::TestAccess::cellHeight(*view()) + 2));
  }
  // The pixel delta stays empty so that the angle alone decides the distance. 120 is one notch of
  // a common wheel, and a positive angle turns it up.
  void wheel(int angle) {
    const QPointF at = cellCenter(3, 2);
    QWheelEvent event(at, view()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view(), &event);
  }

  TavrisolTerminal terminal{[] { return TerminalClipboardWritePermission::denied; }, [](const QString&) {},
                            [](const QString&) {}};
  TerminalController controller;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // Declared after the terminal, the controller and the clock it works with, so it is destroyed
  // before them.
  std::unique_ptr<TerminalMouseInteraction> layer;
  QString sent;
  QStringList written;
};

} // namespace

class TestTerminalViewInput : public QObject {
  Q_OBJECT

private slots:
  void keys_data() {
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("bracketed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("copied");
    const int ctrl = int(Qt::ControlModifier);
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    // Control characters follow the letter's place in the alphabet: C is the third, hence \x03,
    // and V the 22nd, hence \x16 further down. An empty `sent` here shows that the copy swallowed
    // the interrupt.
    QTest::newRow("Ctrl+C with a selection: copied, nothing sent") << true << false << int(Qt::Key_C) << ctrl << QString() << true;
    QTest::newRow("Ctrl+C without: the interrupt") << false << false << int(Qt::Key_C) << ctrl << QStringLiteral("\x03") << false;
    QTest::newRow("Ctrl+Shift+C: sent, even with a selection")
        << true << false << int(Qt::Key_C) << ctrlShift << QStringLiteral("\x03") << false;
    QTest::newRow("Ctrl+V pastes") << false << false << int(Qt::Key_V) << ctrl << QStringLiteral("pasted text") << false;
    // With mode 2004 on, the terminal puts ESC[200~ and ESC[201~ around a paste so that the remote
    // program can tell it from typing.
    QTest::newRow("Ctrl+V pastes bracketed under 2004")
        << false << true << int(Qt::Key_V) << ctrl << QStringLiteral("\x1b[200~pasted text\x1b[201~") << false;
    QTest::newRow("Ctrl+Shift+V: a key, no paste") << false << false << int(Qt::Key_V) << ctrlShift << QStringLiteral("\x16")
                                                   << false;
    QTest::newRow("a letter") << true << false << int(Qt::Key_X) << 0 << QStringLiteral("x") << false;
  }
  void keys() {
    QFETCH(bool, selected);
    QFETCH(bool, bracketed);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, sent);
    QFETCH(bool, copied);
    ViewBench b;
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted text"));
    if (bracketed) b.terminal.write(QStringLiteral("\x1b[?2004h"));
    if (selected) b.selectFirstRowWord();
    const QString word = b.firstRowWord();
    // Drops whatever the terminal sent during setup, so the comparison sees the output of this key
    // alone.
    b.sent.clear();
    QTest::keyClick(b.view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCoreApplication::processEvents();
    QCOMPARE(b.sent, sent);
    // Comparing the whole list also catches a second copy of the same word, not just a missing or
    // wrong one.
    QCOMPARE(b.written, copied ? QStringList{word} : QStringList{});
  }

  void aHeldCtrlCCopiesOnce() {
    ViewBench b;
    b.selectFirstRowWord();
    b.sent.clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    // The last argument marks the event as an auto-repeat. Treated as fresh presses, the two
    // repeats would either copy again or send \x03, and the two comparisons at the end rule out
    // both.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"), true);
    QApplication::sendEvent(b.view(), &press);
    QApplication::sendEvent(b.view(), &repeat);
    QApplication::sendEvent(b.view(), &repeat);
    QCoreApplication::processEvents();
    QCOMPARE(b.written.size(), 1);
    QCOMPARE(b.sent, QString());
  }

  void ctrlASelectsTheLastScreenful() {
    ViewBench b;
    QTest::keyClick(b.view(), Qt::Key_A, Qt::ControlModifier);
    const auto& selection = b.controller.selection();
    QVERIFY(selection.has_value());
    const int rows = b.terminal.rows();
    const int last = b.terminal.lineCount() - 1;
    QCOMPARE(b.terminal.resolve(selection->first), std::optional<TerminalCellPos>({0, last - rows + 1}));
    QCOMPARE(b.terminal.resolve(selection->second), std::optional<TerminalCellPos>({b.terminal.cols() - 1, last}));
    QCOMPARE(b.sent, QString());
  }

  void rightButton_data() {
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("tracked");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("copied");
    QTest::newRow("a selection: copied and cleared") << true << false << QString() << true;
    QTest::newRow("none: the clipboard pasted") << false << false << QStringLiteral("pasted text") << false;
    // Button 2 is the right one in SGR reports; the final M marks the press and the m the release.
    // The selection is there to show that a tracked click neither copies nor clears it.
    QTest::newRow("tracked: reported, nothing else") << true << true << QStringLiteral("\x1b[<2;4;3M\x1b[<2;4;3m") << false;
  }
  void rightButton() {
    QFETCH(bool, selected);
    QFETCH(bool, tracked);
    QFETCH(QString, sent);
    QFETCH(bool, copied);
    ViewBench b;
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted text"));
    if (tracked) b.terminal.write(QStringLiteral("\x1b[?1000h\x1b[?1006h"));
    if (selected) b.selectFirstRowWord();
    const QString word = b.firstRowWord();
    b.sent.clear();
    QTest::mouseClick(b.view(), Qt::RightButton, Qt::NoModifier, b.cellCenter(3, 2));
    QCoreApplication::processEvents();
    QCOMPARE(b.sent, sent);
    QCOMPARE(b.written, copied ? QStringList{word} : QStringList{});
    // Only a copy clears the selection: the first row ends without one, the tracked row keeps its
    // own, and the paste row never had any.
    QCOMPARE(b.controller.hasSelection(), selected && !copied);
  }

  void wheel_data() {
    QTest::addColumn<QString>("modes");
    QTest::addColumn<int>("angle");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<int>("scrolled");
    const QString alt = QStringLiteral("\x1b[?1049h");
    const QString up3 = QStringLiteral("\x1b[A\x1b[A\x1b[A");
    QTest::newRow("alternate, untracked: arrow keys") << alt << 120 << up3 << 0;
    QTest::newRow("alternate, untracked, down") << alt << -120 << QStringLiteral("\x1b[B\x1b[B\x1b[B") << 0;
    QTest::newRow("alternate, cursor keys in application mode")
        << alt + QStringLiteral("\x1b[?1h") << 120 << QStringLiteral("\x1bOA\x1bOA\x1bOA") << 0;
    // 64 is the code for wheel up. One notch counts as three lines, so the same report is sent
    // three times, for cell (3, 2) as 4;3.
    QTest::newRow("alternate, tracked: reports at the pointer")
        << alt + QStringLiteral("\x1b[?1000h\x1b[?1006h") << 120 << QStringLiteral("\x1b[<64;4;3M").repeated(3) << 0;
    // 40 of 120 is a third of a notch, and a third of three lines is one arrow key.
    QTest::newRow("alternate, a third of a notch: one line") << alt << 40 << QStringLiteral("\x1b[A") << 0;
    QTest::newRow("main buffer: scrolls back") << QString() << 120 << QString() << 3;
    // Mouse tracking diverts the wheel only in the alternate buffer; here the view scrolls and the
    // program hears nothing.
    QTest::newRow("main buffer, tracked: scrolls too") << QStringLiteral("\x1b[?1000h") << 120 << QString() << 3;
  }
  void wheel() {
    QFETCH(QString, modes);
    QFETCH(int, angle);
    QFETCH(QString, sent);
    QFETCH(int, scrolled);
    ViewBench b;
    b.terminal.write(modes);
    b.sent.clear();
    // The pointer rests on a cell first, as it does before a wheel turn.
    QTest::mouseMove(b.view(), b.cellCenter(3, 2));
    b.wheel(angle);
    QCOMPARE(b.sent, sent);
    QCOMPARE(TerminalView::TestAccess::scrollOffset(*b.view()), scrolled);
  }

  // The move above the view scrolls one line at once, and the next 100 ms on the manual clock add
  // two more, giving 3. After the release the same advance must leave the offset at 3, which shows
  // that the repeating scroll ended with the drag.
  void aSelectionDraggedAboveScrollsBack() {
    ViewBench b;
    QTest::mousePress(b.view(), Qt::LeftButton, Qt::NoModifier, b.cellCenter(2, 3));
    // A move is not caused by a button, so the changed button is NoButton while LeftButton is
    // listed as held; the held button is what makes this a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(20, -200), b.view()->mapToGlobal(QPointF(20, -200)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b.view(), &move);
    QCOMPARE(TerminalView::TestAccess::scrollOffset(*b.view()), 1);
    b.clock->advance(std::chrono::milliseconds(100));
    QCOMPARE(TerminalView::TestAccess::scrollOffset(*b.view()), 3);
    QCoreApplication::processEvents();
    QVERIFY(b.controller.hasSelection());
    QTest::mouseRelease(b.view(), Qt::LeftButton, Qt::NoModifier, b.cellCenter(2, 0));
    QVERIFY(!TerminalMouseInteractionState::TestAccess::dragging(TerminalMouseInteraction::TestAccess::state(*b.layer)));
    b.clock->advance(std::chrono::milliseconds(100));
    QCOMPARE(TerminalView::TestAccess::scrollOffset(*b.view()), 3);
  }
};

// The class with Q_OBJECT lives in a .cpp, so its moc output has to be included here, after the
// class definition.
BRISEN_TEST_MAIN(TestTerminalViewInput)
#include "test_terminal_view_input.moc"
