// The peer tab page's toolbar in a started main window against the stand-in core: the tab
// visibility menu, the view-type and sort menus (where they open, what a choice does, whether the
// menu stays), the search field's selection on focus changes, and the cards' hover texts.
#include "widgets/material_mod_popup_menu.h"
#include "widgets/peer_card.h"
#include "widgets/peer_tab_page.h"
#include "widgets/peers_view.h"
#include "widgets/popup_menu.h"
#include "common/theme.h"
#include "context/app_context.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/peer_tab_model.h"

#include "ab_panel_window.h"
#include "bridge_fixture.h"
#include "dialog_window.h"
#include "main_window_context.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "wait_until.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

namespace peer_tab_controls_test {

PeerTabPage* pageOf(DialogWindow& w) {
  PeerTabPage* page = nullptr;
  waitUntil([&] { return (page = w.host.findChild<PeerTabPage*>()) != nullptr; });
  return page;
}

// One row per item of a radio menu: its text, or the tooltip of its icon, then "(o)" when chosen;
// the header as "# <text>".
QStringList radioRows(PopupMenuRoute* route) {
  QStringList rows;
  if (!route) return rows;
  for (PopupMenuEntry* item : PopupMenuBody::TestAccess::items(*route->body())) {
    const auto texts = item->findChildren<MenuText*>();
    auto* radio = item->findChild<QRadioButton*>();
    if (!radio) {
      rows << QStringLiteral("# ") + (texts.isEmpty() ? QStringLiteral("?") : MenuText::TestAccess::text(*texts.first()));
      continue;
    }
    QString title = texts.isEmpty() ? QString() : MenuText::TestAccess::text(*texts.first());
    if (auto* icon = item->findChild<QLabel*>(QStringLiteral("peerViewTypeIcon")))
      title = QStringLiteral("[icon] ") + icon->toolTip() + (icon->text().isEmpty() ? QString() : icon->text());
    rows << title + (radio->isChecked() ? QStringLiteral(" (o)") : QString());
  }
  return rows;
}

PopupMenuEntry* radioItem(PopupMenuRoute* route, int row) {
  return route && size_t(row) < PopupMenuBody::TestAccess::items(*route->body()).size() ? PopupMenuBody::TestAccess::items(*route->body())[size_t(row)] : nullptr;
}

// Presses and releases a toolbar button at a point of it; the menu it opened.
PopupMenuRoute* pressButton(DialogWindow& w, QToolButton* button, QPoint at) {
  QTest::mousePress(button, Qt::LeftButton, {}, at);
  QTest::mouseRelease(button, Qt::LeftButton, {}, at);
  return openMenuRoute(w.host);
}

// The menu's anchor as a point of the window.
QPointF anchorOf(DialogWindow& w, PopupMenuRoute* route) {
  return PopupMenuRoute::TestAccess::routeLayout(*route).position.toRect(QRectF(w.host.rect())).topLeft();
}

// The colour an icon was tinted in, without its opacity: that of its most opaque pixel.
QColor inkOf(const QIcon& icon) {
  const QImage image = icon.pixmap(QSize(18, 18)).toImage().convertToFormat(QImage::Format_ARGB32);
  QRgb most = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > qAlpha(most)) most = image.pixel(x, y);
  return qAlpha(most) ? QColor(qRed(most), qGreen(most), qBlue(most)) : QColor();
}

