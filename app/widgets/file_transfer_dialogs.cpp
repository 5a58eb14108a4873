/*
 * Builds three dialogs out of plain widgets and registers them as callables in one
 * FileTransferDialogs object. Each question hands the dialog manager a builder, and its coroutine
 * waits there until one of the builder's buttons calls close with an answer. The overwrite and
 * remove questions return that answer. Renaming ignores it, because the work is done by the submit
 * callback while the dialog is still open. The choice to remember an answer travels separately,
 * through its own callback.
 */
#include "widgets/file_transfer_dialogs.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_icons.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
#include "context/app_context.h"
#include "models/file_model.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

using namespace dialog_parts;

namespace {

// The body is fixed at this width, and the overwrite and remove questions also pass it as
// contentMaxWidth, so both follow from this one constant.
constexpr int kFileDialogWidth = 400;
constexpr int kFileDialogMinHeight = 100;
constexpr int kRenameMaxWidth = 500;

// A red warning sign before the (translated) title, centred.
QWidget* fileDialogTitle(AppContext& app, const QString& title) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  // This stretch and the equal one after the label share the spare width, which keeps the sign and
  // the title together in the middle.
  layout->addStretch(1);
  layout->addWidget(new DialogIconWidget(DialogIcon::warning, MyTheme::of(app).colorScheme.error, 24));
  auto* label = new QLabel(title);
  label->setObjectName(QStringLiteral("dialogTitle"));
  label->setFont(sized(label->font(), 21));
  layout->addWidget(label);
  layout->addStretch(1);
  return row;
}

// Makes one paragraph of a dialog body. The label has no parent until fileDialogBody adds it to a
// layout.
QLabel* wrappedLine(const QString& text, const QFont& font) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  // QLabel guesses the format by default, so a file name such as <b>a</b> would lose its tags;
  // plain text shows it as it is.
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  return label;
}

// Stacks the parts from top to bottom in the order given. The layout makes them children of the
// body, so they are deleted with it.
QWidget* fileDialogBody(const QList<QWidget*>& parts) {
  auto* body = new QWidget;
  body->setFixedWidth(kFileDialogWidth);
  body->setMinimumHeight(kFileDialogMinHeight);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  for (QWidget* part : parts) layout->addWidget(part);
  // Takes up the height left over when the parts need less than the minimum, so they stay at the
  // top instead of spreading out.
  layout->addStretch(1);
  return body;
}

// The callback gets the state of the box itself; the dialog's own result says nothing about it.
QWidget* rememberChoiceRow(AppContext& app, bool checked, const std::function<void(bool)>& remember) {
  auto* box = checkboxRow(translate(app, QStringLiteral("Do this for all conflicts")), checked,
                          [remember](bool on) { remember(on); });
  box->setObjectName(QStringLiteral("rememberChoice"));
  return box;
}

// The dialog of each question here: Cancel first, OK last, any other answer between them;
// Enter answers OK and Escape Cancel.
QWidget* fileQuestion(AppContext& app, CustomAlertDialog::Parts parts, const std::function<void()>& ok,
                      const std::function<void()>& cancel, const QList<QWidget*>& between = {}) {
  QList<QWidget*> actions{button(app, QStringLiteral("Cancel"), cancel, true, DialogIcon::close)};
  actions << between << button(app, QStringLiteral("OK"), ok, false, DialogIcon::check);
  parts.actions = actions;
  // The keyboard uses the same closures as the buttons, so both ways of answering give the same
  // result.
  parts.onSubmit = ok;
  parts.onCancel = cancel;
  return new CustomAlertDialog(app, std::move(parts));
}

// Gives true for overwrite, false for cancel and nullopt for skip, so a caller has to tell nullopt
// from false. Strings and callback are taken by value because the coroutine outlives the call; app
// and manager are references and must last until the answer.
QCoro::Task<std::optional<bool>> showOverwriteQuestion(AppContext& app, OverlayDialogManager& manager, QString title,
                                                       QString content, bool showCheckbox, bool identical,
                                                       std::function<void(bool)> remember) {
  // The answers are captured as copies, since the builder is moved into the manager and runs
  // there.
  DialogBuilder<bool> builder = [&app, title, content, showCheckbox, identical, remember](
                                    DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    QList<QWidget*> parts;
    QFont bold;
    bold.setBold(true);
    parts << wrappedLine(translate(app, QStringLiteral("This file exists, skip or overwrite this file?")), bold);
    auto* path = wrappedLine(content, QFont());
    path->setObjectName(QStringLiteral("conflictPath"));
    parts << path;
    if (identical) {
      QFont medium;
      medium.setWeight(QFont::Medium);
      auto* note = wrappedLine(translate(app, QStringLiteral("identical_file_tip")), medium);
      note->setObjectName(QStringLiteral("identicalNote"));
      note->setContentsMargins(0, 12, 0, 0);
      parts << note;
    }
    // The box starts unticked here, whereas the remove question starts from the remembered state.
    if (showCheckbox) parts << rememberChoiceRow(app, false, remember);
    return fileQuestion(app,
                        {.title = fileDialogTitle(app, title), .content = fileDialogBody(parts), .contentMaxWidth = kFileDialogWidth},
                        [close] { close(true); }, [close] { close(false); },
                        {button(app, QStringLiteral("Skip"), [close] { close(std::nullopt); }, true)});
  };
  co_return co_await manager.show<bool>(std::move(builder));
}

