// The main window's Home tab on a main window's context against the stand-in core, on a clock
// driven by hand: the help card the rules choose, closing the update card, the password board's
// modes, and the online status line over scripted connect statuses and the stop-service option.
#include "common/formatter/id_formatter.h"
#include "common/options.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/widgets/online_status.h"
#include "widgets/peer_card.h"
#include "widgets/peer_tab_page.h"
#include "widgets/peers_view.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/server_model.h"

#include "bridge_fixture.h"
#include "manual_clock.h"
#include "message_log.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "text_ink.h"
#include "tests/app/widgets/dialog_window.h"
#include "tests/app/widgets/main_window_context.h"
#include "wait_until.h"

#include <QAbstractButton>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QGuiApplication>
#include <QTest>
#include <QVBoxLayout>

#include <dlfcn.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <utility>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(HelpCard::Kind)
Q_DECLARE_METATYPE(PeerUiType)

namespace home_page_test {

struct HomeWindow : MainWindowContext {
  // Runs what falls due now, then lets the core's answers arrive.
  void tick(std::chrono::milliseconds by = 0ms) { clock->advance(by); }
};

QString shownText(QWidget* root, const char* name) {
  auto* label = root->findChild<QLabel*>(QLatin1String(name));
  return label && label->isVisibleTo(root) ? label->text() : QString();
}

QString statusText(OnlineStatusWidget& line) { return line.findChild<QLabel*>(QStringLiteral("statusText"))->text(); }

} // namespace home_page_test

using namespace home_page_test;

