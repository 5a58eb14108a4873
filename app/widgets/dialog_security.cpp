/*
 * Builds the dialogs for changing the ID, editing the IP and ID whitelists, setting or asking for
 * the unlock PIN, and a plain confirmation. Each entry point wraps its widgets in a builder and
 * hands it to a dialog manager, which runs it with the functions that update and close the dialog.
 * A submit checks the input first, then stores it through the core, and closes the dialog only
 * when that succeeded; otherwise the reason appears in the dialog. The ID and whitelist dialogs
 * store in coroutines, so they share a state object that holds their widgets weakly and an
 * in-progress flag that blocks a second submit. The PIN dialogs work synchronously and need
 * neither.
 */
#include "widgets/dialog_security.h"

#include "generated_bridge/detached_task.h"
#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "foundation/owned_sleep.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <arpa/inet.h>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcSecurityDialogs, "brisen.dialogs.security")

namespace security_dialog_parts {

// A range of 0 to 0 makes Qt show a busy indicator without a percentage. The bar starts hidden,
// and the sync() of the owning state shows it while a store is running.
QProgressBar* thinProgressBar() {
  auto* bar = new QProgressBar;
  bar->setObjectName(QStringLiteral("progress"));
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(4);
  bar->hide();
  return bar;
}

QWidget* vspace(int height) {
  auto* gap = new QWidget;
  gap->setFixedHeight(height);
  return gap;
}

} // namespace security_dialog_parts

namespace security_dialogs_impl {

using namespace security_dialog_parts;

// Shared by the length rule, the edit's own limit and the counter. The counter's reserved width is
// measured from the literal "16/16", so a longer limit has to change that text as well.
constexpr int kMaxIdLength = 16;

const QRegularExpression& ipv4Pattern() {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)(\/([1-9]|[1-2][0-9]|3[0-2])){0,1}$)"));
  return pattern;
}

// Takes either a form with "::" or eight full groups, then an optional prefix length from 1 to
// 128, as in "::1/128". Groups are hexadecimal only, so an address with a dotted IPv4 tail is
// refused. A match alone does not prove a valid address; see isValidWhitelistIp.
const QRegularExpression& ipv6Pattern() {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^(((?:[0-9A-Fa-f]{1,4}))*((?::[0-9A-Fa-f]{1,4}))*::((?:[0-9A-Fa-f]{1,4}))*((?::[0-9A-Fa-f]{1,4}))*|((?:[0-9A-Fa-f]{1,4}))((?::[0-9A-Fa-f]{1,4})){7})(\/([1-9]|[1-9][0-9]|1[0-1][0-9]|12[0-8])){0,1}$)"));
  return pattern;
}

// Refuses the control characters: those below 32 and those from 127 to 159. Everything else
// passes, including letters of other scripts and wildcard characters.
bool idWhitelistCharOk(char32_t c) { return !(c < 32 || (c >= 127 && c <= 159)); }

// Shows the error under a DialogTextField or, for the multi-line field, on its own line.
void showMessage(QLabel* label, const QString& message) {
  if (!label) return;
  label->setText(message);
  label->setVisible(!message.isEmpty());
}

// Reading, the fixed check and storing all get their key here, so one kind of list cannot be
// loaded from one option and saved to the other.
QString whitelistOption(WhitelistKind kind) {
  return kind == WhitelistKind::ip ? QStringLiteral("whitelist") : QStringLiteral("id-whitelist");
}

// --- Change ID ---------------------------------------------------------------------------------------------

struct ChangeIdState {
  // The trimmed text, refreshed on each edit and set once more by submit just before runChangeId
  // sends it.
  QString newId;
  QString msg;
  // Set by submit and cleared when the change fails, which lets the user try again. After a
  // success it stays set, as the dialog is closing.
  bool isInProgress = false;
  // Set when this dialog closes itself by OK or Cancel. A manager that takes the dialog down
  // doesn't come through here, which is why isClosed() looks at the frame too.
  bool closed = false;
  QPointer<QLineEdit> controller;
  QPointer<DialogTextField> field;
  QPointer<QLabel> counter;
  QPointer<QProgressBar> progress;
  QPointer<QWidget> frame; // gone once the dialog was taken down, whoever closed it
  std::vector<std::shared_ptr<dialog::ValidationRule>> rules;
  DialogSetState setState;
  DialogClose<bool> close;

