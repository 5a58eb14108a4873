#include "sessions/session_core.h"

#include "ops/core_state.h"
#include "frames/session_video.h"
#include "test_interface/test_state.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace tavrisol {

namespace {

// The peer store of the core keeps what sessions remember of each peer, across restarts.
class CorePeerStore : public SessionPeerStore {
public:
  explicit CorePeerStore(core::CorePeers& peers) : peers_(peers) {}

  std::string option(const std::string& peer, const std::string& key) const override {
    return peers_.peerOption(peer, key);
  }
  void setOption(const std::string& peer, const std::string& key, const std::string& value) override {
    peers_.setPeerOption(peer, key, value);
  }
  std::string uiOption(const std::string& peer, const std::string& key) const override {
    return peers_.peerUiOption(peer, key);
  }
  void setUiOption(const std::string& peer, const std::string& key, const std::string& value) override {
    peers_.setPeerUiOption(peer, key, value);
  }
  std::string rememberedPassword(const std::string& peer) const override { return peers_.rememberedPassword(peer); }
  void rememberPassword(const std::string& peer, const std::string& digest) override {
    peers_.rememberPassword(peer, digest);
  }
  void forgetPassword(const std::string& peer) override { peers_.forgetPassword(peer); }
  nlohmann::ordered_json portForwards(const std::string& peer) const override {
    return peers_.peerConfig(peer)["port_forwards"];
  }
  void addPortForward(const std::string& peer, int32_t localPort, const std::string& remoteHost,
                      int32_t remotePort) override {
    peers_.addPortForward(peer, localPort, remoteHost, remotePort);
  }
  void removePortForward(const std::string& peer, int32_t localPort) override {
    peers_.removePortForward(peer, localPort);
  }

private:
  core::CorePeers& peers_;
};

// The index of a session kind among the app's connection types.
int connTypeOf(SessionKind kind) {
  switch (kind) {
  case SessionKind::remoteDesktop: return 0;
  case SessionKind::fileTransfer: return 1;
  case SessionKind::portForward: return 2;
  case SessionKind::rdp: return 3;
  case SessionKind::viewCamera: return 4;
  case SessionKind::terminal: return 5;
  }
  return 0;
}

// A demo peer's disk: a folder of the config folder, made with a file to look at.
std::filesystem::path peerFiles(const QString& configDir, const std::string& peerId) {
  const QString dir = configDir + "/demo_peer_files/" + QString::fromStdString(peerId);
  if (!QDir(dir).exists() && QDir().mkpath(dir + "/Documents")) {
    QFile readme(dir + "/Documents/readme.txt");
    if (readme.open(QIODevice::WriteOnly))
      readme.write("This folder stands for the disk of the demo peer " + QByteArray::fromStdString(peerId) + ".\n");
  }
  return std::filesystem::path(dir.toStdString());
}

} // namespace

SessionRegistry& coreSessions() {
  // Never destroyed, like the core's state: handlers may still reach it while the process exits.
  // Its worker stops at exit, before the parts of the core it posts through go.
  static SessionRegistry* registry = [] {
    auto& state = core::CoreState::instance();
    (void)TestState::instance(); // made first, so it is gone only after the worker stopped
    auto* made = new SessionRegistry(defaultDemoPeers(), std::make_unique<CorePeerStore>(state.peers));
    auto& context = made->context();
    context.useTextureRender = [&state] { return state.useTextureRender(); };
    context.gpuTextureRender = [] { return false; }; // this core draws no GPU textures
    context.userDefault = [&state](const std::string& key) { return state.options.userDefaultOption(key); };
    context.connected = [&state](const DemoPeer& peer) {
      state.peers.recordConnection(peer.id, {peer.username, peer.hostname, peer.platform});
    };
    const QString dir = state.dir();
    context.peerFilesRoot = [dir](const std::string& peerId) { return peerFiles(dir, peerId); };
    std::atexit([] { coreSessions().shutdown(); });
    return made;
  }();
  return *registry;
}

const uint8_t* sessionFrameBytes(const char* sessionId, int32_t display) {
  if (!sessionId) return nullptr;
  auto session = coreSessions().find(sessionId);
  return session ? session->video().rgba(display) : nullptr;
}

void installSessionLayer(core::CoreState& state) {
  core::SessionHooks hooks;
  hooks.sessionsCount = [](const std::string& peerId, int connType) {
    std::size_t n = 0;
    for (const auto& s : coreSessions().sessionsOf(peerId)) n += connTypeOf(s->kind()) == connType;
    return n;
  };
  hooks.willCloseSession = [](const std::string&) { return true; }; // closing a tab ends its session
  hooks.isPeerOnline = [](const std::string& peerId) { return coreSessions().peers().isOnline(peerId); };
  hooks.discoverable = [] {
    std::vector<std::pair<std::string, core::PeerInfo>> found;
    for (const auto& id : coreSessions().peers().ids())
      if (auto p = coreSessions().peers().find(id); p && p->online)
        found.push_back({p->id, {p->username, p->hostname, p->platform}});
    return found;
  };
  state.setHooks(std::move(hooks));

  listDemoPeersInANewStore(state.peers, defaultDemoPeers());
}

namespace {

const core::StateInstaller kInstall([](core::CoreState& state) { installSessionLayer(state); });

} // namespace

} // namespace tavrisol