class TestHomePage : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() { core.reset(); }
  void cleanup() { core.reset(); }

  // ---- the help card

  // The rules in their order over what they read; the first that applies gives the card.
  void theFirstApplicableRuleGivesTheCard_data() {
    QTest::addColumn<HelpCardInputs>("in");
    QTest::addColumn<HelpCard::Kind>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("help");

    HelpCardInputs update{.installed = true, .updateUrl = "https://u/1", .uriPrefix = "tavrisol://",
                          .lastError = "boom", .appName = "BrisenDesk", .newVersion = "1.2.0"};
    const QString updateText = "new-version-of-{BrisenDesk}-tip (1.2.0).";
    QTest::newRow("installed with an update") << update << HelpCard::Kind::update << "Status" << updateText << "Update"
                                              << "Changelog";
    HelpCardInputs download = update;
    download.installed = false;
    QTest::newRow("not installed with an update") << download << HelpCard::Kind::update << "Status" << updateText
                                                  << "Download" << "";
    HelpCardInputs custom = update;
    custom.customClient = true;
    QTest::newRow("custom client: no update card") << custom << HelpCard::Kind::error << "" << "boom" << "" << "";
    HelpCardInputs otherScheme = update;
    otherScheme.uriPrefix = "other://";
    QTest::newRow("another scheme: no update card") << otherScheme << HelpCard::Kind::error << "" << "boom" << "" << "";
    HelpCardInputs closed = update;
    closed.updateCardClosed = true;
    QTest::newRow("update card closed: the error") << closed << HelpCard::Kind::error << "" << "boom" << "" << "";
    HelpCardInputs notInstalled{.uriPrefix = "tavrisol://"};
    QTest::newRow("not installed") << notInstalled << HelpCard::Kind::install << "" << "install_tip" << "Install" << "";
    HelpCardInputs outgoing = notInstalled;
    outgoing.outgoingOnly = true;
    QTest::newRow("not installed, outgoing-only: no text") << outgoing << HelpCard::Kind::install << "" << "" << "Install"
                                                          << "";
    HelpCardInputs lower{.installed = true, .installedLowerVersion = true};
    QTest::newRow("an older copy installed") << lower << HelpCard::Kind::upgrade << "Status"
                                             << "Your installation is lower version." << "Click to upgrade" << "";
    HelpCardInputs noInstall = notInstalled;
    noInstall.disableInstallation = true;
    QTest::newRow("installation disabled") << noInstall << HelpCard::Kind::none << "" << "" << "" << "";
    HelpCardInputs incoming{.incomingOnly = true, .installed = true};
    QTest::newRow("incoming-only, nothing else: Quit") << incoming << HelpCard::Kind::quit << "" << "" << "Quit" << "";
    HelpCardInputs incomingError = incoming;
    incomingError.lastError = "boom";
    QTest::newRow("incoming-only with an error: no Quit") << incomingError << HelpCard::Kind::error << "" << "boom" << ""
                                                         << "";
    HelpCardInputs installed{.installed = true};
    QTest::newRow("installed, nothing else") << installed << HelpCard::Kind::none << "" << "" << "" << "";
  }
  void theFirstApplicableRuleGivesTheCard() {
    QFETCH(HelpCardInputs, in);
    QFETCH(HelpCard::Kind, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, button);
    QFETCH(QString, help);
    const HelpCard card = chooseHelpCard(in, [](const QString& key) { return key; });
    QCOMPARE(card.kind, kind);
    QCOMPARE(card.title, title);
    QCOMPARE(card.text, text);
    QCOMPARE(card.button, button);
    QCOMPARE(card.help, help);
    QCOMPARE(card.closeButton, kind == HelpCard::Kind::update);
    QCOMPARE(card.viaUpdateFlow, kind == HelpCard::Kind::update && in.installed);
  }

  // The version is one path segment of the release notes' address, whatever it holds.
  void theChangelogLinkHoldsTheVersionAsOneSegment() {
    const HelpCard card = chooseHelpCard({.installed = true, .updateUrl = "u", .uriPrefix = "tavrisol://",
                                          .newVersion = "1.2.0/../../x?y#z"},
                                         [](const QString& key) { return key; });
    QCOMPARE(card.link.toString(QUrl::FullyEncoded), QStringLiteral("https://brisendesk.org/releases/1.2.0%2F..%2F..%2Fx%3Fy%23z"));
    QCOMPARE(releaseNotesUrl(QStringLiteral("1.3.0")).path(), QStringLiteral("/releases/1.3.0"));
  }

  // The card on the page follows the core: the facts, the polled error, and the close button.
  void closingTheUpdateCardShowsTheErrorAtOnce() {
    HomeWindow w;
    QVERIFY(w.init());
    QVERIFY(core.setFact("installed", "true"));
    QVERIFY(core.setFact("new-version", R"("1.2.0")"));
    core.scriptPosts("main_get_error", R"([[0, "Something failed"]])");
    DesktopHomePage page(w.app(), *w.ffi, {.clock = w.clock});
    w.tick();
    QTRY_COMPARE(DesktopHomePage::TestAccess::lastError(page), QStringLiteral("Something failed"));
    QCOMPARE(DesktopHomePage::TestAccess::currentHelpCard(page).kind, HelpCard::Kind::error);
    QCOMPARE(shownText(DesktopHomePage::TestAccess::leftPane(page), "helpCardText"), QStringLiteral("Something failed"));

    w.app().stateGlobal().updateUrl.set(QStringLiteral("https://updates.example/1.2.0"));
    QCOMPARE(DesktopHomePage::TestAccess::currentHelpCard(page).kind, HelpCard::Kind::update);
    QCOMPARE(shownText(DesktopHomePage::TestAccess::leftPane(page), "helpCardTitle"), QStringLiteral("Status"));
    QVERIFY(shownText(DesktopHomePage::TestAccess::leftPane(page), "helpCardText").endsWith(QStringLiteral(" (1.2.0).")));
    QVERIFY(shownText(DesktopHomePage::TestAccess::leftPane(page), "helpCardHelp").contains(QStringLiteral("Changelog")));
    auto* close = DesktopHomePage::TestAccess::leftPane(page)->findChild<QAbstractButton*>(QStringLiteral("closeHelpCard"));
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(DesktopHomePage::TestAccess::currentHelpCard(page).kind, HelpCard::Kind::error);
    QCOMPARE(shownText(DesktopHomePage::TestAccess::leftPane(page), "helpCardText"), QStringLiteral("Something failed"));
    QVERIFY(!DesktopHomePage::TestAccess::leftPane(page)->findChild<QAbstractButton*>(QStringLiteral("closeHelpCard")));

    // The core's error cleared: the next poll takes the card away; the update card stays closed.
    w.tick(1000ms);
    QTRY_COMPARE(DesktopHomePage::TestAccess::lastError(page), QString());
    QCOMPARE(DesktopHomePage::TestAccess::currentHelpCard(page).kind, HelpCard::Kind::none);
  }

  void anOlderInstalledCopyOffersTheUpgrade() {
    HomeWindow w;
    QVERIFY(w.init());
    QVERIFY(core.setFact("installed", R"("lower")"));
    DesktopHomePage page(w.app(), *w.ffi, {.clock = w.clock});
    QCOMPARE(DesktopHomePage::TestAccess::currentHelpCard(page).kind, HelpCard::Kind::upgrade);
    QCOMPARE(shownText(DesktopHomePage::TestAccess::leftPane(page), "helpCardText"), QStringLiteral("Your installation is lower version."));
  }

  // ---- the boards

  void theOwnIdIsShownGroupedAndCopiedOnADoubleClick() {
    HomeWindow w;
    QVERIFY(w.init());
    DesktopHomePage page(w.app(), *w.ffi, {.clock = w.clock});
    page.show();
    w.tick();
    const QString id = await(w.bridge().mainGetMyId());
    QTRY_COMPARE(DesktopHomePage::TestAccess::leftPane(page)->findChild<QLineEdit*>(QStringLiteral("ownIdField"))->text(), formatID(id));
    QApplication::clipboard()->clear();
    QTest::mouseDClick(DesktopHomePage::TestAccess::leftPane(page)->findChild<QLineEdit*>(QStringLiteral("ownIdField")), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), formatID(id));
  }

  // The window that shows the page (under a strip of its own) is kept large enough for the left pane
  // and the connection side's parts, however small it was made.
  void theWindowKeepsRoomForTheParts() {
    HomeWindow w;
    QVERIFY(w.init());
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* strip = new QWidget;
    strip->setFixedHeight(28);
    column->addWidget(strip);
    auto* page = new DesktopHomePage(w.app(), *w.ffi, {.clock = w.clock});
    column->addWidget(page);
    window.resize(300, 200);
    window.show();
    w.tick();
    const QSize least(DesktopHomePage::kLeftPaneWidth + DesktopHomePage::kRightPaneMinWidth, DesktopHomePage::kMinHeight + 28);
    QTRY_VERIFY2(window.minimumWidth() >= least.width() && window.minimumHeight() >= least.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(window.minimumWidth()).arg(window.minimumHeight())));
    QVERIFY(window.width() >= least.width() && window.height() >= least.height());
    QVERIFY(DesktopHomePage::TestAccess::rightPane(*page)->width() >= DesktopHomePage::kRightPaneMinWidth);
  }

  // At the window's least height the left column scrolls; its scroll bar takes room of its own
  // beside the column's cards, not the cards' right edges, and the pane stays as wide.
  void theLeftScrollBarCoversNoCard() {
    HomeWindow w;
    QVERIFY(w.init());
    DesktopHomePage page(w.app(), *w.ffi, {.clock = w.clock});
    page.resize(DesktopHomePage::kLeftPaneWidth + DesktopHomePage::kRightPaneMinWidth, DesktopHomePage::kMinHeight);
    page.show();
    w.tick();
    QWidget* pane = DesktopHomePage::TestAccess::leftPane(page);
    auto* scroll = pane->findChild<QScrollArea*>();
    QVERIFY(scroll);
    QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
    QScrollBar* bar = scroll->verticalScrollBar();
    // Each card and board lies inside the column's view, left of the bar, by its own right edge.
    const auto covered = [&] {
      QStringList parts;
      const QRect barRect(bar->mapTo(pane, QPoint(0, 0)), bar->size());
      const QRect view(scroll->viewport()->mapTo(pane, QPoint(0, 0)), scroll->viewport()->size());
      for (const char* name : {"brisenContaCard", "helpCard", "idBoard", "passwordBoard"}) {
        QWidget* part = pane->findChild<QWidget*>(QLatin1String(name));
        if (!part) {
          parts << QStringLiteral("%1 missing").arg(QLatin1String(name));
          continue;
        }
        const QRect shown(part->mapTo(pane, QPoint(0, 0)), part->size());
        if (shown.right() >= barRect.left() || shown.right() > view.right())
          parts << QStringLiteral("%1 to %2, bar from %3").arg(QLatin1String(name)).arg(shown.right()).arg(barRect.left());
      }
      return parts.join(QStringLiteral("; "));
    };
    QTRY_COMPARE(covered(), QString());
    QVERIFY(bar->isVisible());
    QCOMPARE(pane->width(), DesktopHomePage::kLeftPaneWidth);
  }

  // The help card's text wraps and the card grows to show all of it, at the least window (whose
  // left column scrolls) as at larger ones.
  void theHelpCardShowsAllItsText_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("error"); // the core's last error; none: the install card
    const QSize least(DesktopHomePage::kLeftPaneWidth + DesktopHomePage::kRightPaneMinWidth, DesktopHomePage::kMinHeight);
    const QString longError = QStringLiteral("Failed to connect to the relay server: the connection was reset while "
                                             "the handshake was still under way");
    for (const auto& [name, size] : {std::pair{"least", least}, std::pair{"800x600", QSize(800, 600)},
                                     std::pair{"1600x1000", QSize(1600, 1000)}}) {
      QTest::addRow("install card, %s", name) << size << QString();
      QTest::addRow("error card, %s", name) << size << longError;
    }
  }
  void theHelpCardShowsAllItsText() {
    QFETCH(QSize, size);
    QFETCH(QString, error);
    HomeWindow w;
    QVERIFY(w.init());
    if (!error.isEmpty())
      core.scriptPosts("main_get_error", nlohmann::json::array({nlohmann::json::array({0, error.toStdString()})}).dump());
    DesktopHomePage page(w.app(), *w.ffi, {.clock = w.clock});
    page.resize(size);
    page.show();
    w.tick();
    QTRY_COMPARE(DesktopHomePage::TestAccess::currentHelpCard(page).kind,
                 error.isEmpty() ? HelpCard::Kind::install : HelpCard::Kind::error);
    QWidget* pane = DesktopHomePage::TestAccess::leftPane(page);
    auto* scroll = pane->findChild<QScrollArea*>();
    // Laid out: as tall as its lines at its width, inside the card, and the card inside the pane.
    // Found again each time: a poll's change rebuilds the column.
    const auto clipped = [&] {
      auto* text = pane->findChild<QLabel*>(QStringLiteral("helpCardText"));
      auto* card = pane->findChild<QWidget*>(QStringLiteral("helpCard"));
      if (!text || !card || !text->isVisible()) return QStringLiteral("no text shown");
      const QString expected = error.isEmpty() ? translate(w.app(), QStringLiteral("install_tip")) : error;
      if (text->text() != expected) return QStringLiteral("shows \"%1\"").arg(text->text());
      QStringList faults;
      if (text->height() < text->heightForWidth(text->width()))
        faults << QStringLiteral("text %1 high, %2 needed").arg(text->height()).arg(text->heightForWidth(text->width()));
      if (!card->rect().contains(QRect(text->mapTo(card, QPoint(0, 0)), text->size()))) faults << QStringLiteral("text outside the card");
      const QRect shown(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size());
      if (shown.left() < 0 || shown.right() >= scroll->viewport()->width()) faults << QStringLiteral("card outside the pane");
      return faults.join(QStringLiteral("; "));
    };
    QTRY_COMPARE(clipped(), QString());
  }

  // The whole one-time password stays in view at every length the settings offer, its widest
  // letters too, the field neither scrolled to its end nor cut at it: smaller type instead.
  void theWholePasswordIsShown_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("widest");
    QTest::addColumn<QSize>("size");
    const QSize least(DesktopHomePage::kLeftPaneWidth + DesktopHomePage::kRightPaneMinWidth, DesktopHomePage::kMinHeight);
    for (int length : {6, 8, 10}) {
      QTest::addRow("%d, as the core draws it", length) << length << false << least;
      QTest::addRow("%d, widest letters", length) << length << true << least;
    }
    QTest::addRow("10, widest letters, a large window") << 10 << true << QSize(1600, 1000);
  }
  void theWholePasswordIsShown() {
    QFETCH(int, length);
    QFETCH(bool, widest);
    QFETCH(QSize, size);
    HomeWindow w;
    QVERIFY(w.init());
    await(w.bridge().mainSetOption(QStringLiteral("temporary-password-length"), QString::number(length)));
    ServerModel& server = w.ffi->serverModel();
    await(server.updatePasswordModel());
    DesktopHomePage page(w.app(), *w.ffi, {.clock = w.clock});
    page.resize(size);
    page.show();
    w.tick();
    if (widest) {
      server.passwordField.set(QString(length, QLatin1Char('w')));
      emit server.changed();
    }
    // What the field shows, as painted, runs from its first character to its last. Found again each
    // time: a poll's change rebuilds the column.
    const auto field = [&page] {
      return DesktopHomePage::TestAccess::leftPane(page)->findChild<QLineEdit*>(QStringLiteral("passwordField"));
    };
    const auto shownSpan = [&field]() -> QString {
      QLineEdit* shown = field();
      if (!shown || !shown->isVisible()) return QStringLiteral("not shown");
      shown->grab();
      const int y = shown->height() / 2;
      return QStringLiteral("%1..%2 of %3 at %4 px")
          .arg(shown->cursorPositionAt(QPoint(0, y)))
          .arg(shown->cursorPositionAt(QPoint(shown->width() - 1, y)))
          .arg(shown->text().size())
          .arg(shown->font().pixelSize() >= 10 ? QStringLiteral("10+") : QString::number(shown->font().pixelSize()));
    };
    QTRY_COMPARE(shownSpan(), QStringLiteral("0..%1 of %1 at 10+ px").arg(length));
  }

  // The left column's texts stand at the start of the layout direction: right to left on the
  // right, whatever the direction of the texts themselves.
  void theLeftColumnsTextsFollowTheLayoutDirection_data() {
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("left to right") << Qt::LeftToRight;
    QTest::newRow("right to left") << Qt::RightToLeft;
  }
  void theLeftColumnsTextsFollowTheLayoutDirection() {
    QFETCH(Qt::LayoutDirection, direction);
    HomeWindow w;
    QVERIFY(w.init());
    DesktopHomePage page(w.app(), *w.ffi, {.clock = w.clock});
    page.setLayoutDirection(direction);
    page.resize(800, 600);
    page.show();
    w.tick();
    QWidget* pane = DesktopHomePage::TestAccess::leftPane(page);
    QStringList astray;
    for (const char* name : {"homeTitle", "homeTipText", "passwordLabel", "accountTitle", "accountLine"}) {
      QLabel* label = nullptr;
      if (!waitUntil([&] { return (label = pane->findChild<QLabel*>(QLatin1String(name))) && label->isVisible(); })) {
        astray << QStringLiteral("%1 not shown").arg(QLatin1String(name));
        continue;
      }
      const int fromStart = inkFromStart(*label);
      if (fromStart < 0 || fromStart > 3) astray << QStringLiteral("%1 %2 from its start").arg(QLatin1String(name)).arg(fromStart);
    }
    QCOMPARE(astray.join(QStringLiteral("; ")), QString());
  }

  // The peer tabs keep their room on both sides, whichever way the window is laid out, also at the
  // least window (where the left column scrolls): the first tab and the first card 12 from the
  // divider, the toolbar's last button 12 from the window's edge.
  void thePeerTabsKeepTheirRoom_data() {
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<PeerUiType>("form");
    // The pane, the 1 px divider and the connection side at their least widths: the window's least.
    const QSize least(DesktopHomePage::kLeftPaneWidth + 1 + DesktopHomePage::kRightPaneMinWidth, DesktopHomePage::kMinHeight);
    for (const auto& [name, direction] : {std::pair{"left to right", Qt::LeftToRight}, std::pair{"right to left", Qt::RightToLeft}}) {
      QTest::addRow("%s, least window, grid", name) << direction << least << PeerUiType::grid;
      QTest::addRow("%s, 700x360, grid", name) << direction << QSize(700, 360) << PeerUiType::grid;
      QTest::addRow("%s, 800x600, list", name) << direction << QSize(800, 600) << PeerUiType::list;
    }
  }
  void thePeerTabsKeepTheirRoom() {
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QSize, size);
    QFETCH(PeerUiType, form);
    HomeWindow w;
    QVERIFY(w.init());
    auto addPeers = reinterpret_cast<bool (*)(const char*, int32_t, uint32_t)>(dlsym(core.handle(), "tavrisol_test_add_peers"));
    QVERIFY(addPeers && addPeers("recent", 3, 1));
    w.app().peerViewState().peerCardUiType.set(form);
    DesktopHomePage page(w.app(), *w.ffi, {.clock = w.clock});
    page.setLayoutDirection(direction);
    page.resize(size);
    page.show();
    w.tick();
    QWidget* side = DesktopHomePage::TestAccess::rightPane(page);
    auto* tabs = side->findChild<PeerTabPage*>();
    QVERIFY(tabs);
    // How far a rectangle of a widget lies from the connection side's start (the divider), or a
    // widget from the page's end (the window's edge).
    const bool rtl = direction == Qt::RightToLeft;
    const auto fromStart = [&](QWidget* widget, const QRect& rect) {
      const QRect r(widget->mapTo(side, rect.topLeft()), rect.size());
      return rtl ? side->width() - 1 - r.right() : r.left();
    };
    const auto fromEnd = [&](QWidget* widget) {
      const QRect r(widget->mapTo(&page, QPoint(0, 0)), widget->size());
      return rtl ? r.left() : page.width() - 1 - r.right();
    };
    const auto room = [&]() -> QString {
      PeersView* view = PeerTabPage::TestAccess::currentView(*tabs);
      if (!view || PeersView::TestAccess::model(*view).rowCount() == 0) return QStringLiteral("no cards");
      QListView* list = PeersView::TestAccess::listView(*view);
      const QRect card = PeerCardGeometry::cardRect(form, list->visualRect(PeersView::TestAccess::model(*view).index(0)), direction);
      PeerTabBar* bar = PeerTabPage::TestAccess::tabBar(*tabs);
      int lastButton = std::numeric_limits<int>::max();
      for (QWidget* button : PeerTabPage::TestAccess::toolbar(*tabs)->findChildren<QWidget*>())
        if (button->isVisible() && (qobject_cast<QAbstractButton*>(button) || button->inherits("RefreshWidget")))
          lastButton = std::min(lastButton, fromEnd(button));
      return QStringLiteral("first tab %1, first card %2, last button %3")
          .arg(fromStart(bar, bar->tabRect(0)))
          .arg(fromStart(list->viewport(), card))
          .arg(lastButton);
    };
    QTRY_COMPARE(room(), QStringLiteral("first tab 12, first card 12, last button 12"));
  }

  // Back at the front, the page asks whether it may be blocked, then whether the remote side moved
  // the pointer last: a controller that may change settings is never blocked.
  void comingBackToTheFrontChecksTheBlock_data() {
    QTest::addColumn<QString>("byPermissions"); // "is-remote-modify-enabled-by-control-permissions"
    QTest::addColumn<bool>("mouseAsked");
    QTest::newRow("may be blocked") << "false" << true;
    QTest::newRow("the controller may change settings") << "true" << false;
  }
  void comingBackToTheFrontChecksTheBlock() {
    QFETCH(QString, byPermissions);
    QFETCH(bool, mouseAsked);
    HomeWindow w;
    QVERIFY(w.init());
    DesktopHomePage page(w.app(), *w.ffi, {.clock = w.clock});
    page.show();
    w.tick();
    const int64_t commons = core.calls("main_get_common");
    const int64_t mouse = core.calls("main_check_mouse_time");
    core.scriptPosts("main_get_common", nlohmann::json::array({nlohmann::json::array({0, byPermissions.toStdString()})}).dump());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QTRY_VERIFY(core.calls("main_get_common") > commons);
    if (mouseAsked) {
      QTRY_VERIFY(core.calls("main_check_mouse_time") > mouse);
    } else {
      core.drain();
      QCOMPARE(core.calls("main_check_mouse_time"), mouse);
      QVERIFY(!DesktopHomePage::TestAccess::blocked(page)());
    }
  }

  // Approving by a click or a fixed password: no refresh, and the "-" is not copied.
  void thePasswordBoardFollowsTheApprovalMode_data() {
    QTest::addColumn<QString>("approveMode");
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("oneTime");
    QTest::newRow("one-time password") << "" << "use-temporary-password" << true;
    QTest::newRow("approve by click") << "click" << "use-temporary-password" << false;
    QTest::newRow("permanent password") << "" << "use-permanent-password" << false;
  }
  void thePasswordBoardFollowsTheApprovalMode() {
    QFETCH(QString, approveMode);
    QFETCH(QString, method);
    QFETCH(bool, oneTime);
    HomeWindow w;
    QVERIFY(w.init());
    await(w.bridge().mainSetOption(QStringLiteral("approve-mode"), approveMode));
    await(w.bridge().mainSetOption(QStringLiteral("verification-method"), method));
    await(w.ffi->serverModel().updatePasswordModel());
    DesktopHomePage page(w.app(), *w.ffi, {.clock = w.clock});
    page.show();
    auto* field = DesktopHomePage::TestAccess::leftPane(page)->findChild<QLineEdit*>(QStringLiteral("passwordField"));
    QVERIFY(field);
    QCOMPARE(field->text() == QLatin1String("-"), !oneTime);
    QCOMPARE(DesktopHomePage::TestAccess::leftPane(page)->findChild<QWidget*>(QStringLiteral("refreshPassword")) != nullptr, oneTime);
    QVERIFY(DesktopHomePage::TestAccess::leftPane(page)->findChild<QWidget*>(QStringLiteral("changePassword")));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseDClick(field, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), oneTime ? field->text() : QStringLiteral("before"));
  }

  // ---- the status line

  void theStatusLineFollowsTheCore() {
    HomeWindow w;
    QVERIFY(w.init());
    auto stop = std::make_shared<Rx<bool>>(false);
    w.app().container().put(std::make_shared<std::shared_ptr<Rx<bool>>>(stop), kStopServiceTag);
    StateGlobal& state = w.app().stateGlobal();
    int texts = 0;
    OnlineStatusWidget line(w.app(), [&texts] { ++texts; }, w.clock);
    QCOMPARE(statusText(line), QStringLiteral("Not ready. Please check your connection"));
    w.tick();
    QTRY_COMPARE(core.calls("main_get_connect_status"), int64_t(1));
    // One poll a second, each answered as scripted.
    const auto nextAnswer = [&](const char* status) {
      core.scriptPosts("main_get_connect_status", nlohmann::json::array({nlohmann::json::array({0, status})}).dump());
      const int64_t before = core.calls("main_get_connect_status");
      w.tick(1000ms);
      QTRY_COMPARE(core.calls("main_get_connect_status"), before + 1);
    };

    nextAnswer(R"({"status_num":0})");
    QTRY_VERIFY(state.svcStatus() == SvcStatus::connecting);
    QCOMPARE(line.dotColor(), QColor(0xFFF5853B));
    QCOMPARE(statusText(line), QStringLiteral("Connecting to the network..."));

    nextAnswer(R"({"status_num":2})");
    QTRY_VERIFY(state.svcStatus() == SvcStatus::notReady);
    QCOMPARE(line.dotColor(), QColor(0xFFE04F5F));
    QCOMPARE(statusText(line), QStringLiteral("Not ready. Please check your connection"));

    nextAnswer(R"({"status_num":1,"video_conn_count":3})");
    QTRY_VERIFY(state.svcStatus() == SvcStatus::ready);
    QCOMPARE(line.dotColor(), QColor(0xFF32BEA6));
    QCOMPARE(statusText(line), QStringLiteral("Ready"));
    QCOMPARE(state.videoConnCount(), 3);
    QVERIFY(!OnlineStatusWidget::TestAccess::startServiceLink(line)->isVisibleTo(&line));

    // Without a count the last one stays.
    state.svcStatus.set(SvcStatus::connecting); // to see the answer arrive
    nextAnswer(R"({"status_num":1})");
    QTRY_VERIFY(state.svcStatus() == SvcStatus::ready);
    QCOMPARE(state.videoConnCount(), 3);

    // An answer that is no object fails the run and keeps the status.
    MessageLog log;
    nextAnswer("[]");
    QTRY_COMPARE(log.count(QStringLiteral("not a JSON object")), 1);
    QVERIFY(state.svcStatus() == SvcStatus::ready);
    QCOMPARE(statusText(line), QStringLiteral("Ready"));
    QVERIFY(texts >= 5); // every text made told the owner
  }

  // Stopped, the line says so whatever the core reports, and its link starts the service again.
  void aStoppedServiceIsShownAndStartedFromTheLine() {
    HomeWindow w;
    QVERIFY(w.init());
    await(w.bridge().mainStartService());
    DesktopHomePage page(w.app(), *w.ffi, {.clock = w.clock});
    page.show();
    auto* found = DesktopHomePage::TestAccess::rightPane(page)->findChild<OnlineStatusWidget*>();
    QVERIFY(found);
    OnlineStatusWidget& line = *found;
    w.tick();
    QTRY_VERIFY(w.app().stateGlobal().svcStatus() == SvcStatus::ready);
    QCOMPARE(statusText(line), QStringLiteral("Ready"));

    await(w.bridge().mainSetOption(QStringLiteral("stop-service"), QStringLiteral("Y")));
    w.tick(1000ms);
    QTRY_VERIFY(DesktopHomePage::TestAccess::stopService(page)());
    QCOMPARE(statusText(line), QStringLiteral("Service is not running"));
    QCOMPARE(line.dotColor(), QColor(0xFFF5853B));
    QLabel* link = OnlineStatusWidget::TestAccess::startServiceLink(line);
    QVERIFY(link->isVisibleTo(&line));
    QVERIFY(link->text().contains(QStringLiteral("Start service")));

    emit link->linkActivated(QStringLiteral("start"));
    QTRY_COMPARE(w.bridge().mainGetOptionSync(QStringLiteral("stop-service")), QString());
    w.tick(1000ms);
    QTRY_VERIFY(!DesktopHomePage::TestAccess::stopService(page)());
    QTRY_COMPARE(statusText(line), QStringLiteral("Ready"));
    QVERIFY(!link->isVisibleTo(&line));
  }
};

BRISEN_TEST_MAIN(TestHomePage)
#include "test_home_page.moc"