// Gives true for remove and false for cancel. There is no Skip button, so the closures here never
// answer nullopt.
QCoro::Task<std::optional<bool>> showRemoveQuestion(AppContext& app, OverlayDialogManager& manager, QString title,
                                                    QString content, bool showCheckbox, bool remembered,
                                                    std::function<void(bool)> remember) {
  DialogBuilder<bool> builder = [&app, title, content, showCheckbox, remembered, remember](
                                    DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    QList<QWidget*> parts;
    auto* text = wrappedLine(content, QFont());
    text->setObjectName(QStringLiteral("removeContent"));
    parts << text;
    QFont bold;
    bold.setBold(true);
    auto* irreversible = wrappedLine(translate(app, QStringLiteral("This is irreversible!")), bold);
    irreversible->setObjectName(QStringLiteral("irreversible"));
    // QColor::name() gives the #rrggbb form, which a style sheet can read.
    irreversible->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::of(app).colorScheme.error.name()));
    parts << irreversible;
    if (showCheckbox) parts << rememberChoiceRow(app, remembered, remember);
    return fileQuestion(app,
                        {.title = fileDialogTitle(app, title), .content = fileDialogBody(parts), .contentMaxWidth = kFileDialogWidth},
                        [close] { close(true); }, [close] { close(false); });
  };
  co_return co_await manager.show<bool>(std::move(builder));
}

// Stays open until submit returns no error or the user cancels. An error text is shown in the
// field, and the user can correct the name and press OK again.
QCoro::Task<void> showRenameDialog(AppContext& app, OverlayDialogManager& manager, QString label, QString name,
                                   std::function<QCoro::Task<std::optional<QString>>(QString)> submit) {
  DialogBuilder<bool> builder = [&app, label, name, submit](DialogSetState, DialogClose<bool> close,
                                                            QWidget*) -> QWidget* {
    auto* edit = new QLineEdit(name);
    auto* field = new DialogTextField(app, edit, {.title = label});
    // An error belongs to the name that was submitted, so the first edit after it removes it.
    QObject::connect(edit, &QLineEdit::textChanged, field, [field] { field->setErrorText(std::nullopt); });
    // Submitting may take a while and the dialog can be gone before it ends; the guard then turns
    // null instead of dangling.
    const QPointer<DialogTextField> guard(field);
    auto ok = [guard, submit, close] {
      if (!guard) return;
      // The coroutine gets its values as parameters, not captures: parameters are copied into its
      // frame, while captures would die with the temporary lambda at the first suspension.
      startDetached(
          [](QPointer<DialogTextField> guard, std::function<QCoro::Task<std::optional<QString>>(QString)> submit,
             DialogClose<bool> close) -> QCoro::Task<void> {
            const std::optional<QString> error = co_await submit(guard->controller()->text());
            // Checked again because the field may have been deleted during the wait.
            if (!guard) co_return;
            if (error) guard->setErrorText(*error);
            else close(true);
          }(guard, submit, close),
          lcFileModel(), "renaming an entry");
    };
    return fileQuestion(app, {.content = field, .contentMaxWidth = kRenameMaxWidth}, ok, [close] { close(false); });
  };
  co_await manager.show<bool>(std::move(builder));
}

} // namespace

void registerFileTransferDialogs(AppContext& app) {
  // Called from the window's own objects only, which the window outlives.
  AppContext* a = &app;
  auto dialogs = std::make_shared<FileTransferDialogs>();
  // These lambdas are not coroutines themselves. They pass the dereferenced pointer on and return
  // the task, so the task does not depend on the lambda's captures.
  dialogs->fileConfirm = [a](OverlayDialogManager& manager, QString title, QString content, bool showCheckbox,
                             bool identical, std::function<void(bool)> remember) {
    return showOverwriteQuestion(*a, manager, std::move(title), std::move(content), showCheckbox, identical,
                                 std::move(remember));
  };
  dialogs->removeConfirm = [a](OverlayDialogManager& manager, QString title, QString content, bool showCheckbox,
                               bool remembered, std::function<void(bool)> remember) {
    return showRemoveQuestion(*a, manager, std::move(title), std::move(content), showCheckbox, remembered,
                              std::move(remember));
  };
  dialogs->rename = [a](OverlayDialogManager& manager, QString label, QString name,
                        std::function<QCoro::Task<std::optional<QString>>(QString)> submit) {
    return showRenameDialog(*a, manager, std::move(label), std::move(name), std::move(submit));
  };
  app.container().put(std::move(dialogs));
}
