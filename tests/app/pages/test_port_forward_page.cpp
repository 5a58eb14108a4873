// The port-forward page in a port-forward window against a demo peer, over real sockets: what the
// add row sends (the host trimmed or "localhost", nothing for blanks or empty ports), the port
// fields' filter, a tunnel on 127.0.0.1 that reaches the test's echo server and refuses
// connections once removed, the banner with the first tunnel, a taken port, and the RDP tab.

#include "desktop/pages/port_forward_page.h"
#include "desktop/pages/tool_tab_page_state.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "widgets/custom_alert_dialog.h"

#include "remote_window_fixture.h"
#include "test_main.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

namespace {

// Each case opens a real RemoteWindow with openWindow, which returns once the peer's information
// is loaded, then works the page through its fields and buttons or by awaiting add and remove.
// Results are read from several sides: the page's tunnel list and rows, the core's call counter,
// and plain sockets on the local port. The window and the echo server are rebuilt for each case,
// and page() looks the page up again on each call, so a case may use page(), fill and addButton
// only after openWindow has succeeded.
const QString kForwardPeer = QStringLiteral("100200300");

std::string forwardDemoPeer() { return "{\"id\": \"" + kForwardPeer.toStdString() + "\", \"platform\": \"Linux\"}"; }

// Listening on port 0 lets the system choose an unused port. The probe closes as it goes out of
// scope, which leaves the number unbound for the tunnel. The result is -1 when listening fails.
int freeForwardPort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : -1;
}

class ForwardEchoServer : public QTcpServer {
public:
  ForwardEchoServer() {
    // One signal may stand for several waiting clients, so the queue is drained until it gives
    // null. Each socket is the context of its own lambda, which ends the connection with the
    // socket.
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection())
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
    });
  }
};

// The echo of the text through 127.0.0.1:port, or "<refused>".
QByteArray throughTunnel(int port, const QByteArray& text) {
  QTcpSocket client;
  bool refused = false;
  // Only a refusal shows that nothing listens on the port, so it is told apart from other errors.
  // Those let the wait below run out and give "<no answer>".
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
        // The echo may come in pieces, so they are gathered until the text's length is reached.
        // The wait also runs the event loop in which the echo server answers, since both live in
        // this thread; a blocking read here would keep the server from replying.
        got += client.readAll();
        return got.size() >= text.size();
      },
      5000);
  return got;
}

// Whether a socket listens on the port, and on which local addresses (as /proc/net/tcp writes them).
QStringList listeningOn(int port) {
  QStringList out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    QFile file(QString::fromLatin1(table));
    if (!file.open(QIODevice::ReadOnly)) continue;
    // The tables write a port as four upper-case hex digits: 8080 is looked for as "1F90".
    const QString portHex = QStringLiteral("%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : file.readAll().split('\n')) {
      // Columns are padded with blanks, so they are squeezed to single ones before the split.
      // Field 1 is then the local address and field 3 the state, where "0A" means listening. The
      // heading line and the empty last line fail this test and drop out.
      const QList<QByteArray> fields = line.simplified().split(' ');
      if (fields.size() < 4 || fields[3] != "0A") continue;
      const QList<QByteArray> local = fields[1].split(':');
      if (local.size() == 2 && QString::fromLatin1(local[1]) == portHex) out << QString::fromLatin1(local[0]);
    }
  }
  return out;
}

} // namespace

class TestPortForwardPage : public RemotePageTestBase {
  Q_OBJECT

  std::unique_ptr<RemoteWindow> window;
  std::unique_ptr<ForwardEchoServer> echo;

  // Null while the tab does not exist yet, which openWindow's wait allows for. The pointer is not
  // kept, because it would dangle once the window is reset.
  PortForwardPage* page() { return qobject_cast<PortForwardPage*>(window->toolTabs().page(kForwardPeer)); }
  // The new window is built before the assignment destroys an old one, so a case that needs a
  // second window resets the first itself. The RDP flag is passed as a JSON fragment with its
  // leading comma.
  bool openWindow(bool rdp) {
    window = std::make_unique<RemoteWindow>(4, kForwardPeer, QSize(900, 600),
                                            rdp ? QStringLiteral(",\"isRDP\":true") : QStringLiteral(",\"isRDP\":false"));
    if (!window->start()) return false;
    // Connected: the peer has told who it is.
    return waitUntil([&] { return page() && page()->ffi() && page()->ffi()->ffiModel().peerInfo().loaded(); }, 10000);
  }
  void fill(const QString& local, const QString& host, const QString& remote) {
    PortForwardPage::TestAccess::localPortField(*page())->setText(local);
    PortForwardPage::TestAccess::remoteHostField(*page())->setText(host);
    PortForwardPage::TestAccess::remotePortField(*page())->setText(remote);
  }
  QPushButton* addButton() { return PortForwardPage::TestAccess::table(*page())->findChild<QPushButton*>(QStringLiteral("addTunnel")); }

private slots:
  void initTestCase() { startCore(); }
  void init() {
    QVERIFY(resetWithPeers({forwardDemoPeer()}));
    echo = std::make_unique<ForwardEchoServer>();
    QVERIFY(echo->listen(QHostAddress::LocalHost, 0));
  }
  void cleanup() {
    // The window goes before the echo server, the reverse of the order in which a case gets them.
    window.reset();
    echo.reset();
  }

