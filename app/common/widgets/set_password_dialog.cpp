/*
 * Asks the core whether a permanent password is set, then builds the dialog that replaces or
 * removes it. Both questions are awaited before anything is shown, so the app is checked again
 * after each answer. One SetPasswordState, shared by the builder, the button callbacks and the
 * storing coroutine, carries the fields, the rules and the busy flag. OK and the dialog's submit
 * go through submitPermanentPassword, Remove through removePermanentPassword; both end in
 * storePermanentPassword, which writes to the core and then closes the dialog or shows an error.
 */
#include "common/widgets/set_password_dialog.h"

#include "common/options.h"
#include "common/theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/custom_password.h"
#include "common/widgets/dialog_button.h"
#include "common/widgets/dialog_extra_icons.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/dialog_parts.h"
#include "context/app_context.h"
#include "foundation/rx.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

Q_LOGGING_CATEGORY(lcSetPasswordDialog, "brisen.dialogs.password")

namespace {

constexpr QRgb kSetPasswordTipAmber = 0xFFFFC107;
constexpr int kSetPasswordMinLength = 8;
constexpr int kSetPasswordContentWidth = 500;

// Held by shared_ptr, because a running store can outlast the dialog. The widgets belong to the
// dialog and are therefore only watched through QPointer, which turns null when they are
// destroyed.
struct SetPasswordState {
  QPointer<AppContext> app;
  QPointer<QWidget> entry; // the dialog's overlay entry, hidden the moment the dialog closes
  QPointer<DialogTextField> password;
  QPointer<DialogTextField> confirmation;
  QPointer<QPushButton> ok;
  Rx<QString> passwordText; // trimmed: the strength meter's
  std::vector<std::shared_ptr<custom_password::ValidationRule>> rules;
  std::function<void()> notEmptyCallback;
  DialogSetState setState;
  DialogClose<bool> close;
  bool busy = false; // a store runs: OK, Enter and Remove wait for its answer

  // Must hold before prompt() or setErrors() is used from a callback: prompt() dereferences app.
  bool open() const { return app && entry && !entry->isHidden(); }

  // One filled field is enough: a password without its confirmation can be submitted and then gets
  // its error text. Blanks count as empty, so two fields of spaces keep OK disabled.
  bool canSubmit() const {
    const auto filled = [](const QPointer<DialogTextField>& field) {
      return field && !field->controller()->text().trimmed().isEmpty();
    };
    return filled(password) || filled(confirmation);
  }

  QString prompt(const QString& reason) const {
    return translate(*app, QStringLiteral("Prompt")) + QStringLiteral(": ") + reason;
  }

  // Sets both fields at once, so nullopt for a field clears the error it had.
  void setErrors(std::optional<QString> passwordError, std::optional<QString> confirmationError) {
    setState([this, passwordError, confirmationError] {
      if (password) password->setErrorText(passwordError);
      if (confirmation) confirmation->setErrorText(confirmationError);
    });
  }
};

// Takes the state and the password by value, so that the coroutine holds both across the await. An
// empty password is a removal. A CoreCallError leaves `stored` false and so ends in the same
// message as a refusal by the core.
QCoro::Task<void> storePermanentPassword(std::shared_ptr<SetPasswordState> state, QString password) {
  bool stored = false;
  try {
    stored = co_await core(*state->app).mainSetPermanentPasswordWithResult(password);
  } catch (const CoreCallError& e) {
    qCWarning(lcSetPasswordDialog).noquote() << "setting the permanent password failed:" << e.code() << e.message();
  }
  // Reset before the early returns below, so that a failed store leaves the dialog ready for
  // another try.
  state->busy = false;
  if (!state->app) co_return;
  // The password is in place even when the dialog was cancelled meanwhile: what follows from it
  // still runs, but a closed dialog is left alone.
  if (stored && !password.isEmpty() && state->notEmptyCallback) state->notEmptyCallback();
  if (!state->open()) co_return;
  if (stored) {
    state->close(true);
    co_return;
  }
  // The field shows only the general failure; the code and message of a thrown error are in the
  // log.
  state->setErrors(state->prompt(translate(*state->app, QStringLiteral("Failed"))), std::nullopt);
}

void submitPermanentPassword(const std::shared_ptr<SetPasswordState>& state) {
  // The dialog's onSubmit calls this without passing through the OK button, so a disabled button
  // does not stop it and the conditions are checked here again.
  if (!state->open() || state->busy || !state->canSubmit() || !state->password || !state->confirmation) return;
  state->setErrors(std::nullopt, std::nullopt);
  // The trimmed text is what is checked, compared and stored: " abc " counts as "abc".
  const QString password = state->password->controller()->text().trimmed();
  // An empty password skips the rules: canSubmit() then means that the confirmation is filled, so
  // the comparison further down reports the mismatch. An empty password therefore never reaches
  // the store from here.
  if (!password.isEmpty()) {
    // Collects the names of all failing rules, so that one message lists them together instead of
    // one per attempt.
    QStringList failing;
    for (const auto& rule : state->rules)
      if (!rule->validate(password)) failing << rule->name();
    if (!failing.isEmpty()) {
      state->setErrors(state->prompt(failing.join(QStringLiteral(", "))), std::nullopt);
      return;
    }
  }
  if (state->confirmation->controller()->text().trimmed() != password) {
    state->setErrors(std::nullopt,
                     state->prompt(translate(*state->app, QStringLiteral("The confirmation is not identical."))));
    return;
  }
  // Set before the task starts, so a second Enter returns at the first check instead of storing
  // twice.
  state->busy = true;
  startDetached(storePermanentPassword(state, password), lcSetPasswordDialog(), "setting the permanent password");
}

// Ignores what is typed in the fields. The empty string handed on is what makes this a removal,
// and it also keeps notEmptyCallback from running.
void removePermanentPassword(const std::shared_ptr<SetPasswordState>& state) {
  if (!state->open() || state->busy) return;
  state->setErrors(std::nullopt, std::nullopt);
  state->busy = true;
  startDetached(storePermanentPassword(state, QString()), lcSetPasswordDialog(), "removing the permanent password");
}

} // namespace

