/*
 * Edits the server options in an overlay dialog and stores them through the core.
 * showServerSettings reads the options as JSON text, turns them into a ServerConfig and hands it
 * to showServerSettingsWithValue, which lets the overlay manager build the form with
 * buildServerDialog. Rows, progress bar, import and export buttons and the OK handler share one
 * ServerConfigState: the store run gets that state, and the widgets follow its errors and its
 * inProgress flag. The window and the session can go away while a core call is awaited, so the
 * code holds them through QPointer there and tests them again afterwards.
 */
#include "widgets/server_settings_dialog.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/api_server_warning.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_manager.h"
#include "widgets/setting_widgets.h"
#include "widgets/toast.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "foundation/json_text.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

Q_LOGGING_CATEGORY(lcServerSettings, "brisen.settings.serverdialog")

namespace {

// kServerWarningIndent is a separate literal, 8 pixels wider than this width, so a change here has
// to be carried over to it by hand.
constexpr int kServerLabelWidth = 120;
// The warning under the API field starts where the fields do.
constexpr int kServerWarningIndent = 128;
constexpr int kServerRowGap = 8;

// The object name does more than identify the edit: serverSettingsTextFormField derives the names
// of the row and the error line from it, "idServer" giving "serverRow:idServer" and
// "error:idServer". It therefore has to be set before the row is built.
QLineEdit* serverField(const QString& text, const QString& name) {
  auto* edit = new QLineEdit(text);
  edit->setObjectName(name);
  // Addresses and a key: nothing to correct, complete or capitalise.
  edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
  return edit;
}

// Builds the dialog; its state lives as long as the dialog's frame.
QWidget* buildServerDialog(AppContext& app, FFI& session, const ServerConfig& config, std::function<void()> onStored,
                           DialogClose<bool> close) {
  // The rows keep plain pointers into its errors array, so the state has to outlive them; the
  // submit closure holds a shared reference to it.
  auto state = std::make_shared<ServerConfigState>();
  auto* idEdit = serverField(config.idServer, QStringLiteral("idServer"));
  auto* relayEdit = serverField(config.relayServer, QStringLiteral("relayServer"));
  auto* apiEdit = serverField(config.apiServer, QStringLiteral("apiServer"));
  auto* keyEdit = serverField(config.key, QStringLiteral("key"));
  // ID, relay, API, key: the fields array and the ServerConfig built in submit use the same order,
  // so a change has to be made in all three places.
  const ServerConfigControllers controllers{idEdit, relayEdit, apiEdit, keyEdit};

  auto* title = new QWidget;
  auto* titleRow = new QHBoxLayout(title);
  titleRow->setContentsMargins(0, 0, 0, 0);
  auto* titleText = new QLabel(translate(app, QStringLiteral("ID/Relay Server")));
  titleText->setObjectName(QStringLiteral("serverDialogTitle"));
  titleText->setFont(sized(titleText->font(), 21));
  titleRow->addWidget(titleText, 1);
  const ServerConfigButtons buttons = ServerConfigImportExportWidgets(app, session, controllers, state);
  titleRow->addWidget(buttons.importButton);
  titleRow->addWidget(buttons.exportButton);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("serverDialogContent"));
  content->setMinimumWidth(500);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kServerRowGap);
  // Slots 0, 1 and 2 of errors belong to the ID, relay and API rows. The key row further down
  // passes nullptr and so gets no error line. Just this first row asks for the focus.
  column->addWidget(serverSettingsTextFormField(app, true, idEdit, &state->errors[0], translate(app, QStringLiteral("ID Server"))));
  column->addWidget(serverSettingsTextFormField(app, false, relayEdit, &state->errors[1], translate(app, QStringLiteral("Relay Server"))));
  column->addWidget(serverSettingsTextFormField(app, false, apiEdit, &state->errors[2], translate(app, QStringLiteral("API Server"))));
  // The closures below can run long after this function has returned. A QPointer turns null when
  // the context is destroyed, where a captured reference would dangle.
  const QPointer<AppContext> context(&app);
  auto* warning = new ApiServerWarning(
      app, apiEdit, idEdit, translate(app, QStringLiteral("api_server_connection_tip")),
      translate(app, QStringLiteral("api_server_empty_tip")), [context](const QString& api, const QString& custom) {
        // Without a context there is nothing to resolve the address with, so the callback throws
        // instead of returning a made-up text.
        if (!context) throw std::runtime_error("the window is gone");
        return resolveApiServer(*context, api, custom);
      });
  warning->setObjectName(QStringLiteral("apiServerWarning"));
  auto* warningRow = new QWidget;
  auto* warningLayout = new QHBoxLayout(warningRow);
  warningLayout->setContentsMargins(kServerWarningIndent, 0, 0, 0);
  warningLayout->addWidget(warning);
  column->addWidget(warningRow);
  // The key's label is a word every language writes the same way.
  column->addWidget(serverSettingsTextFormField(app, false, keyEdit, nullptr, QStringLiteral("Key")));
  auto* progress = new QProgressBar;
  progress->setObjectName(QStringLiteral("serverDialogProgress"));
  // A range of 0 to 0 makes QProgressBar show a moving busy bar, since the length of the checks is
  // not known in advance.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedHeight(4);
  progress->setVisible(false);
  column->addSpacing(kServerRowGap);
  column->addWidget(progress);
  state->inProgress.subscribe(progress, [progress](bool running) {
    progress->setVisible(running);
    // Showing or hiding the bar changes the height the content needs, so the dialog is fitted
    // again after each change.
    refitDialog(progress);
  });

  // The closure may outlive the edits, so they are held weakly too; a field that is gone reads as
  // an empty text below.
  const QPointer<QLineEdit> fields[] = {idEdit, relayEdit, apiEdit, keyEdit};
  auto submit = [context, sessionRef = QPointer<FFI>(&session), state, fields, onStored, close] {
    // One submission at a time: a second would interleave its checks and writes with the first's.
    if (!context || !sessionRef || state->inProgress()) return;
    const auto text = [&](int i) { return fields[i] ? fields[i]->text().trimmed() : QString(); };
    // The texts are copied before the checks start, so typing during a running submission does not
    // change what is checked and stored.
    const ServerConfig entered(text(0), text(1), text(2), text(3));
    // Set before the coroutine starts, so that a second click on OK already meets the guard above.
    state->inProgress.set(true);
    // The lambda captures nothing and takes all it needs as parameters, because parameters are
    // copied into the coroutine frame. Captures would live in the lambda object, a temporary that
    // is gone after this statement while the coroutine may still be suspended.
    startDetached(
        [](QPointer<AppContext> app, QPointer<FFI> session, std::shared_ptr<ServerConfigState> state, ServerConfig entered,
           std::function<void()> onStored, DialogClose<bool> close) -> QCoro::Task<void> {
          // Stays false when the call throws, so an exception and a refusal end the same way: a
          // "Failed" toast and a dialog that stays open.
          bool stored = false;
          try {
            stored = co_await setServerConfig(*app, *session, std::nullopt, state, entered);
          } catch (const std::exception& e) {
            qCDebug(lcServerSettings) << "storing the server configuration failed:" << e.what();
          }
          // Runs after success, refusal and exception alike, and before the window is tested: the
          // coroutine owns a share of the state, so this is valid even when the window is gone.
          // Left set, the flag would block OK for good.
          state->inProgress.set(false);
          if (!app) co_return;
          if (stored) {
            // The dialog is told to close before onStored runs; a failed store reaches neither
            // step.
            close(true);
            showToast(*app, translate(*app, QStringLiteral("Successful")));
            if (onStored) onStored();
          } else {
            showToast(*app, translate(*app, QStringLiteral("Failed")));
          }
        }(context, sessionRef, state, entered, onStored, close),
        lcServerSettings(), "submitting the server configuration");
  };
  // Cancelling closes with no value, while a stored configuration closes with true.
  auto* cancel = dialogButton(app, QStringLiteral("Cancel"), [close] { close(std::nullopt); }, {.isOutline = true});
  cancel->setObjectName(QStringLiteral("cancelButton"));
  auto* ok = dialogButton(app, QStringLiteral("OK"), submit);
  ok->setObjectName(QStringLiteral("okButton"));
  // No onSubmit and no onCancel: Enter and Esc leave the dialog alone.
  auto* frame = new CustomAlertDialog(app, {.title = title, .content = content, .actions = QList<QWidget*>{cancel, ok}});
  frame->setObjectName(QStringLiteral("serverSettingsDialog"));
  return frame;
}

} // namespace

