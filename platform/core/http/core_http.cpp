/*
 * Runs HTTP requests on the network thread and keeps each outcome under its URL until status
 * collects it. request stores a running entry, checks its input and queues sendHop, which goes
 * from redirect to redirect and passes the last answer through responseJson to finish. The
 * generation in each entry ties an outcome to the request that started it. results_ is shared by
 * the callers' threads and the network thread, so it is touched only under mutex_.
 */
#include "http/core_http.h"
#include "stores/core_json_text.h"

#include "stores/core_domain_log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <initializer_list>
#include <optional>

#include "bounded_inflate.h"

#include <nlohmann/json.hpp>

namespace core {
namespace {

using json = nlohmann::ordered_json;

// The outcome the app reads; none for an answer that may not be held.
std::optional<std::string> responseJson(QNetworkReply* reply) {
  json headers = json::object();
  for (const auto& pair : reply->rawHeaderPairs()) {
    // Header names are case-insensitive; they are handed on in lower case.
    const std::string name = pair.first.toLower().toStdString();
    // Headers of one name are joined in the order they arrive: "A: 1" and "a: 2" become "a" with
    // "1, 2".
    const std::string value = pair.second.toStdString();
    if (headers.contains(name))
      headers[name] = headers[name].get<std::string>() + ", " + value;
    else
      headers[name] = value;
  }
  const auto body = http_body::readable(*reply);
  if (!body) {
    qCDebug(lcCoreDomain) << "http answer refused:" << http_body::failureText(body.failure);
    return std::nullopt;
  }
  // The body is handed on as text, so bytes that are not valid UTF-8 come out as U+FFFD.
  json out{{"status_code", reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()},
           {"headers", std::move(headers)},
           {"body", QString::fromUtf8(body.bytes).toStdString()}};
  return core::jsonText(out);
}

// Ten redirects are followed; the eleventh fails the request.
constexpr int kMaxRedirects = 10;

// Other 3xx statuses, such as 304, reach the caller as ordinary answers.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHttp(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// A missing port counts as the scheme's default, so an https URL without a port and one with 443
// are the same origin.
bool sameOrigin(const QUrl& a, const QUrl& b) {
  const auto port = [](const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); };
  return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

// One request as it goes from hop to hop.
struct Hop {
  QNetworkRequest request;
  QByteArray verb;
  QByteArray payload;
  // Kept apart from payload because an empty body is still a body: request sets this for "" but
  // not for nullopt.
  bool hasBody = false;
  int redirectsLeft = kMaxRedirects;
};

void removeHeaders(QNetworkRequest& request, std::initializer_list<const char*> names) {
  // rawHeaderList returns a copy, so headers can be removed during the loop. Setting a null value
  // is how Qt removes a raw header.
  for (const QByteArray& present : request.rawHeaderList())
    for (const char* name : names)
      if (present.compare(name, Qt::CaseInsensitive) == 0) request.setRawHeader(present, QByteArray());
}

// Redirects are followed here rather than by Qt, which would hand the caller's credentials to any
// origin the server names.
void sendHop(QNetworkAccessManager& manager, Hop hop, std::function<void(std::optional<std::string>)> done) {
  QNetworkReply* reply = hop.hasBody ? manager.sendCustomRequest(hop.request, hop.verb, hop.payload)
                                     : manager.sendCustomRequest(hop.request, hop.verb);
  // The hop is captured by value and changed here to become the next one. Each path either calls
  // done once or hands it to the next hop.
  QObject::connect(reply, &QNetworkReply::finished, reply, [&manager, reply, hop, done]() mutable {
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP error status is still an answer; only a request that got none has failed.
    if (!status.isValid()) {
      qCDebug(lcCoreDomain) << "http request failed:" << reply->error();
      done(std::nullopt);
      return;
    }
    // A part of an answer fails as no answer does.
    if (const QString broke = http_body::transferBreak(*reply); !broke.isEmpty()) {
      qCDebug(lcCoreDomain) << "http transfer broke:" << broke;
      done(std::nullopt);
      return;
    }
    const QByteArray location = reply->rawHeader("Location");
    if (!isRedirect(status.toInt()) || location.isEmpty()) {
      done(responseJson(reply));
      return;
    }
    // Location may be relative: "b" seen from "/v1/a" leads to "/v1/b".
    const QUrl from = hop.request.url();
    const QUrl next = from.resolved(QUrl::fromEncoded(location));
    // A step from https down to http is refused, since the rest of the exchange would go
    // unencrypted; http to https is allowed.
    if (hop.redirectsLeft == 0 || !isHttp(next) ||
        (from.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https"))) {
      qCDebug(lcCoreDomain) << "http redirect refused";
      done(std::nullopt);
      return;
    }
    --hop.redirectsLeft;
    const int code = status.toInt();
    // 303 turns any method into GET, 301 and 302 only POST. A PUT answered with 301, or any
    // request answered with 307 or 308, is repeated with its method and body. The comparison
    // relies on request having put the verb in upper case.
    if (code == 303 || ((code == 301 || code == 302) && hop.verb == "POST")) {
      hop.verb = "GET";
      hop.payload.clear();
      hop.hasBody = false;
      removeHeaders(hop.request, {"content-type"});
    }
    // The headers leave the request that later hops copy, so a chain that returns to the first
    // origin does not get them back.
    if (!sameOrigin(from, next)) removeHeaders(hop.request, {"authorization", "proxy-authorization", "cookie"});
    hop.request.setUrl(next);
    sendHop(manager, std::move(hop), std::move(done));
  });
}

} // namespace

// Finished results nobody read are kept this many at most: a caller that gave up on its request
// (its time ran out, its window ended) leaves one behind.
constexpr std::size_t kKeptResults = 256;

CoreHttp::CoreHttp(std::chrono::milliseconds timeout) : timeout_(timeout) {}

CoreHttp::~CoreHttp() = default;

void CoreHttp::setProxy(const std::string& address, const std::string& username, const std::string& password) {
  network_.setProxy(address, username, password);
}

void CoreHttp::request(const std::string& url, const std::string& method, const std::optional<std::string>& body,
                       const std::string& header) {
  uint64_t generation = 0;
  {
    // The running entry goes in before the checks, so that a refused request has a place where
    // finish can record its failure.
    std::lock_guard lock(mutex_);
    generation = nextGeneration_++;
    // A single space marks a running request and nullopt a failed one. A response is a JSON
    // object's text, so it can't be mistaken for either.
    results_[url] = Entry{generation, std::string(" ")};
    forgetOldResultsLocked();
  }

  // Strict mode makes a malformed URL invalid, where Qt's default mode would try to repair it.
  const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
  const json headers = core::parseJsonOrDiscarded(header);
  const bool knownMethod = method == "get" || method == "post" || method == "put" || method == "delete";
  bool headersOk = headers.is_object();
  // One bad header refuses the whole request. The check that every value is a string is also what
  // lets the loop below read them without a type error.
  if (headersOk)
    for (const auto& [name, value] : headers.items()) {
      // A line break would let a value start a header of its own.
      const bool clean = value.is_string() && value.get_ref<const std::string&>().find_first_of("\r\n") == std::string::npos &&
                         !name.empty() && name.find_first_of("\r\n: ") == std::string::npos;
      headersOk = headersOk && clean;
    }
  if (!target.isValid() || (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https")) ||
      target.host().isEmpty() || !knownMethod || !headersOk) {
    qCDebug(lcCoreDomain) << "http request refused before sending";
    finish(url, generation, std::nullopt);
    return;
  }

  QUrl sent = target;
  sent.setFragment(QString());
  QNetworkRequest request(sent);
  for (const auto& [name, value] : headers.items())
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value.get<std::string>()));
  http_body::askForCompression(request);
  // Qt applies this to a transfer that stands still, not to the total time, and each redirect hop
  // starts with the same allowance.
  request.setTransferTimeout(static_cast<int>(timeout_.count()));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  const QByteArray payload = body ? QByteArray::fromStdString(*body) : QByteArray();
  const QByteArray verb = QByteArray::fromStdString(method).toUpper();
  const bool hasBody = body.has_value();

