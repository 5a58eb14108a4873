/*
 * Fills a table of callbacks with lambdas that forward to the session dialog functions, and puts
 * that table in the app's container, so code that holds the table can open a dialog without
 * calling those functions itself. The lambdas carry the app context; the caller supplies the
 * session id, dialog manager and texts. A second function packs what a dialog needs from a live
 * session into one target, which the two end-of-connection callbacks build afresh on every call.
 */
#include "common/widgets/dialog_registration.h"

#include "common/detached_task.h"
#include "common/widgets/dialog.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/session_ui.h"

#include <QPointer>

#include <memory>

SessionDialogTarget sessionDialogTarget(FFI& ffi) {
  SessionDialogTarget target;
  target.sessionId = ffi.sessionId;
  target.peerId = ffi.id;
  target.dialogManager = &ffi.dialogManager();
  // The session is held through a QPointer because a dialog can still be open when the session
  // object is destroyed; reconnect then does nothing instead of reaching a dead object.
  target.reconnect = [session = QPointer<FFI>(&ffi)](OverlayDialogManager& manager, QUuid sessionId, bool forceRelay) {
    if (session) session->ffiModel().reconnect(manager, sessionId, forceRelay);
  };
  return target;
}

void registerSessionDialogs(AppContext& app) {
  // Called from the window's own objects only, which the window outlives.
  AppContext* a = &app;
  auto dialogs = std::make_shared<SessionDialogs>();
  dialogs->wrongPasswordDialog = [a](QUuid sessionId, OverlayDialogManager& manager, QString type, QString title,
                                     QString text) { wrongPasswordDialog(*a, sessionId, manager, type, title, text); };
  dialogs->enter2FaDialog = [a](QUuid sessionId, OverlayDialogManager& manager) {
    // This dialog function yields a task, so it is handed to startDetached and the callback
    // returns without a result. The plain functions further down are called directly.
    startDetached(enter2FaDialog(*a, sessionId, manager), lcSessionDialogs(), "the two-factor dialog");
  };
  dialogs->enterPasswordDialog = [a](QUuid sessionId, OverlayDialogManager& manager) {
    startDetached(enterPasswordDialog(*a, sessionId, manager), lcSessionDialogs(), "the password dialog");
  };
  dialogs->enterUserLoginDialog = [a](QUuid sessionId, OverlayDialogManager& manager, bool requestApproval) {
    startDetached(enterUserLoginDialog(*a, sessionId, manager, requestApproval), lcSessionDialogs(),
                  "the log-in dialog");
  };
  dialogs->enterUserLoginAndPasswordDialog = [a](QUuid sessionId, OverlayDialogManager& manager) {
    startDetached(enterUserLoginAndPasswordDialog(*a, sessionId, manager), lcSessionDialogs(), "the log-in dialog");
  };
  dialogs->showWaitAcceptDialog = [a](QString type, QString title, QString text, OverlayDialogManager& manager) {
    showWaitAcceptDialog(*a, type, title, text, manager);
  };
  dialogs->showOnBlockDialog = [a](QUuid sessionId, QString type, QString title, QString text,
                                   OverlayDialogManager& manager) {
    showOnBlockDialog(*a, sessionId, type, title, text, manager);
  };
  dialogs->showWaitUacDialog = [a](QUuid sessionId, OverlayDialogManager& manager, QString type) {
    showWaitUacDialog(*a, sessionId, manager, type);
  };
  dialogs->showElevationError = [a](QUuid sessionId, QString type, QString title, QString text,
                                    OverlayDialogManager& manager) {
    showElevationError(*a, sessionId, type, title, text, manager);
  };
  dialogs->showWindowsSessionsDialog = [a](QString title, QString text, OverlayDialogManager& manager,
                                           QUuid sessionId, QString windowsSessions) {
    // Title and text come first here and there is no type, unlike the neighbouring callbacks. The
    // strings share one type, so a swapped pair would still compile.
    showWindowsSessionsDialog(*a, title, text, manager, sessionId, windowsSessions);
  };
  dialogs->allowAskForNoteAtEndOfConnection = [a](FFI& ffi, bool closing) {
    const SessionDialogTarget target = sessionDialogTarget(ffi);
    // The pointer refers to a local, so it is good only until this lambda returns.
    return allowAskForNoteAtEndOfConnection(*a, &target, closing);
  };
  dialogs->showConnEndAuditDialogCloseCanceled = [a](FFI& ffi, QString type, QString title,
                                                     QString text) -> QCoro::Task<bool> {
    return showConnEndAuditDialogCloseCanceled(*a, sessionDialogTarget(ffi), type, title, text);
  };
  // Moved in last, once every callback is set; `dialogs` is empty from here on.
  app.container().put(std::move(dialogs));
}
