#pragma once
// The keyboard focus owner of a remote page: it takes every key event that reaches it (none goes
// on to enclosing handlers, the window's shortcuts, Tab focus moves or an input method), turns it
// into the engine's key event through the window's keyboard state and hands it to its sink. When
// it loses focus, the keys still held get their key-ups first, then the focus handler runs.

#include <uiengine/key_event.h>

#include <QWidget>

#include <functional>

namespace uiengine {
class KeyboardState;
}

// Where the scope's key events go: the session's input model.
class RawKeySink {
public:
  virtual ~RawKeySink() = default;
  virtual void handleKeyEvent(const uiengine::KeyEvent& event) = 0;
};

class RawKeyFocusScope : public QWidget {
  Q_OBJECT
public:
  // The keyboard state and the sink must outlive the scope.
  RawKeyFocusScope(uiengine::KeyboardState& keyboard, RawKeySink& sink, std::function<void(bool focused)> onFocusChange,
                   QWidget* child = nullptr, QWidget* parent = nullptr);

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }

private:
  uiengine::KeyboardState& m_keyboard;
  RawKeySink& m_sink;
  std::function<void(bool)> m_onFocusChange;
  bool m_focusTaken = false;
};
