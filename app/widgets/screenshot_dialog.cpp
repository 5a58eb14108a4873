/*
 * Turns a session's screenshot event into either a message box or a dialog with three choices, and
 * reports the choice to the core as a short text. Control enters at handleScreenshot. Copy and
 * cancel answer the core straight from their buttons, while saving first closes the dialogs and
 * then runs a coroutine that asks for a file name before it answers. The session and the dialog
 * manager are held through QPointer, because button presses and file dialogs come long after the
 * call that set them up.
 */
#include "widgets/screenshot_dialog.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_manager.h"
#include "widgets/msgbox.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "context/platform_ffi.h"
#include "models/session_json.h"
#include "models/session_tasks.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

namespace screenshot_dialog_detail {

// 1700000000 gives "screenshot_1700000000.png" inside the pictures folder. When the system names
// no such folder, the bare file name is returned and the file dialog decides where it belongs.
QString proposedScreenshotPath(qint64 secondsSinceEpoch) {
  const QString name = QString::fromUtf8("screenshot_%1.png").arg(secondsSinceEpoch);
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  return pictures.isEmpty() ? name : QDir(pictures).filePath(name);
}

QCoro::Task<void> saveScreenshotAs(QPointer<FFI> ffi, QUuid sessionId, QString title) {
  if (!ffi || !ffi->ui().saveFileDialog) co_return;
  // Held apart from the session: if the session goes away while the file dialog is open, the core
  // can still be given its answer as long as the application lives.
  QPointer<AppContext> app(&ffi->app());
  // Proposed in the pictures folder, not wherever the process was started.
  const QString name = proposedScreenshotPath(QDateTime::currentSecsSinceEpoch());
  QStringList extensions; // no braced list: it cannot live in a coroutine's frame
  extensions << QString::fromUtf8("png");
  const std::optional<QString> path = co_await ffi->ui().saveFileDialog(title, name, extensions);
  if (!app) co_return;
  TavrisolImpl& core = app->platformFFI().ffiBind();
  // No path means the user left the file dialog without choosing, so the core is told to discard
  // the picture.
  if (!path) {
    co_await core.sessionHandleScreenshot(sessionId, QString::fromUtf8("2"));
    co_return;
  }
  // A chosen "/tmp/a.png" is sent as "0:/tmp/a.png". An empty result means there is nothing to
  // report; otherwise it is the text to show, which needs the session again, hence the second
  // check of ffi after the wait.
  const QString result = co_await core.sessionHandleScreenshot(sessionId, QString::fromUtf8("0:") + *path);
  if (result.isEmpty() || !ffi || !ffi->ui().msgBox) co_return;
  ffi->ui().msgBox(sessionId, QString::fromUtf8("custom-nook-nocancel-hasclose-error"), QString::fromLatin1(kScreenshotTitle),
                   result, QString(), ffi->dialogManager(), {});
}

} // namespace screenshot_dialog_detail

using namespace screenshot_dialog_detail;

QString screenshotDialogTag() {
  return QStringLiteral("%1-%2-%2").arg(QString::fromLatin1(kScreenshotBoxType), QString::fromLatin1(kScreenshotTitle));
}

void handleScreenshot(FFI& ffi, const nlohmann::ordered_json& evt, QUuid sessionId) {
  const QString msg = eventText(evt, "msg");
  const QString type = QString::fromLatin1(kScreenshotBoxType);
  const QString title = QString::fromLatin1(kScreenshotTitle);
  OverlayDialogManager& manager = ffi.dialogManager();
  if (!msg.isEmpty()) {
    if (ffi.ui().msgBox) ffi.ui().msgBox(sessionId, type, title, msg, QString(), manager, {});
    return;
  }
  // The choices replace whatever dialogs are open; the message branch above leaves them alone.
  manager.dismissAll();
  AppContext& app = ffi.app();
  QPointer<FFI> owner(&ffi);
  QPointer<OverlayDialogManager> managerAlive(&manager);
  DialogBuilder<bool> builder = [&app, owner, managerAlive, sessionId, type,
                                 title](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    const QString saveAs = translate(app, QStringLiteral("Save as")) + QStringLiteral("...");
    auto closeAll = [managerAlive] {
      if (managerAlive) managerAlive->dismissAll();
    };
    // Sends the answer without waiting for it, so the dialog can close in the same press.
    auto handle = [&app, sessionId](const char* action) {
      startDetached(app.platformFFI().ffiBind().sessionHandleScreenshot(sessionId, QString::fromLatin1(action)),
                    lcSession(), "sessionHandleScreenshot");
    };
    QList<QWidget*> buttons;
    // Unlike the other two buttons, this one sends nothing to the core yet: saveScreenshotAs does
    // so once the path is known or the file dialog is cancelled.
    auto* save = dialogButton(app, saveAs, [closeAll, owner, sessionId, saveAs] {
      closeAll();
      // After this press has returned: the file dialog runs its own loop.
      QTimer::singleShot(0, owner.data(), [owner, sessionId, saveAs] {
        startDetached(saveScreenshotAs(owner, sessionId, saveAs), lcSession(), "saving a screenshot");
      });
    });
    save->setObjectName(QStringLiteral("screenshotSaveAs"));
    auto* copy = dialogButton(app, QStringLiteral("Copy to clipboard"), [handle, close] {
      handle("1");
      // Closes without a value: the choice has already gone to the core, and the dialog's result
      // is not read.
      close(std::nullopt);
    });
    copy->setObjectName(QStringLiteral("screenshotCopy"));
    auto* cancel = dialogButton(app, QStringLiteral("Cancel"), [handle, close] {
      handle("2");
      close(std::nullopt);
    }, {.isOutline = true});
    cancel->setObjectName(QStringLiteral("screenshotCancel"));
    buttons << save << copy << cancel;
    QWidget* content = msgboxContent(app, type, title, QStringLiteral("screenshot-action-tip"));
    for (auto* label : content->findChildren<QLabel*>()) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return new CustomAlertDialog(app, {.content = content, .actions = buttons, .contentMaxWidth = 500});
  };
  startDetached(manager.show<bool>(std::move(builder), {.tag = screenshotDialogTag()}), lcSession(),
                "showing the screenshot choices");
}
