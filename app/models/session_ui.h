#pragma once
// What the session model shows and asks of its window, as replaceable functions: the window's
// message boxes, toasts and tab closing, the session's dialog manager, the connection and session
// dialogs, the calls to other windows and the local screens. The widgets plug in theirs by
// registering a SessionUi (message boxes, toasts, the dialog manager) and a SessionDialogs in the
// window's dependency container. Each FFI takes its own copy at construction; tests replace
// single entries to watch them.

#include "models/msgbox_options.h"
#include "models/session_dialog_target.h"
#include "models/toast_alignment.h"

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppContext;
class DesktopTabController;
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
  // The note asked for when a tab closes; true when the user cancelled the closing.
  std::function<QCoro::Task<bool>(QString peerId, DesktopTabController& tabs, SessionOfPage sessionOfPage)>
      tabAuditDialogCloseCancelled;
  // The relay choice after a failed connection (Close, Retry, Connect via relay) under
  // "<session id>-<type>", the text already translated; completes when the box closes.
  std::function<QCoro::Task<void>(QUuid sessionId, QString type, QString title, QString text, OverlayDialogManager&,
                                  std::function<void()> closeTab,
                                  std::function<void(OverlayDialogManager&, QUuid, bool forceRelay)> reconnect)>
      showRelayHintDialog;
  // The box shown until the first image comes, under "<session id>-waiting-for-image"; its
  // Cancel closes the tab.
  std::function<void(QUuid sessionId, QString type, QString title, QString text, OverlayDialogManager&,
                     std::function<void()> closeTab)>
      showConnectedWaitingForImage;
  // The peer's print job ("printer_request") and the core's screenshot ("screenshot").
  std::function<void(FFI& ffi, const nlohmann::ordered_json& evt, QUuid sessionId)> printerRequest;
  std::function<void(FFI& ffi, const nlohmann::ordered_json& evt, QUuid sessionId)> screenshot;
};

// What the session models do with a session's dialog manager, which the widgets make.
struct SessionDialogManagerCalls {
  std::function<std::shared_ptr<OverlayDialogManager>()> make;
  std::function<void(OverlayDialogManager&)> dismissAll;
  std::function<void(OverlayDialogManager&, QString tag)> dismissByTag;
  // A box with a spinner, the text and "Cancel", which runs onCancel; answers its tag.
  std::function<QString(OverlayDialogManager&, QString text, std::function<void()> onCancel)> showLoading;
};

struct SessionUi {
  std::function<void(QUuid sessionId, QString type, QString title, QString text, QString link,
                     OverlayDialogManager& dialogManager, MsgBoxOptions options)>
      msgBox;
  // The core's toasts: type, text (untranslated), duration.
  std::function<void(QString type, QString text, std::chrono::milliseconds duration)> coreToast;
  // A plain toast of an already translated text at the alignment (kToastDefaultAlignment, as a rule).
  std::function<void(QString text, QPointF alignment)> toast;
  // The same in light blue, at the usual place: a tip rather than a result.
  std::function<void(QString text)> tipToast;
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
  SessionDialogManagerCalls dialogManager;
  SessionDialogs dialogs;

  // The window's own: closeConnection, the multi-window plugin and the screens, over the SessionUi
  // (msgBox, toasts, dialog manager) and the SessionDialogs registered in the window's container,
  // if any.
  static SessionUi forWindow(AppContext& app);
};

// The session's dialog manager as the models use it, through its SessionUi; a debug line when
// the window gave no such entry.
void dismissAllDialogs(FFI& ffi, OverlayDialogManager& manager);
void dismissDialogByTag(FFI& ffi, OverlayDialogManager& manager, const QString& tag);
// The loading box's tag, for dismissDialogByTag; empty when the window has no such box.
QString showDialogLoading(FFI& ffi, OverlayDialogManager& manager, const QString& text, std::function<void()> onCancel);

// The print job's and the screenshot's dialogs of the session; a debug line when none is registered.
void showPrinterRequest(FFI& ffi, const nlohmann::ordered_json& evt, QUuid sessionId);
void showScreenshotChoices(FFI& ffi, const nlohmann::ordered_json& evt, QUuid sessionId);
