/*
 * Turns mouse actions into the escape sequences a remote program expects and, during a
 * primary-button drag, takes the pointer away from the terminal's own selection. handleDown claims
 * one pointer and suspends the controller's pointer input, handleMove reports motion, and
 * handleEnd reports the release and gives the input back one step later. cancel undoes the
 * suspension from any state. Wheel events take a separate path through WheelButtonFixMouseHandler,
 * which keeps no drag state.
 */
#include "models/terminal_mouse_drag_reporter.h"

#include <QGuiApplication>
#include <QTimer>

namespace {

// One character carries the coordinate, offset by 32. With the limit 223 the largest is 255, with
// 2015 it is 2047; anything beyond is sent as NUL, so column 224 in normal mode has no position.
QString legacyMouseCoordinate(int value, int limit) {
  return QString(QChar(char16_t(value <= limit ? value + 32 : 0)));
}

} // namespace

QString encodeTerminalMouseReport(TerminalMouseReportMode mode, int code, TerminalCellPos cell, bool release) {
  // Cells count from 0, reports from 1.
  const int x = cell.col + 1;
  const int y = cell.line + 1;
  // These formats have no separate release mark, so the button bits become 3 while the modifier
  // bits 4, 8 and 16 stay: code 16 becomes 19.
  const int b = release ? ((code & 28) | 3) : code;
  const QString esc(QChar(0x1b));
  switch (mode) {
  case TerminalMouseReportMode::normal:
    return esc + QStringLiteral("[M") + QChar(char16_t(b + 32)) + legacyMouseCoordinate(x, 223) +
           legacyMouseCoordinate(y, 223);
  case TerminalMouseReportMode::utf8:
    return esc + QStringLiteral("[M") + QChar(char16_t(b + 32)) + legacyMouseCoordinate(x, 2015) +
           legacyMouseCoordinate(y, 2015);
  case TerminalMouseReportMode::sgr:
    return esc + QStringLiteral("[<%1;%2;%3%4").arg(code).arg(x).arg(y).arg(release ? QLatin1Char('m') : QLatin1Char('M'));
  case TerminalMouseReportMode::urxvt: return esc + QStringLiteral("[%1;%2;%3M").arg(b + 32).arg(x).arg(y);
  }
  return QString();
}

TerminalMouseDragReporter::TerminalMouseDragReporter(Modifiers modifiers, AfterEvent afterEvent)
    : m_modifiers(std::move(modifiers)), m_afterEvent(std::move(afterEvent)) {
  if (!m_modifiers) m_modifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
  if (!m_afterEvent) m_afterEvent = [](std::function<void()> step) { QTimer::singleShot(0, std::move(step)); };
}

// Keeps a controller from staying suspended when the reporter goes away in the middle of a drag.
TerminalMouseDragReporter::~TerminalMouseDragReporter() { cancel(); }

int TerminalMouseDragReporter::activeModifierCode() const {
  const Qt::KeyboardModifiers m = m_modifiers();
  // The values add up to one code: Shift with Control gives 20.
  return (m & Qt::ShiftModifier ? 4 : 0) + (m & Qt::AltModifier ? 8 : 0) + (m & Qt::ControlModifier ? 16 : 0);
}

bool TerminalMouseDragReporter::isDragMode(const TerminalEmulator& terminal) {
  return terminal.mouseMode() == TerminalMouseMode::drag || terminal.mouseMode() == TerminalMouseMode::move;
}

// Put off until after the current event, so that a selection made while it is still being handled
// is cleared too. The weak pointer turns the step into nothing once the reporter is gone.
void TerminalMouseDragReporter::clearSelectionLater(TerminalController* controller) {
  std::weak_ptr<bool> alive = m_alive;
  m_afterEvent([alive, controller] {
    if (!alive.expired() && controller) controller->clearSelection();
  });
}

bool TerminalMouseDragReporter::handleDown(const TerminalPointerEvent& event, TerminalEmulator& terminal,
                                           TerminalViewAccess* view) {
  if (event.kind != TerminalPointerEvent::Kind::mouse || !event.primaryDown || !isDragMode(terminal) || !view)
    return false;
  TerminalController& controller = view->controller();
  // A controller suspended by someone else is left alone, since ending this drag would resume it
  // too early.
  if (controller.isPointerInputSuspended() || !controller.passesTaps()) return false;
  cancel();
  m_pointer = event.pointer;
  m_controller = &controller;
  m_suspended = true;
  m_releaseOwed = true;
  m_reportingMotion = true;
  controller.suspendPointerInput();
  controller.clearSelection();
  m_lastReportedPosition = view->cellAt(event.globalPosition);
  terminal.textInput(encodeTerminalMouseReport(terminal.mouseReportMode(), activeModifierCode(), m_lastReportedPosition));
  return true;
}

