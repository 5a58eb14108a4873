// The address-book and accessible-devices models of an unstarted main window against the loopback
// API server and the stand-in core, on a clock driven by hand: the book rules, the list and book
// pulls, the legacy document, the device groups, the cache, the sync from recent sessions and the
// edits.
#include "models/ab_model.h"
#include "models/ffi.h"
#include "models/group_model.h"
#include "models/user_model.h"

#include "bridge_fixture.h"
#include "generated_bridge/tavrisol_impl.h"
#include "loopback_api_server.h"
#include "message_log.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "tests/app/widgets/main_window_context.h"

#include <QLoggingCategory>
#include <QTest>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <dlfcn.h>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// A main window's app-wide session object signed in as ann on the server, its toasts recorded by kind.
struct AbWindow {
  MainWindowContext ctx;
  loopback::ApiServer server;
  QString token;
  QStringList toasts;

  // Prepares a signed-in state without a login request: the server's address and a token go into
  // the core's options and the name into the user model. It answers false when the window or the
  // server did not start, so callers wrap it in QVERIFY, which ends the test there.
  bool init() {
    if (!ctx.init() || !server.isListening()) return false;
    TavrisolImpl& core = ctx.bridge();
    await(core.mainSetOption(QStringLiteral("api-server"), server.url(QString())));
    // The user must exist before a token is issued for it. Tests that seed no books still find
    // ann's personal book on the server, under the guid "personal-ann" that their request paths
    // use.
    server.account().addUser({QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("ann@x.test"), QStringLiteral("pw"), {}});
    token = server.account().issueToken(QStringLiteral("ann"));
    await(core.mainSetLocalOption(QStringLiteral("access_token"), token));
    await(core.mainSetLocalOption(QStringLiteral("sync-ab-with-recent-sessions"), QString()));
    await(core.setLocalUiOption(QStringLiteral("current-ab-name"), QString()));
    // Both caches are emptied so that what a test later finds in the models or in the cache comes
    // from its own pulls.
    await(core.mainClearAb());
    await(core.mainClearGroup());
    ctx.ffi->userModel().userName.set(QStringLiteral("ann"));
    // The three callbacks write to one list under different prefixes, so a test can compare kind,
    // text and order at once, as in "error: no" or "tip: ...". They capture this, so the AbWindow
    // must stay where it is once init has run.
    ctx.ffi->ui().coreToast = [this](QString type, QString text, std::chrono::milliseconds) { toasts << type + ": " + text; };
    ctx.ffi->ui().toast = [this](QString text, QPointF) { toasts << QStringLiteral("info: ") + text; };
    ctx.ffi->ui().tipToast = [this](QString text) { toasts << QStringLiteral("tip: ") + text; };
    return true;
  }
  AbModel& ab() { return ctx.ffi->abModel(); }
  // The list and the current book pulled: the first pull chooses the book and pulls it beside
  // the list's own pull, which does not wait for it.
  bool pullAll() {
    // Awaiting the pull covers the list only. The chosen book is still being read when this
    // returns, hence the second wait below.
    await(ab().pullAb(ForcePullAb::listAndCurrent));
    // Both conditions are needed: before the list arrives nothing is being pulled either, so the
    // flag alone would already read as finished. True means the pull has ended, not that it
    // succeeded: listPullFailure passes here with an HTTP 500 and then looks at listPullError().
    return waitUntil([this] { return ab().bookCount() > 0 && !ab().current().pulling; });
  }
  GroupModel& groups() { return ctx.ffi->groupModel(); }
  TavrisolImpl& bridge() { return ctx.bridge(); }
  bool seed(const Json& json) { return server.books().seed(QByteArray::fromStdString(json.dump())); }
  // What the server has stored, as opposed to what the model believes. The legacy push test uses
  // it to see that the last document really arrived.
  Json state() { return Json::parse(server.books().state().toStdString()); }
  // The queries of the requests to the path, in order.
  QStringList queries(const QString& path) {
    // Only the query part is kept, as sent, so comparing it whole also fixes the order of the
    // parameters.
    QStringList out;
    for (const loopback::Request& r : server.requestsTo(path)) out << r.query;
    return out;
  }
  QStringList ids(const BaseAb& book) {
    QStringList out;
    for (const PeerPtr& peer : book.peers()) out << peer->id;
    return out;
  }
};

// The hostname key is present even when no name is given. Json is the ordered variant of the
// library's type, so keys keep the order in which they are written here.
Json peerMap(const char* id, const char* hostname = "") { return Json{{"id", id}, {"hostname", hostname}}; }

// Makes consecutive six-digit ids: count 150 from 0 gives 100000 to 100149, enough to fill one
// page of 100 and half of a second.
Json pagedPeers(int count, int from = 0) {
  Json list = Json::array();
  for (int i = from; i < from + count; ++i) list.push_back(peerMap(std::to_string(100000 + i).c_str()));
  return list;
}

// Replies of one path in order, each a status and a JSON body.
void scriptJson(loopback::ApiServer& server, const QString& path, int status, const Json& body) {
  // The script must be set right before the request it is meant for. An earlier request to the
  // same path, such as one made by pullAll(), would use it up.
  server.scriptNext(path, {status, {}, QByteArray::fromStdString(body.dump())});
}

// Turns single-quoted JSON into bytes, the type of the data columns that hold JSON.
QByteArray js2(const char* text) { return QByteArray::fromStdString(js(text)); }

using AddRecentPeer = bool (*)(const char*);

} // namespace

class TestAbModel : public QObject {
  Q_OBJECT
  StandInCore core;

  bool addRecentPeer(const Json& record) {
    // The hook is looked up by name at run time, so the compiler cannot check its signature:
    // AddRecentPeer has to match the core's function by hand. A core without the symbol gives
    // false instead of a call through null.
    auto add = reinterpret_cast<AddRecentPeer>(dlsym(core.handle(), "tavrisol_test_add_recent_peer"));
    // The dumped text is a temporary that lives until the end of this statement, so the pointer is
    // valid just for the duration of the call.
    return add && add(record.dump().c_str());
  }

private slots:
  // Qt Test calls this before each test function and again before each data row. The core is
  // shared by the whole class, so options, call records and recent peers of one row would
  // otherwise reach the next.
  void init() { core.reset(); }

  // ---- Rules

