// The id field's proposals: the merge of the peer sources, the ids asked about and the online
// answers as tables; the loader's online query on a clock driven by hand (the 300 ms pause, the
// 5-second rule, failures, and nothing after clear); the loader on a main window's lists and on the
// signed-in account's book and devices (loopback API server); the popup under the connection
// page's field: its sizes, tiles, clicks and keys, offscreen; the waits of its tooltips.
#include "common/formatter/id_formatter.h"
#include "common/options.h"
#include "widgets/autocomplete.h"
#include "widgets/hover_tooltip.h"
#include "widgets/peer_card.h"
#include "widgets/progress_indicator.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "desktop/pages/connection_page.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ab_model.h"
#include "models/completer.h"
#include "models/ffi.h"
#include "models/group_model.h"

#include "ab_panel_window.h"
#include "bridge_fixture.h"
#include "loopback_api_server.h"
#include "main_window_context.h"
#include "manual_clock.h"
#include "message_log.h"
#include "shown_text.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "tooltip_clock.h"
#include "wait_until.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QToolButton>

#include <dlfcn.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace autocomplete_test {

// A peer written as "id", "id=alias", with "*" at the end when online.
PeerPtr peerOf(QString text) {
  auto peer = std::make_shared<Peer>();
  if (text.endsWith(u'*')) {
    peer->online = true;
    text.chop(1);
  }
  const qsizetype eq = text.indexOf(u'=');
  peer->id = eq < 0 ? text : text.left(eq);
  if (eq >= 0) peer->alias = text.mid(eq + 1);
  return peer;
}

PeerList peersOf(const QStringList& texts) {
  PeerList out;
  for (const QString& text : texts) out.push_back(peerOf(text));
  return out;
}

QStringList textsOf(const PeerList& peers) {
  QStringList out;
  for (const PeerPtr& p : peers)
    out << p->id + (p->alias.isEmpty() ? QString() : QStringLiteral("=") + p->alias) + (p->online ? QStringLiteral("*") : QString());
  return out;
}

QStringList idsOf(const PeerList& peers) {
  QStringList out;
  for (const PeerPtr& p : peers) out << p->id;
  return out;
}

// A list the test fills by hand, as a load event would.
void fillList(Peers& list, PeerList peers, QStringList ids = {}) {
  list.peers = std::move(peers);
  list.ids = std::move(ids);
  list.event = UpdateEvent::load;
  emit list.changed();
}

// The online queries a loader made, answered at once or held until the test answers them.
struct QueryLog {
  QList<QStringList> asked;
  std::shared_ptr<DoneCompleter> holding; // set: the next query waits on it

  AllPeersLoader::QueryFunction function() {
    return [this](QStringList ids) -> QCoro::Task<void> {
      asked << ids;
      if (auto wait = holding) co_await wait->wait();
    };
  }
};

Json onlineAnswer(const Json& onlines, const Json& offlines) {
  return Json{{"name", "callback_query_onlines"}, {"onlines", onlines}, {"offlines", offlines}};
}

// The peers ann's server knows: her book (one peer with an alias, one without) and two devices.
Json annSeed() {
  return Json::parse(js("{'books': [{'guid': 'personal-ann', 'name': 'My address book', 'owner': 'ann', 'personal': true,"
                        "  'tags': [], 'peers': [{'id': '900800001', 'alias': 'office', 'tags': []},"
                        "                        {'id': '900800002', 'tags': []}]}],"
                        " 'device_groups': [{'name': 'lab'}],"
                        " 'devices': [{'id': '900700001', 'user_name': 'ann', 'device_group_name': 'lab'},"
                        "             {'id': '900800001', 'user_name': 'ann', 'device_group_name': 'lab'}]}"));
}

// A connection page as its own window on a main window's context, its proposals on the test's clock.
struct PageWindow : MainWindowContext {
  QueryLog queries;
  std::unique_ptr<ConnectionPage> page;

  // The page shown and active, and every load of a list it asked the core for answered: its peer
  // tabs ask, and so does the id field when it takes the focus. A test fills a list afterwards,
  // which a late answer would replace (taking the proposals away under the pointer).
  bool open(StandInCore& core) {
    if (!init()) return false;
    struct Load {
      const char* op;
      Peers& list;
      int64_t askedBefore = 0;
      int64_t answered = 0;
    };
    std::array<Load, 3> loads{{{"main_load_recent_peers", ffi->recentPeersModel()},
                               {"main_load_fav_peers", ffi->favoritePeersModel()},
                               {"main_load_lan_peers", ffi->lanPeersModel()}}};
    QObject counting;
    for (Load& load : loads) {
      load.askedBefore = core.calls(load.op);
      QObject::connect(&load.list, &Peers::changed, &counting, [&load] {
        if (load.list.event == UpdateEvent::load) ++load.answered;
      });
    }
    page = std::make_unique<ConnectionPage>(app(), *ffi, ConnectionPage::Options{.clock = clock, .queryOnlines = queries.function()});
    page->resize(800, 700);
    page->show();
    page->activateWindow();
    QApplication::setActiveWindow(page.get());
    if (!QTest::qWaitForWindowActive(page.get())) return false;
    core.waitIdle();
    return waitUntil([&] {
      return std::all_of(loads.begin(), loads.end(),
                         [&](const Load& load) { return load.answered >= core.calls(load.op) - load.askedBefore; });
    });
  }
  QLineEdit* field() { return ConnectionPage::TestAccess::idField(*page); }
  AutocompleteOptionsView* popup() { return ConnectionPage::TestAccess::optionsView(*page); }
  bool popupShown() { return popup() && popup()->isVisible(); }
  QStringList shownIds() {
    QStringList ids;
    if (!popupShown()) return ids;
    for (int i = 0; i < AutocompleteOptionsView::TestAccess::model(*popup()).rowCount(); ++i)
      ids << AutocompleteOptionsView::TestAccess::model(*popup()).peerAt(i)->id;
    return ids;
  }
  void focusField() {
    field()->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(ConnectionPage::TestAccess::idFieldFocused(*page)());
  }
  void type(const QString& text) {
    field()->selectAll();
    QTest::keyClicks(field(), text);
  }
};

