// The terminal view's mouse layer without a widget: auto-scroll of a selection dragged past the
// view's edges on a clock driven by hand, the anchor of the drag, the end of a drag when the buffer
// switches, wheel reports at the cell under the pointer, and the terminal's mouse handler put back.

#include "models/terminal_emulator.h"
#include "models/terminal_mouse_handler.h"

#include "manual_clock.h"
#include "test_main.h"

#include <QTest>

#include <deque>

namespace {

// With 10-pixel cells, 20 columns and 10 rows the view is 200 by 100 pixels, so the points in the
// tests turn into cells by hand: {35, 25} is column 3, row 2, and y = 100 is the first position
// below the view.
constexpr int kMouseCell = 10;
constexpr int kMouseCols = 20;
constexpr int kMouseRows = 10;

// A view of the terminal's rows, 10 pixels to a cell, with its own scroll position; global and
// view coordinates are the same.
class CellGridView : public TerminalMouseView {
public:
  // Both the view and its scroll controller refer to the terminal without owning it, so the
  // terminal must outlive the view; MouseBench declares it first for that reason.
  explicit CellGridView(TerminalEmulator& terminal)
      : m_terminal(terminal), m_scroll([&terminal] { return &terminal; }) {
    m_scroll.attach([] {});
  }
  // Turns a buffer cell into a screen cell by taking off the lines in the scroll-back. Columns and
  // lines count from 0 here, while the reports sent to the program count from 1.
  TerminalCellPos cellAt(QPointF global) const override {
    const TerminalCellPos cell = bufferCellAt(global);
    return {cell.col, cell.line - m_terminal.scrollbackLines()};
  }
  TerminalController& controller() override { return m_controller; }
  QPointF toLocal(QPointF global) const override { return global; }
  QSizeF viewSize() const override { return {kMouseCols * kMouseCell, kMouseRows * kMouseCell}; }
  // Points outside the view are clamped to its edge cells, so a pointer dragged past an edge still
  // names a visible cell: {72, -8} gives column 7 and row -1, which becomes row 0. The line
  // depends on the scroll position, so the same point names another line after scrolling.
  TerminalCellPos bufferCellAt(QPointF local) const override {
    const int col = std::clamp(int(std::floor(local.x() / kMouseCell)), 0, kMouseCols - 1);
    const int row = std::clamp(int(std::floor(local.y() / kMouseCell)), 0, kMouseRows - 1);
    return {col, firstVisibleLine() + row};
  }
  // The start is an anchor that the caller keeps, while the end is worked out anew from the point
  // and the current scroll position. That is how a pointer at rest above the view selects further
  // as lines scroll in.
  void selectCharacters(const TerminalAnchor& from, QPointF local) override {
    m_controller.setSelection(from, m_terminal.anchorAt(bufferCellAt(local)));
  }
  TerminalScrollController& scrollController() override { return m_scroll; }
  // With no lines back the last 10 lines of the buffer show; scrolling back one line lowers the
  // result by one.
  int firstVisibleLine() const { return m_terminal.lineCount() - kMouseRows - m_scroll.linesBack(); }