  void theAddRowSends_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("sent"); // empty: nothing is sent
    QTest::newRow("empty host") << "" << "localhost";
    QTest::newRow("blanks around") << " h " << "h";
    // Blanks are not taken for an empty field: they trim to nothing and do not fall back to
    // "localhost".
    QTest::newRow("blanks only") << "   " << "";
  }
  void theAddRowSends() {
    QFETCH(QString, host);
    QFETCH(QString, sent);
    QVERIFY(openWindow(false));
    const int port = freeForwardPort();
    // Calls are compared with this count, so those made before this point do not matter.
    const int64_t before = core.calls("session_add_port_forward");
    fill(QString::number(port), host, QStringLiteral("22"));
    const bool added = await(page()->add());
    if (sent.isEmpty()) {
      QVERIFY(!added);
      QCOMPARE(core.calls("session_add_port_forward"), before);
      QCOMPARE(PortForwardPage::TestAccess::remoteHostField(*page())->text(), host); // kept for the user
      QCOMPARE(PortForwardPage::TestAccess::localPortField(*page())->text(), QString::number(port));
      return;
    }
    QVERIFY(added);
    QCOMPARE(core.calls("session_add_port_forward"), before + 1);
    // The order is local port, host, remote port: the host " h " must give {port, "h", 22}.
    const std::vector<PortForward> expected{{port, sent, 22}};
    QCOMPARE(PortForwardPage::TestAccess::tunnels(*page())(), expected);
    QVERIFY(PortForwardPage::TestAccess::localPortField(*page())->text().isEmpty());
    QVERIFY(PortForwardPage::TestAccess::remoteHostField(*page())->text().isEmpty());
    QVERIFY(PortForwardPage::TestAccess::remotePortField(*page())->text().isEmpty());
    // The tunnel is named by its local port. anRdpTab builds on a stored tunnel outliving its
    // window, so this one is removed explicitly.
    await(page()->remove(port));
  }

  void emptyPortsSendNothing_data() {
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("remote");
    QTest::newRow("no local port") << "" << "22";
    QTest::newRow("no remote port") << "8080" << "";
  }
  void emptyPortsSendNothing() {
    QFETCH(QString, local);
    QFETCH(QString, remote);
    QVERIFY(openWindow(false));
    const int64_t before = core.calls("session_add_port_forward");
    // The empty host would stand for "localhost", so the missing port alone is what stops the add.
    fill(local, QString(), remote);
    QVERIFY(!await(page()->add()));
    QCOMPARE(core.calls("session_add_port_forward"), before);
  }

  void portFieldsTakePortsOnly_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("0") << "0" << "0";
    QTest::newRow("65535") << "65535" << "65535";
    // A bad key empties the whole field instead of being dropped: "6553" is fine until the last 6
    // makes it 65536, and "8a" does not end as "8".
    QTest::newRow("65536") << "65536" << "";
    QTest::newRow("leading zero") << "01" << "";
    QTest::newRow("letters") << "8a" << "";
  }
  void portFieldsTakePortsOnly() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QVERIFY(openWindow(false));
    // Keys are typed one by one, so the filter sees each step of the text, as it would with a
    // user.
    QTest::keyClicks(PortForwardPage::TestAccess::localPortField(*page()), typed);
    QCOMPARE(PortForwardPage::TestAccess::localPortField(*page())->text(), kept);
    QTest::keyClicks(PortForwardPage::TestAccess::remotePortField(*page()), typed);
    QCOMPARE(PortForwardPage::TestAccess::remotePortField(*page())->text(), kept);
  }

  // Through the add row's button and a row's close button, over real sockets.
  void aTunnelCarriesTrafficUntilRemoved() {
    QVERIFY(openWindow(false));
    QVERIFY(!PortForwardPage::TestAccess::banner(*page())->isVisible());
    QCOMPARE(PortForwardPage::TestAccess::tableRows(*page()), 1); // the add row
    const int port = freeForwardPort();
    // With no host given the tunnel leads to "localhost", where the echo server listens.
    fill(QString::number(port), QString(), QString::number(echo->serverPort()));
    addButton()->click();
    // click() does not wait for the add to finish, so the list is polled. The banner and the rows
    // are then checked at once and must change together with it.
    QTRY_COMPARE(PortForwardPage::TestAccess::tunnels(*page())().size(), size_t(1));
    QVERIFY(PortForwardPage::TestAccess::banner(*page())->isVisible());
    QCOMPARE(PortForwardPage::TestAccess::tableRows(*page()), 2);
    QCOMPARE(throughTunnel(port, "over the tunnel"), QByteArray("over the tunnel"));
    QCOMPARE(listeningOn(port), QStringList{QStringLiteral("0100007F")});

    // With a single tunnel the first button of this name is the right one.
    QPushButton* close = PortForwardPage::TestAccess::table(*page())->findChild<QPushButton*>(QStringLiteral("removeTunnel"));
    QVERIFY(close);
    close->click();
    QTRY_VERIFY(PortForwardPage::TestAccess::tunnels(*page())().empty());
    QVERIFY(!PortForwardPage::TestAccess::banner(*page())->isVisible());
    QCOMPARE(PortForwardPage::TestAccess::tableRows(*page()), 1);
    QCOMPARE(throughTunnel(port, "gone"), QByteArray("<refused>"));
  }

  // The core refuses a taken port: an error box says why, what was typed stays, the table is not
  // read again.
  void aTakenPortKeepsTheFields() {
    QVERIFY(openWindow(false));
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    fill(QString::number(taken.serverPort()), QStringLiteral("localhost"), QStringLiteral("80"));
    QVERIFY(!await(page()->add()));
    QTRY_COMPARE(window->window.dialogs().size(), 1);
    QString shown;
    // All texts are joined, so the check does not depend on which label holds the title and which
    // the reason.
    for (const QLabel* label : window->window.dialogs().first()->findChildren<QLabel*>()) shown += label->text() + u'\n';
    QVERIFY2(shown.contains(QStringLiteral("Error")) && shown.contains(QStringLiteral("127.0.0.1:%1").arg(taken.serverPort())),
             qPrintable(shown));
    QCOMPARE(PortForwardPage::TestAccess::localPortField(*page())->text(), QString::number(taken.serverPort()));
    QVERIFY(PortForwardPage::TestAccess::tunnels(*page())().empty());
    // Either the read fails because no list is stored, or it succeeds with an empty one. The
    // refresh must run first, as it may change the list that is tested after it.
    QVERIFY(!page()->refreshTunnelConfig() || PortForwardPage::TestAccess::tunnels(*page())().empty()); // nothing was stored
  }

  // A stored list that does not read leaves the table as it was.
  void aStoredListThatDoesNotReadKeepsTheTable_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("no list") << "{'id': 'x'}" << true;
    QTest::newRow("not a list") << "{'port_forwards': 5}" << true;
    QTest::newRow("a port as text") << "{'port_forwards': [['80', 'localhost', 80]]}" << true;
    QTest::newRow("a short item") << "{'port_forwards': [[80, 'localhost']]}" << true;
    QTest::newRow("not JSON") << "{port_forwards" << true;
    QTest::newRow("the core fails") << "refused" << false;
  }
  void aStoredListThatDoesNotReadKeepsTheTable() {
    QFETCH(QString, answer);
    QFETCH(bool, succeeds);
    QVERIFY(openWindow(false));
    const int port = freeForwardPort();
    fill(QString::number(port), QString(), QStringLiteral("22"));
    // A real tunnel is needed first: with an empty table, a list that was kept and one that was
    // wiped would look the same.
    QVERIFY(await(page()->add()));
    const std::vector<PortForward> before = PortForwardPage::TestAccess::tunnels(*page())();
    QCOMPARE(before.size(), size_t(1));
    // The rows write single quotes to stay readable; JSON needs double ones.
    const std::string text = QString(answer).replace(QLatin1Char('\''), QLatin1Char('"')).toStdString();
    // Scripted only after the add has finished, so that the refresh below gets this answer and the
    // add does not.
    core.scriptSync("main_get_peer_sync", nlohmann::json::array({text, succeeds}).dump());
    QVERIFY(!page()->refreshTunnelConfig());
    QCOMPARE(PortForwardPage::TestAccess::tunnels(*page())(), before);
    QCOMPARE(PortForwardPage::TestAccess::tableRows(*page()), 2);
    await(page()->remove(port));
  }

  // An RDP tab: the banner always, one row under the header, and the stored tunnels never read.
  void anRdpTab() {
    QVERIFY(openWindow(false));
    // A tunnel is stored through a normal tab first, otherwise the empty list in the RDP tab would
    // prove nothing.
    const int port = freeForwardPort();
    fill(QString::number(port), QString(), QStringLiteral("3389"));
    QVERIFY(await(page()->add()));
    window.reset();

    QVERIFY(openWindow(true));
    QVERIFY(page()->isRdp());
    QVERIFY(PortForwardPage::TestAccess::banner(*page())->isVisible());
    QCOMPARE(PortForwardPage::TestAccess::tableRows(*page()), 1);
    QVERIFY(PortForwardPage::TestAccess::tunnels(*page())().empty());
    // No text field in the table means that there is no add row.
    QVERIFY(!PortForwardPage::TestAccess::table(*page())->findChild<QLineEdit*>());
    const int64_t before = core.calls("session_new_rdp");
    auto* newRdp = PortForwardPage::TestAccess::table(*page())->findChild<QPushButton*>(QStringLiteral("newRdp"));
    QVERIFY(newRdp);
    newRdp->click();
    QTRY_COMPARE(core.calls("session_new_rdp"), before + 1);
  }
};

BRISEN_TEST_MAIN(TestPortForwardPage)
#include "test_port_forward_page.moc"
