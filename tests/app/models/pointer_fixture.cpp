/*
 * Builds pointer events and a canvas on which view positions equal remote points, and reads back
 * what the core received. Messages reach the core late, so the reading side first waits for a
 * count and then drains the core. The start's own mouse messages are cut off by calling
 * skipStartMessages before the test sends its own.
 */
#include "pointer_fixture.h"

#include "bridge_fixture.h"
#include "wait_until.h"

#include <QPointF>

#include <dlfcn.h>

#include <algorithm>
#include <string>

PointerEvent pointerAt(double x, double y, int buttons, PointerKind kind) {
  PointerEvent e;
  e.kind = kind;
  e.buttons = buttons;
  // pointerAt(10, 20) gives the local position (10, 20) and the window position (10, 48), as the
  // tab bar takes 28 above the view.
  e.localPosition = QPointF(x, y);
  e.position = QPointF(x, y + kPointerTabBar);
  return e;
}

void placeCanvas(FFI& ffi, QSizeF display) {
  CanvasModel& c = ffi.canvasModel();
  // The tab bar's height is added so that the view is exactly as large as the display: a display
  // of 800 x 600 needs a window of 800 x 628.
  c.windowSize = [display] { return QSizeF(display.width(), display.height() + kPointerTabBar); };
  c.windowDevicePixelRatio = [] { return 1.0; };
  c.devicePixelRatio = 1;
  c.scale = 1;
  c.x = 0;
  c.y = 0;
  c.size = display;
  c.scrollStyle = ScrollStyle::scrollauto;
}

QStringList PointerLogs::logged(QUuid session, const char* op) const {
  QStringList out;
  for (const auto& e : f.peers.logged(session, op)) out << QString::fromStdString(e["msg"].get<std::string>());
  return out;
}

QStringList PointerLogs::mouseOnceAtLeast(QUuid session, int count) const {
  // The result of the wait is ignored: on a timeout the list comes back short, and the caller's
  // comparison fails and shows it.
  waitUntil([&] { return mouse(session).size() >= count; });
  f.core.drain(); // what was sent meanwhile is in the log, however slowly the core runs
  return mouse(session);
}

QStringList PointerLogs::pointerOnceAtLeast(QUuid session, int count) const {
  waitUntil([&] { return pointer(session).size() >= count; });
  f.core.drain();
  return pointer(session);
}

nlohmann::json PointerLogs::corePointer() const {
  auto log = reinterpret_cast<size_t (*)(char*, size_t)>(dlsym(f.core.handle(), "tavrisol_test_pointer_log"));
  if (!log) qFatal("the stand-in core lacks tavrisol_test_pointer_log");
  std::string buffer(64 * 1024, '\0');
  const size_t n = log(buffer.data(), buffer.size());
  // The length returned may exceed the buffer, so it is capped at 65535. Text that does not parse
  // gives a discarded value, not an exception.
  buffer.resize(std::min(n, buffer.size() - 1));
  return nlohmann::json::parse(buffer, nullptr, false);
}

void PointerLogs::skipStartMessages(QUuid session) {
  // The start's move reaches the core's log on the core's thread, however late: it would otherwise
  // count as the test's own.
  f.core.drain();
  // Counted over the unfiltered log and assigned, not added, so a second call moves the mark
  // correctly.
  mouseBase = int(logged(session, "session_send_mouse").size());
}

void PointerLogs::failPointer(bool fail) const {
  auto set = reinterpret_cast<void (*)(bool)>(dlsym(f.core.handle(), "tavrisol_test_pointer_fail"));
  if (!set) qFatal("the stand-in core lacks tavrisol_test_pointer_fail");
  set(fail);
}