  bool isClosed() const { return closed || !frame; }
  // Carries msg and isInProgress over to the widgets; changing either without calling this leaves
  // the dialog showing the old state. The refit comes last because an error line that appears or
  // goes changes the height needed.
  void sync() {
    if (field) field->setErrorText(msg.isEmpty() ? std::nullopt : std::optional<QString>(msg));
    if (progress) progress->setVisible(isInProgress);
    if (field) refitDialog(field);
  }
};

// Sends the new ID, then asks for the status every 100 ms while it is a single space, which stands
// for "still working". An empty status then means success and closes the dialog; any other text is
// an error shown translated, for instance "Prompt: " and the message. The parameters are held by
// value, so the state outlives the widgets for as long as the task runs.
QCoro::Task<void> runChangeId(QPointer<AppContext> appRef, std::shared_ptr<ChangeIdState> state) {
  // Ends the attempt and makes OK usable again. It does nothing once the dialog is gone, as there
  // is nobody left to tell.
  auto fail = [state](const QString& message) {
    if (state->isClosed() || !state->setState) return;
    state->setState([state, message] {
      state->isInProgress = false;
      state->msg = message;
      state->sync();
    });
  };
  QString status;
  try {
    // Polling before the core has taken the change would read the previous (empty) status as a
    // success, so the status is asked only once the change call has answered.
    co_await core(*appRef).mainChangeId(state->newId);
    // The context or the dialog can go away during any co_await, so both are checked again after
    // each one before they are used.
    if (!appRef || state->isClosed()) co_return;
    status = co_await core(*appRef).mainGetAsyncStatus();
    while (status == QLatin1String(" ")) {
      // On the dialog's timer: closing the dialog ends the polling.
      const bool waited = co_await sleepOwnedBy(state->frame.data(), std::chrono::milliseconds(100));
      if (!waited || !appRef || state->isClosed()) co_return;
      status = co_await core(*appRef).mainGetAsyncStatus();
    }
  } catch (const CoreCallError& e) {
    qCWarning(lcSecurityDialogs).noquote() << "changing the ID failed:" << e.code() << e.message();
    if (appRef) fail(translate(*appRef, QStringLiteral("Prompt")) + QStringLiteral(": ") + e.message());
    co_return;
  }
  if (!appRef || state->isClosed()) co_return;
  if (!status.isEmpty()) {
    fail(translate(*appRef, QStringLiteral("Prompt")) + QStringLiteral(": ") + translate(*appRef, status));
    co_return;
  }
  state->closed = true;
  state->close(true);
}

// --- Whitelists ------------------------------------------------------------------------------------------

struct WhitelistState {
  WhitelistKind kind = WhitelistKind::ip;
  QString msg;
  bool isInProgress = false;
  // When the option is fixed the text can be read but not edited, and Cancel is the one button
  // offered.
  bool fixed = false;
  // The value that stands for "no entries" in the option. It is shown as an empty box and written
  // back when the box is empty or Clear is pressed.
  QString emptyForm;
  QPointer<QPlainTextEdit> controller;
  QPointer<QLabel> error;
  QPointer<QProgressBar> progress;
  QList<QPointer<QPushButton>> buttons;
  DialogSetState setState;
  DialogClose<bool> close;
  // Runs after a successful store, just before the dialog closes. Cancelling or a failed store
  // doesn't call it.
  std::function<void()> callback;

  void sync() {
    showMessage(error, msg);
    if (progress) progress->setVisible(isInProgress);
    if (error) refitDialog(error);
  }
  // The way to change this state: the change and the sync that shows it run together inside
  // setState. Before the builder has supplied setState, the call does nothing.
  void update(const std::function<void()>& change) {
    if (setState) setState([this, change] {
      change();
      sync();
    });
  }
};

