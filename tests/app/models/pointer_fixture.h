#pragma once
// The pointer side of a session against the stand-in core: pointer events at remote points (the
// canvas placed so that a view position less the tab bar is the remote point), and what reached the
// core: the session's mouse and pointer messages and the core's log of pointer requests.

#include "models/canvas_model.h"
#include "models/ffi.h"
#include "models/pointer_event.h"

#include "session_fixture.h"

#include <nlohmann/json.hpp>

#include <QPointF>
#include <QSizeF>
#include <QStringList>

#include <dlfcn.h>

#include <string>

// No window border; the tab bar of a window that is not full screen.
constexpr double kPointerTabBar = 28;

// An event at the remote point (x, y), with the canvas placed by placeCanvas.
inline PointerEvent pointerAt(double x, double y, int buttons = 0, PointerKind kind = PointerKind::mouse) {
  PointerEvent e;
  e.kind = kind;
  e.buttons = buttons;
  e.localPosition = QPointF(x, y);
  e.position = QPointF(x, y + kPointerTabBar);
  return e;
}

// Scale 1, the canvas at (0, 0) and as large as the display, following the pointer: the image
// never pans, so view positions map straight to remote points.
inline void placeCanvas(FFI& ffi, QSizeF display) {
  CanvasModel& c = ffi.canvasModel();
  c.windowSize = [display] { return QSizeF(display.width(), display.height() + kPointerTabBar); };
  c.windowDevicePixelRatio = [] { return 1.0; };
  c.devicePixelRatio = 1;
  c.scale = 1;
  c.x = 0;
  c.y = 0;
  c.size = display;
  c.scrollStyle = ScrollStyle::scrollauto;
}

struct PointerLogs {
  SessionFixture& f;
  // Messages before these many are left out: what the session sent on its own when it started
  // (the cursor model's move to the display's origin).
  int mouseBase = 0;

  QStringList logged(QUuid session, const char* op) const {
    QStringList out;
    for (const auto& e : f.peers.logged(session, op)) out << QString::fromStdString(e["msg"].get<std::string>());
    return out;
  }
  QStringList mouse(QUuid session) const { return logged(session, "session_send_mouse").mid(mouseBase); }
  QStringList pointer(QUuid session) const { return logged(session, "session_send_pointer"); }
  // Waits for the count (messages are not awaited: they reach the core a moment later), then a
  // little longer, so that a message too many shows.
  QStringList mouseOnceAtLeast(QUuid session, int count) const {
    waitUntil([&] { return mouse(session).size() >= count; });
    settleFor(30);
    return mouse(session);
  }
  QStringList pointerOnceAtLeast(QUuid session, int count) const {
    waitUntil([&] { return pointer(session).size() >= count; });
    settleFor(30);
    return pointer(session);
  }

  // The core's pointer requests (tavrisol_test_pointer.h).
  // Compared as values: the order of a record's keys means nothing here.
  nlohmann::json corePointer() const {
    auto log = reinterpret_cast<size_t (*)(char*, size_t)>(dlsym(f.core.handle(), "tavrisol_test_pointer_log"));
    if (!log) qFatal("the stand-in core lacks tavrisol_test_pointer_log");
    std::string buffer(64 * 1024, '\0');
    const size_t n = log(buffer.data(), buffer.size());
    buffer.resize(std::min(n, buffer.size() - 1));
    return nlohmann::json::parse(buffer, nullptr, false);
  }
  // The session's own messages so far are left out from now on.
  void skipStartMessages(QUuid session) {
    settleFor(50);
    mouseBase = int(logged(session, "session_send_mouse").size());
  }
  void failPointer(bool fail) const {
    auto set = reinterpret_cast<void (*)(bool)>(dlsym(f.core.handle(), "tavrisol_test_pointer_fail"));
    if (!set) qFatal("the stand-in core lacks tavrisol_test_pointer_fail");
    set(fail);
  }
};
