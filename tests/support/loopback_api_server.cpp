#include "loopback_api_server.h"

#include <QCryptographicHash>

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <algorithm>

#include <sodium.h>
#include <zlib.h>

namespace loopback {
namespace {

// Header names are compared without regard to case, so a reply that sets "content-type" does not
// get the default type as a second header.
bool isContentType(const QByteArray& name) { return name.compare("content-type", Qt::CaseInsensitive) == 0; }

// The enum key in capitals, so Get becomes "GET": the form that the route keys and both backends
// compare with.
QByteArray methodName(QHttpServerRequest::Method method) {
  return QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method))).toUpper();
}

// The path goes in last, so a percent escape in it, such as %20, is not taken for a place marker.
// It must begin with a slash.
QString loopbackUrl(quint16 port, const QString& path) {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

} // namespace

// A repeated header gives its values joined by ", " in the order they are stored; an absent one
// gives an empty array.
QByteArray Request::header(const QByteArray& name) const {
  QList<QByteArray> values;
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) values << value;
  return values.join(", ");
}

namespace {

// Compact text, with the keys in the order they were inserted, which is what ordered_json keeps.
QByteArray accountJson(const nlohmann::ordered_json& json) { return QByteArray::fromStdString(json.dump()); }

// The header list stays empty, so writeLoopbackReply adds the JSON content type.
Reply accountReply(int status, const nlohmann::ordered_json& json) { return Reply{status, {}, accountJson(json)}; }

// Two hex digits a byte: 16 bytes make a token of 32 characters.
QString accountRandomHex(int bytes) {
  QByteArray raw(bytes, Qt::Uninitialized);
  for (char& c : raw) c = char(QRandomGenerator::system()->bounded(256));
  return QString::fromLatin1(raw.toHex());
}

// What a client is told about a user, at login and from currentUser alike. The password and the
// verification code are left out.
nlohmann::ordered_json accountUserJson(const SeedUser& user) {
  return {{"name", user.name.toStdString()},
          {"display_name", user.displayName.toStdString()},
          {"avatar", ""},
          {"email", user.email.toStdString()},
          {"status", 1},
          {"is_admin", false}};
}

} // namespace

// Tokens and login secrets refer to a user by name, so each name should be added once.
void AccountBackend::addUser(SeedUser user) { m_users.push_back(std::move(user)); }

// An empty token asks for a random one; a given token lets a test know it beforehand, and giving
// it again binds it to the new name. The name is not looked up here: if no such user was added,
// requests with the token count as not logged in.
QString AccountBackend::issueToken(const QString& userName, QString token) {
  if (token.isEmpty()) token = accountRandomHex(16);
  m_tokens.insert(token, userName);
  return token;
}

// Empty when nobody is logged in, which BookBackend turns into a 401.
QString AccountBackend::userNameOf(const Request& request) const {
  const SeedUser* user = userOfToken(request);
  return user ? user->name : QString();
}

// Null without a bearer token, with an unknown one, or when its user does not exist. The pointer
// goes into m_users, so use it before the users change.
const SeedUser* AccountBackend::userOfToken(const Request& request) const {
  const QByteArray auth = request.header("Authorization");
  // The scheme is matched exactly, and "Bearer " is 7 characters long, hence mid(7) here and at
  // logout.
  if (!auth.startsWith("Bearer ")) return nullptr;
  // An unknown token gives an empty name, and the check in the loop keeps that from matching a
  // user seeded with an empty name.
  const QString name = m_tokens.value(QString::fromUtf8(auth.mid(7)));
  for (const SeedUser& user : m_users)
    if (!name.isEmpty() && user.name == name) return &user;
  return nullptr;
}

