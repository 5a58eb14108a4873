#pragma once
// The stand-in core's domain for the process: one of each store and service, made on first use
// from the environment (config folder, build description) and kept for the life of the process,
// as a real core keeps its state.

#include "account/core_account_auth.h"
#include "account/core_account_caches.h"
#include "service/core_cm_clients.h"
#include "service/core_cm_player.h"
#include "general/core_facts.h"
#include "general/core_global_events.h"
#include "http/core_http.h"
#include "install/core_installer.h"
#include "install/core_updater.h"
#include "account/core_identity.h"
#include "stores/core_options.h"
#include "peers/core_peers.h"
#include "service/core_service.h"
#include "account/core_trusted_devices.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace core {

// What the session layer of the core knows and the rest asks about. Each answers a fitting default
// until the session layer puts its own in place.
struct SessionHooks {
  std::function<std::size_t(const std::string& peerId, int connType)> sessionsCount;
  std::function<bool(const std::string& sessionId)> willCloseSession;
  std::function<bool(const std::string& peerId)> isPeerOnline;
  // The peers a search of the local network finds.
  std::function<std::vector<std::pair<std::string, PeerInfo>>()> discoverable;
};

class CoreState {
public:
  // Made on first use; then every registered installer runs once with it (see StateInstaller).
  static CoreState& instance();

  explicit CoreState(const QString& dir, CoreBuild build = {});
  CoreState(const CoreState&) = delete;
  CoreState& operator=(const CoreState&) = delete;

  const QString& dir() const { return dir_; }

  CoreOptions options;
  CorePeers peers;
  CoreIdentity identity;
  CoreService service;
  CoreTrustedDevices trustedDevices;
  CoreAccountCaches caches;
  CoreAccountAuth accountAuth;
  CoreCmClients cmClients; // its events go to the connection manager's stream, "cm"
  CoreGlobalEvents events;
  CoreFacts facts;
  CoreCmPlayer cmPlayer{cmClients, facts};
  CoreHttp http;
  CoreInstaller installer;
  CoreUpdater updater; // after the events, facts and installer it reads

  // The program runs as installed: the "installed" fact says so (true or "lower"), or it is the
  // recorded installation.
  bool isInstalled() const;
  // The stored proxy, for every network access of the core (HTTP for the app, update downloads).
  void applyProxy();
  // The hosts an update may come from (the fact "update-hosts").
  std::vector<std::string> updateHosts() const;
  std::string updatePublicKey() const; // as the build settings write it; "" for none

  SessionHooks hooks() const;
  void setHooks(SessionHooks hooks);

  // Frames go through the textures the app registers unless the user turned that off.
  bool useTextureRender() const;

  // Small process-wide settings without a store of their own.
  std::string currentSessionId() const;
  void setCurrentSessionId(const std::string& id);
  // What "main_get_main_display" answers: a JSON object with "w" and "h", or the empty text when
  // the local main display is unknown (no screen is measured here; tests set one).
  std::string mainDisplay() const;
  void setMainDisplay(const std::string& json);

private:
  QString dir_;
  mutable std::mutex mutex_;
  SessionHooks hooks_;
  std::string currentSessionId_;
  std::string mainDisplay_;
};

// Registers, at static initialisation, a part of the core that sets itself up over the state when
// the state is made (the session layer puts its hooks in place this way):
//   static const core::StateInstaller kInstall([](core::CoreState& state) { ... });
struct StateInstaller {
  explicit StateInstaller(void (*install)(CoreState&));
};

} // namespace core
