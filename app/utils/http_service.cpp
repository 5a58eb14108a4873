#include "utils/http_service.h"

#include "common/options.h"
#include "generated_bridge/tavrisol_impl.h"
#include "generated_bridge/window_ended_signal.h"
#include "context/app_context.h"
#include "foundation/json_text.h"
#include "foundation/owned_sleep.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <memory>
#include <optional>

#include "bounded_inflate.h"

Q_LOGGING_CATEGORY(lcHttp, "brisen.shell.http")

namespace {

using json = nlohmann::ordered_json;

const QString kThroughCoreOption = QStringLiteral("enable-http-through-core");

// The window is gone while the request waited outside the bridge (a poll pause, the own client).
void requireWindow(const QPointer<AppContext>& app) {
  if (!app) throw WindowEndedSignal();
}

// Headers that carry credentials: they go only where the caller sent the request.
bool isCredentialHeader(const QString& name) {
  return name.compare(QLatin1String("authorization"), Qt::CaseInsensitive) == 0 ||
         name.compare(QLatin1String("proxy-authorization"), Qt::CaseInsensitive) == 0 ||
         name.compare(QLatin1String("cookie"), Qt::CaseInsensitive) == 0;
}

bool isTokenName(const QString& name) {
  static constexpr QLatin1StringView kSeparators("()<>@,;:\\\"/[]?={} \t");
  if (name.isEmpty()) return false;
  for (const QChar c : name)
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || kSeparators.contains(c)) return false;
  return true;
}

bool isCleanValue(const QString& value) {
  for (const QChar c : value)
    if (c == u'\r' || c == u'\n' || c == u'\0') return false;
  return true;
}

struct Origin {
  QString scheme;
  QString host;
  int port = -1;
  bool operator==(const Origin&) const = default;
};

Origin originOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return {scheme, url.host().toLower(), url.port(scheme == QLatin1String("https") ? 443 : 80)};
}

bool isHttpUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Deleted on the next turn of the event loop: the reply that resumed us may still be emitting.
struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};

HttpHeaders responseHeaders(const QNetworkReply& reply) {
  HttpHeaders headers;
  for (const auto& [rawName, rawValue] : reply.rawHeaderPairs()) {
    // Lower case, repeats joined: the same shape as the core's outcome.
    const QString name = QString::fromLatin1(rawName).toLower();
    const QString value = QString::fromUtf8(rawValue);
    if (const auto previous = headers.value(name)) headers.set(name, *previous + QStringLiteral(", ") + value);
    else headers.set(name, value);
  }
  return headers;
}

// The body as the caller reads it: inflated when the answer says gzip or deflate, within a bound; a
// body that does not inflate whole is a failure, never its compressed bytes.
QByteArray httpReadableBody(QNetworkReply& reply) {
  auto readable = http_body::readable(reply);
  if (!readable) throw HttpError(HttpError::Kind::network, QString::fromLatin1(http_body::failureText(readable.failure)));
  return std::move(readable.bytes);
}

HttpError httpTimedOut() { return HttpError(HttpError::Kind::timeout, QStringLiteral("The HTTP request timed out")); }

