// The peer views and the peer tab page against the stand-in core, on a clock driven by hand: the
// card forms and what a card paints, clicks and Shift ranges, the 1000-row cap, search and sort,
// the empty states, the visible rows that feed the online poll, the toolbar by tab and the
// multi-selection bar, and the web console's address check.
#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/hover_tooltip.h"
#include "widgets/peer_card.h"
#include "widgets/peer_tab_page.h"
#include "widgets/peers_view.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ab_model.h"
#include "models/ffi.h"
#include "models/group_model.h"
#include "models/peer_tab_model.h"
#include "models/peers_online_poll.h"

#include "ab_panel_window.h"
#include "bridge_fixture.h"
#include "dialog_window.h"
#include "main_window_context.h"
#include "manual_clock.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "tooltip_clock.h"
#include "wait_until.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <dlfcn.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(PeerUiType)

namespace peers_view_test {

struct PeersWindow : MainWindowContext {
  PeerTabModel& tabs() { return ffi->peerTabModel(); }
};

PeerPtr makePeer(const QString& id, const QString& host = {}, bool online = false) {
  auto peer = std::make_shared<Peer>();
  peer->id = id;
  peer->hostname = host;
  peer->platform = QStringLiteral("Linux");
  peer->online = online;
  return peer;
}

// A list the test fills by hand, as a load event would.
void fill(Peers& list, PeerList peers) {
  list.peers = std::move(peers);
  list.event = UpdateEvent::load;
  emit list.changed();
}

QStringList rowIds(PeersView& view) {
  QStringList ids;
  for (const PeerPtr& p : PeersView::TestAccess::model(view).peers()) ids << p->id;
  return ids;
}

QStringList selectedIds(PeerTabModel& model) {
  QStringList ids;
  for (const PeerPtr& p : model.selectedPeers) ids << p->id;
  return ids;
}

int pixelsOf(const QImage& image, QRgb color) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == color;
  return n;
}

// The ids of the last query_onlines, from the core's record of its arguments.
QStringList lastQueriedIds(StandInCore& core) {
  const auto args = nlohmann::json::parse(core.lastArgs("query_onlines"), nullptr, false);
  QStringList ids;
  if (!args.is_array() || args.empty()) return ids;
  const auto& list = args[0].is_object() && args[0].contains("strings") ? args[0]["strings"] : args[0];
  if (list.is_array())
    for (const auto& id : list)
      if (id.is_string()) ids << QString::fromStdString(id.get<std::string>());
  return ids;
}

constexpr QRgb kGreen = 0xFF4CAF50;
constexpr QRgb kOrange = 0xFFF5853B;
constexpr QRgb kBlue = 0xFF0071FF;

} // namespace peers_view_test

using namespace peers_view_test;

