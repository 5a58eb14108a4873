/*
 * Logs each request to confine or move the mouse pointer and, for an accepted move, sets the real
 * cursor through Qt. Each public method takes the one mutex, which guards both the log and the
 * failure switch. A move is decided and logged first, then handed to the helpers, which skip
 * headless runs, switch to the application's thread if needed and convert pixels to Qt's units.
 */
#include "ops/core_pointer.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QThread>

namespace core {

namespace core_pointer_detail {

// Headless platforms have no pointer of the user's to move.
bool onDesktop() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const QString platform = QGuiApplication::platformName();
  return !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
         platform != QLatin1String("minimalegl");
}

// The core is given the screen's pixels; Qt places the pointer in its own units, which coincide with
// the pixels at each screen's top-left and are scaled by the screen's ratio from there.
void placeAtScreenPixel(int x, int y) {
  const QPointF p(x, y);
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRectF g = screen->geometry();
    const double r = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    // The first screen whose pixel area holds the point wins. With a 960x540 screen at (1920, 0)
    // and ratio 2, the area is 1920x1080, and pixel (2120, 300) becomes (2020, 150).
    if (!QRectF(g.topLeft(), g.size() * r).contains(p)) continue;
    QCursor::setPos(screen, (g.topLeft() + (p - g.topLeft()) / r).toPoint());
    return;
  }
  QCursor::setPos(x, y);
}

void moveRealPointer(int x, int y) {
  if (!onDesktop()) return;
  QCoreApplication* app = QCoreApplication::instance();
  // The cursor is set on the application's thread. From another thread the move is only queued, so
  // the caller goes on before the pointer has moved.
  if (QThread::currentThread() == app->thread()) placeAtScreenPixel(x, y);
  else QMetaObject::invokeMethod(app, [x, y] { placeAtScreenPixel(x, y); }, Qt::QueuedConnection);
}

} // namespace core_pointer_detail

CorePointer& CorePointer::instance() {
  static CorePointer pointer;
  return pointer;
}

bool CorePointer::clipCursor(int left, int top, int right, int bottom, bool enable) {
  std::lock_guard lock(m_mutex);
  const bool answer = !m_failing;
  m_log.push_back({{"op", "main_clip_cursor"},
                   {"left", left},
                   {"top", top},
                   {"right", right},
                   {"bottom", bottom},
                   {"enable", enable},
                   {"answer", answer}});
  return answer;
}

bool CorePointer::setCursorPosition(int x, int y) {
  bool answer = false;
  {
    std::lock_guard lock(m_mutex);
    answer = !m_failing;
    m_log.push_back({{"op", "main_set_cursor_position"}, {"x", x}, {"y", y}, {"answer", answer}});
  }
  // The lock is released by now, so a placement run directly here does not hold up other requests
  // or log readers.
  if (answer) core_pointer_detail::moveRealPointer(x, y);
  return answer;
}

std::string CorePointer::logJson() {
  std::lock_guard lock(m_mutex);
  return m_log.dump();
}

void CorePointer::setFailing(bool failing) {
  std::lock_guard lock(m_mutex);
  m_failing = failing;
}

void CorePointer::reset() {
  std::lock_guard lock(m_mutex);
  m_log = nlohmann::ordered_json::array();
  m_failing = false;
}

} // namespace core
