/*
 * Switches two-factor login and the Telegram bot on or off. Each entry coroutine asks the core
 * whether the credential is set: if so it writes an empty option and calls back, otherwise it
 * builds a dialog around a shared state object. The dialog's handlers and a detached verification
 * coroutine meet only in that state, whose done flag tells a late answer that the dialog has
 * closed. A success sets done, runs the callback and then closes the dialog; a failure puts its
 * message into the open dialog for another try. The two-factor dialog also shows the generated URL
 * as a QR code and its secret as text.
 */
#include "widgets/dialog_two_factor.h"

#include "generated_bridge/detached_task.h"
#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_icons.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
#include "widgets/dialog_security.h"
#include "widgets/progress_indicator.h"
#include "widgets/option_write.h"
#include "widgets/toast.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <qrencode.h>

#include <memory>
#include <utility>
#include <vector>

namespace two_factor_dialogs_impl {

// Side of the square QR box, in the widget's logical pixels.
constexpr int kQrBox = 160;
// In modules, on each side of the code, so it counts twice in the total width.
constexpr int kQrQuietZone = 4;

QLabel* selectableText(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  label->setFont(sized(label->font(), 12));
  label->setAlignment(Qt::AlignLeft);
  return label;
}

// Shared by the dialog's handlers and the running verification, which may outlast the dialog. The
// widgets are held by QPointer and turn null when they are destroyed, so each use checks them
// first.
struct TwoFactorState {
  QString url;
  std::optional<QString> secret;
  std::optional<QString> error;
  // Set before the core is asked and cleared only by a failure; after a success done takes over
  // and OK stays disabled.
  bool verifying = false;
  // Once set, no further verification starts and a pending answer is dropped.
  bool done = false;
  QPointer<QLineEdit> code;
  QPointer<DialogVerificationCodeField> fieldWidget;
  QPointer<QPushButton> ok;
  std::shared_ptr<Dialog2FaField> field;
  std::function<void()> onChanged;
  std::function<void()> verify;
  DialogSetState setState;
  DialogClose<bool> close;

  // OK needs a complete code and no verification under way. It must run again after a change to
  // either, as nothing else updates the button.
  void refreshOk() {
    if (ok) ok->setEnabled(field && field->isReady() && !verifying);
  }
  // The dialog's own error goes straight onto the shown field: the field's handler clears it with
  // the next change of the code (through onChanged), as its own messages are cleared.
  void showError() {
    if (fieldWidget) fieldWidget->field()->setErrorText(error);
    if (fieldWidget) refitDialog(fieldWidget);
  }
};

// The line edit in state->code must exist before this call, because the field is built on it. The
// state owns the field and the field owns these handlers, so a strong pointer in them would form a
// cycle and keep the state alive for good.
std::shared_ptr<Dialog2FaField> makeCodeField(AppContext& app, const std::shared_ptr<TwoFactorState>& state) {
  const std::weak_ptr<TwoFactorState> weak(state);
  return std::make_shared<Dialog2FaField>(
      app, state->code,
      [weak] {
        if (const auto s = weak.lock(); s && s->onChanged) s->onChanged();
      },
      translate(app, QStringLiteral("Verification code")), std::nullopt,
      [weak] {
        if (const auto s = weak.lock(); s && s->verify) s->verify();
      });
}

// The arguments are taken by value because the coroutine runs on after its caller has returned.
// The strong state pointer keeps the state alive until the answer is in, even when the dialog is
// closed meanwhile.
QCoro::Task<void> verify2fa(QPointer<AppContext> appRef, std::shared_ptr<TwoFactorState> state, std::function<void()> callback) {
  const QString code = state->code ? state->code->text().trimmed() : QString();
  bool valid = false;
  // Filled only when the call throws. A plain refusal leaves it empty, and the dialog then shows
  // the translated wrong-code text.
  std::optional<QString> failure;
  try {
    valid = co_await core(*appRef).mainVerify2Fa(code);
  } catch (const CoreCallError& e) {
    // Only the error's code goes to the log; its message is for the dialog.
    qCWarning(lcSecurityDialogs).noquote() << "verifying the two-factor code failed:" << e.code();
    failure = e.message();
  }
  // During the wait the app context may have been destroyed or the dialog cancelled. Neither case
  // may reach the callback or the widgets.
  if (!appRef || state->done) co_return;
  if (valid) {
    // Set before the callback, so that a verification started from within it returns at once.
    state->done = true;
    if (callback) callback();
    state->close(true);
    co_return;
  }
  // The verifying flag is cleared before refreshOk reads it; in the other order OK would stay
  // disabled and the user could not retry with the button.
  state->setState([state, error = failure.value_or(translate(*appRef, QStringLiteral("wrong-2fa-code")))] {
    state->verifying = false;
    state->error = error;
    state->showError();
    state->refreshOk();
  });
}

// The bot dialog's counterpart of TwoFactorState. An empty error text means that there is none.
struct BotState {
  QString error;
  bool isInProgress = false;
  bool done = false;
  QPointer<QLineEdit> token;
  QPointer<QLabel> errorLabel;
  QPointer<QPushButton> ok;
  QPointer<QWidget> spinner;
  DialogSetState setState;
  DialogClose<bool> close;

