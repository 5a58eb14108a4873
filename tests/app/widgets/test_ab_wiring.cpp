// The address book and the accessible devices in a started main window, offscreen, against the
// loopback API server and the stand-in core: what the book tab shows from the cache and from the
// server, restarts without the server, the pulls of a login and of the tab, and the logout of a
// refused token.
#include "widgets/animated_rotation_widget.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"
#include "widgets/login.h"
#include "widgets/peer_card.h"
#include "widgets/peer_tab_page.h"
#include "widgets/peers_view.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ab_model.h"
#include "models/ffi.h"
#include "models/group_model.h"
#include "models/peer_tab_model.h"
#include "models/user_model.h"

#include "account_window.h"
#include "bridge_fixture.h"
#include "loopback_api_server.h"
#include "message_log.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <QLineEdit>
#include <QTest>

#include <cmath>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

const QString kAnn = QStringLiteral(R"({"name":"ann","display_name":"Ann","avatar":"","status":1})");

Json bookSeed() {
  return Json::parse(js("{'books': [{'guid': 'personal-ann', 'name': 'My address book', 'owner': 'ann', 'personal': true,"
                        " 'peers': [{'id': '900800001'}, {'id': '900800002'}]}],"
                        " 'devices': [{'id': '900800100', 'user_name': 'ann'}]}"));
}

// The cache the last run left: one cached peer of ann's book, under the token.
QString cacheOf(const QString& token) {
  const Json entry{{"guid", "personal-ann"}, {"name", "My address book"}, {"tags", Json::array()},
                   {"peers", Json::array({Json{{"id", "900800009"}, {"hash", "h"}}})}, {"tag_colors", "{}"}};
  return QString::fromStdString(Json{{"access_token", token.toStdString()}, {"ab_entries", Json::array({entry})}}.dump());
}

struct BookWindow : AccountWindow {
  PeerTabPage* page() {
    PeerTabPage* found = nullptr;
    waitUntil([&] { return (found = host.findChild<PeerTabPage*>()) != nullptr; });
    return found;
  }
  // The ids the book tab's view shows, in order.
  QStringList shownIds() {
    PeerTabPage* p = page();
    QStringList ids;
    if (!p || !PeerTabPage::TestAccess::currentView(*p) ||
        PeersView::TestAccess::tab(*PeerTabPage::TestAccess::currentView(*p)) != PeerTabIndex::ab)
      return ids;
    for (int i = 0; i < PeersView::TestAccess::model(*PeerTabPage::TestAccess::currentView(*p)).rowCount(); ++i)
      ids << PeersView::TestAccess::model(*PeerTabPage::TestAccess::currentView(*p)).peerAt(i)->id;
    ids.sort();
    return ids;
  }
  // No pull runs any more: the window may end without requests in flight.
  bool settled() {
    return waitUntil([this] {
      AbModel& ab = global().abModel();
      return !ab.abPulling && !ab.current().pulling && !global().groupModel().groupLoading();
    });
  }
};

} // namespace

class TestAbWiring : public QObject {
  Q_OBJECT
  StandInCore core;

  // What the core keeps before the window starts: the server, the login, the book tab as the one
  // shown, the cache (when given).
  void stored(const QString& api, const QString& token, const QString& cache = {}) {
    BridgeWindow bare(core);
    await(bare.bridge().mainSetOption(QStringLiteral("api-server"), api));
    await(bare.bridge().mainSetLocalOption(QStringLiteral("access_token"), token));
    await(bare.bridge().mainSetLocalOption(QStringLiteral("user_info"), token.isEmpty() ? QString() : kAnn));
    await(bare.bridge().setLocalUiOption(QStringLiteral("peer-tab-index"), QStringLiteral("3")));
    await(bare.bridge().mainClearAb());
    await(bare.bridge().mainClearGroup());
    if (!cache.isEmpty()) await(bare.bridge().mainSaveAb(cache));
  }

