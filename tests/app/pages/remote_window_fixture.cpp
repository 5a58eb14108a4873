/*
 * Gives tests a session window to drive, with its window operations recorded instead of carried
 * out. Peer descriptions are written as JSON and put into the demo peers; startCore has to run
 * first, because resetWithPeers uses the object it creates. RemoteWindow builds the context from
 * launch arguments, attaches the recording plugin to its engine and lays out the view. Tests then
 * send session calls through it and look up the resulting tabs, pages and sessions by peer.
 */
#include "remote_window_fixture.h"

#include "common/launch_arguments.h"
#include "context/app_context.h"
#include "desktop/pages/remote_page.h"
#include "desktop/pages/remote_tab_page.h"
#include "desktop/pages/session_window_calls.h"
#include "desktop/pages/tool_tab_page_state.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "plugins/casement/casement_channels.h"
#include "utils/multi_window_manager.h"

#include <uiengine/codec.h>
#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/view.h>

#include <QVBoxLayout>

std::string remoteWindowPeerOn(const char* id, const std::string& platform, const std::string& extra) {
  // The extra text goes in before the closing brace, so it must be empty or start with a comma,
  // such as ", \"key\": 1". Nothing is escaped.
  return std::string("{\"id\": \"") + id + "\", \"frame_interval_ms\": 30, \"platform\": \"" + platform + "\", "
         "\"displays\": [{\"x\": 0, \"y\": 0, \"width\": 320, \"height\": 200}], "
         "\"cameras\": [{\"x\": 0, \"y\": 0, \"width\": 320, \"height\": 200}]" + extra + "}";
}

std::string remoteWindowPeer(const char* id, const std::string& extra) { return remoteWindowPeerOn(id, "Windows", extra); }

void RemotePageTestBase::startCore() {
  peers = std::make_unique<DemoPeers>(core);
  // This window serves only to reach a bridge for setting the option, and it is gone when the
  // function returns.
  BridgeWindow setup(core);
  await(setup.bridge().mainSetLocalOption(QStringLiteral("use-texture-render"), QStringLiteral("N")));
}

// Stops at the first peer that is not accepted and returns false; peers put in before it stay.
bool RemotePageTestBase::resetWithPeers(std::initializer_list<std::string> demoPeers) {
  core.reset();
  peers->reset();
  for (const std::string& peer : demoPeers)
    if (!peers->putPeer(peer)) return false;
  return true;
}

// Answers both channels on the platform side. Each call adds one entry to log and one to times, so
// the two lists match by index.
RecordingWindowPlugin::RecordingWindowPlugin(uiengine::Engine& engine)
    : m_control(std::make_unique<uiengine::MethodChannel>(engine.platformMessenger(),
                                                          QString::fromLatin1(kCasementWindowControlChannelName))),
      m_interWindow(std::make_unique<uiengine::MethodChannel>(engine.platformMessenger(),
                                                              QString::fromLatin1(kCasementInterWindowChannelName))) {
  m_timer.start();
  m_control->setMethodCallHandler([this](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
    log << QStringLiteral("control:") + call.method;
    times << m_timer.elapsed();
    if (call.method == QLatin1String("isHidden")) {
      result->success(uiengine::Value(hidden));
    } else if (call.method == QLatin1String("getFrame")) {
      // Lets a test see how the caller copes when the frame cannot be read.
      if (frameFails) {
        result->error(QStringLiteral("hidden"), QStringLiteral("no frame"), uiengine::Value());
        return;
      }
      result->success(uiengine::Value(uiengine::makeMap({{QStringLiteral("x"), 10.0},
                                                         {QStringLiteral("y"), 20.0},
                                                         {QStringLiteral("width"), 960.0},
                                                         {QStringLiteral("height"), 728.0}})));
    } else {
      // Without hideOnHide the call succeeds but isHidden keeps its old answer, as with a window
      // that has not hidden yet.
      if (call.method == QLatin1String("hide") && hideOnHide) hidden = true;
      result->success();
    }
  });
  m_interWindow->setMethodCallHandler([this](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
    log << QStringLiteral("call:") + call.method;
    times << m_timer.elapsed();
    result->success();
  });
}

