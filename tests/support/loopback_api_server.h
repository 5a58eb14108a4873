#pragma once
// The tests' loopback API server: an HTTP server on 127.0.0.1 at a free port that answers from the
// replies a test scripts or the routes it sets, else as an account server would (AccountBackend),
// and records what it received. Beside it, for what an HTTP server does not do:
// a listener that holds its connections without answering until released (silent or slow
// servers), and a port that refuses connections for as long as it is held.
//
// All of them live on the test's thread: wait with QTRY_* or waitUntil so their events run.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QHttpServer;
class QHttpServerResponder;
class QTcpServer;
class QTcpSocket;

namespace loopback {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct Reply {
  int status = 200;
  HeaderList headers; // in order, a name may repeat; Content-Type defaults to application/json
  QByteArray body;
  QByteArray charset{}; // added to the default Content-Type when not empty
  bool silent = false; // the connection is held open and never answered
  int delayMs = 0; // answered that much later: a slow server
};

struct Request {
  QByteArray method; // upper case: "GET", "POST", ...
  QString path;
  QString query; // without the "?"
  HeaderList headers;
  QByteArray body;
  int pendingAtArrival = 0; // delayed replies of earlier requests not yet sent when it came

  // Every value of the header (name in any case), joined with ", "; empty when absent.
  QByteArray header(const QByteArray& name) const;
};

// A user of the account server. tfa: "" logs in at once, "email" asks for a code sent by e-mail,
// "totp" for an authenticator's code; the code is the one the second step must bring.
struct SeedUser {
  QString name;
  QString displayName;
  QString email;
  QString password;
  QString tfa;
  QString code = QStringLiteral("123456");
};

// The account paths as a server answers them: POST /api/login (a password, then for a user with a
// second step "email_check" with "tfa_type" and a "secret", which the "email_code" login brings back
// with the code), GET /api/login-options, POST /api/currentUser and /api/logout with the bearer
// token. Tokens are random and live as long as the backend.
class AccountBackend {
public:
  void addUser(SeedUser user);
  const std::vector<SeedUser>& users() const { return m_users; }
  void setLoginOptions(QStringList options) { m_loginOptions = std::move(options); }
  // None for a path that is not the account's.
  std::optional<Reply> answer(const Request& request);
  // A token for the user, as a login would give it (a random one unless given).
  QString issueToken(const QString& userName, QString token = {});
  // The user whose bearer token the request carries; empty for none.
  QString userNameOf(const Request& request) const;
  // Called with a user and the code when a second step begins (the dev tool prints it).
  std::function<void(const SeedUser& user, const QString& code)> onCodeSent;

private:
  Reply login(const QByteArray& body);
  Reply currentUser(const Request& request);
  const SeedUser* userOfToken(const Request& request) const;

  std::vector<SeedUser> m_users;
  QStringList m_loginOptions;
  QMap<QString, QString> m_tokens; // token to user name
  QMap<QString, QString> m_secrets; // second-step secret to user name
};

// The address-book and device-group paths of the account's user, over a state the edits change:
// the per-book paths ("/api/ab/personal", "/api/ab/settings", "/api/ab/shared/profiles",
// "/api/ab/peers", "/api/ab/tags/<guid>", "/api/ab/peer/...", "/api/ab/tag/..."), the legacy
// document ("/api/ab", gzip when asked), and "/api/device-group/accessible", "/api/users" and
// "/api/peers". Lists are paged by "current" and "pageSize". Every path wants a bearer token of a
// user (401 otherwise). A user's personal book is made at its first use.
class BookBackend {
public:
  BookBackend();
  ~BookBackend();
  BookBackend(const BookBackend&) = delete;
  BookBackend& operator=(const BookBackend&) = delete;

