/*
 * Stores the scroll position as lines back from the bottom and limits it to the current terminal's
 * scroll-back, telling the attached view when a jump, a user scroll or a return to the bottom
 * changes it.
 */
#include "models/terminal_scroll_controller.h"

#include "models/terminal_emulator.h"

#include <algorithm>

void TerminalScrollController::attach(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

void TerminalScrollController::detach() { m_onChanged = nullptr; }

int TerminalScrollController::maxExtent() const {
  const TerminalEmulator* terminal = m_terminal ? m_terminal() : nullptr;
  return terminal ? terminal->scrollbackLines() : 0;
}

// Clamped again on reading, as the scroll-back may have shrunk since the count was stored.
int TerminalScrollController::linesBack() const { return std::clamp(m_linesBack, 0, maxExtent()); }

void TerminalScrollController::setLinesBack(int lines) {
  const int clamped = std::clamp(lines, 0, maxExtent());
  if (clamped == m_linesBack) return;
  m_linesBack = clamped;
  if (m_onChanged) m_onChanged();
}

// With 200 lines of scroll-back, offset 150 becomes 50 lines back.
void TerminalScrollController::jumpTo(int offset) { setLinesBack(maxExtent() - std::clamp(offset, 0, maxExtent())); }

bool TerminalScrollController::acceptsUserOffsets() const {
  const TerminalEmulator* terminal = m_terminal ? m_terminal() : nullptr;
  return !terminal || !terminal->isAltScreen();
}

bool TerminalScrollController::userScrollBy(int lines) {
  if (!acceptsUserOffsets()) return false;
  setLinesBack(linesBack() + lines);
  return true;
}

void TerminalScrollController::followOutput() { setLinesBack(0); }
