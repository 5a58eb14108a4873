/*
 * Fills two tables of callbacks and puts each into the app's container: one opens the session
 * dialogs, the other gives a session its message boxes, toasts and dialog manager. Most entries
 * just add the captured context to the caller's arguments and forward them to a free function.
 * Where that function is a coroutine and the entry has nothing to return, the task is started
 * detached. A dialog that needs more of the session than its id gets a SessionDialogTarget, built
 * from the session object at the moment of the call.
 */
#include "widgets/dialog_registration.h"

#include "foundation/coroutine_with.h"
#include "generated_bridge/detached_task.h"
#include "widgets/dialog.h"
#include "widgets/dialog_manager.h"
#include "widgets/file_transfer_dialogs.h"
#include "widgets/msgbox.h"
#include "widgets/printer_job_dialog.h"
#include "widgets/screenshot_dialog.h"
#include "widgets/session_alerts.h"
#include "widgets/toast.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/session_ui.h"

#include <QPointer>

#include <nlohmann/json.hpp>

#include <memory>

// The target is a snapshot for one dialog. dialogManager is a plain pointer into the session, so
// it is good only while the session's manager exists; reconnect may be called later than that.
SessionDialogTarget sessionDialogTarget(FFI& ffi) {
  SessionDialogTarget target;
  target.sessionId = ffi.sessionId;
  target.peerId = ffi.id;
  target.dialogManager = &ffi.dialogManager();
  // The manager and the session id come from whoever calls reconnect, not from the target. Once
  // the session object is destroyed the pointer is null and the call does nothing.
  target.reconnect = [session = QPointer<FFI>(&ffi)](OverlayDialogManager& manager, QUuid sessionId, bool forceRelay) {
    if (session) session->ffiModel().reconnect(manager, sessionId, forceRelay);
  };
  return target;
}

// Both tables are filled completely before they are put into the container. A new dialog callback
// therefore belongs above the first put, and a new message box or toast callback above the second.
void registerSessionDialogs(AppContext& app) {
  // Called from the window's own objects only, which the window outlives.
  AppContext* a = &app;
  auto dialogs = std::make_shared<SessionDialogs>();
  dialogs->wrongPasswordDialog = [a](QUuid sessionId, OverlayDialogManager& manager, QString type, QString title,
                                     QString text) { wrongPasswordDialog(*a, sessionId, manager, type, title, text); };
  dialogs->enter2FaDialog = [a](QUuid sessionId, OverlayDialogManager& manager) {
    // The dialog is a coroutine while this callback returns nothing, so the task has to run by
    // itself. The category and the text name it in the log should it fail.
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
    showWindowsSessionsDialog(*a, title, text, manager, sessionId, windowsSessions);
  };
  dialogs->allowAskForNoteAtEndOfConnection = [a](FFI& ffi, bool closing) {
    // The target is a local of this lambda, so the pointer passed on is good only until the call
    // returns.
    const SessionDialogTarget target = sessionDialogTarget(ffi);
    return allowAskForNoteAtEndOfConnection(*a, &target, closing);
  };
  // The lambda captures nothing and gets the context as its first parameter, supplied by
  // coroutineWith. Captures live in the lambda object and not in a suspended task, so state added
  // here should come in as a parameter too.
  dialogs->showConnEndAuditDialogCloseCanceled = coroutineWith([](auto a, FFI& ffi, QString type, QString title,
                                                     QString text) -> QCoro::Task<bool> {
    return showConnEndAuditDialogCloseCanceled(*a, sessionDialogTarget(ffi), type, title, text);
  }, a);
  dialogs->tabAuditDialogCloseCancelled = coroutineWith([](auto a, QString peerId, DesktopTabController& tabs,
                                              SessionOfPage sessionOfPage) -> QCoro::Task<bool> {
    return desktopTryShowTabAuditDialogCloseCancelled(*a, std::move(peerId), tabs, std::move(sessionOfPage));
  }, a);
  // The strings and both callbacks arrive by value and are moved on, so this entry keeps nothing
  // of them once it has returned.
  dialogs->showRelayHintDialog = [a](QUuid sessionId, QString type, QString title, QString text,
                                     OverlayDialogManager& manager, std::function<void()> closeTab,
                                     std::function<void(OverlayDialogManager&, QUuid, bool)> reconnect) {
    return showRelayHintDialog(*a, sessionId, std::move(type), std::move(title), std::move(text), manager,
                               std::move(closeTab), std::move(reconnect));
  };
  dialogs->showConnectedWaitingForImage = [a](QUuid sessionId, QString type, QString title, QString text,
                                              OverlayDialogManager& manager, std::function<void()> closeTab) {
    showConnectedWaitingForImage(*a, sessionId, type, title, text, manager, std::move(closeTab));
  };
  // This handler and the screenshot one below work from the session and the event alone, which is
  // why they capture no context.
  dialogs->printerRequest = [](FFI& ffi, const nlohmann::ordered_json& evt, QUuid sessionId) {
    handlePrinterRequest(ffi, evt, sessionId);
  };
  dialogs->screenshot = [](FFI& ffi, const nlohmann::ordered_json& evt, QUuid sessionId) {
    handleScreenshot(ffi, evt, sessionId);
  };
  // The pointer is empty after the move, so nothing can be set through `dialogs` from here on.
  app.container().put(std::move(dialogs));
  registerFileTransferDialogs(app);

  // Each session's message boxes, toasts and dialog manager.
  auto ui = std::make_shared<SessionUi>();
  ui->msgBox = [a](QUuid sessionId, QString type, QString title, QString text, QString link,
                   OverlayDialogManager& dialogManager, MsgBoxOptions options) {
    ::msgBox(*a, sessionId, type, title, text, link, dialogManager, std::move(options));
  };
  ui->coreToast = [a](QString type, QString text, std::chrono::milliseconds duration) {
    showCoreToast(*a, type, text, duration);
  };
  ui->toast = [a](QString text, QPointF alignment) { showToast(*a, text, alignment); };
  ui->tipToast = [a](QString text) { showToast(*a, text, ToastOptions{.kind = ToastKind::tip}); };
  // Each call makes a new manager, so sessions that call it separately don't share one. The two
  // dismiss callbacks act on the manager they are given and leave the dialogs of others alone.
  ui->dialogManager.make = [a] { return std::make_shared<OverlayDialogManager>(*a); };
  ui->dialogManager.dismissAll = [](OverlayDialogManager& manager) { manager.dismissAll(); };
  ui->dialogManager.dismissByTag = [](OverlayDialogManager& manager, QString tag) { manager.dismissByTag(tag); };
  ui->dialogManager.showLoading = [](OverlayDialogManager& manager, QString text, std::function<void()> onCancel) {
    // What showLoading returns goes back to the caller, unlike the message box and toast entries,
    // which return nothing.
    return manager.showLoading(text, std::move(onCancel));
  };
  app.container().put(std::move(ui));
}