  void canWrite_data() {
    QTest::addColumn<bool>("personal");
    QTest::addColumn<int>("rule");
    QTest::addColumn<bool>("writable");
    QTest::newRow("shared, read-only") << false << 1 << false;
    QTest::newRow("shared, rule 0") << false << 0 << false;
    // Among shared books 2 is the lowest rule in this table that allows writing; 0 and 1 both
    // refuse it.
    QTest::newRow("shared, read/write") << false << 2 << true;
    QTest::newRow("shared, full control") << false << 3 << true;
    // Being personal outweighs the rule: the same 1 that makes a shared book read-only has no
    // effect here.
    QTest::newRow("personal, its rule 1") << true << 1 << true;
  }
  void canWrite() {
    QFETCH(bool, personal);
    QFETCH(int, rule);
    QFETCH(bool, writable);
    AbWindow w;
    QVERIFY(w.init());
    // The book is built directly from a profile and never pulled, so the answer can depend on
    // nothing but the rule and the personal flag.
    Ab book(w.ab(), AbProfile{QStringLiteral("g"), QStringLiteral("Team"), QString(), nullptr, rule}, personal);
    QCOMPARE(book.canWrite(), writable);
    QCOMPARE(book.isPersonal(), personal);
    // These two book types take no profile. Their answers are the same in every row: the legacy
    // book can be written, the dummy one cannot.
    QVERIFY(LegacyAb(w.ab()).canWrite());
    QVERIFY(!DummyAb(w.ab()).canWrite());
  }

  void removeNonExistentTags_data() {
    QTest::addColumn<QByteArray>("peer");
    QTest::addColumn<QByteArray>("left");
    QTest::newRow("a kept, zz dropped") << js2("{'id':'1','tags':['a','zz']}") << js2("{'id':'1','tags':['a']}");
    // A "tags" value that is not a list is removed together with its key, rather than replaced by
    // an empty list.
    QTest::newRow("a text: no key") << js2("{'id':'1','tags':'a'}") << js2("{'id':'1'}");
    QTest::newRow("absent: no key") << js2("{'id':'1'}") << js2("{'id':'1'}");
    // One element that is not a text spoils the whole list: "a" is a tag of the book, yet it does
    // not survive beside the 3.
    QTest::newRow("a number inside: no key") << js2("{'id':'1','tags':['a',3]}") << js2("{'id':'1'}");
  }
  void removeNonExistentTags() {
    QFETCH(QByteArray, peer);
    QFETCH(QByteArray, left);
    AbWindow w;
    QVERIFY(w.init());
    Ab book(w.ab(), AbProfile{QStringLiteral("g"), QStringLiteral("Team"), QString(), nullptr, 2}, false);
    // The book knows exactly one tag, "a". Every other name in a peer's list counts as
    // nonexistent.
    book.tags.set({QStringLiteral("a")});
    Json map = Json::parse(peer.toStdString());
    book.removeNonExistentTags(map);
    // The comparison is between dumped texts, so it also notices a changed key order. Parsing the
    // expected text first removes differences in spacing.
    QCOMPARE(QByteArray::fromStdString(map.dump()), QByteArray::fromStdString(Json::parse(left.toStdString()).dump()));
  }

  // ---- List pull

  void legacyServer() {
    AbWindow w;
    QVERIFY(w.init());
    // The missing personal-book endpoint is what makes the model take the server for a legacy one.
    w.server.books().setMissing(QStringLiteral("/api/ab/personal"));
    // A book name chosen earlier is set on purpose: the legacy book has to replace it, since no
    // "Team" exists in this mode.
    w.ab().currentName_.set(QStringLiteral("Team"));
    QVERIFY(w.pullAll());
    QCOMPARE(w.ab().addressBookNames(), QStringList{QStringLiteral("Legacy address book")});
    QCOMPARE(w.ab().currentName(), QStringLiteral("Legacy address book"));
    QVERIFY(w.ab().legacyMode());
    // The decision falls before the settings are asked for, so a legacy server never sees that
    // request.
    QCOMPARE(w.server.requestsTo(QStringLiteral("/api/ab/settings")).size(), 0);
    QCOMPARE(w.ab().listPullError(), QString());
  }

  void sharedProfilesMissing() {
    AbWindow w;
    QVERIFY(w.init());
    // A missing profiles endpoint means that there are no shared books: the personal one stays and
    // no error is shown. An HTTP 500 from the same path is an error, see listPullFailure.
    w.server.books().setMissing(QStringLiteral("/api/ab/shared/profiles"));
    QVERIFY(w.pullAll());
    QCOMPARE(w.ab().addressBookNames(), QStringList{QStringLiteral("My address book")});
    QCOMPARE(w.ab().listPullError(), QString());
    QCOMPARE(w.ab().currentName(), QStringLiteral("My address book"));
  }

  // The shared profiles are read page by page until the first total is covered.
  void profilePages_data() {
    QTest::addColumn<int>("books");
    QTest::addColumn<int>("scriptedTotal"); // -1: the server's own count; -2: no total
    QTest::addColumn<QStringList>("pages");
    // With 100 profiles to a page, 250 books take pages of 100, 100 and 50.
    QTest::newRow("250 books") << 250 << -1 << QStringList{"1", "2", "3"};
    // A total that is an exact multiple of the page size ends with the last full page: 200 is
    // covered after page 2, and no empty third page is asked for.
    QTest::newRow("total 200") << 200 << -1 << QStringList{"1", "2"};
    // Without a total there is nothing that calls for a second page, so the pull stops after the
    // first.
    QTest::newRow("no total") << 0 << -2 << QStringList{"1"};
    QTest::newRow("total 0") << 0 << -1 << QStringList{"1"};
  }
  void profilePages() {
    QFETCH(int, books);
    QFETCH(int, scriptedTotal);
    QFETCH(QStringList, pages);
    AbWindow w;
    QVERIFY(w.init());
    Json seed{{"books", Json::array()}};
    // Each book gets a name of its own, because profiles of the same name are merged into one book
    // and would make the count below too small.
    for (int i = 0; i < books; ++i)
      seed["books"].push_back(Json{{"guid", "g" + std::to_string(i)}, {"name", "Book " + std::to_string(i)}, {"rule", 1}});
    QVERIFY(w.seed(seed));
    // Only the row without a total needs a scripted reply. In the other rows the server counts its
    // seeded books itself.
    if (scriptedTotal == -2) scriptJson(w.server, QStringLiteral("/api/ab/shared/profiles"), 200, Json{{"data", Json::array()}});
    QVERIFY(w.pullAll());
    QStringList asked;
    for (const QString& query : w.queries(QStringLiteral("/api/ab/shared/profiles")))
      asked << QUrlQuery(query).queryItemValue(QStringLiteral("current"));
    QCOMPARE(asked, pages);
    QCOMPARE(w.queries(QStringLiteral("/api/ab/shared/profiles")).first(), QStringLiteral("current=1&pageSize=100"));
    // The personal book is in the list besides the shared ones: 250 seeded books give 251.
    QCOMPARE(w.ab().bookCount(), 1 + books);
  }

