// HTTP through the stand-in core against a loopback server: pending while the request runs, the
// response when it is done, none when it failed.

#include "platform/core/http/core_http.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace core;
using json = nlohmann::ordered_json;

namespace {

// Answers each request with the scripted reply, or holds it until release().
class LoopbackServer : public QObject {
public:
  LoopbackServer() {
    QVERIFY(server_.listen(QHostAddress::LocalHost, 0));
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path); }

  bool hold = false;
  QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Trace: a\r\nX-Trace: b\r\n"
                     "Content-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}";
  QByteArray lastRequest;
  int requests = 0;

  void release() {
    hold = false;
    for (auto* socket : held_) answer(socket);
    held_.clear();
  }

private:
  void onData(QTcpSocket* socket) {
    buffers_[socket] += socket->readAll();
    const QByteArray& data = buffers_[socket];
    const int end = data.indexOf("\r\n\r\n");
    if (end < 0) return;
    int length = 0;
    for (const QByteArray& line : data.left(end).split('\n'))
      if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toInt();
    if (data.size() < end + 4 + length) return;
    lastRequest = data;
    ++requests;
    if (hold)
      held_.push_back(socket);
    else
      answer(socket);
  }

  void answer(QTcpSocket* socket) {
    socket->write(reply);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> buffers_;
  QList<QTcpSocket*> held_;
};

std::string contentType() { return R"({"Content-Type":"application/json"})"; }

} // namespace

class TestCoreHttp : public QObject {
  Q_OBJECT

private slots:
  void pendingThenDone() {
    LoopbackServer server;
    server.hold = true;
    CoreHttp http;
    const std::string url = server.url("/api/login").toStdString();
    QVERIFY(!http.status(url).has_value()); // never asked: none
    http.request(url, "post", std::string(R"({"username":"ann"})"), R"({"Content-Type":"application/json","X-Id":"7"})");
    QCOMPARE(http.status(url), std::optional<std::string>(" "));
    QTRY_COMPARE(server.requests, 1);
    QCOMPARE(http.status(url), std::optional<std::string>(" "));
    QVERIFY(server.lastRequest.startsWith("POST /api/login HTTP/1.1\r\n"));
    QVERIFY(server.lastRequest.contains("X-Id: 7\r\n"));
    QVERIFY(server.lastRequest.endsWith("{\"username\":\"ann\"}"));

    server.release();
    QTRY_VERIFY(http.status(url) != std::optional<std::string>(" "));
    const auto outcome = http.status(url);
    QVERIFY(outcome.has_value());
    const json response = json::parse(*outcome);
    QCOMPARE(response["status_code"], json(200));
    QCOMPARE(response["body"], json(R"({"ok":true})"));
    QCOMPARE(response["headers"]["content-type"], json("application/json"));
    QCOMPARE(response["headers"]["x-trace"], json("a, b"));
  }

  void errorStatusIsStillAResponse() {
    LoopbackServer server;
    server.reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    CoreHttp http;
    const std::string url = server.url("/api/currentUser").toStdString();
    http.request(url, "get", std::nullopt, contentType());
    QTRY_VERIFY(http.status(url) != std::optional<std::string>(" "));
    const json response = json::parse(http.status(url).value());
    QCOMPARE(response["status_code"], json(404));
    QCOMPARE(response["body"], json("{}"));
    QVERIFY(server.lastRequest.startsWith("GET /api/currentUser "));
  }

  void refusedConnectionFails() {
    quint16 port = 0;
    {
      QTcpServer probe;
      QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
      port = probe.serverPort();
    }
    CoreHttp http;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/login";
    http.request(url, "get", std::nullopt, contentType());
    QTRY_VERIFY(!http.status(url).has_value());
  }

  void silentServerTimesOut() {
    LoopbackServer server;
    server.hold = true;
    CoreHttp http(std::chrono::milliseconds(300));
    const std::string url = server.url("/slow").toStdString();
    http.request(url, "get", std::nullopt, contentType());
    QTRY_COMPARE(server.requests, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!http.status(url).has_value(), 5000);
  }

  void requestsThatCannotBeMadeFailAtOnce_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("header");
    QTest::newRow("method") << "http://127.0.0.1:9/x" << "patch" << QString::fromStdString(contentType());
    QTest::newRow("file scheme") << "file:///etc/passwd" << "get" << QString::fromStdString(contentType());
    QTest::newRow("no host") << "http:///x" << "get" << QString::fromStdString(contentType());
    QTest::newRow("header not json") << "http://127.0.0.1:9/x" << "get" << "Content-Type: text/plain";
    QTest::newRow("header not texts") << "http://127.0.0.1:9/x" << "get" << R"({"X-N": 1})";
    QTest::newRow("header line break") << "http://127.0.0.1:9/x" << "get" << R"({"X-A": "1\r\nX-B: 2"})";
  }
  void requestsThatCannotBeMadeFailAtOnce() {
    QFETCH(QString, url);
    QFETCH(QString, method);
    QFETCH(QString, header);
    CoreHttp http;
    http.request(url.toStdString(), method.toStdString(), std::nullopt, header.toStdString());
    QVERIFY(!http.status(url.toStdString()).has_value());
  }

  void laterRequestToTheSameUrlOwnsTheResult() {
    LoopbackServer server;
    server.hold = true;
    CoreHttp http;
    const std::string url = server.url("/api/ab").toStdString();
    http.request(url, "get", std::nullopt, contentType());
    QTRY_COMPARE(server.requests, 1);
    http.request(url, "get", std::nullopt, contentType());
    QTRY_COMPARE(server.requests, 2);
    QCOMPARE(http.status(url), std::optional<std::string>(" "));
    server.release();
    QTRY_VERIFY(http.status(url) != std::optional<std::string>(" "));
    QCOMPARE(json::parse(http.status(url).value())["status_code"], json(200));
  }
};

QTEST_GUILESS_MAIN(TestCoreHttp)
#include "test_core_http.moc"
