#pragma once
// A remote-desktop or camera window as the main window launches it, started against the stand-in
// core's demo peers, with the multi-window plugin's native side played by a recorder: every window
// control ("control:close") and every call to another window ("call:show") is written down, and
// the window answers "isHidden" (hidden once asked to hide, when the test says) and "getFrame".
// Compiled once (brisen_app_fixtures).

#include "models/ffi.h"

#include "bridge_fixture.h"
#include "stand_in_core.h"
#include "tests/app/models/session_fixture.h"
#include "tests/app/widgets/dialog_window.h"
#include "wait_until.h"

#include <uiengine/value.h>

#include <QElapsedTimer>
#include <QList>
#include <QSize>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class AppContext;
class ConnectionTabPageState;
class SessionPageBase;
class ToolTabPageState;
namespace uiengine {
class Engine;
class MethodChannel;
} // namespace uiengine

// A demo peer with one display that answers at once.
std::string remoteWindowPeerOn(const char* id, const std::string& platform, const std::string& extra = std::string());
std::string remoteWindowPeer(const char* id, const std::string& extra = std::string());

// The page tests' base: the stand-in core with its demo peers, frames sent as images (these windows
// have no display textures' plugin). Its helpers are no slots, so Qt Test does not run them.
class RemotePageTestBase : public QObject {
protected:
  StandInCore core;
  std::unique_ptr<DemoPeers> peers;

  // From initTestCase.
  void startCore();
  // From init: a fresh core and these demo peers only.
  bool resetWithPeers(std::initializer_list<std::string> demoPeers);
};

class RecordingWindowPlugin {
public:
  explicit RecordingWindowPlugin(uiengine::Engine& engine);
  ~RecordingWindowPlugin();

  int count(const QString& entry) const { return int(log.count(entry)); }
  // When each entry of that name came, in ms since the recorder was made.
  std::vector<qint64> timesOf(const QString& entry) const;

  QStringList log;
  QList<qint64> times;
  bool hidden = false;
  bool hideOnHide = false;
  bool frameFails = false;

private:
  QElapsedTimer m_timer;
  std::unique_ptr<uiengine::MethodChannel> m_control;
  std::unique_ptr<uiengine::MethodChannel> m_interWindow;
};

// The launch of a window of that kind (1 remote desktop, 2 file transfer, 3 camera, 4 port forward)
// with its first peer; `extra` adds keys to the launch JSON (",\"isRDP\":false").
QStringList remoteWindowArgs(int type, const QString& peer, int windowId = 5, const QString& extra = QString());

struct RemoteWindow {
  RemoteWindow(int type, const QString& peer, QSize size = QSize(900, 700), const QString& extraLaunch = QString());
  bool start() { return window.start(); }
  AppContext& app() { return *window.app; }
  ConnectionTabPageState& tabs();
  // The tab state of a file-transfer or port-forward window.
  ToolTabPageState& toolTabs();
  FFI* ffi(const QString& peer);
  SessionPageBase* page(const QString& peer);

  // An inter-window call as the window's handler answers it, whatever its kind.
  uiengine::Value call(const QString& method, const QString& argument = QString(), int from = 0);
  // Adds a tab the way the main window does.
  void open(const QString& peer);
  // The peer's session has told who it is.
  bool peerInfoLoaded(const QString& peer);

  DialogWindow window;
  RecordingWindowPlugin plugin;
  QStringList restored; // peer ids of restored window positions
};
