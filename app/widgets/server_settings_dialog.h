#pragma once
// The dialog in which the user edits the ID, relay and API servers and the key, with the import and
// export of their shareable text in its title. OK checks and stores through setServerConfig: the
// dialog stays open with the checks' answers under their fields until they pass. Enter and Esc do
// nothing here, nor does a click beside the dialog.

#include "widgets/server_config.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class AppContext;
class FFI;
class OverlayDialogManager;
class QLineEdit;

// Reads the four options from the core and shows the dialog over them. Options that cannot be read
// as texts open it empty (logged as "Invalid server config: ..."). `onStored` runs after a
// configuration was stored through OK. Completes once the dialog is shown. A change of the API
// server logs the session's user out of the former one.
QCoro::Task<void> showServerSettings(AppContext& app, FFI& session, OverlayDialogManager& manager,
                                     std::function<void()> onStored = {});
QCoro::Task<void> showServerSettingsWithValue(AppContext& app, FFI& session, ServerConfig config, OverlayDialogManager& manager,
                                              std::function<void()> onStored = {});

// One row of the dialog: the label in a 120-pixel column, then the field with its error line under
// it, shown while the error is not empty.
QWidget* serverSettingsTextFormField(AppContext& app, bool autofocus, QLineEdit* controller, Rx<QString>* error,
                                     const QString& label, QWidget* parent = nullptr);