// Shared by OK and Clear; the value is written as given, so checks and the empty form are the
// callers' job. The callers have set isInProgress already, and a failure clears it here so that
// both buttons work again.
QCoro::Task<void> storeWhitelist(QPointer<AppContext> appRef, std::shared_ptr<WhitelistState> state, QString value) {
  try {
    co_await core(*appRef).mainSetOption(whitelistOption(state->kind), value);
  } catch (const CoreCallError& e) {
    // A refused store keeps the dialog with the core's text instead of ending in an unseen failure.
    qCWarning(lcSecurityDialogs).noquote() << "storing the whitelist failed:" << e.code() << e.message();
    if (appRef) state->update([state, message = writeFailedText(*appRef, e.message())] {
      state->isInProgress = false;
      state->msg = message;
    });
    co_return;
  }
  // Without the context neither the callback nor the close is run, even though the value has been
  // stored.
  if (!appRef) co_return;
  if (state->callback) state->callback();
  state->close(true);
}

// The tips, the list's text box, its error line and the progress bar.
QWidget* whitelistContent(AppContext& app, const std::shared_ptr<WhitelistState>& state, const QString& shown) {
  const ThemeData theme = MyTheme::of(app);
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto addTip = [&](const QString& key) {
    auto* tip = new QLabel(translate(app, key));
    tip->setWordWrap(true);
    layout->addWidget(tip);
  };
  addTip(QStringLiteral("whitelist_sep"));
  layout->addWidget(vspace(8));
  // The IP list explains address ranges, while the ID list explains wildcards and adds a caveat.
  if (state->kind == WhitelistKind::ip) {
    addTip(QStringLiteral("whitelist_cidr_tip"));
  } else {
    addTip(QStringLiteral("id_whitelist_wildcard_tip"));
    layout->addWidget(vspace(8));
    addTip(QStringLiteral("id_whitelist_caveat_tip"));
  }
  layout->addWidget(vspace(8));
  auto* edit = new QPlainTextEdit(shown);
  edit->setObjectName(QStringLiteral("whitelist"));
  // Tab moves on to the buttons instead of typing a tab into the list. Nothing is lost by that, as
  // a new line or a comma separates entries just as well.
  edit->setTabChangesFocus(true);
  edit->setEnabled(!state->fixed);
  edit->setMinimumHeight(120);
  edit->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; }")
                          .arg(theme.hintColor.name()));
  state->controller = edit;
  layout->addWidget(edit);
  auto* error = new QLabel;
  error->setObjectName(QStringLiteral("fieldError"));
  error->setTextInteractionFlags(Qt::TextSelectableByMouse);
  error->setWordWrap(true);
  error->setFont(sized(error->font(), 12));
  error->setContentsMargins(12, 8, 0, 0);
  error->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colorScheme.error.name()));
  error->hide();
  state->error = error;
  layout->addWidget(error);
  layout->addWidget(vspace(4));
  state->progress = thinProgressBar();
  layout->addWidget(state->progress);
  // Delayed to the next turn of the event loop, since the box has not been placed in a dialog yet.
  // With the edit as context, the call is dropped if the edit is destroyed first.
  if (!state->fixed) QTimer::singleShot(0, edit, [edit] { edit->setFocus(Qt::OtherFocusReason); });
  return content;
}

void submitWhitelist(const QPointer<AppContext>& appRef, const std::shared_ptr<WhitelistState>& state) {
  // A second OK while the first store runs would store (and call back) twice.
  if (!appRef || state->isInProgress || !state->controller) return;
  state->update([state] {
    state->msg.clear();
    state->isInProgress = true;
  });
  const WhitelistCheck check = checkWhitelistText(state->kind, state->controller->toPlainText());
  if (!check.value) {
    const QString prefix = state->kind == WhitelistKind::ip ? QStringLiteral("Invalid IP") : QStringLiteral("Invalid ID");
    state->update([state, message = translate(*appRef, prefix) + QStringLiteral(" ") + check.invalidPiece] {
      state->msg = message;
      state->isInProgress = false;
    });
    return;
  }
  QString value = *check.value;
  // A blank box means an empty list, which the option spells in its own way.
  if (value.trimmed().isEmpty()) value = state->emptyForm;
  startDetached(storeWhitelist(appRef, state, value), lcSecurityDialogs(), "storing the whitelist");
}

// Stores the empty form directly, without reading the text box, so invalid text in it doesn't
// stand in the way.
void clearWhitelist(const QPointer<AppContext>& appRef, const std::shared_ptr<WhitelistState>& state) {
  if (!appRef || state->isInProgress) return;
  state->update([state] {
    state->msg.clear();
    state->isInProgress = true;
  });
  startDetached(storeWhitelist(appRef, state, state->emptyForm), lcSecurityDialogs(), "clearing the whitelist");
}

