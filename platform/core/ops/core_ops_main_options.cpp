// The main operations on the option stores, the common queries and commands, and the process
// environment.

#include "stores/core_domain_log.h"
#include "stores/core_json_text.h"
#include "ops/core_op_support.h"
#include "service/core_service_control.h"
#include "stores/core_option_rules.h"
#include "wire/core_worker.h"
#include "wire/secret_arguments.h"

#include "os/service_store.h"

#include <QByteArray>

namespace core::ops {
namespace {

using json = nlohmann::ordered_json;

// "resolve-api-server:" + [api server, custom ID server]: the API server those settings give.
std::string resolveApiServer(const std::string& listText) {
  const json list = core::parseJsonOrDiscarded(listText);
  if (!list.is_array()) return jsonText(json{{"error", "expected a list of the API server and the ID server"}});
  auto item = [&](std::size_t i) {
    return i < list.size() && list[i].is_string() ? QString::fromStdString(list[i].get<std::string>()).trimmed()
                                                  : QString();
  };
  QString api = item(0);
  while (api.endsWith(u'/')) api.chop(1);
  if (!api.isEmpty()) {
    if (!api.startsWith(QLatin1String("http://")) && !api.startsWith(QLatin1String("https://")))
      return jsonText(json{{"error", "invalid_http"}});
    return jsonText(json{{"url", api.toStdString()}});
  }
  const QString idServer = item(1);
  if (!idServer.isEmpty()) {
    const QString host = idServer.section(u':', 0, 0);
    if (host.isEmpty()) return jsonText(json{{"error", "invalid-server-address"}});
    return jsonText(json{{"url", "http://" + host.toStdString()}});
  }
  return jsonText(json{{"url", CoreService::kDefaultApiServer}});
}

bool printerDriverSupported() {
  const json supported = state().facts.get("printer_driver_supported");
  return supported.is_boolean() && supported.get<bool>();
}

// Answers as the installer would, through the global event; "ok" is the one success.
void installPrinterDriver() {
  auto& s = state();
  const json result = s.facts.get("printer_install_result");
  const std::string text = result.is_string() ? result.get<std::string>() : core::dumpJson(result);
  if (text == "ok" && printerDriverSupported()) {
    s.service.setPrinterDriverInstalled(true);
    s.events.postTo("main", json{{"name", "install-printer-res"}, {"success", true}, {"msg", ""}});
    return;
  }
  const std::string msg = text == "ok" ? "The printer driver is not available on this system." : text;
  s.events.postTo("main", json{{"name", "install-printer-res"}, {"success", false}, {"msg", msg}});
}

// A secret peer option lives with the secrets, so that the peers' file and lists never hold it.
std::string peerOptionOf(const std::string& id, const std::string& key) {
  if (tavrisol::isSecretPeerOption(key)) return state().options.peerSecret(id, key);
  return state().peers.peerOption(id, key);
}

void setPeerOptionOf(const std::string& id, const std::string& key, const std::string& value) {
  if (tavrisol::isSecretPeerOption(key))
    state().options.setPeerSecret(id, key, value);
  else
    state().peers.setPeerOption(id, key, value);
}

std::string commonQuery(const std::string& key) {
  auto& s = state();
  if (key == "local-permanent-password-set" || key == "permanent-password-set")
    return s.identity.permanentPasswordSet() ? "true" : "false";
  if (key == "is-support-printer-driver") return printerDriverSupported() ? "true" : "false";
  // Installed by "install-printer", or by an installation with the printer where a driver can be.
  if (key == "is-printer-installed")
    return s.service.printerDriverInstalled() || (printerDriverSupported() && s.installer.printerInstalled()) ? "true" : "false";
  if (key == "transfer-job-id") return std::to_string(s.service.nextTransferJobId());
  if (key.starts_with("resolve-api-server:")) return resolveApiServer(key.substr(19));
  if (key.starts_with("verified-download-url-"))
    return CoreUpdater::verify(key.substr(std::string_view("verified-download-url-").size()), s.updateHosts());
  if (key.starts_with("download-data-")) return s.updater.data(key.substr(std::string_view("download-data-").size()));
  // Unknown questions, "is-remote-modify-enabled-by-control-permissions" and
  // "gnome-monitor-layout-mode" among them: no opinion, the caller decides.
  return {};
}

void commonCommand(const std::string& key, const std::string& value) {
  auto& s = state();
  if (key == "download-new-version") s.updater.download(value, s.updateHosts());
  else if (key == "cancel-downloader") s.updater.cancel(value);
  else if (key == "remove-downloader") s.updater.remove(value);
  else if (key == "update-me") s.updater.updateMe(value, s.updateHosts(), s.updatePublicKey());
  else if (key == "install-printer")
    installPrinterDriver();
}

// Environment values are process-wide; a key that could not name one is refused.
bool validEnvKey(const std::string& key) { return !key.empty() && key.find('=') == std::string::npos; }

const tavrisol::HandlerRegistration kOptionHandlers[] = {
    {"main_get_option", [](const CoreRequest& r) { return text(state().options.option(r.text(0))); }},
    {"main_get_option_sync", [](const CoreRequest& r) { return text(state().options.option(r.text(0))); }},
    {"main_set_option",
     [](const CoreRequest& r) {
       const std::string key = r.text(0);
       const std::string value = r.text(1);
       const std::string before = state().options.option(key);
       if (!state().options.setOption(key, value)) {
         qCDebug(lcCoreDomain) << "write of a fixed option refused";
         return nothing();
       }
       // The flag alone would stop nothing: an installed copy's service process is told through the
       // service manager, on the long jobs' thread (a start may wait for a stop still under way).
       if (key == "stop-service" && state().isInstalled()) {
         const bool stop = optionOn(key, value);
         tavrisol::CoreWorker::longJobs().enqueue(
             [stop, value, before, name = QString::fromStdString(state().options.build().appName)] {
               if (controlService(os::DefaultServiceFolder(), name, stop)) return;
               // The flag says what the service does: a stop or start that failed puts it back, and
               // the home page shows the service as it is.
               if (state().options.restoreOption("stop-service", value, before))
                 qCWarning(lcCoreDomain) << "the service could not be" << (stop ? "stopped" : "started")
                                         << "; the stop-service flag is back as it was";
             });
       }
       return nothing();
     }},
    {"main_get_options", [](const CoreRequest&) { return text(jsonText(state().options.options())); }},
    {"main_get_local_option", [](const CoreRequest& r) { return text(state().options.localOption(r.text(0))); }},
    {"main_set_local_option",
     [](const CoreRequest& r) {
       state().options.setLocalOption(r.text(0), r.text(1));
       return nothing();
     }},
    {"main_get_user_default_option",
     [](const CoreRequest& r) { return text(state().options.userDefaultOption(r.text(0))); }},
    {"main_set_user_default_option",
     [](const CoreRequest& r) {
       state().options.setUserDefaultOption(r.text(0), r.text(1));
       return nothing();
     }},
    {"main_get_buildin_option", [](const CoreRequest& r) { return text(state().options.buildinOption(r.text(0))); }},
    {"main_is_option_fixed", [](const CoreRequest& r) { return flag(state().options.isOptionFixed(r.text(0))); }},
    {"main_get_peer_option", [](const CoreRequest& r) { return text(peerOptionOf(r.text(0), r.text(1))); }},
    {"main_get_peer_option_sync", [](const CoreRequest& r) { return text(peerOptionOf(r.text(0), r.text(1))); }},
    {"main_set_peer_option",
     [](const CoreRequest& r) {
       setPeerOptionOf(r.text(0), r.text(1), r.text(2));
       return nothing();
     }},
    {"main_get_peer_ui_option_sync",
     [](const CoreRequest& r) { return text(state().peers.peerUiOption(r.text(0), r.text(1))); }},
    {"main_set_peer_ui_option_sync",
     [](const CoreRequest& r) {
       state().peers.setPeerUiOption(r.text(0), r.text(1), r.text(2));
       return nothing();
     }},
    {"main_get_common", [](const CoreRequest& r) { return text(commonQuery(r.text(0))); }},
    {"main_get_common_sync", [](const CoreRequest& r) { return text(commonQuery(r.text(0))); }},
    {"main_set_common",
     [](const CoreRequest& r) {
       commonCommand(r.text(0), r.text(1));
       return nothing();
     }},
    {"main_get_env",
     [](const CoreRequest& r) {
       const std::string key = r.text(0);
       return text(validEnvKey(key) ? qgetenv(key.c_str()).toStdString() : std::string());
     }},
    {"main_set_env",
     [](const CoreRequest& r) {
       const std::string key = r.text(0);
       if (!validEnvKey(key)) throw tavrisol::CoreFailure("EXECUTE_SYNC", "invalid environment key");
       qputenv(key.c_str(), QByteArray::fromStdString(r.text(1)));
       return nothing();
     }},
};

} // namespace
} // namespace core::ops
