#pragma once
// The runner's windows follow the window-procedure model: Qt's events on a top-level widget are
// translated into messages with a word and a long parameter, handled by a virtual HandleMessage.

#include <uiengine/window_proc.h>

#include <QByteArray>
#include <QEvent>
#include <QRect>

#include <cstdint>

class QWidget;

using WindowHandle = QWidget*;
using MessageWord = uintptr_t;
using MessageLong = intptr_t;
using MessageResult = intptr_t;

// The message numbers are the engine's, so that plugins can read the messages they are offered.
using uiengine::WindowMessage;
using enum uiengine::WindowMessage;

// What another process handed to the window.
struct CopyDataBlock {
  QByteArray data;
};

// A top-level message offered to the engine before the window handles it. Plugins that need the
// window's messages filter this event on the engine's view and set a result to consume it.
class TopLevelMessageEvent : public QEvent {
public:
  TopLevelMessageEvent(WindowHandle window, uint32_t message, MessageWord word, MessageLong param)
      : QEvent(eventType()), window(window), message(message), word(word), param(param) {}

  static QEvent::Type eventType();

  void setResult(MessageResult value) {
    m_result = value;
    m_handled = true;
  }
  bool handled() const { return m_handled; }
  MessageResult result() const { return m_result; }

  const WindowHandle window;
  const uint32_t message;
  const MessageWord word;
  const MessageLong param;

private:
  bool m_handled = false;
  MessageResult m_result = 0;
};
