#include "widgets/submenu_hover_controller.h"

QtOneShotTimer::QtOneShotTimer() {
  m_timer.setSingleShot(true);
  QObject::connect(&m_timer, &QTimer::timeout, [this] {
    // Moved out first: the callback may start the timer again.
    auto onTimeout = std::move(m_onTimeout);
    m_onTimeout = nullptr;
    if (onTimeout) onTimeout();
  });
}

void QtOneShotTimer::start(std::chrono::milliseconds delay, std::function<void()> onTimeout) {
  m_onTimeout = std::move(onTimeout);
  m_timer.start(delay);
}

void QtOneShotTimer::stop() {
  m_timer.stop();
  m_onTimeout = nullptr;
}

SubmenuHoverController::SubmenuHoverController(std::unique_ptr<OneShotTimer> timer, Hooks hooks)
    : m_timer(std::move(timer)), m_hooks(std::move(hooks)) {}

void SubmenuHoverController::cancel() {
  m_timer->stop();
  m_pending = Pending::none;
}

void SubmenuHoverController::pointerEnteredItem(bool enabled) {
  if (m_open || !enabled) return;
  cancel();
  m_pending = Pending::open;
  m_timer->start(kOpenDelay, [this] { open(); });
}

void SubmenuHoverController::pointerLeftItem() {
  // Only an opening: a closing can be pending only once the pointer is already off the item, and
  // the window may report the move into the parent menu before it reports leaving the item.
  if (m_pending == Pending::open) cancel();
}

void SubmenuHoverController::open() {
  cancel();
  if (m_open || (m_hooks.canOpen && !m_hooks.canOpen())) return;
  m_open = true;
  if (m_hooks.show) m_hooks.show();
}

void SubmenuHoverController::close() {
  cancel();
  if (!m_open) return;
  m_open = false;
  if (m_hooks.hide) m_hooks.hide();
}

void SubmenuHoverController::pointerMoved(QPointF position, const QRectF& item, const QRectF& parentMenu) {
  if (!m_open) return;
  if (item.contains(position) || !parentMenu.contains(position)) {
    // Back on the item, or off the parent menu (over the submenu, say): stay open.
    if (m_pending == Pending::close) cancel();
    return;
  }
  // On another part of the parent menu: close unless the pointer comes back in time.
  if (m_pending == Pending::close && m_timer->isActive()) return;
  m_pending = Pending::close;
  m_timer->start(kCloseDelay, [this] { close(); });
}

void SubmenuHoverController::pointerPressed(QPointF position, const QRectF& item, const QRectF& parentMenu) {
  if (m_open && parentMenu.contains(position) && !item.contains(position)) close();
}

void SubmenuHoverController::pointerLeftWindow() {
  if (m_pending == Pending::close) cancel();
}
