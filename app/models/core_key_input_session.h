#pragma once
// The core's side of a session's key path: key messages, modifier releases, focus and the current
// session go to the core over the window's bridge, none of them awaited (a message the core
// refuses is lost, as the key path expects). What the session knows of itself (view-only, camera,
// relative mouse, the pointer side, shortcuts) the session object supplies.

#include "models/input_key_handler.h"

#include <QUuid>

class TavrisolImpl;

class CoreKeyInputSession : public KeyInputSession {
public:
  CoreKeyInputSession(TavrisolImpl& bridge, QUuid sessionId) : m_bridge(bridge), m_sessionId(sessionId) {}

  void sendKeyEvent(const QString& character, int usbHid, int lockModes, bool downOrUp) override;
  void sendInputKey(const QString& name, bool down, bool press, bool alt, bool ctrl, bool shift,
                    bool command) override;
  void enterOrLeaveCore(bool enter) override;
  void setCurrentSession() override;

protected:
  TavrisolImpl& bridge() const { return m_bridge; }
  const QUuid& sessionId() const { return m_sessionId; }

private:
  TavrisolImpl& m_bridge;
  QUuid m_sessionId;
};