void closeMenus(DialogWindow& w) {
  while (PopupMenuRoute* route = currentMenuRoute(w.host)) {
    route->pop();
    // The popped route goes on its deferred delete; what waited on it resumes queued.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

} // namespace peer_tab_controls_test

namespace ptc = peer_tab_controls_test;

class TestPeerTabControls : public QObject {
  Q_OBJECT
  StandInCore core;
  // One started window serves the toolbar's tests: each leaves the page as it found it.
  std::unique_ptr<DialogWindow> m_window;

private slots:
  void initTestCase() {
    core.reset();
    BridgeWindow bare(core);
    for (const char* key : {"peer-tab-index", "peer-tab-visible", "peer-tab-order", "peer-card-ui-type", "peer-sorting"})
      await(bare.bridge().setLocalUiOption(QString::fromLatin1(key), QString()));
    m_window = std::make_unique<DialogWindow>();
    QVERIFY(m_window->start());
  }
  void cleanup() {
    if (m_window) ptc::closeMenus(*m_window);
  }
  void cleanupTestCase() {
    m_window.reset();
    core.reset();
  }

  // A right click on the bar lists the tabs; switching them on and off keeps the menu open, and the
  // bar and the stored option follow each click.
  void theVisibilityMenuStaysOpen() {
    DialogWindow& w = *m_window;
    PeerTabPage* page = ptc::pageOf(w);
    QVERIFY(page);
    PeerTabModel& tabs = w.app->globalFFI().peerTabModel();
    QTest::mousePress(PeerTabPage::TestAccess::tabBar(*page), Qt::RightButton, {},
                      PeerTabPage::TestAccess::tabBar(*page)->tabRect(0).center());
    PopupMenuRoute* route = openMenuRoute(w.host);
    QVERIFY(route);
    QCOMPARE(menuRows(route),
             (QStringList{"[x] Recent sessions", "[x] Favorites", "[x] Discovered", "[x] Address book"}));

    clickMenuItem(menuItem(route, QStringLiteral("Favorites")));
    QTRY_COMPARE(tabs.visibleEnabledOrderedIndexs(), (QList<int>{0, 2, 3}));
    QCOMPARE(currentMenuRoute(w.host), route);
    QTRY_COMPARE(menuRows(route).at(1), QStringLiteral("[ ] Favorites"));
    saveShot(w.host, QStringLiteral("peer_tab_visibility_menu"));
    clickMenuItem(menuItem(route, QStringLiteral("Discovered")));
    QTRY_COMPARE(tabs.visibleEnabledOrderedIndexs(), (QList<int>{0, 3}));
    QCOMPARE(currentMenuRoute(w.host), route);
    clickMenuItem(menuItem(route, QStringLiteral("Favorites")));
    QTRY_COMPARE(tabs.visibleEnabledOrderedIndexs(), (QList<int>{0, 1, 3}));
    QCOMPARE(currentMenuRoute(w.host), route);
    QTRY_COMPARE(::core(*w.app).getLocalUiOption(QStringLiteral("peer-tab-visible")), QStringLiteral("[true,true,false,true,true]"));
    clickMenuItem(menuItem(route, QStringLiteral("Discovered")));
    QTRY_COMPARE(tabs.visibleEnabledOrderedIndexs(), (QList<int>{0, 1, 2, 3}));
  }

  // The view-type menu opens where its button was pressed: a header, then the three forms as icons
  // named by their tooltips. A choice takes the form, stores it and closes the menu.
  void theViewTypeMenu() {
    DialogWindow& w = *m_window;
    PeerTabPage* page = ptc::pageOf(w);
    auto* button = page->findChild<QToolButton*>(QStringLiteral("peerViewType"));
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible());
    const QPoint at(5, 7);
    PopupMenuRoute* route = ptc::pressButton(w, button, at);
    QVERIFY(route);
    QCOMPARE(ptc::anchorOf(w, route), QPointF(button->mapTo(&w.host, at)));
    w.app->peerViewState().peerCardUiType.set(PeerUiType::grid);
    QCOMPARE(ptc::radioRows(route),
             (QStringList{"# Change view", "[icon] Big tiles (o)", "[icon] Small tiles", "[icon] List"}));
    saveShot(w.host, QStringLiteral("peer_view_type_menu"));

    clickMenuItem(ptc::radioItem(route, 3));
    QVERIFY(w.app->peerViewState().peerCardUiType() == PeerUiType::list);
    QTRY_VERIFY(!currentMenuRoute(w.host));
    QTRY_COMPARE(::core(*w.app).getLocalUiOption(QStringLiteral("peer-card-ui-type")), QStringLiteral("2"));
  }

  // The toolbar's icons follow a live switch of the system's brightness while the window follows
  // the system: Select and the view type (also after a change of form) take the new title colour,
  // and the refresh buttons' hover background the new background.
  void theToolbarIconsFollowTheSystem() {
    DialogWindow& w = *m_window;
    await(::core(*w.app).mainSetLocalOption(QStringLiteral("theme"), QString()));
    PeerTabPage* page = ptc::pageOf(w);
    QVERIFY(page);
    auto* select = page->findChild<QToolButton*>(QStringLiteral("peerSelect"));
    auto* viewType = page->findChild<QToolButton*>(QStringLiteral("peerViewType"));
    QVERIFY(select && viewType);
    const auto ink = [](Brightness brightness) {
      const ThemeData theme = MyTheme::theme(brightness);
      return QColor(theme.text.titleLarge.color.value_or(theme.colorScheme.onBackground).rgb());
    };
    QVERIFY(ink(Brightness::light) != ink(Brightness::dark));
    Brightness platform = Brightness::light;
    MyTheme::TestAccess::setPlatformBrightnessProvider(*w.app, [&platform] { return platform; });
    QTRY_COMPARE(ptc::inkOf(select->icon()), ink(Brightness::light));
    for (Brightness next : {Brightness::dark, Brightness::light}) {
      platform = next;
      MyTheme::TestAccess::setPlatformBrightnessProvider(*w.app, [&platform] { return platform; });
      QTRY_COMPARE(w.app->themeMode()(), next == Brightness::dark ? ThemeMode::dark : ThemeMode::light);
      QTRY_COMPARE(ptc::inkOf(select->icon()), ink(next));
      QCOMPARE(ptc::inkOf(viewType->icon()), ink(next));
      // The empty list's face too.
      const auto faces = page->findChildren<QLabel*>(QStringLiteral("peersEmptyFace"));
      QVERIFY(!faces.isEmpty());
      for (auto* face : faces)
        QCOMPARE(ptc::inkOf(QIcon(face->pixmap())), QColor(MyTheme::theme(next).tabBarLabelColor.rgb()));
      for (const char* name : {"peerAbRefresh", "peerGroupRefresh"}) {
        auto* refresh = page->findChild<QWidget*>(QLatin1String(name));
        QVERIFY(refresh);
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(refresh, &enter);
        // Inside the box, beside its 1 px margin and before the icon's inset.
        const QColor hover = refresh->grab().toImage().pixelColor(2, refresh->height() / 2);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(refresh, &leave);
        QCOMPARE(hover.rgb(), MyTheme::theme(next).colorScheme.background.rgb());
      }
      saveShot(w.host, next == Brightness::dark ? QStringLiteral("peer_toolbar_dark") : QStringLiteral("peer_toolbar_light"));
      const PeerUiType form = w.app->peerViewState().peerCardUiType();
      w.app->peerViewState().peerCardUiType.set(form == PeerUiType::list ? PeerUiType::grid : PeerUiType::list);
      QCOMPARE(ptc::inkOf(viewType->icon()), ink(next));
      w.app->peerViewState().peerCardUiType.set(form);
    }
    MyTheme::TestAccess::setPlatformBrightnessProvider(*w.app, {});
  }

  // The sort menu opens where its button was pressed and stays open after a choice: the radios move
  // to the key chosen, which sorts the views and is stored.
  void theSortMenuStaysOpen() {
    DialogWindow& w = *m_window;
    PeerTabPage* page = ptc::pageOf(w);
    page->handleTabSelection(int(PeerTabIndex::fav)); // the recent tab has no sort
    auto* button = page->findChild<QToolButton*>(QStringLiteral("peerSort"));
    QTRY_VERIFY(button->isVisible());
    const QPoint at(9, 4);
    PopupMenuRoute* route = ptc::pressButton(w, button, at);
    QVERIFY(route);
    QCOMPARE(ptc::anchorOf(w, route), QPointF(button->mapTo(&w.host, at)));
    QCOMPARE(ptc::radioRows(route), (QStringList{"# Sort by", "Remote ID (o)", "Remote Host", "Username", "Status"}));

    clickMenuItem(ptc::radioItem(route, 4));
    QCOMPARE(w.app->peerViewState().peerSort(), QStringLiteral("Status"));
    QCOMPARE(currentMenuRoute(w.host), route);
    QCOMPARE(ptc::radioRows(route), (QStringList{"# Sort by", "Remote ID", "Remote Host", "Username", "Status (o)"}));
    saveShot(w.host, QStringLiteral("peer_sort_menu"));
    QTRY_COMPARE(::core(*w.app).getLocalUiOption(QStringLiteral("peer-sorting")), QStringLiteral("Status"));
    clickMenuItem(ptc::radioItem(route, 2));
    QCOMPARE(w.app->peerViewState().peerSort(), QStringLiteral("Remote Host"));
    QCOMPARE(currentMenuRoute(w.host), route);
    // A click beside the menu closes it.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(2, route->height() - 2));
    QTRY_VERIFY(!currentMenuRoute(w.host));
  }

  // Whenever the search field gains or loses the focus its whole text is selected, whatever the
  // cursor had before: a click that gives the focus places the cursor, and the text is still selected.
  void theSearchFieldSelectsAllOnFocusChanges() {
    DialogWindow& w = *m_window;
    PeerTabPage* page = ptc::pageOf(w);
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("peerSearchOpen")), Qt::LeftButton);
    QLineEdit* field = PeerTabPage::TestAccess::searchField(*page);
    QTRY_VERIFY(field->hasFocus());
    auto* other = new QLineEdit(&w.host);
    other->show();
    field->setText(QStringLiteral("office"));
    field->setCursorPosition(2);
    QVERIFY(!field->hasSelectedText());

    other->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(!field->hasFocus());
    QCOMPARE(field->selectedText(), QStringLiteral("office"));

    field->setCursorPosition(2);
    field->setFocus(Qt::MouseFocusReason);
    field->setCursorPosition(3); // the press that gave the focus
    QTRY_COMPARE(field->selectedText(), QStringLiteral("office"));

    other->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(!field->hasFocus());
    field->setCursorPosition(1);
    field->setFocus(Qt::OtherFocusReason);
    QCOMPARE(field->selectedText(), QStringLiteral("office"));
    delete other;
  }

  // The hover texts of a card, by where the pointer rests: "Online" or "Offline" over the dot, the
  // user and host over the second line, the note over the note line (book and device tabs only),
  // the tags elsewhere on the card, nothing beside it.
  void theCardsHoverTexts_data() {
    QTest::addColumn<int>("form");
    QTest::newRow("grid") << int(PeerUiType::grid);
    QTest::newRow("tile") << int(PeerUiType::tile);
    QTest::newRow("list") << int(PeerUiType::list);
  }
  void theCardsHoverTexts() {
    QFETCH(int, form);
    const PeerUiType type = PeerUiType(form);
    MainWindowContext ctx;
    QVERIFY(ctx.init());
    AppContext& app = ctx.app();
    app.peerViewState().peerCardUiType.set(type);
    Peer peer;
    peer.id = QStringLiteral("123456789");
    peer.username = QStringLiteral("ann");
    peer.hostname = QStringLiteral("pc1");
    peer.note = QStringLiteral("desk <b>3</b>");
    peer.tags = {QStringLiteral("work"), QStringLiteral("<i>home</i>")};
    peer.online = true;
    PeerTabModel& tabs = ctx.ffi->peerTabModel();
    PeerCardDelegate book(app, *ctx.ffi, tabs, PeerTabIndex::ab);
    PeerCardDelegate recent(app, *ctx.ffi, tabs, PeerTabIndex::recent);
    const QFont font = QApplication::font();
    const QRect cell(0, 0, 400, 160);
    const QRect card = PeerCardGeometry::cardRect(type, cell);
    // The texts found over the card, every other pixel (each part is wider and taller than that),
    // without repeats.
    const auto texts = [&](const PeerCardDelegate& delegate, const Peer& p) {
      QStringList found;
      for (int y = cell.top(); y <= card.bottom() + 2; y += 2)
        for (int x = cell.left(); x <= card.right() + 2; x += 2) {
          const QString text = delegate.hoverText(cell, p, QPoint(x, y), font);
          if (!text.isEmpty() && !found.contains(text)) found << text;
        }
      found.sort();
      return found;
    };
    QCOMPARE(texts(book, peer), (QStringList{"Online", "Tags: work, <i>home</i>", "ann@pc1", "desk <b>3</b>"}));
    QCOMPARE(texts(recent, peer), (QStringList{"Online", "Tags: work, <i>home</i>", "ann@pc1"}));
    Peer bare = peer;
    bare.tags.clear();
    bare.online = false;
    QCOMPARE(texts(recent, bare), (QStringList{"Offline", "ann@pc1"}));
    QCOMPARE(book.hoverText(cell, peer, QPoint(card.right() + 1, card.top()), font), QString());

    // Shown as plain text: the markup of a peer's note arrives as its characters.
    QListView view;
    view.resize(400, 200);
    PeerListModel model;
    model.setPeers({std::make_shared<Peer>(peer)});
    view.setModel(&model);
    view.setItemDelegate(&book);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QPoint noteAt(-1, -1);
    for (int y = card.top(); y <= card.bottom() && noteAt.x() < 0; y += 2)
      for (int x = card.left(); x <= card.right(); x += 2)
        if (book.hoverText(view.visualRect(model.index(0)), peer, QPoint(x, y), view.font()) == peer.note) {
          noteAt = QPoint(x, y);
          break;
        }
    QVERIFY(noteAt.x() >= 0);
    QHelpEvent help(QEvent::ToolTip, noteAt, view.viewport()->mapToGlobal(noteAt));
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = view.visualRect(model.index(0));
    QVERIFY(book.helpEvent(&help, &view, option, model.index(0)));
    QTRY_VERIFY(QToolTip::isVisible());
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QTipLabel") && top->isVisible()) saveShot(*top, QStringLiteral("peer_card_note_tooltip"));
    QVERIFY(QToolTip::text().contains(QStringLiteral("desk &lt;b&gt;3&lt;/b&gt;")));
    QToolTip::hideText();
  }
};

BRISEN_TEST_MAIN(TestPeerTabControls)
#include "test_peer_tab_controls.moc"