class TestPeersView : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() { core.reset(); }
  void cleanup() { core.reset(); }

  // ---- cards

  // Grid cells and tiles wrap at 220 + 12 across; list rows span the view, 45 high with 6 around.
  void cardFormsAndTheirPlaces_data() {
    QTest::addColumn<PeerUiType>("type");
    QTest::addColumn<QPoint>("second");
    QTest::addColumn<QSize>("card");
    QTest::newRow("grid") << PeerUiType::grid << QPoint(232, 0) << QSize(220, 140);
    QTest::newRow("tile") << PeerUiType::tile << QPoint(232, 0) << QSize(220, 42);
    QTest::newRow("list") << PeerUiType::list << QPoint(0, 57) << QSize(-1, 45);
  }
  void cardFormsAndTheirPlaces() {
    QFETCH(PeerUiType, type);
    QFETCH(QPoint, second);
    QFETCH(QSize, card);
    PeersWindow w;
    QVERIFY(w.init());
    w.app().peerViewState().peerCardUiType.set(type);
    Peers list(QStringLiteral("fav peer"), QStringLiteral("load_fav_peers"));
    fill(list, {makePeer("1"), makePeer("2"), makePeer("3")});
    PeersView view(*w.ffi, list, PeerTabIndex::fav, {.clock = w.clock});
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QListView* rows = PeersView::TestAccess::listView(view);
    QCOMPARE(rows->visualRect(PeersView::TestAccess::model(view).index(0)).topLeft(), QPoint(0, 0));
    QCOMPARE(rows->visualRect(PeersView::TestAccess::model(view).index(1)).topLeft(), second);
    const QRect shown = PeerCardGeometry::cardRect(type, rows->visualRect(PeersView::TestAccess::model(view).index(0)));
    if (card.width() < 0) card.setWidth(rows->viewport()->width() - 12);
    QCOMPARE(shown.size(), card);
    // The form follows the choice at once.
    w.app().peerViewState().peerCardUiType.set(type == PeerUiType::list ? PeerUiType::grid : PeerUiType::list);
    QTRY_VERIFY(rows->visualRect(PeersView::TestAccess::model(view).index(1)).topLeft() != second);
  }

  // One card painted by the delegate: the dot by the online flag, the frame while hovered, the
  // check box by the selection in multi-selection mode and the anchor's frame while Shift is held.
  void theDelegatePaintsTheCardsState_data() {
    QTest::addColumn<PeerUiType>("type");
    QTest::newRow("grid") << PeerUiType::grid;
    QTest::newRow("tile") << PeerUiType::tile;
    QTest::newRow("list") << PeerUiType::list;
  }
  void theDelegatePaintsTheCardsState() {
    QFETCH(PeerUiType, type);
    PeersWindow w;
    QVERIFY(w.init());
    w.app().peerViewState().peerCardUiType.set(type);
    PeerListModel model;
    const PeerPtr online = makePeer("111222333", "pc1", true);
    const PeerPtr offline = makePeer("444555666", "pc2", false);
    model.setPeers({online, offline});
    PeerCardDelegate delegate(w.app(), *w.ffi, w.tabs(), PeerTabIndex::fav);
    const QColor primary = MyTheme::of(w.app()).colorScheme.primary;
    const auto paint = [&](int row, bool hovered) {
      QImage image(400, 160, QImage::Format_ARGB32);
      image.fill(Qt::transparent);
      QPainter p(&image);
      QStyleOptionViewItem option;
      option.rect = QRect(0, 0, 400, 160);
      if (hovered) option.state |= QStyle::State_MouseOver;
      delegate.paint(&p, option, model.index(row));
      p.end();
      return image;
    };
    QVERIFY(pixelsOf(paint(0, false), kGreen) > 0);
    QCOMPARE(pixelsOf(paint(0, false), kOrange), 0);
    QVERIFY(pixelsOf(paint(1, false), kOrange) > 0);
    QCOMPARE(pixelsOf(paint(1, false), kGreen), 0);
    QCOMPARE(pixelsOf(paint(0, false), primary.rgba()), 0);
    QVERIFY(pixelsOf(paint(0, true), primary.rgba()) > 20);

    QCOMPARE(pixelsOf(paint(0, false), kBlue), 0);
    w.tabs().setMultiSelectionMode(true);
    QCOMPARE(pixelsOf(paint(0, false), kBlue), 0); // an empty box
    w.tabs().currentTabCachedPeers = {online, offline};
    w.tabs().select(online);
    QVERIFY(pixelsOf(paint(0, false), kBlue) > 50);
    QCOMPARE(pixelsOf(paint(1, false), kBlue), 0);
    w.tabs().select(online); // off again, but still the anchor
    QCOMPARE(pixelsOf(paint(0, false), kBlue), 0);
    w.tabs().setShiftDown(true);
    QVERIFY(pixelsOf(paint(0, false), kBlue) > 10);
    QCOMPARE(pixelsOf(paint(1, false), kBlue), 0);
  }

  // A card's tag dot has the tag's colour in the current book, not one made from its name.
  void theTagDotTakesTheBooksColour_data() { theDelegatePaintsTheCardsState_data(); }
  void theTagDotTakesTheBooksColour() {
    QFETCH(PeerUiType, type);
    PeersWindow w;
    QVERIFY(w.init());
    w.app().peerViewState().peerCardUiType.set(type);
    AbModel& ab = w.ffi->abModel();
    auto book = std::make_shared<Ab>(ab, AbProfile{.guid = QStringLiteral("g"), .name = kMyAddressBook}, true);
    book->tagColors.update([](TagColors& colors) { colors.set(QStringLiteral("office"), kBlue); });
    ab.addressBooks.update([&](AbBooks& books) { books.set(kMyAddressBook, book); });
    ab.currentName_.set(kMyAddressBook);
    const PeerPtr tagged = makePeer("111222333", "pc1", true);
    tagged->tags = QStringList{QStringLiteral("office")};
    PeerListModel model;
    model.setPeers({tagged});
    PeerCardDelegate delegate(w.app(), *w.ffi, w.tabs(), PeerTabIndex::ab);
    QImage image(400, 160, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 400, 160);
    delegate.paint(&p, option, model.index(0));
    p.end();
    QVERIFY(pixelsOf(image, kBlue) > 10);
    QCOMPARE(pixelsOf(image, str2color2(QStringLiteral("office")).rgba()), 0);
  }

  // A card's hover texts show after a second of rest, the view's own wait rather than the style's:
  // the online state over the dot, the note over the note line, the tags elsewhere on the card, all
  // as plain text; nothing beside the card.
  void theCardsHoverTextsWaitASecond() {
    PeersWindow w;
    QVERIFY(w.init());
    w.app().peerViewState().peerCardUiType.set(PeerUiType::grid);
    Peers list(QStringLiteral("ab peer"), QStringLiteral("load_address_book_peers"));
    const PeerPtr peer = makePeer("123456789", "pc1", true);
    peer->note = QStringLiteral("desk <b>3</b>");
    peer->tags = QStringList{QStringLiteral("work"), QStringLiteral("home")};
    fill(list, {peer});
    PeersView view(*w.ffi, list, PeerTabIndex::ab, {.clock = w.clock});
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QListView* rows = PeersView::TestAccess::listView(view);
    QWidget* viewport = rows->viewport();
    QVERIFY(HoverTooltip::of(viewport));
    QCOMPARE(HoverTooltip::TestAccess::delayMs(*HoverTooltip::of(viewport)), 1000);
    const auto* delegate = static_cast<const PeerCardDelegate*>(rows->itemDelegate());
    const QRect cell = rows->visualRect(PeersView::TestAccess::model(view).index(0));
    // A point of the card where each text is told, every other pixel (each part is wider and
    // taller than that).
    std::map<QString, QPoint> points;
    for (int y = cell.top(); y <= cell.bottom(); y += 2)
      for (int x = cell.left(); x <= cell.right(); x += 2)
        points.try_emplace(delegate->hoverText(cell, *peer, QPoint(x, y), rows->font()), QPoint(x, y));
    const auto pointOf = [&](const QString& text) { return points.count(text) ? points[text] : QPoint(-1, -1); };
    const auto movePointer = [&](QPoint inViewport) {
      const QPoint inView = viewport->mapTo(&view, inViewport);
      QCursor::setPos(view.mapToGlobal(inView));
      QTest::mouseMove(view.windowHandle(), inView);
    };
    const QPoint beside(cell.right() + 60, cell.top() + 20);
    QVERIFY(rows->indexAt(beside) == QModelIndex() || delegate->hoverText(cell, *peer, beside, rows->font()).isEmpty());
    for (const QString& text : {QStringLiteral("Online"), peer->note, QStringLiteral("Tags: work, home")}) {
      const QPoint at = pointOf(text);
      QVERIFY2(at.x() >= 0, qPrintable(text));
      movePointer(beside);
      QTRY_VERIFY(!QToolTip::isVisible());
      QElapsedTimer since;
      since.start();
      TooltipShownClock shown(since);
      movePointer(at);
      QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 10000);
      QCOMPARE(QToolTip::text(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap));
      QVERIFY2(shown.shownAfter && *shown.shownAfter >= 970, qPrintable(QString::number(shown.shownAfter.value_or(-1))));
      if (text == peer->note) {
        saveShot(view, QStringLiteral("peer_card_hover_view"));
        for (QWidget* top : QApplication::topLevelWidgets())
          if (top->inherits("QTipLabel") && top->isVisible()) saveShot(*top, QStringLiteral("peer_card_hover_note"));
      }
    }
    movePointer(beside);
    QTRY_VERIFY(!QToolTip::isVisible());
    QVERIFY(!HoverTooltip::TestAccess::isPending(*HoverTooltip::of(viewport)));
  }

  // Clicks select only in multi-selection mode; a click while the left Shift key is held (as the
  // window's key listener tells the model) extends the clicked card's new state from the anchor; a
  // double click there is two clicks and connects nothing.
  void clicksSelectAndShiftClicksSelectRanges() {
    PeersWindow w;
    QVERIFY(w.init());
    w.app().peerViewState().peerCardUiType.set(PeerUiType::list);
    Peers list(QStringLiteral("fav peer"), QStringLiteral("load_fav_peers"));
    fill(list, {makePeer("A"), makePeer("B"), makePeer("C"), makePeer("D"), makePeer("E")});
    PeersView view(*w.ffi, list, PeerTabIndex::fav, {.clock = w.clock});
    view.resize(500, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(w.tabs().currentTabCachedPeers.size(), size_t(5));
    QListView* rows = PeersView::TestAccess::listView(view);
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers = {}) {
      QTest::mouseClick(rows->viewport(), Qt::LeftButton, modifiers, rows->visualRect(PeersView::TestAccess::model(view).index(row)).center());
    };
    click(2);
    QVERIFY(w.tabs().selectedPeers.empty());
    w.tabs().setMultiSelectionMode(true);
    click(2);
    w.tabs().setShiftDown(true);
    click(0);
    QCOMPARE(selectedIds(w.tabs()), (QStringList{"C", "A", "B"}));
    click(1);
    QCOMPARE(selectedIds(w.tabs()), QStringList{"C"});
    w.tabs().setShiftDown(false);
    // The click's own modifier is not the left Shift key held: the right one, say.
    click(4, Qt::ShiftModifier);
    QCOMPARE(selectedIds(w.tabs()), (QStringList{"C", "E"}));
    click(4);

    const int64_t sessions = core.calls("session_add_sync");
    QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(PeersView::TestAccess::model(view).index(3)).center());
    QCOMPARE(selectedIds(w.tabs()), QStringList{"C"}); // D on, then off
    QCOMPARE(core.calls("session_add_sync"), sessions);
  }

  // ---- rows

  void atMostAThousandPeersAreShownAndSelectable() {
    PeersWindow w;
    QVERIFY(w.init());
    Peers list(QStringLiteral("fav peer"), QStringLiteral("load_fav_peers"));
    PeerList many;
    for (int i = 0; i < 1500; ++i) many.push_back(makePeer(QString::number(100000000 + i)));
    fill(list, many);
    PeersView view(*w.ffi, list, PeerTabIndex::fav, {.clock = w.clock});
    QCOMPARE(PeersView::TestAccess::model(view).rowCount(), 1000);
    QTRY_COMPARE(w.tabs().currentTabCachedPeers.size(), size_t(1000));
    w.tabs().setMultiSelectionMode(true);
    w.tabs().selectAll();
    QCOMPARE(w.tabs().selectedPeers.size(), size_t(1000));
    QVERIFY(!w.tabs().isPeerSelected(QStringLiteral("100001200")));
  }

  // The window's search text and sort key make the rows again; recent keeps the core's order.
  void searchAndSortMakeTheRows() {
    PeersWindow w;
    QVERIFY(w.init());
    PeerViewState& state = w.app().peerViewState();
    state.peerSortLoaded = true;
    state.peerSort.set(QStringLiteral("Remote Host"));
    Peers list(QStringLiteral("fav peer"), QStringLiteral("load_fav_peers"));
    fill(list, {makePeer("3", "beta"), makePeer("1", "Alpha"), makePeer("2", "gamma")});
    PeersView view(*w.ffi, list, PeerTabIndex::fav, {.clock = w.clock});
    QCOMPARE(rowIds(view), (QStringList{"1", "3", "2"}));
    state.peerSort.set(QStringLiteral("Remote ID"));
    QCOMPARE(rowIds(view), (QStringList{"1", "2", "3"}));
    state.peerSearchText.set(QStringLiteral(" GAM "));
    QCOMPARE(rowIds(view), QStringList{"2"});
    // No match in a tab with peers: an empty area, not the tab's empty text.
    state.peerSearchText.set(QStringLiteral("nothing like it"));
    QCOMPARE(PeersView::TestAccess::model(view).rowCount(), 0);
    QCOMPARE(PeersView::TestAccess::emptyText(view), QString());
    QTRY_VERIFY(w.tabs().currentTabCachedPeers.empty());
    state.peerSearchText.set(QString());
    QCOMPARE(PeersView::TestAccess::model(view).rowCount(), 3);

    Peers recent(QStringLiteral("recent peer"), QStringLiteral("load_recent_peers"));
    fill(recent, {makePeer("9", "zed"), makePeer("5", "abc")});
    PeersView recentView(*w.ffi, recent, PeerTabIndex::recent, {.clock = w.clock});
    QCOMPARE(rowIds(recentView), (QStringList{"9", "5"}));
  }

  void emptyListsSayWhy_data() {
    QTest::addColumn<QString>("loadEvent");
    QTest::addColumn<QString>("key");
    QTest::newRow("recent") << "load_recent_peers" << "empty_recent_tip";
    QTest::newRow("favourites") << "load_fav_peers" << "empty_favorite_tip";
    QTest::newRow("discovered") << "load_lan_peers" << "empty_lan_tip";
    QTest::newRow("address book") << "load_address_book_peers" << "empty_address_book_tip";
    QTest::newRow("accessible devices") << "load_group_peers" << "Empty";
  }
  void emptyListsSayWhy() {
    QFETCH(QString, loadEvent);
    QFETCH(QString, key);
    PeersWindow w;
    QVERIFY(w.init());
    Peers list(QStringLiteral("some peer"), loadEvent);
    PeersView view(*w.ffi, list, PeerTabIndex::fav, {.clock = w.clock});
    QVERIFY(!PeersView::TestAccess::emptyText(view).isEmpty());
    QCOMPARE(PeersView::TestAccess::emptyText(view), translate(w.app(), key));
    fill(list, {makePeer("1")});
    QCOMPARE(PeersView::TestAccess::emptyText(view), QString());
  }

  // A load queries every shown peer at once (once, also when the stored sort key is read then);
  // afterwards the cards on screen are what the poll asks about, one second after scrolling stops.
  void theCardsOnScreenFeedTheOnlinePoll() {
    PeersWindow w;
    QVERIFY(w.init());
    await(w.app().platformFFI().ffiBind().setLocalUiOption(QStringLiteral("peer-sorting"), QStringLiteral("Username")));
    w.app().peerViewState().peerCardUiType.set(PeerUiType::list);
    Peers list(QStringLiteral("fav peer"), QStringLiteral("load_fav_peers"));
    PeersView view(*w.ffi, list, PeerTabIndex::fav, {.clock = w.clock});
    view.resize(500, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(w.clock->activeTimers() > 0); // the poll ticks once the core said which server it uses
    PeerList many;
    for (int i = 0; i < 200; ++i) many.push_back(makePeer(QString::number(100000000 + i)));
    core.waitIdle();
    const int64_t before = core.calls("query_onlines");
    fill(list, many);
    QTRY_COMPARE(core.calls("query_onlines"), before + 1);
    QCOMPARE(lastQueriedIds(core).size(), 200);

    const int perScreen = (PeersView::TestAccess::listView(view)->viewport()->height() + 56) / 57;
    QTRY_COMPARE(PeersOnlinePoll::TestAccess::curPeers(PeersView::TestAccess::poll(view)).size(), perScreen);
    QCOMPARE(PeersOnlinePoll::TestAccess::curPeers(PeersView::TestAccess::poll(view)).first(), QStringLiteral("100000000"));
    PeersView::TestAccess::listView(view)->verticalScrollBar()->setValue(
        PeersView::TestAccess::listView(view)->verticalScrollBar()->maximum());
    QTRY_COMPARE(PeersOnlinePoll::TestAccess::curPeers(PeersView::TestAccess::poll(view)).last(), QStringLiteral("100000199"));
    QCOMPARE(view.visibleIds(), PeersOnlinePoll::TestAccess::curPeers(PeersView::TestAccess::poll(view)));
    w.clock->advance(900ms);
    core.waitIdle();
    QCOMPARE(core.calls("query_onlines"), before + 1);
    // Settled for more than a second at the 1200 ms tick, and once more at the next.
    w.clock->advance(300ms);
    QTRY_COMPARE(core.calls("query_onlines"), before + 2);
    QCOMPARE(lastQueriedIds(core), view.visibleIds());
    w.clock->advance(300ms);
    QTRY_COMPARE(core.calls("query_onlines"), before + 3);
    QCOMPARE(lastQueriedIds(core), view.visibleIds());
  }

  // ---- the address book's and the accessible devices' filters

  void theTagFilter_data() {
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("peerTags");
    QTest::addColumn<bool>("intersection");
    QTest::addColumn<bool>("hit");
    QTest::newRow("none selected: a tagged peer") << QStringList{} << QStringList{"a"} << false << true;
    QTest::newRow("none selected: an untagged peer") << QStringList{} << QStringList{} << true << true;
    QTest::newRow("Untagged: an untagged peer") << QStringList{"Untagged"} << QStringList{} << false << true;
    QTest::newRow("Untagged: a tagged peer") << QStringList{"Untagged"} << QStringList{"a"} << false << false;
    QTest::newRow("Untagged and a: an untagged peer") << QStringList{"Untagged", "a"} << QStringList{} << true << true;
    QTest::newRow("Untagged and a: a's peer") << QStringList{"Untagged", "a"} << QStringList{"a", "c"} << true << true;
    QTest::newRow("Untagged and a: b's peer") << QStringList{"Untagged", "a"} << QStringList{"b"} << false << false;
    QTest::newRow("a, b as union: a's peer") << QStringList{"a", "b"} << QStringList{"a"} << false << true;
    QTest::newRow("a, b as union: c's peer") << QStringList{"a", "b"} << QStringList{"c"} << false << false;
    QTest::newRow("a, b as union: an untagged peer") << QStringList{"a", "b"} << QStringList{} << false << false;
    QTest::newRow("a, b as intersection: a's peer") << QStringList{"a", "b"} << QStringList{"a"} << true << false;
    QTest::newRow("a, b as intersection: both") << QStringList{"a", "b"} << QStringList{"b", "c", "a"} << true << true;
  }
  void theTagFilter() {
    QFETCH(QStringList, selected);
    QFETCH(QStringList, peerTags);
    QFETCH(bool, intersection);
    QFETCH(bool, hit);
    QCOMPARE(AddressBookPeersView::TestAccess::_hitTag(selected, peerTags, intersection), hit);
  }

  // Users ann ("Anna") and bob, device groups lab and Sales; devices of ann, of bob in lab, of an
  // unknown user in a group that does not exist, and one in Sales.
  void theGroupFilter_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("selectedIsGroup");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("nothing: every device") << "" << "" << false << QStringList{"1", "2", "3", "4"};
    QTest::newRow("a user's name") << "AN" << "" << false << QStringList{"1"};
    QTest::newRow("a user's display name") << "nna" << "" << false << QStringList{"1"};
    QTest::newRow("an existing group's name") << "lab" << "" << false << QStringList{"2"};
    QTest::newRow("a group only a device names") << "sandbox" << "" << false << QStringList{};
    QTest::newRow("a group in another case") << "SAL" << "" << false << QStringList{"4"};
    QTest::newRow("a selected group") << "" << "lab" << true << QStringList{"2"};
    QTest::newRow("a selected user") << "" << "ann" << false << QStringList{"1"};
    QTest::newRow("a user's name as a selected group") << "" << "ann" << true << QStringList{};
    QTest::newRow("search and selection both") << "an" << "lab" << true << QStringList{};
  }
  void theGroupFilter() {
    QFETCH(QString, search);
    QFETCH(QString, selected);
    QFETCH(bool, selectedIsGroup);
    QFETCH(QStringList, kept);
    PeersWindow w;
    QVERIFY(w.init());
    GroupModel& group = w.ffi->groupModel();
    UserPayload ann;
    ann.name = QStringLiteral("ann");
    ann.displayName = QStringLiteral("Anna");
    UserPayload bob;
    bob.name = QStringLiteral("bob");
    group.users.update([&](std::vector<UserPayload>& users) { users = {ann, bob}; });
    group.deviceGroups.set({DeviceGroupPayload{QStringLiteral("lab")}, DeviceGroupPayload{QStringLiteral("Sales")}});
    PeerList devices;
    for (const auto& [id, login, groupName] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"1", "ann", ""}, {"2", "bob", "lab"}, {"3", "carl", "Sandbox"}, {"4", "", "Sales"}}) {
      PeerPtr p = makePeer(QString::fromLatin1(id));
      p->loginName = QString::fromLatin1(login);
      p->device_group_name = QString::fromLatin1(groupName);
      devices.push_back(p);
    }
    MyGroupPeerView view(*w.ffi, {.clock = w.clock});
    fill(group.peersModel(), devices);
    group.searchAccessibleItemNameText.set(search);
    group.isSelectedDeviceGroup.set(selectedIsGroup);
    group.selectedAccessibleItemName.set(selected);
    QStringList filtered;
    for (const PeerPtr& p : devices)
      if (MyGroupPeerView::TestAccess::filter(view, *p)) filtered << p->id;
    QCOMPARE(filtered, kept);
    QStringList shown = rowIds(view);
    shown.sort();
    QCOMPARE(shown, kept);
  }

  // ---- the page

  void theToolbarFollowsTheTab() {
    PeersWindow w;
    QVERIFY(w.init());
    PeerTabPage page(*w.ffi, {.clock = w.clock});
    page.resize(800, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(w.tabs().currentTab, 0);
    auto* sort = page.findChild<QToolButton*>(QStringLiteral("peerSort"));
    auto* select = page.findChild<QToolButton*>(QStringLiteral("peerSelect"));
    QVERIFY(sort && select);
    QVERIFY(!sort->isVisibleTo(&page)); // recent keeps the core's order
    QVERIFY(!select->isVisibleTo(&page)); // nothing shown
    QTRY_COMPARE(PeersView::TestAccess::emptyText(*PeerTabPage::TestAccess::currentView(page)),
                 translate(w.app(), QStringLiteral("empty_recent_tip")));

    QTest::mouseClick(PeerTabPage::TestAccess::tabBar(page), Qt::LeftButton, {},
                      PeerTabPage::TestAccess::tabBar(page)->tabRect(1).center());
    QCOMPARE(w.tabs().currentTab, 1);
    QVERIFY(PeersView::TestAccess::tab(*PeerTabPage::TestAccess::currentView(page)) == PeerTabIndex::fav);
    QVERIFY(sort->isVisibleTo(&page));
    QTRY_COMPARE(w.app().platformFFI().ffiBind().getLocalUiOption(QStringLiteral("peer-tab-index")), QStringLiteral("1"));

    // Hidden tabs leave the bar; the page shows the first one still shown.
    w.tabs().setTabVisible(1, false);
    QCOMPARE(w.tabs().currentTab, 0);
    QVERIFY(PeersView::TestAccess::tab(*PeerTabPage::TestAccess::currentView(page)) == PeerTabIndex::recent);
    w.tabs().setTabVisible(1, true);
    await(w.app().platformFFI().ffiBind().setLocalUiOption(QStringLiteral("peer-tab-index"), QString()));
  }

  // The tabs line up from the bar's start, its right end right to left: there they are painted,
  // clicked and dragged to a new place.
  void theTabBarReadsFromItsStart_data() {
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("left to right") << Qt::LeftToRight;
    QTest::newRow("right to left") << Qt::RightToLeft;
  }
  void theTabBarReadsFromItsStart() {
    QFETCH(Qt::LayoutDirection, direction);
    PeersWindow w;
    QVERIFY(w.init());
    PeerTabPage page(*w.ffi, {.clock = w.clock});
    page.setLayoutDirection(direction);
    page.resize(800, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    PeerTabBar* bar = PeerTabPage::TestAccess::tabBar(page);
    const int shown = int(w.tabs().visibleEnabledOrderedIndexs().size());
    QCOMPARE(shown, 4);
    const int span = shown * PeerTabBar::kButtonWidth;
    QVERIFY(bar->width() > span + 40);
    // A point `fromStart` pixels into the bar from its start.
    const auto at = [&](int fromStart) {
      return QPoint(direction == Qt::RightToLeft ? bar->width() - 1 - fromStart : fromStart, bar->height() / 2);
    };
    // The icons and the underline lie within the tabs' span from the start; beyond it the bar is bare.
    const QImage image = bar->grab().toImage();
    const QRgb bare = image.pixel(at(bar->width() - 2));
    int inkFrom = bar->width(), inkTo = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != bare) {
          const int fromStart = direction == Qt::RightToLeft ? image.width() - 1 - x : x;
          inkFrom = std::min(inkFrom, fromStart);
          inkTo = std::max(inkTo, fromStart);
        }
    QVERIFY2(inkFrom >= 0 && inkTo > span - PeerTabBar::kButtonWidth && inkTo < span,
             qPrintable(QStringLiteral("ink %1..%2 from the start").arg(inkFrom).arg(inkTo)));

    QTest::mouseClick(bar, Qt::LeftButton, {}, at(PeerTabBar::kButtonWidth + 20));
    QCOMPARE(w.tabs().currentTab, 1);
    QTest::mouseClick(bar, Qt::LeftButton, {}, at(5));
    QCOMPARE(w.tabs().currentTab, 0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, at(span + 20)); // beside the tabs
    QCOMPARE(w.tabs().currentTab, 0);

    // The first tab dragged past the second.
    QTest::mousePress(bar, Qt::LeftButton, {}, at(5));
    QTest::mouseMove(bar, at(45));
    QTest::mouseMove(bar, at(2 * PeerTabBar::kButtonWidth + 5));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at(2 * PeerTabBar::kButtonWidth + 5));
    QCOMPARE(w.tabs().visibleEnabledOrderedIndexs(), (QList<int>{1, 0, 2, 3}));
    for (const char* key : {"peer-tab-index", "peer-tab-order"})
      await(w.app().platformFFI().ffiBind().setLocalUiOption(QString::fromLatin1(key), QString()));
  }

  // With peers shown: "Select" opens the bar; its actions follow the selection and the tab.
  void theMultiSelectionBar() {
    PeersWindow w;
    QVERIFY(w.init());
    auto addPeers = reinterpret_cast<bool (*)(const char*, int32_t, uint32_t)>(dlsym(core.handle(), "tavrisol_test_add_peers"));
    QVERIFY(addPeers && addPeers("recent", 3, 1));
    PeerTabPage page(*w.ffi, {.clock = w.clock});
    page.resize(800, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* select = page.findChild<QToolButton*>(QStringLiteral("peerSelect"));
    QTRY_VERIFY(select->isVisibleTo(&page));
    QTest::mouseClick(select, Qt::LeftButton);
    QVERIFY(PeerTabPage::TestAccess::multiSelectionBar(page)->isVisibleTo(&page));
    QVERIFY(!PeerTabPage::TestAccess::toolbar(page)->isVisibleTo(&page));
    auto* selectAll = page.findChild<QToolButton*>(QStringLiteral("peerSelectAll"));
    auto* addFav = page.findChild<QToolButton*>(QStringLiteral("peerAddToFavorites"));
    auto* count = page.findChild<QLabel*>(QStringLiteral("peerSelectedCount"));
    QVERIFY(selectAll->isVisibleTo(&page));
    QVERIFY(!addFav->isVisibleTo(&page)); // nothing selected yet
    QTest::mouseClick(selectAll, Qt::LeftButton);
    QCOMPARE(w.tabs().selectedPeers.size(), size_t(3));
    QCOMPARE(count->text(), QStringLiteral("3 Selected"));
    QVERIFY(!selectAll->isVisibleTo(&page));
    QVERIFY(addFav->isVisibleTo(&page));
    w.tabs().select(w.tabs().selectedPeers.front());
    QVERIFY(selectAll->isVisibleTo(&page));

    // Deleting the selected recent peers removes them in the core and reloads the list.
    await(page.deleteSelected());
    QVERIFY(!w.tabs().multiSelectionMode);
    QVERIFY(PeerTabPage::TestAccess::toolbar(page)->isVisibleTo(&page));
    QTRY_COMPARE(PeersView::TestAccess::model(*PeerTabPage::TestAccess::currentView(page)).rowCount(), 1);
  }

  // Only an http(s) address is opened; a file: address would run a program on some platforms.
  void theWebConsoleOpensOnlyHttpAddresses_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://admin.example.com" << true;
    QTest::newRow("http with a port") << "http://10.0.0.5:21114" << true;
    QTest::newRow("file") << "file:///usr/bin/xterm" << false;
    QTest::newRow("file on a share") << "file://server/share/run.exe" << false;
    QTest::newRow("another scheme") << "javascript:alert(1)" << false;
    QTest::newRow("no scheme") << "admin.example.com" << false;
  }
  void theWebConsoleOpensOnlyHttpAddresses() {
    QFETCH(QString, server);
    QFETCH(bool, opened);
    PeersWindow w;
    QVERIFY(w.init());
    const QStringList& launched = w.window.launched;
    core.scriptPosts("main_get_api_server", nlohmann::json::array({nlohmann::json::array({0, server.toStdString()})}).dump());
    QCOMPARE(await(openWebConsole(w.app())), opened);
    QCOMPARE(launched.size(), opened ? 1 : 0);
    if (opened) QCOMPARE(QUrl(launched.first()), QUrl(server));
  }
};

BRISEN_TEST_MAIN(TestPeersView)
#include "test_peers_view.moc"
