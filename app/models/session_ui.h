#pragma once
// What the session model shows and asks of its window, as replaceable functions: the window's
// message boxes, toasts and tab closing, the connection and session dialogs (which the dialogs
// plug in by registering a SessionDialogs in the window's dependency container), the calls to
// other windows and the local screens. Each FFI takes its own copy at construction; tests replace
// single entries to watch them.

#include "common/widgets/msgbox.h"
#include "common/widgets/toast.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class AppContext;
class FFI;
class OverlayDialogManager;

// The connection and session dialogs. An empty entry is logged when the core asks for it.
struct SessionDialogs {
  std::function<void(QUuid sessionId, OverlayDialogManager&, QString type, QString title, QString text)>
      wrongPasswordDialog;
  std::function<void(QUuid sessionId, OverlayDialogManager&)> enter2FaDialog;
  std::function<void(QUuid sessionId, OverlayDialogManager&)> enterPasswordDialog;
  std::function<void(QUuid sessionId, OverlayDialogManager&, bool requestApproval)> enterUserLoginDialog;
  std::function<void(QUuid sessionId, OverlayDialogManager&)> enterUserLoginAndPasswordDialog;
  std::function<void(QString type, QString title, QString text, OverlayDialogManager&)> showWaitAcceptDialog;
  std::function<void(QUuid sessionId, QString type, QString title, QString text, OverlayDialogManager&)>
      showOnBlockDialog;
  std::function<void(QUuid sessionId, OverlayDialogManager&, QString type)> showWaitUacDialog;
  std::function<void(QUuid sessionId, QString type, QString title, QString text, OverlayDialogManager&)>
      showElevationError;
  std::function<void(QString title, QString text, OverlayDialogManager&, QUuid sessionId, QString windowsSessions)>
      showWindowsSessionsDialog;
  // The end-of-connection note.
  std::function<bool(FFI& ffi, bool isConnecting)> allowAskForNoteAtEndOfConnection;
  std::function<QCoro::Task<bool>(FFI& ffi, QString type, QString title, QString text)>
      showConnEndAuditDialogCloseCanceled;
};

struct SessionUi {
  std::function<void(QUuid sessionId, QString type, QString title, QString text, QString link,
                     OverlayDialogManager& dialogManager, MsgBoxOptions options)>
      msgBox;
  // The core's toasts: type, text (untranslated), duration.
  std::function<void(QString type, QString text, std::chrono::milliseconds duration)> coreToast;
  // A plain toast of an already translated text at the alignment (kToastDefaultAlignment, as a rule).
  std::function<void(QString text, QPointF alignment)> toast;
  std::function<void(QString text)> setClipboardText;
  // Closes the window's selected tab, which is the session's.
  std::function<void()> closeSelectedTab;
  // An inter-window call with a text argument; none when the window gave no text back.
  std::function<QCoro::Task<std::optional<QString>>(int windowId, QString method, QString argument)> invokeWindow;
  // The local screens' rectangles.
  std::function<QList<QRectF>()> screenRects;
  std::function<QCoro::Task<void>(std::optional<QRectF> screen)> moveToScreenAndSetFullscreen;
  // Opens the peer's display in another tab or window placed on the screen.
  std::function<void(int display, QString peerId, int displayCount, std::optional<QRectF> screen)>
      openMonitorInNewTabOrWindow;
  // The platform's save-file dialog: title, proposed name, allowed extensions; none when cancelled.
  std::function<QCoro::Task<std::optional<QString>>(QString title, QString fileName, QStringList extensions)>
      saveFileDialog;
  SessionDialogs dialogs;

  // The window's own: msgBox, toasts, closeConnection, the multi-window plugin, the screens, and
  // the SessionDialogs registered in the window's container, if any.
  static SessionUi forWindow(AppContext& app);
};