  // Brings the widgets in line with the fields and has to follow each change of them. The error
  // label takes room only while it has text, so the dialog is refitted afterwards.
  void sync() {
    if (errorLabel) {
      errorLabel->setText(error);
      errorLabel->setVisible(!error.isEmpty());
    }
    if (ok) ok->setVisible(!isInProgress);
    if (spinner) spinner->setVisible(isInProgress);
    if (errorLabel) refitDialog(errorLabel);
  }
};

// The core's answer is a text: empty means that the token was accepted, anything else is the
// reason. A thrown error's message goes the same way, so that one path below shows both.
QCoro::Task<void> verifyBot(QPointer<AppContext> appRef, std::shared_ptr<BotState> state, QString token,
                            std::function<void()> callback) {
  QString answer;
  try {
    answer = co_await core(*appRef).mainVerifyBot(token);
  } catch (const CoreCallError& e) {
    qCWarning(lcSecurityDialogs).noquote() << "verifying the bot token failed:" << e.code();
    answer = e.message();
  }
  if (!appRef || state->done) co_return;
  if (answer.isEmpty()) {
    state->done = true;
    if (callback) callback();
    state->close(true);
    co_return;
  }
  // The answer serves as a translation key. It is translated here, where the context is known to
  // be alive, and not inside the deferred change.
  state->setState([state, error = translate(*appRef, answer)] {
    state->error = error;
    state->isInProgress = false;
    state->sync();
  });
}

} // namespace two_factor_dialogs_impl

namespace tfdlg = two_factor_dialogs_impl;

// Takes the text after the first "secret=" up to the next ampersand or the end: "a?secret=ABC&b=1"
// gives "ABC". The value needs at least one character, so "a?secret=&b=1" gives none. Percent
// escapes are left as they are.
std::optional<QString> twoFactorSecretOf(const QString& url) {
  static const QRegularExpression secret(QStringLiteral("secret=([^&]+)"));
  const QRegularExpressionMatch match = secret.match(url);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

// --- QR code -----------------------------------------------------------------------------------------------

QrCodeWidget::QrCodeWidget(const QString& text, int size, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("qrCode"));
  setFixedSize(size, size);
  const QByteArray utf8 = text.toUtf8();
  // Version 0 lets the library pick the smallest symbol that holds the text at medium error
  // correction. The last argument keeps upper and lower case apart, which a URL needs. On failure
  // the module image stays null and the widget paints a plain white box.
  QRcode* code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (!code) {
    qCWarning(lcSecurityDialogs) << "the QR code could not be made";
    return;
  }
  m_modules = QImage(code->width, code->width, QImage::Format_Grayscale8);
  // The data is one byte per module, row after row. Only the lowest bit tells dark from light; the
  // other bits carry the library's own marks and must be masked off.
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x)
      m_modules.setPixel(x, y, (code->data[y * code->width + x] & 1) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  // The library allocated the symbol; the image holds its own copy of the modules by now.
  QRcode_free(code);
}

void QrCodeWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (m_modules.isNull()) return;
  const int side = std::min(width(), height());
  // The quiet zone lies on both sides; a scanner needs it to find the edge of the code.
  const int total = m_modules.width() + 2 * tfdlg::kQrQuietZone;
  // Whole pixels per module keep the modules sharp for a camera; what is left is shared margin.
  const int unit = std::max(1, side / total);
  // For a code of 41 modules in the box of 160, total is 49, unit is 160 / 49 = 3 and the code
  // takes 123 pixels, so it starts at (160 - 123) / 2 = 18. That is 6 modules of white, more than
  // the 4 asked for.
  const int offset = (side - unit * m_modules.width()) / 2;
  for (int y = 0; y < m_modules.height(); ++y)
    for (int x = 0; x < m_modules.width(); ++x)
      if (qGray(m_modules.pixel(x, y)) < 128) painter.fillRect(offset + x * unit, offset + y * unit, unit, unit, Qt::black);
}

// --- Two-factor set-up --------------------------------------------------------------------------------------

