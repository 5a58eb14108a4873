// The HTTP service of a window started against the stand-in core: which path a request takes, what
// the own client sends to a loopback server (methods, headers, bodies, redirects, time-outs), how the
// core's outcome is polled and read, and that no credential reaches another origin, an error or a log.
#include "utils/http_service.h"

#include "bridge_fixture.h"
#include "common/formatters.h"
#include "generated_bridge/tavrisol_impl.h"
#include "bounded_inflate.h"
#include "loopback_api_server.h"
#include "context/app_context.h"
#include "main/window_start.h"
#include "stand_in_core.h"
#include "app_metatypes.h"
#include "message_log.h"
#include "test_main.h"

#include <uiengine/engine.h>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kToken = QStringLiteral("tok-S3cr3t-0123456789");

// Builds a window context, starts it and runs the event loop until it reports itself started, for
// at most 30 seconds; null if it does not get there. Without a pollInterval the option stays unset
// and the service's own pause applies. Callers declare the engine before the window, so that the
// window is destroyed first.
std::unique_ptr<AppContext> startHttpWindow(uiengine::Engine& engine,
                                            std::optional<std::chrono::milliseconds> pollInterval = std::nullopt) {
  AppContext::Options options;
  options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
  options.httpPollInterval = pollInterval;
  auto window = makeWindowContext(engine, QStringList{}, options);
  window->setParent(nullptr); // the test owns it
  WindowStart::of(*window).start();
  if (!QTest::qWaitFor([&] { return AppContext::TestAccess::started(*window); }, 30000)) return nullptr;
  return window;
}

TavrisolImpl& bridgeOf(AppContext& window) { return window.platformFFI().ffiBind(); }

// The stored option ("" for never set) and whether the core has a proxy: together they pick the path.
void choosePath(AppContext& window, const QString& option, bool proxy) {
  // Both calls are waited for, so the core has stored the option and the proxy before the test
  // sends its request.
  QCoro::waitFor(bridgeOf(window).mainSetLocalOption(QStringLiteral("enable-http-through-core"), option));
  QCoro::waitFor(bridgeOf(window).mainSetSocks(proxy ? QStringLiteral("127.0.0.1:9") : QString(), {}, {}));
}

// "N" together with no proxy is the one combination in this suite that leads to the own client;
// with a proxy set, even "N" goes through the core.
void useOwnClient(AppContext& window) { choosePath(window, QStringLiteral("N"), false); }
void useCore(AppContext& window) { choosePath(window, QString(), false); }

// A started window whose requests go through the core or take the own client; none if it did not start.
std::unique_ptr<AppContext> startOnPath(uiengine::Engine& engine, bool throughCore) {
  auto window = startHttpWindow(engine);
  if (window) choosePath(*window, throughCore ? QString() : QStringLiteral("N"), false);
  return window;
}

// The caller's headers: its own "Accept-Encoding: gzip", or none, as the account's calls send them.
std::optional<HttpHeaders> askingForGzip(bool callerAsks) {
  // No headers at all is not the same as an empty list: without headers the service adds its JSON
  // content type, with a list it sends just what the list holds.
  if (!callerAsks) return std::nullopt;
  return HttpHeaders{{QStringLiteral("Accept-Encoding"), QStringLiteral("gzip")}};
}

// JSON written with ' for " and ` for \" (a quote inside a JSON text); $T is the token.
QString jsonText(const char* text) {
  // For example {'body':'{`n`:1}'} becomes {"body":"{\"n\":1}"}: the backticks turn into escaped
  // quotes, so the inner JSON stays one text value of the outer one.
  QString out = QString::fromUtf8(text);
  out.replace(QLatin1Char('`'), QStringLiteral("\\\""));
  out.replace(QLatin1Char('\''), QLatin1Char('"'));
  out.replace(QStringLiteral("$T"), kToken);
  return out;
}

// The next call of `op` answers this value (a text, or null).
void scriptAnswer(StandInCore& core, const char* op, const nlohmann::json& value) {
  // Builds a list holding one post, [[0, value]]. Scripting the same op several times queues the
  // answers: successive calls take them in that order.
  core.scriptPosts(op, nlohmann::json::array({nlohmann::json::array({0, value})}).dump());
}

// The request call itself only acknowledges with null; the outcome is the answer to the first
// status question, so a request scripted this way ends without a polling pause.
void scriptOutcome(StandInCore& core, const QString& outcome) {
  scriptAnswer(core, "main_http_request", nullptr);
  scriptAnswer(core, "main_get_http_status", outcome.toStdString());
}

// Gives nothing in two cases: the request succeeded, or it failed with some other exception. Tests
// therefore print outcome() when they expected an HttpError and got none.
template <class T> std::optional<HttpError> httpError(const Settled<T>& settled) {
  if (!settled.error) return std::nullopt;
  try {
    // An exception_ptr cannot be looked into directly; rethrowing it is the way to reach the type
    // and a copy of the error.
    std::rethrow_exception(settled.error);
  } catch (const HttpError& e) {
    return e;
  } catch (...) {
    return std::nullopt;
  }
}

// A reply as Qt leaves it finished, its body not read yet.
class FinishedReply : public QNetworkReply {
public:
  // Status, error, length and body are set independently, so a test can combine them in ways that
  // a live connection produces only by chance. Unbuffered keeps QIODevice from reading ahead into
  // a buffer of its own, which lets bytesAvailable count from m_body alone.
  FinishedReply(int status, NetworkError error, std::optional<qint64> contentLength, QByteArray body)
      : m_body(std::move(body)) {
    open(ReadOnly | Unbuffered); // first: opening clears the error text
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    // The fixed text makes it visible whether the code under test passes on the reply's own error
    // text or words of its own.
    if (error != NoError) setError(error, QStringLiteral("Qt's reason"));
    // No value leaves the header out, which is a different case from a Content-Length of 0.
    if (contentLength) setRawHeader("Content-Length", QByteArray::number(*contentLength));
    setFinished(true);
  }
  qint64 bytesAvailable() const override { return m_body.size() - m_read; }
  // Pure virtual in QNetworkReply, so it must be defined; a finished reply has nothing left to
  // stop.
  void abort() override {}

protected:
  // Hands out the next part of the body and moves the read position: a body of 5 bytes read 3 at a
  // time gives 3, then 2, then 0.
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 n = std::min(maxSize, bytesAvailable());
    std::copy_n(m_body.constData() + m_read, n, data);
    m_read += n;
    return n;
  }

private:
  QByteArray m_body;
  qint64 m_read = 0;
};

// The four entry points of http_service; "del" because delete is a keyword.
enum class Entry { get, post, put, del };
// Where the redirect from /start leads: to the same server, to a second one, or to the second one
// and back to the first.
enum class Route { sameOrigin, otherOrigin, thereAndBack };

// Lets one table row choose the entry point. It is no coroutine itself but returns the service's
// task; get takes no body, so a body given with Entry::get is ignored.
QCoro::Task<HttpResponse> callEntry(AppContext& window, Entry entry, const QString& url,
                                    const std::optional<QString>& body, const std::optional<HttpHeaders>& headers) {
  switch (entry) {
  case Entry::get: return http_service::get(window, url, headers);
  case Entry::post: return http_service::post(window, url, body, headers);
  case Entry::put: return http_service::put(window, url, body, headers);
  case Entry::del: return http_service::delete_(window, url, body, headers);
  }
  // Every enumerator returns above; this tells the compiler that the end of the function is not
  // reached.
  Q_UNREACHABLE();
}

} // namespace

// For outcome(): found by argument-dependent lookup.
QString describe(const HttpResponse& response) {
  // Must stay outside the unnamed namespace, where argument-dependent lookup for the global
  // HttpResponse would not find it. A status of 200 with the body "done" reads "200 done", and
  // outcome() puts "= " in front of a success.
  return QString::number(response.statusCode) + QLatin1Char(' ') + response.body;
}

