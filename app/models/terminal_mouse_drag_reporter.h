#pragma once
// Reports a primary-button drag to the remote program while it tracks the mouse with button-event
// (1002) or any-event (1003) tracking: the press, every movement and the release, in the report
// encoding the program chose. While a press is reported the view's own pointer input is suspended
// (its taps would report the press again) and the selections its drag handling makes are cleared.
// Widget-free: the view hands over its pointer events and the cell under a point.

#include "models/terminal_emulator.h"

#include <QPointF>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>

struct TerminalPointerEvent {
  enum class Kind { mouse, touch, pen };
  int pointer = 0;
  Kind kind = Kind::mouse;
  bool primaryDown = false; // the primary button is held (down and move events)
  QPointF globalPosition;
};

// The reporter's view of the terminal's view.
class TerminalViewAccess {
public:
  virtual ~TerminalViewAccess() = default;
  // The cell under a point: its column and the screen row, as reports count them.
  virtual TerminalCellPos cellAt(QPointF globalPosition) const = 0;
  virtual TerminalController& controller() = 0;
};

class TerminalMouseDragReporter {
public:
  using Modifiers = std::function<Qt::KeyboardModifiers()>;
  // Runs a step once the current event has been handled.
  using AfterEvent = std::function<void(std::function<void()>)>;

  // Without them: the keyboard's state as the system reports it, and a zero-time timer.
  explicit TerminalMouseDragReporter(Modifiers modifiers = {}, AfterEvent afterEvent = {});
  ~TerminalMouseDragReporter();
  TerminalMouseDragReporter(const TerminalMouseDragReporter&) = delete;
  TerminalMouseDragReporter& operator=(const TerminalMouseDragReporter&) = delete;

  bool handleDown(const TerminalPointerEvent& event, TerminalEmulator& terminal, TerminalViewAccess* view);
  bool handleMove(const TerminalPointerEvent& event, TerminalEmulator& terminal, TerminalViewAccess* view);
  bool handleEnd(const TerminalPointerEvent& event, TerminalEmulator& terminal, TerminalViewAccess* view);
  void cancel();
  void updateController(TerminalController* controller);

private:
  int activeModifierCode() const;
  static bool isDragMode(const TerminalEmulator& terminal);
  void clearSelectionLater(TerminalController* controller);

  Modifiers m_modifiers;
  AfterEvent m_afterEvent;
  std::optional<int> m_pointer;
  TerminalController* m_controller = nullptr;
  bool m_suspended = false;
  bool m_releaseOwed = false;
  bool m_reportingMotion = false;
  TerminalCellPos m_lastReportedPosition;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The wheel's reports, and the emulator's own handling of the other buttons.
class WheelButtonFixMouseHandler {
public:
  using CellSource = std::function<std::optional<TerminalCellPos>()>;
  explicit WheelButtonFixMouseHandler(CellSource cellSource = {}) : m_cellSource(std::move(cellSource)) {}
  std::optional<QString> operator()(const TerminalMouseEvent& event, TerminalEmulator& terminal) const;

private:
  CellSource m_cellSource;
};