// Reads the option before any dialog is made, so the box opens with its text in place. The context
// may go away during that wait, and `app` must not be touched until appRef has been checked.
QCoro::Task<void> showWhitelistDialog(AppContext& app, WhitelistKind kind, std::function<void()> callback) {
  const QPointer<AppContext> appRef(&app);
  const QString key = whitelistOption(kind);
  const QString stored = co_await core(app).mainGetOption(key);
  if (!appRef) co_return;
  auto state = std::make_shared<WhitelistState>();
  state->kind = kind;
  state->fixed = isOptionFixed(app, key);
  state->emptyForm = app.buildFlags().defaultOptionWhitelist();
  state->callback = std::move(callback);
  const QString shown = whitelistShownText(stored, state->emptyForm);

  DialogBuilder<bool> builder = [&app, appRef, state, shown](DialogSetState setState, DialogClose<bool> close,
                                                             QWidget*) -> QWidget* {
    state->setState = setState;
    state->close = close;
    QWidget* content = whitelistContent(app, state, shown);
    auto cancel = [close] { close(std::nullopt); };
    QList<QWidget*> actions{dialog_parts::button(app, QStringLiteral("Cancel"), cancel, true)};
    // The text box is disabled under the same condition, so a fixed list offers no way to a store.
    if (!state->fixed) {
      actions << dialog_parts::button(app, QStringLiteral("Clear"), [appRef, state] { clearWhitelist(appRef, state); }, true);
      actions << dialog_parts::button(app, QStringLiteral("OK"), [appRef, state] { submitWhitelist(appRef, state); });
    }
    const QString title = state->kind == WhitelistKind::ip ? QStringLiteral("IP Whitelisting") : QStringLiteral("ID whitelisting");
    // No submit key: Enter adds a line to the list.
    return new CustomAlertDialog(app, {.title = dialog_parts::plainTitle(app, title),
                                       .content = content,
                                       .actions = actions,
                                       .contentMaxWidth = dialog_parts::kContentMaxWidth,
                                       .onCancel = cancel});
  };
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
}

} // namespace security_dialogs_impl

namespace secdlg = security_dialogs_impl;

// --- The checks ----------------------------------------------------------------------------------------------

bool isValidWhitelistIp(const QString& piece) {
  // The IPv4 pattern checks every part's range itself, so a match needs no further parsing. The
  // IPv6 pattern is looser and does.
  if (secdlg::ipv4Pattern().match(piece).hasMatch()) return true;
  if (!secdlg::ipv6Pattern().match(piece).hasMatch()) return false;
  // The pattern lets a group run past four digits ("12345::") and takes more than eight groups
  // around "::"; the address itself must parse as well.
  const QString address = piece.section(QLatin1Char('/'), 0, 0);
  in6_addr parsed{};
  // inet_pton takes no prefix length, hence the cut at the slash above: "fe80::/64" is parsed as
  // "fe80::". The length itself has already been checked by the pattern. A result of 1 is the
  // success value; 0 means the text is no address.
  return inet_pton(AF_INET6, address.toLatin1().constData(), &parsed) == 1;
}

// Turns free text into the comma-separated form that is stored. On success `value` is set;
// otherwise it is null and invalidPiece holds the first bad entry. Order and duplicates are kept.
WhitelistCheck checkWhitelistText(WhitelistKind kind, const QString& text) {
  const QString trimmed = text.trimmed();
  // Blank text is valid and yields an empty value, not null, which submitWhitelist then replaces
  // with the empty form.
  if (trimmed.isEmpty()) return {QString(), QString()};
  static const QRegularExpression separators(QStringLiteral(R"([\s,;\n]+)"));
  QStringList pieces = trimmed.split(separators);
  if (kind == WhitelistKind::id) pieces.removeAll(QString());
  for (const QString& piece : pieces) {
    bool ok = true;
    if (kind == WhitelistKind::ip) {
      ok = isValidWhitelistIp(piece);
    } else {
      // Goes by whole code points, so a character stored as two UTF-16 units is tested once with
      // its real value.
      for (char32_t c : piece.toUcs4())
        if (!secdlg::idWhitelistCharOk(c)) ok = false;
    }
    if (!ok) return {std::nullopt, piece};
  }
  return {pieces.join(QLatin1Char(',')), QString()};
}

