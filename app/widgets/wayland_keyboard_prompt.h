#pragma once
// Typing into a peer on a Wayland desktop needs the user's consent. The prompt asks for it before
// typed input (the clipboard as keystrokes) goes out and can remember it: for the session in
// memory, for every later session with the peer in its option "allow-wayland-keyboard".
// The sessions that are not to be asked again live in the window's dependency container.

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>

class AppContext;
class FFI;

// A session's id as these functions take it (no braces).
QString waylandSessionText(const QUuid& sessionId);

bool isWaylandKeyboardPromptSuppressedForConnection(AppContext& app, const QString& sessionId);
void setWaylandKeyboardPromptSuppressedForConnection(AppContext& app, const QString& sessionId);
void clearWaylandKeyboardPromptSuppressedForConnection(AppContext& app, const QString& sessionId);

// A Wayland peer, no remembered consent and not suppressed for the session.
bool shouldShowWaylandKeyboardPrompt(AppContext& app, bool persistedConsent, const QString& sessionId,
                                     bool waylandPeer);

using WaylandKeyboardContinuation = std::function<QCoro::Task<void>()>;
// Opens the prompt over the session's dialogs and returns at once; `continuation` runs (once) when
// the user consents. A continuation that throws keeps the prompt open.
void showWaylandKeyboardInputWarningDialog(const QString& sessionId, FFI& ffi, const QString& peerId,
                                           WaylandKeyboardContinuation continuation);

// Opens the page that explains why keyboard input needs consent; false when it could not be opened.
QCoro::Task<bool> openWaylandKeyboardIssueUrl(AppContext& app);

// The control menu's "forget my choice": clears the peer option, the session's suppression and the
// input model's keyboard-input flag, then toasts the outcome.
QCoro::Task<void> resetWaylandKeyboardChoice(FFI& ffi, const QString& peerId);
// The reset is offered: a Wayland peer (Linux) whose consent is remembered or suppressed for the session.
bool offerWaylandKeyboardChoiceReset(FFI& ffi, const QString& peerId);