bool TerminalMouseDragReporter::handleMove(const TerminalPointerEvent& event, TerminalEmulator& terminal,
                                           TerminalViewAccess* view) {
  if (!m_pointer || *m_pointer != event.pointer) return false;
  if (view) {
    const bool dragMode = isDragMode(terminal);
    if (event.primaryDown) {
      if (m_reportingMotion && dragMode) {
        m_lastReportedPosition = view->cellAt(event.globalPosition);
        // Adding 32 marks motion: a drag with Shift held sends 36.
        terminal.textInput(
            encodeTerminalMouseReport(terminal.mouseReportMode(), activeModifierCode() + 32, m_lastReportedPosition));
      } else {
        // Once the program leaves drag mode it is owed no release. Motion reports stay off for the
        // rest of this drag, even if the mode returns.
        if (!dragMode) m_releaseOwed = false;
        m_reportingMotion = false;
      }
      clearSelectionLater(m_controller);
      return true;
    }
    // A move with the button up means the release event never came, so it is reported now, at the
    // last reported cell.
    if (m_releaseOwed && dragMode) {
      terminal.textInput(
          encodeTerminalMouseReport(terminal.mouseReportMode(), activeModifierCode(), m_lastReportedPosition, true));
      cancel();
      return true;
    }
  }
  cancel();
  return true;
}

bool TerminalMouseDragReporter::handleEnd(const TerminalPointerEvent& event, TerminalEmulator& terminal,
                                          TerminalViewAccess* view) {
  if (!m_pointer || *m_pointer != event.pointer) return false;
  if (view && m_releaseOwed && isDragMode(terminal)) {
    // If motion reports had stopped, the release keeps the last cell the program knows of.
    if (m_reportingMotion) m_lastReportedPosition = view->cellAt(event.globalPosition);
    terminal.textInput(
        encodeTerminalMouseReport(terminal.mouseReportMode(), activeModifierCode(), m_lastReportedPosition, true));
  }
  if (m_controller) m_controller->clearSelection();
  m_pointer.reset();
  TerminalController* held = m_controller;
  std::weak_ptr<bool> alive = m_alive;
  m_afterEvent([this, alive, held] {
    // A new drag or another controller may have taken over before this step runs; its suspension
    // must not be undone here.
    if (alive.expired() || m_pointer || m_controller != held) return;
    if (held) held->clearSelection();
    cancel();
  });
  return true;
}

void TerminalMouseDragReporter::cancel() {
  // Resumes only what this reporter suspended itself.
  if (m_suspended && m_controller) m_controller->resumePointerInput();
  m_pointer.reset();
  m_controller = nullptr;
  m_suspended = false;
  m_releaseOwed = false;
  m_reportingMotion = false;
}

// Moves a running drag to another controller: the old one is resumed before the new one is
// suspended. If the new one is null or cannot be suspended, motion reports end but the pointer
// stays claimed.
void TerminalMouseDragReporter::updateController(TerminalController* controller) {
  if (!m_pointer || !m_controller) {
    cancel();
    return;
  }
  if (controller == m_controller) return;
  if (m_suspended) m_controller->resumePointerInput();
  m_controller = controller;
  m_suspended = controller && !controller->isPointerInputSuspended() && controller->passesTaps();
  m_reportingMotion = m_reportingMotion && m_suspended;
  if (m_suspended) {
    controller->suspendPointerInput();
    controller->clearSelection();
  }
}

std::optional<QString> WheelButtonFixMouseHandler::operator()(const TerminalMouseEvent& event,
                                                              TerminalEmulator& terminal) const {
  const bool wheel = event.button == TerminalMouseButton::wheelUp || event.button == TerminalMouseButton::wheelDown;
  if (!wheel) return terminal.defaultMouseReport(event);
  // The wheel is reported on press alone, and not at all when the program has not asked for mouse
  // events.
  if (terminal.mouseMode() == TerminalMouseMode::none || !event.pressed) return std::nullopt;
  TerminalCellPos cell = event.cell;
  // A cell from the source, when there is one, replaces the event's own.
  if (m_cellSource)
    if (const auto under = m_cellSource()) cell = *under;
  return encodeTerminalMouseReport(terminal.mouseReportMode(), int(event.button) - 4, cell);
}