// The way back from the stored form: one entry per line, which checkWhitelistText joins with
// commas again. The empty form gives a blank box, so the user doesn't see the placeholder as an
// entry.
QString whitelistShownText(const QString& stored, const QString& emptyForm) {
  if (stored == emptyForm) return QString();
  return stored.split(QLatin1Char(',')).join(QLatin1Char('\n'));
}

// --- Change ID -----------------------------------------------------------------------------------------------

void changeIdDialog(AppContext& app) {
  const QPointer<AppContext> appRef(&app);
  auto state = std::make_shared<secdlg::ChangeIdState>();
  // The same rules feed the chips under the field and the check in submit. An empty text passes
  // the allowed characters rule because of its "*", but the first rule still catches it for want
  // of a letter.
  state->rules = {std::make_shared<dialog::RegexValidationRule>(app, QStringLiteral("starts with a letter"), QStringLiteral("^[a-zA-Z]")),
                  std::make_shared<dialog::LengthRangeValidationRule>(app, 6, secdlg::kMaxIdLength),
                  std::make_shared<dialog::RegexValidationRule>(app, QStringLiteral("allowed characters"), QStringLiteral(R"(^[\w-]*$)"))};
  DialogBuilder<bool> builder = [&app, appRef, state](DialogSetState setState, DialogClose<bool> close,
                                                      QWidget*) -> QWidget* {
    state->setState = setState;
    // Weak: the state holds this callback.
    state->close = [weak = std::weak_ptr<secdlg::ChangeIdState>(state), close](std::optional<bool> result) {
      // Marked closed before the manager is told, so a runChangeId that resumes later stops
      // instead of touching the dialog.
      if (const auto s = weak.lock()) s->closed = true;
      close(result);
    };
    const ThemeData theme = MyTheme::of(app);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* tip = new QLabel(translate(app, QStringLiteral("id_change_tip")));
    tip->setWordWrap(true);
    layout->addWidget(tip);
    layout->addWidget(security_dialog_parts::vspace(12));

    auto* edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("newId"));
    state->controller = edit;
    state->field = new DialogTextField(app, edit, {.title = translate(app, QStringLiteral("Your new ID")), .maxLength = std::nullopt});
    // The limit counts the raw text, while the counter and the rules use the trimmed text. Spaces
    // around the ID therefore use up room that the counter doesn't show.
    edit->setMaxLength(secdlg::kMaxIdLength);
    // The counter counts the trimmed text, so it sits at the field's end rather than under it.
    auto* counter = new QLabel(QStringLiteral("0/%1").arg(secdlg::kMaxIdLength));
    counter->setObjectName(QStringLiteral("idCounter"));
    counter->setFont(sized(counter->font(), 12));
    counter->setStyleSheet(QStringLiteral("color: grey;"));
    auto* inEdit = new QHBoxLayout(edit);
    inEdit->setContentsMargins(0, 0, 8, 0);
    inEdit->addStretch(1);
    inEdit->addWidget(counter);
    // Keeps typed text from running under the counter: the width of its longest text plus 12, of
    // which 8 is the layout's right margin.
    edit->setTextMargins(0, 0, counter->fontMetrics().horizontalAdvance(QStringLiteral("16/16")) + 12, 0);
    state->counter = counter;
    layout->addWidget(state->field);
    layout->addWidget(security_dialog_parts::vspace(8));
    auto* chips = new RuleChips(ruleChipSpecs(state->rules), edit);
    chips->setObjectName(QStringLiteral("idRules"));
    layout->addWidget(chips);
    layout->addWidget(security_dialog_parts::vspace(8));
    state->progress = security_dialog_parts::thinProgressBar();
    layout->addWidget(state->progress);

    // Any edit drops the last error, as it was about the earlier text. The state is captured by
    // value, so it lives at least as long as this connection, which ends with the edit.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [state](const QString& text) {
      state->setState([state, trimmed = text.trimmed()] {
        state->newId = trimmed;
        state->msg.clear();
        if (state->counter) state->counter->setText(QStringLiteral("%1/%2").arg(trimmed.size()).arg(secdlg::kMaxIdLength));
        state->sync();
      });
    });

    auto submit = [appRef, state] {
      qCDebug(lcSecurityDialogs) << "onSubmit";
      // Enter and OK while the core works on a change would start a second one.
      if (!appRef || state->isInProgress || state->closed) return;
      const QString newId = state->controller ? state->controller->text().trimmed() : QString();
      // Collects every broken rule rather than stopping at the first. "1abcdef!" fails both the
      // first-letter and the allowed characters rule, and the message lists the two names with a
      // comma between them.
      QStringList failing;
      for (const auto& rule : state->rules)
        if (!rule->validate(newId)) failing << rule->name();
      if (!failing.isEmpty()) {
        state->setState([state, message = translate(*appRef, QStringLiteral("Prompt")) + QStringLiteral(":  ") +
                                          failing.join(QStringLiteral(", "))] {
          state->msg = message;
          state->sync();
        });
        return;
      }
      state->setState([state, newId] {
        state->newId = newId;
        state->msg.clear();
        state->isInProgress = true;
        state->sync();
      });
      startDetached(secdlg::runChangeId(appRef, state), lcSecurityDialogs(), "changing the ID");
    };
    // Also works while a change is running. It ends the polling but does not take back a change
    // already sent to the core.
    auto cancel = [state] { state->close(std::nullopt); };
    auto* frame = dialog_parts::cancelOkFrame(app, dialog_parts::plainTitle(app, QStringLiteral("Change ID")), content, submit, cancel);
    // Until this is set isClosed() reports true, so the frame has to be stored before any submit
    // can run.
    state->frame = frame;
    return frame;
  };
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
}