  TerminalEmulator& m_terminal;
  // MouseBench passes this same controller to the interaction state, so selections made by the
  // view and by the state end in one place.
  TerminalController m_controller;
  TerminalScrollController m_scroll;
};

// The pointer number is the same for all events, so a press, its moves and its release belong to
// one gesture. A release is made with primary false.
TerminalPointerEvent mousePointerAt(QPointF at, bool primary = true) {
  TerminalPointerEvent e;
  e.pointer = 1;
  e.globalPosition = at;
  e.primaryDown = primary;
  return e;
}

// The terminal of every test: 50 numbered lines, most of them in the scroll-back.
struct MouseBench {
  // The lines are written before the output callback is set, and the view is handed over last,
  // since the state finds cells and scrolls through it.
  MouseBench() {
    terminal.resize(kMouseCols, kMouseRows, kMouseCell, kMouseCell);
    // Fifty lines on a 10-row screen leave at least 40 above it, enough for the upward scrolling
    // in these tests.
    for (int i = 0; i < 50; ++i) terminal.write(QStringLiteral("line %1\r\n").arg(i));
    terminal.onOutput = [this](const QString& text) { output += text; };
    // Steps that the state puts off until after the event land in a queue and do not run until a
    // test calls endEvent(). The modifiers are read through a callback, so they are those held at
    // the time of the call.
    state = std::make_unique<TerminalMouseInteractionState>(
        terminal, view.m_controller, clock, [this](std::function<void()> step) { afterEvent.push_back(std::move(step)); },
        [this] { return modifiers; });
    state->setView(&view);
  }
  // Runs what waits for the end of the current event.
  void endEvent() {
    // Each step is taken off the queue before it runs, so a step may safely queue another, which
    // the same loop then runs too.
    while (!afterEvent.empty()) {
      auto step = std::move(afterEvent.front());
      afterEvent.pop_front();
      step();
    }
  }
  // The order of the fields matters: the view is built from the terminal, and the state, declared
  // last, is destroyed first, while the terminal whose mouse handler it puts back still exists.
  TerminalEmulator terminal;
  CellGridView view{terminal};
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::deque<std::function<void()>> afterEvent;
  Qt::KeyboardModifiers modifiers;
  QString output;
  std::unique_ptr<TerminalMouseInteractionState> state;
};

} // namespace

// Every test builds a bench or terminals of its own, so the clock, the scroll position and the
// collected output start afresh. TestAccess reads the state's private drag and timer values.
class TestTerminalMouse : public QObject {
  Q_OBJECT

private slots:
  // Both distances must give the same offsets: how far the pointer is past the edge does not
  // change the speed.
  void autoScrollAtAFixedSpeed_data() {
    QTest::addColumn<double>("y");
    QTest::newRow("1 px above") << -1.0;
    QTest::newRow("200 px above") << -200.0;
  }
  void autoScrollAtAFixedSpeed() {
    QFETCH(double, y);
    MouseBench b;
    TerminalScrollController& scroll = b.view.scrollController();
    // The offset counts from the oldest line, so it is largest at the bottom and falls by one for
    // each line scrolled up.
    const int bottom = scroll.offset();
    QVERIFY(bottom > 30);
    b.state->handlePointerDown(mousePointerAt({50, 50}));
    b.state->handlePointerMove(mousePointerAt({50, y}));
    QCOMPARE(scroll.offset(), bottom - 1); // a line at once
    QCOMPARE(TerminalMouseInteractionState::TestAccess::direction(*b.state), -1);
    // One millisecond short of the period nothing may move yet; the next advance of 1 ms completes
    // the 50.
    b.clock->advance(std::chrono::milliseconds(49));
    QCOMPARE(scroll.offset(), bottom - 1);
    b.clock->advance(std::chrono::milliseconds(1));
    QCOMPARE(scroll.offset(), bottom - 2); // then one every 50 ms
    // One advance over two periods must fire the timer twice: 100 ms take the offset from bottom -
    // 2 to bottom - 4.
    b.clock->advance(std::chrono::milliseconds(100));
    QCOMPARE(scroll.offset(), bottom - 4);
    // Back inside: it stops at once.
    b.state->handlePointerMove(mousePointerAt({50, 30}));
    QCOMPARE(TerminalMouseInteractionState::TestAccess::direction(*b.state), 0);
    QVERIFY(!TerminalMouseInteractionState::TestAccess::autoScrollTimerActive(*b.state));
    // A timer still running would scroll ten more lines in this time.
    b.clock->advance(std::chrono::milliseconds(500));
    QCOMPARE(scroll.offset(), bottom - 4);
  }

