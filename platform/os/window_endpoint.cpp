/*
 * Makes a window reachable by other processes through a local socket. listen() prepares a private
 * folder and opens a socket there, named after the window's class and title. A client that
 * connects is sent the window's identity; its requests are then decoded from frames, passed on as
 * Qt signals and answered with an ok flag. All of this is driven by Qt socket signals, so it needs
 * a running event loop.
 */
#include "os/window_endpoint.h"

#include "os/os_log.h"
#include "os/window_protocol.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <atomic>

namespace os {

namespace {

using window_protocol::Json;

// Property on each socket for the bytes of a frame that has not fully arrived, so connections do
// not mix their data.
const char* const kBufferProperty = "windowProtocolBuffer";

// Several windows of one process may share a class and title; each gets its own endpoint.
QString uniqueSuffix() {
  // In process 1234 the suffixes run 1234.1, 1234.2 and so on. A window that listens again takes a
  // new number too.
  static std::atomic<quint64> serial{0};
  return QStringLiteral("%1.%2").arg(QCoreApplication::applicationPid()).arg(++serial);
}

} // namespace

WindowEndpoint::WindowEndpoint(QString className, QString title, QObject* parent)
    : QObject(parent), m_className(std::move(className)), m_title(std::move(title)) {}

WindowEndpoint::~WindowEndpoint() { close(); }

bool WindowEndpoint::isListening() const { return m_server && m_server->isListening(); }

QString WindowEndpoint::endpoint() const { return m_server ? m_server->fullServerName() : QString(); }

bool WindowEndpoint::listen() {
  // Calling this again replaces the current socket.
  close();
  const QString folder = window_protocol::EndpointFolder();
  if (folder.isEmpty() || !QDir().mkpath(folder)) {
    qCDebug(lcOs) << "window endpoint: cannot make" << folder;
    return false;
  }
  // The result is not looked at, since the check below decides whether the folder can be used.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  if (!window_protocol::IsPrivateFolder(folder)) {
    qCDebug(lcOs) << "window endpoint: refusing" << folder << "which others can reach";
    return false;
  }
  const QString path = folder + QLatin1Char('/') + window_protocol::EndpointPrefix(m_className, m_title) +
                       QLatin1Char('.') + uniqueSuffix();
  QLocalServer::removeServer(path); // left by an earlier process with our pid
  m_server = std::make_unique<QLocalServer>();
  // Has to come before listen(), which applies it when it creates the socket.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(path)) {
    qCDebug(lcOs) << "window endpoint: cannot listen on" << path << m_server->errorString();
    // Without a server, endpoint() is empty and setTitle() does not try to listen again.
    m_server.reset();
    return false;
  }
  connect(m_server.get(), &QLocalServer::newConnection, this, &WindowEndpoint::onNewConnection);
  return true;
}

// The title is part of the socket's name, so a listening window must open a new socket. Clients
// already connected stay, since their sockets belong to this object; their hello still carried the
// old title.
void WindowEndpoint::setTitle(const QString& title) {
  if (title == m_title) return;
  m_title = title;
  if (m_server) listen();
}

void WindowEndpoint::close() {
  if (!m_server) return;
  m_server->close(); // removes the socket file
  m_server.reset();
}

void WindowEndpoint::onNewConnection() {
  // One signal may stand for several waiting clients, so the queue is emptied.
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    socket->setParent(this); // outlives the server only until this object goes
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    const Json hello = {{"class", m_className.toStdString()},
                        {"title", m_title.toStdString()},
                        {"pid", QCoreApplication::applicationPid()}};
    socket->write(window_protocol::EncodeFrame(hello));
  }
}

// A read may bring part of a frame or several at once. What was left over from the last read goes
// in front, and whole frames are taken until none remains.
void WindowEndpoint::onReadyRead(QLocalSocket* socket) {
  QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
  const QPointer<QLocalSocket> alive(socket); // a receiver may close the window and with it this socket
  for (;;) {
    std::optional<Json> message;
    try {
      message = window_protocol::TakeFrame(buffer);
    } catch (const Json::parse_error& e) {
      // The parser's text quotes what it read, and a request may carry a deep link with a password.
      qCDebug(lcOs) << "window endpoint: bad request: not JSON at byte" << e.byte;
      // After a bad frame the connection is dropped, along with whatever else the buffer held.
      socket->disconnectFromServer();
      return;
    } catch (const std::exception& e) {
      qCDebug(lcOs) << "window endpoint: bad request:" << e.what();
      socket->disconnectFromServer();
      return;
    }
    if (!message) break;

    const auto op = message->find("op");
    // A missing or non-text op gives an empty name rather than an exception.
    const std::string name = (op != message->end() && op->is_string()) ? op->get<std::string>() : std::string();
    bool ok = true;
    if (name == window_protocol::kOpShowNormal) {
      emit showNormalRequested();
    } else if (name == window_protocol::kOpSetForeground) {
      emit foregroundRequested();
    } else if (name == window_protocol::kOpCopyData) {
      const auto data = message->find("data");
      if (data != message->end() && data->is_string()) {
        // The payload travels as base64 because JSON text cannot hold arbitrary bytes.
        emit copyDataReceived(QByteArray::fromBase64(QByteArray::fromStdString(data->get<std::string>())));
      } else {
        ok = false;
      }
    } else {
      qCDebug(lcOs) << "window endpoint: unknown request" << QString::fromStdString(name);
      ok = false;
    }
    // Receivers may run inside the emit. If one destroyed the socket, this object may be gone as
    // well, so neither is touched again.
    if (!alive) return;
    // True means the request was recognised and passed on, not that the window acted on it.
    socket->write(window_protocol::EncodeFrame({{"ok", ok}}));
  }
  // Keeps the unfinished tail for the next read.
  socket->setProperty(kBufferProperty, buffer);
}

} // namespace os
