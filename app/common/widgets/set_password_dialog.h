#pragma once
// The dialog that sets this computer's permanent password: the password and its confirmation; the
// core decides whether it takes it.

#include <functional>

class AppContext;

// Shown on the window's dialog manager. After the core took a non-empty password, notEmptyCallback
// runs (when given), then the dialog closes; an empty password clears the permanent one.
void setPasswordDialog(AppContext& app, std::function<void()> notEmptyCallback = {});