  // A server's "total" asks for pages only while they bring records, and one that is no count fails
  // the pull instead of being converted.
  void serverTotals_data() {
    QTest::addColumn<QByteArray>("firstPage");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("error");
    const QByteArray team = R"([{"guid": "g1", "name": "Team", "rule": 1}])";
    // The claimed total still fits a signed 64-bit integer, whose limit is about 9.22e18, so it is
    // accepted as a count. Page 2 then brings no records, and that ends the loop long before the
    // total is reached.
    QTest::newRow("claims more than it has") << R"({"total": 9000000000000000000, "data": )" + team + "}"
                                             << QStringList{"1", "2"} << QString();
    // A real without a fraction is a valid count: 1.0 is taken as 1, which page 1 already covers.
    QTest::newRow("whole real") << R"({"total": 1.0, "data": )" + team + "}" << QStringList{"1"} << QString();
    // 1e300 lies far outside the 64-bit range, where a C++ conversion from floating point to
    // integer is undefined. The value has to be refused before it is converted, and no second page
    // is requested.
    QTest::newRow("real past the integers")
        << R"({"total": 1e300, "data": )" + team + "}" << QStringList{"1"}
        << "Could not refresh the address book: \"total\" is not a count";
    // The same limit holds for a field inside a profile. One unusable rule fails the list pull
    // with a message that names the field.
    QTest::newRow("rule past the integers")
        << QByteArray(R"({"total": 1, "data": [{"guid": "g1", "name": "Team", "rule": 1e300}]})") << QStringList{"1"}
        << "Could not refresh the address book: a profile's \"rule\" is not a number";
  }
  void serverTotals() {
    QFETCH(QByteArray, firstPage);
    QFETCH(QStringList, pages);
    QFETCH(QString, error);
    AbWindow w;
    QVERIFY(w.init());
    // Only the first page is scripted. A request for page 2 is answered by the server itself,
    // which has no shared books seeded here.
    w.server.scriptNext(QStringLiteral("/api/ab/shared/profiles"), {200, {}, firstPage});
    QVERIFY(w.pullAll());
    QStringList asked;
    for (const QString& query : w.queries(QStringLiteral("/api/ab/shared/profiles")))
      asked << QUrlQuery(query).queryItemValue(QStringLiteral("current"));
    QCOMPARE(asked, pages);
    QCOMPARE(w.ab().listPullError(), error);
    // The book is looked for only in the rows that succeed; for the failing ones just the pages
    // and the message are fixed.
    if (error.isEmpty()) QVERIFY(w.ab().addressBookNames().contains(QStringLiteral("Team")));
  }

  void listPullFailure() {
    AbWindow w;
    QVERIFY(w.init());
    // The reply is plain text, not JSON. The message shown to the user is then made of the status
    // and the body as it came.
    w.server.scriptNext(QStringLiteral("/api/ab/shared/profiles"), {500, {{"Content-Type", "text/plain"}}, "oops"});
    QVERIFY(w.pullAll());
    QCOMPARE(w.ab().listPullError(), QStringLiteral("Could not refresh the address book: HTTP 500, oops"));
    // A failure of the list is also what the error of the address book as a whole reports, even
    // though the personal book was pulled.
    QCOMPARE(w.ab().abPullError(), w.ab().listPullError());
  }

  // Two profiles of one name are one book, the later profile at the earlier place.
  void sameNameProfilesMerge() {
    AbWindow w;
    QVERIFY(w.init());
    scriptJson(w.server, QStringLiteral("/api/ab/shared/profiles"), 200,
               Json{{"total", 3},
                    {"data", Json::array({Json{{"guid", "g1"}, {"name", "Team"}, {"rule", 1}},
                                          Json{{"guid", "g2"}, {"name", "Other"}, {"rule", 1}},
                                          Json{{"guid", "g3"}, {"name", "Team"}, {"rule", 2}}})}});
    QVERIFY(w.pullAll());
    QCOMPARE(w.ab().addressBookNames(), (QStringList{"My address book", "Team", "Other"}));
    // The guid tells which of the two "Team" profiles won. It matters beyond the name, since the
    // requests for a book's peers and edits carry its guid.
    QCOMPARE(w.ab().addressBooks().find(QStringLiteral("Team"))->profile()->guid, QStringLiteral("g3"));
  }

  // ---- One book

  // One id on pages 1 and 2: one peer, at the first place, with the second's data.
  void sameIdAcrossPages() {
    AbWindow w;
    QVERIFY(w.init());
    Json peers = pagedPeers(150);
    // Index 120 falls on page 2 and index 0 on page 1, so the repeated id meets the merge across a
    // page boundary. Peer 100120 is overwritten by it and no longer exists.
    peers[120] = peerMap("100000", "second");
    peers[0] = peerMap("100000", "first");
    QVERIFY(w.seed(Json{{"books", Json::array({Json{{"guid", "personal-ann"}, {"name", "My address book"}, {"owner", "ann"},
                                                    {"personal", true}, {"peers", peers}}})}}));
    QVERIFY(w.pullAll());
    const BaseAb& book = w.ab().current();
    // 150 records minus the one repeated id leave 149 peers.
    QCOMPARE(book.peers().size(), size_t(149));
    QCOMPARE(book.peers().front()->id, QStringLiteral("100000"));
    QCOMPARE(book.peers().front()->hostname, QStringLiteral("second"));
    QStringList pages;
    for (const QString& query : w.queries(QStringLiteral("/api/ab/peers"))) pages << query;
    QCOMPARE(pages, (QStringList{"current=1&pageSize=100&ab=personal-ann", "current=2&pageSize=100&ab=personal-ann"}));
    // The flag is set after a pull that went through; tagWithoutColor shows it false after one
    // that failed.
    QVERIFY(book.initialized);
  }

  void tagWithoutColor() {
    AbWindow w;
    QVERIFY(w.init());
    // A complete pull comes first, so that the current book and its guid are known and the
    // scripted reply below meets the second pull.
    QVERIFY(w.pullAll());
    scriptJson(w.server, QStringLiteral("/api/ab/tags/personal-ann"), 200,
               Json::parse(js("[{'name':'a','color':1},{'name':'b','color':2},{'name':'c'}]")));
    await(w.ab().pullAb(ForcePullAb::current));
    const BaseAb& book = w.ab().current();
    // The entry without a colour fails the pull, but the two tags read before it stay, each with
    // its colour. The cleared flag and the error mark the book as incomplete.
    QVERIFY(!book.initialized);
    QCOMPARE(book.tags(), (QStringList{"a", "b"}));
    QCOMPARE(TagColors::TestAccess::entries(book.tagColors()).size(), size_t(2));
    QVERIFY(!book.pullError().isEmpty());
  }

