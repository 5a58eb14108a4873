/*
 * Runs a push button whose label carries the seconds left. A repeating timer lowers the count and
 * redraws the label; the timeout that finds the count used up stops the timer and may run the same
 * callback as a click.
 */
#include "widgets/count_down_button.h"

#include "common/options.h"

CountDownButton::CountDownButton(QString text, std::function<void()> onPressed, int submitTimeout,
                                 bool submitOnTimeout, Translate translate, QWidget* parent,
                                 std::chrono::milliseconds tick)
    : QPushButton(parent), m_text(std::move(text)), m_onPressed(std::move(onPressed)),
      m_submitOnTimeout(submitOnTimeout), m_translate(std::move(translate)), m_countdownSeconds(submitTimeout) {
  setEnabled(bool(m_onPressed));
  connect(this, &QPushButton::clicked, this, [this] {
    if (!m_onPressed) return;
    const auto onPressed = m_onPressed; // the call may end this button
    onPressed();
  });
  refreshText();
  m_timer.setTimerType(Qt::PreciseTimer); // a coarse timer may run 5 % off over the count
  m_timer.setInterval(tick);
  connect(&m_timer, &QTimer::timeout, this, &CountDownButton::tick);
  m_timer.start();
}

// The translator holds `app` by reference, so `app` must outlive the button.
CountDownButton::CountDownButton(AppContext& app, QString text, std::function<void()> onPressed, int submitTimeout,
                                 bool submitOnTimeout, QWidget* parent)
    : CountDownButton(std::move(text), std::move(onPressed), submitTimeout, submitOnTimeout,
                      [&app](const QString& t) { return translate(app, t); }, parent) {}

// Zero stays on show for a whole tick: from 2 the label goes to 1, then 0, and the third tick ends
// the count.
void CountDownButton::tick() {
  if (m_countdownSeconds > 0) {
    --m_countdownSeconds;
    refreshText();
    return;
  }
  // Stopped first, since the callback may delete the button or run an event loop in which another
  // tick would call it again.
  m_timer.stop();
  if (!m_submitOnTimeout || !m_onPressed) return;
  const auto onPressed = m_onPressed; // the call may end this button
  onPressed();
}

void CountDownButton::refreshText() {
  // Without a translator the text is shown as given.
  const QString shown = m_translate ? m_translate(m_text) : m_text;
  setText(shown + QStringLiteral(" (") + QString::number(m_countdownSeconds) + QStringLiteral("s)"));
}

#include "moc_count_down_button.cpp"
