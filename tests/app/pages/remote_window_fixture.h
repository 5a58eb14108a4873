#pragma once
// A remote-desktop or camera window as the main window launches it, started against the stand-in
// core's demo peers, with the multi-window plugin's native side played by a recorder: every window
// control ("control:close") and every call to another window ("call:show") is written down, and
// the window answers "isHidden" (hidden once asked to hide, when the test says) and "getFrame".

#include "common/launch_arguments.h"
#include "desktop/pages/remote_page.h"
#include "desktop/pages/remote_tab_page.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "plugins/casement/casement_channels.h"
#include "utils/multi_window_manager.h"

#include "bridge_fixture.h"
#include "stand_in_core.h"
#include "tests/app/models/session_fixture.h"
#include "tests/app/widgets/dialog_window.h"
#include "wait_until.h"

#include <uiengine/codec.h>
#include <uiengine/messenger.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>
#include <QVBoxLayout>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// A demo peer with one display that answers at once.
inline std::string remoteWindowPeerOn(const char* id, const std::string& platform, const std::string& extra = std::string()) {
  return std::string("{\"id\": \"") + id + "\", \"frame_interval_ms\": 30, \"platform\": \"" + platform + "\", "
         "\"displays\": [{\"x\": 0, \"y\": 0, \"width\": 320, \"height\": 200}], "
         "\"cameras\": [{\"x\": 0, \"y\": 0, \"width\": 320, \"height\": 200}]" + extra + "}";
}
inline std::string remoteWindowPeer(const char* id, const std::string& extra = std::string()) {
  return remoteWindowPeerOn(id, "Windows", extra);
}

// The page tests' base: the stand-in core with its demo peers, frames sent as images (these windows
// have no display textures' plugin). Its helpers are no slots, so Qt Test does not run them.
class RemotePageTestBase : public QObject {
protected:
  StandInCore core;
  std::unique_ptr<DemoPeers> peers;

  // From initTestCase.
  void startCore() {
    peers = std::make_unique<DemoPeers>(core);
    BridgeWindow setup(core);
    await(setup.bridge().mainSetLocalOption(QStringLiteral("use-texture-render"), QStringLiteral("N")));
  }
  // From init: a fresh core and these demo peers only.
  bool resetWithPeers(std::initializer_list<std::string> demoPeers) {
    core.reset();
    peers->reset();
    for (const std::string& peer : demoPeers)
      if (!peers->putPeer(peer)) return false;
    return true;
  }
};

class RecordingWindowPlugin {
public:
  explicit RecordingWindowPlugin(uiengine::Engine& engine)
      : m_control(engine.platformMessenger(), QString::fromLatin1(kCasementWindowControlChannelName)),
        m_interWindow(engine.platformMessenger(), QString::fromLatin1(kCasementInterWindowChannelName)) {
    m_timer.start();
    m_control.setMethodCallHandler([this](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
      log << QStringLiteral("control:") + call.method;
      times << m_timer.elapsed();
      if (call.method == QLatin1String("isHidden")) {
        result->success(uiengine::Value(hidden));
      } else if (call.method == QLatin1String("getFrame")) {
        if (frameFails) {
          result->error(QStringLiteral("hidden"), QStringLiteral("no frame"), uiengine::Value());
          return;
        }
        result->success(uiengine::Value(uiengine::makeMap({{QStringLiteral("x"), 10.0},
                                                           {QStringLiteral("y"), 20.0},
                                                           {QStringLiteral("width"), 960.0},
                                                           {QStringLiteral("height"), 728.0}})));
      } else {
        if (call.method == QLatin1String("hide") && hideOnHide) hidden = true;
        result->success();
      }
    });
    m_interWindow.setMethodCallHandler([this](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
      log << QStringLiteral("call:") + call.method;
      times << m_timer.elapsed();
      result->success();
    });
  }
  ~RecordingWindowPlugin() {
    m_control.setMethodCallHandler({});
    m_interWindow.setMethodCallHandler({});
  }

  int count(const QString& entry) const { return int(log.count(entry)); }
  // When each entry of that name came, in ms since the recorder was made.
  std::vector<qint64> timesOf(const QString& entry) const {
    std::vector<qint64> out;
    for (int i = 0; i < log.size(); ++i)
      if (log[i] == entry) out.push_back(times[i]);
    return out;
  }

  QStringList log;
  QList<qint64> times;
  bool hidden = false;
  bool hideOnHide = false;
  bool frameFails = false;

private:
  QElapsedTimer m_timer;
  uiengine::MethodChannel m_control;
  uiengine::MethodChannel m_interWindow;
};

// The launch of a window of that kind (1 remote desktop, 3 camera) with its first peer.
inline QStringList remoteWindowArgs(int type, const QString& peer, int windowId = 5) {
  const QString launch = peer.isEmpty() ? QStringLiteral("{\"type\":%1}").arg(type)
                                        : QStringLiteral("{\"type\":%1,\"id\":\"%2\",\"password\":null,\"forceRelay\":false}")
                                              .arg(type)
                                              .arg(peer);
  return {QStringLiteral("multi_window"), QString::number(windowId), launch};
}

struct RemoteWindow {
  RemoteWindow(int type, const QString& peer, QSize size = QSize(900, 700))
      : window(remoteWindowArgs(type, peer)), plugin(window.engine) {
    // The view fills its window, as the runner lays it out.
    auto* fill = new QVBoxLayout(&window.host);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(window.engine.view());
    window.host.resize(size);
    // Window positions are recorded instead of restored.
    window.app->tavriSolWinManager().setWindowPositionHooks(
        [this](WindowType, std::optional<int>, std::optional<int>, std::optional<QString> peerId) -> QCoro::Task<void> {
          restored << peerId.value_or(QStringLiteral("<none>"));
          co_return;
        },
        [](WindowType, std::optional<int>) -> QCoro::Task<void> { co_return; });
  }
  bool start() { return window.start(); }
  AppContext& app() { return *window.app; }
  ConnectionTabPageState& tabs() { return *ConnectionTabPageState::of(app()); }
  FFI* ffi(const QString& peer) { return tabs().sessionOf(peer); }
  SessionPageBase* page(const QString& peer) { return tabs().page(peer); }

  uiengine::Value call(const QString& method, const QString& argument = QString(), int from = 0) {
    return await(tabs().handleCall(uiengine::MethodCall{method, uiengine::Value(argument)}, from));
  }
  // Adds a tab the way the main window does.
  void open(const QString& peer) {
    const QString opener = tabs().isCamera() ? QStringLiteral("new_view_camera") : QStringLiteral("new_remote_desktop");
    call(opener, QStringLiteral("{\"type\":1,\"id\":\"%1\",\"password\":null,\"forceRelay\":false}").arg(peer));
  }
  // The peer's session has told who it is.
  bool peerInfoLoaded(const QString& peer) {
    return waitUntil([&] { return ffi(peer) && ffi(peer)->ffiModel().peerInfo().loaded(); }, 10000);
  }

  DialogWindow window;
  RecordingWindowPlugin plugin;
  QStringList restored; // peer ids of restored window positions
};
