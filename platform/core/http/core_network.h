#pragma once
// The core's network work happens on threads of its own, each with its own QNetworkAccessManager
// (made there on first use): the HTTP requests made for the app and the update downloads. Both go
// through the proxy the user set.

#include <QNetworkProxy>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <string>

class QNetworkAccessManager;
class QObject;
class QThread;

namespace core {

// The proxy as the user gives it: "host:port" or "socks5://host:port" is a SOCKS5 proxy,
// "http://host:port" an HTTP proxy, the empty text none. Anything else (another scheme, no port)
// answers none: such a proxy cannot be used, and requests must then fail rather than go direct.
std::optional<QNetworkProxy> parseProxy(const std::string& address, const std::string& username,
                                        const std::string& password);

class CoreNetworkThread {
public:
  explicit CoreNetworkThread(const QString& name);
  ~CoreNetworkThread();
  CoreNetworkThread(const CoreNetworkThread&) = delete;
  CoreNetworkThread& operator=(const CoreNetworkThread&) = delete;

  // The proxy for the work run from now on.
  void setProxy(const std::string& address, const std::string& username, const std::string& password);

  // Runs fn on the thread, with its manager set to the proxy; when the proxy cannot be used, runs
  // refused instead (on the thread too).
  void run(std::function<void(QNetworkAccessManager&)> fn, std::function<void()> refused);
  // Runs fn on the thread without the network.
  void run(std::function<void()> fn);

private:
  QThread* thread_ = nullptr;
  QObject* worker_ = nullptr; // lives in thread_
  mutable std::mutex mutex_;
  std::optional<QNetworkProxy> proxy_ = QNetworkProxy(QNetworkProxy::NoProxy);
};

} // namespace core
