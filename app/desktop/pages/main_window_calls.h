#pragma once
// The main window's side of the inter-window protocol: session windows report that they came to the
// front ("show") or were closed ("hide"), hand over connection requests ("connect"), ask for the
// other remote windows' coordinates, and move a tab or a display into a window of its own.

#include <qcoro/qcorotask.h>

#include <uiengine/codec.h>

class AppContext;
class UserModel;

// `user` is the account of the window's app-wide session object, read again when another window
// changed it.
void installMainWindowCalls(AppContext& app, UserModel& user);

// The home page's listener of the active windows: once none is shown, every session window is
// closed, then the main window.
QCoro::Task<void> onActiveWindowChanged(AppContext& app);

// What the main window answers; unknown methods answer nothing. Public for the tests.
QCoro::Task<uiengine::Value> handleMainWindowCall(AppContext& app, UserModel& user, uiengine::MethodCall call,
                                                  int fromWindowId);