QCoro::Task<void> changeWhiteList(AppContext& app, std::function<void()> callback) {
  return secdlg::showWhitelistDialog(app, WhitelistKind::ip, std::move(callback));
}

QCoro::Task<void> changeIdWhiteList(AppContext& app, std::function<void()> callback) {
  return secdlg::showWhitelistDialog(app, WhitelistKind::id, std::move(callback));
}

// --- Unlock PIN ----------------------------------------------------------------------------------------------

void changeUnlockPinDialog(AppContext& app, const QString& oldPin, std::function<void()> callback) {
  const QPointer<AppContext> appRef(&app);
  // Zero stands for "no limit" and is what remains when the core can't tell; the dialog opens all
  // the same.
  int64_t maxLength = 0;
  try {
    maxLength = core(app).mainMaxEncryptLen();
  } catch (const CoreCallError& e) {
    qCWarning(lcSecurityDialogs).noquote() << "reading the PIN's length limit failed:" << e.code() << e.message();
  }
  DialogBuilder<bool> builder = [&app, appRef, oldPin, callback, maxLength](DialogSetState setState,
                                                                             DialogClose<bool> close, QWidget*) -> QWidget* {
    // Both fields start with the old PIN, so pressing OK at once passes the comparison and sets
    // the same PIN again.
    auto* pinEdit = new QLineEdit(oldPin);
    pinEdit->setObjectName(QStringLiteral("pin"));
    auto* confirmEdit = new QLineEdit(oldPin);
    confirmEdit->setObjectName(QStringLiteral("pinConfirmation"));
    const std::optional<int> limit = maxLength > 0 ? std::optional<int>(int(maxLength)) : std::nullopt;
    auto* pinField = new DialogTextField(app, pinEdit, {.title = translate(app, QStringLiteral("PIN")), .obscureText = true, .maxLength = limit});
    auto* confirmField = new DialogTextField(
        app, confirmEdit, {.title = translate(app, QStringLiteral("Confirmation")), .obscureText = true, .maxLength = limit, .autoFocus = false});
    auto* content = dialog_parts::column({pinField, confirmField, security_dialog_parts::vspace(12)});
    const QPointer<DialogTextField> pinRef(pinField);
    const QPointer<DialogTextField> confirmRef(confirmField);
    auto submit = [appRef, pinRef, confirmRef, setState, close, callback] {
      if (!appRef || !pinRef || !confirmRef) return;
      // Sets both fields together, where null clears a field's error, so an old message can't stay
      // beside a new one. The dialog is refitted once, after both.
      auto setErrors = [pinRef, confirmRef, setState](std::optional<QString> pinError, std::optional<QString> confirmError) {
        setState([=] {
          if (pinRef) pinRef->setErrorText(pinError);
          if (confirmRef) confirmRef->setErrorText(confirmError);
          if (pinRef) refitDialog(pinRef);
        });
      };
      const QString pin = pinRef->controller()->text().trimmed();
      // Both sides are trimmed before they are compared, and the trimmed PIN is what gets stored.
      // Two empty fields count as equal, and the empty text goes to the core.
      if (pin != confirmRef->controller()->text().trimmed()) {
        setErrors(std::nullopt, translate(*appRef, QStringLiteral("The confirmation is not identical.")));
        return;
      }
      setErrors(std::nullopt, std::nullopt);
      QString answer;
      try {
        answer = core(*appRef).mainSetUnlockPin(pin);
      } catch (const CoreCallError& e) {
        qCWarning(lcSecurityDialogs).noquote() << "setting the PIN failed:" << e.code() << e.message();
        // Not stored: the dialog stays, saying why.
        setErrors(writeFailedText(*appRef, e.message()), std::nullopt);
        return;
      }
      // An empty answer means the PIN was set. Any other answer is a message, shown translated
      // under the PIN field while the dialog stays open.
      if (answer.isEmpty()) {
        if (callback) callback();
        close(true);
        return;
      }
      setErrors(translate(*appRef, answer), std::nullopt);
    };
    auto cancel = [close] { close(std::nullopt); };
    return dialog_parts::cancelOkFrame(app, dialog_parts::plainTitle(app, QStringLiteral("Set PIN")), content, submit, cancel);
  };
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
}