// The field must already carry its object name. With a null error the row has no error line at
// all; otherwise the pointer is kept by the textChanged handler and must stay valid as long as the
// error line exists.
QWidget* serverSettingsTextFormField(AppContext& app, bool autofocus, QLineEdit* controller, Rx<QString>* error,
                                     const QString& label, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("serverRow:") + controller->objectName());
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(label);
  caption->setFixedWidth(kServerLabelWidth);
  caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Top alignment keeps the caption beside the field when an error line makes the row taller.
  layout->addWidget(caption, 0, Qt::AlignTop);
  auto* fieldColumn = new QVBoxLayout;
  fieldColumn->setSpacing(2);
  fieldColumn->addWidget(controller);
  if (error) {
    auto* errorLine = new QLabel;
    errorLine->setObjectName(QStringLiteral("error:") + controller->objectName());
    errorLine->setWordWrap(true);
    errorLine->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::of(app).colorScheme.error.name()));
    const auto show = [errorLine](const QString& text) {
      errorLine->setText(text);
      errorLine->setVisible(!text.isEmpty());
      refitDialog(errorLine);
    };
    // The first state is set directly and not through show, which would also refit:
    // buildServerDialog creates its rows before there is a dialog around them.
    errorLine->setText((*error)());
    errorLine->setVisible(!(*error)().isEmpty());
    error->subscribe(errorLine, show);
    // A corrected field no longer shows what was wrong with it.
    QObject::connect(controller, &QLineEdit::textChanged, errorLine, [error] { error->set(QString()); });
    fieldColumn->addWidget(errorLine);
  }
  layout->addLayout(fieldColumn, 1);
  // After the dialog's frame has taken the keyboard.
  if (autofocus) QTimer::singleShot(0, controller, [controller] { controller->setFocus(Qt::OtherFocusReason); });
  return row;
}

