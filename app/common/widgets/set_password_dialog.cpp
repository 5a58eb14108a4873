#include "common/widgets/set_password_dialog.h"

#include "common/options.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/dialog_parts.h"
#include "context/app_context.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"

#include <QLineEdit>
#include <QPointer>

Q_LOGGING_CATEGORY(lcSetPasswordDialog, "brisen.dialogs.password")

namespace {

QCoro::Task<void> submitPermanentPassword(QPointer<AppContext> app, QString password, std::function<void()> notEmpty,
                                          DialogClose<bool> close, std::function<void(QString)> showError) {
  bool accepted = false;
  try {
    accepted = co_await core(*app).mainSetPermanentPasswordWithResult(password);
  } catch (const CoreCallError& e) {
    qCWarning(lcSetPasswordDialog).noquote() << "setting the permanent password failed:" << e.code() << e.message();
  }
  if (!app) co_return;
  if (!accepted) {
    showError(translate(*app, QStringLiteral("Failed")));
    co_return;
  }
  if (!password.isEmpty() && notEmpty) notEmpty();
  close(true);
}

} // namespace

void setPasswordDialog(AppContext& app, std::function<void()> notEmptyCallback) {
  const QPointer<AppContext> appRef(&app);
  DialogBuilder<bool> builder = [&app, appRef, notEmptyCallback](DialogSetState setState, DialogClose<bool> close,
                                                                 QWidget*) -> QWidget* {
    auto* passwordEdit = new QLineEdit;
    passwordEdit->setObjectName(QStringLiteral("permanentPassword"));
    auto* confirmEdit = new QLineEdit;
    confirmEdit->setObjectName(QStringLiteral("permanentPasswordConfirmation"));
    auto* passwordField =
        new DialogTextField(app, passwordEdit, {.title = translate(app, QStringLiteral("Password")), .obscureText = true});
    auto* confirmField = new DialogTextField(
        app, confirmEdit, {.title = translate(app, QStringLiteral("Confirmation")), .obscureText = true, .autoFocus = false});
    auto* content = dialog_parts::column({passwordField, confirmField}, 12);
    const QPointer<DialogTextField> passwordRef(passwordField);
    const QPointer<DialogTextField> confirmRef(confirmField);
    auto submit = [appRef, passwordRef, confirmRef, setState, close, notEmptyCallback] {
      if (!appRef || !passwordRef || !confirmRef) return;
      auto setError = [confirmRef, setState](std::optional<QString> error) {
        setState([=] {
          if (confirmRef) confirmRef->setErrorText(error);
        });
      };
      const QString password = passwordRef->controller()->text();
      if (password != confirmRef->controller()->text()) {
        setError(translate(*appRef, QStringLiteral("The confirmation is not identical.")));
        return;
      }
      setError(std::nullopt);
      startDetached(submitPermanentPassword(appRef, password, notEmptyCallback, close, setError), lcSetPasswordDialog(),
                    "setting the permanent password");
    };
    auto cancel = [close] { close(std::nullopt); };
    return dialog_parts::cancelOkFrame(app, dialog_parts::plainTitle(app, QStringLiteral("Set permanent password")), content,
                                       submit, cancel);
  };
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
}