// The own client: a manager for this request alone, redirects followed here so that credentials
// never reach another origin, one deadline over every hop.
QCoro::Task<HttpResponse> sendOwn(QPointer<AppContext> app, std::chrono::milliseconds timeout, QString urlText,
                                  HttpMethod method, HttpHeaders headers, std::optional<QString> body) {
  QUrl url(urlText, QUrl::StrictMode);
  if (!isHttpUrl(url)) throw HttpError(HttpError::Kind::network, QStringLiteral("Unsupported URL"));
  for (const auto& [name, value] : headers.entries())
    if (!isTokenName(name) || !isCleanValue(value))
      throw HttpError(HttpError::Kind::invalidHeader, QStringLiteral("Invalid HTTP header"));

  QByteArray verb = httpMethodName(method).toUpper().toLatin1();
  std::optional<QByteArray> payload;
  if (body) payload = body->toUtf8();

  const std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager);
  manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

  QPointer<QNetworkReply> current;
  bool timedOut = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer); // a coarse one may fire 5 % early
  QObject::connect(&deadline, &QTimer::timeout, [&current, &timedOut] {
    timedOut = true;
    if (current) current->abort();
  });
  deadline.start(timeout);

  for (int redirects = 0;; ++redirects) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : headers.entries()) request.setRawHeader(name.toLatin1(), value.toUtf8());
    http_body::askForCompression(request);
    QNetworkReply* reply = payload ? manager->sendCustomRequest(request, verb, *payload)
                                   : manager->sendCustomRequest(request, verb);
    current = reply;
    // A window that ends stops its requests; the reply as context ends the connection with it.
    if (app) QObject::connect(app.data(), &QObject::destroyed, reply, &QNetworkReply::abort);

    co_await reply;
    current = nullptr;
    reply->deleteLater();
    requireWindow(app);
    if (timedOut) throw httpTimedOut();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
      throw HttpError(HttpError::Kind::network, maskedExcerpt(reply->errorString(), 500));
    // A part of an answer fails as no answer does.
    if (const QString broke = http_body::transferBreak(*reply); !broke.isEmpty())
      throw HttpError(HttpError::Kind::network, maskedExcerpt(broke, 500));
    const int status = statusAttribute.toInt();

    const QByteArray location = reply->rawHeader("Location");
    if (!isRedirect(status) || location.isEmpty())
      co_return HttpResponse{QString::fromUtf8(httpReadableBody(*reply)),
                             status, responseHeaders(*reply),
                             QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray())};

    if (redirects >= kHttpMaxRedirects)
      throw HttpError(HttpError::Kind::badRedirect, QStringLiteral("Too many redirects"), status);
    const QUrl next = url.resolved(QUrl::fromEncoded(location));
    if (!isHttpUrl(next) || (url.scheme().toLower() == QLatin1String("https") &&
                             next.scheme().toLower() != QLatin1String("https")))
      throw HttpError(HttpError::Kind::badRedirect, QStringLiteral("Redirect to an unsafe address refused"), status);

    if (status == 303 || ((status == 301 || status == 302) && verb == "POST")) {
      // Followed as a GET without the body, as browsers do.
      verb = "GET";
      payload.reset();
      HttpHeaders kept;
      for (const auto& [name, value] : headers.entries())
        if (name.compare(QLatin1String("content-type"), Qt::CaseInsensitive) != 0) kept.set(name, value);
      headers = kept;
    }
    if (!(originOf(next) == originOf(url))) {
      // Gone for the rest of the hops, also when a later one leads back.
      HttpHeaders kept;
      for (const auto& [name, value] : headers.entries())
        if (!isCredentialHeader(name)) kept.set(name, value);
      if (kept.size() != headers.size()) qCDebug(lcHttp) << "redirect to another origin: credentials not forwarded";
      headers = kept;
    }
    url = next;
  }
}

// One request through the core: the exchange with the core, and the caller that waits for it no
// longer than its deadline. Either may be the last to hold it.
struct CoreExchange {
  std::optional<HttpResponse> response;
  std::exception_ptr error;
  bool settled = false;
  bool expired = false;     // the caller gave up: polling stops
  QPointer<QTimer> waiting; // the caller's deadline, fired at once when the exchange settles
};

QCoro::Task<HttpResponse> pollCore(QPointer<AppContext> app, QString url, HttpMethod method, HttpHeaders headers,
                                   std::optional<QString> body, std::shared_ptr<const CoreExchange> exchange) {
  json headerJson = json::object();
  for (const auto& [name, value] : headers.entries()) headerJson[name.toStdString()] = value.toStdString();
  // The core keeps one outcome per URL text: a fragment of this request's own (never sent) keeps
  // two requests to one address, of this window or another, from taking each other's answer.
  const QString key = url.section(u'#', 0, 0) + u'#' + QUuid::createUuid().toString(QUuid::WithoutBraces);
  requireWindow(app);
  const std::chrono::milliseconds pollInterval = app->httpPollInterval();
  co_await core(*app).mainHttpRequest(key, httpMethodName(method), body, json_text::dump(headerJson));
  for (;;) {
    if (exchange->expired) throw httpTimedOut();
    requireWindow(app);
    // " " while the request runs.
    const std::optional<QString> status = co_await core(*app).mainGetHttpStatus(key);
    if (!status) throw HttpError(HttpError::Kind::requestFailed, QStringLiteral("The HTTP request failed"));
    if (*status != QLatin1String(" ")) co_return HttpService::parseHttpResponse(*status);
    // On the window's timer: the poll ends with the window, not an interval later.
    const bool waited = co_await sleepOwnedBy(app.data(), pollInterval);
    if (!waited) throw WindowEndedSignal();
  }
}

QCoro::Task<void> settleCoreExchange(std::shared_ptr<CoreExchange> exchange, QPointer<AppContext> app, QString url,
                                     HttpMethod method, HttpHeaders headers, std::optional<QString> body) {
  try {
    exchange->response = co_await pollCore(std::move(app), std::move(url), method, std::move(headers), std::move(body),
                                           exchange);
  } catch (...) {
    exchange->error = std::current_exception();
  }
  exchange->settled = true;
  if (exchange->waiting) exchange->waiting->start(0);
}

