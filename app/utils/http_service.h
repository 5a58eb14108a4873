#pragma once
// Every HTTP request of the app (the API server's login, account, address-book, device-group and
// audit calls) goes through here. A request is sent by the app's own client or handed to the core,
// which makes it with the proxy and network settings it holds and is polled for the outcome; the
// caller gets the same response record either way.

#include <QList>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

class AppContext;

enum class HttpMethod { get, post, put, delete_ };

// "HttpMethod.get", "HttpMethod.post", "HttpMethod.put", "HttpMethod.delete".
QString toString(HttpMethod method);
// "get", "post", "put", "delete": the name the core takes. Empty for a value outside the four.
QString httpMethodName(HttpMethod method);

// Header names and values in the order given. A name is kept once: setting it again replaces its
// value in place.
class HttpHeaders {
public:
  using Entry = std::pair<QString, QString>;

  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<Entry> entries);
  // Implicit, so that getHttpHeaders() can be passed as it is.
  HttpHeaders(const QMap<QString, QString>& map);

  void set(const QString& name, const QString& value);
  // The value of the first header of that name in any letter case; none when absent.
  std::optional<QString> value(const QString& name) const;

  const QList<Entry>& entries() const { return m_entries; }
  qsizetype size() const { return m_entries.size(); }

  bool operator==(const HttpHeaders& other) const = default;

private:
  QList<Entry> m_entries;
};

struct HttpResponse {
  QString body;
  int statusCode = 0;
  // In the order given. The own client writes them as the core does: names in lower case, repeated
  // headers joined with ", ".
  HttpHeaders headers;
  // The status line's reason phrase ("Not Found"); empty when the server or the core gave none.
  QString reasonPhrase;
};

// A request that got no HTTP answer, or an answer that could not be read. An HTTP status other than
// 2xx is no error: the response carries it.
class HttpError : public std::exception {
public:
  enum class Kind {
    network,           // the own client's request failed or was not http(s) (refused, reset, TLS, ...)
    timeout,           // no answer in time, from the server or the core
    unsupportedMethod, // a method outside the four
    invalidHeader,     // a header the own client will not send (a line break, an empty name)
    badRedirect,       // too many redirects, or one to another scheme or down from https
    requestFailed,     // through the core: the core reported the request as failed
    badResponse,       // through the core: the outcome was not in the expected shape
  };

  // The message must carry no secret: callers may show or log it.
  HttpError(Kind kind, QString message, std::optional<int> statusCode = std::nullopt);

  const QString& message() const { return m_message; }
  const char* what() const noexcept override { return m_what.c_str(); }

private:
  Kind m_kind;
  QString m_message;
  std::optional<int> m_statusCode;
  std::string m_what;

  Kind kind() const { return m_kind; }
  // The HTTP status when the failure came with one (a redirect that could not be followed).
  std::optional<int> statusCode() const { return m_statusCode; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static Kind kind(const HttpError& self) { return self.kind(); }
    static std::optional<int> statusCode(const HttpError& self) { return self.statusCode(); }
  };
};

inline constexpr std::chrono::milliseconds kHttpTimeout = std::chrono::seconds(30);
inline constexpr int kHttpMaxRedirects = 10;

// Holds nothing of a request; every entry point makes a new one.
class HttpService {
public:
  // The time-out applies to the whole request: every redirect the own client follows, or every call
  // to the core and its polls.
  explicit HttpService(AppContext& app, std::chrono::milliseconds timeout = kHttpTimeout)
      : m_app(app), m_timeout(timeout) {}

  // Headers none: {"Content-Type": "application/json"}; given headers are sent as they are. The
  // task may outlive this object. Failures arrive as HttpError; WindowEndedSignal when the window
  // ends first.
  QCoro::Task<HttpResponse> sendRequest(const QString& url, HttpMethod method,
                                        const std::optional<HttpHeaders>& headers,
                                        const std::optional<QString>& body = std::nullopt);

  // Reads the core's outcome {"body": text, "headers": {name: text}, "status_code": int}. Anything
  // else throws HttpError "Failed to parse response.\n<outcome>", with the outcome shortened and its
  // secrets masked, and writes the same to the debug log.
  static HttpResponse parseHttpResponse(const QString& text);

private:
  AppContext& m_app;
  std::chrono::milliseconds m_timeout;
};

// A text that may hold secrets, made fit for a log line or an error: the values of token, password,
// secret, cookie and authorization fields (JSON, escaped JSON inside a text, or key=value) and the
// credentials after "Bearer" or "Basic" become "***"; then anything past `maxChars` characters is
// cut and marked with "…".
QString maskedExcerpt(const QString& text, qsizetype maxChars = 200);

// The entry points. `delete` is a C++ keyword, hence delete_.
namespace http_service {

QCoro::Task<HttpResponse> get(AppContext& app, const QString& url,
                              const std::optional<HttpHeaders>& headers = std::nullopt);
QCoro::Task<HttpResponse> post(AppContext& app, const QString& url, const std::optional<QString>& body = std::nullopt,
                               const std::optional<HttpHeaders>& headers = std::nullopt);
QCoro::Task<HttpResponse> put(AppContext& app, const QString& url, const std::optional<QString>& body,
                              const std::optional<HttpHeaders>& headers);
QCoro::Task<HttpResponse> delete_(AppContext& app, const QString& url, const std::optional<QString>& body,
                                  const std::optional<HttpHeaders>& headers);

} // namespace http_service
