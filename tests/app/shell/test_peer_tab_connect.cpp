// A connection from a peer card of the address-book tab, from a session window to the main window
// with the real multi-window plugin and the stand-in core: the book's alias goes to the core first
// unless the core has one, and a shared book hands over the peer's password or the book's default
// as a shared password.
#include "app_windows_fixture.h"

#include "widgets/peer_card.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ab_model.h"
#include "models/ffi.h"
#include "models/peer_tab_model.h"
#include "test_main.h"
#include "wait_until.h"

#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <stdexcept>

using uiengine::MethodCall;
using uiengine::Value;

namespace {

int openFileTransferWindow(AppWindows& w) {
  await(w.manager().newFileTransfer({.peerId = QStringLiteral("A"), .forceRelay = false}));
  const int id = w.sortedSubWindowIds().back();
  if (!waitUntil([&] { return w.session(id) && AppContext::TestAccess::started(*w.session(id)); }, 30000))
    throw std::runtime_error("the session window did not start");
  return id;
}

// The window's current book: the personal one, or a shared one whose profile may hold a default
// password.
void useBook(AppContext& app, bool personal, const QString& defaultPassword) {
  AbModel& ab = app.globalFFI().abModel();
  AbProfile profile;
  profile.guid = personal ? QStringLiteral("personal-ann") : QStringLiteral("team-1");
  profile.name = personal ? kMyAddressBook : QStringLiteral("team");
  profile.rule = 2;
  if (!defaultPassword.isEmpty())
    profile.info = std::make_shared<const nlohmann::ordered_json>(
        nlohmann::ordered_json{{"password", defaultPassword.toStdString()}});
  auto book = std::make_shared<Ab>(ab, profile, personal);
  ab.addressBooks.update([&](AbBooks& books) { books.set(profile.name, book); });
  ab.currentName_.set(profile.name);
}

} // namespace

class TestPeerTabConnect : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() { core.reset(); }

  void fromTheBookTab_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("personal");
    QTest::addColumn<QString>("defaultPassword");
    QTest::addColumn<QString>("peerPassword");
    QTest::addColumn<QString>("coreAlias"); // the core's alias before the call
    QTest::addColumn<QString>("aliasAfter");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("shared");
    QTest::newRow("personal: the alias goes first, no password")
        << int(PeerTabIndex::ab) << true << "dflt" << "pw" << "" << "desk" << "" << false;
    QTest::newRow("the core's own alias is kept") << int(PeerTabIndex::ab) << true << "" << "" << "mine" << "mine" << "" << false;
    QTest::newRow("shared: the peer's password") << int(PeerTabIndex::ab) << false << "dflt" << "pw" << "" << "desk" << "pw" << true;
    QTest::newRow("shared: the book's default") << int(PeerTabIndex::ab) << false << "dflt" << "" << "" << "desk" << "dflt" << true;
    QTest::newRow("shared without any password") << int(PeerTabIndex::ab) << false << "" << "" << "" << "desk" << "" << false;
    QTest::newRow("another tab: neither alias nor password")
        << int(PeerTabIndex::recent) << false << "dflt" << "pw" << "" << "" << "" << false;
  }
  void fromTheBookTab() {
    QFETCH(int, tab);
    QFETCH(bool, personal);
    QFETCH(QString, defaultPassword);
    QFETCH(QString, peerPassword);
    QFETCH(QString, coreAlias);
    QFETCH(QString, aliasAfter);
    QFETCH(QString, password);
    QFETCH(bool, shared);
    AppWindows w(core);
    const int window = openFileTransferWindow(w);
    AppContext& app = *w.session(window);
    std::optional<Value> received;
    w.script(0, [&received](MethodCall call, int) -> QCoro::Task<Value> {
      if (call.method == QLatin1String("connect")) received = call.arguments;
      co_return Value();
    });
    useBook(app, personal, defaultPassword);
    // A peer of its own per row: the core keeps aliases for the whole process.
    static int row = 0;
    const QString id = QStringLiteral("9007000%1").arg(++row, 2, 10, QLatin1Char('0'));
    await(::core(app).mainSetPeerAlias(id, coreAlias));
    auto peer = std::make_shared<Peer>();
    peer->id = id;
    peer->alias = QStringLiteral("desk");
    peer->password = peerPassword;

    await(connectInPeerTab(app, app.globalFFI(), nullptr, peer, PeerTabIndex(tab)));

    QCOMPARE(await(::core(app).mainGetPeerOption(id, QStringLiteral("alias"))), aliasAfter);
    QVERIFY(waitUntil([&] { return received.has_value(); }));
    const Value* sentId = received->find(QStringLiteral("id"));
    const Value* sentPassword = received->find(QStringLiteral("password"));
    const Value* sentShared = received->find(QStringLiteral("isSharedPassword"));
    QVERIFY2(sentId && sentPassword && sentShared, qPrintable(received->toString()));
    QCOMPARE(sentId->asString(), id);
    QCOMPARE(sentPassword->isString() ? sentPassword->asString() : QString(), password);
    QCOMPARE(sentShared->isBool() && sentShared->asBool(), shared);
  }
};

BRISEN_TEST_MAIN(TestPeerTabConnect)
#include "test_peer_tab_connect.moc"
