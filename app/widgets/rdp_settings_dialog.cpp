// The RDP settings of a peer: the port, user name and password its remote-desktop tunnel uses, kept
// as three peer options of the core.
#include "widgets/peer_card_menu.h"

#include "common/options.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
#include "widgets/toast.h"
#include "widgets/option_write.h"
#include "context/app_context.h"
#include "context/state_global.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>

Q_LOGGING_CATEGORY(lcRdpSettings, "brisen.home.rdp_settings")

namespace {

constexpr int kRdpContentWidth = 500;
constexpr int kRdpLabelWidth = 140;
constexpr int kRdpLabelGap = 10;
constexpr int kRdpRowGap = 8;

// Shared by the dialog's builder, its OK handler and the storing coroutine. The widgets and the
// app are held as QPointers because they can be destroyed while a write to the core is awaited.
struct RdpSettingsState {
  QPointer<AppContext> app;
  QString id;
  QPointer<QWidget> entry; // the dialog's overlay entry, hidden the moment the dialog closes
  QPointer<QLineEdit> port;
  QPointer<QLineEdit> username;
  QPointer<QLineEdit> password;
  DialogClose<bool> close;
  bool busy = false; // a submission runs: OK and Enter wait for it

  // The entry can be hidden before it is destroyed, so a live pointer alone does not mean that the
  // dialog is still open.
  bool open() const { return app && entry && !entry->isHidden(); }
};

// Writes the three options one after another and closes the dialog only when all went through. A
// refusal at the second leaves the first stored, and the next OK writes all three again. The state
// is taken by value so that it outlives the dialog while a write is pending.
QCoro::Task<void> storeRdpSettings(std::shared_ptr<RdpSettingsState> state) {
  // The texts are copied before the first co_await, so edits made during the writes do not mix
  // into this submission, and the fields are not touched again after the dialog may be gone.
  const std::array<std::pair<QString, QString>, 3> values{{
      {QStringLiteral("rdp_port"), state->port->text().trimmed()},
      {QStringLiteral("rdp_username"), state->username->text()},
      {QStringLiteral("rdp_password"), state->password->text()},
  }};
  for (const auto& [key, value] : values) {
    // Refused, it is said, and the dialog stays open to try again.
    if (!co_await writeOrShowStored(*state->app, core(*state->app).mainSetPeerOption(state->id, key, value))) {
      state->busy = false;
      co_return;
    }
    // Closing the dialog during a write stops here: what is already written stays, the remaining
    // options keep their old values and no success toast appears. The check also covers the app
    // pointer, which the next round dereferences.
    if (!state->open()) {
      state->busy = false;
      co_return;
    }
  }
  state->busy = false;
  showToast(*state->app, translate(*state->app, QStringLiteral("Successful")));
  state->close(true);
}

// Without a label the field takes the full width of the row. The row gets its parent when it is
// added to the dialog's column.
QWidget* rdpRow(AppContext& app, const QString& label, QWidget* field, bool withLabel) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kRdpLabelGap);
  if (withLabel) {
    auto* text = new QLabel(translate(app, label) + QStringLiteral(":"));
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text->setMinimumWidth(kRdpLabelWidth);
    layout->addWidget(text);
  }
  layout->addWidget(field, 1);
  return row;
}

} // namespace

// Returns the text unchanged if it is a decimal number from 0 to 65535 without leading zeros,
// otherwise an empty string. "65535" passes through the last alternative, while "65536" and "007"
// match none. An empty text also gives an empty result.
QString rdpPortFilter(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^([0-9]|[1-9]\d|[1-9]\d{2}|[1-9]\d{3}|[1-5]\d{4}|6[0-4]\d{3}|65[0-4]\d{2}|655[0-2]\d|6553[0-5])$)"));
  const QRegularExpressionMatch match = pattern.match(text);
  // The whole text or nothing ("$" alone would also stop before a final line break).
  return match.hasMatch() && match.capturedLength(0) == text.size() ? text : QString();
}

