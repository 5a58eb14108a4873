#pragma once
// The tests' loopback API server: an HTTP server on 127.0.0.1 at a free port that answers from the
// routes a test sets and records what it received. Beside it, for what an HTTP server does not do:
// a listener that holds its connections without answering until released (silent or slow
// servers), and a port that refuses connections for as long as it is held.
//
// All of them live on the test's thread: wait with QTRY_* or waitUntil so their events run.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <memory>
#include <utility>

class QHttpServer;
class QTcpServer;

namespace loopback {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct Reply {
  int status = 200;
  HeaderList headers; // in order, a name may repeat; Content-Type defaults to application/json
  QByteArray body;
};

struct Request {
  QByteArray method; // upper case: "GET", "POST", ...
  QString path;
  HeaderList headers;
  QByteArray body;

  // Every value of the header (name in any case), joined with ", "; empty when absent.
  QByteArray header(const QByteArray& name) const;
};

// QHttpServer on 127.0.0.1 at a free port. A request gets the reply of its method and path, or
// 404 with no body when the test set none; every request is recorded, answered or not.
class ApiServer {
public:
  ApiServer();
  ~ApiServer();
  ApiServer(const ApiServer&) = delete;
  ApiServer& operator=(const ApiServer&) = delete;

  bool isListening() const { return m_port != 0; }
  quint16 port() const { return m_port; }
  QString url(const QString& path) const;

  // Replaces the reply for the method ("GET", "POST", ...) and path.
  void setRoute(const QByteArray& method, const QString& path, Reply reply);
  const QList<Request>& requests() const { return m_requests; }

private:
  QMap<std::pair<QByteArray, QString>, Reply> m_routes;
  QList<Request> m_requests;
  quint16 m_port = 0;
  std::unique_ptr<QHttpServer> m_server; // last: gone before what its handler reads
};

// Accepts connections on 127.0.0.1 at a free port and answers none of them until release():
// a server that is slow, or (never released) silent. It reads what clients send, unparsed.
class HoldingServer {
public:
  HoldingServer();
  ~HoldingServer();
  HoldingServer(const HoldingServer&) = delete;
  HoldingServer& operator=(const HoldingServer&) = delete;

  bool isListening() const;
  quint16 port() const;
  QString url(const QString& path) const;

  int connections() const { return m_connections; } // accepted so far
  QByteArray received() const { return m_received; } // every byte from every client, in arrival order

  // Answers every held connection with the reply and closes it; later connections are held again.
  void release(const Reply& reply);

private:
  QList<QPointer<QTcpSocket>> m_held; // children of m_server; a client may hang up first
  int m_connections = 0;
  QByteArray m_received;
  std::unique_ptr<QTcpServer> m_server; // last: gone before what its handlers touch
};

// A port on 127.0.0.1 that refuses connections while this lives: a socket bound to it, without
// reuse, that never listens, so no other program can start listening there in the meantime.
class RefusedPort {
public:
  RefusedPort();

  bool isValid() const { return port() != 0; }
  quint16 port() const { return m_socket.localPort(); }
  QString url(const QString& path) const;

private:
  QTcpSocket m_socket;
};

} // namespace loopback