QCoro::Task<void> change2fa(AppContext& app, std::function<void()> callback) {
  // The reference may dangle after a co_await, so this pointer is checked before the work goes on.
  const QPointer<AppContext> appRef(&app);
  bool hasValid = false;
  try {
    hasValid = core(app).mainHasValid2FaSync();
  } catch (const CoreCallError& e) {
    showToast(app, e.message());
    co_return;
  }
  if (hasValid) {
    // A refused removal is said; the switch shows the core's state either way.
    co_await writeOrShowStored(app, core(app).mainSetOption(QStringLiteral("2fa"), QString()));
    if (appRef && callback) callback();
    co_return;
  }
  auto state = std::make_shared<tfdlg::TwoFactorState>();
  // The URL is made before the dialog is built, because its QR code and secret are part of the
  // first layout.
  state->url = co_await core(app).mainGenerate2Fa();
  if (!appRef) co_return;
  state->secret = twoFactorSecretOf(state->url);

  DialogBuilder<bool> builder = [&app, appRef, state, callback](DialogSetState setState, DialogClose<bool> close,
                                                                QWidget*) -> QWidget* {
    state->setState = setState;
    // Weak: the state holds these callbacks.
    const std::weak_ptr<tfdlg::TwoFactorState> weak(state);
    // Closing through the state marks it done first, so that verify2fa drops an answer that
    // arrives after Cancel. The dialog is closed even if the state has gone.
    state->close = [weak, close](std::optional<bool> result) {
      if (const auto s = weak.lock()) s->done = true;
      close(result);
    };
    state->onChanged = [weak, setState] {
      const auto state = weak.lock();
      if (!state) return;
      setState([state] {
        // Only the dialog's own error is cleared here. Calling showError without one would wipe a
        // message that the field itself has set.
        if (state->error) {
          state->error.reset();
          state->showError();
        }
        state->refreshOk();
      });
    };
    // The sixth digit and OK both start a verification: one runs at a time, so the callback and the
    // closing cannot happen twice.
    state->verify = [appRef, weak, setState, callback] {
      const auto state = weak.lock();
      // The handler can be called from the field and from OK, and also after the dialog has
      // closed, so all of these are checked here.
      if (!appRef || !state || state->verifying || state->done) return;
      setState([state] {
        state->verifying = true;
        state->refreshOk();
      });
      startDetached(tfdlg::verify2fa(appRef, state, callback), lcSecurityDialogs(), "verifying the two-factor code");
    };

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tfdlg::selectableText(translate(app, QStringLiteral("enable-2fa-desc"))));
    layout->addWidget(security_dialog_parts::vspace(12));
    layout->addWidget(new QrCodeWidget(state->url, tfdlg::kQrBox), 0, Qt::AlignLeft);
    layout->addWidget(security_dialog_parts::vspace(6));
    // A URL without a secret leaves this text empty; the QR code is still shown.
    auto* secret = tfdlg::selectableText(state->secret.value_or(QString()));
    secret->setObjectName(QStringLiteral("secret"));
    layout->addWidget(secret);
    layout->addWidget(security_dialog_parts::vspace(12));
    // The order matters: the line edit comes first, makeCodeField hands it to the field, and build
    // gives the widget on which showError puts its text.
    state->code = new QLineEdit;
    state->code->setObjectName(QStringLiteral("code"));
    state->field = tfdlg::makeCodeField(app, state);
    state->fieldWidget = state->field->build();
    layout->addWidget(state->fieldWidget);

    auto cancel = [state] { state->close(std::nullopt); };
    // The verify handler does not ask whether the code is complete, so OK asks the field before
    // calling it.
    state->ok = dialog_parts::button(app, QStringLiteral("OK"), [state] {
      if (state->field && state->field->isReady() && state->verify) state->verify();
    });
    // Gives OK its first state. Without this it would keep a button's default until the first
    // change of the code.
    state->refreshOk();
    // Esc closes; Enter has no action here.
    return new CustomAlertDialog(app, {.title = dialog_parts::plainTitle(app, QStringLiteral("enable-2fa-title")),
                                       .content = content,
                                       .actions = QList<QWidget*>{dialog_parts::button(app, QStringLiteral("Cancel"), cancel, true),
                                                                  state->ok},
                                       .contentMaxWidth = dialog_parts::kContentMaxWidth,
                                       .onCancel = cancel});
  };
  // The dialog's result is not awaited: this coroutine ends while the dialog may still be open,
  // and the caller learns of a success only through the callback.
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
}

// --- Bot set-up ----------------------------------------------------------------------------------------------

