#pragma once
// The layer between a terminal page and its TerminalView: it builds the view with the page's
// settings and hands the view's raw pointer events, before the view sees them, to the widget-free
// TerminalMouseInteractionState (drag reports, auto-scroll of a selection, wheel reports at the
// cell under the pointer).

#include "widgets/terminal_view.h"
#include "models/terminal_mouse_handler.h"

#include <QMarginsF>
#include <QWidget>

#include <functional>
#include <memory>

class QMouseEvent;
class SessionClock;

class TerminalMouseInteraction : public QWidget {
  Q_OBJECT
public:
  struct Options {
    QMarginsF padding{5, 2, 5, 2};
    qreal backgroundOpacity = 1.0;
    TerminalShortcutMap shortcuts = defaultTerminalShortcuts();
    TerminalKeyHandler keyHandler = {};
    std::function<void(TerminalCellPos)> onSecondaryTapDown = {};
    // The auto-scroll's timer; none: Qt's.
    std::shared_ptr<SessionClock> clock = {};
    // Steps after the current event; none: a zero-time timer of this layer.
    TerminalMouseInteractionState::AfterEvent afterEvent = {};
  };

  TerminalMouseInteraction(TerminalEmulator& terminal, TerminalController& controller, Options options,
                           QWidget* parent = nullptr);
  ~TerminalMouseInteraction() override;

  TerminalView* view() const { return m_view; }
  void setPadding(QMarginsF padding) { m_view->setPadding(padding); }
  // Lets the drag go and puts the terminal's mouse handler back; the page calls it when it goes.
  void dispose();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TerminalMouseInteractionState& state() { return *m_state; }
  TerminalPointerEvent pointerEvent(const QMouseEvent& event) const;

  TerminalView* m_view;
  std::unique_ptr<TerminalMouseInteractionState> m_state;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static TerminalMouseInteractionState& state(TerminalMouseInteraction& self) { return self.state(); }
  };
};