QRgb pixelAt(QWidget* widget, QPointF at) {
  const QImage image = widget->grab().toImage();
  const qreal dpr = image.devicePixelRatio();
  return image.pixel(int(at.x() * dpr), int(at.y() * dpr));
}

constexpr QRgb kGreen = 0xFF4CAF50;
constexpr QRgb kOrange = 0xFFF5853B;

} // namespace autocomplete_test

using namespace autocomplete_test;

class TestAutocomplete : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() { core.reset(); }
  void cleanup() {
    core.waitIdle();
    // A menu still open when its window went resumes its waiter queued; its route goes on a deferred delete.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // ---- the merge and the online flags

  void mergeKeepsFirstRecordsInSourceOrder_data() {
    QTest::addColumn<QStringList>("ab");
    QTest::addColumn<QStringList>("group");
    QTest::addColumn<QStringList>("lan");
    QTest::addColumn<QStringList>("recent");
    QTest::addColumn<QStringList>("recentIds");
    QTest::addColumn<QStringList>("merged");
    QTest::newRow("a book record online in recent: the record, marked online")
        << QStringList{"500=office"} << QStringList{} << QStringList{} << QStringList{"500*"} << QStringList{}
        << QStringList{"500=office*"};
    QTest::newRow("first appearance across the sources")
        << QStringList{"1"} << QStringList{"2", "1"} << QStringList{"3"} << QStringList{"4", "2"} << QStringList{}
        << QStringList{"1", "2", "3", "4"};
    QTest::newRow("a later offline record leaves the online mark")
        << QStringList{"6*"} << QStringList{} << QStringList{"6"} << QStringList{} << QStringList{} << QStringList{"6*"};
    QTest::newRow("empty ids are skipped") << QStringList{""} << QStringList{""} << QStringList{} << QStringList{"5"}
                                           << QStringList{""} << QStringList{"5"};
    QTest::newRow("recent ids without a record come last, once")
        << QStringList{} << QStringList{} << QStringList{} << QStringList{"7=seven"} << QStringList{"7", "8", "", "8", "9"}
        << QStringList{"7=seven", "8", "9"};
    QTest::newRow("a later alias does not replace the first record")
        << QStringList{} << QStringList{"10"} << QStringList{} << QStringList{"10=late"} << QStringList{}
        << QStringList{"10"};
  }
  void mergeKeepsFirstRecordsInSourceOrder() {
    QFETCH(QStringList, ab);
    QFETCH(QStringList, group);
    QFETCH(QStringList, lan);
    QFETCH(QStringList, recent);
    QFETCH(QStringList, recentIds);
    QFETCH(QStringList, merged);
    QCOMPARE(textsOf(mergeAutocompletePeers(peersOf(ab), peersOf(group), peersOf(lan), peersOf(recent), recentIds)), merged);
  }

  // The merged records are the loader's own: their flags never reach the lists they came from.
  void mergedRecordsAreCopies() {
    const PeerList book = peersOf({"500=office"});
    const PeerList recent = peersOf({"500*"});
    const PeerList merged = mergeAutocompletePeers(book, {}, {}, recent, {});
    QCOMPARE(merged.size(), size_t(1));
    QVERIFY(merged[0] != book[0]);
    QVERIFY(!book[0]->online);
    merged[0]->online = false;
    QVERIFY(recent[0]->online);
  }

  void onlineAnswersSetTheNamedFlags_data() {
    QTest::addColumn<QStringList>("peers");
    QTest::addColumn<QStringList>("online");
    QTest::addColumn<QStringList>("offline");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("changed");
    QTest::newRow("on and off") << QStringList{"1", "2*", "3", "4*"} << QStringList{"1", "2"} << QStringList{"4", "9"}
                                << QStringList{"1*", "2*", "3", "4"} << true;
    QTest::newRow("every flag already so") << QStringList{"1*", "2"} << QStringList{"1"} << QStringList{"2"}
                                           << QStringList{"1*", "2"} << false;
    QTest::newRow("named in neither") << QStringList{"1*", "2"} << QStringList{"7"} << QStringList{"8"}
                                      << QStringList{"1*", "2"} << false;
    QTest::newRow("named in both: online") << QStringList{"1"} << QStringList{"1"} << QStringList{"1"}
                                           << QStringList{"1*"} << true;
    QTest::newRow("every copy of an id") << QStringList{"5", "5"} << QStringList{"5"} << QStringList{}
                                         << QStringList{"5*", "5*"} << true;
  }
  void onlineAnswersSetTheNamedFlags() {
    QFETCH(QStringList, peers);
    QFETCH(QStringList, online);
    QFETCH(QStringList, offline);
    QFETCH(QStringList, after);
    QFETCH(bool, changed);
    const PeerList list = peersOf(peers);
    QCOMPARE(updateAutocompletePeerOnlineStates(list, QSet<QString>(offline.cbegin(), offline.cend()),
                                                QSet<QString>(online.cbegin(), online.cend())),
             changed);
    QCOMPARE(textsOf(list), after);
  }

  void queryIdsAreDistinctAndAtMost20_data() {
    QTest::addColumn<QStringList>("peers");
    QTest::addColumn<QStringList>("ids");
    QStringList many;
    for (int i = 0; i < 25; ++i) many << QString::number(100 + i);
    QTest::newRow("25 options: the first 20") << many << many.mid(0, 20);
    QTest::newRow("repeated and empty ids") << QStringList{"", "1", "2", "1", "", "3"} << QStringList{"1", "2", "3"};
    QStringList repeated{"1", "1", "1"};
    repeated << many;
    QTest::newRow("repeats do not count towards 20") << repeated << (QStringList{"1"} << many.mid(0, 19));
    QTest::newRow("none") << QStringList{} << QStringList{};
  }
  void queryIdsAreDistinctAndAtMost20() {
    QFETCH(QStringList, peers);
    QFETCH(QStringList, ids);
    QCOMPARE(autocompleteOnlineQueryIds(peersOf(peers)), ids);
  }

  void listHeightByOptionCount_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("height");
    const int heights[] = {0, 52, 100, 146, 193, 200, 200};
    for (int n = 0; n < 7; ++n) QTest::addRow("%d options", n) << n << heights[n];
    QTest::newRow("25 options") << 25 << 200;
  }
  void listHeightByOptionCount() {
    QFETCH(int, count);
    QFETCH(int, height);
    QCOMPARE(autocompleteListHeight(count), height);
  }

  // ---- the options of a text

  void optionsMatchTheTypedText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("blanks dropped from a number") << "123 456" << QStringList{"123456789", "912345600"};
    QTest::newRow("a number in two parts") << "12 3" << QStringList{"123456789", "912345600"};
    QTest::newRow("the host name, any case") << "HOME" << QStringList{"555000111"};
    QTest::newRow("the user name") << "Ann" << QStringList{"555000111"};
    QTest::newRow("the alias") << "lab" << QStringList{"912345600"};
    QTest::newRow("text keeps its blank") << "my pc" << QStringList{"777888999"};
    QTest::newRow("nothing matches") << "zzz" << QStringList{};
    QTest::newRow("no text") << "" << QStringList{};
  }
  void optionsMatchTheTypedText() {
    QFETCH(QString, text);
    QFETCH(QStringList, ids);
    MainWindowContext w;
    QVERIFY(w.init());
    QueryLog queries;
    AllPeersLoader loader(w.app(), w.ffi.get(), {.clock = w.clock, .query = queries.function()});
    loader.init({});
    PeerList recent = peersOf({"123456789", "912345600=Lab", "555000111", "777888999=my pc", "100200300"});
    recent[2]->hostname = QStringLiteral("home-pc");
    recent[2]->username = QStringLiteral("ann");
    recent[4]->username = QStringLiteral("mypc");
    fillList(w.ffi->recentPeersModel(), recent);
    QVERIFY(loader.loaded());
    QCOMPARE(idsOf(autocompleteOptions(loader, text)), ids);
    // Options on offer are asked about after the pause; no text asks nothing.
    w.clock->advance(300ms);
    QCOMPARE(queries.asked, ids.isEmpty() ? QList<QStringList>{} : QList<QStringList>{ids});
  }

  // The loader offers the lists of the session it was given, not those of the session the window
  // holds; given none, it offers nothing.
  void offersTheGivenSessionsLists() {
    MainWindowContext w;
    QVERIFY(w.init());
    QueryLog queries;
    FFI other(w.app(), std::nullopt, w.clock);
    AllPeersLoader loader(w.app(), &other, {.clock = w.clock, .query = queries.function()});
    loader.init({});
    fillList(w.ffi->recentPeersModel(), peersOf({"111"}));
    fillList(other.recentPeersModel(), peersOf({"222"}));
    QCOMPARE(textsOf(loader.peers()), QStringList{"222"});

    AllPeersLoader bare(w.app(), nullptr, {.clock = w.clock, .query = queries.function()});
    bare.init({});
    bare.getAllPeers();
    QVERIFY(bare.loaded());
    QCOMPARE(textsOf(bare.peers()), QStringList{});
  }

  // Before anything is loaded a text gives one empty placeholder, so that the list opens on its
  // spinner, and asks nothing.
  void beforeTheFirstLoadAPlaceholder() {
    MainWindowContext w;
    QVERIFY(w.init());
    QueryLog queries;
    AllPeersLoader loader(w.app(), w.ffi.get(), {.clock = w.clock, .query = queries.function()});
    loader.init({});
    const PeerList options = autocompleteOptions(loader, QStringLiteral("12"));
    QCOMPARE(options.size(), size_t(1));
    QCOMPARE(textsOf(options), QStringList{""});
    QVERIFY(!AllPeersLoader::TestAccess::queryPending(loader));
    QVERIFY(autocompleteOptions(loader, QString()).empty());
  }

  // ---- the online query on a clock

  // Typing fast sends one query, 300 ms after the last change; the same ids are asked for again
  // only 5 seconds after the last answer, other ids at once (after the pause).
  void oneQueryAfterThePauseAndTheSameIdsOnceInFiveSeconds() {
    MainWindowContext w;
    QVERIFY(w.init());
    QueryLog queries;
    AllPeersLoader loader(w.app(), w.ffi.get(), {.clock = w.clock, .query = queries.function()});
    loader.queryOnlines(peersOf({"1", "12", "123"}));
    w.clock->advance(100ms);
    loader.queryOnlines(peersOf({"12", "123"}));
    w.clock->advance(100ms);
    loader.queryOnlines(peersOf({"123"}));
    w.clock->advance(299ms);
    QVERIFY(queries.asked.isEmpty());
    w.clock->advance(1ms);
    QCOMPARE(queries.asked, QList<QStringList>{QStringList{"123"}});
    QCOMPARE(AllPeersLoader::TestAccess::lastQueriedIds(loader), QSet<QString>{"123"});

    // The same set within 5 s of the answer: nothing, not even a pending query.
    w.clock->advance(4000ms);
    loader.queryOnlines(peersOf({"123"}));
    QVERIFY(!AllPeersLoader::TestAccess::queryPending(loader));
    w.clock->advance(999ms);
    loader.queryOnlines(peersOf({"123", "123"}));
    w.clock->advance(300ms);
    QCOMPARE(queries.asked.size(), 1);
    // 5 s on: asked again.
    loader.queryOnlines(peersOf({"123"}));
    w.clock->advance(300ms);
    QCOMPARE(queries.asked.size(), 2);

    // Another set is asked for within the 5 s, after the pause.
    loader.queryOnlines(peersOf({"123", "1234"}));
    w.clock->advance(300ms);
    QCOMPARE(queries.asked.size(), 3);
    QCOMPARE(queries.asked.last(), (QStringList{"123", "1234"}));
    // No ids: nothing is asked and a pending query goes.
    loader.queryOnlines(peersOf({"9"}));
    loader.queryOnlines({});
    QVERIFY(!AllPeersLoader::TestAccess::queryPending(loader));
    w.clock->advance(1000ms);
    QCOMPARE(queries.asked.size(), 3);
  }

  // A failed query is logged and forgotten: the same ids may be asked for again at once.
  void aFailedQueryIsLoggedAndForgotten() {
    MainWindowContext w;
    QVERIFY(w.init());
    QueryLog queries;
    queries.holding = std::make_shared<DoneCompleter>();
    AllPeersLoader loader(w.app(), w.ffi.get(), {.clock = w.clock, .query = queries.function()});
    loader.queryOnlines(peersOf({"42"}));
    w.clock->advance(300ms);
    QCOMPARE(queries.asked.size(), 1);
    MessageLog log;
    queries.holding->fail(std::make_exception_ptr(std::runtime_error("no route")));
    QCOMPARE(log.count(QStringLiteral("query autocomplete online state failed: no route")), 1);
    QVERIFY(AllPeersLoader::TestAccess::lastQueriedIds(loader).isEmpty());
    queries.holding.reset();
    loader.queryOnlines(peersOf({"42"}));
    w.clock->advance(300ms);
    QCOMPARE(queries.asked.size(), 2);
  }

  // After clear nothing of the loader runs: not a pending query, not an answer that comes late,
  // not a late online event or list change; and a loader that goes while the core answers is
  // never touched.
  void afterClearNothingRuns() {
    MainWindowContext w;
    QVERIFY(w.init());
    QueryLog queries;
    int rebuilds = 0;
    AllPeersLoader loader(w.app(), w.ffi.get(), {.clock = w.clock, .query = queries.function()});
    loader.init([&](const std::function<void()>& change) {
      change();
      ++rebuilds;
    });
    fillList(w.ffi->recentPeersModel(), peersOf({"11", "22"}));
    QCOMPARE(rebuilds, 1);

    // A query held by the core when the loader is cleared: its answer changes nothing.
    queries.holding = std::make_shared<DoneCompleter>();
    loader.queryOnlines(loader.peers());
    w.clock->advance(300ms);
    QCOMPARE(queries.asked.size(), 1);
    // A second one pending on the timer.
    loader.queryOnlines(peersOf({"33"}));
    QVERIFY(AllPeersLoader::TestAccess::queryPending(loader));

    loader.clear();
    QVERIFY(loader.disposed());
    QVERIFY(!AllPeersLoader::TestAccess::queryPending(loader));
    queries.holding->complete({});
    QVERIFY(AllPeersLoader::TestAccess::lastQueriedIds(loader).isEmpty());
    w.clock->advance(1000ms);
    QCOMPARE(queries.asked.size(), 1);

    const int merges = loader.mergeCount();
    fillList(w.ffi->recentPeersModel(), peersOf({"11*"}));
    w.ffi->abModel()._callbackPeerUpdate();
    AllPeersLoader::TestAccess::mergeAllPeers(loader);
    AllPeersLoader::TestAccess::updateOnlineState(loader, onlineAnswer("22", ""));
    await(w.app().platformFFI().tryHandle(onlineAnswer("11,22", "")));
    loader.queryOnlines(peersOf({"44"}));
    loader.getAllPeers();
    w.clock->advance(1000ms);
    QCOMPARE(loader.mergeCount(), merges);
    QCOMPARE(textsOf(loader.peers()), (QStringList{"11", "22"}));
    QCOMPARE(queries.asked.size(), 1);
    QCOMPARE(rebuilds, 1);
    QVERIFY(!loader.loading());

    // Bound again, it merges and answers as before.
    loader.init({});
    fillList(w.ffi->recentPeersModel(), peersOf({"55"}));
    QCOMPARE(textsOf(loader.peers()), QStringList{"55"});

    // A loader that goes while its query waits for the core.
    auto gone = std::make_unique<AllPeersLoader>(w.app(), w.ffi.get(), AllPeersLoader::Options{.clock = w.clock, .query = queries.function()});
    gone->init({});
    queries.holding = std::make_shared<DoneCompleter>();
    gone->queryOnlines(peersOf({"66"}));
    w.clock->advance(300ms);
    QCOMPARE(queries.asked.size(), 2);
    gone.reset();
    queries.holding->complete({});
  }

  // ---- the loader on a main window's lists

  // Online answers of the core's event, whoever asked: the merged peers and the options on offer
  // follow; the page is rebuilt only when a flag changed; a later merge keeps the last answer.
  void onlineAnswersReachTheMergedPeersAndTheOptions() {
    MainWindowContext w;
    QVERIFY(w.init());
    QueryLog queries;
    int rebuilds = 0;
    AllPeersLoader loader(w.app(), w.ffi.get(), {.clock = w.clock, .query = queries.function()});
    loader.init([&](const std::function<void()>& change) {
      change();
      ++rebuilds;
    });
    fillList(w.ffi->recentPeersModel(), peersOf({"1", "2*"}));
    QCOMPARE(rebuilds, 1);
    const PeerList outside = peersOf({"9"}); // on offer, not merged
    loader.queryOnlines(outside);

    // Through the window's registry (the recent list hears it too, and merges again).
    await(w.app().platformFFI().tryHandle(onlineAnswer("1,,9", "2")));
    QCOMPARE(textsOf(loader.peers()), (QStringList{"1*", "2"}));
    QCOMPARE(textsOf(outside), QStringList{"9*"});
    QVERIFY(rebuilds >= 2);

    // Nothing changes: no rebuild.
    const int settled = rebuilds;
    AllPeersLoader::TestAccess::updateOnlineState(loader, onlineAnswer("1", "2"));
    AllPeersLoader::TestAccess::updateOnlineState(loader, onlineAnswer("", "5"));
    QCOMPARE(rebuilds, settled);
    // Values that are no text name nobody.
    AllPeersLoader::TestAccess::updateOnlineState(loader, onlineAnswer(Json::array({"2"}), 1));
    QCOMPARE(rebuilds, settled);
    QCOMPARE(textsOf(loader.peers()), (QStringList{"1*", "2"}));
    // An answer about the options on offer alone rebuilds too.
    AllPeersLoader::TestAccess::updateOnlineState(loader, onlineAnswer("", "9"));
    QCOMPARE(textsOf(outside), QStringList{"9"});
    QCOMPARE(rebuilds, settled + 1);

    // A new merge of fresh records takes the last answer over.
    AllPeersLoader::TestAccess::updateOnlineState(loader, onlineAnswer("2", "1"));
    QCOMPARE(rebuilds, settled + 2);
    fillList(w.ffi->recentPeersModel(), peersOf({"1*", "2", "3"}));
    QCOMPARE(textsOf(loader.peers()), (QStringList{"1", "2*", "3"}));
    // The merged records are the loader's: the list keeps its own flags.
    QCOMPARE(textsOf(w.ffi->recentPeersModel().peers), (QStringList{"1*", "2", "3"}));
  }

  // The first load asks the core for the lists that are empty and merges at once; the core's
  // answers merge again. Merges go on while the loader is bound.
  void theFirstLoadAsksForEmptyListsAndMergesAtOnce() {
    MainWindowContext w;
    QVERIFY(w.init());
    QueryLog queries;
    AllPeersLoader loader(w.app(), w.ffi.get(), {.clock = w.clock, .query = queries.function()});
    loader.init({});
    const int64_t recentAsked = core.calls("main_load_recent_peers");
    const int64_t lanAsked = core.calls("main_load_lan_peers");
    QVERIFY(!loader.loaded());
    loader.getAllPeers();
    QVERIFY(loader.loaded());
    QVERIFY(!loader.loading());
    QCOMPARE(loader.mergeCount(), 1);
    QTRY_COMPARE(core.calls("main_load_recent_peers"), recentAsked + 1);
    QTRY_COMPARE(core.calls("main_load_lan_peers"), lanAsked + 1);
    // The answers come as list events.
    QTRY_VERIFY(loader.mergeCount() >= 2);

    // A list that holds peers is not asked for again.
    MainWindowContext second;
    QVERIFY(second.init());
    AllPeersLoader other(second.app(), second.ffi.get(), {.clock = second.clock, .query = queries.function()});
    other.init({});
    fillList(second.ffi->recentPeersModel(), peersOf({"1"}));
    fillList(second.ffi->lanPeersModel(), peersOf({"2"}));
    QVERIFY(other.loaded());
    core.waitIdle();
    const int64_t before = core.calls("main_load_recent_peers") + core.calls("main_load_lan_peers");
    other.getAllPeers(); // loaded already: nothing
    core.waitIdle();
    QCOMPARE(core.calls("main_load_recent_peers") + core.calls("main_load_lan_peers"), before);
  }

  // The book's records come first, with their aliases, through the address book's update listener.
  void theAddressBookComesFirst() {
    MainWindowContext w;
    QVERIFY(w.init());
    QueryLog queries;
    AllPeersLoader loader(w.app(), w.ffi.get(), {.clock = w.clock, .query = queries.function()});
    loader.init({});
    AbModel& ab = w.ffi->abModel();
    auto book = std::make_shared<Ab>(ab, AbProfile{.guid = QStringLiteral("g"), .name = kMyAddressBook}, true);
    book->peers.set(peersOf({"500=office", "501"}));
    fillList(w.ffi->recentPeersModel(), peersOf({"600", "500*"}));
    ab.addressBooks.update([&](AbBooks& books) { books.set(kMyAddressBook, book); });
    QCOMPARE(textsOf(loader.peers()), (QStringList{"600", "500*"})); // the book has not told yet
    ab._callbackPeerUpdate();
    QCOMPARE(textsOf(loader.peers()), (QStringList{"500=office*", "501", "600"}));
    loader.clear();
    QCOMPARE(loader.mergeCount(), 2);
    ab._callbackPeerUpdate();
    QCOMPARE(loader.mergeCount(), 2);
  }

  // The signed-in account's book and devices, pulled from the API server, reach the field's
  // loader of a started main window.
  void theAccountsBookAndDevicesAreProposed() {
    loopback::ApiServer server;
    QVERIFY(server.books().seed(QByteArray::fromStdString(annSeed().dump())));
    server.account().addUser({QStringLiteral("ann"), QStringLiteral("Ann"), {}, QStringLiteral("pw"), {}});
    storeAnnLogin(core, server, server.account().issueToken(QStringLiteral("ann")), 3);
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("My address book")));
    ConnectionPage* page = w.host.findChild<ConnectionPage*>();
    QVERIFY(page);
    if (w.group().peers().empty()) await(w.group().pull());
    // The book and the devices are pulled side by side: either may be merged first.
    QTRY_COMPARE(textsOf(ConnectionPage::TestAccess::peerLoader(*page).peers()).mid(0, 3),
                 (QStringList{"900800001=office", "900800002", "900700001"}));

    // In the themed window: the book's alias with its id beside it, the device's user.
    ConnectionPage::TestAccess::idField(*page)->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(ConnectionPage::TestAccess::idFieldFocused(*page)());
    QTest::keyClicks(ConnectionPage::TestAccess::idField(*page), QStringLiteral("9008"));
    QTRY_VERIFY(ConnectionPage::TestAccess::optionsView(*page) && ConnectionPage::TestAccess::optionsView(*page)->showsList());
    QCOMPARE(idsOf(AutocompleteOptionsView::TestAccess::model(*ConnectionPage::TestAccess::optionsView(*page)).peers()),
             (QStringList{"900800001", "900800002"}));
    saveShot(w.host, QStringLiteral("autocomplete_account"));
    QVERIFY(w.settled());
  }

  // ---- the popup under the field

  // The popup's height follows the number of options, its width the field's up to 319, its top
  // left the field's bottom left; its tiles show the name, the id beside an alias and the user.
  void thePopupFollowsTheOptions_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("height");
    QTest::newRow("1") << 1 << 52;
    QTest::newRow("2") << 2 << 100;
    QTest::newRow("3") << 3 << 146;
    QTest::newRow("4") << 4 << 193;
    QTest::newRow("5") << 5 << 200;
  }
  void thePopupFollowsTheOptions() {
    QFETCH(int, count);
    QFETCH(int, height);
    PageWindow w;
    QVERIFY(w.open(core));
    PeerList recent;
    for (int i = 0; i < count; ++i) recent.push_back(peerOf(QStringLiteral("7770000%1").arg(i)));
    recent.push_back(peerOf(QStringLiteral("888000000")));
    fillList(w.ffi->recentPeersModel(), recent);
    w.focusField();
    w.type(QStringLiteral("777"));
    QTRY_VERIFY(w.popupShown());
    QCOMPARE(w.shownIds().size(), qsizetype(count));
    AutocompleteOptionsView* popup = w.popup();
    QVERIFY(popup->showsList());
    QCOMPARE(popup->height(), height);
    QCOMPARE(popup->width(), std::min(AutocompleteOptionsView::kMaxWidth, w.field()->width()));
    QCOMPARE(popup->pos(), w.field()->mapTo(w.page.get(), QPoint(0, w.field()->height())));
    // Rows of 47: a tile 42 high and 5 below it, from 5 below the popup's top.
    const QRect first = AutocompleteOptionsView::TestAccess::listView(*popup)->visualRect(
        AutocompleteOptionsView::TestAccess::model(*popup).index(0));
    QCOMPARE(first.height(), 47);
    QCOMPARE(AutocompleteOptionsView::TestAccess::listView(*popup)->mapTo(popup, first.topLeft()).y(), 5);
    QCOMPARE(AutocompletePeerTile::tileRect(first).size(),
             QSize(AutocompleteOptionsView::TestAccess::listView(*popup)->viewport()->width() - 10, 42));
    // The field keeps the keyboard.
    QVERIFY(w.field()->hasFocus());
    saveShot(*w.page, QStringLiteral("autocomplete_%1").arg(count));
  }

  // Until the peers are loaded the popup holds the spinner, in the height of one option.
  void theSpinnerBeforeTheFirstLoad() {
    PageWindow w;
    QVERIFY(w.open(core));
    AutocompleteOptionsView view(w.app(), w.ffi.get(), w.field(), {});
    view.showOptions(PeerList{std::make_shared<Peer>()}, false);
    QVERIFY(view.isVisible());
    QVERIFY(!view.showsList());
    QVERIFY(AutocompleteOptionsView::TestAccess::spinner(view)->isVisible());
    QCOMPARE(CircularProgressIndicator::TestAccess::strokeWidth(*AutocompleteOptionsView::TestAccess::spinner(view)),
             2.0);
    QCOMPARE(view.height(), 52);
    view.showOptions({}, true);
    QVERIFY(!view.isVisible());
  }

  // A click on a tile fills the field with the id in display form and takes the keyboard from it;
  // nothing connects.
  void aClickFillsTheFieldWithoutConnecting() {
    PageWindow w;
    QVERIFY(w.open(core));
    fillList(w.ffi->recentPeersModel(), peersOf({"123456789=office", "123000000"}));
    w.focusField();
    w.type(QStringLiteral("office"));
    QTRY_COMPARE(w.shownIds(), QStringList{"123456789"});
    const int64_t dialed = core.calls("main_handle_relay_id");
    QListView* list = AutocompleteOptionsView::TestAccess::listView(*w.popup());
    const QRect row = list->visualRect(AutocompleteOptionsView::TestAccess::model(*w.popup()).index(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(w.field()->text(), QStringLiteral("123 456 789"));
    QCOMPARE(ConnectionPage::TestAccess::idController(*w.page).id(), QStringLiteral("123456789"));
    QVERIFY(!ConnectionPage::TestAccess::idFieldFocused(*w.page)());
    QVERIFY(!w.popupShown());
    QTest::qWait(50); // taking a proposal connects nowhere
    QCOMPARE(core.calls("main_handle_relay_id"), dialed);
  }

  // The arrows choose a proposal and Enter takes it; Escape closes the list until the text
  // changes; Enter without a chosen proposal connects as ever.
  void keysOfTheProposals() {
    PageWindow w;
    QVERIFY(w.open(core));
    fillList(w.ffi->recentPeersModel(), peersOf({"111222333", "111444555", "111666777"}));
    w.focusField();
    w.type(QStringLiteral("111"));
    QTRY_COMPARE(w.shownIds().size(), 3);
    QCOMPARE(w.popup()->currentRow(), -1);
    QTest::keyClick(w.field(), Qt::Key_Down);
    QCOMPARE(w.popup()->currentRow(), 0);
    QTest::keyClick(w.field(), Qt::Key_Down);
    QTest::keyClick(w.field(), Qt::Key_Down);
    QTest::keyClick(w.field(), Qt::Key_Down); // stays on the last
    QCOMPARE(w.popup()->currentRow(), 2);
    QTest::keyClick(w.field(), Qt::Key_Up);
    QCOMPARE(w.popup()->currentRow(), 1);
    // A list that changes under the same rows keeps the choice; other rows drop it.
    fillList(w.ffi->recentPeersModel(), peersOf({"111222333", "111444555*", "111666777"}));
    QCOMPARE(w.popup()->currentRow(), 1);
    fillList(w.ffi->recentPeersModel(), peersOf({"111222333", "111444555", "111666777", "111888999"}));
    QCOMPARE(w.shownIds().size(), 4);
    QCOMPARE(w.popup()->currentRow(), -1);
    QTest::keyClick(w.field(), Qt::Key_Down);
    QTest::keyClick(w.field(), Qt::Key_Down);
    saveShot(*w.page, QStringLiteral("autocomplete_keys"));
    QTest::keyClick(w.field(), Qt::Key_Return);
    QCOMPARE(w.field()->text(), QStringLiteral("111 444 555"));
    QVERIFY(!w.popupShown());
    QVERIFY(!ConnectionPage::TestAccess::idFieldFocused(*w.page)());

    // Escape closes the list; the next key opens it again.
    w.focusField();
    w.type(QStringLiteral("111"));
    QTRY_VERIFY(w.popupShown());
    QTest::keyClick(w.field(), Qt::Key_Escape);
    QVERIFY(!w.popupShown());
    QVERIFY(ConnectionPage::TestAccess::idFieldFocused(*w.page)());
    QCOMPARE(w.field()->text(), QStringLiteral("111"));
    QTest::keyClick(w.field(), Qt::Key_6);
    QTRY_COMPARE(w.shownIds(), QStringList{"111666777"});

    // Enter with no proposal chosen connects to the text as typed.
    const int64_t dialed = core.calls("main_handle_relay_id");
    QTest::keyClick(w.field(), Qt::Key_Return);
    QTRY_COMPARE(core.calls("main_handle_relay_id"), dialed + 1);
    QCOMPARE(core.lastArgs("main_handle_relay_id"), std::string(R"(["1116"])"));
  }

  // Leaving the field closes the list; coming back shows the proposals for its text.
  void focusOpensAndClosesTheList() {
    PageWindow w;
    QVERIFY(w.open(core));
    fillList(w.ffi->recentPeersModel(), peersOf({"444555666"}));
    w.focusField();
    w.type(QStringLiteral("444"));
    QTRY_VERIFY(w.popupShown());
    ConnectionPage::TestAccess::moreButton(*w.page)->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(!w.popupShown());
    w.focusField();
    QTRY_COMPARE(w.shownIds(), QStringList{"444555666"});
    // Clearing the field removes the options.
    w.field()->clear();
    QVERIFY(!w.popupShown());
    QVERIFY(ConnectionPage::TestAccess::options(*w.page).empty());
  }

  // An online answer repaints the dots in place: green online, orange offline.
  void theDotsFollowTheAnswers() {
    PageWindow w;
    QVERIFY(w.open(core));
    fillList(w.ffi->recentPeersModel(), peersOf({"321000001", "321000002"}));
    w.focusField();
    w.type(QStringLiteral("321"));
    QTRY_COMPARE(w.shownIds().size(), 2);
    w.clock->advance(300ms);
    QCOMPARE(w.queries.asked, QList<QStringList>{(QStringList{"321000001", "321000002"})});
    await(w.app().platformFFI().tryHandle(onlineAnswer("321000001", "321000002")));
    AutocompleteOptionsView* popup = w.popup();
    auto* tile =
        qobject_cast<AutocompletePeerTile*>(AutocompleteOptionsView::TestAccess::listView(*popup)->itemDelegate());
    QVERIFY(tile);
    QWidget* viewport = AutocompleteOptionsView::TestAccess::listView(*popup)->viewport();
    for (int row = 0; row < 2; ++row) {
      const QPointF dot = tile->dotCentre(AutocompleteOptionsView::TestAccess::listView(*popup)->visualRect(
          AutocompleteOptionsView::TestAccess::model(*popup).index(row)));
      QCOMPARE(pixelAt(viewport, dot), row == 0 ? kGreen : kOrange);
    }
  }

  // Tooltips whose wait is their own: the id field's help mark after 300 ms, a proposal's online
  // dot after a second, as a card's.
  void tooltipWaits_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("help mark") << "help" << 300 << "id_input_tip";
    QTest::newRow("online dot") << "dot" << 1000 << "Offline";
  }
  void tooltipWaits() {
    QFETCH(QString, part);
    QFETCH(int, waitMs);
    QFETCH(QString, text);
    PageWindow w;
    QVERIFY(w.open(core));
    QWidget* target = nullptr;
    QPoint at;
    if (part == u"help") {
      target = w.page->findChild<QWidget*>(QStringLiteral("idInputHelp"));
      QVERIFY(target);
      at = target->rect().center();
    } else {
      fillList(w.ffi->recentPeersModel(), peersOf({"321000001"}));
      w.focusField();
      w.type(QStringLiteral("321"));
      QTRY_COMPARE(w.shownIds().size(), 1);
      QListView* list = AutocompleteOptionsView::TestAccess::listView(*w.popup());
      auto* tile = qobject_cast<AutocompletePeerTile*>(list->itemDelegate());
      QVERIFY(tile);
      target = list->viewport();
      at = tile->dotCentre(list->visualRect(AutocompleteOptionsView::TestAccess::model(*w.popup()).index(0))).toPoint();
      QCOMPARE(tile->onlineTipAt(*list, at), translate(w.app(), text));
    }
    HoverTooltip* tip = HoverTooltip::of(target);
    QVERIFY(tip);
    QCOMPARE(HoverTooltip::TestAccess::delayMs(*tip), waitMs);
    QWidget* top = w.page.get();
    QTest::mouseMove(top->windowHandle(), QPoint(1, 1));
    QTRY_VERIFY(!QToolTip::isVisible());
    QElapsedTimer since;
    since.start();
    TooltipShownClock shown(since);
    QTest::mouseMove(top->windowHandle(), target->mapTo(top, at));
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 10000);
    QCOMPARE(QToolTip::text(), translate(w.app(), text));
    QVERIFY2(shown.shownAfter && *shown.shownAfter >= waitMs - 30, qPrintable(QString::number(shown.shownAfter.value_or(-1))));
    QToolTip::hideText();
  }

  // A tile shows the tag dots in the current book's colours, and hovering names all tags, as typed
  // whatever markup they hold (after the style's wait); the online dot's state waits its own time
  // (tooltipWaits).
  void tagsAndHintsOfATile_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("hint");
    QTest::newRow("names") << "red" << "green" << "Tags: red, green";
    const QString image = QStringLiteral("<img src=\"http://198.51.100.7/t.png\">");
    QTest::newRow("markup in the names") << image << "<b>lab</b>" << "Tags: " + image + ", <b>lab</b>";
  }
  void tagsAndHintsOfATile() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, hint);
    PageWindow w;
    QVERIFY(w.open(core));
    AbModel& ab = w.ffi->abModel();
    auto book = std::make_shared<Ab>(ab, AbProfile{.guid = QStringLiteral("g"), .name = kMyAddressBook}, true);
    PeerPtr tagged = peerOf(QStringLiteral("246000001=lab"));
    tagged->tags = QStringList{first, second};
    book->peers.set(PeerList{tagged});
    book->tagColors.update([&](TagColors& colors) {
      colors.set(first, 0xFFFF0000);
      colors.set(second, 0xFF00FF00);
    });
    ab.addressBooks.update([&](AbBooks& books) { books.set(kMyAddressBook, book); });
    ab.currentName_.set(kMyAddressBook);
    ab._callbackPeerUpdate();
    w.focusField();
    w.type(QStringLiteral("246"));
    QTRY_COMPARE(w.shownIds(), QStringList{"246000001"});
    QListView* list = AutocompleteOptionsView::TestAccess::listView(*w.popup());
    const QRect row = list->visualRect(AutocompleteOptionsView::TestAccess::model(*w.popup()).index(0));
    const QRect tile = AutocompletePeerTile::tileRect(row);
    // Anchored 5 from the top and 10 from the right: the right-most dot is the last tag's.
    const QPointF anchor(tile.right() + 1 - 10, tile.top() + 5);
    QCOMPARE(pixelAt(list->viewport(), anchor + QPointF(-4, 3)), QRgb(0xFF00FF00));
    QCOMPARE(pixelAt(list->viewport(), anchor + QPointF(-8 - 2, 3)), QRgb(0xFFFF0000));

    const auto hintAt = [&](QPoint at) {
      QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
      QCoreApplication::sendEvent(list->viewport(), &help);
      return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(shownToolTip(hintAt(QPoint(tile.center().x(), tile.bottom() - 4))), hint);
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    auto* delegate = qobject_cast<AutocompletePeerTile*>(list->itemDelegate());
    // Over the dot the style's tooltip gives way to the list's own wait.
    QCOMPARE(hintAt(delegate->dotCentre(row).toPoint()), QString());
    QCOMPARE(delegate->onlineTipAt(*list, delegate->dotCentre(row).toPoint()), QStringLiteral("Offline"));
    QCOMPARE(delegate->onlineTipAt(*list, QPoint(tile.center().x(), tile.bottom() - 4)), QString());
  }

  // The page going clears its loader: a late answer or list change reaches nothing.
  void aClosedPageHearsNothing() {
    PageWindow w;
    QVERIFY(w.open(core));
    fillList(w.ffi->recentPeersModel(), peersOf({"654000001"}));
    w.focusField();
    w.type(QStringLiteral("654"));
    QTRY_VERIFY(w.popupShown());
    w.page.reset();
    await(w.app().platformFFI().tryHandle(onlineAnswer("654000001", "")));
    fillList(w.ffi->recentPeersModel(), peersOf({"654000002"}));
    w.clock->advance(1000ms);
    QVERIFY(w.queries.asked.isEmpty());
  }
};

BRISEN_TEST_MAIN(TestAutocomplete)
#include "test_autocomplete.moc"
