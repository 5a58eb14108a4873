/*
 * Builds the process-wide state that ties the core's stores and services together, and answers
 * questions that need several of them. Installers register during static initialisation, and the
 * first call of instance() creates the state and runs them on it. The constructor wires the event
 * streams, the proxy and the updater's callbacks. Session hooks, the current session id and the
 * main display share one mutex and are handed out as copies.
 */
#include "ops/core_state.h"

#include "stores/core_config_dir.h"
#include "stores/core_domain_log.h"
#include "stores/core_option_rules.h"
#include "wire/handler_registry.h"

namespace core {
namespace {

// A function-local static exists as soon as the first StateInstaller asks for it, whatever order
// the source files' static objects are initialised in.
std::vector<void (*)(CoreState&)>& installers() {
  static std::vector<void (*)(CoreState&)> list;
  return list;
}

} // namespace

StateInstaller::StateInstaller(void (*install)(CoreState&)) { installers().push_back(install); }

CoreState& CoreState::instance() {
  // Never destroyed: handlers may still run on the core's threads while the process exits.
  static CoreState* state = [] {
    const QString dir = configDir();
    ensurePrivateDir(dir);
    qCInfo(lcCoreDomain) << "config folder" << dir;
    auto* made = new CoreState(dir, CoreBuild::current());
    if (made->installer.isInstalled())
      qCInfo(lcCoreDomain).noquote() << "running as the installation in" << made->installer.installPath();
    // Installers must work on the reference they are given. Calling instance() from one would
    // re-enter the initialisation of the static that is still running.
    for (auto install : installers()) install(*made);
    return made;
  }();
  return *state;
}

// Members are initialised in the order of their declaration, so options must stay ahead of
// identity, service and the others built from it. The build description is moved into options and
// therefore read back from there for the installer. dir_ comes last, which is why the initialisers
// use the parameter.
CoreState::CoreState(const QString& dir, CoreBuild build)
    : options(dir, std::move(build)), peers(dir), identity(dir, options), service(options, identity),
      trustedDevices(dir, options), caches(dir),
      events(CoreGlobalEvents::Poster{[](int64_t port, const std::string& text) {
                                        tavrisol::postItem(port, tavrisol::CoreValue(text));
                                        return true;
                                      },
                                      [](int64_t port) { tavrisol::postClose(port); }}),
      installer({dir, CoreInstaller::runningProgramDir()}, options.build().appName),
      updater(dir + QStringLiteral("/downloads"), [this](const nlohmann::ordered_json& event) { events.postTo("main", event); },
              [this]() -> std::optional<QString> {
                if (!isInstalled()) return std::nullopt;
                return installer.installPath();
              }),
      dir_(dir) {
  // The stored proxy is set here so that it is in place before anyone can use the state's HTTP or
  // updater.
  applyProxy();
  cmClients.setEventSink([this](const nlohmann::ordered_json& event) { events.postTo("cm", event); });
  cmClients.setElevationOffer([this] {
    const auto canElevate = facts.get("can_elevate");
    return canElevate.is_boolean() && canElevate.get<bool>();
  });
}

void CoreState::applyProxy() {
  const auto socks = options.socks();
  http.setProxy(socks[0], socks[1], socks[2]);
  updater.setProxy(socks[0], socks[1], socks[2]);
}

bool CoreState::isInstalled() const {
  const auto installed = facts.get("installed");
  // Only the JSON boolean true or the text "lower" counts; a fact holding the text "true" leaves
  // the decision to the installer's record.
  return installed == true || installed == "lower" || installer.isInstalled();
}

std::vector<std::string> CoreState::updateHosts() const {
  std::vector<std::string> hosts;
  const auto fact = facts.get("update-hosts");
  if (fact.is_array())
    for (const auto& host : fact)
      if (host.is_string()) hosts.push_back(host.get<std::string>());
  return hosts;
}

std::string CoreState::updatePublicKey() const {
  const auto fact = facts.get("update-public-key");
  return fact.is_string() ? fact.get<std::string>() : std::string();
}

// Works on a copy and fills its gaps, so a caller can invoke each function without testing it. The
// hooks run after the mutex is released, so they may call back into the state's locked getters and
// setters.
SessionHooks CoreState::hooks() const {
  std::lock_guard lock(mutex_);
  SessionHooks hooks = hooks_;
  if (!hooks.sessionsCount) hooks.sessionsCount = [](const std::string&, int) { return std::size_t(0); };
  if (!hooks.willCloseSession) hooks.willCloseSession = [](const std::string&) { return true; };
  if (!hooks.isPeerOnline) hooks.isPeerOnline = [](const std::string&) { return false; };
  if (!hooks.discoverable) hooks.discoverable = [] { return std::vector<std::pair<std::string, PeerInfo>>(); };
  return hooks;
}

// Replaces the whole set: a hook left empty goes back to its default at the next hooks(), while
// copies handed out earlier keep the old functions.
void CoreState::setHooks(SessionHooks hooks) {
  std::lock_guard lock(mutex_);
  hooks_ = std::move(hooks);
}

bool CoreState::useTextureRender() const {
  return optionOn("use-texture-render", options.localOption("use-texture-render"));
}

std::string CoreState::currentSessionId() const {
  std::lock_guard lock(mutex_);
  return currentSessionId_;
}

void CoreState::setCurrentSessionId(const std::string& id) {
  std::lock_guard lock(mutex_);
  currentSessionId_ = id;
}

std::string CoreState::mainDisplay() const {
  std::lock_guard lock(mutex_);
  return mainDisplay_;
}

void CoreState::setMainDisplay(const std::string& json) {
  std::lock_guard lock(mutex_);
  mainDisplay_ = json;
}

} // namespace core
