// A port-forward session's tunnels over real sockets: a listener on 127.0.0.1 per stored forward
// while the session is connected, each connection relayed to a loopback host's port (any other
// host's connections are closed), a taken port refused without storing anything, and a removed
// or ended tunnel refusing connections.

#include "session_fixture.h"
#include "test_json.h"
#include "platform/core/sessions/port_tunnels.h"
#include "platform/core/sessions/session_channels.h"
#include "test_main.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

using namespace tavrisol;

namespace {

// Answers every byte it gets with the same byte.
class EchoServer : public QTcpServer {
public:
  // One newConnection signal may stand for several waiting connections, so they are taken until
  // none is left. The socket is also the context of its own handler, so the handler goes away with
  // it.
  EchoServer() {
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        ++accepted;
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
      }
    });
  }
  // Counts connections that got as far as the target. Zero proves that a tunnel never reached it.
  int accepted = 0;
};

// A port nothing listens on now.
int freePort() {
  // Port 0 lets the system choose. The probe stops listening when it goes out of scope, which
  // leaves the number free for the caller. -1 means that listening failed.
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return -1;
  return probe.serverPort();
}

// The rdp test sets one more flag on the result.
SessionAddParams portForward(const std::string& peerId) {
  SessionAddParams p;
  p.peerId = peerId;
  p.isPortForward = true;
  return p;
}

// What a client of 127.0.0.1:port gets back for the text: the echo, "" when the connection was
// closed on it, "<refused>" when nothing listens.
QByteArray roundTrip(int port, const QByteArray& text) {
  // The waits use qWaitFor because it keeps the event loop running. The echo server lives on this
  // same thread and could not answer during a blocking wait.
  QTcpSocket client;
  bool refused = false;
  // Only a refusal sets the flag. A connection closed by the other side also reports an error, but
  // must end as an empty or partial answer.
  QObject::connect(&client, &QTcpSocket::errorOccurred, &client, [&](QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::ConnectionRefusedError) refused = true;
  });
  client.connectToHost(QHostAddress::LocalHost, quint16(port));
  if (!QTest::qWaitFor([&] { return refused || client.state() == QAbstractSocket::ConnectedState; }, 5000))
    return "<no answer>";
  if (refused) return "<refused>";
  client.write(text);
  QByteArray got;
  (void)QTest::qWaitFor(
      [&] {
        // Data may come back in pieces, so it is collected until as many bytes have arrived as
        // were sent or the connection is down. After a timeout the partial answer is returned, and
        // the caller's comparison fails.
        got += client.readAll();
        return got.size() >= text.size() || client.state() == QAbstractSocket::UnconnectedState;
      },
      5000);
  return got;
}

// The local addresses (as /proc/net/tcp writes them) that listen on the port.
QStringList listeningAddresses(int port) {
  // Reads the system's own socket tables, because connecting cannot tell a loopback listener from
  // one on all addresses: both answer on 127.0.0.1.
  QStringList out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    QFile file(QString::fromLatin1(table));
    if (!file.open(QIODevice::ReadOnly)) continue;
    // The tables write ports as four upper-case hex digits, so 8080 is looked for as "1F90".
    const QString portHex = QStringLiteral("%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : file.readAll().split('\n')) {
      // simplified() squeezes the column padding to single spaces, leaving the local address in
      // field 1 and the state in field 3. The heading has no "0A" there, and the empty piece after
      // the last newline has too few fields.
      const QList<QByteArray> fields = line.simplified().split(' ');
      if (fields.size() < 4 || fields[3] != "0A") continue; // listening
      // The field reads address:port, as in "0100007F:1F90". The port is compared and the address
      // is kept.
      const QList<QByteArray> local = fields[1].split(':');
      if (local.size() == 2 && QString::fromLatin1(local[1]) == portHex) out << QString::fromLatin1(local[0]);
    }
  }
  return out;
}

} // namespace

// Each test gets a new registry with peer "111" and a new echo server from init(), and starts its
// own session, since some need to act before the connection exists.
class TestCoreSessionsTunnels : public QObject {
  Q_OBJECT

