/*
 * Sets or removes the permanent password through the core. setPasswordDialog first asks the core
 * what is set and how long a password may be, then shows a SetPasswordDialog built from those
 * answers. Typing updates the strength meter, the rule chips and the OK button; submit checks the
 * rules and the confirmation, and both submit and remove end in the store coroutine. The m_busy
 * flag lets one store run at a time. A store may outlast the dialog, so it owns a share of the
 * object and tests whether the dialog is still open before touching it.
 */
#include "widgets/set_password_dialog.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/custom_password.h"
#include "widgets/dialog_body.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_extra_icons.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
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
// Goes into the minimum length rule, which feeds both the chips and the check in submit.
constexpr int kSetPasswordMinLength = 8;
constexpr int kSetPasswordContentWidth = 500;

// What the core says before the dialog opens.
struct SetPasswordValues {
  bool setLocally = false; // "Remove" is offered
  // Zero or less means that no limit is put on the fields.
  int64_t maxLength = 0;
  QString tip; // the notice under the fields, none when empty
};

// Has to be owned by a shared_ptr, because submit and remove call shared_from_this to keep the
// object alive while the core works.
class SetPasswordDialog : public DialogBody<bool>, public std::enable_shared_from_this<SetPasswordDialog> {
public:
  SetPasswordDialog(AppContext& app, SetPasswordValues values, std::function<void()> notEmptyCallback)
      : m_app(&app), m_values(std::move(values)), m_notEmptyCallback(std::move(notEmptyCallback)),
        m_rules{std::make_shared<custom_password::DigitValidationRule>(app),
                std::make_shared<custom_password::UppercaseValidationRule>(app),
                std::make_shared<custom_password::LowercaseValidationRule>(app),
                std::make_shared<custom_password::MinCharactersValidationRule>(app, kSetPasswordMinLength)} {}