  // The work runs later on the network thread, so it holds copies of everything it needs. The
  // second function takes the place of the first when the proxy can't be used.
  network_.run(
      [this, request, payload, verb, hasBody, url, generation](QNetworkAccessManager& manager) {
        sendHop(manager, Hop{request, verb, payload, hasBody},
                [this, url, generation](std::optional<std::string> outcome) { finish(url, generation, std::move(outcome)); });
      },
      [this, url, generation] { finish(url, generation, std::nullopt); });
}

// The caller holds mutex_. One removal per call matches the one entry that request can add; the
// new entry is still running, so it is never the one chosen.
void CoreHttp::forgetOldResultsLocked() {
  if (results_.size() <= kKeptResults) return;
  // The oldest finished one goes; running ones stay whatever their number.
  auto oldest = results_.end();
  // The map is sorted by URL, so age comes from the generation: the oldest is the one started
  // first, not the one finished first.
  for (auto it = results_.begin(); it != results_.end(); ++it)
    if (it->second.outcome != std::optional<std::string>(" ") &&
        (oldest == results_.end() || it->second.generation < oldest->second.generation))
      oldest = it;
  if (oldest != results_.end()) results_.erase(oldest);
}

// Runs on the caller's thread for a request refused by the checks, otherwise on the network
// thread.
void CoreHttp::finish(const std::string& url, uint64_t generation, std::optional<std::string> outcome) {
  std::lock_guard lock(mutex_);
  auto it = results_.find(url);
  // A later request to the same URL owns the result from its start on.
  if (it == results_.end() || it->second.generation != generation) return;
  it->second.outcome = std::move(outcome);
}

// nullopt means failed, already collected or never requested; the caller can't tell these apart.
std::optional<std::string> CoreHttp::status(const std::string& url) {
  std::lock_guard lock(mutex_);
  const auto it = results_.find(url);
  if (it == results_.end()) return std::nullopt;
  if (it->second.outcome == std::optional<std::string>(" ")) return it->second.outcome;
  // The outcome is moved out first because erase destroys the entry that holds it.
  std::optional<std::string> outcome = std::move(it->second.outcome);
  results_.erase(it);
  return outcome;
}

} // namespace core
