/*
 * Gives callers a thread of its own for Qt networking and turns proxy texts into Qt proxies.
 * setProxy stores the parsed proxy under mutex_; run copies it and queues the work on a worker
 * object in that thread, where the one QNetworkAccessManager is made and used. The destructor
 * stops the thread and waits for it.
 */
#include "http/core_network.h"

#include "stores/core_domain_log.h"

#include <QNetworkAccessManager>
#include <QThread>

namespace core {
namespace {

// The manager lives in the worker thread and is made on first use there.
class NetworkWorker : public QObject {
public:
  QNetworkAccessManager& manager() {
    // As the worker's child, the manager is destroyed together with it.
    if (!manager_) manager_ = new QNetworkAccessManager(this);
    return *manager_;
  }

private:
  QNetworkAccessManager* manager_ = nullptr;
};

} // namespace

// An empty address gives NoProxy, a direct connection, while nullopt means a proxy was asked for
// that can't be used. Callers must keep the two apart, or requests would bypass the proxy.
std::optional<QNetworkProxy> parseProxy(const std::string& address, const std::string& username,
                                        const std::string& password) {
  QString text = QString::fromStdString(address).trimmed();
  if (text.isEmpty()) return QNetworkProxy(QNetworkProxy::NoProxy);
  // An address without a scheme is taken as SOCKS5.
  QNetworkProxy::ProxyType type = QNetworkProxy::Socks5Proxy;
  if (const auto scheme = text.indexOf(QStringLiteral("://")); scheme >= 0) {
    const QString name = text.left(scheme).toLower();
    if (name == QLatin1String("http")) type = QNetworkProxy::HttpProxy;
    else if (name != QLatin1String("socks5")) {
      // An https proxy would need TLS to the proxy itself, which Qt's proxies do not speak: its
      // password must not cross in the clear.
      qCWarning(lcCoreDomain).noquote() << "a proxy of scheme" << name << "cannot be used";
      return std::nullopt;
    }
    text = text.mid(scheme + 3);
  }
  // The last colon is the one before the port, as an IPv6 host has colons of its own; its brackets
  // come off below. A colon at 0 would leave no host and is refused.
  const auto colon = text.lastIndexOf(u':');
  bool ok = false;
  const uint port = colon > 0 ? text.mid(colon + 1).toUInt(&ok) : 0;
  if (!ok || port == 0 || port > 65535) {
    qCWarning(lcCoreDomain) << "the proxy names no port";
    return std::nullopt;
  }
  QString host = text.left(colon);
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  return QNetworkProxy(type, host, quint16(port), QString::fromStdString(username), QString::fromStdString(password));
}

CoreNetworkThread::CoreNetworkThread(const QString& name) {
  thread_ = new QThread();
  thread_->setObjectName(name);
  worker_ = new NetworkWorker();
  worker_->moveToThread(thread_);
  // Deletes the worker as its thread finishes, so nothing else may delete it.
  QObject::connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
  thread_->start();
}

CoreNetworkThread::~CoreNetworkThread() {
  thread_->quit();
  // Once wait returns, no queued function can still be running, and the thread object may go.
  thread_->wait();
  delete thread_;
}

void CoreNetworkThread::setProxy(const std::string& address, const std::string& username, const std::string& password) {
  auto proxy = parseProxy(address, username, password);
  std::lock_guard lock(mutex_);
  proxy_ = std::move(proxy);
}

void CoreNetworkThread::run(std::function<void(QNetworkAccessManager&)> fn, std::function<void()> refused) {
  std::optional<QNetworkProxy> proxy;
  {
    // The proxy is fixed when run is called; a later setProxy does not reach work already queued.
    std::lock_guard lock(mutex_);
    proxy = proxy_;
  }
  QMetaObject::invokeMethod(
      worker_,
      [worker = static_cast<NetworkWorker*>(worker_), proxy = std::move(proxy), fn = std::move(fn),
       refused = std::move(refused)] {
        // refused also runs on the worker thread, after run has queued it, not inside the call.
        if (!proxy) {
          refused();
          return;
        }
        // The manager is shared by all work, so it gets this call's proxy just before fn uses it.
        worker->manager().setProxy(*proxy);
        fn(worker->manager());
      },
      Qt::QueuedConnection);
}

// Runs fn whatever the proxy setting is, in turn with the work queued by the other run.
void CoreNetworkThread::run(std::function<void()> fn) { QMetaObject::invokeMethod(worker_, std::move(fn), Qt::QueuedConnection); }

} // namespace core