// The core may never answer a call, or never finish its request: the same deadline as the own client's.
QCoro::Task<HttpResponse> sendThroughCore(QPointer<AppContext> app, std::chrono::milliseconds timeout, QString url,
                                          HttpMethod method, HttpHeaders headers, std::optional<QString> body) {
  auto exchange = std::make_shared<CoreExchange>();
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer); // a coarse one may fire 5 % early
  exchange->waiting = &deadline;
  deadline.start(timeout);
  settleCoreExchange(exchange, std::move(app), std::move(url), method, std::move(headers), std::move(body));
  if (!exchange->settled) co_await deadline;
  if (!exchange->settled) {
    exchange->expired = true;
    throw httpTimedOut();
  }
  if (exchange->error) std::rethrow_exception(exchange->error);
  co_return std::move(*exchange->response);
}

QCoro::Task<HttpResponse> send(QPointer<AppContext> app, std::chrono::milliseconds timeout, QString url,
                               HttpMethod method, std::optional<HttpHeaders> headers, std::optional<QString> body) {
  if (httpMethodName(method).isEmpty())
    throw HttpError(HttpError::Kind::unsupportedMethod, QStringLiteral("Unsupported HTTP method"));
  requireWindow(app);
  HttpHeaders sent =
      headers ? *headers : HttpHeaders{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};

  bool throughCore = mainGetLocalBoolOptionSync(*app, kThroughCoreOption);
  if (!throughCore) throughCore = co_await core(*app).mainGetProxyStatus();
  requireWindow(app);
  if (throughCore)
    co_return co_await sendThroughCore(std::move(app), timeout, std::move(url), method, std::move(sent), std::move(body));
  co_return co_await sendOwn(std::move(app), timeout, std::move(url), method, std::move(sent), std::move(body));
}

QString parseFailure(const json& value) {
  if (value.is_discarded()) return QStringLiteral("the outcome is not JSON");
  if (!value.is_object()) return QStringLiteral("the outcome is not a JSON object");
  const auto body = value.find("body");
  if (body == value.end() || !body->is_string()) return QStringLiteral("\"body\" is not a text");
  const auto headers = value.find("headers");
  if (headers == value.end() || !headers->is_object()) return QStringLiteral("\"headers\" is not an object");
  for (const auto& [name, headerValue] : headers->items())
    if (!headerValue.is_string()) return QStringLiteral("a value of \"headers\" is not a text");
  const auto status = value.find("status_code");
  const bool isInt =
      status != value.end() &&
      ((status->is_number_unsigned() && status->get<uint64_t>() <= uint64_t(std::numeric_limits<int>::max())) ||
       (status->is_number_integer() && !status->is_number_unsigned() &&
        status->get<int64_t>() >= std::numeric_limits<int>::min() &&
        status->get<int64_t>() <= std::numeric_limits<int>::max()));
  if (!isInt) return QStringLiteral("\"status_code\" is not an int");
  return {};
}

} // namespace

QString toString(HttpMethod method) {
  const QString name = httpMethodName(method);
  return QStringLiteral("HttpMethod.") + (name.isEmpty() ? QString::number(int(method)) : name);
}

QString httpMethodName(HttpMethod method) {
  switch (method) {
  case HttpMethod::get: return QStringLiteral("get");
  case HttpMethod::post: return QStringLiteral("post");
  case HttpMethod::put: return QStringLiteral("put");
  case HttpMethod::delete_: return QStringLiteral("delete");
  }
  return {};
}

HttpHeaders::HttpHeaders(std::initializer_list<Entry> entries) {
  for (const auto& [name, value] : entries) set(name, value);
}

HttpHeaders::HttpHeaders(const QMap<QString, QString>& map) {
  for (auto it = map.cbegin(); it != map.cend(); ++it) set(it.key(), it.value());
}

void HttpHeaders::set(const QString& name, const QString& value) {
  for (auto& entry : m_entries)
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  m_entries.append({name, value});
}

std::optional<QString> HttpHeaders::value(const QString& name) const {
  for (const auto& [key, value] : m_entries)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return std::nullopt;
}

HttpError::HttpError(Kind kind, QString message, std::optional<int> statusCode)
    : m_kind(kind), m_message(std::move(message)), m_statusCode(statusCode), m_what(m_message.toStdString()) {}