  // The inside of the view runs from 0 up to but not including its height: y = 0 does not scroll,
  // y = 100 does. The moved column is the single line scrolled at once, before any time passes.
  void edgesOfTheView_data() {
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("moved");
    QTest::newRow("y = 0") << 0.0 << 0 << 0;
    QTest::newRow("inside") << 55.0 << 0 << 0;
    QTest::newRow("y = height") << double(kMouseRows * kMouseCell) << 1 << 1;
    QTest::newRow("below") << double(kMouseRows * kMouseCell) + 30 << 1 << 1;
  }
  void edgesOfTheView() {
    QFETCH(double, y);
    QFETCH(int, direction);
    QFETCH(int, moved);
    // The direction is checked first as a plain calculation and then through a real press and
    // move, so a failure shows which of the two is at fault.
    QCOMPARE(TerminalMouseInteractionState::TestAccess::directionFor({5, y}, {kMouseCols * kMouseCell, kMouseRows * kMouseCell}), direction);
    MouseBench b;
    TerminalScrollController& scroll = b.view.scrollController();
    scroll.jumpTo(20); // room to scroll both ways
    b.state->handlePointerDown(mousePointerAt({50, 50}));
    b.state->handlePointerMove(mousePointerAt({50, y}));
    QCOMPARE(scroll.offset(), 20 + moved);
    QCOMPARE(TerminalMouseInteractionState::TestAccess::direction(*b.state), direction);
  }

  void theEndOfTheScrollBackStopsTheTimer() {
    MouseBench b;
    TerminalScrollController& scroll = b.view.scrollController();
    // One line is left above. The move scrolls it at once, from 1 to 0, and as that step did move
    // something the timer still starts; its first tick finds nothing left and stops it.
    scroll.jumpTo(1);
    b.state->handlePointerDown(mousePointerAt({50, 50}));
    b.state->handlePointerMove(mousePointerAt({50, -20}));
    QCOMPARE(scroll.offset(), 0);
    QVERIFY(TerminalMouseInteractionState::TestAccess::autoScrollTimerActive(*b.state));
    b.clock->advance(std::chrono::milliseconds(50)); // nothing left to scroll
    QCOMPARE(scroll.offset(), 0);
    QCOMPARE(TerminalMouseInteractionState::TestAccess::direction(*b.state), 0);
    QVERIFY(!TerminalMouseInteractionState::TestAccess::autoScrollTimerActive(*b.state));
    // Asking the clock as well proves that the timer itself is gone, not merely forgotten by the
    // state.
    QCOMPARE(b.clock->activeTimers(), 0);
    // A later movement above tries one step and starts no timer, as nothing can scroll.
    b.state->handlePointerMove(mousePointerAt({50, -40}));
    QCOMPARE(TerminalMouseInteractionState::TestAccess::direction(*b.state), 0);
    QVERIFY(!TerminalMouseInteractionState::TestAccess::autoScrollTimerActive(*b.state));
    QVERIFY(TerminalMouseInteractionState::TestAccess::dragging(*b.state));
  }

  void theSelectionKeepsTheCellWhereTheDragBegan() {
    MouseBench b;
    TerminalController& controller = b.view.m_controller;
    // The buffer cell is taken before the drag because the same point names another line once the
    // view has scrolled.
    const TerminalCellPos pressed = b.view.bufferCellAt({35, 55}); // column 3, row 5 of the screen
    b.state->handlePointerDown(mousePointerAt({35, 55}));
    // The view's own drag handling selects within its reach; auto-scroll then moves the anchor out.
    b.state->handlePointerMove(mousePointerAt({35, -5}));
    // One line went at once and 250 ms add five more, so the pressed line, first in row 5, now
    // lies 11 rows below the top of a 10-row view.
    b.clock->advance(std::chrono::milliseconds(250));
    QVERIFY(TerminalMouseInteractionState::TestAccess::autoScrolled(*b.state));
    b.state->handlePointerMove(mousePointerAt({72, -8}));
    // Whatever the move put off until the end of the event must run before the selection is read.
    b.endEvent();
    const auto& selection = controller.selection();
    QVERIFY(selection.has_value());
    QCOMPARE(b.terminal.resolve(selection->first), std::optional<TerminalCellPos>(pressed));
    // x = 72 is column 7, and y = -8 is clamped to the first visible row.
    const TerminalCellPos top{7, b.view.firstVisibleLine()};
    QCOMPARE(b.terminal.resolve(selection->second), std::optional<TerminalCellPos>(top));
    QVERIFY(b.view.firstVisibleLine() < pressed.line - 5); // the press is out of view
    // The release draws it once more and ends the drag.
    b.state->handlePointerEnd(mousePointerAt({72, -8}, false));
    QVERIFY(!TerminalMouseInteractionState::TestAccess::dragging(*b.state));
    QVERIFY(controller.selection().has_value());
  }

