// HTTP through the stand-in core against a loopback server: pending while the request runs, the
// response when it is done, none when it failed.

#include "platform/core/http/core_http.h"

#include "loopback_api_server.h"
#include "test_main.h"

#include <QNetworkProxy>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace core;
using json = nlohmann::ordered_json;

namespace {

// Headers are handed to a request as the text of a JSON object with text values; most tests need
// only this one.
std::string contentType() { return R"({"Content-Type":"application/json"})"; }

// Asks as the app does until the request is no longer running: its outcome, which the core hands
// out once. Still " " when the time runs out.
std::optional<std::string> finished(CoreHttp& http, const std::string& url, int timeoutMs = 5000) {
  std::optional<std::string> outcome;
  // The assignment inside the condition keeps the value of the last poll. That is needed because
  // asking again after the end would find nothing. No value also ends the wait, since a failure
  // differs from " " too. Events are processed while waiting, so the server in this process can
  // answer.
  QTest::qWaitFor([&] { return (outcome = http.status(url)) != std::optional<std::string>(" "); }, timeoutMs);
  return outcome;
}

} // namespace

// A request is started under its URL, and its status is then polled under the same URL: " " while
// it runs, a JSON text with status, headers and body when answered, and no value when it failed or
// is unknown. Each test has its own CoreHttp and its own servers on this machine, so no results
// carry over. ApiServer answers from its routes at once, HoldingServer when told to, and
// RefusedPort stands for a connection that fails.
class TestCoreHttp : public QObject {
  Q_OBJECT

private slots:
  void requestAndResponseCrossAsSent() {
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    server.setRoute("POST", "/api/login", {200, {{"X-Trace", "a"}, {"X-Trace", "b"}}, R"({"ok":true})"});
    CoreHttp http;
    const std::string url = server.url("/api/login").toStdString();
    QVERIFY(!http.status(url).has_value()); // never asked: none
    // The method is given in small letters and has to reach the server as "POST".
    http.request(url, "post", std::string(R"({"username":"ann"})"), R"({"Content-Type":"application/json","X-Id":"7"})");
    const auto outcome = finished(http, url);

    QCOMPARE(server.requests().size(), 1);
    const loopback::Request& sent = server.requests()[0];
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.path, QStringLiteral("/api/login"));
    QCOMPARE(sent.header("x-id"), QByteArray("7"));
    QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
    QCOMPARE(sent.body, QByteArray(R"({"username":"ann"})"));