  std::unique_ptr<SessionRegistry> registry;
  // Holds the session together with its recorder. It is empty until a test starts a session, so
  // channels() must not be called earlier.
  Started started;
  std::unique_ptr<EchoServer> server;
  EchoServer& echo() { return *server; }

  SessionChannels& channels() { return started.session->channels(); }
  // Returns the outcome and leaves the check to the caller, because a QVERIFY in a helper would
  // leave only the helper and let the test run on.
  bool connectSession() {
    started = start(*registry, portForward("111"));
    return started.recorder->waitForEvent("connection_ready");
  }

private slots:
  // Runs before every test and every data row, so ports and stored forwards do not carry over.
  void init() {
    registry = std::make_unique<SessionRegistry>(std::vector<DemoPeer>{testPeer("111")});
    server = std::make_unique<EchoServer>();
    QVERIFY(server->listen(QHostAddress::LocalHost, 0));
  }
  // Runs after failed tests too. The session and its recorder are let go first, then the registry
  // that made the session, and last the server its tunnels point at.
  void cleanup() {
    started = {};
    registry.reset();
    server.reset();
  }

  // Three spellings of the same target. The stored forward must keep the spelling it was given,
  // "LocalHost" included.
  void aTunnelCarriesAConnectionToTheLoopbackPort_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("localhost") << "localhost";
    QTest::newRow("upper case") << "LocalHost";
    QTest::newRow("address") << "127.0.0.1";
  }
  void aTunnelCarriesAConnectionToTheLoopbackPort() {
    QFETCH(QString, host);
    QVERIFY(connectSession());
    const int port = freePort();
    channels().addPortForward(port, host.toStdString(), echo().serverPort());
    QCOMPARE(roundTrip(port, "hello, tunnel"), QByteArray("hello, tunnel"));
    // A second connection of the same tunnel is relayed too.
    QCOMPARE(roundTrip(port, QByteArray(200000, 'x')).size(), 200000);
    // Two clients made two connections at the target, so the tunnel opens one per client and does
    // not share a single one.
    QCOMPARE(echo().accepted, 2);
    // A stored forward is listed as local port, host and target port, for example
    // [40000,"localhost",50000].
    QCOMPARE(channels().portForwards(), test_json::parse(QStringLiteral(R"([[%1,"%2",%3]])")
                                                             .arg(port)
                                                             .arg(host)
                                                             .arg(echo().serverPort())
                                                             .toStdString()));
  }

  void theListenerIsOnLoopbackOnly() {
    QVERIFY(connectSession());
    const int port = freePort();
    channels().addPortForward(port, "localhost", echo().serverPort());
    // 127.0.0.1 as /proc writes it, and nothing on the other addresses or on IPv6.
    QCOMPARE(listeningAddresses(port), QStringList{QStringLiteral("0100007F")});
  }

  void aRemovedTunnelRefusesConnections() {
    QVERIFY(connectSession());
    const int port = freePort();
    channels().addPortForward(port, "localhost", echo().serverPort());
    // Proves that the tunnel worked, so the refusal after the removal is really caused by the
    // removal.
    QCOMPARE(roundTrip(port, "one"), QByteArray("one"));
    channels().removePortForward(port);
    QCOMPARE(roundTrip(port, "two"), QByteArray("<refused>"));
    QCOMPARE(channels().portForwards(), nlohmann::ordered_json::array());
  }

  // The port is held by another socket for the whole test. The call must throw before it stores
  // anything, or the forward would come back with the next connection.
  void aTakenPortFailsTheCallAndStoresNothing() {
    QVERIFY(connectSession());
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, channels().addPortForward(taken.serverPort(), "localhost", echo().serverPort()));
    QCOMPARE(channels().portForwards(), nlohmann::ordered_json::array());
    // Somebody does listen on this port, but isOpen() answers for the session's own listeners.
    QVERIFY(!channels().tunnels().isOpen(taken.serverPort()));
  }

  void anotherHostsConnectionsAreClosed() {
    QVERIFY(connectSession());
    const int port = freePort();
    channels().addPortForward(port, "10.0.0.2", 22);
    // An empty answer, unlike "<refused>", means that the local listener took the connection and
    // then closed it.
    QCOMPARE(roundTrip(port, "anyone?"), QByteArray());
    QCOMPARE(echo().accepted, 0);
  }

  // Here the host is allowed but its port is dead. The client is accepted before the target is
  // tried, so it too sees a closed connection and not a refusal.
  void nothingListeningAtTheTargetClosesTheConnection() {
    QVERIFY(connectSession());
    const int port = freePort();
    channels().addPortForward(port, "localhost", freePort());
    QCOMPARE(roundTrip(port, "anyone?"), QByteArray());
  }

  // The peer's stored forwards listen while the session is connected, and only then.
  void storedTunnelsListenWhileConnected() {
    const int port = freePort();
    // Stored under the peer's id in the registry's options before any session exists; the session
    // must pick it up on connecting.
    registry->options().addPortForward("111", port, "localhost", echo().serverPort());
    started = start(*registry, portForward("111"));
    QVERIFY(started.recorder->waitForEvent("connection_ready"));
    QCOMPARE(roundTrip(port, "stored"), QByteArray("stored"));
    started.session->peerWentOffline();
    QCOMPARE(roundTrip(port, "gone"), QByteArray("<refused>"));
    started.session->reconnect(false);
    // Polls the listener itself, since the recorder still holds connection_ready from the first
    // connection and cannot tell the second one by name.
    QVERIFY(QTest::qWaitFor([&] { return channels().tunnels().isOpen(port); }, 5000));
    QCOMPARE(roundTrip(port, "back"), QByteArray("back"));
    registry->close(kSid);
    QCOMPARE(roundTrip(port, "closed"), QByteArray("<refused>"));
  }

  // Before the connection a forward is stored when its port is free, and listens once connected.
  void aForwardAddedBeforeTheConnectionListensOnceConnected() {
    // Adding and starting are done as separate steps here, which leaves room to add a forward to a
    // session that is not connected yet.
    started = {registry->add(kSid, portForward("111")), std::make_unique<SessionStreamRecorder>()};
    const int port = freePort();
    channels().addPortForward(port, "localhost", echo().serverPort());
    QVERIFY(!channels().tunnels().isOpen(port));
    started.session->start(started.recorder->stream(), std::nullopt);
    QVERIFY(started.recorder->waitForEvent("connection_ready"));
    QCOMPARE(roundTrip(port, "later"), QByteArray("later"));
  }

  // Other kinds of session keep forwards with the peer but listen on nothing.
  void anRdpSessionListensOnNothing() {
    auto params = portForward("111");
    // isPortForward stays set, so this flag alone must keep the listeners from opening. Adding the
    // forward still succeeds.
    params.isRdp = true;
    started = start(*registry, params);
    QVERIFY(started.recorder->waitForEvent("connection_ready"));
    const int port = freePort();
    channels().addPortForward(port, "localhost", echo().serverPort());
    QCOMPARE(roundTrip(port, "rdp"), QByteArray("<refused>"));
  }

  void loopbackHosts_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("localhost") << "localhost" << true;
    QTest::newRow("127.1.2.3") << "127.1.2.3" << true;
    QTest::newRow("::1") << "::1" << true;
    QTest::newRow("[::1]") << "[::1]" << true;
    QTest::newRow("lan address") << "192.168.1.2" << false;
    QTest::newRow("a name") << "example.com" << false;
    QTest::newRow("localhost with more") << "localhost.evil.example" << false;
    QTest::newRow("128.0.0.1") << "128.0.0.1" << false;
    QTest::newRow("empty") << "" << false;
  }
  void loopbackHosts() {
    QFETCH(QString, host);
    QFETCH(bool, loopback);
    QCOMPARE(PortTunnels::isLoopbackHost(host.toStdString()), loopback);
  }
};

BRISEN_TEST_GUILESS_MAIN(TestCoreSessionsTunnels)
#include "test_core_sessions_tunnels.moc"
