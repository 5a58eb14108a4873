/*
 * Registers one Qt event type on first use and returns that same type on later calls.
 */
#include "runner/window_message.h"

QEvent::Type TopLevelMessageEvent::eventType() {
  static const auto type = QEvent::Type(QEvent::registerEventType());
  return type;
}
