// The main window's Home tab end to end, as the program starts it, with the real multi-window plugin
// and the stand-in core's demo peers: the id field, Enter, the more menu's kinds and requests for
// approval, each opening its session window.
#include "app_windows_fixture.h"

#include "common/formatter/id_formatter.h"
#include "desktop/pages/connection_page.h"
#include "common/widgets/material_mod_popup_menu.h"
#include "common/widgets/popup_menu.h"
#include "wait_until.h"
#include "test_main.h"

#include <QLineEdit>
#include <QTest>

namespace {

ConnectionPage* connectionPageOf(AppWindows& w) {
  ConnectionPage* page = nullptr;
  waitUntil([&] { return (page = w.mainHost().findChild<ConnectionPage*>()) != nullptr; });
  return page;
}

PopupMenuEntry* menuItem(PopupMenuBody* body, const QString& text) {
  for (PopupMenuEntry* item : body->items())
    for (const MenuText* label : item->findChildren<MenuText*>())
      if (label->text() == text) return item;
  return nullptr;
}

// The top menu, or the submenu opened over it.
PopupMenuBody* openMenu(AppWindows& w, bool submenu) {
  PopupMenuBody* body = nullptr;
  waitUntil([&] {
    if (submenu) {
      for (auto* overlay : w.mainHost().findChildren<PopupMenuOverlay*>())
        if (overlay->isVisible()) body = overlay->body();
    } else if (auto* route = w.mainHost().findChild<PopupMenuRoute*>()) {
      body = route->body();
    }
    return body != nullptr;
  });
  return body;
}

void clickItem(PopupMenuEntry* item) { QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center()); }

} // namespace

class TestHomeConnect : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() { core.reset(); }
  void cleanup() { core.reset(); }

  void theFieldShowsTheLastIdAndEnterConnects() {
    core.scriptPosts("main_get_last_remote_id", R"([[0, "100200300"]])");
    AppWindows w(core);
    w.mainHost().show();
    ConnectionPage* page = connectionPageOf(w);
    QVERIFY(page);
    QLineEdit* field = page->idField();
    QTRY_COMPARE(field->text(), QStringLiteral("100 200 300"));

    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("200300400"));
    QCOMPARE(field->text(), QStringLiteral("200 300 400"));
    QCOMPARE(page->idController().id(), QStringLiteral("200300400"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(w.manager().remoteDesktopWindowIds.size(), size_t(1));
    const QString launch = w.launchOf(w.manager().remoteDesktopWindowIds[0]);
    QVERIFY2(launch.contains(QStringLiteral(R"("type":1,"id":"200300400")")), qPrintable(launch));
    QVERIFY2(!launch.contains(QStringLiteral("loginMethod")), qPrintable(launch));
    QCOMPARE(field->text(), QStringLiteral("200 300 400"));
  }

  void theMoreMenuOpensTheOtherKinds() {
    AppWindows w(core);
    w.mainHost().show();
    ConnectionPage* page = connectionPageOf(w);
    QVERIFY(page);
    page->idController().setId(QStringLiteral("100200300"));
    page->showMoreMenu(QPoint(10, 10));
    QVERIFY(page->menuOpen()());
    PopupMenuBody* menu = openMenu(w, false);
    QVERIFY(menu);
    PopupMenuEntry* tunnel = menuItem(menu, QStringLiteral("TCP tunneling"));
    QVERIFY(tunnel);
    QVERIFY(menuItem(menu, QStringLiteral("Terminal (beta)")));
    clickItem(tunnel);
    QTRY_COMPARE(w.manager().portForwardWindowIds.size(), size_t(1));
    QVERIFY(w.launchOf(w.manager().portForwardWindowIds[0]).contains(QStringLiteral(R"("id":"100200300")")));
    QTRY_VERIFY(!page->menuOpen()());
  }

  void aRequestForApprovalSaysSo() {
    AppWindows w(core);
    w.mainHost().show();
    ConnectionPage* page = connectionPageOf(w);
    QVERIFY(page);
    page->idController().setId(QStringLiteral("100200300"));
    page->showMoreMenu(QPoint(10, 10));
    PopupMenuBody* menu = openMenu(w, false);
    QVERIFY(menu);
    PopupMenuEntry* approval = menuItem(menu, QStringLiteral("Request approval"));
    QVERIFY(approval);
    clickItem(approval);
    PopupMenuBody* submenu = openMenu(w, true);
    QVERIFY(submenu);
    PopupMenuEntry* connectItem = menuItem(submenu, QStringLiteral("Connect"));
    QVERIFY(connectItem);
    clickItem(connectItem);
    QTRY_COMPARE(w.manager().remoteDesktopWindowIds.size(), size_t(1));
    const QString launch = w.launchOf(w.manager().remoteDesktopWindowIds[0]);
    QVERIFY2(launch.contains(QStringLiteral(R"("loginMethod":"request-approval")")), qPrintable(launch));
  }
};

BRISEN_TEST_MAIN(TestHomeConnect)
#include "test_home_connect.moc"