QCoro::Task<HttpResponse> HttpService::sendRequest(const QString& url, HttpMethod method,
                                                   const std::optional<HttpHeaders>& headers,
                                                   const std::optional<QString>& body) {
  // The coroutine gets its own copies: the task may outlive this object and the arguments.
  return send(QPointer<AppContext>(&m_app), m_timeout, url, method, headers, body);
}

HttpResponse HttpService::parseHttpResponse(const QString& text) {
  const json value = json_text::parseOrDiscarded(text);
  const QString failure = parseFailure(value);
  if (!failure.isEmpty()) {
    // The outcome may hold the answer of a login: only a masked excerpt is written or raised.
    const QString excerpt = maskedExcerpt(text);
    qCDebug(lcHttp).noquote() << QStringLiteral("Failed to parse response\n%1\nError:\n%2").arg(excerpt, failure);
    throw HttpError(HttpError::Kind::badResponse, QStringLiteral("Failed to parse response.\n") + excerpt);
  }
  HttpResponse response;
  response.body = QString::fromStdString(value["body"].get<std::string>());
  response.statusCode = static_cast<int>(value["status_code"].get<int64_t>());
  for (const auto& [name, headerValue] : value["headers"].items())
    response.headers.set(QString::fromStdString(name), QString::fromStdString(headerValue.get<std::string>()));
  return response;
}

QString maskedExcerpt(const QString& text, qsizetype maxChars) {
  // Key names that mark a secret value.
  static const QString kSecretKey =
      QStringLiteral(R"re([\w.\-]*(?:token|password|passwd|secret|authorization|cookie|api[_\-]?key)[\w.\-]*)re");
  // "key": value in JSON, also escaped inside a JSON text (\"key\": \"value\"); \1 is the escape. The
  // value is a text, a balanced object or list, or a bare scalar.
  static const QRegularExpression jsonField(
      QStringLiteral(R"re((\\*)"(%1)\1"(\s*:\s*)(?:\1"(?:[^"\\]|\\.)*?\1"|(\{(?:[^{}]++|(?-1))*\})|)re"
                     R"re((\[(?:[^\[\]]++|(?-1))*\])|[^\s,}\]"\\]+))re")
          .arg(kSecretKey),
      QRegularExpression::CaseInsensitiveOption);
  // key=value in a query or form text.
  static const QRegularExpression formField(QStringLiteral(R"re(\b(%1)=[^&\s"'\\]+)re").arg(kSecretKey),
                                            QRegularExpression::CaseInsensitiveOption);
  // Header lines: "Authorization: ...", "Cookie: ...".
  static const QRegularExpression headerLine(
      QStringLiteral(R"re(\b((?:set-)?cookie|(?:proxy-)?authorization)(\s*:\s*)(?![\s\\"])[^\r\n"\\]+)re"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression scheme(QStringLiteral(R"re(\b(Bearer|Basic)\s+[\w.~+/=\-]+)re"),
                                         QRegularExpression::CaseInsensitiveOption);

  QString masked = text;
  masked.replace(jsonField, QStringLiteral(R"re(\1"\2\1"\3\1"***\1")re"));
  masked.replace(formField, QStringLiteral(R"re(\1=***)re"));
  masked.replace(headerLine, QStringLiteral(R"re(\1\2***)re"));
  masked.replace(scheme, QStringLiteral(R"re(\1 ***)re"));
  // Masked before cutting, so that a secret on the cut is never left half shown.
  if (masked.size() <= maxChars) return masked;
  qsizetype cut = maxChars;
  if (cut > 0 && masked.at(cut - 1).isHighSurrogate()) --cut;
  return masked.left(cut) + QChar(0x2026);
}

namespace http_service {

QCoro::Task<HttpResponse> get(AppContext& app, const QString& url, const std::optional<HttpHeaders>& headers) {
  return HttpService(app).sendRequest(url, HttpMethod::get, headers);
}

QCoro::Task<HttpResponse> post(AppContext& app, const QString& url, const std::optional<QString>& body,
                               const std::optional<HttpHeaders>& headers) {
  return HttpService(app).sendRequest(url, HttpMethod::post, headers, body);
}

QCoro::Task<HttpResponse> put(AppContext& app, const QString& url, const std::optional<QString>& body,
                              const std::optional<HttpHeaders>& headers) {
  return HttpService(app).sendRequest(url, HttpMethod::put, headers, body);
}

QCoro::Task<HttpResponse> delete_(AppContext& app, const QString& url, const std::optional<QString>& body,
                                  const std::optional<HttpHeaders>& headers) {
  return HttpService(app).sendRequest(url, HttpMethod::delete_, headers, body);
}

} // namespace http_service
