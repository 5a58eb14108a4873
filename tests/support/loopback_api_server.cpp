#include "loopback_api_server.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QTcpServer>
#include <QUrl>

namespace loopback {
namespace {

bool isContentType(const QByteArray& name) { return name.compare("content-type", Qt::CaseInsensitive) == 0; }

QByteArray methodName(QHttpServerRequest::Method method) {
  return QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method))).toUpper();
}

QString loopbackUrl(quint16 port, const QString& path) {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

} // namespace

QByteArray Request::header(const QByteArray& name) const {
  QList<QByteArray> values;
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) values << value;
  return values.join(", ");
}

ApiServer::ApiServer() : m_server(std::make_unique<QHttpServer>()) {
  // No rules: every request comes here and is answered from the routes the test set.
  m_server->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    Request seen{methodName(request.method()), request.url().path(), {}, request.body()};
    for (const auto& [name, value] : request.headers()) seen.headers.push_back({name, value});
    m_requests.push_back(seen);
    const auto route = m_routes.constFind({seen.method, seen.path});
    if (route == m_routes.cend()) {
      responder.write(QHttpServerResponder::StatusCode::NotFound);
      return;
    }
    // Header by header: QHttpServerResponse keeps repeated names in an order of its own.
    responder.writeStatusLine(QHttpServerResponder::StatusCode(route->status));
    bool typed = false;
    for (const auto& [name, value] : route->headers) {
      responder.writeHeader(name, value);
      typed = typed || isContentType(name);
    }
    if (!typed) responder.writeHeader("Content-Type", "application/json");
    responder.writeHeader("Content-Length", QByteArray::number(route->body.size()));
    responder.writeBody(route->body);
  });
  m_port = m_server->listen(QHostAddress::LocalHost, 0);
}

ApiServer::~ApiServer() = default;

QString ApiServer::url(const QString& path) const { return loopbackUrl(m_port, path); }

void ApiServer::setRoute(const QByteArray& method, const QString& path, Reply reply) {
  m_routes.insert({method.toUpper(), path}, std::move(reply));
}

HoldingServer::HoldingServer() : m_server(std::make_unique<QTcpServer>()) {
  QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
      ++m_connections;
      m_held.push_back(socket);
      QObject::connect(socket, &QTcpSocket::readyRead, m_server.get(),
                       [this, socket] { m_received += socket->readAll(); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  m_server->listen(QHostAddress::LocalHost, 0);
}

HoldingServer::~HoldingServer() = default;

bool HoldingServer::isListening() const { return m_server->isListening(); }

quint16 HoldingServer::port() const { return m_server->serverPort(); }

QString HoldingServer::url(const QString& path) const { return loopbackUrl(port(), path); }

void HoldingServer::release(const Reply& reply) {
  // The reason phrase may be empty; clients read the code.
  QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " \r\n";
  bool typed = false;
  for (const auto& [name, value] : reply.headers) {
    response += name + ": " + value + "\r\n";
    typed = typed || isContentType(name);
  }
  if (!typed) response += "Content-Type: application/json\r\n";
  response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  response += reply.body;
  for (const QPointer<QTcpSocket>& socket : std::exchange(m_held, {})) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) continue;
    socket->write(response);
    socket->disconnectFromHost();
  }
}

RefusedPort::RefusedPort() {
  // Without address reuse, nobody else can bind the port, and a bound socket that does not listen
  // answers every connection with a refusal.
  m_socket.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress);
}

QString RefusedPort::url(const QString& path) const { return loopbackUrl(port(), path); }

} // namespace loopback