  QWidget* build(QWidget* entry) override {
    AppContext& app = *m_app;
    // Kept for open(), which tells from this widget whether the dialog is still on screen.
    m_entry = entry;
    auto* content = new QWidget;
    content->setMinimumWidth(kSetPasswordContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Comes before the chips, since it creates m_password, whose controller the chips follow.
    addFields(column);
    if (!m_values.tip.isEmpty()) column->addWidget(tipRow());
    // The chips are made from the same rule objects that submit validates with, so what is
    // displayed and what is enforced cannot drift apart.
    auto* chips = new RuleChips(ruleChipSpecs(m_rules), m_password->controller());
    chips->setObjectName(QStringLiteral("passwordRules"));
    column->addWidget(chips);
    // Enter goes through the same submit() as the OK button and so meets the same guards. The call
    // to actions() is also what fills m_ok.
    return new CustomAlertDialog(
        app, {.title = dialog_parts::iconTitle(app, DialogIcon::password, QColor::fromRgba(theme_colors::accent),
                                               QStringLiteral("Set Password")),
              .content = content,
              .actions = actions(),
              .contentMaxWidth = kSetPasswordContentWidth,
              .onSubmit = [this] { submit(); },
              .onCancel = [this] { close(std::nullopt); }});
  }

private:
  void addFields(QVBoxLayout* column) {
    AppContext& app = *m_app;
    auto* passwordEdit = limited(new QLineEdit);
    passwordEdit->setObjectName(QStringLiteral("permanentPassword"));
    m_password = new DialogTextField(app, passwordEdit, {.title = translate(app, QStringLiteral("Password")), .obscureText = true});
    column->addWidget(m_password);
    // The meter reads m_passwordText and not the edit itself, so it rates the trimmed text, which
    // is also what gets stored.
    column->addWidget(new PasswordStrengthIndicator(app, m_passwordText));

    auto* confirmEdit = limited(new QLineEdit);
    confirmEdit->setObjectName(QStringLiteral("permanentPasswordConfirmation"));
    m_confirmation = new DialogTextField(
        app, confirmEdit, {.title = translate(app, QStringLiteral("Confirmation")), .obscureText = true, .autoFocus = false});
    column->addWidget(m_confirmation);

    // Typing clears only that field's error.
    QObject::connect(passwordEdit, &QLineEdit::textChanged, passwordEdit, [this](const QString& text) {
      m_passwordText.set(text.trimmed());
      setState([this] {
        if (m_password) m_password->setErrorText(std::nullopt);
        // These handlers are connected before actions() creates the button, hence the test for
        // null.
        if (m_ok) m_ok->setEnabled(canSubmit());
      });
      // The strength meter's word comes and goes with the text.
      if (m_password) refitDialog(m_password);
    });
    // Has no strength text to update and no refit to do, but can switch OK on or off just as the
    // password field does.
    QObject::connect(confirmEdit, &QLineEdit::textChanged, confirmEdit, [this] {
      setState([this] {
        if (m_confirmation) m_confirmation->setErrorText(std::nullopt);
        if (m_ok) m_ok->setEnabled(canSubmit());
      });
    });
  }

  QLineEdit* limited(QLineEdit* edit) const {
    // The limit is capped while still 64 bits wide, so the cast to int cannot overflow: 128 stays
    // 128, while 5000000000 becomes 32767, the default maximum of a QLineEdit.
    if (m_values.maxLength > 0) edit->setMaxLength(int(std::min<int64_t>(m_values.maxLength, 32767)));
    return edit;
  }

  QWidget* tipRow() const {
    auto* tipRow = new QWidget;
    auto* row = new QHBoxLayout(tipRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new DialogIconWidget(DialogIcon::info, QColor::fromRgba(kSetPasswordTipAmber), 18), 0, Qt::AlignTop);
    // The tip holds a translation key such as "password-hidden-tip", not the text to show, so it
    // is translated here.
    auto* text = new QLabel(translate(*m_app, m_values.tip));
    text->setObjectName(QStringLiteral("passwordTip"));
    text->setWordWrap(true);
    text->setFont(sized(text->font(), 13));
    row->addWidget(text, 1);
    return tipRow;
  }

  QList<QWidget*> actions() {
    AppContext& app = *m_app;
    QList<QWidget*> actions{dialog_parts::button(app, QStringLiteral("Cancel"), [this] { close(std::nullopt); }, true, DialogIcon::close)};
    if (m_values.setLocally) {
      DialogButtonOptions red;
      red.icon = extraDialogIcon(ExtraDialogIcon::deleteBin, Qt::white, 18);
      // Starts from the theme's filled button and replaces just the three backgrounds, so its
      // other properties keep following the theme.
      ButtonStyle style = MyTheme::of(app).filledButton;
      style.background = QColor::fromRgba(dialog_parts::kRed);
      style.hoverBackground = style.background.darker(110);
      style.pressedBackground = style.background.darker(120);
      red.buttonStyle = style;
      auto* removeButton = dialogButton(app, QStringLiteral("Remove"), [this] { remove(); }, red);
      removeButton->setObjectName(QStringLiteral("removePermanentPassword"));
      actions << removeButton;
    }
    m_ok = dialog_parts::button(app, QStringLiteral("OK"), [this] { submit(); }, false, DialogIcon::check);
    m_ok->setObjectName(QStringLiteral("okPermanentPassword"));
    // Both fields start empty, which is the case canSubmit() refuses; from then on the textChanged
    // handlers keep the button in step.
    m_ok->setEnabled(false);
    actions << m_ok;
    return actions;
  }

  // False once the entry is hidden or destroyed, or the window is gone. It guards the actions as
  // well as the end of a store.
  bool open() const { return m_app && m_entry && !m_entry->isHidden(); }

  bool canSubmit() const {
    const auto filled = [](const QPointer<DialogTextField>& field) {
      return field && !field->controller()->text().trimmed().isEmpty();
    };
    // One filled field is enough. With just the confirmation filled, submit skips the rules and
    // reports the mismatch; with both empty it returns at once. An empty password therefore
    // reaches the core through remove() alone.
    return filled(m_password) || filled(m_confirmation);
  }

  QString prompt(const QString& reason) const {
    return translate(*m_app, QStringLiteral("Prompt")) + QStringLiteral(": ") + reason;
  }

  void setErrors(std::optional<QString> passwordError, std::optional<QString> confirmationError) {
    setState([this, passwordError, confirmationError] {
      if (m_password) m_password->setErrorText(passwordError);
      if (m_confirmation) m_confirmation->setErrorText(confirmationError);
    });
  }

  void submit() {
    // Repeats the test behind the button's enabled state, because Enter arrives here without going
    // through the button.
    if (!open() || m_busy || !canSubmit() || !m_password || !m_confirmation) return;
    setErrors(std::nullopt, std::nullopt);
    const QString password = m_password->controller()->text().trimmed();
    if (!password.isEmpty()) {
      // Collects the names of all failing rules before reporting, so the user sees them in one
      // message and need not discover them one after the other.
      QStringList failing;
      for (const auto& rule : m_rules)
        if (!rule->validate(password)) failing << rule->name();
      if (!failing.isEmpty()) {
        setErrors(prompt(failing.join(QStringLiteral(", "))), std::nullopt);
        return;
      }
    }
    // Both sides are trimmed, so "Secret12 " and "Secret12" count as identical.
    if (m_confirmation->controller()->text().trimmed() != password) {
      setErrors(std::nullopt, prompt(translate(*m_app, QStringLiteral("The confirmation is not identical."))));
      return;
    }
    // Set before store() is called: a QCoro task starts running at once, and one that finished
    // without suspending would clear the flag before it was set, leaving it stuck.
    m_busy = true;
    startDetached(store(shared_from_this(), password), lcSetPasswordDialog(), "setting the permanent password");
  }

  void remove() {
    if (!open() || m_busy) return;
    setErrors(std::nullopt, std::nullopt);
    m_busy = true;
    // An empty text stands for removal. It bypasses the rules and the confirmation, so whatever
    // the fields contain plays no part.
    startDetached(store(shared_from_this(), QString()), lcSetPasswordDialog(), "removing the permanent password");
  }

  // Static, with the object as a parameter: the shared_ptr sits in the coroutine frame and keeps
  // the object alive across the await, which a plain this pointer would not do.
  static QCoro::Task<void> store(std::shared_ptr<SetPasswordDialog> self, QString password) {
    bool stored = false;
    try {
      stored = co_await core(*self->m_app).mainSetPermanentPasswordWithResult(password);
    } catch (const CoreCallError& e) {
      qCWarning(lcSetPasswordDialog).noquote() << "setting the permanent password failed:" << e.code() << e.message();
    }
    // Cleared whatever the answer was, so that after a failure the user can try again in the same
    // dialog.
    self->m_busy = false;
    if (!self->m_app) co_return;
    // The password is in place even when the dialog was cancelled meanwhile: what follows from it
    // still runs, but a closed dialog is left alone.
    if (stored && !password.isEmpty() && self->m_notEmptyCallback) self->m_notEmptyCallback();
    if (!self->open()) co_return;
    if (stored) {
      self->close(true);
      co_return;
    }
    // A false answer and a CoreCallError both end here: the message appears under the password
    // field and the dialog stays open.
    self->setErrors(self->prompt(translate(*self->m_app, QStringLiteral("Failed"))), std::nullopt);
  }

  const QPointer<AppContext> m_app;
  const SetPasswordValues m_values;
  const std::function<void()> m_notEmptyCallback;
  const std::vector<std::shared_ptr<custom_password::ValidationRule>> m_rules;
  QPointer<QWidget> m_entry; // the dialog's overlay entry, hidden the moment the dialog closes
  QPointer<DialogTextField> m_password;
  QPointer<DialogTextField> m_confirmation;
  QPointer<QPushButton> m_ok;
  Rx<QString> m_passwordText; // trimmed: the strength meter's
  bool m_busy = false; // a store runs: OK, Enter and Remove wait for its answer
};

} // namespace

