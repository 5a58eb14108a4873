#pragma once
// The terminal view's mouse layer, apart from any widget: it follows the raw pointer events over
// the view and adds to the view's own handling the drag reports to a program that tracks the mouse
// (TerminalMouseDragReporter), auto-scroll of a selection dragged past the top or bottom edge (one
// line at once, then one every 50 ms, the selection kept on the cell where the drag began), and
// wheel reports at the cell under the pointer, by installing its WheelButtonFixMouseHandler as the
// terminal's mouse handler while it lives (and putting the one before back). Timers run on the
// given clock; steps "once the current event has been handled" run through afterEvent (a
// zero-time timer unless the caller gives another).

#include "models/terminal_mouse_drag_reporter.h"
#include "models/terminal_mouse_handler_input.h"

#include <QPointF>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class SessionClock;
class SessionTimer;

class TerminalMouseInteractionState {
public:
  static constexpr std::chrono::milliseconds kAutoScrollInterval{50};
  using AfterEvent = TerminalMouseDragReporter::AfterEvent;

  TerminalMouseInteractionState(TerminalEmulator& terminal, TerminalController& controller,
                                std::shared_ptr<SessionClock> clock, AfterEvent afterEvent = {},
                                TerminalMouseDragReporter::Modifiers modifiers = {});
  ~TerminalMouseInteractionState();
  TerminalMouseInteractionState(const TerminalMouseInteractionState&) = delete;
  TerminalMouseInteractionState& operator=(const TerminalMouseInteractionState&) = delete;

  // The view's state; none while the view is not there (pointer routines then only store the
  // position).
  void setView(TerminalMouseView* view) { m_view = view; }

  void handlePointerDown(const TerminalPointerEvent& event);
  void handlePointerMove(const TerminalPointerEvent& event);
  void handlePointerEnd(const TerminalPointerEvent& event);
  // Hover, wheel and trackpad events: the position only.
  void updatePointerPosition(QPointF globalPosition) { m_lastPointer = globalPosition; }

  // Once: the reporter let go, the drag ended, the terminal's mouse handler put back.
  void dispose();

  // The cell under the last pointer position (column, screen row); none without one or a view.
  std::optional<TerminalCellPos> cellAtPointer() const;

private:
  struct InstalledHandler;
  void installMouseHandler(TerminalEmulator& terminal);
  void restoreMouseHandler(TerminalEmulator& terminal);
  void clearSelectionDrag();
  void setScrollDirection(int direction);
  void scrollSelection(bool scroll = true);
  void stopAutoScroll();
  void scheduleAutoScrollTick();
  void afterEvent(std::function<void()> step);

  TerminalEmulator* m_terminal;
  TerminalController* m_controller;
  std::shared_ptr<SessionClock> m_clock;
  AfterEvent m_afterEvent;
  TerminalMouseDragReporter m_reporter;
  TerminalMouseView* m_view = nullptr;
  std::shared_ptr<int> m_handlerToken = std::make_shared<int>(0);
  TerminalMouseHandler m_previousHandler;
  std::optional<QPointF> m_lastPointer;
  std::optional<int> m_selectionPointer;
  std::optional<TerminalAnchor> m_anchor;
  std::optional<int> m_pressBuffer;
  std::optional<QPointF> m_lastLocal;
  std::unique_ptr<SessionTimer> m_timer;
  int m_direction = 0;
  bool m_autoScrolled = false;
  bool m_disposed = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

  bool autoScrollTimerActive() const;
  bool autoScrolled() const { return m_autoScrolled; }
  int direction() const { return m_direction; }
  bool dragging() const { return m_anchor.has_value(); }
  // The direction of a point against the view's rectangle: above its top -1, at or below its
  // bottom +1, else 0.
  static int directionFor(QPointF local, QSizeF size);
  // The layer built again with another terminal or selection controller.
  void updateInputs(TerminalEmulator& terminal, TerminalController& controller);

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool autoScrollTimerActive(const TerminalMouseInteractionState& self) {
      return self.autoScrollTimerActive();
    }
    static bool autoScrolled(const TerminalMouseInteractionState& self) { return self.autoScrolled(); }
    static int direction(const TerminalMouseInteractionState& self) { return self.direction(); }
    static bool dragging(const TerminalMouseInteractionState& self) { return self.dragging(); }
    static int directionFor(QPointF local, QSizeF size) { return TerminalMouseInteractionState::directionFor(local, size); }
    static void updateInputs(TerminalMouseInteractionState& self, TerminalEmulator& terminal, TerminalController& controller) {
      self.updateInputs(terminal, controller);
    }
  };
};