// No value means the request is not for this backend, and ApiServer then asks the books. That also
// holds for a known path with another method.
std::optional<Reply> AccountBackend::answer(const Request& request) {
  if (request.path == QLatin1String("/api/login") && request.method == "POST") return login(request.body);
  if (request.path == QLatin1String("/api/currentUser") && request.method == "POST") return currentUser(request);
  if (request.path == QLatin1String("/api/logout") && request.method == "POST") {
    const QByteArray auth = request.header("Authorization");
    // Later requests with this token get a 401. Logging out without a token, or with an unknown
    // one, is answered with 200 as well.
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

// Logs in by one or two requests. Type "account" checks name and password and gives a token at
// once, or, for a user with tfa set, a secret; type "email_code" then brings that secret back with
// the code and gets the token. Wrong credentials are answered with 200 and an "error" field, so a
// client has to read the body; 400 is for a body that is no JSON object or an unknown type.
Reply AccountBackend::login(const QByteArray& body) {
  // With exceptions off, text that does not parse becomes a discarded value, which is not an
  // object and so ends in the 400 below.
  const auto json = nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
  if (!json.is_object()) return accountReply(400, {{"error", "Bad request"}});
  // A missing field and one that is not a string both read as empty, so an odd body leads to an
  // error reply rather than an exception.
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
      // The secret ties the second request to this user, since no token exists yet.
      const QString secret = accountRandomHex(8);
      m_secrets.insert(secret, found->name);
      // Called before the reply is returned, so a test has the code by the time the client asks
      // for it.
      if (onCodeSent) onCodeSent(*found, found->code);
      // "type" is "email_check" for both kinds of second step; "tfa_type" tells them apart, with
      // "tfa_check" for totp.
      nlohmann::ordered_json answer{{"type", "email_check"}};
      answer["tfa_type"] = found->tfa == QLatin1String("totp") ? "tfa_check" : "email_check";
      answer["secret"] = secret.toStdString();
      answer["user"] = accountUserJson(*found);
      return accountReply(200, answer);
    }
  } else if (type == QLatin1String("email_code")) {
    // An unknown or already used secret gives an empty name, finds no user and is reported as
    // expired.
    const QString name = m_secrets.value(text("secret"));
    for (const SeedUser& user : m_users)
      if (!name.isEmpty() && user.name == name) found = &user;
    if (!found) return accountReply(200, {{"error", "Verification expired, log in again"}});
    const QString code = text("verificationCode");
    // With totp the code must come in both verificationCode and tfaCode; otherwise
    // verificationCode alone decides.
    if (code != found->code || (found->tfa == QLatin1String("totp") && text("tfaCode") != found->code))
      return accountReply(200, {{"error", "Wrong verification code"}});
    // Removed only after the right code: a wrong one can be tried again with the same secret,
    // while a secret that worked does not work twice.
    m_secrets.remove(text("secret"));
  } else {
    return accountReply(400, {{"error", "Unknown login type"}});
  }
  const QString token = accountRandomHex(16);
  m_tokens.insert(token, found->name);
  return accountReply(200, {{"type", "access_token"}, {"access_token", token.toStdString()}, {"user", accountUserJson(*found)}});
}

// Unlike a failed login, a missing or unknown token is a real 401 here.
Reply AccountBackend::currentUser(const Request& request) {
  const SeedUser* user = userOfToken(request);
  if (!user) return accountReply(401, {{"error", "Unauthorized"}});
  return accountReply(200, accountUserJson(*user));
}

namespace {

// Writes the status line, the headers and the body, in that order. A reply's charset counts only
// when it names no Content-Type of its own. Content-Length is added here from the body, so a
// reply's headers should not hold one.
void writeLoopbackReply(QHttpServerResponder& responder, const Reply& reply) {
  // Header by header: QHttpServerResponse keeps repeated names in an order of its own.
  responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
  bool typed = false;
  for (const auto& [name, value] : reply.headers) {
    responder.writeHeader(name, value);
    typed = typed || isContentType(name);
  }
  if (!typed)
    responder.writeHeader("Content-Type",
                          reply.charset.isEmpty() ? QByteArray("application/json") : "application/json; charset=" + reply.charset);
  responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
  responder.writeBody(reply.body);
}

} // namespace

