#pragma once
// Short notices over the window's content that go away by themselves, and the notification banner
// that stays until it is closed.

#include "models/toast_alignment.h"

#include <QPointF>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class AppContext;
class SessionClock;

enum class ToastKind {
  plain, // the theme's toast colours
  error, // white on red
  tip, // white on light blue
  loading, // a spinner instead of text
};

struct ToastOptions {
  QPointF alignment = kToastDefaultAlignment;
  std::chrono::milliseconds duration = std::chrono::milliseconds(3000);
  ToastKind kind = ToastKind::plain;
  bool closeOnClick = false; // a click closes it and still reaches what lies below
  bool replaceShown = false; // closes the toasts shown before that were also shown with it
  std::shared_ptr<SessionClock> clock; // times the duration; none: Qt's timers
};

// Shows the text (already translated) at the alignment, each axis from -1 to 1 (the default is
// centred, 90 % of the way down), for 3 seconds. It takes no input. A window without a view shows
// nothing. Several toasts may be up at once.
void showToast(AppContext& app, const QString& text, QPointF alignment = kToastDefaultAlignment);
void showToast(AppContext& app, const QString& text, const ToastOptions& options);

// The core's toasts (the session event "toast"): the empty text shows the loading spinner, a type
// containing "error" a red toast, anything else a plain one, each with the text translated, for the
// duration; a click closes it, and a new one replaces the one shown.
void showCoreToast(AppContext& app, const QString& type, const QString& text, std::chrono::milliseconds duration);

// Puts a fingerprint on the clipboard and says so in a toast; an empty one only says there is none.
void onCopyFingerprint(AppContext& app, const QString& fingerprint);

class QWidget;

// A notification: a banner at the top centre of the window, over its content, that stays until it
// is closed (no time-out, no swipe). Opening one closes the one shown before. The content is the
// caller's; onClosed runs once, whichever way the banner goes. Answers the function that closes it
// (nothing when the window has no view: the content is then deleted and onClosed runs at once).
std::function<void()> showNotification(AppContext& app, QWidget* content, std::function<void()> onClosed = {});
// Closes every toast and the notification of the window (the notification's onClosed runs).
void dismissAllToasts(AppContext& app);