  // ann on the server with her book and signed in: the window started and showing the book.
  bool startSignedIn(loopback::ApiServer& server, BookWindow& w) {
    if (!server.books().seed(QByteArray::fromStdString(bookSeed().dump()))) return false;
    server.account().addUser({QStringLiteral("ann"), QStringLiteral("Ann"), {}, QStringLiteral("pw"), {}});
    stored(server.url(QString()), server.account().issueToken(QStringLiteral("ann")));
    return w.start() && waitUntil([&w] { return w.shownIds() == QStringList{"900800001", "900800002"}; });
  }

private slots:
  void init() { core.reset(); }

  // A stored login and cache: the view shows the cached peer while the server holds its answer,
  // then the server's peers.
  void cachedThenServer() {
    loopback::ApiServer server;
    QVERIFY(server.books().seed(QByteArray::fromStdString(bookSeed().dump())));
    server.account().addUser({QStringLiteral("ann"), QStringLiteral("Ann"), {}, QStringLiteral("pw"), {}});
    const QString token = server.account().issueToken(QStringLiteral("ann"));
    stored(server.url(QString()), token, cacheOf(token));
    server.scriptNext(QStringLiteral("/api/currentUser"), {200, {}, kAnn.toUtf8(), {}, false, 4000});
    BookWindow w;
    QVERIFY(w.start());
    QTRY_COMPARE(w.shownIds(), QStringList{"900800009"});
    QCOMPARE(server.requestsTo(QStringLiteral("/api/ab/personal")).size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(w.shownIds(), (QStringList{"900800001", "900800002"}), 12000);
    QCOMPARE(server.requestsTo(QStringLiteral("/api/ab/personal")).size(), 1);
    QTRY_COMPARE(server.requestsTo(QStringLiteral("/api/users")).size(), 1);
    QVERIFY(w.settled());
  }

  // Without the server, two starts in a row show the cached book both times.
  void restartsOffline() {
    loopback::RefusedPort offline;
    stored(offline.url(QString()), QStringLiteral("tok"), cacheOf(QStringLiteral("tok")));
    for (int start = 0; start < 2; ++start) {
      BookWindow w;
      QVERIFY(w.start());
      QTRY_COMPARE(w.shownIds(), QStringList{"900800009"});
      QTRY_VERIFY(!w.user().networkError().isEmpty());
      core.waitIdle();
    }
  }

  // A login through the dialog pulls the books and the devices once.
  void loginPullsOnce() {
    loopback::ApiServer server;
    QVERIFY(server.books().seed(QByteArray::fromStdString(bookSeed().dump())));
    server.account().addUser({QStringLiteral("ann"), QStringLiteral("Ann"), {}, QStringLiteral("pw"), {}});
    stored(server.url(QString()), QString());
    BookWindow w;
    QVERIFY(w.start());
    auto result = settle(loginDialog(*w.app, w.app->globalFFI()));
    QTRY_VERIFY(w.top() && w.top()->findChild<QLineEdit*>(QStringLiteral("loginUserName")));
    QTest::keyClicks(w.top()->findChild<QLineEdit*>(QStringLiteral("loginUserName")), QStringLiteral("ann"));
    QTest::keyClicks(w.top()->findChild<QLineEdit*>(QStringLiteral("loginPassword")), QStringLiteral("pw"));
    w.key(Qt::Key_Return);
    QTRY_VERIFY(result->done);
    QCOMPARE(server.requestsTo(QStringLiteral("/api/ab/personal")).size(), 1);
    QCOMPARE(server.requestsTo(QStringLiteral("/api/peers")).size(), 1);
    QTRY_COMPARE(w.shownIds(), (QStringList{"900800001", "900800002"}));
    QCOMPARE(w.global().groupModel().peers().size(), size_t(1));
    QVERIFY(w.settled());
  }

  // A login dialog the user closes pulls the books and the devices too; one the window's dialog
  // manager takes away does not.
  void closedLoginDialogPulls_data() {
    QTest::addColumn<bool>("byUser");
    QTest::newRow("closed by the user") << true;
    QTest::newRow("dismissed") << false;
  }
  void closedLoginDialogPulls() {
    QFETCH(bool, byUser);
    loopback::ApiServer server;
    BookWindow w;
    QVERIFY(startSignedIn(server, w));
    QTRY_COMPARE(server.requestsTo(QStringLiteral("/api/users")).size(), 1);
    QVERIFY(w.settled());
    auto result = settle(loginDialog(*w.app, w.app->globalFFI()));
    QTRY_VERIFY(w.top() && w.top()->findChild<QLineEdit*>(QStringLiteral("loginUserName")));
    if (byUser) w.key(Qt::Key_Escape);
    else w.global().dialogManager().dismissAll();
    QTRY_VERIFY(result->done);
    QCOMPARE(*result->value, byUser ? std::optional<bool>(false) : std::nullopt);
    // The dialog's answer comes after the pulls it started.
    const qsizetype pulls = byUser ? 2 : 1;
    QCOMPARE(server.requestsTo(QStringLiteral("/api/ab/personal")).size(), pulls);
    QCOMPARE(server.requestsTo(QStringLiteral("/api/users")).size(), pulls);
    QVERIFY(w.settled());
  }

  // A 401 of the books' settings, the devices or the current user logs out and empties both models
  // and their caches.
  void refusedTokenLogsOut_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("/api/ab/settings") << "/api/ab/settings";
    QTest::newRow("/api/users") << "/api/users";
    QTest::newRow("/api/currentUser") << "/api/currentUser";
  }
  void refusedTokenLogsOut() {
    QFETCH(QString, path);
    loopback::ApiServer server;
    QVERIFY(server.books().seed(QByteArray::fromStdString(bookSeed().dump())));
    server.account().addUser({QStringLiteral("ann"), QStringLiteral("Ann"), {}, QStringLiteral("pw"), {}});
    const QString token = server.account().issueToken(QStringLiteral("ann"));
    stored(server.url(QString()), token, cacheOf(token));
    BookWindow w;
    QVERIFY(w.start());
    QTRY_COMPARE(w.shownIds(), (QStringList{"900800001", "900800002"}));
    QTRY_COMPARE(w.global().groupModel().peers().size(), size_t(1));
    core.waitIdle();
    QVERIFY(!await(w.bridge().mainLoadAb()).isEmpty());
    server.scriptNext(path, {401, {}, R"({"error":"Unauthorized"})"});
    await(w.user().refreshCurrentUser());
    QTRY_VERIFY(w.local("access_token").isEmpty());
    QTRY_VERIFY(w.user().userName().isEmpty());
    QTRY_COMPARE(w.global().abModel().bookCount(), 0);
    QTRY_VERIFY(w.global().groupModel().peers().empty());
    core.waitIdle();
    QTRY_VERIFY(await(w.bridge().mainLoadAb()).isEmpty());
    QVERIFY(await(w.bridge().mainLoadGroup()).isEmpty());
    QVERIFY(w.settled());
  }