// Each server makes its own release key pair, so a signature from one does not verify with the key
// of another. Port 0 lets the system pick a free port; m_port holds the one in use.
ApiServer::ApiServer(quint16 port) : m_server(std::make_unique<QHttpServer>()) {
  m_releasePublicKey.resize(crypto_sign_PUBLICKEYBYTES);
  m_releaseSecretKey.resize(crypto_sign_SECRETKEYBYTES);
  // sodium_init has to come before the key is made. It returns 1 when it has already run, as for a
  // second server in the same process, so only a negative result is a failure.
  if (sodium_init() < 0 || crypto_sign_keypair(reinterpret_cast<unsigned char*>(m_releasePublicKey.data()),
                                               reinterpret_cast<unsigned char*>(m_releaseSecretKey.data())) != 0)
    qFatal("loopback API server: no release key");
  // No rules: every request comes here and is answered as the test asked, else by the account.
  m_server->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    Request seen{methodName(request.method()), request.url().path(), request.url().query(), {}, request.body()};
    for (const auto& [name, value] : request.headers()) seen.headers.push_back({name, value});
    // How many delayed replies were still waiting when this request came: two quick requests to a
    // delayed route record 0 and 1. Silent requests are not counted.
    seen.pendingAtArrival = m_pending;
    m_requests.push_back(seen);
    std::optional<Reply> reply;
    // Scripted replies go by path alone, whatever the method, and each serves one request. With
    // two queued, the third request falls through to the route or the backends.
    if (auto scripted = m_scripted.find(seen.path); scripted != m_scripted.end() && !scripted->empty()) {
      reply = scripted->front();
      scripted->pop_front();
    } else if (const auto route = m_routes.constFind({seen.method, seen.path}); route != m_routes.cend()) {
      reply = *route;
    } else {
      // The account goes first; the books are asked only when it has no answer, and get it along
      // to look up the token.
      reply = m_account.answer(seen);
      if (!reply) reply = m_books.answer(seen, m_account);
    }
    // Reported before anything is written and before any delay, with status 0 for a request that
    // will get no answer and 404 for one nobody knows.
    if (onRequest) onRequest(seen, reply ? (reply->silent ? 0 : reply->status) : 404);
    if (!reply) {
      responder.write(QHttpServerResponder::StatusCode::NotFound);
      return;
    }
    if (reply->silent) {
      // The responder is kept but not written to, so the client is left waiting for a reply.
      m_silent.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
      return;
    }
    if (reply->delayMs > 0) {
      ++m_pending;
      // A responder can only be moved; sharing it lets the timer's callback own it until the delay
      // is over. With m_server as the timer's context, the callback is dropped if the server goes
      // first, so it does not touch a destroyed ApiServer.
      auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
      QTimer::singleShot(reply->delayMs, m_server.get(), [this, held, answer = *reply] {
        --m_pending;
        writeLoopbackReply(*held, answer);
      });
      return;
    }
    writeLoopbackReply(responder, *reply);
  });
  m_port = m_server->listen(QHostAddress::LocalHost, port);
}

ApiServer::~ApiServer() = default;

QString ApiServer::url(const QString& path) const { return loopbackUrl(m_port, path); }

// The method is put in capitals to match what methodName gives. Setting the same method and path
// again replaces the reply. A route comes before the backends, so it can stand in for one of their
// answers.
void ApiServer::setRoute(const QByteArray& method, const QString& path, Reply reply) {
  m_routes.insert({method.toUpper(), path}, std::move(reply));
}

// Publishes a file with its checksum and signature beside it: "/dl/app.bin" also gets
// "/dl/app.bin.sha256" and "/dl/app.bin.sig". A given digest is served as it is, so it can be one
// that does not match; the signature is still made from the real bytes.
void ApiServer::addRelease(const QString& path, const QByteArray& bytes, std::optional<QByteArray> digest) {
  // Tested for presence, not content: an empty digest that was given is served empty.
  const QByteArray hex = digest ? *digest : QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  const QByteArray name = path.section(u'/', -1).toUtf8();
  setRoute("GET", path, {200, {{"Content-Type", "application/octet-stream"}}, bytes});
  // The line format of sha256sum: the digest, two spaces, the bare file name.
  setRoute("GET", path + QStringLiteral(".sha256"), {200, {{"Content-Type", "text/plain"}}, hex + "  " + name + "\n"});
  setRoute("GET", path + QStringLiteral(".sig"), {200, {{"Content-Type", "text/plain"}}, releaseSignature(bytes).toBase64() + "\n"});
}

