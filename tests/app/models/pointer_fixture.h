#pragma once
// The pointer side of a session against the stand-in core: pointer events at remote points (the
// canvas placed so that a view position less the tab bar is the remote point), and what reached the
// core: the session's mouse and pointer messages and the core's log of pointer requests.
// Compiled once (brisen_app_fixtures).

#include "models/canvas_model.h"
#include "models/ffi.h"
#include "models/pointer_event.h"

#include "session_fixture.h"

#include <nlohmann/json.hpp>

#include <QSizeF>
#include <QStringList>
#include <QUuid>

// No window border; the tab bar of a window that is not full screen.
constexpr double kPointerTabBar = 28;

// An event at the remote point (x, y), with the canvas placed by placeCanvas.
PointerEvent pointerAt(double x, double y, int buttons = 0, PointerKind kind = PointerKind::mouse);

// Scale 1, the canvas at (0, 0) and as large as the display, following the pointer: the image
// never pans, so view positions map straight to remote points.
void placeCanvas(FFI& ffi, QSizeF display);

struct PointerLogs {
  SessionFixture& f;
  // Messages before these many are left out: what the session sent on its own when it started
  // (the cursor model's move to the display's origin).
  int mouseBase = 0;

  QStringList logged(QUuid session, const char* op) const;
  QStringList mouse(QUuid session) const { return logged(session, "session_send_mouse").mid(mouseBase); }
  QStringList pointer(QUuid session) const { return logged(session, "session_send_pointer"); }
  // Waits for the count (messages are not awaited: they reach the core a moment later), then until
  // the app and the core have nothing left to do, so that a message too many shows.
  QStringList mouseOnceAtLeast(QUuid session, int count) const;
  QStringList pointerOnceAtLeast(QUuid session, int count) const;

  // The core's pointer requests (tavrisol_test_pointer.h).
  // Compared as values: the order of a record's keys means nothing here.
  nlohmann::json corePointer() const;
  // The session's own messages so far are left out from now on.
  void skipStartMessages(QUuid session);
  void failPointer(bool fail) const;
};
