/*
 * Turns the Qt mouse and wheel events of the view into pointer events for m_state, by an event
 * filter that runs before the view's own handlers. One pointer gives a down, moves and an end,
 * however many buttons join in between. The constructor connects state and view before it installs
 * the filter, and dispose() removes the filter before it ends the state.
 */
#include "widgets/terminal_mouse_interaction.h"

#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

TerminalMouseInteraction::TerminalMouseInteraction(TerminalEmulator& terminal, TerminalController& controller,
                                                   Options options, QWidget* parent)
    : QWidget(parent), m_view(new TerminalView(terminal, controller, this)) {
  setObjectName(QStringLiteral("TerminalMouseInteraction"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_view);
  m_view->setPadding(options.padding);
  m_view->setBackgroundOpacity(options.backgroundOpacity);
  m_view->shortcuts = std::move(options.shortcuts);
  m_view->keyHandler = std::move(options.keyHandler);
  m_view->onSecondaryTapDown = std::move(options.onSecondaryTapDown);
  TerminalMouseInteractionState::AfterEvent afterEvent = std::move(options.afterEvent);
  if (!afterEvent) {
    // The state may ask for a step after this layer has gone, hence the QPointer; as the timer's
    // context object, the layer also cancels a step still waiting when it is destroyed.
    QPointer<TerminalMouseInteraction> self(this);
    afterEvent = [self](std::function<void()> step) {
      if (self) QTimer::singleShot(0, self.data(), std::move(step));
    };
  }
  m_state = std::make_unique<TerminalMouseInteractionState>(terminal, controller, std::move(options.clock),
                                                            std::move(afterEvent));
  m_state->setView(&m_view->mouseView());
  m_view->installEventFilter(this);
}

// The view is a child widget, deleted by the QWidget base after m_state has gone, so the two are
// separated here while both still exist.
TerminalMouseInteraction::~TerminalMouseInteraction() { dispose(); }

// m_state is kept, so a call by the page followed by the destructor's reaches m_state->dispose()
// twice.
void TerminalMouseInteraction::dispose() {
  if (!m_state) return;
  m_view->removeEventFilter(this);
  m_state->dispose();
}

TerminalPointerEvent TerminalMouseInteraction::pointerEvent(const QMouseEvent& event) const {
  TerminalPointerEvent e;
  e.pointer = int(event.pointingDevice() ? event.pointingDevice()->uniqueId().numericId() : 0);
  e.kind = event.source() == Qt::MouseEventSynthesizedBySystem || event.source() == Qt::MouseEventSynthesizedByQt
               ? TerminalPointerEvent::Kind::touch
               : TerminalPointerEvent::Kind::mouse;
  e.primaryDown = event.buttons() & Qt::LeftButton;
  e.globalPosition = event.globalPosition();
  return e;
}

bool TerminalMouseInteraction::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_view || !m_state) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick: {
    const auto& mouse = static_cast<const QMouseEvent&>(*event);
    // A further button of a pointer already down only changes its buttons.
    if (mouse.buttons() == mouse.button()) m_state->handlePointerDown(pointerEvent(mouse));
    else m_state->handlePointerMove(pointerEvent(mouse));
    break;
  }
  case QEvent::MouseMove: m_state->handlePointerMove(pointerEvent(static_cast<const QMouseEvent&>(*event))); break;
  case QEvent::MouseButtonRelease: {
    // buttons() no longer holds the released button: left let go while right stays down leaves
    // RightButton, which is a move.
    const auto& mouse = static_cast<const QMouseEvent&>(*event);
    // The pointer ends with its last button.
    if (mouse.buttons() == Qt::NoButton) m_state->handlePointerEnd(pointerEvent(mouse));
    else m_state->handlePointerMove(pointerEvent(mouse));
    break;
  }
  case QEvent::Wheel: m_state->updatePointerPosition(static_cast<const QWheelEvent&>(*event).globalPosition()); break;
  default: break;
  }
  // The base returns false, so the view still gets the event.
  return QWidget::eventFilter(watched, event);
}

#include "moc_terminal_mouse_interaction.cpp"
