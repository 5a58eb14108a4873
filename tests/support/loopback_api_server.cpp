#include "loopback_api_server.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <nlohmann/json.hpp>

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

namespace {

QByteArray accountJson(const nlohmann::ordered_json& json) { return QByteArray::fromStdString(json.dump()); }

Reply accountReply(int status, const nlohmann::ordered_json& json) { return Reply{status, {}, accountJson(json)}; }

QString accountRandomHex(int bytes) {
  QByteArray raw(bytes, Qt::Uninitialized);
  for (char& c : raw) c = char(QRandomGenerator::system()->bounded(256));
  return QString::fromLatin1(raw.toHex());
}

nlohmann::ordered_json accountUserJson(const SeedUser& user) {
  return {{"name", user.name.toStdString()},
          {"display_name", user.displayName.toStdString()},
          {"avatar", ""},
          {"email", user.email.toStdString()},
          {"status", 1},
          {"is_admin", false}};
}

} // namespace

void AccountBackend::addUser(SeedUser user) { m_users.push_back(std::move(user)); }

const SeedUser* AccountBackend::userOfToken(const Request& request) const {
  const QByteArray auth = request.header("Authorization");
  if (!auth.startsWith("Bearer ")) return nullptr;
  const QString name = m_tokens.value(QString::fromUtf8(auth.mid(7)));
  for (const SeedUser& user : m_users)
    if (!name.isEmpty() && user.name == name) return &user;
  return nullptr;
}

std::optional<Reply> AccountBackend::answer(const Request& request) {
  if (request.path == QLatin1String("/api/login") && request.method == "POST") return login(request.body);
  if (request.path == QLatin1String("/api/currentUser") && request.method == "POST") return currentUser(request);
  if (request.path == QLatin1String("/api/logout") && request.method == "POST") {
    const QByteArray auth = request.header("Authorization");
    if (auth.startsWith("Bearer ")) m_tokens.remove(QString::fromUtf8(auth.mid(7)));
    return accountReply(200, nlohmann::ordered_json::object());
  }
  if (request.path == QLatin1String("/api/login-options") && request.method == "GET") {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString& option : m_loginOptions) list.push_back(option.toStdString());
    return accountReply(200, list);
  }
  return std::nullopt;
}

Reply AccountBackend::login(const QByteArray& body) {
  const auto json = nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
  if (!json.is_object()) return accountReply(400, {{"error", "Bad request"}});
  auto text = [&json](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
  };
  const QString type = text("type");
  const SeedUser* found = nullptr;
  if (type == QLatin1String("account")) {
    for (const SeedUser& user : m_users)
      if (user.name == text("username") && user.password == text("password")) found = &user;
    if (!found) return accountReply(200, {{"error", "Wrong user name or password"}});
    if (!found->tfa.isEmpty()) {
      const QString secret = accountRandomHex(8);
      m_secrets.insert(secret, found->name);
      if (onCodeSent) onCodeSent(*found, found->code);
      nlohmann::ordered_json answer{{"type", "email_check"}};
      answer["tfa_type"] = found->tfa == QLatin1String("totp") ? "tfa_check" : "email_check";
      answer["secret"] = secret.toStdString();
      answer["user"] = accountUserJson(*found);
      return accountReply(200, answer);
    }
  } else if (type == QLatin1String("email_code")) {
    const QString name = m_secrets.value(text("secret"));
    for (const SeedUser& user : m_users)
      if (!name.isEmpty() && user.name == name) found = &user;
    if (!found) return accountReply(200, {{"error", "Verification expired, log in again"}});
    const QString code = text("verificationCode");
    if (code != found->code || (found->tfa == QLatin1String("totp") && text("tfaCode") != found->code))
      return accountReply(200, {{"error", "Wrong verification code"}});
    m_secrets.remove(text("secret"));
  } else {
    return accountReply(400, {{"error", "Unknown login type"}});
  }
  const QString token = accountRandomHex(16);
  m_tokens.insert(token, found->name);
  return accountReply(200, {{"type", "access_token"}, {"access_token", token.toStdString()}, {"user", accountUserJson(*found)}});
}

Reply AccountBackend::currentUser(const Request& request) {
  const SeedUser* user = userOfToken(request);
  if (!user) return accountReply(401, {{"error", "Unauthorized"}});
  return accountReply(200, accountUserJson(*user));
}

ApiServer::ApiServer(quint16 port) : m_server(std::make_unique<QHttpServer>()) {
  // No rules: every request comes here and is answered as the test asked, else by the account.
  m_server->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    Request seen{methodName(request.method()), request.url().path(), request.url().query(), {}, request.body()};
    for (const auto& [name, value] : request.headers()) seen.headers.push_back({name, value});
    m_requests.push_back(seen);
    std::optional<Reply> reply;
    if (auto scripted = m_scripted.find(seen.path); scripted != m_scripted.end() && !scripted->empty()) {
      reply = scripted->front();
      scripted->pop_front();
    } else if (const auto route = m_routes.constFind({seen.method, seen.path}); route != m_routes.cend()) {
      reply = *route;
    } else {
      reply = m_account.answer(seen);
    }
    if (onRequest) onRequest(seen, reply ? (reply->silent ? 0 : reply->status) : 404);
    if (!reply) {
      responder.write(QHttpServerResponder::StatusCode::NotFound);
      return;
    }
    if (reply->silent) {
      m_silent.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
      return;
    }
    // Header by header: QHttpServerResponse keeps repeated names in an order of its own.
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply->status));
    bool typed = false;
    for (const auto& [name, value] : reply->headers) {
      responder.writeHeader(name, value);
      typed = typed || isContentType(name);
    }
    if (!typed)
      responder.writeHeader("Content-Type",
                            reply->charset.isEmpty() ? QByteArray("application/json") : "application/json; charset=" + reply->charset);
    responder.writeHeader("Content-Length", QByteArray::number(reply->body.size()));
    responder.writeBody(reply->body);
  });
  m_port = m_server->listen(QHostAddress::LocalHost, port);
}

ApiServer::~ApiServer() = default;

QString ApiServer::url(const QString& path) const { return loopbackUrl(m_port, path); }

void ApiServer::setRoute(const QByteArray& method, const QString& path, Reply reply) {
  m_routes.insert({method.toUpper(), path}, std::move(reply));
}

void ApiServer::scriptNext(const QString& path, Reply reply) { m_scripted[path].push_back(std::move(reply)); }

QList<Request> ApiServer::requestsTo(const QString& path) const {
  QList<Request> out;
  for (const Request& request : m_requests)
    if (request.path == path) out << request;
  return out;
}

struct HoldingServer::Held {
  QList<QPointer<QTcpSocket>> sockets;
};

HoldingServer::HoldingServer() : m_held(std::make_unique<Held>()), m_server(std::make_unique<QTcpServer>()) {
  QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
      ++m_connections;
      m_held->sockets.push_back(socket);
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
  for (const QPointer<QTcpSocket>& socket : std::exchange(m_held->sockets, {})) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) continue;
    socket->write(response);
    socket->disconnectFromHost();
  }
}

RefusedPort::RefusedPort() : m_socket(std::make_unique<QTcpSocket>()) {
  // Without address reuse, nobody else can bind the port, and a bound socket that does not listen
  // answers every connection with a refusal.
  m_socket->bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress);
}

RefusedPort::~RefusedPort() = default;

quint16 RefusedPort::port() const { return m_socket->localPort(); }

QString RefusedPort::url(const QString& path) const { return loopbackUrl(port(), path); }

} // namespace loopback
