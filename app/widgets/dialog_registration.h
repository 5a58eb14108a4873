#pragma once
// Puts the connection and session dialogs into the window's dependency container as the session
// model's SessionDialogs, so that a session's message boxes open them, and the message boxes,
// toasts and dialog manager as a SessionUi that every session's own starts from. Session objects
// take their copy when they are made: the window registers them before it makes any.

#include <optional>

class AppContext;
class FFI;
struct SessionDialogTarget;

void registerSessionDialogs(AppContext& app);

// What the session dialogs need of a session object; its reconnect holds the object weakly.
SessionDialogTarget sessionDialogTarget(FFI& ffi);