  void aBufferSwitchEndsTheDrag() {
    MouseBench b;
    b.state->handlePointerDown(mousePointerAt({35, 55}));
    // Starting without a selection means that one found later could have come from nothing but the
    // drag that should have ended.
    b.view.m_controller.clearSelection();
    b.terminal.write(QStringLiteral("\x1b[?1049h")); // a full-screen program starts
    b.state->handlePointerMove(mousePointerAt({35, -5}));
    QVERIFY(!TerminalMouseInteractionState::TestAccess::dragging(*b.state));
    QCOMPARE(TerminalMouseInteractionState::TestAccess::direction(*b.state), 0);
    QVERIFY(!b.view.m_controller.hasSelection());
    b.state->handlePointerEnd(mousePointerAt({35, -5}, false));
    QVERIFY(!b.view.m_controller.hasSelection());
  }

  // With button tracking on, the press belongs to the remote program, so it is sent as a report
  // and starts no drag. In the SGR encoding the report ends in M for a press and m for the
  // release, and pixel {0, 0} is cell 1;1.
  void aReportedPressIsNoSelectionDrag() {
    MouseBench b;
    b.terminal.write(QStringLiteral("\x1b[?1002h\x1b[?1006h"));
    b.state->handlePointerDown(mousePointerAt({0, 0}));
    QVERIFY(!TerminalMouseInteractionState::TestAccess::dragging(*b.state));
    QCOMPARE(b.output, QStringLiteral("\x1b[<0;1;1M"));
    b.state->handlePointerEnd(mousePointerAt({0, 0}, false));
    QCOMPARE(b.output, QStringLiteral("\x1b[<0;1;1M\x1b[<0;1;1m"));
  }

  // The pointer at {35, 25} is cell 3, 2 counted from 0, reported as 4;3. The wheel is button 64
  // upwards and 65 downwards. The normal encoding adds 32 to each value, so wheel down there is
  // sent as the characters 97, 36 and 35. An empty report means that the terminal must not take
  // the event.
  void wheelReportsAtTheCellUnderThePointer_data() {
    QTest::addColumn<QString>("modes");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<QString>("report");
    const int up = int(TerminalMouseButton::wheelUp);
    const int down = int(TerminalMouseButton::wheelDown);
    const QString sgr = QStringLiteral("\x1b[?1000h\x1b[?1006h");
    QTest::newRow("up") << sgr << up << true << false << QStringLiteral("\x1b[<64;4;3M");
    QTest::newRow("down") << sgr << down << true << false << QStringLiteral("\x1b[<65;4;3M");
    QTest::newRow("up with Ctrl: no modifier bits") << sgr << up << true << true << QStringLiteral("\x1b[<64;4;3M");
    QTest::newRow("release: nothing") << sgr << up << false << false << QString();
    QTest::newRow("not tracked: nothing") << QString() << up << true << false << QString();
    QTest::newRow("any-event tracking, normal encoding")
        << QStringLiteral("\x1b[?1003h") << down << true << false
        << QStringLiteral("\x1b[M") + QChar(65 + 32) + QChar(4 + 32) + QChar(3 + 32);
  }
  void wheelReportsAtTheCellUnderThePointer() {
    QFETCH(QString, modes);
    QFETCH(int, button);
    QFETCH(bool, pressed);
    QFETCH(bool, ctrl);
    QFETCH(QString, report);
    MouseBench b;
    b.terminal.write(modes);
    // A hover (or trackpad) event stored the pointer: the emulator's own idea of the cell is older.
    b.state->updatePointerPosition({35, 25});
    // The event itself names cell 0, 0, which would be reported as 1;1, so a report of 4;3 proves
    // that the stored pointer position was used.
    TerminalMouseEvent e{TerminalMouseButton(button), pressed, {0, 0}, ctrl ? Qt::ControlModifier : Qt::NoModifier};
    QCOMPARE(b.terminal.mouseInput(e), !report.isEmpty());
    QCOMPARE(b.output, report);
  }