  // Adds what a seed file holds: {"ab_settings": {"max_peer_one_ab"}, "books": [{"guid", "name",
  // "owner", "personal" (the owner's own book), "rule", "info", "tags": [{"name", "color"}],
  // "peers": [peer maps]}], "legacy": {user: book document}, "device_groups": [{"name"}],
  // "devices": [{"id", "user_name", "device_group_name", "note", "info": {"os", "device_name",
  // "username"}}]}. False (and nothing added) when it is malformed.
  bool seed(const QByteArray& json);
  // The path and the paths below it answer 404 while switched off (a server without them).
  void setMissing(const QString& path, bool missing = true);
  // The books as they stand, as JSON text: {"books": [...], "legacy": {...}}.
  QByteArray state() const;
  // None for a path that is not the books' or groups'.
  std::optional<Reply> answer(const Request& request, const AccountBackend& account);

private:
  struct State;
  std::unique_ptr<State> d;
};

// QHttpServer on 127.0.0.1 at the port (0: a free one). A request gets the next reply scripted for its
// path, else the reply of its method and path, else the account backend's answer, else the books',
// else 404 with no body; every request is recorded, answered or not.
// The bytes in gzip framing, as a server sends a body with "Content-Encoding: gzip".
QByteArray gzipped(const QByteArray& data);
// The bytes as deflate data without zlib's framing, as some servers send "Content-Encoding: deflate".
QByteArray rawDeflated(const QByteArray& data);

class ApiServer {
public:
  explicit ApiServer(quint16 port = 0);
  ~ApiServer();
  ApiServer(const ApiServer&) = delete;
  ApiServer& operator=(const ApiServer&) = delete;

  bool isListening() const { return m_port != 0; }
  quint16 port() const { return m_port; }
  QString url(const QString& path) const;

  // Replaces the reply for the method ("GET", "POST", ...) and path.
  void setRoute(const QByteArray& method, const QString& path, Reply reply);
  // A release to update to: GET of the path answers the bytes, GET of the path + ".sha256" their
  // SHA-256 as sha256sum writes it (or the digest given, to publish a wrong one), GET of the path +
  // ".sig" their Ed25519 signature by the server's release key in base64.
  void addRelease(const QString& path, const QByteArray& bytes, std::optional<QByteArray> digest = std::nullopt);
  // The public half of the release key, made for this server, in base64: the build's "update-public-key".
  QString releasePublicKey() const;
  // The detached signature of the bytes by the release key (64 bytes).
  QByteArray releaseSignature(const QByteArray& bytes) const;
  // The next request to the path (any method) gets this reply; queued per path.
  void scriptNext(const QString& path, Reply reply);
  AccountBackend& account() { return m_account; }
  BookBackend& books() { return m_books; }
  const QList<Request>& requests() const { return m_requests; }
  // The requests to the path, in order.
  QList<Request> requestsTo(const QString& path) const;
  // Called with every request once it is recorded (the dev tool logs them).
  std::function<void(const Request&, int status)> onRequest;

private:
  QMap<std::pair<QByteArray, QString>, Reply> m_routes;
  QMap<QString, std::deque<Reply>> m_scripted;
  AccountBackend m_account;
  BookBackend m_books;
  QList<Request> m_requests;
  int m_pending = 0; // delayed replies not yet sent
  QByteArray m_releasePublicKey;
  QByteArray m_releaseSecretKey;
  quint16 m_port = 0;
  std::unique_ptr<QHttpServer> m_server; // gone before what its handler reads
  std::vector<std::unique_ptr<QHttpServerResponder>> m_silent; // first to go: held connections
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
  // As release(), but the connection closes after the first `sent` bytes of the body while its
  // Content-Length still counts the whole: a transfer that breaks after the status.
  void releaseCut(const Reply& reply, qsizetype sent);

private:
  struct Held;
  void answerHeld(const QByteArray& bytes);

  std::unique_ptr<Held> m_held; // children of m_server; a client may hang up first
  int m_connections = 0;
  QByteArray m_received;
  std::unique_ptr<QTcpServer> m_server; // last: gone before what its handlers touch
};

// A port on 127.0.0.1 that refuses connections while this lives: a socket bound to it, without
// reuse, that never listens, so no other program can start listening there in the meantime.
class RefusedPort {
public:
  RefusedPort();
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;

  bool isValid() const { return port() != 0; }
  quint16 port() const;
  QString url(const QString& path) const;

private:
  std::unique_ptr<QTcpSocket> m_socket;
};

} // namespace loopback