  // What a change's reply means: nothing for success, else the red toast's text.
  void changeReplies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure");
    QTest::newRow("200, empty") << 200 << QByteArray() << "";
    QTest::newRow("500, empty") << 500 << QByteArray() << "HTTP 500";
    // The status alone does not decide: a 200 whose body is not JSON counts as a failure, and the
    // body becomes its text.
    QTest::newRow("200, oops") << 200 << QByteArray("oops") << "oops";
    // An error text in the body takes precedence over the status, so the user reads "no" and not
    // "HTTP 403".
    QTest::newRow("403, error") << 403 << QByteArray(R"({"error":"no"})") << "no";
    // A null error carries no text, so the message falls back to the status followed by the raw
    // body.
    QTest::newRow("500, null error") << 500 << QByteArray(R"({"error":null})") << R"(HTTP 500, {"error":null})";
  }
  void changeReplies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);
    HttpResponse response;
    response.statusCode = status;
    response.body = QString::fromUtf8(body);
    // The decoder is checked by itself first. The same reply then goes through a real edit, so
    // that the toast and the edit's result are held to the decoder's answer.
    QCOMPARE(jsonDecodeActionResp(response), failure);
    AbWindow w;
    QVERIFY(w.init());
    QVERIFY(w.seed(Json{{"books", Json::array({Json{{"guid", "personal-ann"}, {"name", "My address book"}, {"owner", "ann"},
                                                    {"personal", true}, {"peers", Json::array({peerMap("1")})}}})}}));
    QVERIFY(w.pullAll());
    w.server.scriptNext(QStringLiteral("/api/ab/peer/update/personal-ann"), {status, {}, body});
    const bool done = await(w.ab().changeAlias(QStringLiteral("1"), QStringLiteral("desk")));
    // An edit reports success exactly when the decoder found nothing to say, and in that case it
    // shows no toast either.
    QCOMPARE(done, failure.isEmpty());
    QCOMPARE(w.toasts, failure.isEmpty() ? QStringList() : QStringList{"error: " + failure});
  }

  // A peer added to a shared book goes without its hash, to the personal one without its password.
  void addedPeerKeys_data() {
    QTest::addColumn<QString>("book");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("shared") << "Team" << QStringList{"id", "password"};
    QTest::newRow("personal") << "My address book" << QStringList{"id", "hash"};
  }
  void addedPeerKeys() {
    QFETCH(QString, book);
    QFETCH(QStringList, keys);
    AbWindow w;
    QVERIFY(w.init());
    QVERIFY(w.seed(Json{{"books", Json::array({Json{{"guid", "team"}, {"name", "Team"}, {"rule", 2}}})}}));
    QVERIFY(w.pullAll());
    // An empty optional means success; a refusal comes back as the text to show. The record offers
    // both a password and a hash, so that each kind of book has one key to drop.
    const auto answer = await(w.ab().addPeersTo({Json{{"id", "7"}, {"password", "pw"}, {"hash", "h"}}}, book));
    QCOMPARE(answer, std::optional<QString>());
    // The request path is built from the book's guid, looked up by name because the two rows aim
    // at different books.
    const QString guid = w.ab().addressBooks().find(book)->profile()->guid;
    const auto sent = w.server.requestsTo(QStringLiteral("/api/ab/peer/add/") + guid);
    QCOMPARE(sent.size(), 1);
    QStringList seen;
    const Json map = Json::parse(sent.first().body.toStdString());
    // The ordered JSON type keeps the keys as they were in the body, so the comparison fixes their
    // order as well as their presence.
    for (auto it = map.begin(); it != map.end(); ++it) seen << QString::fromStdString(it.key());
    QCOMPARE(seen, keys);
  }

  // ---- Legacy document

  void legacyPulls_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("peersLeft");
    // The bare text NULL empties the book, while a body of no bytes leaves it as it was. Both
    // answer false, so the answer alone does not tell whether the peers are still there.
    QTest::newRow("NULL") << QByteArray("NULL") << false << 0;
    // Here "null" is a text inside the data field. It counts as a successful pull that changes
    // nothing.
    QTest::newRow("data null") << QByteArray(R"({"data":"null"})") << true << 1;
    QTest::newRow("empty") << QByteArray() << false << 1;
  }
  void legacyPulls() {
    QFETCH(QByteArray, body);
    QFETCH(bool, answer);
    QFETCH(int, peersLeft);
    AbWindow w;
    QVERIFY(w.init());
    auto book = std::make_shared<LegacyAb>(w.ab());
    // One peer is put in beforehand, so that a cleared book (0 left) can be told from an untouched
    // one (1 left).
    book->peers.set({std::make_shared<Peer>(Peer{.id = QStringLiteral("1")})});
    book->tags.set({QStringLiteral("a")});
    w.server.scriptNext(QStringLiteral("/api/ab"), {200, {}, body});
    // The pull is called on the book itself through its test access, without a pull of the book
    // list and without the model having to be in legacy mode.
    QCOMPARE(await(LegacyAb::TestAccess::pullAbImpl(*book, false)), answer);
    QCOMPARE(int(book->peers().size()), peersLeft);
    // None of these bodies is shown as an error, not even those for which the pull answers false.
    QCOMPARE(book->pullError(), QString());
    QCOMPARE(w.server.requestsTo(QStringLiteral("/api/ab")).first().header("Accept-Encoding"), QByteArray("gzip"));
  }

  // The pushed body is {"data": <document text>} with tags, peers and tag colours as a text, never a
  // password.
  void legacyPushDocument() {
    AbWindow w;
    QVERIFY(w.init());
    w.server.books().setMissing(QStringLiteral("/api/ab/personal"));
    QVERIFY(w.pullAll());
    const auto answer = await(w.ab().addPeersTo({Json{{"id", "7"}, {"password", "pw"}, {"hash", "h"}, {"tags", Json::array()}}},
                                                QStringLiteral("Legacy address book")));
    QCOMPARE(answer, std::optional<QString>());
    const auto pushes = w.server.requestsTo(QStringLiteral("/api/ab"));
    // Pulls and pushes share the path and differ by method, so the list also holds the earlier
    // pull. The last entry has to be the push.
    QCOMPARE(pushes.last().method, QByteArray("POST"));
    const Json body = Json::parse(pushes.last().body.toStdString());
    QCOMPARE(body.size(), size_t(1));
    // The document is JSON packed as a text into JSON, so it takes a second parse to reach the
    // peers. The tag colours are packed once more inside it.
    QVERIFY(body["data"].is_string());
    const Json document = Json::parse(body["data"].get<std::string>());
    QStringList keys;
    for (auto it = document.begin(); it != document.end(); ++it) keys << QString::fromStdString(it.key());
    QCOMPARE(keys, (QStringList{"tags", "peers", "tag_colors"}));
    QVERIFY(document["tag_colors"].is_string());
    // The search runs over the raw body, so it would find the key at any depth of the nested
    // texts.
    QVERIFY(!pushes.last().body.contains("password"));
    // The legacy document keeps the hash, unlike a peer added to a shared book.
    QCOMPARE(document["peers"][0]["hash"], Json("h"));
    QCOMPARE(w.toasts, QStringList{"info: Successful"});
  }

  // Two quick edits: the second waits for the first push and rides on one more, which holds both.
  void legacyPushesOneAtATime() {
    AbWindow w;
    QVERIFY(w.init());
    w.server.books().setMissing(QStringLiteral("/api/ab/personal"));
    QVERIFY(w.pullAll());
    // Scripted only after pullAll(), because the pull uses the same path and would have taken the
    // reply meant for the first push.
    w.server.scriptNext(QStringLiteral("/api/ab"), {200, {}, {}, {}, false, 300});
    // settle() starts the edit and leaves it running. Awaiting it instead would finish the first
    // push before the second edit begins, and there would be no overlap to test.
    auto first = settle(w.ab().addPeersTo({peerMap("1")}, QStringLiteral("Legacy address book")));
    auto second = settle(w.ab().addPeersTo({peerMap("2")}, QStringLiteral("Legacy address book")));
    QTRY_VERIFY(first->done && second->done);
    QList<loopback::Request> pushes;
    for (const loopback::Request& r : w.server.requestsTo(QStringLiteral("/api/ab")))
      if (r.method == "POST") pushes << r;
    QCOMPARE(pushes.size(), 2);
    // No push reached the server while another was still unanswered. Two at once could arrive in
    // the wrong order and let the older document overwrite the newer one.
    for (const loopback::Request& push : pushes) QCOMPARE(push.pendingAtArrival, 0);
    const Json last = Json::parse(Json::parse(pushes.last().body.toStdString())["data"].get<std::string>());
    QCOMPARE(last["peers"].size(), size_t(2));
    // The server keeps the document as the text it was sent, hence the second parse. Finding both
    // peers there shows that the later push is the one that remained.
    const Json stored = Json::parse(w.state()["legacy"]["ann"].get<std::string>());
    QCOMPARE(stored["peers"].size(), size_t(2));
  }

  // ---- Accessible devices

  void devicePlatforms_data() {
    QTest::addColumn<QString>("os");
    QTest::addColumn<QString>("platform");
    QTest::newRow("Windows / 10") << "Windows / 10" << "Windows";
    // Case does not matter, and the platform's name is the application's own spelling: "MACOS"
    // becomes "Mac OS".
    QTest::newRow("MACOS") << "MACOS" << "Mac OS";
    // The system's name may stand anywhere in the text, here after "Ubuntu".
    QTest::newRow("Ubuntu Linux") << "Ubuntu Linux" << "Linux";
    QTest::newRow("android / 13") << "android / 13" << "Android";
    // An unknown system gives an empty platform instead of the raw text.
    QTest::newRow("FreeBSD") << "FreeBSD" << "";
  }
  void devicePlatforms() {
    QFETCH(QString, os);
    QFETCH(QString, platform);
    const Peer peer = PeerPayload::fromJson(Json{{"id", "1"}, {"info", {{"os", os.toStdString()}}}}).toPeer();
    QCOMPARE(peer.platform, platform);
  }

  void groupsPull() {
    AbWindow w;
    QVERIFY(w.init());
    w.server.account().addUser({QStringLiteral("bob"), QStringLiteral("Bob"), {}, QStringLiteral("pw"), {}});
    // The groups are seeded with z before a, so finding a at the front below shows that the seeded
    // order is not simply kept.
    QVERIFY(w.seed(Json::parse(js("{'device_groups': [{'name': 'z'}, {'name': 'a'}],"
                                  " 'devices': [{'id': '5', 'user_name': 'ann', 'device_group_name': 'a',"
                                  " 'info': {'os': 'Windows / 11', 'device_name': 'pc', 'username': 'u'}}]}"))));
    await(w.groups().pull());
    // Users and devices are asked for with the same parameters, and one page is enough for each of
    // these short lists.
    QCOMPARE(w.queries(QStringLiteral("/api/users")), QStringList{"current=1&pageSize=100&accessible=&status=1"});
    QCOMPARE(w.queries(QStringLiteral("/api/peers")), QStringList{"current=1&pageSize=100&accessible=&status=1"});
    QCOMPARE(w.groups().deviceGroups().size(), size_t(2));
    QCOMPARE(w.groups().deviceGroups().front().name, QStringLiteral("a"));
    QCOMPARE(w.groups().users().front().name, QStringLiteral("ann"));
    QCOMPARE(w.groups().peers().size(), size_t(1));
    // The device's own name becomes the hostname. The login name comes from the outer "user_name"
    // (ann), not from the "username" inside info (u).
    QCOMPARE(w.groups().peers().front()->hostname, QStringLiteral("pc"));
    QCOMPARE(w.groups().peers().front()->loginName, QStringLiteral("ann"));
    QCOMPARE(w.groups().groupLoadError(), QString());
  }

  // Failures of the users' list: the upgrade tip keeps the lists, "disabled" empties them.
  void groupFailures_data() {
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("kept");
    // The server reports this with status 200 and an error in the body. The text is replaced by
    // advice to upgrade, and the lists pulled before stay in place.
    QTest::newRow("Admin required!") << QByteArray(R"({"error":"Admin required!"})")
                                     << "Could not refresh the device groups: Upgrade the server to Pro 1.1.10 or later to use this."
                                     << true;
    // Here the server's text is shown as it came, and the peers and device groups are both
    // emptied, so nothing remains visible to an account that was disabled.
    QTest::newRow("Disabled") << QByteArray(R"({"error":"Account Disabled"})")
                              << "Could not refresh the device groups: Account Disabled" << false;
  }
  void groupFailures() {
    QFETCH(QByteArray, error);
    QFETCH(QString, shown);
    QFETCH(bool, kept);
    AbWindow w;
    QVERIFY(w.init());
    QVERIFY(w.seed(Json::parse(js("{'device_groups': [{'name': 'a'}], 'devices': [{'id': '5'}]}"))));
    // A good pull fills the lists first; without it, kept and emptied lists would look the same
    // after the failure.
    await(w.groups().pull());
    QCOMPARE(w.groups().peers().size(), size_t(1));
    w.server.scriptNext(QStringLiteral("/api/users"), {200, {}, error});
    await(w.groups().pull());
    QCOMPARE(w.groups().groupLoadError(), shown);
    QCOMPARE(w.groups().peers().size(), size_t(kept ? 1 : 0));
    QCOMPARE(w.groups().deviceGroups().size(), size_t(kept ? 1 : 0));
  }

  // The device lists follow the same page rules as the books.
  void groupTotals_data() {
    QTest::addColumn<QByteArray>("firstPage");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("error");
    // Page 1 brings one user and page 2 none, so two requests are made in spite of the huge total.
    QTest::newRow("claims more than it has") << QByteArray(R"({"total": 9000000000000000000, "data": [{"name": "ann"}]})")
                                             << 2 << QString();
    // A total below the integer range is refused like one above it, after a single request.
    QTest::newRow("real past the integers") << QByteArray(R"({"total": -1e300, "data": [{"name": "ann"}]})") << 1
                                            << "Could not refresh the device groups: \"total\" is not a count";
  }
  void groupTotals() {
    QFETCH(QByteArray, firstPage);
    QFETCH(int, requests);
    QFETCH(QString, error);
    AbWindow w;
    QVERIFY(w.init());
    w.server.scriptNext(QStringLiteral("/api/users"), {200, {}, firstPage});
    await(w.groups().pull());
    QCOMPARE(w.queries(QStringLiteral("/api/users")).size(), requests);
    QCOMPARE(w.groups().groupLoadError(), error);
  }

  // ---- Cache and sync

  // With the current book shared among three, the cache holds the personal and the current book,
  // the hashes in the personal one only; another token's cache is not read.
  void cacheHoldsPersonalAndCurrent() {
    AbWindow w;
    QVERIFY(w.init());
    // Both books hold the same peer with the same hash, so a difference between their cached
    // entries can come only from the way the cache is written.
    const Json peer{{"id", "1"}, {"hash", "h1"}};
    QVERIFY(w.seed(Json{{"books", Json::array({Json{{"guid", "personal-ann"}, {"name", "My address book"}, {"owner", "ann"},
                                                    {"personal", true}, {"peers", Json::array({peer})}},
                                               Json{{"guid", "t"}, {"name", "Team"}, {"rule", 2}, {"peers", Json::array({peer})}},
                                               Json{{"guid", "o"}, {"name", "Other"}, {"rule", 2}}})}}));
    // The name has to be stored before the pull, because the first pull chooses the current book.
    await(w.bridge().setLocalUiOption(QStringLiteral("current-ab-name"), QStringLiteral("Team")));
    QVERIFY(w.pullAll());
    QCOMPARE(w.ab().currentName(), QStringLiteral("Team"));
    // Waits until the core has worked off its calls, so that the cache read next is the one
    // written after the pull.
    core.waitIdle();
    const Json cache = Json::parse(await(w.bridge().mainLoadAb()).toStdString());
    QCOMPARE(QString::fromStdString(cache["access_token"].get<std::string>()), w.token);
    // "Other" is neither personal nor current, so it is left out and two of the three books
    // remain.
    QCOMPARE(cache["ab_entries"].size(), size_t(2));
    QCOMPARE(cache["ab_entries"][0]["name"], Json("My address book"));
    QCOMPARE(cache["ab_entries"][1]["name"], Json("Team"));
    QCOMPARE(cache["ab_entries"][0]["peers"][0].value("hash", ""), std::string("h1"));
    QVERIFY(!cache["ab_entries"][1]["peers"][0].contains("hash"));

    // A fresh model under another token leaves the cache alone.
    await(w.bridge().mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("other")));
    // A second model on the same window starts without books, so whatever it holds after
    // loadCache() came from the cache. The cache carries the token it was written under, and a
    // different one leaves the count at 0.
    AbModel fresh(*w.ctx.ffi);
    await(fresh.loadCache());
    QCOMPARE(fresh.bookCount(), 0);
    // The original token is put back before the next load; the cache itself was not touched by the
    // refused one.
    await(w.bridge().mainSetLocalOption(QStringLiteral("access_token"), w.token));
    AbModel restored(*w.ctx.ffi);
    await(restored.loadCache());
    QCOMPARE(restored.addressBookNames(), (QStringList{"My address book", "Team"}));
    QCOMPARE(restored.currentName(), QStringLiteral("Team"));
    QVERIFY(!restored.addressBooks().find(QStringLiteral("Team"))->canWrite()); // rule 1 until the next list pull
  }

  // Restoring the cache keeps it stored: a second start without the server has the books again.
  void cacheSurvivesItsRestore() {
    AbWindow w;
    QVERIFY(w.init());
    QVERIFY(w.pullAll());
    core.waitIdle();
    // Each round is a start of its own with a new model and no pull. The second round reads
    // whatever the first one left in the core.
    for (int start = 0; start < 2; ++start) {
      AbModel restored(*w.ctx.ffi);
      await(restored.loadCache());
      // Lets the core finish what the restore set off, so that the next round does not read the
      // cache too early.
      core.waitIdle();
      QCOMPARE(restored.addressBookNames(), QStringList{"My address book"});
    }
  }

  // A cache that does not parse is logged without its text: it holds the token and the hashes.
  void brokenCacheLogsNoSecret_data() {
    QTest::addColumn<bool>("groups");
    QTest::newRow("address book") << false;
    QTest::newRow("accessible devices") << true;
  }
  void brokenCacheLogsNoSecret() {
    QFETCH(bool, groups);
    AbWindow w;
    QVERIFY(w.init());
    // Parse errors of the JSON library quote the text read last. Since the input breaks off within
    // the token, logging such an error as it is would print the token.
    const QString broken = QStringLiteral("{\"access_token\":\"") + w.token; // the text ends inside the token
    await(groups ? w.bridge().mainSaveGroup(broken) : w.bridge().mainSaveAb(broken));
    // The category is switched on before the load so that its messages reach the log. Filter rules
    // hold for the whole process, so they are set back right after it.
    QLoggingCategory::setFilterRules(QStringLiteral("brisen.account.*=true"));
    MessageLog log;
    if (groups) await(w.groups().loadCache());
    else await(w.ab().loadCache());
    QLoggingCategory::setFilterRules(QString());
    // Exactly one message is required first. Without it, the absence of the token below would also
    // hold if nothing had been logged at all.
    QCOMPARE(log.count(groups ? QStringLiteral("load group cache:") : QStringLiteral("load ab cache:")), 1);
    QCOMPARE(log.count(w.token), 0);
  }

  // The first tick at 500 ms, then every 3 s; after setShouldAsync(true) the next tick loads every
  // recent peer ("[]"); the PUT carries the changed keys and the id last.
  void syncFromRecentSessions() {
    AbWindow w;
    QVERIFY(w.init());
    QVERIFY(w.seed(Json{{"books", Json::array({Json{{"guid", "personal-ann"}, {"name", "My address book"}, {"owner", "ann"},
                                                    {"personal", true}, {"peers", Json::array({peerMap("900700100")})}}})}}));
    QVERIFY(w.pullAll());
    // Added after the pull, so the book still has the bare record with an empty hostname, and the
    // sync has differences to send.
    QVERIFY(addRecentPeer(Json{{"id", "900700100"}, {"username", "u"}, {"hostname", "host-7"}, {"platform", "Linux"}, {"hash", "hh"}}));
    const auto loads = [&] { return core.calls("main_load_recent_peers_for_ab"); };
    // Calls are counted from here, so loads made earlier in the test do not matter.
    const int64_t before = loads();
    await(w.ab().setShouldAsync(true));
    w.ctx.clock->advance(499ms);
    // At 499 ms the first tick is not yet due; one more millisecond brings it.
    QCOMPARE(loads(), before);
    w.ctx.clock->advance(1ms); // the tick that the reset counter lets through
    QTRY_COMPARE(loads(), before + 1);
    // The record of a call is a JSON array of its arguments. Its one argument here is the text
    // "[]", which asks for every recent peer.
    QCOMPARE(QString::fromStdString(core.lastArgs("main_load_recent_peers_for_ab")), QString::fromStdString(Json::array({"[]"}).dump()));
    QTRY_COMPARE(w.server.requestsTo(QStringLiteral("/api/ab/peer/update/personal-ann")).size(), 1);
    const Json put = Json::parse(w.server.requestsTo(QStringLiteral("/api/ab/peer/update/personal-ann")).first().body.toStdString());
    QStringList keys;
    for (auto it = put.begin(); it != put.end(); ++it) keys << QString::fromStdString(it.key());
    QCOMPARE(keys, (QStringList{"username", "hostname", "platform", "hash", "id"}));
    // The change is applied to the local book as well, not only sent to the server.
    QCOMPARE(w.ab().current().peers().front()->hostname, QStringLiteral("host-7"));
    // The first sync must have released its lock before time moves on, so that the coming ticks do
    // not find it still running.
    QTRY_VERIFY(!w.ab().syncFromRecentLock);
    // Then only the newly stored ones, every sixth tick.
    w.ctx.clock->advance(2500ms);
    // The clock stands at 3000 ms, five ticks of 500 ms after the first. The next load is due at
    // the sixth, so the count must not have moved.
    core.waitIdle();
    QCOMPARE(loads(), before + 1);
    QVERIFY(addRecentPeer(Json{{"id", "900700100"}, {"hostname", "host-8"}}));
    // Reaches 3500 ms, which is 3 s after the first tick. The load now names only the id stored
    // since then.
    w.ctx.clock->advance(500ms);
    QTRY_COMPARE(loads(), before + 2);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_load_recent_peers_for_ab")), QString::fromStdString(Json::array({"[\"900700100\"]"}).dump()));
  }

  // A read-only current book receives no recent peers.
  void readOnlyBookGetsNoSync() {
    AbWindow w;
    QVERIFY(w.init());
    QVERIFY(w.seed(Json{{"books", Json::array({Json{{"guid", "t"}, {"name", "Team"}, {"rule", 1}}})}}));
    await(w.bridge().setLocalUiOption(QStringLiteral("current-ab-name"), QStringLiteral("Team")));
    QVERIFY(w.pullAll());
    QCOMPARE(w.ab().currentName(), QStringLiteral("Team"));
    const int64_t before = core.calls("main_load_recent_peers_for_ab");
    // Asks for a sync at the next tick, which in a writable book would load at 500 ms.
    await(w.ab().setShouldAsync(true));
    // Covers the first tick at 500 ms and the regular one at 3500 ms; neither may load anything.
    w.ctx.clock->advance(3500ms);
    // The count is compared only after the core has gone idle, so a late call would still be
    // noticed.
    core.waitIdle();
    QCOMPARE(core.calls("main_load_recent_peers_for_ab"), before);
  }

  // ---- Edits

  void addExistingId() {
    AbWindow w;
    QVERIFY(w.init());
    QVERIFY(w.seed(Json{{"books", Json::array({Json{{"guid", "personal-ann"}, {"name", "My address book"}, {"owner", "ann"},
                                                    {"personal", true}, {"peers", Json::array({peerMap("5")})}}})}}));
    QVERIFY(w.pullAll());
    const auto answer = await(w.ab().addIdToCurrent(QStringLiteral("5"), {}, {}, {}, {}));
    // The duplicate is found in the pulled book, and the answer names both the id and the book. No
    // add request goes out.
    QCOMPARE(answer, std::optional(QStringLiteral("5 already exists in address book My address book")));
    QCOMPARE(w.server.requestsTo(QStringLiteral("/api/ab/peer/add/personal-ann")).size(), 0);
    // An unknown book name is likewise answered with a text, without a change to another book.
    const auto unknown = await(w.ab().addPeersTo({peerMap("6")}, QStringLiteral("Nope")));
    QCOMPARE(unknown, std::optional(QStringLiteral("no such addressbook: Nope")));
  }

  void addTagsDropsUntagged() {
    AbWindow w;
    QVERIFY(w.init());
    QVERIFY(w.pullAll());
    // "Untagged" is reserved and cannot be stored as a tag. It is dropped without failing the
    // call, and the remaining name is sent.
    QVERIFY(await(w.ab().addTags({QStringLiteral("Untagged"), QStringLiteral("a")})));
    const auto sent = w.server.requestsTo(QStringLiteral("/api/ab/tag/add/personal-ann"));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(Json::parse(sent.first().body.toStdString())["name"], Json("a"));
    QCOMPARE(w.ab().currentTags(), QStringList{"a"}); // the quiet re-pull
    // The reserved name has a fixed colour although the book holds no such tag. QRgb is written as
    // alpha, red, green, blue, so this is an opaque blue.
    QCOMPARE(w.ab().getCurrentAbTagColor(QStringLiteral("Untagged")).rgba(), QRgb(0xFF0071FF));
  }

  // Deleting from the legacy book a peer the core still stores tells the user, 2 s later.
  void legacyDeleteOfStoredPeer() {
    AbWindow w;
    QVERIFY(w.init());
    w.server.books().setMissing(QStringLiteral("/api/ab/personal"));
    QVERIFY(w.pullAll());
    // Stored in the core as a recent session, so the peer is still there after its deletion from
    // the book.
    QVERIFY(addRecentPeer(Json{{"id", "900700200"}}));
    await(w.bridge().mainSetLocalOption(QStringLiteral("sync-ab-with-recent-sessions"), QStringLiteral("Y")));
    await(w.ab().addPeersTo({peerMap("900700200")}, QStringLiteral("Legacy address book")));
    // Removes the toast of the addition, so that the counts below begin with the deletion.
    w.toasts.clear();
    QVERIFY(await(w.ab().deletePeers({QStringLiteral("900700200")})));
    QCOMPARE(w.toasts, QStringList{"info: Successful"});
    // One millisecond short of the 2 s: only the result of the deletion may have been shown so
    // far.
    w.ctx.clock->advance(1999ms);
    core.waitIdle();
    QCOMPARE(w.toasts.size(), 1);
    w.ctx.clock->advance(1ms);
    QTRY_COMPARE(w.toasts.size(), 2);
    // In light blue: a tip, not the result of the deletion.
    QCOMPARE(w.toasts.last(), QStringLiteral("tip: Peers from recent sessions are added back to the address book."));
    // The flag is left set, so the next sync considers all recent peers and not just newly stored
    // ones.
    QVERIFY(w.ab().syncAllFromRecent);
  }

  // A second deletion within the 2 s adds its own check: the first one's ids are still looked at.
  void legacyDeletesEachChecked() {
    AbWindow w;
    QVERIFY(w.init());
    w.server.books().setMissing(QStringLiteral("/api/ab/personal"));
    QVERIFY(w.pullAll());
    QVERIFY(addRecentPeer(Json{{"id", "900700201"}})); // stored again by the core; 900700202 is not
    await(w.bridge().mainSetLocalOption(QStringLiteral("sync-ab-with-recent-sessions"), QStringLiteral("Y")));
    await(w.ab().addPeersTo({peerMap("900700201"), peerMap("900700202")}, QStringLiteral("Legacy address book")));
    w.toasts.clear();
    QVERIFY(await(w.ab().deletePeers({QStringLiteral("900700201")})));
    // The deletions are 1000 ms apart, which puts the first check at 2000 ms and the second at
    // 3000 ms. A single shared timer restarted by the second deletion would skip the first moment.
    w.ctx.clock->advance(1000ms);
    QVERIFY(await(w.ab().deletePeers({QStringLiteral("900700202")})));
    QCOMPARE(w.toasts, (QStringList{"info: Successful", "info: Successful"}));
    // The clock stands at 1999 ms after the first deletion, still before either check.
    w.ctx.clock->advance(999ms);
    core.waitIdle();
    QCOMPARE(w.toasts.size(), 2);
    w.ctx.clock->advance(1ms); // the first deletion's check
    QTRY_COMPARE(w.toasts.size(), 3);
    QCOMPARE(w.toasts.last(), QStringLiteral("tip: Peers from recent sessions are added back to the address book."));
    // At 3000 ms the second check looks only for 900700202, which the core does not store, so no
    // further tip appears.
    w.ctx.clock->advance(1000ms); // the second's finds nothing stored
    core.waitIdle();
    QCOMPARE(w.toasts.size(), 3);
  }

  // After a change the tab's list and the selected tags are in step before the cache is written, so
  // that nothing reads a list or a selection older than the cache.
  void cacheWrittenLast() {
    AbWindow w;
    QVERIFY(w.init());
    QVERIFY(w.seed(Json{{"books", Json::array({Json{{"guid", "personal-ann"}, {"name", "My address book"}, {"owner", "ann"},
                                                    {"personal", true}, {"tags", Json::array({Json{{"name", "a"}}})},
                                                    {"peers", Json::array({peerMap("1"), peerMap("2")})}}})}}));
    QVERIFY(w.pullAll());
    core.waitIdle();
    const auto saves = [&] { return core.calls("main_save_ab"); };
    QList<int64_t> savesAtReload;
    // Serves as the context of the connection and the subscription. It is declared after the first
    // list and destroyed before it, so no signal writes to that list once it is gone.
    QObject watch;
    // Notes at each reload of the tab's list how many saves had been made. A value equal to the
    // count before the edit means that the cache was not yet written at that moment.
    QObject::connect(&w.ab().peersModel(), &Peers::changed, &watch, [&] { savesAtReload << saves(); });
    int64_t before = saves();
    QVERIFY(await(w.ab().deletePeers({QStringLiteral("1")})));
    QCOMPARE(w.ab().peersModel().peers.size(), size_t(1)); // the tab's list reloaded
    // At least one reload must have been seen; std::max_element on an empty list would give the
    // end iterator, which must not be dereferenced.
    QVERIFY(!savesAtReload.isEmpty());
    // The largest count is the one from before the edit, so not even the last reload came after
    // the save.
    QCOMPARE(*std::max_element(savesAtReload.begin(), savesAtReload.end()), before);
    // The whole edit writes the cache once, not once for each step.
    QCOMPARE(saves(), before + 1);

    // The tag has to be selected for the rename to touch the selection. It is set before the
    // subscription, so this change is not among those recorded.
    w.ab().current().selectedTags.set({QStringLiteral("a")});
    QList<int64_t> savesAtRename;
    w.ab().current().selectedTags.subscribe(&watch, [&](const QStringList&) { savesAtRename << saves(); });
    before = saves();
    QVERIFY(await(w.ab().renameTag(QStringLiteral("a"), QStringLiteral("b"))));
    QCOMPARE(w.ab().current().selectedTags(), QStringList{"b"});
    // The selection changed exactly once, and at that time the renamed book had not been saved.
    QCOMPARE(savesAtRename, QList<int64_t>{before});
    QCOMPARE(saves(), before + 1);
  }
};

BRISEN_TEST_MAIN(TestAbModel)
#include "test_ab_model.moc"