QCoro::Task<void> changeBot(AppContext& app, std::function<void()> callback) {
  const QPointer<AppContext> appRef(&app);
  if (core(app).mainHasValidBotSync()) {
    // A refused removal is said; the switch shows the core's state either way.
    co_await writeOrShowStored(app, core(app).mainSetOption(QStringLiteral("bot"), QString()));
    if (appRef && callback) callback();
    co_return;
  }
  auto state = std::make_shared<tfdlg::BotState>();
  DialogBuilder<bool> builder = [&app, appRef, state, callback](DialogSetState setState, DialogClose<bool> close,
                                                                QWidget*) -> QWidget* {
    state->setState = setState;
    // As in the two-factor dialog, closing marks the state done, and the weak pointer keeps the
    // state from owning itself through its own callback.
    state->close = [weak = std::weak_ptr<tfdlg::BotState>(state), close](std::optional<bool> result) {
      if (const auto s = weak.lock()) s->done = true;
      close(result);
    };
    const ThemeData theme = MyTheme::of(app);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tfdlg::selectableText(translate(app, QStringLiteral("enable-bot-desc"))));
    layout->addWidget(security_dialog_parts::vspace(12));
    state->token = new QLineEdit;
    state->token->setObjectName(QStringLiteral("token"));
    // The token is a credential: obscured like a password, with the eye to check what was pasted.
    auto* field = new DialogTextField(app, state->token,
                                      {.title = QString(), .hintText = translate(app, QStringLiteral("Token")), .obscureText = true});
    auto* eye = new QAction(field);
    eye->setObjectName(QStringLiteral("tokenEye"));
    // Shared, because the handler below is a copyable lambda that has to keep the value from one
    // click to the next.
    auto visible = std::make_shared<bool>(false);
    const QColor eyeColor = MyTheme::lightTheme().colorScheme.primary;
    eye->setIcon(dialogIcon(DialogIcon::visibilityOff, eyeColor, 20));
    // The icon shows the present state, not what a click would do: the crossed-out eye goes with
    // hidden text. With the field as context the connection ends when the field is destroyed.
    QObject::connect(eye, &QAction::triggered, field, [field, eye, visible, eyeColor] {
      *visible = !*visible;
      field->setObscured(!*visible);
      eye->setIcon(dialogIcon(*visible ? DialogIcon::visibility : DialogIcon::visibilityOff, eyeColor, 20));
    });
    field->setSuffixAction(eye);
    layout->addWidget(field);
    auto* error = new QLabel;
    error->setObjectName(QStringLiteral("botError"));
    error->setWordWrap(true);
    error->setFont(sized(error->font(), 12));
    error->setContentsMargins(0, 12, 0, 0);
    error->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colorScheme.error.name()));
    // Hidden until sync has an error to show, as an empty label would still take up its top margin
    // of 12.
    error->hide();
    state->errorLabel = error;
    layout->addWidget(error);

    auto cancel = [state] { state->close(std::nullopt); };
    auto verify = [appRef, state, callback] {
      // A second press while the core is checking does nothing, so there is at most one check and
      // one callback.
      if (!appRef || state->isInProgress || state->done || !state->token) return;
      const QString token = state->token->text().trimmed();
      // Blank input is ignored without a message; spaces around a pasted token have been trimmed
      // by now.
      if (token.isEmpty()) return;
      // The old error goes away as the new check starts, and the spinner shows in OK's place.
      state->setState([state] {
        state->isInProgress = true;
        state->error.clear();
        state->sync();
      });
      startDetached(tfdlg::verifyBot(appRef, state, token, callback), lcSecurityDialogs(), "verifying the bot token");
    };
    state->ok = dialog_parts::button(app, QStringLiteral("OK"), verify);
    auto* spinner = new CircularProgressIndicator(app);
    spinner->setObjectName(QStringLiteral("botProgress"));
    spinner->setFixedSize(24, 24);
    spinner->setStrokeWidth(2);
    // Matches isInProgress being false at first, since sync does not run while the dialog is
    // built.
    spinner->hide();
    state->spinner = spinner;
    // The spinner takes OK's place while the token is checked.
    return new CustomAlertDialog(app, {.title = dialog_parts::plainTitle(app, QStringLiteral("Telegram bot")),
                                       .content = content,
                                       .actions = QList<QWidget*>{dialog_parts::button(app, QStringLiteral("Cancel"), cancel, true),
                                                                  state->ok, spinner},
                                       .contentMaxWidth = dialog_parts::kContentMaxWidth,
                                       .onCancel = cancel});
  };
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
}

#include "moc_dialog_two_factor.cpp"