// Reads the stored values first and builds the dialog only once all three have arrived. The id is
// a by-value parameter so that it survives the suspensions; the app reference may dangle after the
// first co_await, so from there on only appRef is used, and it is checked after each wait.
QCoro::Task<void> BasePeerCard::_rdpDialog(AppContext& app, QString id) {
  const QPointer<AppContext> appRef(&app);
  const int64_t maxLength = core(app).mainMaxEncryptLen();
  const QString port = co_await core(app).mainGetPeerOption(id, QStringLiteral("rdp_port"));
  if (!appRef) co_return;
  const QString username = co_await core(*appRef).mainGetPeerOption(id, QStringLiteral("rdp_username"));
  if (!appRef) co_return;
  const QString password = co_await core(*appRef).mainGetPeerOption(id, QStringLiteral("rdp_password"));
  if (!appRef) co_return;

  auto state = std::make_shared<RdpSettingsState>();
  state->app = appRef;
  state->id = id;
  DialogBuilder<bool> builder = [appRef, state, maxLength, port, username, password](DialogSetState, DialogClose<bool> close,
                                                                                    QWidget* entry) -> QWidget* {
    AppContext& app = *appRef;
    state->entry = entry;
    state->close = close;
    // The orientation is read once, while building. In portrait the user name and password rows
    // lose their label and the gap between them; the port row keeps its label.
    const bool portrait = app.stateGlobal().isPortrait();

    auto* content = new QWidget;
    content->setMinimumWidth(kRdpContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The text is in place before the filter: only what the user types or pastes is filtered.
    auto* portEdit = new QLineEdit(port);
    portEdit->setObjectName(QStringLiteral("rdpPort"));
    state->port = portEdit;
    auto* portField = new DialogTextField(app, portEdit,
                                          {.title = QString(), .hintText = QStringLiteral("3389"), .inputFilter = rdpPortFilter});
    column->addWidget(rdpRow(app, QStringLiteral("Port"), portField, true));
    column->addSpacing(kRdpRowGap);

    auto* userEdit = new QLineEdit(username);
    userEdit->setObjectName(QStringLiteral("rdpUsername"));
    state->username = userEdit;
    auto* userField = new DialogTextField(app, userEdit, {.title = QString(), .autoFocus = false});
    column->addWidget(rdpRow(app, QStringLiteral("Username"), userField, !portrait));
    if (!portrait) column->addSpacing(kRdpRowGap);

    auto* passwordEdit = new QLineEdit(password);
    passwordEdit->setObjectName(QStringLiteral("rdpPassword"));
    // A limit of zero or less leaves the field's default in place. The minimum is taken in 64 bits
    // before the cast, so a huge limit becomes 32767 instead of being cut to a wrong int.
    if (maxLength > 0) passwordEdit->setMaxLength(int(std::min<int64_t>(maxLength, 32767)));
    state->password = passwordEdit;
    // A stored password cannot be revealed: the eye comes on once the field was edited.
    auto* passwordField = new PasswordWidget(app, passwordEdit,
                                             {.autoFocus = false,
                                              .hintText = QString(),
                                              .title = QString(),
                                              .revealOnlyAfterEdit = !password.isEmpty(),
                                              .lockIcon = false});
    passwordField->setObjectName(QStringLiteral("rdpPasswordField"));
    column->addWidget(rdpRow(app, QStringLiteral("Password"), passwordField, !portrait));

    // The frame's buttons hold the state: it lives as long as the dialog.
    auto submit = [s = state] {
      // A second OK or Enter while the writes run is dropped here, and the field pointers are
      // checked because storeRdpSettings dereferences them without a test.
      if (!s->open() || s->busy || !s->port || !s->username || !s->password) return;
      // Set before the coroutine starts: it clears the flag itself, and if it finished without
      // suspending, setting it afterwards would lock the dialog.
      s->busy = true;
      startDetached(storeRdpSettings(s), lcRdpSettings(), "storing the RDP settings");
    };
    // Cancel closes with no value, whereas a completed store closes with true.
    auto cancel = [close] { close(std::nullopt); };
    return dialog_parts::cancelOkFrame(app, dialog_parts::plainTitle(app, QStringLiteral("RDP Settings")), content, submit,
                                       cancel);
  };
  // Nothing waits for the dialog's result: this coroutine ends here, and the builder owns
  // everything it needs through its captures.
  dialog_parts::showDetached(windowDialogManager(*appRef), std::move(builder));
}
