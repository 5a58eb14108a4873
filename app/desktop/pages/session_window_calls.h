#pragma once
// A session window's side of the inter-window protocol: its sessions (one per tab, opened from the
// launch JSON), the handler that answers the main window's calls ("new_remote_desktop" and the other
// openers add a tab, "active_session" brings the window to the front when it shows the peer, ...)
// and its close: the user's close hides the window for reuse and tells the main window ("hide").

#include <qcoro/qcorotask.h>

#include <uiengine/codec.h>

#include <QString>

class AppContext;

// Before anything else of the window: the calls of the main window may come at once.
void startSessionWindowCalls(AppContext& app);

// The text a call carries; LaunchArgumentsError when it carries anything else.
const QString& textArgument(const uiengine::MethodCall& call);

// What the window answers; public for the tests.
QCoro::Task<uiengine::Value> handleSessionWindowCall(AppContext& app, uiengine::MethodCall call, int fromWindowId);