QCoro::Task<void> setPasswordDialog(AppContext& app, std::function<void()> notEmptyCallback) {
  // Tested after each of the two awaits below, since the window can close during either one.
  const QPointer<AppContext> appRef(&app);
  const QString local = co_await core(app).mainGetCommon(QStringLiteral("local-permanent-password-set"));
  if (!appRef) co_return;
  SetPasswordValues values;
  values.setLocally = local == QLatin1String("true");
  const QString anySet = co_await core(*appRef).mainGetCommon(QStringLiteral("permanent-password-set"));
  if (!appRef) co_return;
  // Separates a password set here from one that is merely in force. With local "false" and any
  // "true" the preset tip appears without a Remove button; with local "true" the hidden-password
  // tip and Remove appear.
  const bool presetInUse = anySet == QLatin1String("true") && !values.setLocally;
  values.maxLength = core(*appRef).mainMaxEncryptLen();
  if (values.setLocally) values.tip = QStringLiteral("password-hidden-tip");
  else if (presetInUse) values.tip = QStringLiteral("preset-password-in-use-tip");
  // The object must be created with make_shared, as its store calls rely on shared_from_this.
  dialog_parts::showDetached(windowDialogManager(*appRef),
                             dialogBuilder(std::make_shared<SetPasswordDialog>(*appRef, std::move(values), std::move(notEmptyCallback))));
}