QCoro::Task<void> showServerSettingsWithValue(AppContext& app, FFI& session, ServerConfig config, OverlayDialogManager& manager,
                                              std::function<void()> onStored) {
  DialogBuilder<bool> builder = [&app, &session, config, onStored](DialogSetState, DialogClose<bool> close, QWidget*) {
    return buildServerDialog(app, session, config, onStored, close);
  };
  // Started detached, not awaited: awaiting would hold the caller until the user closes the
  // dialog.
  startDetached(manager.show<bool>(std::move(builder), {.clickMaskDismiss = false}), lcServerSettings(),
                "showing the server settings");
  // Nothing is awaited here; this statement is what makes the function a coroutine and so gives
  // the caller a finished Task.
  co_return;
}

QCoro::Task<void> showServerSettings(AppContext& app, FFI& session, OverlayDialogManager& manager,
                                     std::function<void()> onStored) {
  // The references could dangle once the read below has suspended, so both objects are tested
  // through these pointers before they are used again.
  const QPointer<AppContext> context(&app);
  const QPointer<FFI> sessionRef(&session);
  const QString options = co_await core(app).mainGetOptions();
  if (!context || !sessionRef) co_return;
  ServerConfig config;
  try {
    // The assignment happens after both parsing and conversion have succeeded, so an exception
    // leaves the default-constructed config and no half-read one.
    config = ServerConfig::fromOptions(json_text::parse(options));
  } catch (const std::exception& e) {
    // A broken store must not keep the user from entering servers afresh.
    qCDebug(lcServerSettings).noquote() << "Invalid server config:" << e.what();
  }
  co_await showServerSettingsWithValue(*context, *sessionRef, config, manager, std::move(onStored));
}
