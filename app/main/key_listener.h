#pragma once
// The main window's keyboard listener: it hears every key of its window, wherever the focus is,
// and tells the peer views whether the left Shift key is held (a click with it selects a range).
// It takes no key: each goes on to the widget it was meant for.

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

class KeyListener : public QObject {
public:
  // setShiftDown runs on each press and release of the left Shift key within the window.
  KeyListener(QWidget& window, std::function<void(bool down)> setShiftDown, QObject* parent = nullptr);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QPointer<QWidget> m_window;
  std::function<void(bool)> m_setShiftDown;
};
