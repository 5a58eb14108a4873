#pragma once
// Models that the session object owns but that other subsystems build (chat, server): until
// they exist, each takes the calls the session
// makes of it. A test that follows the session's flows switches recording on and reads the calls in
// order; otherwise nothing is kept, since a session makes such calls for as long as it lives (each job
// progress, every chat message). A call can be given behaviour (a test makes a step fail, a later
// model plugs in) by name, recorded or not.

#include "foundation/rx.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <vector>

class ModelCallRecorder {
public:
  ModelCallRecorder() = default;
  virtual ~ModelCallRecorder() = default;
  ModelCallRecorder(const ModelCallRecorder&) = delete;
  ModelCallRecorder& operator=(const ModelCallRecorder&) = delete;

  // Records the call (while recording), then runs its behaviour (which may throw).
  void record(const QString& call, const QStringList& args = {});

  std::map<QString, std::function<void()>> behaviour;

private:
  // Off until switched on; switching it off forgets what was recorded.
  bool isRecording() const { return m_recording; }
  void setRecording(bool on) {
    m_recording = on;
    if (!on) m_calls.clear();
  }
  // "<call>" or "<call>(<arg>, <arg>)", oldest first, while recording.
  const QStringList& calls() const { return m_calls; }
  int count(const QString& call) const;

  bool m_recording = false;
  QStringList m_calls;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isRecording(const ModelCallRecorder& self) { return self.isRecording(); }
    static void setRecording(ModelCallRecorder& self, bool on) { self.setRecording(on); }
    static const QStringList& calls(const ModelCallRecorder& self) { return self.calls(); }
    static int count(const ModelCallRecorder& self, const QString& call) { return self.count(call); }
  };
};

// The session's side of the video textures (the texture model plugs in here): which display is on
// show and which texture kind a display uses.
class SessionTextures : public ModelCallRecorder {
public:
  virtual void updateCurrentDisplay(int display) { record(QStringLiteral("updateCurrentDisplay"), {QString::number(display)}); }
  virtual void setTextureType(int display, bool gpu) {
    record(QStringLiteral("setTextureType"), {QString::number(display), gpu ? QStringLiteral("true") : QStringLiteral("false")});
  }
};
