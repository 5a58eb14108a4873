#include "main/key_listener.h"

#include "models/shift_key.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

KeyListener::KeyListener(QWidget& window, std::function<void(bool)> setShiftDown, QObject* parent)
    : QObject(parent), m_window(&window), m_setShiftDown(std::move(setShiftDown)) {
  // On the application: a key goes to the focused widget, which may be any of the window's.
  QCoreApplication::instance()->installEventFilter(this);
}

bool KeyListener::eventFilter(QObject* watched, QEvent* event) {
  const bool press = event->type() == QEvent::KeyPress;
  if (!press && event->type() != QEvent::KeyRelease) return false;
  if (!m_window || !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != m_window) return false;
  // A key nobody takes passes up to the parents and is seen again: setting the same state twice
  // does nothing.
  if (shiftSideOf(*static_cast<QKeyEvent*>(event)) == ShiftSide::left) m_setShiftDown(press);
  return false;
}
