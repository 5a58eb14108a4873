// The home tab's peers end to end, as the program starts the main window, with the real
// multi-window plugin and 10,000 generated recent peers in the stand-in core: the rows and the
// first online query, Select All then Add to Favorites, and a searched card that connects.
#include "app_windows_fixture.h"

#include "widgets/peer_card.h"
#include "widgets/peer_tab_page.h"
#include "widgets/peers_view.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/peer_tab_model.h"
#include "test_main.h"
#include "wait_until.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include <uiengine/view.h>

#include <dlfcn.h>
#include <nlohmann/json.hpp>

namespace {

PeerTabPage* peerTabPageOf(AppWindows& w) {
  PeerTabPage* page = nullptr;
  waitUntil([&] { return (page = w.mainHost().findChild<PeerTabPage*>()) != nullptr; });
  return page;
}

int queriedIdCount(StandInCore& core) {
  const auto args = nlohmann::json::parse(core.lastArgs("query_onlines"), nullptr, false);
  if (!args.is_array() || args.empty()) return -1;
  const auto& list = args[0].is_object() && args[0].contains("strings") ? args[0]["strings"] : args[0];
  return list.is_array() ? int(list.size()) : -1;
}

bool toastShown(AppWindows& w, const QString& text) {
  for (QLabel* toast : w.mainHost().findChildren<QLabel*>(QStringLiteral("toast")))
    if (toast->isVisible() && toast->text() == text) return true;
  return false;
}

} // namespace

class TestHomePeers : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() { core.reset(); }
  void cleanup() { core.reset(); }

  void tenThousandRecentPeers() {
    auto addPeers = reinterpret_cast<bool (*)(const char*, int32_t, uint32_t)>(dlsym(core.handle(), "tavrisol_test_add_peers"));
    QVERIFY(addPeers && addPeers("recent", 10000, 0));
    AppWindows w(core);
    w.mainHost().resize(1000, 700);
    // The engine's view is no layout's child here: it takes the window's size by hand.
    w.mainHost().findChild<uiengine::EngineView*>()->resize(1000, 700);
    w.mainHost().show();
    PeerTabPage* page = peerTabPageOf(w);
    QVERIFY(page);
    // The ten thousand records go through the core's JSON, the event and the app's parse: seconds under
    // the sanitizers, several times that on a loaded machine. The wait is for that much work.
    QTRY_VERIFY_WITH_TIMEOUT(PeerTabPage::TestAccess::currentView(*page) &&
                                 PeersView::TestAccess::model(*PeerTabPage::TestAccess::currentView(*page)).rowCount() == 1000,
                             60000);
    PeersView& view = *PeerTabPage::TestAccess::currentView(*page);
    QVERIFY(PeersView::TestAccess::tab(view) == PeerTabIndex::recent);
    QCOMPARE(w.main().globalFFI().recentPeersModel().peers.size(), size_t(10000));
    // The load asks about every shown peer at once; the core's answer turns the even ones online.
    QTRY_VERIFY(core.calls("query_onlines") >= 1);
    QCOMPARE(queriedIdCount(core), 1000);
    QTRY_VERIFY(PeersView::TestAccess::model(view).peerAt(0)->online);
    QVERIFY(!PeersView::TestAccess::model(view).peerAt(1)->online);
    // Their cards' dots: green, then orange.
    QListView* rows = PeersView::TestAccess::listView(view);
    QTRY_VERIFY(rows->isVisible() && rows->viewport()->height() > 200);
    const QImage shown = rows->viewport()->grab().toImage();
    const auto dotsIn = [&](int row, QRgb color) {
      const QRect card = rows->visualRect(PeersView::TestAccess::model(view).index(row)) & shown.rect();
      int n = 0;
      for (int y = card.top(); y <= card.bottom(); ++y)
        for (int x = card.left(); x <= card.right(); ++x) n += shown.pixel(x, y) == color;
      return n;
    };
    QVERIFY(dotsIn(0, 0xFF4CAF50) > 0);
    QCOMPARE(dotsIn(0, 0xFFF5853B), 0);
    QVERIFY(dotsIn(1, 0xFFF5853B) > 0);

    // Select All, then Add to Favorites: the thousand shown peers become favourites.
    PeerTabModel& tabs = w.main().globalFFI().peerTabModel();
    QTRY_VERIFY(page->findChild<QToolButton*>(QStringLiteral("peerSelect"))->isVisibleTo(page));
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("peerSelect")), Qt::LeftButton);
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("peerSelectAll")), Qt::LeftButton);
    QCOMPARE(tabs.selectedPeers.size(), size_t(1000));
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("peerAddToFavorites")), Qt::LeftButton);
    QTRY_VERIFY(toastShown(w, QStringLiteral("Successful")));
    QVERIFY(!tabs.multiSelectionMode);
    QCOMPARE(await(w.main().platformFFI().ffiBind().mainGetFav()).size(), 1000);

    // One filter of the 10,000 peers and the layout of the thousand rows it leaves, timed for the log.
    QElapsedTimer relayout;
    relayout.start();
    w.main().peerViewState().peerSearchText.set(QStringLiteral("office"));
    rows->doItemsLayout();
    qInfo() << "filtering 10,000 peers and laying out" << PeersView::TestAccess::model(view).rowCount() << "rows:" << relayout.elapsed() << "ms";
    QVERIFY(PeersView::TestAccess::model(view).rowCount() > 0);
    w.main().peerViewState().peerSearchText.set(QString());

    // A search narrows the rows to one card; its double click opens the session.
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("peerSearchOpen")), Qt::LeftButton);
    QTest::keyClicks(PeerTabPage::TestAccess::searchField(*page), QStringLiteral("100200300"));
    QTRY_COMPARE(PeersView::TestAccess::model(view).rowCount(), 1);
    QCOMPARE(PeersView::TestAccess::model(view).peerAt(0)->id, QStringLiteral("100200300"));
    QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(PeersView::TestAccess::model(view).index(0)).center());
    QTRY_COMPARE(w.manager().remoteDesktopWindowIds.size(), size_t(1));
    const QString launch = w.launchOf(w.manager().remoteDesktopWindowIds[0]);
    QVERIFY2(launch.contains(QStringLiteral(R"("type":1,"id":"100200300")")), qPrintable(launch));
  }
};

BRISEN_TEST_MAIN(TestHomePeers)
#include "test_home_peers.moc"
