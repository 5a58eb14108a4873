/*
 * Down, move and end events go to the drag reporter first, and only a press it leaves alone can
 * begin a selection drag. A primary mouse press stores an anchor, the active buffer and the point;
 * later moves turn the point into a direction, and scrollSelection moves the view by a line and
 * selects again from the anchor. The first step runs at once, the rest from a one-shot timer that
 * is armed again while the direction is not 0. clearSelectionDrag resets the drag's fields
 * together, so a half-cleared drag never reaches the timer.
 */
#include "models/terminal_mouse_handler.h"

#include "models/session_clock.h"

#include <QTimer>

#include <algorithm>

// The handler this layer puts on the terminal, told apart from any other by its token.
struct TerminalMouseInteractionState::InstalledHandler {
  // Compared by address: the number it points to is never read.
  std::shared_ptr<int> token;
  WheelButtonFixMouseHandler handler;
  std::optional<QString> operator()(const TerminalMouseEvent& event, TerminalEmulator& terminal) const {
    return handler(event, terminal);
  }
};

TerminalMouseInteractionState::TerminalMouseInteractionState(TerminalEmulator& terminal, TerminalController& controller,
                                                             std::shared_ptr<SessionClock> clock, AfterEvent afterEvent,
                                                             TerminalMouseDragReporter::Modifiers modifiers)
    : m_terminal(&terminal), m_controller(&controller),
      m_clock(clock ? std::move(clock) : std::make_shared<QtSessionClock>()), m_afterEvent(std::move(afterEvent)),
      m_reporter(std::move(modifiers), m_afterEvent) {
  // The reporter was built with the function as the caller gave it, so an empty one leaves it to
  // its own default; this fills the gap for this class's steps.
  if (!m_afterEvent) m_afterEvent = [](std::function<void()> step) { QTimer::singleShot(0, std::move(step)); };
  m_timer = m_clock->makeTimer();
  installMouseHandler(terminal);
}

TerminalMouseInteractionState::~TerminalMouseInteractionState() { dispose(); }

// A step still queued when this object is destroyed is dropped, so it may capture this. After
// dispose() alone it still runs, and scrollSelection then returns for want of a view.
void TerminalMouseInteractionState::afterEvent(std::function<void()> step) {
  std::weak_ptr<bool> alive = m_alive;
  m_afterEvent([alive, step = std::move(step)] {
    if (!alive.expired()) step();
  });
}

void TerminalMouseInteractionState::installMouseHandler(TerminalEmulator& terminal) {
  // Read before the new handler is set, or the layer would save its own as the previous one.
  m_previousHandler = terminal.mouseHandler();
  // The handler may outlive this layer as another one's previous handler: it then asks nobody.
  std::weak_ptr<bool> alive = m_alive;
  terminal.setMouseHandler(InstalledHandler{m_handlerToken, WheelButtonFixMouseHandler([this, alive] {
                                              return alive.expired() ? std::nullopt : cellAtPointer();
                                            })});
}

void TerminalMouseInteractionState::restoreMouseHandler(TerminalEmulator& terminal) {
  // Never over a handler that somebody installed after this one.
  const auto* installed = terminal.mouseHandler().target<InstalledHandler>();
  // Another layer's handler has the same type, so only the token tells it from this one.
  if (installed && installed->token == m_handlerToken) terminal.setMouseHandler(m_previousHandler);
}

std::optional<TerminalCellPos> TerminalMouseInteractionState::cellAtPointer() const {
  if (!m_view || !m_lastPointer) return std::nullopt;
  return m_view->cellAt(*m_lastPointer);
}

bool TerminalMouseInteractionState::autoScrollTimerActive() const { return m_timer && m_timer->isActive(); }

int TerminalMouseInteractionState::directionFor(QPointF local, QSizeF size) {
  if (local.y() < 0) return -1;
  if (local.y() >= size.height()) return 1;
  return 0;
}

void TerminalMouseInteractionState::handlePointerDown(const TerminalPointerEvent& event) {
  m_lastPointer = event.globalPosition;
  if (m_disposed) return;
  if (m_reporter.handleDown(event, *m_terminal, m_view)) {
    clearSelectionDrag();
    return;
  }
  // Placed before the clearing, so a touch or a press without the primary button leaves a running
  // drag alone.
  if (event.kind != TerminalPointerEvent::Kind::mouse || !event.primaryDown) return;
  clearSelectionDrag();
  if (!m_view) return;
  const QPointF local = m_view->toLocal(event.globalPosition);
  m_selectionPointer = event.pointer;
  m_anchor = m_terminal->anchorAt(m_view->bufferCellAt(local));
  m_pressBuffer = m_terminal->activeBuffer();
  m_lastLocal = local;
}

