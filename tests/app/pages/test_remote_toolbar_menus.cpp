// The toolbar's control menu in a real remote-desktop window against the stand-in core's demo
// Windows peer: choosing an entry sends the peer the pointer's last hover spot, then its action; a
// key bound to the action does the same.
#include "remote_window_fixture.h"
#include "desktop/pages/remote_page.h"
#include "models/shortcut_model.h"

#include <QApplication>

#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/remote_toolbar_kit.h"
#include "desktop/widgets/remote_toolbar_menus.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/canvas_model.h"
#include "test_main.h"

#include <nlohmann/json.hpp>

#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>

namespace {

const char* kMenusE2ePeer = "700600400";

std::string menusE2ePeer() {
  return std::string("{\"id\": \"") + kMenusE2ePeer + "\", \"frame_interval_ms\": 40, \"platform\": \"Windows\", "
         "\"displays\": [{\"x\": 0, \"y\": 0, \"width\": 1920, \"height\": 1080}]}";
}

void menusE2eHover(QWidget* widget, QPoint local) {
  QEnterEvent enter(local, widget->mapTo(widget->window(), local), widget->mapToGlobal(local));
  QApplication::sendEvent(widget, &enter);
  QTest::mouseMove(widget, local);
}

QWidget* menusE2eRow(QMenu* menu, const QString& text) {
  for (QWidget* w : menu->findChildren<QWidget*>(QStringLiteral("toolbarMenuEntry"), Qt::FindDirectChildrenOnly)) {
    if (w->isHidden()) continue;
    for (QLabel* label : w->findChildren<QLabel*>())
      if (label->text() == text) return w;
  }
  return nullptr;
}

} // namespace

class TestRemoteToolbarMenus : public RemotePageTestBase {
  Q_OBJECT

private slots:
  void initTestCase() { startCore(); }
  void init() {
    QVERIFY(resetWithPeers({menusE2ePeer()}));
  }

  void insertLockFromTheMenuAndByKey() {
    RemoteWindow w(1, QLatin1String(kMenusE2ePeer), QSize(1000, 728)); // a 28-high tab strip over the view
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kMenusE2ePeer));
    FFI& ffi = *w.ffi(kMenusE2ePeer);
    QTRY_VERIFY_WITH_TIMEOUT(SessionPageBase::TestAccess::firstImageStepsDone(*w.page(kMenusE2ePeer)), 10000);
    await(w.app().platformFFI().ffiBind().sessionSetViewStyle(ffi.sessionId, QStringLiteral("original")));
    await(ffi.canvasModel().updateViewStyle());
    QCOMPARE(ffi.canvasModel().scale, 1.0);
    // Scroll bars, not auto-scroll: a move over the image would pan it and map the same spot elsewhere.
    await(w.app().platformFFI().ffiBind().sessionSetScrollStyle(ffi.sessionId, QStringLiteral("scrollbar")));
    await(ffi.canvasModel().updateScrollStyle());
    RemoteToolbar* toolbar = SessionPageBase::TestAccess::toolbar(*w.page(kMenusE2ePeer));
    QVERIFY(toolbar);
    QTRY_VERIFY(toolbar->slotWidget(ToolbarSlot::control));
    auto* control = toolbar->slotWidget(ToolbarSlot::control)->findChild<remote_toolbar::ControlMenu*>();
    QVERIFY(control);
    // The first image registered the control actions' handlers.
    QVERIFY(ShortcutModel::TestAccess::hasHandler(ffi.shortcutModel(), QStringLiteral("insert_lock")));

    remote_toolbar::ControlMenu::TestAccess::button(*control)->openMenu();
    QMenu* menu = remote_toolbar::ControlMenu::TestAccess::button(*control)->menu();
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QWidget* lock = menusE2eRow(menu, QStringLiteral("Insert Lock"));
    QWidget* refresh = menusE2eRow(menu, QStringLiteral("Refresh"));
    QVERIFY(lock && refresh);
    menusE2eHover(refresh, QPoint(20, 6));
    menusE2eHover(lock, QPoint(25, 10));
    const QPoint spot(26, 12);
    menusE2eHover(lock, spot);
    const size_t before = peers->inputLog(ffi.sessionId).size();
    QTest::mouseClick(lock, Qt::LeftButton, {}, spot);
    QVERIFY(waitUntil([&] { return !peers->logged(ffi.sessionId, "session_lock_screen").empty(); }, 5000));
    const auto log = peers->inputLog(ffi.sessionId);
    QVERIFY(log.size() >= before + 2);
    // What the choice sent: one move to the remote point under the last hover spot, then the lock.
    std::vector<nlohmann::json> sent(log.begin() + long(before), log.end());
    QCOMPARE(sent.size(), size_t(2));
    QCOMPARE(QString::fromStdString(sent[1].dump()), QStringLiteral("{\"op\":\"session_lock_screen\"}"));
    QCOMPARE(QString::fromStdString(sent[0].value("op", std::string())), QStringLiteral("session_send_mouse"));
    const auto move = nlohmann::json::parse(sent[0]["msg"].get<std::string>());
    QWidget* region = SessionPageBase::TestAccess::pointerRegion(*w.page(kMenusE2ePeer));
    const QPoint inView = region->mapFromGlobal(lock->mapToGlobal(spot));
    QVERIFY(!remote_toolbar::ControlMenu::TestAccess::button(*control)->isMenuOpen());
    // The same spot's remote point as a move over the image itself gives it.
    const size_t beforeHover = peers->logged(ffi.sessionId, "session_send_mouse").size();
    menusE2eHover(region, inView + QPoint(3, 3));
    QTest::mouseMove(region, inView);
    QVERIFY(waitUntil([&] { return peers->logged(ffi.sessionId, "session_send_mouse").size() > beforeHover; }, 5000));
    const auto pointOf = [](const nlohmann::json& m) {
      return QString::fromStdString(m.value("x", std::string()) + "," + m.value("y", std::string()));
    };
    // The hover's own moves may still be on their way: the last move sent settles on the spot's.
    const auto lastSent = [&] {
      return pointOf(nlohmann::json::parse(peers->logged(ffi.sessionId, "session_send_mouse").back()["msg"].get<std::string>()));
    };
    QTRY_COMPARE_WITH_TIMEOUT(lastSent(), pointOf(move), 5000);

    // The key bound to the action, as the core reports it.
    QVERIFY(peers->sendEvent(ffi.sessionId, R"({"name":"shortcut_triggered","action":"insert_lock"})"));
    QVERIFY(waitUntil([&] { return peers->logged(ffi.sessionId, "session_lock_screen").size() == 2; }, 5000));
  }
};

BRISEN_TEST_MAIN(TestRemoteToolbarMenus)
#include "test_remote_toolbar_menus.moc"