// Compares the entry with the PIN passed in, without asking the core. onSuccess runs only on a
// match and before the dialog closes; a cancel reports nothing to the caller.
void checkUnlockPinDialog(AppContext& app, const QString& correctPin, std::function<void()> onSuccess) {
  const QPointer<AppContext> appRef(&app);
  DialogBuilder<bool> builder = [&app, appRef, correctPin, onSuccess](DialogSetState setState, DialogClose<bool> close,
                                                                      QWidget*) -> QWidget* {
    auto* edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("pin"));
    auto* field = new PasswordWidget(app, edit, {.autoFocus = true, .hintText = QString(), .title = QStringLiteral("PIN")});
    auto* content = dialog_parts::column({field, security_dialog_parts::vspace(12)});
    const QPointer<PasswordWidget> fieldRef(field);
    auto submit = [appRef, fieldRef, correctPin, onSuccess, setState, close] {
      if (!appRef || !fieldRef) return;
      // Only the typed text is trimmed. That fits PINs set by changeUnlockPinDialog, which trims
      // them before storing.
      if (correctPin == fieldRef->controller()->text().trimmed()) {
        if (onSuccess) onSuccess();
        close(true);
        return;
      }
      setState([fieldRef, message = translate(*appRef, QStringLiteral("Wrong PIN"))] {
        if (!fieldRef) return;
        fieldRef->setErrorText(message);
        refitDialog(fieldRef);
      });
    };
    auto cancel = [close] { close(std::nullopt); };
    return dialog_parts::cancelOkFrame(app, nullptr, content, submit, cancel);
  };
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
}

// --- Confirmation --------------------------------------------------------------------------------------------

void CommonConfirmDialog(AppContext& app, OverlayDialogManager& dialogManager, const QString& content,
                         std::function<void()> onSubmit) {
  // The caller picks the manager here, where the other dialogs use the window's own, so the
  // question can be shown among a session's dialogs.
  DialogBuilder<bool> builder = [&app, content, onSubmit](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto* text = new QLabel(content);
    text->setObjectName(QStringLiteral("confirmText"));
    text->setFont(sized(text->font(), 15));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* body = dialog_parts::column({text, security_dialog_parts::vspace(12)});
    auto submit = [close, onSubmit] {
      // Closes first and then calls onSubmit, the reverse of the PIN dialogs, so onSubmit runs
      // after this dialog has been told to close. Cancel closes without calling it.
      close(true);
      if (onSubmit) onSubmit();
    };
    auto cancel = [close] { close(std::nullopt); };
    return dialog_parts::cancelOkFrame(app, nullptr, body, submit, cancel);
  };
  dialog_parts::showDetached(dialogManager, std::move(builder));
}
