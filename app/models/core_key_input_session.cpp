/*
 * Passes a session's key messages and focus changes to the core, labelling each message with the
 * session's id; the asynchronous calls are started detached, so a caller never learns of their
 * failure.
 */
#include "models/core_key_input_session.h"

#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcKeyInput, "brisen.input.keys")

// Failures are logged by kind only: a key's text or code never reaches a log.
void CoreKeyInputSession::sendKeyEvent(const QString& character, int usbHid, int lockModes, bool downOrUp) {
  startDetached(m_bridge.sessionHandleToolkitKeyEvent(m_sessionId, character, usbHid, lockModes, downOrUp),
                lcKeyInput(), "key message");
}

void CoreKeyInputSession::sendInputKey(const QString& name, bool down, bool press, bool alt, bool ctrl, bool shift,
                                       bool command) {
  startDetached(m_bridge.sessionInputKey(m_sessionId, name, down, press, alt, ctrl, shift, command), lcKeyInput(),
                "key release");
}

// This bridge call is made directly, not as a detached task, so what it throws would reach the key
// handling that called it. Both handlers log and go on; the first adds the core's error code.
void CoreKeyInputSession::enterOrLeaveCore(bool enter) {
  try {
    m_bridge.sessionEnterOrLeave(m_sessionId, enter);
  } catch (const CoreCallError& e) {
    qCDebug(lcKeyInput) << "sessionEnterOrLeave failed:" << e.code() << e.message();
  } catch (const std::exception& e) {
    qCDebug(lcKeyInput) << "sessionEnterOrLeave failed:" << e.what();
  }
}

void CoreKeyInputSession::setCurrentSession() {
  startDetached(m_bridge.setCurSessionId(m_sessionId), lcKeyInput(), "setting the current session");
}
