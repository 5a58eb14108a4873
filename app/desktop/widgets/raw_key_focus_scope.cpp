#include "desktop/widgets/raw_key_focus_scope.h"

#include "widgets/custom_alert_dialog.h"

#include <uiengine/keyboard_state.h>


#include <QDateTime>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariant>

RawKeyFocusScope::RawKeyFocusScope(uiengine::KeyboardState& keyboard, RawKeySink& sink,
                                   std::function<void(bool)> onFocusChange, QWidget* child, QWidget* parent)
    : QWidget(parent), m_keyboard(keyboard), m_sink(sink), m_onFocusChange(std::move(onFocusChange)) {
  setFocusPolicy(Qt::StrongFocus);
  // Keys go to the peer as they are pressed; composing text locally would hold them back.
  setAttribute(Qt::WA_InputMethodEnabled, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child) layout->addWidget(child);
}

bool RawKeyFocusScope::event(QEvent* event) {
  switch (event->type()) {
  case QEvent::ShortcutOverride:
    // Accepting it makes Qt deliver the key here instead of firing a window shortcut.
    event->accept();
    return true;
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
    // Handled here, before QWidget::event would move focus on Tab.
    if (auto key = m_keyboard.apply(*static_cast<QKeyEvent*>(event))) m_sink.handleKeyEvent(*key);
    event->accept();
    return true;
  default: return QWidget::event(event);
  }
}

void RawKeyFocusScope::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (m_onFocusChange) m_onFocusChange(true);
}

void RawKeyFocusScope::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // Key-ups first: what the peer got pressed is released before the page hears of the focus loss.
  for (const uiengine::KeyEvent& up : m_keyboard.releaseAll(QDateTime::currentMSecsSinceEpoch()))
    m_sink.handleKeyEvent(up);
  if (m_onFocusChange) m_onFocusChange(false);
}

void RawKeyFocusScope::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!m_focusTaken) {
    m_focusTaken = true;
    // A dialog that is up already keeps the keys: a page that shows late under it (a new tab on a
    // loaded machine, a hidden window shown again) must not take them from a question the user is
    // answering. Its window's own focus, which it gets back when it turns active: another window
    // may hold the application's.
    for (QWidget* at = window()->focusWidget(); at; at = at->parentWidget())
      if (qobject_cast<CustomAlertDialog*>(at)) return;
    setFocus(Qt::OtherFocusReason);
  }
}

QVariant RawKeyFocusScope::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (query == Qt::ImEnabled) return false;
  return QWidget::inputMethodQuery(query);
}

#include "moc_raw_key_focus_scope.cpp"