  void theWheelFallsBackToTheEventsCell() {
    MouseBench b;
    b.terminal.write(QStringLiteral("\x1b[?1000h\x1b[?1006h"));
    // Without a view the event's own cell 6, 2 is used, reported as 7;3.
    b.state->setView(nullptr); // no pointer position to ask
    QVERIFY(b.terminal.mouseInput({TerminalMouseButton::wheelUp, true, {6, 2}, {}}));
    QCOMPARE(b.output, QStringLiteral("\x1b[<64;7;3M"));
  }

  void disposalPutsTheModelsHandlerBack() {
    TerminalEmulator terminal;
    QString output;
    terminal.onOutput = [&output](const QString& text) { output += text; };
    terminal.write(QStringLiteral("\x1b[?1000h\x1b[?1006h"));
    // This handler answers with a fixed word, so the output shows at once whether it or the mouse
    // layer handled the wheel.
    terminal.setMouseHandler([](const TerminalMouseEvent&, TerminalEmulator&) { return std::optional<QString>(QStringLiteral("model")); });
    TerminalController controller;
    auto clock = std::make_shared<ManualClock>();
    {
      // Its constructor replaces the handler above. No view is set, so the report falls back to
      // the event's cell.
      TerminalMouseInteractionState state(terminal, controller, clock, [](std::function<void()>) {});
      QVERIFY(terminal.mouseInput({TerminalMouseButton::wheelUp, true, {0, 0}, {}}));
      QCOMPARE(output, QStringLiteral("\x1b[<64;1;1M"));
    }
    output.clear();
    QVERIFY(terminal.mouseInput({TerminalMouseButton::wheelUp, true, {0, 0}, {}}));
    QCOMPARE(output, QStringLiteral("model"));

    // A handler installed after the layer's stays.
    output.clear();
    {
      TerminalMouseInteractionState state(terminal, controller, clock, [](std::function<void()>) {});
      // The destructor must notice that the handler is no longer its own; putting the earlier one
      // back would throw this one away.
      terminal.setMouseHandler([](const TerminalMouseEvent&, TerminalEmulator&) { return std::optional<QString>(QStringLiteral("later")); });
    }
    QVERIFY(terminal.mouseInput({TerminalMouseButton::wheelUp, true, {0, 0}, {}}));
    QCOMPARE(output, QStringLiteral("later"));
  }

  void anotherTerminalTakesTheHandlerAlong() {
    // Made before the bench, whose layer ends holding them.
    TerminalEmulator other;
    TerminalController otherController;
    MouseBench b;
    QString otherOutput;
    other.onOutput = [&otherOutput](const QString& text) { otherOutput += text; };
    other.write(QStringLiteral("\x1b[?1000h\x1b[?1006h"));
    b.terminal.write(QStringLiteral("\x1b[?1000h\x1b[?1006h"));
    b.state->handlePointerDown(mousePointerAt({35, 55}));
    QVERIFY(TerminalMouseInteractionState::TestAccess::dragging(*b.state));
    // The anchor of a running drag belongs to the old terminal's buffer, so the change of terminal
    // ends the drag.
    TerminalMouseInteractionState::TestAccess::updateInputs(*b.state, other, otherController);
    QVERIFY(!TerminalMouseInteractionState::TestAccess::dragging(*b.state));
    // The old terminal has the emulator's default again: no wheel reports at the pointer's cell.
    b.state->updatePointerPosition({35, 25});
    QVERIFY(b.terminal.mouseInput({TerminalMouseButton::wheelUp, true, {0, 0}, {}}));
    QCOMPARE(b.output, QStringLiteral("\x1b[<64;1;1M"));
    QVERIFY(other.mouseInput({TerminalMouseButton::wheelUp, true, {0, 0}, {}}));
    // The view was not changed, so the pointer at {35, 25} still gives cell 4;3, now sent through
    // the new terminal's output.
    QCOMPARE(otherOutput, QStringLiteral("\x1b[<64;4;3M"));
  }
};

BRISEN_TEST_MAIN(TestTerminalMouse)
#include "test_terminal_mouse.moc"