// The handlers capture this, so they are taken off before the members they use are destroyed.
RecordingWindowPlugin::~RecordingWindowPlugin() {
  m_control->setMethodCallHandler({});
  m_interWindow->setMethodCallHandler({});
}

// With log "a", "b", "a" and times 5, 9, 12, asking for "a" gives 5 and 12. A test that clears log
// has to clear times too, or the indexes no longer match.
std::vector<qint64> RecordingWindowPlugin::timesOf(const QString& entry) const {
  std::vector<qint64> out;
  for (int i = 0; i < log.size(); ++i)
    if (log[i] == entry) out.push_back(times[i]);
  return out;
}

QStringList remoteWindowArgs(int type, const QString& peer, int windowId, const QString& extra) {
  // Without a peer the launch text holds just the type and the extra part, which must begin with a
  // comma. Peer and extra are filled in by one arg call, so a percent sign in the peer is not
  // taken as a placeholder.
  const QString launch = peer.isEmpty() ? QStringLiteral("{\"type\":%1%2}").arg(type).arg(extra)
                                        : QStringLiteral("{\"type\":%1,\"id\":\"%2\",\"password\":null,\"forceRelay\":false%3}")
                                              .arg(type)
                                              .arg(peer, extra);
  return {QStringLiteral("multi_window"), QString::number(windowId), launch};
}

RemoteWindow::RemoteWindow(int type, const QString& peer, QSize size, const QString& extraLaunch)
    : window(remoteWindowArgs(type, peer, 5, extraLaunch)), plugin(window.engine) {
  // The view fills its window, as the runner lays it out.
  auto* fill = new QVBoxLayout(&window.host);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(window.engine.view());
  window.host.resize(size);
  // Window positions are recorded instead of restored.
  TavriSolMultiWindowManager::TestAccess::setWindowPositionHooks(window.app->tavriSolWinManager(),
      [this](WindowType, std::optional<int>, std::optional<int>, std::optional<QString> peerId) -> QCoro::Task<void> {
        restored << peerId.value_or(QStringLiteral("<none>"));
        co_return;
      },
      [](WindowType, std::optional<int>) -> QCoro::Task<void> { co_return; });
}

// The state is looked up from the context on each call and dereferenced, so the tab page must
// exist by then.
ConnectionTabPageState& RemoteWindow::tabs() { return *ConnectionTabPageState::of(app()); }
ToolTabPageState& RemoteWindow::toolTabs() { return *ToolTabPageState::of(app()); }
FFI* RemoteWindow::ffi(const QString& peer) { return tabs().sessionOf(peer); }
SessionPageBase* RemoteWindow::page(const QString& peer) { return tabs().page(peer); }

// Goes straight to the session window's handler instead of through a channel, and waits for its
// answer.
uiengine::Value RemoteWindow::call(const QString& method, const QString& argument, int from) {
  return await(handleSessionWindowCall(app(), uiengine::MethodCall{method, uiengine::Value(argument)}, from));
}

void RemoteWindow::open(const QString& peer) {
  // The method name follows the kind of tabs the window holds; the argument has the same form for
  // both.
  const QString opener = tabs().isCamera() ? QStringLiteral("new_view_camera") : QStringLiteral("new_remote_desktop");
  call(opener, QStringLiteral("{\"type\":1,\"id\":\"%1\",\"password\":null,\"forceRelay\":false}").arg(peer));
}

bool RemoteWindow::peerInfoLoaded(const QString& peer) {
  // The session is looked up again on each try, since it may not exist yet when the wait begins.
  return waitUntil([&] { return ffi(peer) && ffi(peer)->ffiModel().peerInfo().loaded(); }, 10000);
}
