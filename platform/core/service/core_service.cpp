/*
 * Reports whether the service runs, works out which API server to use, checks server addresses as
 * text and hands out process-wide numbers. The running state is not stored as such: it is worked
 * out on each call from the started flag and the "stop-service" option, and the status JSON
 * follows it. The flag and the counters are atomics, so they need no lock here.
 */
#include "service/core_service.h"
#include "stores/core_json_text.h"

#include "account/core_identity.h"
#include "stores/core_option_rules.h"
#include "stores/core_options.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace core {

CoreService::CoreService(const CoreOptions& options, CoreIdentity& identity) : options_(options), identity_(identity) {}

void CoreService::startService() { started_ = true; }

void CoreService::stopService() { started_ = false; }

bool CoreService::serviceRunning() const {
  return started_ && !optionOn("stop-service", options_.option("stop-service"));
}

std::string CoreService::connectStatusJson() const {
  const nlohmann::ordered_json status{{"status_num", serviceRunning() ? 1 : -1},
                                      {"key_confirmed", true},
                                      {"id", identity_.myId()},
                                      {"video_conn_count", videoConnCount_.load()}};
  return core::dumpJson(status);
}

void CoreService::setVideoConnCount(int count) { videoConnCount_ = count; }

std::string CoreService::apiServer() const {
  // Removes every trailing slash. A value of only slashes ends up empty and falls through to the
  // ID server.
  QString api = QString::fromStdString(options_.option("api-server")).trimmed();
  while (api.endsWith(u'/')) api.chop(1);
  if (!api.isEmpty()) return api.toStdString();
  const QString idServer = QString::fromStdString(options_.option("custom-rendezvous-server")).trimmed();
  if (!idServer.isEmpty()) {
    const QUrl url(QStringLiteral("http://") + idServer);
    if (url.isValid() && !url.host().isEmpty()) return "http://" + url.host().toStdString();
  }
  return kDefaultApiServer;
}

std::string CoreService::testIfValidServer(const std::string& server) {
  QString text = QString::fromStdString(server).trimmed();
  if (text.isEmpty()) return "invalid-server-address";
  QString host = text;
  QString port;
  if (text.startsWith(u'[')) { // [IPv6]:port
    const auto close = text.indexOf(u']');
    if (close < 0) return "invalid-server-address";
    host = text.mid(1, close - 1);
    const QString rest = text.mid(close + 1);
    if (!rest.isEmpty()) {
      if (!rest.startsWith(u':')) return "invalid-server-address";
      port = rest.mid(1);
    }
  } else if (text.count(u':') == 1) {
    host = text.section(u':', 0, 0);
    port = text.section(u':', 1);
  }
  if (!port.isNull()) {
    bool ok = false;
    const uint number = port.toUInt(&ok);
    if (!ok || number == 0 || number > 65535) return "invalid-server-address";
  }
  // Text that is no IP address must be a host name: 253 characters at most, in labels of 1 to 63
  // that neither start nor end with a hyphen.
  if (QHostAddress(host).isNull()) {
    static const QRegularExpression name(
        QStringLiteral("^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    if (!name.match(host).hasMatch()) return "invalid-server-address";
  }
  return {};
}

std::string CoreService::handleRelayId(const std::string& id) {
  const std::string_view suffix = kRelaySuffix;
  // "123/r" becomes "123", while a bare "/r" stays as it is, so the mark alone never yields an
  // empty id.
  if (id.size() > suffix.size() && id.ends_with(suffix)) return id.substr(0, id.size() - suffix.size());
  return id;
}

// Counts up before answering, so the first id is 1, and callers on different threads get different
// ids.
int64_t CoreService::nextTransferJobId() { return ++transferJobId_; }

int32_t CoreService::nextTextureKey() { return ++textureKey_; }

} // namespace core
