#pragma once
// The dialog that sets, changes or removes this computer's permanent password: the password and its
// confirmation, the rules it must meet and its strength. The core stores the password; the dialog
// never shows one set before (its fields start empty).

#include <qcoro/qcorotask.h>

#include <functional>

class AppContext;

// Reads from the core whether a password is set here or preset by the build and how long one may
// be, then shows the dialog on the window's dialog manager; completes once it is up, not when it
// closes (a failed read shows nothing and fails the task). After the core took a non-empty
// password, notEmptyCallback runs (when given), then the dialog closes. "Remove", shown only for a
// password set on this computer, clears it.
QCoro::Task<void> setPasswordDialog(AppContext& app, std::function<void()> notEmptyCallback = {});