// A detached signature over the file's raw bytes, not over its digest; it verifies with
// releasePublicKey. Its length is fixed at crypto_sign_BYTES, so the length output is not asked
// for.
QByteArray ApiServer::releaseSignature(const QByteArray& bytes) const {
  QByteArray signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long long>(bytes.size()),
                       reinterpret_cast<const unsigned char*>(m_releaseSecretKey.constData()));
  return signature;
}

namespace {

// windowBits as zlib takes them: 15 + 16 gzip framing, -15 none.
QByteArray compressed(const QByteArray& data, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return data;
  // deflateBound gives the largest size the result can have, so the single deflate call with
  // Z_FINISH has room for everything and needs no loop. The array is cut to the bytes written
  // afterwards.
  QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  stream.avail_in = uInt(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(qsizetype(stream.total_out));
  deflateEnd(&stream);
  return out;
}

} // namespace

// BookBackend sends the legacy book this way to a client that accepts gzip.
QByteArray gzipped(const QByteArray& data) { return compressed(data, 15 + 16); }

// Has neither the zlib header nor its checksum, so an inflater has to be opened with negative
// window bits as well.
QByteArray rawDeflated(const QByteArray& data) { return compressed(data, -15); }


// Base64 of the raw key, the counterpart of the secret key that addRelease signs with.
QString ApiServer::releasePublicKey() const { return QString::fromLatin1(m_releasePublicKey.toBase64()); }

// Queued behind replies already scripted for this path, and used before any route for it.
void ApiServer::scriptNext(const QString& path, Reply reply) { m_scripted[path].push_back(std::move(reply)); }

// In order of arrival, including requests that got a 404 or no answer, since the handler records
// before it picks a reply. The path is compared without the query.
QList<Request> ApiServer::requestsTo(const QString& path) const {
  QList<Request> out;
  for (const Request& request : m_requests)
    if (request.path == path) out << request;
  return out;
}

// Connections not answered yet. A socket deletes itself after its peer disconnects, and the
// QPointer then reads as null instead of dangling.
struct HoldingServer::Held {
  QList<QPointer<QTcpSocket>> sockets;
};

HoldingServer::HoldingServer() : m_held(std::make_unique<Held>()), m_server(std::make_unique<QTcpServer>()) {
  QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
    // One signal can stand for several waiting connections, so all of them are taken.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
      ++m_connections;
      m_held->sockets.push_back(socket);
      // The bytes of all connections are appended to one buffer as they arrive, so only with a
      // single connection is it surely one request's text.
      QObject::connect(socket, &QTcpSocket::readyRead, m_server.get(),
                       [this, socket] { m_received += socket->readAll(); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  m_server->listen(QHostAddress::LocalHost, 0);
}

// Defined here because destroying the unique_ptr needs Held to be a complete type.
HoldingServer::~HoldingServer() = default;

bool HoldingServer::isListening() const { return m_server->isListening(); }

quint16 HoldingServer::port() const { return m_server->serverPort(); }

QString HoldingServer::url(const QString& path) const { return loopbackUrl(port(), path); }

namespace {

// The reply's head as a plain HTTP/1.1 server writes it, its Content-Length that of the whole body.
QByteArray responseHead(const Reply& reply) {
  // The reason phrase may be empty; clients read the code.
  QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " \r\n";
  // The same JSON default as in writeLoopbackReply, but a reply's charset is not used here.
  bool typed = false;
  for (const auto& [name, value] : reply.headers) {
    head += name + ": " + value + "\r\n";
    typed = typed || isContentType(name);
  }
  if (!typed) head += "Content-Type: application/json\r\n";
  // The length is that of the full body even when releaseCut sends less, which is how a client can
  // tell that the reply was cut short.
  head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  return head;
}

} // namespace

// Answers the connections held at this moment; later ones are held for the next release.
void HoldingServer::release(const Reply& reply) { answerHeld(responseHead(reply) + reply.body); }

// With a body of 10 bytes and `sent` 4, the head promises 10, 4 follow and the connection closes.
// A `sent` beyond the body's size sends all of it.
void HoldingServer::releaseCut(const Reply& reply, qsizetype sent) {
  answerHeld(responseHead(reply) + reply.body.left(sent));
}

// The list is emptied first, so each connection is answered at most once.
void HoldingServer::answerHeld(const QByteArray& bytes) {
  for (const QPointer<QTcpSocket>& socket : std::exchange(m_held->sockets, {})) {
    // Skips clients that gave up while they were held.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) continue;
    socket->write(bytes);
    // Closes only after the written bytes have gone out; an abort here could lose them.
    socket->disconnectFromHost();
  }
}

// The port stays taken for as long as this object lives, so keep it until the connection attempt
// is over.
RefusedPort::RefusedPort() : m_socket(std::make_unique<QTcpSocket>()) {
  // Without address reuse, nobody else can bind the port, and a bound socket that does not listen
  // answers every connection with a refusal.
  m_socket->bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress);
}

RefusedPort::~RefusedPort() = default;

quint16 RefusedPort::port() const { return m_socket->localPort(); }

QString RefusedPort::url(const QString& path) const { return loopbackUrl(port(), path); }

// ---- The books and groups

namespace {

using BookJson = nlohmann::ordered_json;

Reply bookReply(int status, const BookJson& json) { return Reply{status, {}, QByteArray::fromStdString(json.dump())}; }
// Success without a body, for changes that have nothing to return.
Reply bookOk() { return Reply{200, {}, {}}; }
// Used with status 200 too, as for "peer exists", so the status alone does not tell a client that
// a change was made.
Reply bookError(int status, const char* text) { return bookReply(status, BookJson{{"error", text}}); }

// Empty for a missing key, a value that is no string, and a value that is no object at all, so it
// can be used on a request body that did not parse.
std::string bookText(const BookJson& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One page of the list: {"total", "data"}, by "current" (from 1) and "pageSize".
BookJson bookPage(const BookJson& list, const Request& request) {
  const QUrlQuery query(request.query);
  // A missing, unreadable or negative page number counts as page 1.
  const int current = std::max(1, query.queryItemValue(QStringLiteral("current")).toInt());
  int size = query.queryItemValue(QStringLiteral("pageSize")).toInt();
  if (size <= 0) size = 100;
  BookJson data = BookJson::array();
  // With 5 entries, current=2 and pageSize=2, this takes indexes 2 and 3. Page 4 would start at 6
  // and comes back empty, still with a total of 5.
  for (size_t i = size_t(current - 1) * size_t(size); i < list.size() && i < size_t(current) * size_t(size); ++i)
    data.push_back(list[i]);
  return BookJson{{"total", list.size()}, {"data", std::move(data)}};
}

} // namespace

// What the backend serves, kept as JSON so that seeded fields it does not know are returned
// unchanged.
struct BookBackend::State {
  int maxPeerOneAb = 0;
  BookJson books = BookJson::array();
  // By user name, the text of that user's single old-style book. Values are strings that hold
  // JSON, not nested JSON.
  BookJson legacy = BookJson::object();
  BookJson deviceGroups = BookJson::array();
  BookJson devices = BookJson::array();
  // Paths answered with 404, each together with everything below it.
  QStringList missing;

  // Null for an unknown guid. The pointer goes into the array, so it is good only until a book is
  // added, which personal() can do.
  BookJson* book(const std::string& guid) {
    for (BookJson& b : books)
      if (bookText(b, "guid") == guid) return &b;
    return nullptr;
  }
  // Creates the book on first use: user "ann" gets "personal-ann" with rule 3, empty tags and no
  // peers. A seeded personal book is found by its owner and keeps its own guid.
  BookJson& personal(const std::string& user) {
    for (BookJson& b : books)
      if (b.value("personal", false) && bookText(b, "owner") == user) return b;
    books.push_back(BookJson{{"guid", "personal-" + user}, {"name", "My address book"}, {"owner", user}, {"personal", true},
                             {"rule", 3}, {"tags", BookJson::array()}, {"peers", BookJson::array()}});
    return books.back();
  }
  // "/api/ab" also covers "/api/ab/peers" but not "/api/abc", because the slash is part of the
  // prefix.
  bool isMissing(const QString& path) const {
    for (const QString& m : missing)
      if (path == m || path.startsWith(m + QLatin1Char('/'))) return true;
    return false;
  }
};

BookBackend::BookBackend() : d(std::make_unique<State>()) {}
BookBackend::~BookBackend() = default;

// Adds to what is already there. False means that the text is no JSON object, that a list is not
// an array, or that a book lacks a guid; books before such a one have been added by then.
bool BookBackend::seed(const QByteArray& json) {
  const BookJson seed = BookJson::parse(json.toStdString(), nullptr, false);
  if (!seed.is_object()) return false;
  const auto listOf = [&seed](const char* key) {
    const auto it = seed.find(key);
    return it != seed.end() && it->is_array() ? *it : BookJson::array();
  };
  // A list that is present but no array is refused here, since listOf would quietly treat it as
  // empty.
  for (const char* key : {"books", "device_groups", "devices"})
    if (seed.contains(key) && !seed[key].is_array()) return false;
  // Taken by value so the defaults can be filled in. Later code relies on them: it uses "tags" and
  // "peers" as arrays without checking, and rule 1 makes a shared book read-only.
  for (BookJson book : listOf("books")) {
    if (!book.is_object() || bookText(book, "guid").empty()) return false;
    for (const char* key : {"tags", "peers"})
      if (!book.contains(key) || !book[key].is_array()) book[key] = BookJson::array();
    if (!book.contains("rule")) book["rule"] = 1;
    d->books.push_back(std::move(book));
  }
  for (const BookJson& group : listOf("device_groups")) d->deviceGroups.push_back(group);
  for (const BookJson& device : listOf("devices")) d->devices.push_back(device);
  // An entry may be written as plain JSON and is then stored as its text, because the GET of
  // /api/ab reads a string.
  if (const auto it = seed.find("legacy"); it != seed.end() && it->is_object())
    for (auto entry = it->begin(); entry != it->end(); ++entry) d->legacy[entry.key()] = entry->is_string() ? entry->get<std::string>() : entry->dump();
  if (const auto it = seed.find("ab_settings"); it != seed.end() && it->is_object())
    d->maxPeerOneAb = it->value("max_peer_one_ab", 0);
  return true;
}

// Removed before it is added, so marking a path twice keeps one entry and a single call with false
// clears it.
void BookBackend::setMissing(const QString& path, bool missing) {
  d->missing.removeAll(path);
  if (missing) d->missing << path;
}

// Only the parts that requests can change; device groups and devices stay as seeded.
QByteArray BookBackend::state() const {
  return QByteArray::fromStdString(BookJson{{"books", d->books}, {"legacy", d->legacy}}.dump());
}

// Checks in order whether the path belongs here, whether it is marked missing and who is asking,
// and only then goes by path and method. Most paths with an unsupported method give no value,
// which ApiServer turns into a 404.
std::optional<Reply> BookBackend::answer(const Request& request, const AccountBackend& account) {
  const QString& path = request.path;
  const bool ours = path == QLatin1String("/api/ab") || path.startsWith(QLatin1String("/api/ab/")) ||
                    path == QLatin1String("/api/device-group/accessible") || path == QLatin1String("/api/users") ||
                    path == QLatin1String("/api/peers");
  if (!ours) return std::nullopt;
  // Ahead of the login check, so a path marked missing is a 404 with or without a token.
  if (d->isMissing(path)) return Reply{404, {}, {}};
  const std::string user = account.userNameOf(request).toStdString();
  if (user.empty()) return bookError(401, "Unauthorized");
  const QByteArray& method = request.method;
  // A request without a body gives a discarded value, so each change below checks the shape it
  // needs first.
  const BookJson body = BookJson::parse(request.body.toStdString(), nullptr, false);
  // The guid that ends a per-book path.
  const auto guidAfter = [&path](const char* prefix) { return path.mid(qsizetype(qstrlen(prefix))).toStdString(); };
  // The book if it may be changed: a personal one, or a shared one with rule 2 or 3. An unknown
  // guid and a read-only book both give null and so the same 403. The caller's "personal-" guid
  // works before the book was ever asked for, as it is created here.
  const auto writable = [&](const std::string& guid) -> BookJson* {
    BookJson* book = d->book(guid);
    if (!book && guid == "personal-" + user) book = &d->personal(user);
    if (!book) return nullptr;
    const int rule = book->value("rule", 1);
    return book->value("personal", false) || rule == 2 || rule == 3 ? book : nullptr;
  };

  if (path == QLatin1String("/api/ab")) {
    if (method == "GET") {
      const auto it = d->legacy.find(user);
      // A user who has saved nothing gets the JSON literal null with status 200, not an error.
      if (it == d->legacy.end()) return Reply{200, {}, "null"};
      Reply reply = bookReply(200, BookJson{{"data", it->get<std::string>()}});
      // Content-Length is worked out when the reply is written, so it fits the compressed body.
      if (request.header("Accept-Encoding").contains("gzip")) {
        reply.body = gzipped(reply.body);
        reply.headers.push_back({"Content-Encoding", "gzip"});
      }
      return reply;
    }
    if (method == "POST") {
      if (!body.is_object() || !body.contains("data") || !body["data"].is_string()) return bookError(400, "Bad request");
      // Replaces the whole book; the text is stored unparsed and comes back the same from GET.
      d->legacy[user] = body["data"];
      return bookOk();
    }
    return std::nullopt;
  }
  if (path == QLatin1String("/api/ab/personal") && method == "POST")
    return bookReply(200, BookJson{{"guid", bookText(d->personal(user), "guid")}});
  if (path == QLatin1String("/api/ab/settings") && method == "POST")
    return bookReply(200, BookJson{{"max_peer_one_ab", d->maxPeerOneAb}});
  if (path == QLatin1String("/api/ab/shared/profiles") && method == "POST") {
    BookJson profiles = BookJson::array();
    for (const BookJson& book : d->books) {
      // Personal books are not listed here; a client gets the guid of its own from
      // /api/ab/personal.
      if (book.value("personal", false)) continue;
      BookJson profile{{"guid", book["guid"]}, {"name", bookText(book, "name")}, {"owner", bookText(book, "owner")},
                       {"rule", book.value("rule", 1)}};
      if (book.contains("info")) profile["info"] = book["info"];
      profiles.push_back(std::move(profile));
    }
    return bookReply(200, bookPage(profiles, request));
  }
  if (path == QLatin1String("/api/ab/peers") && method == "POST") {
    const std::string guid = QUrlQuery(request.query).queryItemValue(QStringLiteral("ab")).toStdString();
    BookJson* book = d->book(guid);
    if (!book && guid == "personal-" + user) book = &d->personal(user);
    // Reading does not go through writable, so a read-only book can be listed; an unknown one is
    // an error with status 200.
    if (!book) return bookError(200, "no such address book");
    return bookReply(200, bookPage((*book)["peers"], request));
  }
  if (path.startsWith(QLatin1String("/api/ab/tags/")) && method == "POST") {
    BookJson* book = d->book(guidAfter("/api/ab/tags/"));
    if (!book) return bookError(200, "no such address book");
    // The whole array, without the total and paging that the peer list has.
    return bookReply(200, (*book)["tags"]);
  }
  if (path.startsWith(QLatin1String("/api/ab/peer/add/")) && method == "POST") {
    BookJson* book = writable(guidAfter("/api/ab/peer/add/"));
    if (!book) return bookError(403, "no write permission");
    if (!body.is_object() || bookText(body, "id").empty()) return bookError(400, "Bad request");
    // The id is what update and delete find a peer by, so it has to stay unique within the book.
    for (const BookJson& peer : (*book)["peers"])
      if (bookText(peer, "id") == bookText(body, "id")) return bookError(200, "peer exists");
    (*book)["peers"].push_back(body);
    return bookOk();
  }
  if (path.startsWith(QLatin1String("/api/ab/peer/update/")) && method == "PUT") {
    BookJson* book = writable(guidAfter("/api/ab/peer/update/"));
    if (!book) return bookError(403, "no write permission");
    if (!body.is_object()) return bookError(400, "Bad request");
    for (BookJson& peer : (*book)["peers"])
      if (bookText(peer, "id") == bookText(body, "id")) {
        // Merges the fields that were sent: a body with "id" and "alias" changes the alias and
        // leaves the peer's tags alone.
        for (auto it = body.begin(); it != body.end(); ++it) peer[it.key()] = *it;
        return bookOk();
      }
    return bookError(200, "peer not found");
  }
  if (path.startsWith(QLatin1String("/api/ab/peer/")) && method == "DELETE") {
    BookJson* book = writable(guidAfter("/api/ab/peer/"));
    if (!book) return bookError(403, "no write permission");
    if (!body.is_array()) return bookError(400, "Bad request");
    // The body is an array of ids. Peers not named are kept in their order, and ids that match
    // nothing are ignored.
    BookJson kept = BookJson::array();
    for (const BookJson& peer : (*book)["peers"])
      if (std::find(body.begin(), body.end(), peer.value("id", BookJson())) == body.end()) kept.push_back(peer);
    (*book)["peers"] = std::move(kept);
    return bookOk();
  }
  if (path.startsWith(QLatin1String("/api/ab/tag/")) && !path.startsWith(QLatin1String("/api/ab/tags/"))) {
    // 12 is the length of "/api/ab/tag/". From "/api/ab/tag/add/g1" the rest is "add/g1", so the
    // action is "add" and the guid "g1"; "/api/ab/tag/g1" has no action, which is the form for
    // deleting.
    const QString rest = path.mid(12);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const QString action = slash < 0 ? QString() : rest.left(slash);
    BookJson* book = writable((slash < 0 ? rest : rest.mid(slash + 1)).toStdString());
    if (!book) return bookError(403, "no write permission");
    BookJson& tags = (*book)["tags"];
    if (action == QLatin1String("add") && method == "POST") {
      if (!body.is_object()) return bookError(400, "Bad request");
      tags.push_back(BookJson{{"name", bookText(body, "name")}, {"color", body.value("color", 0LL)}});
      return bookOk();
    }
    if (action == QLatin1String("rename") && method == "PUT") {
      for (BookJson& tag : tags)
        if (bookText(tag, "name") == bookText(body, "old")) tag["name"] = bookText(body, "new");
      // Peers refer to tags by name, so the new name has to be put there too or they would keep a
      // tag the book no longer has.
      for (BookJson& peer : (*book)["peers"])
        if (peer.contains("tags") && peer["tags"].is_array())
          for (BookJson& tag : peer["tags"])
            if (tag == bookText(body, "old")) tag = bookText(body, "new");
      return bookOk();
    }
    if (action == QLatin1String("update") && method == "PUT") {
      for (BookJson& tag : tags)
        if (bookText(tag, "name") == bookText(body, "name")) tag["color"] = body.value("color", 0LL);
      return bookOk();
    }
    if (action.isEmpty() && method == "DELETE" && body.is_array()) {
      BookJson kept = BookJson::array();
      for (const BookJson& tag : tags)
        if (std::find(body.begin(), body.end(), tag.value("name", BookJson())) == body.end()) kept.push_back(tag);
      tags = std::move(kept);
      return bookOk();
    }
    // An unknown action, or a known one with the wrong method, is a 400 here rather than no
    // answer.
    return bookError(400, "Bad request");
  }
  // The lists that remain can only be read.
  if (method != "GET") return std::nullopt;
  if (path == QLatin1String("/api/device-group/accessible")) return bookReply(200, bookPage(d->deviceGroups, request));
  if (path == QLatin1String("/api/users")) {
    BookJson users = BookJson::array();
    // Built from the account's users on each request, so a user added later shows up without
    // seeding the books again.
    for (const SeedUser& seeded : account.users())
      users.push_back(BookJson{{"name", seeded.name.toStdString()}, {"display_name", seeded.displayName.toStdString()},
                               {"email", seeded.email.toStdString()}, {"status", 1}});
    return bookReply(200, bookPage(users, request));
  }
  if (path == QLatin1String("/api/peers")) return bookReply(200, bookPage(d->devices, request));
  return std::nullopt;
}

} // namespace loopback