void TerminalMouseInteractionState::handlePointerMove(const TerminalPointerEvent& event) {
  m_lastPointer = event.globalPosition;
  if (m_disposed) return;
  if (m_reporter.handleMove(event, *m_terminal, m_view)) return;
  if (!m_selectionPointer || *m_selectionPointer != event.pointer) return;
  if (event.kind != TerminalPointerEvent::Kind::mouse || !event.primaryDown) {
    clearSelectionDrag();
    return;
  }
  if (!m_view || !m_anchor) return;
  const QPointF local = m_view->toLocal(event.globalPosition);
  // Stored before the direction is set, since a new direction scrolls at once and selects to this
  // point.
  m_lastLocal = local;
  setScrollDirection(directionFor(local, m_view->viewSize()));
  // The view's own drag handling of this event comes first; the selection is then drawn again
  // from the anchor, which auto-scroll has moved out of the view's reach.
  if (m_autoScrolled) afterEvent([this] { scrollSelection(false); });
}

void TerminalMouseInteractionState::handlePointerEnd(const TerminalPointerEvent& event) {
  m_lastPointer = event.globalPosition;
  if (m_disposed) return;
  const bool reported = m_reporter.handleEnd(event, *m_terminal, m_view);
  if (!reported && (!m_selectionPointer || *m_selectionPointer != event.pointer)) return;
  // Must precede the clearing, which drops the anchor and the point this last redraw needs.
  if (m_autoScrolled) scrollSelection(false);
  clearSelectionDrag();
}

void TerminalMouseInteractionState::clearSelectionDrag() {
  m_selectionPointer.reset();
  m_anchor.reset();
  m_pressBuffer.reset();
  m_lastLocal.reset();
  m_autoScrolled = false;
  stopAutoScroll();
}

void TerminalMouseInteractionState::setScrollDirection(int direction) {
  // Moves farther past the same edge leave the running timer alone; otherwise each would scroll an
  // extra line and restart the wait.
  if (direction == m_direction) return;
  stopAutoScroll();
  m_direction = direction;
  if (direction == 0) return;
  scrollSelection(true);
  // That step may have hit the end of the scroll-back or ended the drag, and both set the
  // direction to 0.
  if (m_direction != 0) scheduleAutoScrollTick();
}

void TerminalMouseInteractionState::scheduleAutoScrollTick() {
  // The clock's timers fire once: each tick arms the next while the direction holds.
  m_timer->start(kAutoScrollInterval, [this] {
    scrollSelection(true);
    if (m_direction != 0) scheduleAutoScrollTick();
  });
}

void TerminalMouseInteractionState::stopAutoScroll() {
  if (m_timer) m_timer->stop();
  m_direction = 0;
}

void TerminalMouseInteractionState::scrollSelection(bool scroll) {
  if (!m_view || !m_anchor || !m_pressBuffer || !m_lastLocal) return;
  TerminalScrollController& scroller = m_view->scrollController();
  if (!scroller.hasClients()) return;
  // A full-screen program started or ended under the drag: its anchor belongs to the other buffer.
  if (m_terminal->activeBuffer() != *m_pressBuffer || !m_terminal->resolve(*m_anchor)) {
    clearSelectionDrag();
    return;
  }
  if (scroll) {
    const int current = scroller.offset();
    // With extents 0 to 200, offset 1 and direction -1 give 0; the next step stays at 0, equals
    // the current offset and stops the timer. The direction is then 0, so a later move past the
    // edge tries once more.
    const int target = std::clamp(current + m_direction, scroller.minExtent(), scroller.maxExtent());
    if (target == current) {
      stopAutoScroll();
    } else {
      scroller.jumpTo(target);
      m_autoScrolled = true;
    }
  }
  m_view->selectCharacters(*m_anchor, *m_lastLocal);
}

void TerminalMouseInteractionState::updateInputs(TerminalEmulator& terminal, TerminalController& controller) {
  const bool terminalChanged = &terminal != m_terminal;
  const bool controllerChanged = &controller != m_controller;
  if (!terminalChanged && !controllerChanged) return;
  if (terminalChanged) m_reporter.cancel();
  else m_reporter.updateController(&controller);
  clearSelectionDrag();
  if (terminalChanged) {
    // The old terminal is still used here, so it must be alive when its replacement is handed in.
    restoreMouseHandler(*m_terminal);
    m_terminal = &terminal;
    installMouseHandler(terminal);
  }
  m_controller = &controller;
}

void TerminalMouseInteractionState::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  m_reporter.cancel();
  clearSelectionDrag();
  restoreMouseHandler(*m_terminal);
  m_view = nullptr;
}