  // A 401 whose logout the store refuses: the user is logged out on screen all the same, and the log
  // says, in the category of the model that saw the 401, that the login stays stored.
  void aRefusedTokenTheStoreKeepsIsLogged_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("warning");
    QTest::newRow("/api/ab/personal") << "/api/ab/personal"
                                      << "brisen.account.ab: the logout of a refused token failed: the store is read-only";
    QTest::newRow("/api/users") << "/api/users"
                                << "brisen.account.groups: the logout of a refused token failed: the store is read-only";
    QTest::newRow("/api/currentUser")
        << "/api/currentUser" << "brisen.account.user: the logout the server asked for failed: the store is read-only";
  }
  void aRefusedTokenTheStoreKeepsIsLogged() {
    QFETCH(QString, path);
    QFETCH(QString, warning);
    loopback::ApiServer server;
    BookWindow w;
    QVERIFY(startSignedIn(server, w));
    QVERIFY(w.settled());
    core.waitIdle();
    const QString token = w.local("access_token");
    MessageLog log;
    // Both keys of the login: the reset clears the token, then the user.
    for (int i = 0; i < 2; ++i)
      core.scriptPosts("main_set_local_option", R"([[1, "INTERNAL", "the store is read-only", null]])");
    server.scriptNext(path, {401, {}, R"({"error":"Unauthorized"})"});
    if (path == QLatin1String("/api/ab/personal")) await(w.global().abModel().pullAb(ForcePullAb::listAndCurrent));
    else if (path == QLatin1String("/api/users")) await(w.global().groupModel().pull(true));
    else await(w.user().refreshCurrentUser());
    QTRY_VERIFY(w.user().userName().isEmpty());
    QTRY_COMPARE(log.count(warning), 1);
    QCOMPARE(w.local("access_token"), token);
    QVERIFY(w.settled());
  }

  // Choosing the book tab twice pulls the list once; Refresh pulls it again.
  void tabPullsOnceRefreshAgain() {
    loopback::ApiServer server;
    QVERIFY(server.books().seed(QByteArray::fromStdString(bookSeed().dump())));
    server.account().addUser({QStringLiteral("ann"), QStringLiteral("Ann"), {}, QStringLiteral("pw"), {}});
    const QString token = server.account().issueToken(QStringLiteral("ann"));
    stored(server.url(QString()), token);
    // The start's refresh fails, so it pulls nothing.
    server.scriptNext(QStringLiteral("/api/currentUser"), {200, {}, "{\"error\":\"later\"}"});
    BookWindow w;
    QVERIFY(w.start());
    QTRY_VERIFY(!w.user().networkError().isEmpty());
    w.user().networkError.set(QString());
    QCOMPARE(server.requestsTo(QStringLiteral("/api/ab/personal")).size(), 0);
    PeerTabPage* page = w.page();
    QVERIFY(page);
    page->handleTabSelection(0);
    page->handleTabSelection(3);
    page->handleTabSelection(0);
    page->handleTabSelection(3);
    QTRY_COMPARE(w.shownIds(), (QStringList{"900800001", "900800002"}));
    QCOMPARE(server.requestsTo(QStringLiteral("/api/ab/personal")).size(), 1);
    QVERIFY(PeerTabPage::TestAccess::abRefreshButton(*page)->isVisibleTo(page));
    QTest::mouseClick(PeerTabPage::TestAccess::abRefreshButton(*page), Qt::LeftButton);
    QTRY_COMPARE(server.requestsTo(QStringLiteral("/api/ab/personal")).size(), 2);
    QVERIFY(w.settled());
  }

  // The book tab's refresh button turns while the current book loads, also for a pull the page did
  // not start, and stops with it.
  void refreshSpinsWhileTheBookLoads() {
    loopback::ApiServer server;
    BookWindow w;
    QVERIFY(startSignedIn(server, w));
    QVERIFY(w.settled());
    auto* refresh = qobject_cast<RotatingBox*>(PeerTabPage::TestAccess::abRefreshButton(*w.page()));
    QVERIFY(refresh && refresh->isVisibleTo(w.page()));
    QTRY_COMPARE(RotatingBox::TestAccess::shownTurns(*refresh), RotatingBox::TestAccess::turns(*refresh));
    const double before = RotatingBox::TestAccess::turns(*refresh);
    loopback::Reply slow{200, {}, R"({"total":0,"data":[]})"};
    slow.delayMs = 1000;
    server.scriptNext(QStringLiteral("/api/ab/peers"), slow);
    AbModel& ab = w.global().abModel();
    auto pull = settle(ab.pullAb(ForcePullAb::current));
    QTRY_VERIFY(ab.currentAbLoading());
    QTRY_VERIFY(RotatingBox::TestAccess::turns(*refresh) >= before + 2); // a turn after a turn
    QVERIFY(!pull->done);
    QTRY_VERIFY_WITH_TIMEOUT(pull->done, 5000);
    QVERIFY(!ab.currentAbLoading());
    QTRY_COMPARE(RotatingBox::TestAccess::shownTurns(*refresh), RotatingBox::TestAccess::turns(*refresh));
    const double last = RotatingBox::TestAccess::turns(*refresh);
    QCOMPARE(last, std::floor(last)); // upright
    QVERIFY(w.settled());
  }
};

BRISEN_TEST_MAIN(TestAbWiring)
#include "test_ab_wiring.moc"