QCoro::Task<void> setPasswordDialog(AppContext& app, std::function<void()> notEmptyCallback) {
  // The reference may dangle once an await has resumed; from then on only this pointer is used.
  const QPointer<AppContext> appRef(&app);
  const QString local = co_await core(app).mainGetCommon(QStringLiteral("local-permanent-password-set"));
  if (!appRef) co_return;
  const bool setLocally = local == QLatin1String("true");
  const QString anySet = co_await core(*appRef).mainGetCommon(QStringLiteral("permanent-password-set"));
  if (!appRef) co_return;
  // A password that is set, but not locally, is a preset one: "true" here with a local answer of
  // "false" selects the preset tip. An answer other than "true" counts as no.
  const bool presetInUse = anySet == QLatin1String("true") && !setLocally;
  const int64_t maxLength = core(*appRef).mainMaxEncryptLen();
  QString tip;
  if (setLocally) tip = QStringLiteral("password-hidden-tip");
  else if (presetInUse) tip = QStringLiteral("preset-password-in-use-tip");

  auto state = std::make_shared<SetPasswordState>();
  state->app = appRef;
  state->notEmptyCallback = std::move(notEmptyCallback);
  state->rules = {std::make_shared<custom_password::DigitValidationRule>(*appRef),
                  std::make_shared<custom_password::UppercaseValidationRule>(*appRef),
                  std::make_shared<custom_password::LowercaseValidationRule>(*appRef),
                  std::make_shared<custom_password::MinCharactersValidationRule>(*appRef, kSetPasswordMinLength)};

  // Filling entry, setState and close is what makes the state usable: without an entry open() is
  // false, and submitting or removing returns at once.
  DialogBuilder<bool> builder = [appRef, state, setLocally, maxLength, tip](DialogSetState setState, DialogClose<bool> close,
                                                                            QWidget* entry) -> QWidget* {
    AppContext& app = *appRef;
    state->entry = entry;
    state->setState = setState;
    state->close = close;
    const auto limited = [maxLength](QLineEdit* edit) {
      // A limit of zero or less leaves the edit's own maximum. The cap at 32767, QLineEdit's
      // default, also keeps the cast to int in range: 40000 becomes 32767.
      if (maxLength > 0) edit->setMaxLength(int(std::min<int64_t>(maxLength, 32767)));
    };

    auto* content = new QWidget;
    content->setMinimumWidth(kSetPasswordContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* passwordEdit = new QLineEdit;
    passwordEdit->setObjectName(QStringLiteral("permanentPassword"));
    limited(passwordEdit);
    state->password = new DialogTextField(app, passwordEdit, {.title = translate(app, QStringLiteral("Password")), .obscureText = true});
    column->addWidget(state->password);
    // Follows passwordText, which the textChanged handler below sets.
    column->addWidget(new PasswordStrengthIndicator(app, state->passwordText));

    auto* confirmEdit = new QLineEdit;
    confirmEdit->setObjectName(QStringLiteral("permanentPasswordConfirmation"));
    limited(confirmEdit);
    state->confirmation = new DialogTextField(
        app, confirmEdit, {.title = translate(app, QStringLiteral("Confirmation")), .obscureText = true, .autoFocus = false});
    column->addWidget(state->confirmation);

    if (!tip.isEmpty()) {
      auto* tipRow = new QWidget;
      auto* row = new QHBoxLayout(tipRow);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(8);
      row->addWidget(new DialogIconWidget(DialogIcon::info, QColor::fromRgba(kSetPasswordTipAmber), 18), 0, Qt::AlignTop);
      auto* text = new QLabel(translate(app, tip));
      text->setObjectName(QStringLiteral("passwordTip"));
      text->setWordWrap(true);
      text->setFont(sized(text->font(), 13));
      row->addWidget(text, 1);
      column->addWidget(tipRow);
    }

    // Made from the same rule objects that the submit checks, so the rules shown are the rules
    // applied.
    auto* chips = new RuleChips(ruleChipSpecs(state->rules), passwordEdit);
    chips->setObjectName(QStringLiteral("passwordRules"));
    column->addWidget(chips);

    // The frame's buttons and fields hold the state: it lives as long as the dialog.
    auto submit = [state] { submitPermanentPassword(state); };
    // Closes without a result, unlike the close(true) after a successful store.
    auto cancel = [close] { close(std::nullopt); };
    const ThemeData theme = MyTheme::of(app);
    QList<QWidget*> actions{dialog_parts::button(app, QStringLiteral("Cancel"), cancel, true, DialogIcon::close)};
    // Offered only for a locally set password; with a preset one in use just the tip appears.
    if (setLocally) {
      DialogButtonOptions red;
      red.icon = extraDialogIcon(ExtraDialogIcon::deleteBin, Qt::white, 18);
      ButtonStyle style = theme.filledButton;
      style.background = QColor::fromRgba(dialog_parts::kRed);
      // darker(110) divides the brightness by 1.1 and darker(120) by 1.2, so hovering and pressing
      // darken the red in two steps.
      style.hoverBackground = style.background.darker(110);
      style.pressedBackground = style.background.darker(120);
      red.buttonStyle = style;
      auto* remove = dialogButton(app, QStringLiteral("Remove"), [state] { removePermanentPassword(state); }, red);
      remove->setObjectName(QStringLiteral("removePermanentPassword"));
      actions << remove;
    }
    auto* ok = dialog_parts::button(app, QStringLiteral("OK"), submit, false, DialogIcon::check);
    ok->setObjectName(QStringLiteral("okPermanentPassword"));
    // Both fields start empty; the text handlers below enable it through canSubmit().
    ok->setEnabled(false);
    state->ok = ok;
    actions << ok;

    // Typing clears only that field's error.
    QObject::connect(passwordEdit, &QLineEdit::textChanged, passwordEdit, [s = state](const QString& text) {
      s->passwordText.set(text.trimmed());
      s->setState([s] {
        if (s->password) s->password->setErrorText(std::nullopt);
        if (s->ok) s->ok->setEnabled(s->canSubmit());
      });
      // The strength meter's word comes and goes with the text.
      if (s->password) refitDialog(s->password);
    });
    QObject::connect(confirmEdit, &QLineEdit::textChanged, confirmEdit, [s = state] {
      s->setState([s] {
        if (s->confirmation) s->confirmation->setErrorText(std::nullopt);
        if (s->ok) s->ok->setEnabled(s->canSubmit());
      });
    });

    return new CustomAlertDialog(
        app, {.title = dialog_parts::iconTitle(app, DialogIcon::password, QColor::fromRgba(theme_colors::accent),
                                               QStringLiteral("Set Password")),
              .content = content,
              .actions = actions,
              .contentMaxWidth = kSetPasswordContentWidth,
              .onSubmit = submit,
              .onCancel = cancel});
  };
  // The dialog's answer is not awaited: this task ends here, and a successful store is reported
  // through notEmptyCallback alone.
  dialog_parts::showDetached(windowDialogManager(*appRef), std::move(builder));
}
