#pragma once
// The runner's host channel. Only the main window's engine has it, so session windows reach it
// through the main window ("bump_mouse").

#include <QString>

#include <qcoro/qcorotask.h>

namespace uiengine {
class Engine;
}

inline constexpr const char* kTvPlatformChannelName = "org.tavrisol.tavrisol/host";

class TvPlatformChannel {
public:
  explicit TvPlatformChannel(uiengine::Engine& engine) : m_engine(engine) {}

  // Moves the system's pointer by the offset; false when the runner could not, did not answer or
  // is not there.
  QCoro::Task<bool> bumpMouse(int dx, int dy);

private:
  uiengine::Engine& m_engine;
};
