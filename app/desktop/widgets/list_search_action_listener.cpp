/*
 * Turns key presses in a list into searches. The listener filters the focus widget's events,
 * passes printable text to the shared TimeoutStringBuffer, and calls onNext or onSearch with the
 * buffer as the action says.
 */
#include "desktop/widgets/list_search_action_listener.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

TimeoutStringBuffer::TimeoutStringBuffer(Clock clock) : m_clock(std::move(clock)) {
  if (!m_clock) {
    m_elapsed.start();
    m_clock = [this] { return std::chrono::milliseconds(m_elapsed.elapsed()); };
  }
}

// Typing "a", "a", "b" at 0, 500 and 900 ms gives search "a", next "a", then search "ab": a repeat
// leaves the buffer as it was. Each key renews the time, and a gap of exactly 1500 ms still joins.
ListSearchAction TimeoutStringBuffer::input(const QString& character) {
  const QString c = character.toLower();
  const std::chrono::milliseconds now = m_clock();
  ListSearchAction action = ListSearchAction::search;
  if (!m_last || now - *m_last > kTimeout) {
    m_buffer = c;
  } else if (c == m_buffer) {
    action = ListSearchAction::next;
  } else {
    m_buffer += c;
  }
  m_last = now;
  return action;
}

ListSearchActionListener::ListSearchActionListener(QWidget* focusNode, TimeoutStringBuffer& buffer, QWidget* child,
                                                   Callback onNext, Callback onSearch, QWidget* parent)
    : QWidget(parent), m_focusNode(focusNode), m_buffer(buffer), m_onNext(std::move(onNext)),
      m_onSearch(std::move(onSearch)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child);
  if (m_focusNode) {
    m_focusNode->installEventFilter(this);
    // Focus is taken once the event loop runs, after construction has finished. The widget is also
    // the timer's context, so its destruction cancels the call.
    QTimer::singleShot(0, m_focusNode, [node = m_focusNode] {
      if (node) node->setFocus(Qt::OtherFocusReason);
    });
  }
}

void ListSearchActionListener::handleText(const QString& text) {
  if (text.isEmpty()) return; // releases and keys that type nothing
  const char32_t code = text.toUcs4().value(0);
  // Counted in code points, so a character stored as a surrogate pair is one. Space (32) passes.
  if (text.toUcs4().size() == 1 && (code <= 31 || (code >= 127 && code <= 159))) return; // control characters
  const ListSearchAction action = m_buffer.input(text);
  const QString buffer = m_buffer.buffer();
  if (action == ListSearchAction::next) {
    if (m_onNext) m_onNext(buffer);
  } else if (m_onSearch) {
    m_onSearch(buffer);
  }
}

bool ListSearchActionListener::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_focusNode && event->type() == QEvent::KeyPress)
    handleText(static_cast<QKeyEvent*>(event)->text());
  return false; // never consumes the key
}

#include "moc_list_search_action_listener.cpp"