    QVERIFY(outcome.has_value());
    const json response = json::parse(*outcome);
    QCOMPARE(response["status_code"], json(200));
    // The body is a text inside the response, even when it holds JSON itself, so it is compared
    // with a string and not with an object.
    QCOMPARE(response["body"], json(R"({"ok":true})"));
    QCOMPARE(response["headers"]["content-type"], json("application/json"));
    // The server sends X-Trace twice, with a and b. The response has one entry for it, with its
    // name in small letters and the values joined by a comma in the order sent.
    QCOMPARE(response["headers"]["x-trace"], json("a, b"));
  }

  void pendingUntilTheServerAnswers() {
    loopback::HoldingServer server;
    QVERIFY(server.isListening());
    CoreHttp http;
    const std::string url = server.url("/api/login").toStdString();
    http.request(url, "post", std::string(R"({"username":"ann"})"), contentType());
    // Asked right after the request, before any events were processed: it has to count as running
    // from the moment request returns.
    QCOMPARE(http.status(url), std::optional<std::string>(" "));
    // The whole request has arrived; while it is unanswered, it still runs.
    QTRY_VERIFY(server.received().endsWith(R"({"username":"ann"})"));
    QCOMPARE(http.status(url), std::optional<std::string>(" "));

    server.release({201, {{"X-Id", "9"}}, R"({"id":9})"});
    const auto outcome = finished(http, url);
    QVERIFY(outcome.has_value());
    const json response = json::parse(*outcome);
    QCOMPARE(response["status_code"], json(201));
    QCOMPARE(response["body"], json(R"({"id":9})"));
    QCOMPARE(response["headers"]["x-id"], json("9"));
  }

  void errorStatusIsStillAResponse() {
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    server.setRoute("GET", "/api/currentUser", {404, {}, "{}"});
    CoreHttp http;
    const std::string url = server.url("/api/currentUser").toStdString();
    http.request(url, "get", std::nullopt, contentType());
    // A request that failed would have no value, and value() would then throw, so a 404 must come
    // back as a response.
    const json response = json::parse(finished(http, url).value());
    QCOMPARE(response["status_code"], json(404));
    QCOMPARE(response["body"], json("{}"));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].method, QByteArray("GET"));
    QCOMPARE(server.requests()[0].path, QStringLiteral("/api/currentUser"));
  }

  // A finished result is handed out once and then forgotten, answered or failed: up to 64 MiB of
  // body each would otherwise stay for the life of the process.
  void aResultIsForgottenOnceRead_data() {
    QTest::addColumn<bool>("answered");
    QTest::newRow("answered") << true;
    QTest::newRow("failed") << false;
  }
  void aResultIsForgottenOnceRead() {
    QFETCH(bool, answered);
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    // 1 << 20 is 1,048,576 bytes, so the answer is large enough to show that a body of this size
    // arrives whole before it is dropped.
    server.setRoute("GET", "/api/ab", {200, {}, QByteArray(1 << 20, 'x')});
    loopback::RefusedPort refused;
    QVERIFY(refused.isValid());
    CoreHttp http;
    const std::string url = (answered ? server.url("/api/ab") : refused.url("/api/ab")).toStdString();
    http.request(url, "get", std::nullopt, contentType());
    // The entry exists as soon as the request is made, while it still runs, and not only once
    // there is an answer.
    QCOMPARE(CoreHttp::TestAccess::keptResults(http), std::size_t(1));
    const auto outcome = finished(http, url);
    QCOMPARE(outcome.has_value(), answered);
    if (answered) QCOMPARE(json::parse(*outcome)["body"].get<std::string>().size(), std::size_t(1 << 20));
    QCOMPARE(CoreHttp::TestAccess::keptResults(http), std::size_t(0));
    // After the one reading, the URL looks as if it had never been asked.
    QVERIFY(!http.status(url).has_value());
  }

  void refusedConnectionFails() {
    loopback::RefusedPort refused;
    QVERIFY(refused.isValid());
    CoreHttp http;
    const std::string url = refused.url("/api/login").toStdString();
    http.request(url, "get", std::nullopt, contentType());
    // While the request runs, " " is a value and the check is repeated. Reading the failure
    // forgets it, but the next reading gives no value either, so polling cannot miss it.
    QTRY_VERIFY(!http.status(url).has_value());
  }

  // The server closes after the status, before the body it announced has all come: the request has
  // failed, also when none of a compressed body came.
  void aTransferThatBreaksFails_data() {
    QTest::addColumn<QByteArray>("encoding"); // empty: none
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("sent"); // bytes of the body sent before the close
    // 10 + 88 + 2 bytes make 100, so the first row stops after exactly half of the body.
    const QByteArray plain = QByteArray(R"({"peers":[)") + QByteArray(88, '1') + "]}";
    QTest::newRow("plain, cut midway") << QByteArray() << plain << 50;
    // With no byte of the body sent there is no damaged gzip data to stumble over, so the failure
    // has to be seen from the transfer itself.
    QTest::newRow("gzip, cut before its first byte") << QByteArray("gzip") << loopback::gzipped(plain) << 0;
  }
  void aTransferThatBreaksFails() {
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    QFETCH(int, sent);
    loopback::HoldingServer server;
    QVERIFY(server.isListening());
    CoreHttp http;
    const std::string url = server.url("/api/ab").toStdString();
    http.request(url, "get", std::nullopt, contentType());
    // The blank line ends the headers, and a GET without a body is complete with it, so the server
    // answers a whole request.
    QTRY_VERIFY(server.received().contains("\r\n\r\n"));
    loopback::HeaderList headers;
    if (!encoding.isEmpty()) headers.append({"Content-Encoding", encoding});
    // The headers announce the full body, but only the first bytes of it go out before the
    // connection is closed.
    server.releaseCut({200, headers, body}, sent);

    const auto outcome = finished(http, url);
    QVERIFY2(!outcome.has_value(), outcome->c_str());
  }

  void silentServerTimesOut() {
    loopback::HoldingServer server;
    QVERIFY(server.isListening());
    // The limit is shortened to 300 ms so that the test need not wait for the default one.
    CoreHttp http(std::chrono::milliseconds(300));
    const std::string url = server.url("/slow").toStdString();
    http.request(url, "get", std::nullopt, contentType());
    // The connection has to be made first, so that the failure below comes from the silence and
    // not from a server that was never reached.
    QTRY_COMPARE(server.connections(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!http.status(url).has_value(), 5000);
  }

  void requestsThatCannotBeMadeFailAtOnce_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("header");
    QTest::newRow("method") << "http://127.0.0.1:9/x" << "patch" << QString::fromStdString(contentType());
    // A file: URL names something on this machine rather than a server, and must not be read
    // through a request.
    QTest::newRow("file scheme") << "file:///etc/passwd" << "get" << QString::fromStdString(contentType());
    QTest::newRow("no host") << "http:///x" << "get" << QString::fromStdString(contentType());
    QTest::newRow("header not json") << "http://127.0.0.1:9/x" << "get" << "Content-Type: text/plain";
    // Header values have to be JSON texts; the number 1 is refused rather than converted.
    QTest::newRow("header not texts") << "http://127.0.0.1:9/x" << "get" << R"({"X-N": 1})";
    // In the raw string, \r\n are still JSON escapes that become a line break only when parsed.
    // Passed on, the value would add a second header, X-B.
    QTest::newRow("header line break") << "http://127.0.0.1:9/x" << "get" << R"({"X-A": "1\r\nX-B: 2"})";
  }
  void requestsThatCannotBeMadeFailAtOnce() {
    QFETCH(QString, url);
    QFETCH(QString, method);
    QFETCH(QString, header);
    CoreHttp http;
    http.request(url.toStdString(), method.toStdString(), std::nullopt, header.toStdString());
    // Checked without waiting, so the failure has to be known when request returns; nothing may
    // depend on a connection attempt.
    QVERIFY(!http.status(url.toStdString()).has_value());
  }

  // The proxy's kind follows its scheme; one that cannot be used is none at all, never a direct
  // connection.
  void proxiesByScheme_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("type"); // -1: cannot be used
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // An empty address means that no proxy is wanted. It gives a proxy of type NoProxy, unlike an
    // unusable address, which gives no value at all.
    QTest::newRow("none") << "" << int(QNetworkProxy::NoProxy) << "" << 0;
    QTest::newRow("host and port: SOCKS5") << "10.0.0.1:1080" << int(QNetworkProxy::Socks5Proxy) << "10.0.0.1" << 1080;
    QTest::newRow("socks5://") << "socks5://p.example:1080" << int(QNetworkProxy::Socks5Proxy) << "p.example" << 1080;
    QTest::newRow("http://") << "http://p.example:3128" << int(QNetworkProxy::HttpProxy) << "p.example" << 3128;
    QTest::newRow("HTTP:// in capitals") << "HTTP://p.example:3128" << int(QNetworkProxy::HttpProxy) << "p.example" << 3128;
    // The brackets only separate the address from the port and are not part of the host name.
    QTest::newRow("IPv6") << "http://[::1]:3128" << int(QNetworkProxy::HttpProxy) << "::1" << 3128;
    QTest::newRow("https:// (TLS to the proxy)") << "https://p.example:443" << -1 << "" << 0;
    QTest::newRow("another scheme") << "ftp://p.example:21" << -1 << "" << 0;
    // No default port is filled in; an address without one cannot be used.
    QTest::newRow("no port") << "http://p.example" << -1 << "" << 0;
  }
  void proxiesByScheme() {
    QFETCH(QString, address);
    QFETCH(int, type);
    QFETCH(QString, host);
    QFETCH(int, port);
    const auto proxy = parseProxy(address.toStdString(), "ann", "pw");
    QCOMPARE(proxy.has_value(), type >= 0);
    // The rows with -1 end here, as there is no proxy to look into.
    if (!proxy) return;
    QCOMPARE(int(proxy->type()), type);
    QCOMPARE(proxy->hostName(), host);
    QCOMPARE(int(proxy->port()), port);
    // The user name is expected only where there is a proxy to sign in to.
    if (type != QNetworkProxy::NoProxy) QCOMPARE(proxy->user(), QStringLiteral("ann"));
  }

  // An http:// proxy is asked as an HTTP proxy (the whole URL on the request line), not as SOCKS5;
  // a proxy that cannot be used fails the request rather than going around it.
  void anHttpProxyCarriesTheRequest() {
    loopback::HoldingServer proxy;
    QVERIFY(proxy.isListening());
    CoreHttp http;
    http.setProxy("http://127.0.0.1:" + std::to_string(proxy.port()), "", "");
    // Names under .invalid are reserved and never resolve, so an answer can only have come through
    // the proxy.
    const std::string url = "http://api.brisen.invalid/api/ab?x=1";
    http.request(url, "get", std::nullopt, contentType());
    QTRY_VERIFY(proxy.received().contains("\r\n\r\n"));
    // An HTTP proxy is sent the full URL on the request line. A SOCKS5 client would open with a
    // binary handshake instead, and a direct request would carry only the path.
    QVERIFY2(proxy.received().startsWith("GET http://api.brisen.invalid/api/ab?x=1 HTTP/1.1\r\n"), proxy.received().constData());
    proxy.release({200, {}, "{}"});
    QCOMPARE(json::parse(finished(http, url).value())["status_code"], json(200));

    http.setProxy("https://127.0.0.1:" + std::to_string(proxy.port()), "", "");
    // The URL can be used again, because its first result has been read and forgotten.
    http.request(url, "get", std::nullopt, contentType());
    QTRY_VERIFY(!http.status(url).has_value());
    // The proxy still listens on that port, so a count of one shows that the second request did
    // not try it in another way.
    QCOMPARE(proxy.connections(), 1);
  }

  // The fragment stays with the caller: two requests to one address, told apart by it, each get
  // their own answer, and the server sees the address without it.
  void theFragmentTellsRequestsApart() {
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    server.setRoute("GET", "/api/ab", {200, {}, R"({"n":1})"});
    CoreHttp http;
    // Results are kept under the URL as the caller wrote it, so #1 and #2 are separate entries
    // although both go to /api/ab.
    const std::string first = server.url("/api/ab").toStdString() + "#1";
    const std::string second = server.url("/api/ab").toStdString() + "#2";
    http.request(first, "get", std::nullopt, contentType());
    http.request(second, "get", std::nullopt, contentType());
    QVERIFY(finished(http, first).has_value());
    QVERIFY(finished(http, second).has_value());
    // Both requests have to reach the server; the second must not be served from the first one's
    // answer.
    QCOMPARE(server.requestsTo(QStringLiteral("/api/ab")).size(), 2);
  }

  void laterRequestToTheSameUrlOwnsTheResult() {
    loopback::HoldingServer server;
    QVERIFY(server.isListening());
    CoreHttp http;
    const std::string url = server.url("/api/ab").toStdString();
    http.request(url, "get", std::nullopt, contentType());
    // The first request has to be connected before the second is made, so that a running request
    // is replaced and not one that had yet to start.
    QTRY_COMPARE(server.connections(), 1);
    http.request(url, "get", std::nullopt, contentType());
    QTRY_COMPARE(server.connections(), 2);
    // However the first request ends after being replaced, it must not write a failure under the
    // URL, which now belongs to the second.
    QCOMPARE(http.status(url), std::optional<std::string>(" "));
    server.release({200, {}, "{}"});
    QCOMPARE(json::parse(finished(http, url).value())["status_code"], json(200));
  }
};

BRISEN_TEST_GUILESS_MAIN(TestCoreHttp)
#include "test_core_http.moc"
