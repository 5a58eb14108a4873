#include "models/chat_enter_key.h"
#include "models/shift_key.h"

#include <QKeyEvent>

ChatEnterAction ChatEnterKey::onKeyEvent(const QKeyEvent& event, bool inputEmpty) {
  const bool press = event.type() == QEvent::KeyPress;
  if (!press && event.type() != QEvent::KeyRelease) return ChatEnterAction::passOn;
  if (event.key() == Qt::Key_Shift) {
    switch (shiftSideOf(event)) {
    case ShiftSide::left: m_left = press; break;
    case ShiftSide::right: m_right = press; break;
    case ShiftSide::unknown: m_unsided = press; break;
    }
    return ChatEnterAction::passOn;
  }
  const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
  if (!enter || !press) return ChatEnterAction::passOn;
  if (inputEmpty) return ChatEnterAction::consume;
  return lineBreakShift(event) ? ChatEnterAction::passOn : ChatEnterAction::send;
}

bool ChatEnterKey::lineBreakShift(const QKeyEvent& enter) const {
  // Flags left from a Shift released out of sight do not count without the modifier.
  if (!enter.modifiers().testFlag(Qt::ShiftModifier)) return false;
  // Only a Shift known to be the right one sends; one held before the field had the focus, or
  // one the platform gives no side, breaks the line rather than sending half a message.
  return m_left || m_unsided || !m_right;
}

void ChatEnterKey::reset() {
  m_left = false;
  m_right = false;
  m_unsided = false;
}