// The test tables hold these types in their columns, which goes through Qt's metatype system. The
// macro belongs at global scope, hence after the namespace is closed.
Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Route)
Q_DECLARE_METATYPE(HttpMethod)
Q_DECLARE_METATYPE(HttpHeaders)
Q_DECLARE_METATYPE(std::optional<HttpHeaders>)
Q_DECLARE_METATYPE(HttpError::Kind)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestHttpService : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  // Scripted answers and call counts start afresh for each table row too, so a count such as "one
  // call of main_http_request" is about that row alone.
  void init() { core.reset(); }

  void methodTextForms_data() {
    QTest::addColumn<HttpMethod>("method");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("get") << HttpMethod::get << "HttpMethod.get" << "get";
    QTest::newRow("post") << HttpMethod::post << "HttpMethod.post" << "post";
    QTest::newRow("put") << HttpMethod::put << "HttpMethod.put" << "put";
    // The enumerator has a trailing underscore because delete is a keyword; neither text form may
    // show it.
    QTest::newRow("delete") << HttpMethod::delete_ << "HttpMethod.delete" << "delete";
  }
  void methodTextForms() {
    QFETCH(HttpMethod, method);
    QFETCH(QString, text);
    QFETCH(QString, name);
    QCOMPARE(toString(method), text);
    // The short lower-case name is the form the core is handed, as throughCoreHandsTheRequestOver
    // checks.
    QCOMPARE(httpMethodName(method), name);
  }

  // Each row gives a text and what may be shown of it: the value of a secret key becomes ***, the
  // key and everything around it stay, and the result is cut at 200 UTF-16 units with an ellipsis
  // after them.
  void maskedExcerptHidesSecretsAndShortens_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing secret") << jsonText("{'status_code': 404, 'body': '{}'}")
                                    << jsonText("{'status_code': 404, 'body': '{}'}");
    QTest::newRow("JSON token") << jsonText("{'access_token':'$T','name':'ann'}")
                                << jsonText("{'access_token':'***','name':'ann'}");
    QTest::newRow("JSON inside a text") << jsonText("{'body':'{`token`:`$T`}'}")
                                        << jsonText("{'body':'{`token`:`***`}'}");
    // The password contains escaped quotes. A mask that ended at the first quote character would
    // leave the rest of the password readable.
    QTest::newRow("password with quotes") << jsonText("{'user':'ann','password':'p`w`d'}")
                                          << jsonText("{'user':'ann','password':'***'}");
    // A value that is not a text is replaced by a quoted ***, so the excerpt still looks like
    // JSON.
    QTest::newRow("number value") << jsonText("{'token': 12345, 'n': 1}") << jsonText("{'token': '***', 'n': 1}");
    QTest::newRow("list value") << jsonText("{'set-cookie': ['sid=1', 'b=2'], 'n': 1}")
                                << jsonText("{'set-cookie': '***', 'n': 1}");
    // The value nests another object, so the mask has to run to the matching closing brace and not
    // to the first one, which would leave a stray brace behind.
    QTest::newRow("object value") << jsonText("{'secret': {'a': {'b': 1}}, 'n': 1}")
                                  << jsonText("{'secret': '***', 'n': 1}");
    // Outside JSON, the word after "Bearer" is masked and the text that follows it stays.
    QTest::newRow("bearer") << "denied for Bearer " + kToken + " here" << "denied for Bearer *** here";
    // A cookie header is masked up to the end of its line, since several cookies can share the
    // line; the next line is untouched.
    QTest::newRow("header line") << "Cookie: sid=abc; theme=dark\nnext" << "Cookie: ***\nnext";
    // In a query the value ends at the next &, so the other parameters stay readable.
    QTest::newRow("query") << "https://h/api?access_token=" + kToken + "&page=2"
                           << "https://h/api?access_token=***&page=2";
    // 200 units fit, so neither a cut nor the ellipsis is expected; the next row, with 250, keeps
    // 200 and gets the mark as its 201st.
    QTest::newRow("exactly the limit") << QString(200, u'a') << QString(200, u'a');
    QTest::newRow("longer: cut and marked") << QString(250, u'a') << QString(200, u'a') + QChar(0x2026);
    // The emoji takes units 200 and 201. Cutting at 200 would keep half of it, which is no valid
    // character, so the cut moves back to 199.
    QTest::newRow("surrogate pair not split") << QString(199, u'a') + QStringLiteral("\U0001F600b")
                                              << QString(199, u'a') + QChar(0x2026);
    // Unmasked, the cut would fall inside the token and show its first characters.
    const QString across = jsonText("{'pad': '%1', 'access_token': '$T', 'tail': '%2'}")
                               .arg(QString(165, u'x'), QString(60, u'y'));
    // The token begins after 194 characters: 9 up to the padding, 165 of padding, and 20 for the
    // next key with its punctuation. Cut first, the text would end with six characters of the
    // token, so masking has to come before shortening.
    QString maskedAcross = across;
    maskedAcross.replace(kToken, QStringLiteral("***"));
    QTest::newRow("masked before the cut") << across << maskedAcross.left(200) + QChar(0x2026);
  }
  void maskedExcerptHidesSecretsAndShortens() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(maskedExcerpt(text), expected);
  }

  // Which path a request takes: the option (on unless "N"), else the core's proxy.
  void pathChoice_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("proxy");
    QTest::addColumn<bool>("throughCore");
    // How often the core is asked about its proxy: 0 where the option already settles the path, 1
    // where "N" makes the proxy decide.
    QTest::addColumn<int>("proxyAsked");
    QTest::newRow("never set, no proxy: core") << "" << false << true << 0;
    QTest::newRow("Y, no proxy: core") << "Y" << false << true << 0;
    // Only the exact text "N" turns the core's path off; "0" does not mean off here.
    QTest::newRow("other text reads as on") << "0" << false << true << 0;
    QTest::newRow("N, no proxy: own client") << "N" << false << false << 1;
    // A proxy set in the core overrules "N": the request goes through the core after all.
    QTest::newRow("N, with proxy: core") << "N" << true << true << 1;
  }
  // Both ends are ready to answer in every row, with different bodies. The body therefore tells
  // which path was taken, and the counts show that the other one was left alone.
  void pathChoice() {
    QFETCH(QString, option);
    QFETCH(bool, proxy);
    QFETCH(bool, throughCore);
    QFETCH(int, proxyAsked);
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    choosePath(*window, option, proxy);
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    server.setRoute("GET", "/api/currentUser", {200, {}, "from the server"});
    // The core's answer is scripted, so that a proxy set for the test is never used.
    scriptOutcome(core, jsonText("{'body': 'from the core', 'headers': {}, 'status_code': 200}"));

    const HttpResponse response = await(http_service::get(*window, server.url("/api/currentUser")));

    QCOMPARE(response.body, throughCore ? QStringLiteral("from the core") : QStringLiteral("from the server"));
    QCOMPARE(core.calls("main_http_request"), throughCore ? 1 : 0);
    QCOMPARE(server.requests().size(), throughCore ? 0 : 1);
    QCOMPARE(core.calls("main_get_proxy_status"), proxyAsked);
  }

  // The four entry points with the own client: what reaches the server.
  void ownClientSendsMethodHeadersAndBody_data() {
    // The rows pair each entry point with and without headers, and with and without a body where
    // it takes one.
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<std::optional<QString>>("body");
    QTest::addColumn<std::optional<HttpHeaders>>("headers");
    QTest::addColumn<QByteArray>("method");
    const std::optional<HttpHeaders> none;
    // The list leaves out Content-Type on purpose: with it missing, the test can see that nothing
    // is added to headers a caller gives.
    const HttpHeaders given{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + kToken},
                            {QStringLiteral("X-Id"), QStringLiteral("7")}};
    const std::optional<QString> noBody;
    // The accented letter is one UTF-16 unit but two bytes in UTF-8, so a body whose length was
    // counted before the conversion would not arrive whole.
    const std::optional<QString> body = QStringLiteral("{\"name\":\"caf\u00e9\"}");
    QTest::newRow("get, no headers") << Entry::get << noBody << none << QByteArray("GET");
    QTest::newRow("get, headers") << Entry::get << noBody << std::optional(given) << QByteArray("GET");
    QTest::newRow("post, no body, no headers") << Entry::post << noBody << none << QByteArray("POST");
    QTest::newRow("post, body, no headers") << Entry::post << body << none << QByteArray("POST");
    QTest::newRow("post, body, headers") << Entry::post << body << std::optional(given) << QByteArray("POST");
    QTest::newRow("put, body, headers") << Entry::put << body << std::optional(given) << QByteArray("PUT");
    QTest::newRow("put, body, no headers") << Entry::put << body << none << QByteArray("PUT");
    QTest::newRow("delete, body, headers") << Entry::del << body << std::optional(given) << QByteArray("DELETE");
    QTest::newRow("delete, no body, no headers") << Entry::del << noBody << none << QByteArray("DELETE");
  }
  void ownClientSendsMethodHeadersAndBody() {
    QFETCH(Entry, entry);
    QFETCH(std::optional<QString>, body);
    QFETCH(std::optional<HttpHeaders>, headers);
    QFETCH(QByteArray, method);
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    useOwnClient(*window);
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    // The status is 201 and not the usual 200, and X-Trace comes twice, so that both have to be
    // carried over from the actual answer.
    server.setRoute(method, "/api/ab", {201, {{"X-Trace", "a"}, {"X-Trace", "b"}}, "{\"ok\":true}"});

    const HttpResponse response = await(callEntry(*window, entry, server.url("/api/ab"), body, headers));

    QCOMPARE(response.statusCode, 201);
    QCOMPARE(response.body, QStringLiteral("{\"ok\":true}"));
    // Repeated headers arrive as one value joined with a comma and a space, in the order in which
    // they were sent.
    QCOMPARE(response.headers.value(QStringLiteral("x-trace")), std::optional(QStringLiteral("a, b")));
    QCOMPARE(response.headers.value(QStringLiteral("content-type")), std::optional(QStringLiteral("application/json")));
    QCOMPARE(server.requests().size(), 1);
    const loopback::Request& sent = server.requests()[0];
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.path, QStringLiteral("/api/ab"));
    // A missing body reaches the server as an empty one.
    QCOMPARE(sent.body, body ? body->toUtf8() : QByteArray());
    if (headers) {
      // As given, nothing added.
      QCOMPARE(sent.header("authorization"), (QStringLiteral("Bearer ") + kToken).toUtf8());
      QCOMPARE(sent.header("x-id"), QByteArray("7"));
      QCOMPARE(sent.header("content-type"), QByteArray());
    } else {
      // The default content type is there even when there is no body, as for a plain get.
      QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
      QCOMPARE(sent.header("authorization"), QByteArray());
    }
    QCOMPARE(core.calls("main_http_request"), 0);
  }

  // The API server's headers (the login's bearer token) pass as they are.
  void apiHeadersPassAsTheyAre() {
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    useOwnClient(*window);
    // Stored as the login's token, from which getHttpHeaders builds the Authorization header that
    // is passed in below.
    QCoro::waitFor(bridgeOf(*window).mainSetLocalOption(QStringLiteral("access_token"), kToken));
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    server.setRoute("GET", "/api/currentUser", {200, {}, "{}"});

    const HttpResponse response =
        await(http_service::get(*window, server.url("/api/currentUser"), getHttpHeaders(*window)));
    // Logged out again: the next main window would refresh a stored login from the API server.
    QCoro::waitFor(bridgeOf(*window).mainSetLocalOption(QStringLiteral("access_token"), QString()));

    QCOMPARE(response.statusCode, 200);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].header("authorization"), (QStringLiteral("Bearer ") + kToken).toUtf8());
    // A header list was given, so the service adds no content type, even to the headers made for
    // the API.
    QCOMPARE(server.requests()[0].header("content-type"), QByteArray());
  }

  // Through the core: the header text, the lower-case method and the body it is handed.
  void throughCoreHandsTheRequestOver_data() {
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<std::optional<QString>>("body");
    QTest::addColumn<std::optional<HttpHeaders>>("headers");
    // The whole argument list as JSON: address, method, body or null, and the headers as a JSON
    // text of their own. <url> stands for the address that is really sent, which differs from run
    // to run.
    QTest::addColumn<QString>("expectedArgs");
    // X-B stands before X-A on purpose: a container that sorts its keys would swap them and fail
    // the comparison.
    const HttpHeaders given{{QStringLiteral("X-B"), QStringLiteral("2")}, {QStringLiteral("X-A"), QStringLiteral("1")}};
    QTest::newRow("get, no headers") << Entry::get << std::optional<QString>() << std::optional<HttpHeaders>()
                                     << jsonText("['<url>','get',null,'{`Content-Type`:`application/json`}']");
    QTest::newRow("post, headers kept in order")
        << Entry::post << std::optional<QString>(QStringLiteral("{}")) << std::optional(given)
        << jsonText("['<url>','post','{}','{`X-B`:`2`,`X-A`:`1`}']");
    // An empty list is handed over as {} and does not bring in the default content type that the
    // first row gets.
    QTest::newRow("put, empty headers") << Entry::put << std::optional<QString>(QStringLiteral("x"))
                                        << std::optional(HttpHeaders()) << jsonText("['<url>','put','x','{}']");
    QTest::newRow("delete") << Entry::del << std::optional<QString>() << std::optional(given)
                            << jsonText("['<url>','delete',null,'{`X-B`:`2`,`X-A`:`1`}']");
  }
  void throughCoreHandsTheRequestOver() {
    QFETCH(Entry, entry);
    QFETCH(std::optional<QString>, body);
    QFETCH(std::optional<HttpHeaders>, headers);
    QFETCH(QString, expectedArgs);
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    useCore(*window);
    scriptOutcome(core, jsonText("{'body': 'ok', 'headers': {}, 'status_code': 200}"));
    // The outcome is scripted, so nothing has to listen at this address.
    const QString url = QStringLiteral("http://127.0.0.1:9/api/x?y=1");

    const HttpResponse response = await(callEntry(*window, entry, url, body, headers));

    QCOMPARE(response.body, QStringLiteral("ok"));
    // The URL as given, with a fragment of the request's own that the core never sends.
    const nlohmann::json sent = nlohmann::json::parse(core.lastArgs("main_http_request"));
    // The core files a request under its address, so the service appends # and a text of its own.
    // The check asks for at least 30 characters after the #, enough to tell that something
    // distinguishing is there without fixing its form.
    const QString key = QString::fromStdString(sent[0].get<std::string>());
    QVERIFY2(key.startsWith(url + u'#') && key.size() > url.size() + 30, qPrintable(key));
    // Compared as text and not as parsed JSON, because the order of the headers has to hold as
    // well.
    QCOMPARE(QString::fromStdString(core.lastArgs("main_http_request")),
             QString(expectedArgs).replace(QStringLiteral("<url>"), key));
    // The status has to be asked for with the very same key, fragment included; the plain address
    // would not name this request.
    QCOMPARE(QString::fromStdString(core.lastArgs("main_get_http_status")), "[\"" + key + "\"]");
  }

  // Two requests to one address through the core at once, the later one answered first: each gets
  // its own answer.
  void twoRequestsToOneUrlKeepTheirAnswers() {
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    server.setRoute("GET", QStringLiteral("/api/ab"), {200, {}, R"({"n":"get"})", {}, false, 500});
    server.setRoute("POST", QStringLiteral("/api/ab"), {200, {}, R"({"n":"post"})"});
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    useCore(*window);
    // Referred to by the requests until they end.
    const QString url = server.url(QStringLiteral("/api/ab"));
    const std::optional<QString> noBody, body(QStringLiteral("{}"));
    const std::optional<HttpHeaders> noHeaders;
    // Both requests are started before either is waited for, so they are under way in the core
    // together.
    auto slow = settle(callEntry(*window, Entry::get, url, noBody, noHeaders));
    auto quick = settle(callEntry(*window, Entry::post, url, body, noHeaders));
    QTRY_VERIFY(slow->done && quick->done);
    QVERIFY(!slow->error && !quick->error);
    // With the plain address as the key, the two requests would share one entry in the core and
    // either could pick up the other's answer.
    QCOMPARE(quick->value->body, QStringLiteral(R"({"n":"post"})"));
    QCOMPARE(slow->value->body, QStringLiteral(R"({"n":"get"})"));
  }

  // Both paths give the same record for the same answer of the server.
  void sameResponseEitherWay_data() {
    QTest::addColumn<bool>("throughCore");
    QTest::newRow("own client") << false;
    QTest::newRow("through the core") << true;
  }
  void sameResponseEitherWay() {
    QFETCH(bool, throughCore);
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    if (throughCore) useCore(*window);
    else useOwnClient(*window);
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    // The two header names differ only in case and still count as one header. The body holds the
    // UTF-8 bytes of an accented letter, which must come out as one character on both paths.
    server.setRoute("POST", "/api/login", {401, {{"X-Trace", "a"}, {"x-trace", "b"}}, "{\"error\":\"caf\xc3\xa9\"}"});

    const HttpResponse response = await(http_service::post(*window, server.url("/api/login"), QStringLiteral("{}")));

    QCOMPARE(response.statusCode, 401); // no error
    QCOMPARE(response.body, QStringLiteral("{\"error\":\"caf\u00e9\"}"));
    QCOMPARE(response.headers.value(QStringLiteral("x-trace")), std::optional(QStringLiteral("a, b")));
    // Looks at the stored name itself: it is in lower case, so this is not merely a lookup that
    // ignores case. It also stands first, ahead of headers the route does not name.
    QCOMPARE(response.headers.entries().first().first, QStringLiteral("x-trace"));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].body, QByteArray("{}"));
    QCOMPARE(core.calls("main_http_request"), throughCore ? 1 : 0);
  }

  // A caller that asks for gzip itself gets the body inflated on either path (Qt inflates only
  // what it asked for).
  void gzipBodyArrivesInflated_data() {
    QTest::addColumn<bool>("throughCore");
    QTest::newRow("own client") << false;
    QTest::newRow("through the core") << true;
  }
  void gzipBodyArrivesInflated() {
    QFETCH(bool, throughCore);
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    if (throughCore) useCore(*window);
    else useOwnClient(*window);
    loopback::ApiServer server;
    // The account and the address book are set up in the loopback server, so /api/ab answers this
    // user's token as it would a real call and no route is fixed for it.
    server.account().addUser({QStringLiteral("ann"), {}, {}, QStringLiteral("pw"), {}});
    const QString token = server.account().issueToken(QStringLiteral("ann"));
    const QString document = QStringLiteral(R"({"tags":["café"],"peers":[],"tag_colors":"{}"})");
    // The book is stored as a text under the user's name, and the answer returns that text in its
    // "data" field: JSON inside JSON.
    const nlohmann::ordered_json seed{{"legacy", {{"ann", document.toStdString()}}}};
    QVERIFY(server.books().seed(QByteArray::fromStdString(seed.dump())));
    const HttpHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token},
                              {QStringLiteral("Accept-Encoding"), QStringLiteral("gzip")}};

    const HttpResponse response = await(http_service::get(*window, server.url("/api/ab"), headers));

    QCOMPARE(response.statusCode, 200);
    // The header stays in the response although the body is already inflated, so callers must not
    // take it as a reason to inflate again.
    QCOMPARE(response.headers.value(QStringLiteral("content-encoding")), std::optional(QStringLiteral("gzip")));
    // Parsed without exceptions: if the body is still compressed, the result is no object and the
    // test fails with the first 40 characters.
    const auto body = nlohmann::ordered_json::parse(response.body.toStdString(), nullptr, false);
    QVERIFY2(body.is_object(), qPrintable(response.body.left(40)));
    QCOMPARE(QString::fromStdString(body.value("data", std::string())), document);
    // The caller's own Accept-Encoding did reach the server, so the compressed answer was asked
    // for.
    QCOMPARE(server.requests().first().header("Accept-Encoding"), QByteArray("gzip"));
  }

  // A server may compress what the caller did not ask to have compressed (a web server in front of
  // the API, set to gzip JSON): on either path the answer arrives inflated, every gzip member of it,
  // and an empty one (a 204) as empty.
  void compressedAnswersArriveInflated_data() {
    QTest::addColumn<bool>("throughCore");
    QTest::addColumn<bool>("callerAsks"); // the caller names Accept-Encoding: gzip
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray user(R"({"name":"ann"})");
    // The JSON is split inside a long run of digits, 3010 bytes in the first part and 3002 in the
    // second. Inflating just the first gzip member would look like success but lose the second
    // half.
    const QByteArray first = QByteArray(R"({"peers":[)") + QByteArray(3000, '1');
    const QByteArray second = QByteArray(3000, '2') + "]}";
    const QByteArray members = loopback::gzipped(first) + loopback::gzipped(second);
    // Each kind of answer is tried on both paths, which makes ten rows.
    for (const bool throughCore : {false, true}) {
      const char* path = throughCore ? "through the core" : "own client";
      QTest::addRow("gzip not asked for, %s", path) << throughCore << false << 200 << QByteArray("gzip")
                                                    << loopback::gzipped(user) << user;
      QTest::addRow("two gzip members, %s", path) << throughCore << true << 200 << QByteArray("gzip") << members
                                                  << first + second;
      QTest::addRow("two gzip members not asked for, %s", path)
          << throughCore << false << 200 << QByteArray("gzip") << members << first + second;
      // An empty text is no valid gzip stream. A reader that always inflated would report damage
      // here, although a 204 rightly has no body.
      QTest::addRow("empty under gzip, %s", path) << throughCore << true << 204 << QByteArray("gzip") << QByteArray()
                                                  << QByteArray();
      QTest::addRow("empty under deflate not asked for, %s", path)
          << throughCore << false << 204 << QByteArray("deflate") << QByteArray() << QByteArray();
    }
  }
  void compressedAnswersArriveInflated() {
    QFETCH(bool, throughCore);
    QFETCH(bool, callerAsks);
    QFETCH(int, status);
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    uiengine::Engine engine;
    auto window = startOnPath(engine, throughCore);
    QVERIFY(window);
    loopback::ApiServer server;
    server.setRoute("GET", QStringLiteral("/api/currentUser"), {status, {{"Content-Encoding", encoding}}, body});

    auto settled = settle(http_service::get(*window, server.url("/api/currentUser"), askingForGzip(callerAsks)));
    // The result is kept and not awaited, so that an unexpected error is shown with its text on
    // the next lines.
    QVERIFY(waitUntil([&] { return settled->done; }, 10000));

    if (settled->error) QFAIL(qPrintable(errorText(settled->error)));
    QCOMPARE(settled->value->statusCode, status);
    QCOMPARE(settled->value->body.toUtf8(), expected);
  }

  // A body said to be compressed that cannot be read is refused on either path, never handed on as
  // it came: a small one that inflates past the bound (a zip bomb), one cut off, one not compressed
  // after all; also when the caller did not ask for it compressed.
  void anUnreadableCompressedBodyIsRefused_data() {
    // A row names its kind of body; the test builds it, so the table does not have to carry the
    // large one.
    QTest::addColumn<bool>("throughCore");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("callerAsks");
    const QString tooLarge = QStringLiteral("The answer is too large once inflated");
    const QString damaged = QStringLiteral("The answer's compressed body is damaged or cut off");
    for (const bool throughCore : {false, true}) {
      const char* path = throughCore ? "through the core" : "own client";
      QTest::addRow("zip bomb, %s", path) << throughCore << "bomb" << tooLarge << true;
      QTest::addRow("cut off, %s", path) << throughCore << "cut" << damaged << true;
      QTest::addRow("not compressed, %s", path) << throughCore << "plain" << damaged << true;
      QTest::addRow("cut off, not asked for, %s", path) << throughCore << "cut" << damaged << false;
      QTest::addRow("not compressed, not asked for, %s", path) << throughCore << "plain" << damaged << false;
    }
  }
  void anUnreadableCompressedBodyIsRefused() {
    QFETCH(bool, throughCore);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(bool, callerAsks);
    uiengine::Engine engine;
    auto window = startOnPath(engine, throughCore);
    QVERIFY(window);
    loopback::ApiServer server;
    QByteArray body;
    if (kind == QLatin1String("bomb")) {
      // One byte more than the bound once inflated, which is the smallest body that has to be
      // refused for its size.
      body = loopback::gzipped(QByteArray(http_body::kMaxInflated + 1, ' '));
      // The compressed body is below 1 MiB, so a limit on the bytes received would not catch it;
      // the bound must be on what comes out.
      QVERIFY(body.size() < 1 << 20);
    } else if (kind == QLatin1String("cut")) {
      const QByteArray whole = loopback::gzipped(QByteArray(R"({"peers":[)") + QByteArray(4000, '1') + "]}");
      // Half of the stream begins like proper gzip but has no end. What could be inflated up to
      // there must not be passed on as the answer.
      body = whole.left(whole.size() / 2);
    } else {
      // Readable JSON under a gzip header: the header is believed, so this counts as damage and is
      // not handed on as it is.
      body = R"({"ok":true})";
    }
    server.setRoute("GET", QStringLiteral("/api/body"), {200, {{"Content-Encoding", "gzip"}}, body});

    auto settled = settle(http_service::get(*window, server.url("/api/body"), askingForGzip(callerAsks)));
    QVERIFY(waitUntil([&] { return settled->done; }, 60000)); // 64 MiB inflated first: slow on a busy machine

    const std::optional<HttpError> error = httpError(*settled);
    QVERIFY(error);
    // The core reports a failed request without saying why, so its path gives requestFailed, and
    // the exact reason is compared just for the own client.
    QCOMPARE(HttpError::TestAccess::kind(*error), throughCore ? HttpError::Kind::requestFailed : HttpError::Kind::network);
    if (!throughCore) QCOMPARE(error->message(), reason);
    // One request only: a body that cannot be read does not make the service try again.
    QCOMPARE(server.requestsTo(QStringLiteral("/api/body")).size(), 1);
  }

  // A connection that closes after the status, before the body it announced has all come, fails on
  // either path, whatever the status: the part that came is never the answer, an empty one under
  // gzip included. The own client says Qt's reason.
  void aTransferThatBreaksFails_data() {
    QTest::addColumn<bool>("throughCore");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("encoding"); // empty: none
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("sent"); // bytes of the body sent before the close
    // 100 bytes in all: 22 before the run of x, 76 of them, and 2 to close. The rows that send 50
    // therefore break off exactly halfway.
    const QByteArray plain = QByteArray(R"({"name":"ann","note":")") + QByteArray(76, 'x') + "\"}";
    const QByteArray gzip = loopback::gzipped(plain);
    for (const bool throughCore : {false, true}) {
      const char* path = throughCore ? "through the core" : "own client";
      QTest::addRow("plain, cut midway, %s", path) << throughCore << 200 << QByteArray() << plain << 50;
      // No body byte arrives at all. This must not be mistaken for the empty compressed answer
      // that compressedAnswersArriveInflated accepts.
      QTest::addRow("gzip, cut before its first byte, %s", path) << throughCore << 200 << QByteArray("gzip") << gzip << 0;
      QTest::addRow("error status, cut, %s", path) << throughCore << 404 << QByteArray() << plain << 50;
      // Even a redirect has to come whole before it counts; the test gives it a Location to see
      // that it is not followed.
      QTest::addRow("redirect, cut, %s", path) << throughCore << 302 << QByteArray() << plain << 50;
    }
  }
  void aTransferThatBreaksFails() {
    QFETCH(bool, throughCore);
    QFETCH(int, status);
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    QFETCH(int, sent);
    // Guards the table: if the whole body were sent, nothing would be cut and the test would prove
    // nothing.
    QVERIFY(body.size() > sent);
    uiengine::Engine engine;
    auto window = startOnPath(engine, throughCore);
    QVERIFY(window);
    loopback::HoldingServer server;
    QVERIFY(server.isListening());
    loopback::HeaderList headers;
    if (!encoding.isEmpty()) headers.append({"Content-Encoding", encoding});
    if (status == 302) headers.append({QByteArray("Location"), QByteArray("/elsewhere")});

    auto settled = settle(http_service::get(*window, server.url("/api/currentUser")));
    // A blank line ends the request's headers, so the server answers only after the request has
    // fully arrived.
    QVERIFY(waitUntil([&] { return server.received().contains("\r\n\r\n"); }));
    // Announces the full body but closes after "sent" bytes of it.
    server.releaseCut({status, headers, body}, sent);
    QVERIFY(waitUntil([&] { return settled->done; }, 10000));

    const std::optional<HttpError> error = httpError(*settled);
    QVERIFY2(error, qPrintable(outcome(*settled)));
    QVERIFY(!server.received().contains("/elsewhere")); // a redirect is not followed
    if (throughCore) {
      QCOMPARE(HttpError::TestAccess::kind(*error), HttpError::Kind::requestFailed);
      QCOMPARE(error->message(), QStringLiteral("The HTTP request failed"));
    } else {
      QCOMPARE(HttpError::TestAccess::kind(*error), HttpError::Kind::network);
      // Qt's wording is not compared in full; it only has to say that the connection was closed.
      QVERIFY2(error->message().contains(QStringLiteral("closed"), Qt::CaseInsensitive), qPrintable(error->message()));
    }
  }

  // Which finished replies came whole, and why the others broke. Qt reports a 4xx or 5xx status as
  // an error of its own, and may take a close right after the last bytes it read for the end of the
  // body, whatever the Content-Length said; a 204 or 304 has no body whatever its Content-Length.
  void whatCameWholeIsTheAnswer_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<std::optional<qint64>>("contentLength");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason"); // empty: whole
    using E = QNetworkReply;
    // No Content-Length at all: there is nothing to compare the body with, so the end of the
    // connection is its regular end.
    const std::optional<qint64> none;
    const QByteArray half(50, 'x');
    const QString whole;
    const QString qts = QStringLiteral("Qt's reason");
    const QString shortBody = QStringLiteral("The connection closed before the whole answer came");
    QTest::newRow("200, its length") << 200 << E::NoError << std::optional<qint64>(5) << QByteArray("hello") << whole;
    QTest::newRow("200, no length, ended by the close") << 200 << E::NoError << none << QByteArray("hello") << whole;
    QTest::newRow("200, empty, length 0") << 200 << E::NoError << std::optional<qint64>(0) << QByteArray() << whole;
    // 50 of 100 announced bytes and no error from Qt: only comparing the length with what is there
    // shows the break.
    QTest::newRow("short of its length, no error") << 200 << E::NoError << std::optional<qint64>(100) << half
                                                   << shortBody;
    QTest::newRow("nothing of its length, no error") << 200 << E::NoError << std::optional<qint64>(35) << QByteArray()
                                                     << shortBody;
    // When Qt itself reports the break, its text is used and not the sentence about the length.
    QTest::newRow("close reported") << 200 << E::RemoteHostClosedError << std::optional<qint64>(100) << half << qts;
    QTest::newRow("close reported, no length") << 200 << E::RemoteHostClosedError << none << half << qts;
    // A transfer that is given up shows as a cancelled operation; with no length to compare, the
    // error is the only sign of it.
    QTest::newRow("transfer timed out") << 200 << E::OperationCanceledError << none << QByteArray() << qts;
    QTest::newRow("redirect short of its length") << 302 << E::NoError << std::optional<qint64>(100) << half
                                                  << shortBody;
    // From here on Qt reports an error just because of the status. The server did answer in full,
    // so these count as whole.
    QTest::newRow("400 whole") << 400 << E::ProtocolInvalidOperationError << std::optional<qint64>(2) << QByteArray("{}")
                               << whole;
    QTest::newRow("401 whole") << 401 << E::AuthenticationRequiredError << none << QByteArray("{}") << whole;
    QTest::newRow("404 whole") << 404 << E::ContentNotFoundError << std::optional<qint64>(2) << QByteArray("{}") << whole;
    QTest::newRow("407 whole") << 407 << E::ProxyAuthenticationRequiredError << none << QByteArray() << whole;
    QTest::newRow("500 whole") << 500 << E::InternalServerError << std::optional<qint64>(2) << QByteArray("{}") << whole;
    QTest::newRow("502 whole") << 502 << E::UnknownServerError << none << QByteArray("{}") << whole;
    // The close outweighs the status: a 404 excuses only the errors that a status brings with it.
    QTest::newRow("404, close reported") << 404 << E::RemoteHostClosedError << std::optional<qint64>(100) << half << qts;
    QTest::newRow("404 short of its length") << 404 << E::ContentNotFoundError << std::optional<qint64>(100) << half
                                             << shortBody;
    // This error normally stems from a 404. Under a 200 the status cannot explain it, so it is
    // treated as a break.
    QTest::newRow("a status's error under 200") << 200 << E::ContentNotFoundError << none << QByteArray() << qts;
    QTest::newRow("204 with a length") << 204 << E::NoError << std::optional<qint64>(10) << QByteArray() << whole;
    // A 304 may state the length of the document it does not send, so 1234 announced and 0
    // received is still whole.
    QTest::newRow("304 with the document's length") << 304 << E::NoError << std::optional<qint64>(1234) << QByteArray()
                                                    << whole;
  }
  void whatCameWholeIsTheAnswer() {
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(std::optional<qint64>, contentLength);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    FinishedReply reply(status, error, contentLength, body);

    QCOMPARE(http_body::transferBreak(reply), reason);
    // The check has to judge by the bytes waiting in the reply without taking them, since the body
    // is read afterwards.
    QCOMPARE(reply.readAll(), body); // looked at, not read
  }

  // A body inflates whole or not at all: bytes after the last gzip member or after raw deflate's end
  // are damage, and the bound holds over all the members together.
  void aBodyInflatesWholeOrNotAtAll_data() {
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("failure");
    const QByteArray a(20, 'a');
    const QByteArray b(20, 'b');
    const QByteArray members = loopback::gzipped(a) + loopback::gzipped(b);
    const QString damaged = QStringLiteral("The answer's compressed body is damaged or cut off");
    // After a complete member only another member may follow. The good first part is given up too,
    // so no bytes are expected.
    QTest::newRow("gzip member, then junk") << QByteArray("gzip") << loopback::gzipped(a) + "junk" << qsizetype(100)
                                            << QByteArray() << damaged;
    QTest::newRow("raw deflate, then junk") << QByteArray("deflate") << loopback::rawDeflated(a) + "junk"
                                            << qsizetype(100) << QByteArray() << damaged;
    // Two members of 20 bytes give 40, and a limit of 40 still lets them through. "x-gzip" is
    // accepted as another name for gzip.
    QTest::newRow("members within the bound") << QByteArray("x-gzip") << members << qsizetype(40) << a + b << QString();
    // Either member alone, with 20 bytes, is within 39; only their sum of 40 passes it. Starting
    // the count again for each member would miss this.
    QTest::newRow("members past the bound together")
        << QByteArray("gzip") << members << qsizetype(39) << QByteArray()
        << QStringLiteral("The answer is too large once inflated");
  }
  void aBodyInflatesWholeOrNotAtAll() {
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    QFETCH(qsizetype, limit);
    QFETCH(QByteArray, expected);
    QFETCH(QString, failure);

    const http_body::Readable readable = http_body::readable(body, encoding, limit);

    // Without a failure the text is empty, which lets one comparison cover the good and the bad
    // rows.
    QCOMPARE(QString::fromLatin1(http_body::failureText(readable.failure)), failure);
    // After a failure no partly inflated bytes are left for a caller to use by mistake.
    QCOMPARE(readable.bytes, expected);
  }

  // Some servers send "deflate" without zlib's framing: the body still arrives inflated.
  void rawDeflateArrivesInflated_data() { gzipBodyArrivesInflated_data(); }
  // The encoding is named by the caller and the stream lacks the zlib header, so a decoder that
  // knows just the framed form would reject it. The service has to recognise the raw form on both
  // paths.
  void rawDeflateArrivesInflated() {
    QFETCH(bool, throughCore);
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    choosePath(*window, throughCore ? QString() : QStringLiteral("N"), false);
    loopback::ApiServer server;
    const QByteArray text = QByteArray(R"({"peers":[)") + QByteArray(4000, '1') + "]}";
    server.setRoute("GET", QStringLiteral("/api/raw"), {200, {{"Content-Encoding", "deflate"}}, loopback::rawDeflated(text)});
    const HttpHeaders headers{{QStringLiteral("Accept-Encoding"), QStringLiteral("deflate")}};

    const HttpResponse response = await(http_service::get(*window, server.url("/api/raw"), headers));

    QCOMPARE(response.statusCode, 200);
    QCOMPARE(response.body, QString::fromLatin1(text));
  }

  // An error status that came with a complete outcome is an answer, not an exception: the caller
  // reads 404 from the response, as with the own client.
  void coreOutcomeWithErrorStatusIsAResponse() {
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    useCore(*window);
    scriptOutcome(core, jsonText("{'body': '{}', 'headers': {'a': 'b', 'c': 'd'}, 'status_code': 404}"));

    const HttpResponse response = await(http_service::get(*window, QStringLiteral("http://127.0.0.1:9/x")));

    QCOMPARE(response.statusCode, 404);
    QCOMPARE(response.body, QStringLiteral("{}"));
    // The comparison covers names, values and their order.
    const HttpHeaders expected{{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("c"), QStringLiteral("d")}};
    QCOMPARE(response.headers, expected);
  }

  // Outcomes not in the expected shape: the error keeps the wording, but neither it nor the log
  // shows the token.
  void malformedOutcomeFails_data() {
    // Each row has the core's answer, the part of it the error may show, and the reason that goes
    // to the log.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("excerpt");
    QTest::addColumn<QString>("reason");
    const QString notJson = QStringLiteral("the outcome is not JSON");
    QTest::newRow("not JSON") << "<html>Unauthorized: Bearer " + kToken + "</html>"
                              << "<html>Unauthorized: Bearer ***</html>" << notJson;
    // The closing brace is missing, so this cannot be parsed; the token must be masked all the
    // same, which rules out masking by way of parsed JSON.
    QTest::newRow("cut short") << jsonText("{'body': '{`access_token`: `$T`}', 'status_code': 200")
                               << jsonText("{'body': '{`access_token`: `***`}', 'status_code': 200") << notJson;
    QTest::newRow("empty") << "" << "" << notJson;
    QTest::newRow("a list") << jsonText("[{'token': '$T'}]") << jsonText("[{'token': '***'}]")
                            << "the outcome is not a JSON object";
    // The body is an object where a text is expected. Just the token inside it is masked, so the
    // excerpt still shows what was wrong.
    QTest::newRow("body not text") << jsonText("{'body': {'access_token': '$T'}, 'headers': {}, 'status_code': 200}")
                                   << jsonText("{'body': {'access_token': '***'}, 'headers': {}, 'status_code': 200}")
                                   << "\"body\" is not a text";
    QTest::newRow("body missing") << jsonText("{'headers': {}, 'status_code': 200}")
                                  << jsonText("{'headers': {}, 'status_code': 200}") << "\"body\" is not a text";
    QTest::newRow("status as text") << jsonText("{'body': '{`token`:`$T`}', 'headers': {}, 'status_code': '200'}")
                                    << jsonText("{'body': '{`token`:`***`}', 'headers': {}, 'status_code': '200'}")
                                    << "\"status_code\" is not an int";
    // 200.0 equals 200 but is a floating-point number in JSON, and only an integer is taken.
    QTest::newRow("status a double") << jsonText("{'body': '', 'headers': {}, 'status_code': 200.0}")
                                     << jsonText("{'body': '', 'headers': {}, 'status_code': 200.0}")
                                     << "\"status_code\" is not an int";
    // 2147483648 is one more than the largest 32-bit int. Accepting it would turn the status into
    // some other number.
    QTest::newRow("status beyond int") << jsonText("{'body': '', 'headers': {}, 'status_code': 2147483648}")
                                       << jsonText("{'body': '', 'headers': {}, 'status_code': 2147483648}")
                                       << "\"status_code\" is not an int";
    QTest::newRow("status missing") << jsonText("{'body': '', 'headers': {}}")
                                    << jsonText("{'body': '', 'headers': {}}")
                                    << "\"status_code\" is not an int";
    // The list is the wrong shape, but its entry reads like a header line, so the token in it is
    // masked as one.
    QTest::newRow("headers a list")
        << jsonText("{'body': '', 'headers': ['Authorization: Bearer $T'], 'status_code': 200}")
        << jsonText("{'body': '', 'headers': ['Authorization: ***'], 'status_code': 200}")
        << "\"headers\" is not an object";
    QTest::newRow("headers missing") << jsonText("{'body': '', 'status_code': 200}")
                                     << jsonText("{'body': '', 'status_code': 200}") << "\"headers\" is not an object";
    QTest::newRow("header value not text")
        << jsonText("{'body': '', 'headers': {'set-cookie': ['sid=$T']}, 'status_code': 200}")
        << jsonText("{'body': '', 'headers': {'set-cookie': '***'}, 'status_code': 200}")
        << "a value of \"headers\" is not a text";
    // 300 characters of padding put the token beyond the cut at 200, so the excerpt is the plain
    // beginning with the ellipsis.
    const QString longOutcome =
        jsonText("{'body': '%1{`access_token`:`$T`}', 'headers': {}}").arg(QString(300, u'x'));
    QTest::newRow("long: shortened") << longOutcome << longOutcome.left(200) + QChar(0x2026)
                                     << "\"status_code\" is not an int";
  }
  void malformedOutcomeFails() {
    QFETCH(QString, answer);
    QFETCH(QString, excerpt);
    QFETCH(QString, reason);
    // Guards the table: an excerpt that carried the start of the token would make the test demand
    // the very leak it is meant to catch.
    QVERIFY(!excerpt.contains(QStringLiteral("tok-")));
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    useCore(*window);
    // The category's debug output has to be switched on, or the line that is searched for below
    // would not be logged.
    QLoggingCategory::setFilterRules(QStringLiteral("brisen.shell.http.debug=true"));
    // Created before the request, so that it holds the lines logged while the request runs.
    MessageLog log;
    scriptOutcome(core, answer);

    auto settled = settle(http_service::get(*window, QStringLiteral("http://127.0.0.1:9/api/login")));
    QVERIFY(waitUntil([&] { return settled->done; }));

    const std::optional<HttpError> error = httpError(*settled);
    QVERIFY2(error, qPrintable(outcome(*settled)));
    QCOMPARE(HttpError::TestAccess::kind(*error), HttpError::Kind::badResponse);
    QCOMPARE(error->message(), "Failed to parse response.\n" + excerpt);
    // what() gives the same text as message(), so code that catches a plain std::exception shows
    // nothing unmasked either.
    QCOMPARE(QString::fromUtf8(error->what()), error->message());
    // The log adds the reason, which the error leaves out; both use the masked excerpt.
    QVERIFY(log.lines().contains("brisen.shell.http: Failed to parse response\n" + excerpt + "\nError:\n" + reason));
    for (const QString& line : log.lines()) QVERIFY2(!line.contains(QStringLiteral("tok-")), qPrintable(line));
  }

  // The poll waits 100 ms between asks, or what the window's maker gave, and the window's other work
  // goes on meanwhile.
  void pollsUntilTheCoreHasTheOutcome_data() {
    QTest::addColumn<int>("givenMs"); // 0: none given
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("100 ms unless given") << 0 << 100;
    QTest::newRow("as the maker gives") << 700 << 700;
  }
  void pollsUntilTheCoreHasTheOutcome() {
    QFETCH(int, givenMs);
    QFETCH(int, pauseMs);
    uiengine::Engine engine;
    // 0 stands for "nothing given" and becomes an empty option; the service then falls back to its
    // own 100 ms.
    auto window = startHttpWindow(engine, givenMs ? std::optional(std::chrono::milliseconds(givenMs)) : std::nullopt);
    QVERIFY(window);
    useCore(*window);
    scriptAnswer(core, "main_http_request", nullptr);
    // A single space is the core's answer for "not finished yet". Three of them and then the
    // outcome make four questions with three pauses between them.
    for (int i = 0; i < 3; ++i) scriptAnswer(core, "main_get_http_status", " ");
    scriptAnswer(core, "main_get_http_status",
                 jsonText("{'body': 'done', 'headers': {}, 'status_code': 200}").toStdString());
    bool otherWorkRan = false;
    bool doneBeforeOtherWork = false;

    QElapsedTimer elapsed;
    elapsed.start();
    auto settled = settle(http_service::get(*window, QStringLiteral("http://127.0.0.1:9/slow")));
    QObject guard; // ends the timer's call with this test
    // Due after 50 ms, well inside the first pause. It can run there only if the wait leaves the
    // event loop free; a blocking wait would delay it until the request was done, which
    // doneBeforeOtherWork would show.
    QTimer::singleShot(50, &guard, [&] {
      otherWorkRan = true;
      doneBeforeOtherWork = settled->done;
    });
    QVERIFY(waitUntil([&] { return settled->done; }));
    const qint64 ms = elapsed.elapsed();

    QCOMPARE(outcome(*settled), QStringLiteral("= 200 done"));
    QCOMPARE(core.calls("main_get_http_status"), 4);
    // Three pauses; a coarse timer may fire up to 5 % early.
    QVERIFY2(ms >= 3 * pauseMs * 95 / 100 && ms < 3 * pauseMs + 1700, qPrintable(QString::number(ms)));
    QVERIFY(otherWorkRan);
    QVERIFY(!doneBeforeOtherWork);
  }

  // A null status means that the core's request failed, unlike the space, which means that it is
  // still running.
  void nullStatusIsTheFailedRequest() {
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    useCore(*window);
    scriptAnswer(core, "main_http_request", nullptr);
    // One "not finished yet" comes first, so the null is met while polling. The count of 2 at the
    // end shows that no question follows it.
    scriptAnswer(core, "main_get_http_status", " ");
    scriptAnswer(core, "main_get_http_status", nullptr);

    auto settled = settle(http_service::post(*window, QStringLiteral("http://127.0.0.1:9/api/login")));
    QVERIFY(waitUntil([&] { return settled->done; }));

    const std::optional<HttpError> error = httpError(*settled);
    QVERIFY(error);
    QCOMPARE(HttpError::TestAccess::kind(*error), HttpError::Kind::requestFailed);
    QCOMPARE(error->message(), QStringLiteral("The HTTP request failed"));
    QCOMPARE(core.calls("main_get_http_status"), 2);
  }

  // The core's own failure for a request it could not make arrives the same way.
  void coreThatCannotReachTheServerFails() {
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    useCore(*window);
    // Nothing is scripted here: the core really tries a port that refuses the connection, and its
    // own failure has to lead to the same error as the scripted null.
    loopback::RefusedPort refused;
    QVERIFY(refused.isValid());

    auto settled = settle(http_service::get(*window, refused.url("/api/x")));
    QVERIFY(waitUntil([&] { return settled->done; }));

    const std::optional<HttpError> error = httpError(*settled);
    QVERIFY(error);
    QCOMPARE(error->message(), QStringLiteral("The HTTP request failed"));
  }

  // One deadline on either path: a server that never answers the own client, a core whose request
  // never ends, or a core that never answers the call at all. Once it passes, the core is no longer
  // polled.
  void requestTimesOut_data() {
    // The three places in which a request can hang; one deadline has to cover them all.
    QTest::addColumn<QString>("path");
    QTest::newRow("own client, silent server") << "own client";
    QTest::newRow("core, its request never ends") << "core request";
    QTest::newRow("core, never answers the call") << "core silent";
  }
  void requestTimesOut() {
    QFETCH(QString, path);
    const bool throughCore = path != QLatin1String("own client");
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    if (throughCore) useCore(*window);
    else useOwnClient(*window);
    loopback::HoldingServer silent;
    QVERIFY(silent.isListening());
    // An empty list of posts: the call is counted but no answer ever comes, so the service never
    // gets as far as asking for the status.
    if (path == QLatin1String("core silent")) core.scriptPosts("main_http_request", "[]");

    QElapsedTimer elapsed;
    elapsed.start();
    // The service object is a temporary that is gone after this statement, while the request goes
    // on waiting for its 300 ms.
    auto settled = settle(HttpService(*window, 300ms).sendRequest(silent.url("/slow"), HttpMethod::get, std::nullopt));
    // Waits until the request has reached the point where it hangs. Without this, a request that
    // never got going could pass for one that timed out.
    if (path == QLatin1String("core silent")) QVERIFY(waitUntil([&] { return core.calls("main_http_request") == 1; }));
    else QVERIFY(waitUntil([&] { return silent.connections() == 1; }));
    QVERIFY(!settled->done);
    QVERIFY(waitUntil([&] { return settled->done; }));

    // 10 ms of slack below the 300 ms, for a timer that fires slightly early.
    QVERIFY2(elapsed.elapsed() >= 290, qPrintable(QString::number(elapsed.elapsed())));
    const std::optional<HttpError> error = httpError(*settled);
    QVERIFY2(error, qPrintable(outcome(*settled)));
    QCOMPARE(HttpError::TestAccess::kind(*error), HttpError::Kind::timeout);
    QCOMPARE(error->message(), QStringLiteral("The HTTP request timed out"));

    if (path == QLatin1String("core request")) {
      const int64_t polls = core.calls("main_get_http_status");
      // With 100 ms between questions, 300 ms have room for several. At least two show that
      // polling was under way when the deadline came.
      QVERIFY(polls >= 2);
      settleFor(350); // three poll intervals: no poll comes after the deadline
      QCOMPARE(core.calls("main_get_http_status"), polls);
      // The core's request goes on without us: let it end before the server does.
      silent.release({200, {}, "{}"});
      const QString url = silent.url("/slow");
      QVERIFY(waitUntil([&] {
        return QCoro::waitFor(bridgeOf(*window).mainGetHttpStatus(url)) != std::optional(QStringLiteral(" "));
      }));
    }
  }

  void ownClientPassesNetworkErrorsOn() {
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    useOwnClient(*window);
    loopback::RefusedPort refused;
    QVERIFY(refused.isValid());

    auto settled = settle(http_service::get(*window, refused.url("/api/x")));
    QVERIFY(waitUntil([&] { return settled->done; }));

    const std::optional<HttpError> error = httpError(*settled);
    QVERIFY2(error, qPrintable(outcome(*settled)));
    QCOMPARE(HttpError::TestAccess::kind(*error), HttpError::Kind::network);
    // Only the word is looked for, as the rest of the sentence is Qt's own.
    QVERIFY2(error->message().contains(QStringLiteral("refused"), Qt::CaseInsensitive), qPrintable(error->message()));
    // No answer came, so there is no status to report; an error that arises from a redirect does
    // carry one.
    QVERIFY(!HttpError::TestAccess::statusCode(*error));
  }

  void ownClientRefusesWhatItCannotSend_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<HttpMethod>("method");
    QTest::addColumn<std::optional<HttpHeaders>>("headers");
    QTest::addColumn<HttpError::Kind>("kind");
    QTest::addColumn<QString>("message");
    const QString url = QStringLiteral("http://127.0.0.1:9/x");
    // 7 is none of the four enumerators. The cast is legal C++, so the service has to check the
    // value itself before it sends.
    QTest::newRow("method outside the four") << url << static_cast<HttpMethod>(7) << std::optional<HttpHeaders>()
                                             << HttpError::Kind::unsupportedMethod << "Unsupported HTTP method";
    // Qt's network manager can also open file URLs, so the scheme has to be refused before the
    // request gets there.
    QTest::newRow("file URL") << "file:///etc/passwd" << HttpMethod::get << std::optional<HttpHeaders>()
                              << HttpError::Kind::network << "Unsupported URL";
    // Written out as it is, this value would end its line and add a second header, X-B: 2, to the
    // request.
    QTest::newRow("line break in a value")
        << url << HttpMethod::get
        << std::optional(HttpHeaders{{QStringLiteral("X-A"), QStringLiteral("1\r\nX-B: 2")}})
        << HttpError::Kind::invalidHeader << "Invalid HTTP header";
    // A name with a colon would be read as the name X-A with a different value, so it is refused
    // just like the line break.
    QTest::newRow("colon in a name") << url << HttpMethod::get
                                     << std::optional(HttpHeaders{{QStringLiteral("X-A: 1"), QStringLiteral("2")}})
                                     << HttpError::Kind::invalidHeader << "Invalid HTTP header";
    QTest::newRow("empty name") << url << HttpMethod::get
                                << std::optional(HttpHeaders{{QString(), QStringLiteral("2")}})
                                << HttpError::Kind::invalidHeader << "Invalid HTTP header";
  }
  void ownClientRefusesWhatItCannotSend() {
    QFETCH(QString, url);
    QFETCH(HttpMethod, method);
    QFETCH(std::optional<HttpHeaders>, headers);
    QFETCH(HttpError::Kind, kind);
    QFETCH(QString, message);
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    useOwnClient(*window);

    // Goes to HttpService directly, because the four entry points leave no way to pass a method
    // outside the enumeration.
    auto settled = settle(HttpService(*window).sendRequest(url, method, headers));
    QVERIFY(waitUntil([&] { return settled->done; }));

    const std::optional<HttpError> error = httpError(*settled);
    QVERIFY2(error, qPrintable(outcome(*settled)));
    QCOMPARE(HttpError::TestAccess::kind(*error), kind);
    QCOMPARE(error->message(), message);
    // A refused request is not passed to the core instead.
    QCOMPARE(core.calls("main_http_request"), 0);
  }

  // A redirect keeps the credentials on the same origin and drops them for another one, on both
  // paths: the core follows redirects itself.
  void redirectsKeepCredentialsOnTheirOrigin_data() {
    QTest::addColumn<bool>("throughCore");
    QTest::addColumn<Route>("route");
    const std::pair<Route, const char*> routes[] = {{Route::sameOrigin, "same origin"},
                                                    {Route::otherOrigin, "another origin"},
                                                    {Route::thereAndBack, "there and back"}};
    // Three routes on two paths make six rows.
    for (bool throughCore : {false, true})
      for (const auto& [route, name] : routes)
        QTest::addRow("%s, %s", throughCore ? "core" : "own client", name) << throughCore << route;
  }
  void redirectsKeepCredentialsOnTheirOrigin() {
    QFETCH(bool, throughCore);
    QFETCH(Route, route);
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    if (throughCore) useCore(*window);
    else useOwnClient(*window);
    loopback::ApiServer first;
    // Both servers run on the same host but on different ports, which already makes them different
    // origins.
    loopback::ApiServer second;
    QVERIFY(first.isListening() && second.isListening());
    switch (route) {
    case Route::sameOrigin:
      first.setRoute("GET", "/start", {302, {{"Location", "/landing"}}, {}});
      first.setRoute("GET", "/landing", {200, {}, "landed"});
      break;
    case Route::otherOrigin:
      first.setRoute("GET", "/start", {302, {{"Location", second.url("/landing").toUtf8()}}, {}});
      second.setRoute("GET", "/landing", {200, {}, "landed"});
      break;
    case Route::thereAndBack:
      first.setRoute("GET", "/start", {302, {{"Location", second.url("/hop").toUtf8()}}, {}});
      // The second server sends the request back to the first, so the landing is on the original
      // origin again.
      second.setRoute("GET", "/hop", {307, {{"Location", first.url("/landing").toUtf8()}}, {}});
      first.setRoute("GET", "/landing", {200, {}, "landed"});
      break;
    }
    const QByteArray bearer = (QStringLiteral("Bearer ") + kToken).toUtf8();
    const QByteArray cookie = (QStringLiteral("sid=") + kToken).toUtf8();
    const HttpHeaders headers{{QStringLiteral("Authorization"), QString::fromUtf8(bearer)},
                              {QStringLiteral("Cookie"), QString::fromUtf8(cookie)},
                              {QStringLiteral("X-Id"), QStringLiteral("7")}};

    const HttpResponse response = await(http_service::get(*window, first.url("/start"), headers));

    QCOMPARE(response.statusCode, 200);
    QCOMPARE(response.body, QStringLiteral("landed"));
    QCOMPARE(first.requests().first().path, QStringLiteral("/start"));
    QCOMPARE(first.requests().first().header("authorization"), bearer);
    // On the same-origin route the second server sees no request and the loop does nothing; in the
    // other rows it must never receive a credential.
    for (const loopback::Request& seen : second.requests()) {
      QCOMPARE(seen.header("authorization"), QByteArray());
      QCOMPARE(seen.header("cookie"), QByteArray());
      QCOMPARE(seen.header("x-id"), QByteArray("7"));
    }
    const QList<loopback::Request> all = first.requests() + second.requests();
    // There and back takes three requests, /start, /hop and /landing; the other two routes take
    // two.
    QCOMPARE(all.size(), route == Route::thereAndBack ? 3 : 2);
    // The list holds the first server's requests and then the second's, which is not the order in
    // time, so the landing is found by its path.
    const auto landed = std::find_if(all.begin(), all.end(), [](const auto& r) { return r.path == "/landing"; });
    QVERIFY(landed != all.end());
    QCOMPARE(landed->header("x-id"), QByteArray("7"));
    // Going there and back does not count as kept: once dropped, the credentials do not return,
    // even though the landing is on the origin they were meant for.
    const bool kept = route == Route::sameOrigin;
    QCOMPARE(landed->header("authorization"), kept ? bearer : QByteArray());
    QCOMPARE(landed->header("cookie"), kept ? cookie : QByteArray());
  }

  // How the own client follows: the method and body by status, and a limit on the hops.
  void ownClientRedirects_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("landedMethod");
    QTest::addColumn<bool>("bodyKept");
    // 303 and 302 turn a POST into a GET without a body. 307 and 308 repeat the request unchanged,
    // and a PUT keeps its method and body under 301 as well.
    QTest::newRow("POST 303: GET") << QByteArray("POST") << 303 << QByteArray("GET") << false;
    QTest::newRow("POST 302: GET") << QByteArray("POST") << 302 << QByteArray("GET") << false;
    QTest::newRow("POST 307: kept") << QByteArray("POST") << 307 << QByteArray("POST") << true;
    QTest::newRow("PUT 308: kept") << QByteArray("PUT") << 308 << QByteArray("PUT") << true;
    QTest::newRow("PUT 301: kept") << QByteArray("PUT") << 301 << QByteArray("PUT") << true;
  }
  void ownClientRedirects() {
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(QByteArray, landedMethod);
    QFETCH(bool, bodyKept);
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    useOwnClient(*window);
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    server.setRoute(method, "/start", {status, {{"Location", "/landing"}}, {}});
    // The landing route exists only for the expected method, so a request that arrives with
    // another one does not get the "landed" body.
    server.setRoute(landedMethod, "/landing", {200, {}, "landed"});

    const HttpMethod sent = method == "POST" ? HttpMethod::post : HttpMethod::put;
    const HttpResponse response =
        await(HttpService(*window).sendRequest(server.url("/start"), sent, std::nullopt, QStringLiteral("{\"a\":1}")));

    QCOMPARE(response.body, QStringLiteral("landed"));
    QCOMPARE(server.requests().size(), 2);
    const loopback::Request& landed = server.requests()[1];
    QCOMPARE(landed.method, landedMethod);
    QCOMPARE(landed.body, bodyKept ? QByteArray("{\"a\":1}") : QByteArray());
    // The content type describes the body and goes with it: a POST turned into a GET must not
    // announce JSON that it no longer carries.
    QCOMPARE(landed.header("content-type"), bodyKept ? QByteArray("application/json") : QByteArray());
  }

  void ownClientStopsEndlessRedirects() {
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    useOwnClient(*window);
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    // The address redirects to itself, so only a limit on the hops can end the request.
    server.setRoute("GET", "/loop", {302, {{"Location", "/loop"}}, {}});

    auto settled = settle(http_service::get(*window, server.url("/loop")));
    QVERIFY(waitUntil([&] { return settled->done; }));

    const std::optional<HttpError> error = httpError(*settled);
    QVERIFY2(error, qPrintable(outcome(*settled)));
    QCOMPARE(HttpError::TestAccess::kind(*error), HttpError::Kind::badRedirect);
    // The error carries the status of the redirect that was not followed any more.
    QCOMPARE(HttpError::TestAccess::statusCode(*error), std::optional(302));
    // The first request is not a redirect, hence the one extra: a limit of n allows n hops and so
    // n + 1 requests.
    QCOMPARE(server.requests().size(), kHttpMaxRedirects + 1);
  }

  // A window that ends stops its requests: the waiting coroutines unwind at once.
  void windowEndStopsTheRequest_data() {
    QTest::addColumn<bool>("throughCore");
    QTest::newRow("own client") << false;
    QTest::newRow("through the core") << true;
  }
  void windowEndStopsTheRequest() {
    QFETCH(bool, throughCore);
    uiengine::Engine engine;
    auto window = startHttpWindow(engine);
    QVERIFY(window);
    if (throughCore) useCore(*window);
    else useOwnClient(*window);
    loopback::HoldingServer silent;
    QVERIFY(silent.isListening());

    auto settled = settle(http_service::get(*window, silent.url("/slow")));
    QVERIFY(waitUntil([&] { return silent.connections() == 1; }));
    // By the second status question the request is in the middle of polling, so the window ends
    // during the wait and not in the opening call.
    if (throughCore) QVERIFY(waitUntil([&] { return core.calls("main_get_http_status") >= 2; }));
    QVERIFY(!settled->done);
    // Destroys the context while the request is still waiting. The server is holding its answer,
    // so nothing but the end of the window can finish the request now.
    window.reset();

    QVERIFY(waitUntil([&] { return settled->done; }, 2000));
    // The request ends with a result of its own kind, not as a time-out or a network error;
    // "settled" does not belong to the window and can still be read.
    QCOMPARE(outcome(*settled), QStringLiteral("window ended"));

    if (throughCore) {
      // The core's request goes on without the window: let it end before the server does, so that
      // the core reports nothing once the test has finished.
      silent.release({200, {}, "{}"});
      uiengine::Engine probeEngine;
      auto probe = startHttpWindow(probeEngine);
      QVERIFY(probe);
      const QString url = silent.url("/slow");
      QVERIFY(waitUntil([&] {
        return QCoro::waitFor(bridgeOf(*probe).mainGetHttpStatus(url)) != std::optional(QStringLiteral(" "));
      }));
    }
  }
};

BRISEN_TEST_MAIN(TestHttpService)
#include "test_http_service.moc"
